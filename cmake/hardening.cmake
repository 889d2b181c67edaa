# The hardening that Debian builds its packages with (dpkg-buildflags with hardening=+all):
# checked string and memory functions, stack canaries, format strings checked, position-
# independent programs, and the relocations bound at start and made read-only after it.
#
# Every program gets them, the static ones too: qxcat and qxcmd link -static-pie, whose
# start relocates itself and then seals the table as a dynamic program does. The sanitizer
# builds leave them out: AddressSanitizer checks memory itself, and the checked functions would
# hide its reports.
option(QX_HARDENING "Build with Debian's hardening flags" ON)
set(QX_HARDENED OFF)
if(QX_HARDENING AND NOT QX_SANITIZE)
  set(QX_HARDENED ON)
  # The checked functions need the optimizer's object sizes, so a build without optimization
  # (where glibc would warn, an error under -Werror) goes without them. A compiler that defines
  # the level itself has it replaced rather than redefined, which it would warn about.
  add_compile_options(
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security -fPIE)
  # A static program's own -static-pie comes after these in its link line, and the last of
  # the two wins.
  add_link_options(-pie -Wl,-z,relro -Wl,-z,now)
endif()
