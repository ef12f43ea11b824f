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

# Every target compiles its files eight at a time (a unity build). Most of a
# file's compile here is the Asio, Beast and Qt templates every file
# instantiates again; a batch does that once. Files of one target must not
# define the same private name twice. -DCMAKE_UNITY_BUILD=OFF compiles file by
# file, which is quicker when editing one file again and again.
if(NOT DEFINED CMAKE_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
endif()
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
# GCC takes a batch's later files for headers and warns that coroutine frames
# hold types of an unnamed namespace; in a batch that means nothing.
add_compile_options($<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-Wno-subobject-linkage>)
