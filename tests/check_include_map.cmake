# The tree's include map has no arrow running up:
#   - nothing in core/ or platform/ includes a file of app/;
#   - nothing outside the application's composition root (app/main/) includes
#     a file of it, tests and benchmarks (which run the whole application)
#     aside;
#   - the core's proxy layer (core/proxy/) includes nothing of the forward
#     manager (core/mgr/) or the service client (core/api_client/);
#   - in the folders of PAIR_FOLDERS, no two files include each other, a file
#     counting with its header or source of the same name ("registry.cpp"
#     and "registry.h" are one file of the map) and with its private header,
#     which its sources alone share ("quic_connection_p.h", Qt's habit).
#
#   cmake -DROOT=<source tree> [-DPAIR_FOLDERS="core;platform"] -P check_include_map.cmake
#   cmake -DSELF_TEST=<empty scratch folder> -P check_include_map.cmake
#
# An include is looked up beside the including file first, then as a path
# ending the same way anywhere in the tree (the nearest one when several do):
# that is how every include folder of the build resolves it, without the
# script knowing them. Includes that name no file of the tree (a library's)
# are not part of the map.
cmake_minimum_required(VERSION 3.25)

set(kScannedFolders core app platform updater launcher testbed tests bench fuzz)

# The first part of a path: "core" for core/mgr/registry.h.
function(top_folder path out)
  string(REGEX REPLACE "/.*$" "" top "${path}")
  set(${out} "${top}" PARENT_SCOPE)
endfunction()

# Whether `path` lies in `folder` ("core/proxy" holds core/proxy/relay.h).
function(in_folder path folder out)
  string(LENGTH "${folder}/" length)
  string(SUBSTRING "${path}" 0 ${length} head)
  if(head STREQUAL "${folder}/")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The file of the map a path belongs to: its path without the extension, and
# without the "_p" of a private header.
function(unit_of path out)
  string(REGEX REPLACE "(_p)?\\.[^./]+$" "" unit "${path}")
  set(${out} "${unit}" PARENT_SCOPE)
endfunction()

# How many leading path parts two paths share.
function(shared_parts a b out)
  string(REPLACE "/" ";" partsA "${a}")
  string(REPLACE "/" ";" partsB "${b}")
  set(count 0)
  foreach(partA partB IN ZIP_LISTS partsA partsB)
    if(NOT partA STREQUAL partB)
      break()
    endif()
    math(EXPR count "${count} + 1")
  endforeach()
  set(${out} ${count} PARENT_SCOPE)
endfunction()

# Fills `faults` with one line per arrow that runs up in the tree at `root`.
function(check_tree root pairFolders faults)
  set(globs "")
  foreach(folder IN LISTS kScannedFolders)
    foreach(extension h hpp c cc cpp)
      list(APPEND globs "${root}/${folder}/*.${extension}")
    endforeach()
  endforeach()
  file(GLOB_RECURSE files RELATIVE "${root}" ${globs})
  list(SORT files)
  foreach(file IN LISTS files)
    get_filename_component(name "${file}" NAME)
    list(APPEND "named_${name}" "${file}")
    set("present_${file}" TRUE)
  endforeach()

  set(found "")
  set(units "")
  foreach(file IN LISTS files)
    file(STRINGS "${root}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    get_filename_component(folder "${file}" DIRECTORY)
    unit_of("${file}" unit)
    top_folder("${file}" fileTop)
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" included "${line}")
      # Beside the including file, then anywhere the path ends the same way.
      cmake_path(SET beside NORMALIZE "${folder}/${included}")
      set(target "")
      if(DEFINED "present_${beside}")
        set(target "${beside}")
      else()
        get_filename_component(name "${included}" NAME)
        string(LENGTH "/${included}" suffixLength)
        set(best -1)
        foreach(candidate IN LISTS "named_${name}")
          string(LENGTH "${candidate}" length)
          set(ending "")
          if(length GREATER_EQUAL suffixLength)
            math(EXPR from "${length} - ${suffixLength}")
            string(SUBSTRING "${candidate}" ${from} -1 ending)
          endif()
          if(candidate STREQUAL included OR ending STREQUAL "/${included}")
            shared_parts("${file}" "${candidate}" shared)
            if(shared GREATER best)
              set(best ${shared})
              set(target "${candidate}")
            endif()
          endif()
        endforeach()
      endif()
      if(target STREQUAL "")
        continue()
      endif()

      top_folder("${target}" targetTop)
      if((fileTop STREQUAL "core" OR fileTop STREQUAL "platform") AND targetTop STREQUAL "app")
        list(APPEND found "${file} includes ${target}: core/ and platform/ include nothing of app/")
      endif()
      in_folder("${target}" "app/main" intoRoot)
      in_folder("${file}" "app/main" fromRoot)
      if(intoRoot AND NOT fromRoot AND NOT fileTop STREQUAL "tests" AND NOT fileTop STREQUAL "bench")
        list(APPEND found "${file} includes ${target}: only the composition root includes app/main/")
      endif()
      in_folder("${file}" "core/proxy" fromProxy)
      in_folder("${target}" "core/mgr" intoManager)
      in_folder("${target}" "core/api_client" intoClient)
      if(fromProxy AND (intoManager OR intoClient))
        list(APPEND found "${file} includes ${target}: the proxy layer reports through callbacks")
      endif()

      unit_of("${target}" targetUnit)
      if(NOT targetUnit STREQUAL unit)
        list(APPEND "uses_${unit}" "${targetUnit}")
        list(APPEND units "${unit}")
      endif()
    endforeach()
  endforeach()

  list(REMOVE_DUPLICATES units)
  foreach(unit IN LISTS units)
    set(paired FALSE)
    foreach(folder IN LISTS pairFolders)
      in_folder("${unit}" "${folder}" inside)
      if(inside)
        set(paired TRUE)
      endif()
    endforeach()
    if(NOT paired)
      continue()
    endif()
    set(used "${uses_${unit}}")
    list(REMOVE_DUPLICATES used)
    foreach(other IN LISTS used)
      if(other STRGREATER unit AND DEFINED "uses_${other}")
        list(FIND "uses_${other}" "${unit}" back)
        if(back GREATER -1)
          list(APPEND found "${unit} and ${other} include each other")
        endif()
      endif()
    endforeach()
  endforeach()
  set(${faults} "${found}" PARENT_SCOPE)
endfunction()

if(SELF_TEST)
  # A small tree with one fault of each kind and includes that are fine.
  file(REMOVE_RECURSE "${SELF_TEST}")
  set(tree
    "core/a.h|#include \"app/x.h\""
    "core/ok.cpp|#include \"p.h\"\n#include \"zantaro/shared.h\""
    "core/include/zantaro/shared.h|"
    "core/p.h|"
    "core/p.cpp|#include \"p.h\"\n#include \"q.h\""
    "core/q.h|"
    "core/q.cpp|#include \"q.h\"\n#include \"p.h\""
    "core/r.h|"
    "core/r_p.h|#include \"r.h\""
    "core/r.cpp|#include \"r.h\"\n#include \"r_p.h\""
    "core/proxy/relay.cpp|#include \"mgr/registry.h\"\n#include \"../p.h\""
    "core/mgr/registry.h|"
    "app/x.h|#include <vector>"
    "app/lib/y.cpp|#include \"main/root.h\""
    "app/main/root.h|#include \"../x.h\""
    "app/main/main.cpp|#include \"root.h\""
    "tests/app/main/root_test.cpp|#include \"main/root.h\""
    "bench/window_bench.cpp|#include \"main/root.h\"")
  foreach(entry IN LISTS tree)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 path)
    list(LENGTH parts count)
    set(text "")
    if(count GREATER 1)
      list(GET parts 1 text)
    endif()
    string(REPLACE "\\n" "\n" text "${text}")
    file(WRITE "${SELF_TEST}/${path}" "${text}\n")
  endforeach()
  check_tree("${SELF_TEST}" "core;app" faults)
  set(expected
    "app/lib/y.cpp includes app/main/root.h: only the composition root includes app/main/"
    "core/a.h includes app/x.h: core/ and platform/ include nothing of app/"
    "core/proxy/relay.cpp includes core/mgr/registry.h: the proxy layer reports through callbacks"
    "core/p and core/q include each other")
  if(NOT faults STREQUAL expected)
    string(REPLACE ";" "\n  " faults "${faults}")
    message(FATAL_ERROR "the check found in its own example tree:\n  ${faults}")
  endif()
  message(STATUS "the check finds each kind of fault in its example tree")
  return()
endif()

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> [-DPAIR_FOLDERS=...] -P check_include_map.cmake")
endif()
if(NOT DEFINED PAIR_FOLDERS)
  set(PAIR_FOLDERS core platform updater launcher)
endif()
check_tree("${ROOT}" "${PAIR_FOLDERS}" faults)
if(faults)
  list(LENGTH faults count)
  string(REPLACE ";" "\n  " faults "${faults}")
  message(FATAL_ERROR "${count} arrows run up in the include map:\n  ${faults}")
endif()
message(STATUS "no arrow runs up in the include map")
