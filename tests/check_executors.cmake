# The application runs its work off the interface thread only on the
# executors named in app/threads/executors.h: no file of app/ outside
# app/threads/ makes a thread or a pool of its own or reaches Qt's global
# pool by itself, so that header stays the one map of the application's
# threads (docs/threads.md).
#
#   cmake -DROOT=<source tree> -P check_executors.cmake
#   cmake -DSELF_TEST=<empty scratch folder> -P check_executors.cmake
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/tree_check.cmake")

# What starts a thread or names a pool, as the code spells it.
set(kThreadMakers "QThreadPool" "QtConcurrent" "std::thread" "std::jthread" "std::async" "new QThread"
    "QThread::create")

# Fills `faults` with one line per use of a thread maker in app/ outside
# app/threads/ of the tree at `root`.
function(check_tree root faults)
  file(GLOB_RECURSE files RELATIVE "${root}" "${root}/app/*.h" "${root}/app/*.cpp")
  list(SORT files)
  set(found "")
  foreach(file IN LISTS files)
    if(file MATCHES "^app/threads/")
      continue()
    endif()
    read_code_lines("${root}/${file}" lines)
    foreach(line IN LISTS lines)
      foreach(maker IN LISTS kThreadMakers)
        string(FIND "${line}" "${maker}" at)
        if(at GREATER -1)
          list(APPEND found "${file} uses ${maker}: run it on an executor of app/threads/executors.h")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${faults} "${found}" PARENT_SCOPE)
endfunction()

if(SELF_TEST)
  file(REMOVE_RECURSE "${SELF_TEST}")
  file(WRITE "${SELF_TEST}/app/threads/executors.cpp" "QThreadPool* pool = new QThreadPool;\n")
  file(WRITE "${SELF_TEST}/app/lists/a.cpp" "QThreadPool::globalInstance()->start(job);\n")
  file(WRITE "${SELF_TEST}/app/home/b.cpp" "// QtConcurrent is not used here\nstd::thread([] {}).detach();\n")
  file(WRITE "${SELF_TEST}/app/home/c.cpp" "executors::shortJobs().start(job);\nQThread::currentThread();\n")
  check_tree("${SELF_TEST}" faults)
  set(expected
    "app/home/b.cpp uses std::thread: run it on an executor of app/threads/executors.h"
    "app/lists/a.cpp uses QThreadPool: run it on an executor of app/threads/executors.h")
  expect_example_faults("${faults}" "${expected}" "finds a thread made outside the executors")
  return()
endif()

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -P check_executors.cmake")
endif()
check_tree("${ROOT}" faults)
report_tree_faults("${faults}" "threads made outside the application's executors"
                   "every thread of the application is one of its executors")
