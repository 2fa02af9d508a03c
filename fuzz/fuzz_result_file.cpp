// The result file's reader on arbitrary bytes: a result or a problem, never
// a crash. A text it reads is exactly the text the library writes for that
// result, and reads back to itself: nothing it accepts is half understood,
// nor spelled otherwise than a run spells it.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_checks.h"
#include "result/result_file.h"
#include "result/result_read.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace packscan;
  const ResultFileRead read = readResultText(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!read.result) {
    fuzz::check(!read.problem.empty(), "a text refused without a reason");
    return 0;
  }
  const std::string written = resultFileText(*read.result, read.exitStatus);
  fuzz::check(written == std::string_view(reinterpret_cast<const char*>(data), size),
              "a text accepted that is not the library's own text of its result");
  const ResultFileRead again = readResultText(written);
  fuzz::check(again.result.has_value(), "the library's own text of a result refused");
  fuzz::check(resultFileText(*again.result, again.exitStatus) == written, "a result written twice differs");
  return 0;
}
