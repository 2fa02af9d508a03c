# CI runs the README's test command, the very same line: the README's command
# (its line that runs ctest on build/) must be a line of .ci/run.
#   cmake -DSOURCE=<source tree> -P ci_command.cmake
file(STRINGS "${SOURCE}/README.md" readme REGEX "ctest --test-dir build ")
list(GET readme 0 command)
string(STRIP "${command}" command)
file(STRINGS "${SOURCE}/.ci/run" ci)
list(FIND ci "${command}" found)
if(found EQUAL -1)
  message(FATAL_ERROR "the README's test command is not a line of .ci/run:\n  ${command}")
endif()
message(STATUS "CI runs: ${command}")
