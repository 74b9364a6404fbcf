# Manual pages and the changelog install compressed, as Debian wants them:
# gzip -9n, whose -n leaves the file's name and time out, so that the same
# text always gives the same bytes. Where there is no gzip (a Windows build)
# the file installs as it is.
find_program(BLOK_GZIP gzip)

# blok_install_gzipped(FILE DESTINATION): installs FILE, compressed as
# FILE.gz, into DESTINATION. A FILE named NAME.in is filled in first
# (configure_file, @VARIABLE@ only: the manual pages take the project's
# version so) and installs as NAME.gz.
function(blok_install_gzipped file destination)
  get_filename_component(file ${file} ABSOLUTE)
  get_filename_component(name ${file} NAME)
  if(name MATCHES "^(.+)\\.in$")
    set(name ${CMAKE_MATCH_1})
    configure_file(${file} ${CMAKE_CURRENT_BINARY_DIR}/configured/${name} @ONLY)
    set(file ${CMAKE_CURRENT_BINARY_DIR}/configured/${name})
  endif()
  if(NOT BLOK_GZIP)
    install(FILES ${file} DESTINATION ${destination})
    return()
  endif()
  # gzip replaces its input by the .gz beside it: it gets a copy.
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/gzipped/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${file} ${copy}
    COMMAND ${BLOK_GZIP} -9nf ${copy}
    DEPENDS ${file}
    COMMENT "Compressing ${name}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "gzip_${name}" target)
  add_custom_target(${target} ALL DEPENDS ${copy}.gz)
  install(FILES ${copy}.gz DESTINATION ${destination})
endfunction()
