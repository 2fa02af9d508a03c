# Runs the include check on the fixture tree, which holds one wrong include of
# each kind, and fails unless the check fails and names every one of them.
#   cmake -DCHECK=<check_includes.cmake> -DFIXTURE=<fixture tree> -P expect_violations.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_ROOT=${FIXTURE} -P ${CHECK}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(status EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with wrong includes:\n${out}")
endif()
set(expected
  "src/model/cood.h: model includes run/packscan_run.h"                 # a quoted include up the layers
  "src/geometry/angle_brackets.h: geometry includes scan/orientation_scan.h"  # <...>
  "src/energy/indented.h: energy includes output/run_files.h"           # indented, inside #if
  "src/input/blank_after_hash.h: input includes energy/type_table.h"    # one layer sideways, "# include"
  "src/recio/consumer.h: includes tools/summary/relative.h from tools"  # the library on a companion
  "tools/summary/relative.h: includes ../../src/run/packscan_run.h by a relative path"
  "tools/summary/relative.h: includes ../listing/command_line.h by a relative path")
foreach(line IN LISTS expected)
  string(FIND "${out}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check did not name: ${line}\nit said:\n${out}")
  endif()
endforeach()
# System and library headers are no layers of ours.
if(out MATCHES "sys/stat.h|gtest/gtest.h")
  message(FATAL_ERROR "the check named a system header:\n${out}")
endif()
