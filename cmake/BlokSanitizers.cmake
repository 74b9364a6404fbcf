# The sanitizer build, in one place for the "sanitize" and "fuzz" presets.
#
# BLOK_SANITIZE builds everything (the library, the programs, the tests) with
# AddressSanitizer and UndefinedBehaviorSanitizer; any report stops the
# program. BLOK_BUILD_FUZZERS adds libFuzzer's coverage instrumentation to
# everything as well, so that the fuzz targets see the branches of the code
# they feed; each target then links libFuzzer in with -fsanitize=fuzzer.
option(BLOK_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(BLOK_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "The fuzz targets need clang's libFuzzer: configure with the \"fuzz\" preset")
  endif()
  if(NOT BLOK_SANITIZE)
    message(FATAL_ERROR "The fuzz targets are built with the sanitizers: set BLOK_SANITIZE=ON")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(BLOK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
