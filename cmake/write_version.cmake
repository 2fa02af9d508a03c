# Writes the header that --version reads: the project's version and the git
# commit of the source tree, with "-dirty" when tracked files differ from it.
# The commit is left empty outside a git checkout of this project, or without
# git. configure_file leaves the header alone when nothing changed, so a build
# on the same commit recompiles nothing.
#   cmake -DVERSION=0.10.0 -DSOURCE_DIR=... -DOUTPUT=.../packscan_version.h -P write_version.cmake
set(PACKSCAN_VERSION "${VERSION}")
set(PACKSCAN_COMMIT "")
find_package(Git QUIET)
if(GIT_FOUND)
  # A source tree unpacked inside some other checkout must not take its commit.
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
                  OUTPUT_VARIABLE top RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT failed)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
  endif()
  if(NOT failed AND top STREQUAL source)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" describe --always --dirty --abbrev=12 --exclude=*
                    OUTPUT_VARIABLE PACKSCAN_COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
configure_file("${CMAKE_CURRENT_LIST_DIR}/packscan_version.h.in" "${OUTPUT}" @ONLY)
