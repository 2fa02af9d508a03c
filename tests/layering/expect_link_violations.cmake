# Runs the link-level check on the objects of the fixture, which hold one wrong
# use of each kind that the include check cannot see, and fails unless the
# check fails and names each of them (and nothing that points down).
#   cmake -DCHECK=<check_links.py> -DLAYERS=<layers.txt> -DOBJECTS=<objects folder> -P expect_link_violations.cmake
execute_process(COMMAND /usr/bin/python3 ${CHECK} ${LAYERS} ${OBJECTS}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "the check did not fail on the fixture (status ${status}):\n${out}")
endif()
set(expected
  "src/model/calls_up.cpp: calls packscan::runTheProgram() of src/run/program.cpp, which is not below model"
  "src/energy/macro_include.cpp: includes src/output/writer.h, which is not below energy")
foreach(line IN LISTS expected)
  string(FIND "${out}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check did not name: ${line}\nit said:\n${out}")
  endif()
endforeach()
if(out MATCHES "calls_down")
  message(FATAL_ERROR "the check named a use that points down:\n${out}")
endif()
