# blok_add_version_info(TARGET DESCRIPTION): gives the Windows program TARGET
# a version resource made from the project's version, so that Explorer's
# Properties > Details shows it with DESCRIPTION, the product's name and
# the copyright (packaging/VersionInfo.rc.in).
function(blok_add_version_info target description)
  set(BLOK_RC_NAME ${target})
  set(BLOK_RC_FILE ${target}.exe)
  set(BLOK_RC_DESCRIPTION "${description}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/VersionInfo.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
