#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "model/cood.h"
#include "model/single_math.h"
#include "output/report_writer.h"
#include "scan/step_verdicts.h"
#include "output/xyz_writer.h"
#include "recio/record_file.h"
#include "recio/record_format.h"
#include "test_support.h"

namespace packscan {
namespace {

using testing::splitLines;

const Label kO = {'O', ' ', ' ', ' '};
const Label kO1 = {'O', '1', ' ', ' '};

using Lines = std::vector<std::string>;

// The lines that one named writer puts in an empty report.
template <class Writer>
Lines reportLines(Writer&& writeRecord) {
  RecordFile file = openOutputMemory("rb872.dat");
  ReportWriter report{&file};
  writeRecord(report);
  return splitLines(memoryOutput(file));
}

TEST(ReportWriter, RecordLayouts) {
  const float cos90 = cosSingle(90.0f * DEG2RAD);  // a tiny negative value
  const std::string header =
      "  Theta      a         b         Rx        Ry        Rz        P.E.      Fx        Fy        Fz        "
      "P.E.      Total";
  const std::string row = "   90.0000    3.6572    4.9497    0.0000   -0.4570    3.0430   -0.4918    0.0000   "
                          "-3.5000    3.5000   -0.1575   -1.1411";
  const TableRow values{90.0f, 3.6572f, 4.9497f, 0.0f, -0.457f, 3.043f, -0.4918f, 0.0f, -3.5f, 3.5f, -0.1575f,
                        -1.1411f};
  TableRow closing = values;
  closing.first = 180.0f;
  std::array<float, 7> P{0.0f, 7.512f, 9.834f, 12.441f, 90.0f, 101.23f, 90.0f};
  using R = ReportWriter&;
  struct Case {
    const char* name;
    Lines actual;
    Lines expected;
  };
  const std::vector<Case> cases = {
      {"R1", reportLines([&](R r) { writeCellValues(r, P); }),
       {"    7.5120    9.8340   12.4410   90.0000  101.2300   90.0000"}},
      {"R2 keeps the blanks of the label", reportLines([](R r) { writeAtomEcho(r, 1, 0.0f, 0.0f, 0.0f, -0.4f, kO1, kO); }),
       {"   1    0.00000   0.00000   0.00000  -0.40000    O1   O   "}},
      {"R3", reportLines([](R r) { writeExtents(r, 0.586f, 1.514f, 90.0f); }),
       {" VV =    0.58600  VL =    1.51400  THETA =   90.00000"}},
      {"R4", reportLines([](R r) { writeTypeCount(r, 2); }), {"   2"}},
      {"R5", reportLines([](R r) { writeTypeParameters(r, 1, 0.2466f, 1.82f); }), {"   1    0.24660   1.82000"}},
      {"R6", reportLines([](R r) { writePlacementHeading(r); }), {"", "p"}},
      {"R7", reportLines([](R r) { writeUnitRecordEcho(r, 3.756f, -2.1f, 4.2f, 180.0f); }),
       {" RX =    3.75600 RY =   -2.10000 RZ =    4.20000 Theta =  180.00000"}},
      {"R8 first form", reportLines([](R r) { writeEdgeOrder(r, R8Form::First, -1.0f); }), {" a < b  -1.0"}},
      {"R8 second form", reportLines([](R r) { writeEdgeOrder(r, R8Form::Second, 0.5f); }), {" a > b   0.5"}},
      {"R9 with the cosine of 90 degrees", reportLines([&](R r) { writeHalfAngle(r, cos90, 1.0f); }),
       {" cos th/2 =   -0.00000 sin th/2 =    1.00000"}},
      {"R10", reportLines([](R r) { writeScrewOffsets(r, 4.2f, 2.1f, -60.79021f); }),
       {" RY0      =    4.20000 RZ0      =    2.10000 Delta =  -60.79021"}},
      {"R11", reportLines([](R r) { writeEdgeA(r, 7.512f, 8.4f); }), {" a =   7.51200 2RZ0/cos Delta =    8.40000"}},
      {"R12", reportLines([](R r) { writeEdgeB(r, 9.834f, 8.6064f); }), {" b =   9.83400 2RY0           =    8.60640"}},
      {"R13", reportLines([](R r) { writeCopyEnergy(r, -0.09876f, 0.19763f, 0.09888f); }),
       {"  -0.09876   0.19763   0.09888"}},
      {"R14", reportLines([](R r) { writeTranslationHeading(r); }), {"", "b"}},
      {"R15", reportLines([](R r) { writeTranslation(r, 0.0f, 0.0f, 8.6064f); }),
       {" RX =    0.00000 RY =    0.00000 RZ =    8.60640"}},
      {"R16", reportLines([](R r) { writeTableHeader(r); }), {"", header}},
      {"R17", reportLines([](R r) { writeStepHeading(r, 15.0f, 2.64816f, 3.45184f); }),
       {"", " FAI =   15.00000  Y00 =    2.64816  X00 =    3.45184"}},
      {"R18", reportLines([&](R r) { writeStartRow(r, values); }), {row}},
      {"R19", reportLines([](R r) { writeTrialRow(r, 3.75716f, 5.04975f, 0.0f, -1.17599f, 1, 0, 0); }),
       {"              3.75716   5.04975   0.00000  -1.17599    1    0    0"}},
      {"R19 energy too wide", reportLines([](R r) { writeTrialRow(r, 1.0f, 2.0f, 0.5f, 10000.0f, 2, -1, 2); }),
       {"              1.00000   2.00000   0.50000**********    2   -1    2"}},
      {"R20 ends with an empty record", reportLines([&](R r) { writeResultRow(r, values); }), {row, ""}},
      {"R21 closing row", reportLines([&](R r) { writeSummaryRow(r, closing); }), {"  180.0000" + row.substr(10)}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(ReportWriter, HeaderLabelsSitInTheirColumns) {
  const std::string header = reportLines([](ReportWriter& r) { writeTableHeader(r); })[1];
  const std::vector<std::pair<std::string, int>> labels = {
      {"Theta", 3}, {"a", 14}, {"b", 24}, {"Rx", 34}, {"Ry", 44}, {"Rz", 54},
      {"P.E.", 64}, {"Fx", 74}, {"Fy", 84}, {"Fz", 94}, {"P.E.", 104}, {"Total", 114}};
  EXPECT_EQ(header.size(), 118u);
  for (const auto& [text, column] : labels) EXPECT_EQ(header.substr(column - 1, text.size()), text) << text;
}

struct OverflowCase {
  float first, total;
  std::vector<std::string> columns;
};

// A value prints as asterisks when its rounded text is wider than 10 columns;
// infinities and NaN have names that fit.
TEST(ReportWriter, ValuesThatPrintAsAsterisks) {
  const float inf = INFINITY;
  const std::vector<OverflowCase> cases = {
      {90.0f, -9999.99f, {}},
      {90.0f, -10000.0f, {"Total"}},
      {90.0f, 99999.5f, {}},
      {90.0f, 100000.0f, {"Total"}},
      {123456.0f, 1e30f, {"FAI", "Total"}},
      {90.0f, -inf, {}},
      {90.0f, NAN, {}},
  };
  for (const OverflowCase& k : cases) {
    TableRow row{k.first, 3.6572f, 4.9497f, 0, 0, 0, 0, 0, 0, 0, 0, k.total};
    std::vector<std::string> columns;
    for (const OverflowingValue& value : overflowingValues(row, "FAI")) columns.push_back(value.column);
    EXPECT_EQ(columns, k.columns) << k.first << " " << k.total;
  }
  TableRow wide{90.0f, 123456.0f, 4.9497f, 0, 0, 0, -2e6f, 0, 0, 0, 0, 0};
  const std::vector<OverflowingValue> values = overflowingValues(wide, "Theta");
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(std::string(values[0].column) + " " + values[1].column, "a E(A, B)");
  EXPECT_EQ(values[1].value, -2e6f);
}

// The verdict of asterisks comes from the value's range; the renderer of the
// rows must agree with it on every float, checked here on every float within
// 2^16 steps of each bound and on a spread of others of every magnitude.
TEST(ReportWriter, AsteriskRangeAgreesWithTheRenderer) {
  auto agrees = [](float value) {
    const bool rendered = renderReal(value, kTableFieldWidth, kTableFieldDecimals).front() == '*';
    return rendered == printsAsAsterisks(value);
  };
  for (const float bound : {-10000.0f, -9999.9999f, 99999.9999f, 100000.0f}) {
    float below = bound, above = bound;
    for (int k = 0; k < 65536; ++k, below = std::nextafter(below, -INFINITY), above = std::nextafter(above, INFINITY)) {
      ASSERT_TRUE(agrees(below)) << std::hexfloat << below;
      ASSERT_TRUE(agrees(above)) << std::hexfloat << above;
    }
  }
  for (std::uint32_t bits = 0; bits < 0xffffffffu - 40499; bits += 40499) {  // a prime stride through all patterns
    float value;
    std::memcpy(&value, &bits, sizeof value);
    ASSERT_TRUE(agrees(value)) << std::hexfloat << value;
  }
}

TEST(XyzWriter, HeadersAndBlocks) {
  std::array<RecordFile, 12> files;
  XyzWriter writer{};
  for (int k = 0; k < 12; ++k) {
    files[k] = openOutputMemory(testing::coordName(k + 1));
    writer.files[k] = &files[k];
  }
  std::array<Label, kAtomSlots> labels{};
  labels[1] = kO;
  labels[2] = {'H', ' ', ' ', ' '};
  Coordinates x{}, y{}, z{};
  x[1] = -1234.5f;
  y[1] = 0.37011f;
  z[1] = 10000.0f;
  x[2] = 0.88287f;
  y[2] = -0.0f;
  z[2] = 3.0f;
  writeHeader(writer, 2, 9, 2);
  writeBlock(writer, 2, 2, labels, x, y, z);
  writeHeader(writer, 12, 300, 1);
  const Lines expected = {"   9", "   2", "O   **********   0.37011**********", "H      0.88287  -0.00000   3.00000"};
  EXPECT_EQ(splitLines(memoryOutput(files[1])), expected);
  EXPECT_EQ(splitLines(memoryOutput(files[11])), (Lines{" 300", "   1"}));
  EXPECT_EQ(memoryOutput(files[0]), "");
}

TEST(XyzWriter, StepFiles) {
  for (int m = 1; m <= 12; ++m) EXPECT_EQ(stepFile(m), m);
  EXPECT_EQ(stepFile(0), 1);
  EXPECT_EQ(stepFile(13), 1);
}

}  // namespace
}  // namespace packscan
