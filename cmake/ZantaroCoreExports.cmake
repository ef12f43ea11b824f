# Whether the proxy core exports every function of its C interface: the list
# of functions still to build (NOT_YET_BUILT in the core's exported-symbols
# check) is empty. Targets that link the real core as the application does
# wait for it.
function(zantaro_core_exports_complete out_var)
  set(check ${PROJECT_SOURCE_DIR}/tests/core/check_exported_symbols.cmake)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${check})
  file(READ ${check} text)
  if(text MATCHES "set\\(NOT_YET_BUILT([^)]*)\\)")
    string(STRIP "${CMAKE_MATCH_1}" missing)
  else()
    set(missing "")
  endif()
  if(missing STREQUAL "")
    set(${out_var} TRUE PARENT_SCOPE)
  else()
    set(${out_var} FALSE PARENT_SCOPE)
  endif()
endfunction()
