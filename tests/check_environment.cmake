# A test changes its process's environment only through
# tests/support/process_environment.h, which refuses a change while another
# thread runs: getenv beside setenv is undefined, and the core, the testbed
# and Qt read the environment on threads of their own. No file of tests/ or
# bench/ calls setenv and its kin itself.
#
#   cmake -DROOT=<source tree> -P check_environment.cmake
#   cmake -DSELF_TEST=<empty scratch folder> -P check_environment.cmake
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/tree_check.cmake")

set(kAllowed "tests/support/process_environment.h")
# A call of one of the functions that change the environment, as the code spells it.
set(kChange "(^|[^A-Za-z0-9_])(setenv|unsetenv|putenv|clearenv|qputenv|qunsetenv)[ \t]*\\(")

# Fills `faults` with one line per file of tests/ or bench/ of the tree at
# `root` that changes the environment outside the allowed place.
function(check_tree root faults)
  file(GLOB_RECURSE files RELATIVE "${root}" "${root}/tests/*.h" "${root}/tests/*.cpp" "${root}/tests/*.c"
       "${root}/bench/*.h" "${root}/bench/*.cpp" "${root}/bench/*.c")
  list(SORT files)
  set(found "")
  foreach(file IN LISTS files)
    if(file STREQUAL kAllowed)
      continue()
    endif()
    read_code_lines("${root}/${file}" lines)
    foreach(line IN LISTS lines)
      if(line MATCHES "${kChange}")
        list(APPEND found "${file} calls ${CMAKE_MATCH_2}: change the environment through ${kAllowed}")
        break()
      endif()
    endforeach()
  endforeach()
  set(${faults} "${found}" PARENT_SCOPE)
endfunction()

if(SELF_TEST)
  file(REMOVE_RECURSE "${SELF_TEST}")
  file(WRITE "${SELF_TEST}/tests/support/process_environment.h" "inline void set() { ::setenv(name, value, 1); }\n")
  file(WRITE "${SELF_TEST}/tests/app/a_test.cpp" "// ::setenv(\"X\", \"1\", 1) was here\nqputenv(\"QT_QPA_PLATFORM\", \"xcb\");\n")
  file(WRITE "${SELF_TEST}/tests/core/b_test.cpp" "  ::unsetenv (\"ZANTARO_DEBUG_LOG\");\n")
  file(WRITE "${SELF_TEST}/tests/core/c_test.cpp" "test::setEnvironment(\"TZ\", \"UTC\");\nwords = \"--setenv=DISPLAY=:5\";\n")
  file(WRITE "${SELF_TEST}/bench/d_bench.cpp" "setenv(\"XDG_DATA_HOME\", root, 1);\n")
  check_tree("${SELF_TEST}" faults)
  set(expected
    "bench/d_bench.cpp calls setenv: change the environment through ${kAllowed}"
    "tests/app/a_test.cpp calls qputenv: change the environment through ${kAllowed}"
    "tests/core/b_test.cpp calls unsetenv: change the environment through ${kAllowed}")
  expect_example_faults("${faults}" "${expected}" "finds an environment changed outside ${kAllowed}")
  return()
endif()

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -P check_environment.cmake")
endif()
check_tree("${ROOT}" faults)
report_tree_faults("${faults}" "environment changed outside ${kAllowed}"
                   "every test changes its environment through ${kAllowed}")
