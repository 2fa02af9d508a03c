# Checks that every include between the folders of src/ points down the layers
# below, bottom first; folders on one line form one layer and may not include
# each other. Every spelling of an include counts: "..." or <...>, indented,
# or with blanks after the '#'. The consumers of the library (tools/, bench/,
# fuzz/, python/) may include any layer, but neither they nor src/ may reach
# into another folder with a relative path, and src/ includes none of them.
# Run as: cmake -DSOURCE_ROOT=<folder holding src/> -P check_includes.cmake
cmake_minimum_required(VERSION 3.25)
set(layers
  "model"
  "recio"
  "input;energy"
  "geometry;molecule"
  "search"
  "scan"
  "output;table;result"
  "run")
set(consumers tools bench fuzz python)

set(rank 0)
foreach(layer IN LISTS layers)
  foreach(folder ${layer})
    set(rank_of_${folder} ${rank})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

set(include_line "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]*[>\"]")
set(violations "")

# Each include of a file, as the text between its quotes or brackets, with the
# kind of quote first: "\"model/cood.h" or "<sys/stat.h".
function(includes_of path result)
  file(STRINGS "${path}" lines REGEX "${include_line}")
  set(found "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]*)[>\"].*" "\\1\\2" target "${line}")
    list(APPEND found "${target}")
  endforeach()
  set(${result} "${found}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_ROOT}/src" "${SOURCE_ROOT}/src/*.h" "${SOURCE_ROOT}/src/*.cpp")
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" from "${source}")
  if(NOT DEFINED rank_of_${from})
    string(APPEND violations "\n  src/${source}: folder ${from} is in no layer")
    continue()
  endif()
  includes_of("${SOURCE_ROOT}/src/${source}" targets)
  foreach(target IN LISTS targets)
    string(SUBSTRING "${target}" 0 1 quote)
    string(SUBSTRING "${target}" 1 -1 header)
    if(header MATCHES "\\.\\./")
      string(APPEND violations "\n  src/${source}: includes ${header} by a relative path")
      continue()
    endif()
    if(NOT header MATCHES "/")
      continue()
    endif()
    string(REGEX MATCH "^[^/]+" to "${header}")
    if(to STREQUAL from)
      continue()
    elseif(to IN_LIST consumers)
      string(APPEND violations "\n  src/${source}: includes ${header} from ${to}, which builds on the library")
    elseif(DEFINED rank_of_${to})
      if(NOT rank_of_${to} LESS rank_of_${from})
        string(APPEND violations "\n  src/${source}: ${from} includes ${header}, which is not below it")
      endif()
    elseif(quote STREQUAL "\"")
      string(APPEND violations "\n  src/${source}: includes ${header}, which is in no layer")
    endif()
  endforeach()
endforeach()

foreach(consumer IN LISTS consumers)
  file(GLOB_RECURSE files RELATIVE "${SOURCE_ROOT}" "${SOURCE_ROOT}/${consumer}/*.h" "${SOURCE_ROOT}/${consumer}/*.cpp")
  foreach(path IN LISTS files)
    includes_of("${SOURCE_ROOT}/${path}" targets)
    foreach(target IN LISTS targets)
      string(SUBSTRING "${target}" 1 -1 header)
      if(header MATCHES "\\.\\./")
        string(APPEND violations "\n  ${path}: includes ${header} by a relative path")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "includes that do not point down:${violations}")
endif()
message(STATUS "every include of ${SOURCE_ROOT} points down")
