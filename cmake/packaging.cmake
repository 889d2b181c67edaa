# Installation and the Debian package.
#
# The programs install themselves into bin/ (their folders' install rules); qxcat finds
# qxcmd beside it, so the two always go into the same folder. The manual pages go into
# share/man/man1.
include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/man/qxcat.1 ${PROJECT_SOURCE_DIR}/man/qxcmd.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quindle-catalog)
set(CPACK_PACKAGE_VENDOR "Quindle Software")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quindle Software <support@quindle.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "plain-text catalogs of removable disks")
set(CPACK_PACKAGE_DESCRIPTION "qxcat asks for a drive letter, a title and optional comments, then catalogues
disk after disk (USB sticks, SD cards, discs, floppies) into one plain-text file,
Catalog.txt, with one line per file. qxcmd is the small command interpreter that
lists each directory for it in the 8.3 style.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quindle Software <support@quindle.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# qxcat links the ncurses runtime; qxcmd is linked statically. dpkg-shlibdeps reads the
# exact dependencies off the programs; without it they are declared by hand.
find_program(QX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12), libncursesw6 (>= 6), libtinfo6 (>= 6)")
endif()

include(CPack)
