# Builds that give the same bytes wherever the clone lies: the release's
# (scripts/release.sh). The source folder's path is written into what is
# compiled (__FILE__, debug information) as "." and the build folder's as
# "build", and a Windows program's header carries no link time. The times
# inside resources and packages come from SOURCE_DATE_EPOCH, which the
# release sets to the commit's time.
option(BLOK_REPRODUCIBLE "Map the clone's folders out of what is built" OFF)

if(BLOK_REPRODUCIBLE AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
  if(MINGW)
    add_link_options(LINKER:--no-insert-timestamp)
  endif()
endif()
