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

# trelvani_add_program_icon(TARGET): the program's icon (from packaging/icons) as the .exe's first icon
# resource, which Explorer, the task bar and Qt's default window icon use.
function(trelvani_add_program_icon target)
  set(icons "${PROJECT_SOURCE_DIR}/packaging/icons")
  set(pictures "")
  foreach(size 16 24 32 48 64 256)
    list(APPEND pictures "${icons}/trelvani-${size}.png")
  endforeach()
  set(ico "${CMAKE_CURRENT_BINARY_DIR}/${target}.ico")
  add_custom_command(OUTPUT "${ico}"
    COMMAND python3 "${PROJECT_SOURCE_DIR}/cmake/make-ico.py" "${ico}" ${pictures}
    DEPENDS "${PROJECT_SOURCE_DIR}/cmake/make-ico.py" ${pictures}
    VERBATIM)
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}-icon.rc")
  file(WRITE "${rc}" "IDI_ICON1 ICON \"${ico}\"\n")
  set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${ico}")
  target_sources(${target} PRIVATE "${rc}")
endfunction()
