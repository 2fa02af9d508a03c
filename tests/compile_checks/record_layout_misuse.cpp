// Uses of the record layouts that must not compile. Without a MISUSE_ macro
// this file compiles: it is the control that shows the others fail for the
// one wrong line each macro adds, and not for anything else.

#include <cstdint>
#include <string>

#include "output/report_layout.h"
#include "recio/record_file.h"

namespace packscan {

#if defined(MISUSE_MALFORMED_FORMAT)
constexpr RecordLayout<float> kWrong{"(F10.5"};
#elif defined(MISUSE_MORE_VALUES_THAN_FIELDS)
constexpr RecordLayout<float, float> kWrong{"(F10.5)"};
#elif defined(MISUSE_FEWER_VALUES_THAN_FIELDS)
constexpr RecordLayout<float> kWrong{"(2F10.5)"};  // a record cut short must say kLeadingFields
#elif defined(MISUSE_VALUE_KIND)
constexpr RecordLayout<std::int32_t, float> kWrong{"(2F10.5)"};
#endif

void writeUnitRecordEcho(RecordFile& file) {
  using report_layout::kR7;
  write(kR7, file, 1.0f, 2.0f, 3.0f, 4.0f);
#if defined(MISUSE_ONE_VALUE_TOO_FEW)
  write(kR7, file, 1.0f, 2.0f, 3.0f);
#elif defined(MISUSE_INTEGER_FOR_REAL)
  write(kR7, file, 1.0f, 2.0f, 3, 4.0f);
#elif defined(MISUSE_DOUBLE_FOR_REAL)
  write(kR7, file, 1.0f, 2.0f, 3.0, 4.0f);
#endif
}

void readAndAppend(RecordFile& file, std::string& text) {
  using report_layout::kR3;
  float VV = 0, VL = 0, THETA = 0;
  read(kR3, file, {"the extents"}, VV, VL, THETA);
  append(text, kR3, VV, VL, THETA);
#if defined(MISUSE_READ_INTO_A_DOUBLE)
  double wide = 0;
  read(kR3, file, {"the extents"}, VV, VL, wide);
#elif defined(MISUSE_READ_ONE_TARGET_TOO_FEW)
  read(kR3, file, {"the extents"}, VV, VL);
#elif defined(MISUSE_APPEND_INTEGER_FOR_REAL)
  append(text, kR3, VV, VL, 90);
#elif defined(MISUSE_APPEND_ONE_VALUE_TOO_FEW)
  append(text, kR3, VV, VL);
#endif
}

}  // namespace packscan
