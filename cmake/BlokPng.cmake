# The PNG libraries, as three interface targets that the rest of the build
# links: blok_spng (libspng, the reader) and blok_zlib under it, and
# blok_deflate (libdeflate, which compresses what the writer writes). Here,
# and only here, is decided whether each is the system's library or compiled
# from source.
#
# libspng: a native build links Debian's (libspng-dev). A build for another
# system has none of its own, and a fuzz build wants spng's branches in its
# coverage: both compile spng.c from Debian's source package, whose unpacked
# folder BLOK_SPNG_SOURCE names (scripts/fetch-debian-source.sh libspng
# prints it; the environment variable of the same name is the default).
#
# zlib: the system's (the build machine's, or mingw-w64's libz-mingw-w64-dev,
# linked statically like everything on Windows), unless BLOK_ZLIB_SOURCE
# names Debian's zlib source: the s390x build has no zlib for its system.
#
# libdeflate: a native build links Debian's (libdeflate-dev); a build for
# another system compiles its compressing half from Debian's source package,
# whose unpacked folder BLOK_DEFLATE_SOURCE names.
set(BLOK_SPNG_SOURCE "$ENV{BLOK_SPNG_SOURCE}" CACHE PATH
    "Debian's libspng source folder to compile spng.c from; empty for the system's libspng")
set(BLOK_ZLIB_SOURCE "$ENV{BLOK_ZLIB_SOURCE}" CACHE PATH
    "Debian's zlib source folder to compile zlib from; empty for the system's zlib")
set(BLOK_DEFLATE_SOURCE "$ENV{BLOK_DEFLATE_SOURCE}" CACHE PATH
    "Debian's libdeflate source folder to compile libdeflate from; empty for the system's libdeflate")

if(BLOK_SPNG_SOURCE OR BLOK_ZLIB_SOURCE OR BLOK_DEFLATE_SOURCE)
  enable_language(C)
endif()

# Sources that are not ours: compiled without our warnings, which they were
# not written against.
function(blok_add_foreign_library name)
  add_library(${name} STATIC ${ARGN})
  target_compile_options(${name} PRIVATE -w)
  set_target_properties(${name} PROPERTIES C_STANDARD 99 C_EXTENSIONS ON)
endfunction()

add_library(blok_zlib INTERFACE)
if(BLOK_ZLIB_SOURCE)
  set(zlib_sources adler32.c compress.c crc32.c deflate.c infback.c inffast.c inflate.c inftrees.c trees.c
                   uncompr.c zutil.c)
  list(TRANSFORM zlib_sources PREPEND ${BLOK_ZLIB_SOURCE}/)
  blok_add_foreign_library(blok_zlib_compiled ${zlib_sources})
  target_include_directories(blok_zlib_compiled SYSTEM PUBLIC ${BLOK_ZLIB_SOURCE})
  target_link_libraries(blok_zlib INTERFACE blok_zlib_compiled)
else()
  if(WIN32)
    set(ZLIB_USE_STATIC_LIBS ON)
  endif()
  find_package(ZLIB REQUIRED)
  target_link_libraries(blok_zlib INTERFACE ZLIB::ZLIB)
endif()

add_library(blok_spng INTERFACE)
if(BLOK_SPNG_SOURCE)
  if(NOT EXISTS ${BLOK_SPNG_SOURCE}/spng/spng.c)
    message(FATAL_ERROR "BLOK_SPNG_SOURCE (${BLOK_SPNG_SOURCE}) holds no spng/spng.c")
  endif()
  blok_add_foreign_library(blok_spng_compiled ${BLOK_SPNG_SOURCE}/spng/spng.c)
  target_include_directories(blok_spng_compiled SYSTEM PUBLIC ${BLOK_SPNG_SOURCE}/spng)
  # As Debian builds it, without the hand-written SIMD paths; and as a static
  # library, whose header then declares no DLL imports on Windows.
  target_compile_definitions(blok_spng_compiled PUBLIC SPNG_STATIC PRIVATE SPNG_DISABLE_OPT)
  target_link_libraries(blok_spng_compiled PUBLIC blok_zlib)
  if(NOT WIN32)
    target_link_libraries(blok_spng_compiled PUBLIC m)
  endif()
  target_link_libraries(blok_spng INTERFACE blok_spng_compiled)
elseif(CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "A cross build compiles libspng from Debian's source: set BLOK_SPNG_SOURCE to the folder "
                      "that scripts/fetch-debian-source.sh libspng prints")
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
  target_link_libraries(blok_spng INTERFACE PkgConfig::SPNG blok_zlib)
endif()

add_library(blok_deflate INTERFACE)
if(BLOK_DEFLATE_SOURCE)
  if(NOT EXISTS ${BLOK_DEFLATE_SOURCE}/lib/deflate_compress.c)
    message(FATAL_ERROR "BLOK_DEFLATE_SOURCE (${BLOK_DEFLATE_SOURCE}) holds no lib/deflate_compress.c")
  endif()
  # The zlib-format compressor and the checksums it and the PNG chunks need;
  # each processor's feature probe compiles to nothing on the others.
  set(deflate_sources lib/deflate_compress.c lib/zlib_compress.c lib/adler32.c lib/crc32.c lib/utils.c
                      lib/x86/cpu_features.c lib/arm/cpu_features.c)
  list(TRANSFORM deflate_sources PREPEND ${BLOK_DEFLATE_SOURCE}/)
  blok_add_foreign_library(blok_deflate_compiled ${deflate_sources})
  target_include_directories(blok_deflate_compiled SYSTEM PUBLIC ${BLOK_DEFLATE_SOURCE})
  target_link_libraries(blok_deflate INTERFACE blok_deflate_compiled)
elseif(CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "A cross build compiles libdeflate from Debian's source: set BLOK_DEFLATE_SOURCE to the "
                      "folder that scripts/fetch-debian-source.sh libdeflate prints")
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
  target_link_libraries(blok_deflate INTERFACE PkgConfig::DEFLATE)
endif()
