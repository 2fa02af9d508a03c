# Checks that every include between the folders of src/ points down the layers
# below, bottom first; folders on one line form one layer and may not include
# each other. Run as: cmake -DSOURCE_ROOT=<folder holding src/> -P check_includes.cmake
set(layers
  "model"
  "recio"
  "input;energy"
  "geometry;molecule"
  "search"
  "scan"
  "output"
  "run")

set(rank 0)
foreach(layer IN LISTS layers)
  foreach(folder ${layer})
    set(rank_of_${folder} ${rank})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_ROOT}/src" "${SOURCE_ROOT}/src/*.h" "${SOURCE_ROOT}/src/*.cpp")
set(violations "")
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" from "${source}")
  if(NOT DEFINED rank_of_${from})
    string(APPEND violations "\n  ${source}: folder ${from} is in no layer")
    continue()
  endif()
  file(STRINGS "${SOURCE_ROOT}/src/${source}" includes REGEX "^#include \"[^/\"]+/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^/\"]+)/.*" "\\1" to "${line}")
    if(to STREQUAL from)
      continue()
    endif()
    if(NOT DEFINED rank_of_${to})
      string(APPEND violations "\n  ${source}: includes ${to}, which is in no layer")
    elseif(NOT rank_of_${to} LESS rank_of_${from})
      string(APPEND violations "\n  ${source}: ${from} includes ${to}, which is not below it")
    endif()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "includes that do not point down:${violations}")
endif()
message(STATUS "every include of ${SOURCE_ROOT}/src points down")
