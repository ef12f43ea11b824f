# The build number is the integer the service's version codes are compared
# with, and the version code the install folder's signed manifest names: by
# default the project's version as major x 10000 + minor x 100 + patch. A
# build that reports no number would take every service version for a newer
# one, so a release build without one stops here.
set(ZANTARO_BUILD_NUMBER "" CACHE STRING "Build number the application reports (default: from the project's version)")
set(zantaro_build_number "${ZANTARO_BUILD_NUMBER}")
# 0 was once the default and may linger in a build tree's cache.
if(zantaro_build_number STREQUAL "0")
  set(zantaro_build_number "")
endif()
if(zantaro_build_number STREQUAL "" AND PROJECT_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  math(EXPR zantaro_build_number
    "${CMAKE_MATCH_1} * 10000 + ${CMAKE_MATCH_2} * 100 + ${CMAKE_MATCH_3}")
endif()
if(NOT zantaro_build_number MATCHES "^[0-9]+$")
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    message(FATAL_ERROR "A release build needs a numeric build number: give the project a "
                        "major.minor.patch version or set ZANTARO_BUILD_NUMBER")
  endif()
  message(WARNING "No build number: the application reports 0")
  set(zantaro_build_number 0)
endif()
