# Installation and the Debian package.
#
# The programs install themselves into bin/ (their folders' install rules), all into the
# same folder. The manual pages go into share/man/man1, the changelog and copyright file into
# share/doc/quindle-catalog and the completion for bash into share/bash-completion/completions.
include(GNUInstallDirs)

# The pages and the changelog are installed compressed, as Debian wants them. gzip -n keeps
# the name and time out of the archive, so the same sources always give the same bytes.
find_program(QX_GZIP gzip REQUIRED)
set(QX_DOC_BUILD_DIR ${PROJECT_BINARY_DIR}/doc)
set(QX_COMPRESSED_PAGES)
foreach(page qxcat qxcmd qxfind)
  set(compressed ${QX_DOC_BUILD_DIR}/${page}.1.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/man/${page}.1 ${QX_DOC_BUILD_DIR}/${page}.1
    COMMAND ${QX_GZIP} -9nf ${QX_DOC_BUILD_DIR}/${page}.1
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}.1
    VERBATIM)
  list(APPEND QX_COMPRESSED_PAGES ${compressed})
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${QX_DOC_BUILD_DIR}/changelog.src @ONLY)
add_custom_command(
  OUTPUT ${QX_DOC_BUILD_DIR}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${QX_DOC_BUILD_DIR}/changelog.src ${QX_DOC_BUILD_DIR}/changelog
  COMMAND ${QX_GZIP} -9nf ${QX_DOC_BUILD_DIR}/changelog
  DEPENDS ${QX_DOC_BUILD_DIR}/changelog.src
  VERBATIM)
add_custom_target(qx_compressed_docs ALL DEPENDS ${QX_COMPRESSED_PAGES} ${QX_DOC_BUILD_DIR}/changelog.gz)

install(FILES ${QX_COMPRESSED_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QX_DOC_BUILD_DIR}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quindle-catalog)
# bash-completion loads a program's completion from the file of its name; the one script serves
# all three programs.
foreach(program qxcat qxcmd qxfind)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/quindle-catalog.bash
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME ${program})
endforeach()
# The package's checker is told why qxcmd and qxcat are static programs.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME quindle-catalog)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quindle-catalog)
set(CPACK_PACKAGE_VENDOR "Quindle Software")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quindle Software <support@quindle.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "plain-text catalogs of removable disks")
# Debian wants the lines of the long description to fit in 80 columns.
set(CPACK_PACKAGE_DESCRIPTION "qxcat asks for a drive letter, a title and optional comments,
then catalogues disk after disk (USB sticks, SD cards, discs, floppies)
into one plain-text file, Catalog.txt, with one line per file. qxcmd is
the small command interpreter that lists each directory for it in the
8.3 style. qxfind finds files in the catalogs and says which disk each
one is on.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quindle Software <support@quindle.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# qxcat and qxcmd carry their libraries inside; qxfind links the C++ runtime and libutf8proc.
# dpkg-shlibdeps reads the exact dependencies off the programs; without it they are declared
# by hand.
find_program(QX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12), libutf8proc2 (>= 2.5)")
endif()

include(CPack)
