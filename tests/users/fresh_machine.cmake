# The README's first command on a fresh machine, where neither GoogleTest nor
# Google Benchmark is installed: the configure step goes on and says in one
# message what it left out. With the sources of Debian's googletest package
# the unit tests are built from them, and only the benchmarks are left out.
# On a machine with none of the optional packages (nor pybind11 and
# nlohmann/json) the configure step says so too, and generates the quick
# start's target run-example, which the generate step would refuse if it
# depended on a target such a machine lacks (the compile itself is that of
# every build).
#   cmake -DSOURCE=<source tree> -DWORK=<scratch folder> -DGOOGLETEST=<its sources> -P fresh_machine.cmake
file(REMOVE_RECURSE "${WORK}")

# configure(<name> <expected message> <googletest sources>): configures a
# scratch build with the two packages hidden and checks its messages.
function(configure name expected sources)
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${WORK}/${name}"
                          -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
                          "-DPACKSCAN_GOOGLETEST_SOURCE=${sources}" ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${name}: the configure step failed (${status}):\n${out}${err}")
  endif()
  string(REGEX MATCHALL "packscan: left out [^\n]*" said "${out}${err}")
  if(NOT said STREQUAL expected)
    message(FATAL_ERROR "${name}: the configure step said\n  ${said}\ninstead of\n  ${expected}")
  endif()
endfunction()

set(how "bash .ci/setup installs everything the tests and benchmarks need, then configure again")
configure(nothing "packscan: left out the unit tests (no GoogleTest: Debian's libgtest-dev, or googletest for its \
sources) and the benchmarks (no Google Benchmark: Debian's libbenchmark-dev); ${how}" "${WORK}/no-sources")
configure(sources "packscan: left out the benchmarks (no Google Benchmark: Debian's libbenchmark-dev); ${how}"
          "${GOOGLETEST}")
if(NOT EXISTS "${WORK}/sources/tests/CMakeFiles/packscan_tests.dir")
  message(FATAL_ERROR "sources: no unit tests in the build from ${GOOGLETEST}")
endif()
if(EXISTS "${WORK}/nothing/tests/CMakeFiles/packscan_tests.dir")
  message(FATAL_ERROR "nothing: unit tests in a build without GoogleTest")
endif()
configure(bare "packscan: left out the unit tests (no GoogleTest: Debian's libgtest-dev, or googletest for its \
sources) and the benchmarks (no Google Benchmark: Debian's libbenchmark-dev) and packscan-summary, packscan-packing \
and the Python package with packscan-screen and packscan-plot (no nlohmann/json: Debian's nlohmann-json3-dev); ${how}"
          "${WORK}/no-sources" -DCMAKE_DISABLE_FIND_PACKAGE_pybind11=ON -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON)
if(NOT EXISTS "${WORK}/bare/CMakeFiles/run-example.dir")
  message(FATAL_ERROR "bare: no target run-example")
endif()
file(REMOVE_RECURSE "${WORK}")
