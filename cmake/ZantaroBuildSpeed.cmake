# ccache, when it is installed, keeps a rebuild from compiling again what an
# earlier build (of this folder or any other) already compiled. A compiler
# launcher given on the command line wins.
if(NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(ZANTARO_CCACHE ccache)
  if(ZANTARO_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER ${ZANTARO_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${ZANTARO_CCACHE})
  endif()
endif()
if(CMAKE_CXX_COMPILER_LAUNCHER)
  message(STATUS "Compiling through ${CMAKE_CXX_COMPILER_LAUNCHER}")
endif()

# zantaro_compile_in_batches(target): compiles the target's files eight at a
# time. Most of a file's compile here is the Asio and Beast templates every
# file instantiates again; a batch does that once. The files of such a target
# must not define the same private name twice.
function(zantaro_compile_in_batches target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  # GCC takes a batch's later files for headers and warns that coroutine
  # frames hold types of an unnamed namespace; in a batch that means nothing.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()
