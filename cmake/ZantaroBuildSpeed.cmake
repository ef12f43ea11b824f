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
