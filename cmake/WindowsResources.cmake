# Windows programs carry their version in a VERSIONINFO resource. A static library cannot bring a
# resource into an .exe, so each program gets its own, compiled by windres from project(VERSION).
#
# trelvani_add_version_resource(TARGET DESCRIPTION): the description is the file's
# "FileDescription" (plain ASCII; windres reads the file in the ANSI code page).
set(TRELVANI_VERSION_RC_TEMPLATE "${CMAKE_CURRENT_LIST_DIR}/VersionResource.rc.in")

function(trelvani_add_version_resource target description)
  set(numbers "")
  foreach(part MAJOR MINOR PATCH TWEAK)
    set(number "${PROJECT_VERSION_${part}}")
    if(number STREQUAL "")
      set(number 0)
    endif()
    list(APPEND numbers ${number})
  endforeach()
  string(JOIN "," TRELVANI_RC_COMMAS ${numbers})
  string(JOIN "." TRELVANI_RC_DOTS ${numbers})
  set(TRELVANI_RC_NAME "${target}")
  set(TRELVANI_RC_DESCRIPTION "${description}")
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc")
  configure_file("${TRELVANI_VERSION_RC_TEMPLATE}" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
endfunction()
