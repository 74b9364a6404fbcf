# Builds that give the same bytes wherever the clone lies: the default and
# windows-window presets, whose programs the tests run, and the release
# presets, which are those builds without the tests. The clone's path is
# written into nothing that is compiled (__FILE__, debug information): the
# source and build folders both become ".", so that a debugger started in
# the source folder finds the sources. A Windows program's header carries
# no link time. The times inside packages come from SOURCE_DATE_EPOCH, which
# the scripts that pack set to the commit's time; the program's resources
# record none (ui/CMakeLists.txt).
option(BLOK_REPRODUCIBLE "Map the clone's folders out of what is built" OFF)

if(BLOK_REPRODUCIBLE AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
  if(MINGW)
    add_link_options(LINKER:--no-insert-timestamp)
  endif()
endif()
