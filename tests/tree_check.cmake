# What the tree checks (check_*.cmake) share: each runs first on an example
# tree of its own, where it must find exactly the faults it was written for,
# and then on the source tree, where it must find none.

# Fails unless `found` is exactly `expected`, the faults planted in a
# check's example tree; otherwise says `finds_what`.
function(expect_example_faults found expected finds_what)
  if(NOT found STREQUAL expected)
    string(REPLACE ";" "\n  " found "${found}")
    message(FATAL_ERROR "the check found in its own example tree:\n  ${found}")
  endif()
  message(STATUS "the check ${finds_what} in its example tree")
endfunction()

# Fails with `headline` and one line per fault when `faults` is not empty;
# otherwise says `all_well`.
function(report_tree_faults faults headline all_well)
  if(faults)
    list(LENGTH faults count)
    string(REPLACE ";" "\n  " faults "${faults}")
    message(FATAL_ERROR "${headline} (${count}):\n  ${faults}")
  endif()
  message(STATUS "${all_well}")
endfunction()

# Sets `out` to the lines of `path` that are code: a line that is only a //
# comment is left out.
function(read_code_lines path out)
  file(STRINGS "${path}" lines)
  list(FILTER lines EXCLUDE REGEX "^[ \t]*//")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()
