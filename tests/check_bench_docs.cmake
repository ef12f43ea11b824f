# The documents name every benchmark bench/ holds, so a new one cannot go
# unmentioned:
#   - bench/README.md's table names each program bench/CMakeLists.txt builds
#     and each script in bench/;
#   - the README's `bench/` row names each benchmark by its short name
#     ("zantaro-scale-bench" as "scale", "idle_window.sh" as "idle window").
#
#   cmake -DROOT=<source tree> -P check_bench_docs.cmake
#   cmake -DSELF_TEST=<empty scratch folder> -P check_bench_docs.cmake
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/tree_check.cmake")

# Fills `faults` with one line per benchmark a document leaves out.
function(check_docs root faults)
  set(found "")
  file(READ "${root}/bench/CMakeLists.txt" build)
  string(REGEX MATCHALL "add_executable\\([ \t\n]*zantaro-[a-z0-9-]+" programs "${build}")
  list(TRANSFORM programs REPLACE "add_executable\\([ \t\n]*" "")
  file(GLOB scripts RELATIVE "${root}/bench" "${root}/bench/*.sh")
  list(SORT scripts)

  file(READ "${root}/bench/README.md" benchReadme)
  foreach(name IN LISTS programs scripts)
    string(FIND "${benchReadme}" "`${name}`" at)
    if(at EQUAL -1)
      list(APPEND found "bench/README.md does not name ${name}")
    endif()
  endforeach()

  file(STRINGS "${root}/README.md" rows REGEX "^\\| `bench/` \\|")
  string(TOLOWER "${rows}" row)
  set(benchmarks ${programs})
  list(FILTER benchmarks INCLUDE REGEX "-bench$")
  foreach(name IN LISTS benchmarks scripts)
    string(REGEX REPLACE "^zantaro-(.*)-bench$" "\\1" short "${name}")
    string(REGEX REPLACE "\\.sh$" "" short "${short}")
    string(REPLACE "_" " " short "${short}")
    string(FIND "${row}" "${short}" at)
    if(at EQUAL -1)
      list(APPEND found "README.md's bench/ row does not name the ${short} benchmark (${name})")
    endif()
  endforeach()
  set(${faults} "${found}" PARENT_SCOPE)
endfunction()

if(SELF_TEST)
  # A program and a script missing from each document, beside ones named.
  file(REMOVE_RECURSE "${SELF_TEST}")
  file(WRITE "${SELF_TEST}/bench/CMakeLists.txt"
    "add_executable(zantaro-road-bench road.cpp)\nadd_executable(\n  zantaro-new-bench new.cpp)\n"
    "add_executable(zantaro-peer-core peer.cpp)\n")
  file(WRITE "${SELF_TEST}/bench/idle_window.sh" "")
  file(WRITE "${SELF_TEST}/bench/README.md"
    "| `zantaro-road-bench` | one port |\n| `zantaro-peer-core` | not a benchmark |\n| `idle_window.sh` | idle |\n")
  file(WRITE "${SELF_TEST}/README.md" "| `core/` | the core |\n| `bench/` | benchmarks: the Road benchmark |\n")
  check_docs("${SELF_TEST}" faults)
  set(expected
    "bench/README.md does not name zantaro-new-bench"
    "README.md's bench/ row does not name the new benchmark (zantaro-new-bench)"
    "README.md's bench/ row does not name the idle window benchmark (idle_window.sh)")
  expect_example_faults("${faults}" "${expected}" "finds each benchmark a document leaves out")
  return()
endif()

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -P check_bench_docs.cmake")
endif()
check_docs("${ROOT}" faults)
report_tree_faults("${faults}" "benchmarks the documents leave out" "the documents name every benchmark")
