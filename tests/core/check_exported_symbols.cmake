# The shared library exports exactly the functions its header declares,
# apart from those still listed in NOT_YET_BUILT.
set(NOT_YET_BUILT
  GetListForward StopAll CheckFreePort CreateLocalHost CreateListLocalHost CreateListLocalHostV2
  KillInstance IsIntanceRuning TestHost KillPort StartHTTP StopHTTP RestoreData TestEnv GetPIDByPort
  CleanHistory SafeExit)

execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REGEX MATCHALL " T [A-Za-z_0-9]+" exported "${symbols}")
list(TRANSFORM exported REPLACE " T " "")
list(FILTER exported EXCLUDE REGEX "^_(init|fini)$")
file(READ ${HEADER} header)
string(REGEX MATCHALL "ZANTARO_API [a-z0-9_ ]+\\*? ?([A-Za-z0-9]+)\\(" declared "${header}")
list(TRANSFORM declared REPLACE ".* \\*?([A-Za-z0-9]+)\\($" "\\1")
list(LENGTH declared declaredCount)
if(NOT declaredCount EQUAL 34)
  message(FATAL_ERROR "the header declares ${declaredCount} functions, not 34: ${declared}")
endif()
list(REMOVE_ITEM declared ${NOT_YET_BUILT})
list(SORT exported)
list(SORT declared)
if(NOT exported STREQUAL declared)
  message(FATAL_ERROR "exported: ${exported}\ndeclared: ${declared}")
endif()
message(STATUS "exports match the header: ${exported}")
