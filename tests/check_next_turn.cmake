# The application's QML puts a call off to the next turn only through
# NextTurn.call(owner, step) (app/kit/base/next_turn.h), never through
# Qt.callLater: that one skips only a deleted object, and a delegate that a
# view let go keeps its objects, without their context, until their
# deferred deletion; a function of it run then crashed the window.
#
#   cmake -DROOT=<source tree> -P check_next_turn.cmake
#   cmake -DSELF_TEST=<empty scratch folder> -P check_next_turn.cmake
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/tree_check.cmake")

# Fills `faults` with one line per use of Qt.callLater in the QML and
# JavaScript files of app/ in the tree at `root`; comments say what they like.
function(check_tree root faults)
  file(GLOB_RECURSE files RELATIVE "${root}" "${root}/app/*.qml" "${root}/app/*.js" "${root}/app/*.mjs")
  list(SORT files)
  set(found "")
  foreach(file IN LISTS files)
    read_code_lines("${root}/${file}" lines)
    foreach(line IN LISTS lines)
      # A trailing comment, unless a quote follows it (then it is text).
      string(REGEX REPLACE "//[^\"'`]*$" "" code "${line}")
      if(code MATCHES "Qt[ \t]*\\.[ \t]*callLater")
        list(APPEND found "${file} uses Qt.callLater: put the step off with NextTurn.call(owner, step)")
      endif()
    endforeach()
  endforeach()
  set(${faults} "${found}" PARENT_SCOPE)
endfunction()

if(SELF_TEST)
  file(REMOVE_RECURSE "${SELF_TEST}")
  file(WRITE "${SELF_TEST}/app/kit/a.qml" "Item {\n    onVisibleChanged: Qt.callLater(root.show)\n}\n")
  file(WRITE "${SELF_TEST}/app/home/b.js" "function later(step) { Qt . callLater(() => step()) }\n")
  file(WRITE "${SELF_TEST}/app/home/c.qml"
       "// Qt.callLater is not used here\n"
       "onShown: NextTurn.call(root, root.show)  // not Qt.callLater(root.show)\n"
       "property url page: \"https://example.org\"  // Qt.callLater\n")
  file(WRITE "${SELF_TEST}/app/lists/d.qml" "property string how: \"see https://qt.io\"; onX: Qt.callLater(f)\n")
  file(WRITE "${SELF_TEST}/tests/app/e.qml" "Component.onCompleted: Qt.callLater(run)\n")
  check_tree("${SELF_TEST}" faults)
  set(expected
    "app/home/b.js uses Qt.callLater: put the step off with NextTurn.call(owner, step)"
    "app/kit/a.qml uses Qt.callLater: put the step off with NextTurn.call(owner, step)"
    "app/lists/d.qml uses Qt.callLater: put the step off with NextTurn.call(owner, step)")
  expect_example_faults("${faults}" "${expected}" "finds a call put off with Qt.callLater")
  return()
endif()

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -P check_next_turn.cmake")
endif()
check_tree("${ROOT}" faults)
report_tree_faults("${faults}" "calls put off with Qt.callLater in the application's QML"
                   "every call the application's QML puts off goes through NextTurn")
