# Fails when a file of the service client includes a header of the shell:
# the service sits below the shell and reaches it only through the hooks the
# shell installs. Run as `cmake -DSOURCE_DIR=<project> -P service_below_shell.cmake`.
cmake_minimum_required(VERSION 3.20)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

# The shell's headers by name as well, from every room, should an include
# name one without its folder ("shell/state/..." is the way).
file(GLOB_RECURSE shell_paths "${SOURCE_DIR}/app/shell/*.h" "${SOURCE_DIR}/app/shell/*.inc")
set(shell_headers "")
foreach(path IN LISTS shell_paths)
  get_filename_component(name "${path}" NAME)
  list(APPEND shell_headers "${name}")
endforeach()
file(GLOB_RECURSE service_files "${SOURCE_DIR}/app/service/*.h" "${SOURCE_DIR}/app/service/*.cpp")

set(offences "")
foreach(file IN LISTS service_files)
  file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" included "${line}")
    get_filename_component(name "${included}" NAME)
    if(included MATCHES "(^|/)shell/" OR (NOT included MATCHES "/" AND name IN_LIST shell_headers))
      file(RELATIVE_PATH where "${SOURCE_DIR}" "${file}")
      list(APPEND offences "${where}: ${included}")
    endif()
  endforeach()
endforeach()

if(offences)
  list(JOIN offences "\n  " listed)
  message(FATAL_ERROR "The service client includes shell headers:\n  ${listed}")
endif()
list(LENGTH service_files checked)
message(STATUS "${checked} files of the service client include no shell header")
