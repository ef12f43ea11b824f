# The tree's include map has no arrow running up:
#   - nothing in core/ or platform/ includes a file of app/;
#   - nothing outside the application's composition root (app/main/) includes
#     a file of it, tests and benchmarks (which run the whole application)
#     aside;
#   - the core's proxy layer (core/proxy/) includes nothing of the forward
#     manager (core/mgr/) or the service client (core/api_client/);
#   - the application's modules (kAppModules) and the shell's rooms
#     (kShellRooms) each include only those listed before them, and
#     themselves;
#   - an application header is included by its path under app/
#     ("shell/state/szantaro_state.h"), from wherever it is included, so an
#     include line says where the header is;
#   - in the folders of PAIR_FOLDERS, no two files include each other, a file
#     counting with its header or source of the same name ("registry.cpp"
#     and "registry.h" are one file of the map) and with its private header,
#     which its sources alone share ("quic_connection_p.h", Qt's habit).
#
#   cmake -DROOT=<source tree> [-DPAIR_FOLDERS="core;app"] -P check_include_map.cmake
#   cmake -DSELF_TEST=<empty scratch folder> -P check_include_map.cmake
#
# An include is looked up beside the including file first, then as a path
# ending the same way anywhere in the tree (the nearest one when several do):
# that is how every include folder of the build resolves it, without the
# script knowing them. Includes that name no file of the tree (a library's)
# are not part of the map.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/tree_check.cmake")

set(kScannedFolders core app platform updater launcher testbed tests bench fuzz)

# The application's modules from the bottom up: its executors, the service
# client's records, the service client, the interface kit, the shell, the
# screens, the main window and the composition root.
set(kAppModules app/threads app/service/models app/service app/kit app/shell app/lists app/api app/account
                app/update app/home app/main)
# The shell's rooms from the bottom up: what every room uses, the user's
# settings, the link to the core, what the application holds, the window and
# the application's life.
set(kShellRooms app/shell/base app/shell/settings app/shell/core_link app/shell/state app/shell/window)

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

# The place in `layers` (folders from the bottom up) of the folder that holds
# `path` most closely; -1 when none does.
function(layer_of path layers out)
  set(found -1)
  set(foundLength -1)
  set(index 0)
  foreach(layer IN LISTS layers)
    in_folder("${path}" "${layer}" inside)
    string(LENGTH "${layer}" length)
    if(inside AND length GREATER foundLength)
      set(found ${index})
      set(foundLength ${length})
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Adds to `found` the arrow from `file` to `target` when it runs down
# `layers` (folders from the bottom up) against their order.
function(check_layers file target layers faultsVar)
  layer_of("${file}" "${layers}" from)
  layer_of("${target}" "${layers}" to)
  if(from GREATER -1 AND to GREATER from)
    list(GET layers ${from} lower)
    list(GET layers ${to} upper)
    set(faults "${${faultsVar}}")
    list(APPEND faults "${file} includes ${target}: ${lower}/ lies below ${upper}/")
    set(${faultsVar} "${faults}" PARENT_SCOPE)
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
      check_layers("${file}" "${target}" "${kAppModules}" found)
      check_layers("${file}" "${target}" "${kShellRooms}" found)
      if(targetTop STREQUAL "app" AND NOT "app/${included}" STREQUAL target)
        list(APPEND found "${file} includes ${target} as \"${included}\": name its path under app/")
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
    "core/a.h|#include \"x.h\""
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
    "app/main/root.h|#include \"x.h\"\n#include \"kit/k.h\""
    "app/main/main.cpp|#include \"main/root.h\""
    "app/kit/k.h|"
    "app/kit/k.cpp|#include \"kit/k.h\"\n#include \"shell/base/b.h\""
    "app/kit/bare.cpp|#include \"k.h\""
    "app/shell/base/b.h|"
    "app/shell/settings/s.cpp|#include \"shell/base/b.h\"\n#include \"shell/state/m.h\""
    "app/shell/state/m.h|"
    "app/shell/state/m.cpp|#include \"shell/state/m.h\"\n#include \"shell/state/n.h\""
    "app/shell/state/n.h|"
    "app/shell/state/n.cpp|#include \"shell/state/n.h\"\n#include \"shell/state/m.h\""
    "tests/app/main/root_test.cpp|#include \"main/root.h\"\n#include \"app/main/fixture.h\""
    "tests/app/main/fixture.h|#include \"kit/k.h\""
    "tests/app/kit/k_test.cpp|#include \"app/kit/k.h\""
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
    "app/kit/bare.cpp includes app/kit/k.h as \"k.h\": name its path under app/"
    "app/kit/k.cpp includes app/shell/base/b.h: app/kit/ lies below app/shell/"
    "app/lib/y.cpp includes app/main/root.h: only the composition root includes app/main/"
    "app/shell/settings/s.cpp includes app/shell/state/m.h: app/shell/settings/ lies below app/shell/state/"
    "core/a.h includes app/x.h: core/ and platform/ include nothing of app/"
    "core/proxy/relay.cpp includes core/mgr/registry.h: the proxy layer reports through callbacks"
    "tests/app/kit/k_test.cpp includes app/kit/k.h as \"app/kit/k.h\": name its path under app/"
    "app/shell/state/m and app/shell/state/n include each other"
    "core/p and core/q include each other")
  expect_example_faults("${faults}" "${expected}" "finds each kind of fault")
  return()
endif()

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> [-DPAIR_FOLDERS=...] -P check_include_map.cmake")
endif()
if(NOT DEFINED PAIR_FOLDERS)
  set(PAIR_FOLDERS core platform updater launcher app)
endif()
check_tree("${ROOT}" "${PAIR_FOLDERS}" faults)
report_tree_faults("${faults}" "faults in the include map" "no arrow runs up in the include map")
