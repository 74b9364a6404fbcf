# The hardening that Debian's own packages are built with (what
# dpkg-buildflags gives): checked buffer functions, a stack protector, and
# relocations made read-only at start-up. For the optimised builds on Linux
# that the package is made from; the sanitizer builds check more and go
# without it (the buffer checks get in AddressSanitizer's way).
option(BLOK_HARDENING "Build with Debian's hardening flags (optimised Linux builds)" ON)

if(BLOK_HARDENING AND NOT BLOK_SANITIZE AND CMAKE_SYSTEM_NAME STREQUAL "Linux"
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-fstack-protector-strong
                      $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE>
                      $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
