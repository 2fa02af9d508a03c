// The opt-in extended element table: its elements scan with it and are
// refused parameters without it, and a listing of the standard five elements
// gives the same files with either table.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "listing_support.h"
#include "model/element_drawing.h"
#include "program_support.h"
#include "scan/run_scan.h"

namespace packscan {
namespace {

using testing::MemoryFiles;

// A listing of X-C-H (types 1, 2, 3), X the element given, its two atom
// tables alike.
std::string listingWith(const std::string& element) {
  const char* rows[3][2] = {{"C1", "C"}, {"H1", "H"}, {"X1", element.c_str()}};
  const double xyz[3][3] = {{0.0, 0.0, 0.0}, {-0.5, 0.9, 0.0}, {1.8, 0.0, 0.0}};
  const double q[3] = {0.1, 0.05, -0.15};
  std::string first, block;
  for (int k = 0; k < 3; ++k) {
    char line[128];
    std::snprintf(line, sizeof line, "%4d %10.5f%10.5f%10.5f    %-4s %-4s\n", k + 1, xyz[k][0], xyz[k][1], xyz[k][2],
                  rows[k][0], rows[k][1]);
    first += line;
    std::snprintf(line, sizeof line, "%4d %10.5f%10.5f%10.5f%10.5f\n", k + 1, xyz[k][0], xyz[k][1], xyz[k][2], q[k]);
    block += line;
  }
  return "    7.5120    9.8340   12.4410   90.0000  101.2300   90.0000    0.0000\n" + first +
         "   0\n Molecular orientation\n\n\n\n                  0.00000  15.00000  90.00000\n"
         " Molecular Coordinates and charges\n  No      X         Y         Z         Q\n" + block + "\n" +
         testing::unitLine("UNIT p  ", 3.756f, -2.1f, 4.2f, 180.0f, 0.0f) + "\n";
}

struct Scanned {
  ScanResult result;
  std::string report;
  std::string warnings;
};

Scanned scanWith(const std::string& text, ElementTable table) {
  MemoryFiles files(text);
  ScanOptions options;
  options.elements = table;
  Scanned scanned{runScan(files.listing, options, files.context), "", ""};
  scanned.report = memoryOutput(files.report);
  scanned.warnings = files.messages.text;
  return scanned;
}

TEST(ElementTables, NewElementsHaveParametersOnlyInTheExtendedTable) {
  struct Case {
    const char* element;
    const char* typeRow;  // R5 of type 3 as the report prints it with the extended table
  };
  const Case cases[] = {
      {"F", "   3    0.31380   1.71000"},  {"Cl", "   3    1.00420   2.07000"}, {"Br", "   3    1.33890   2.22000"},
      {"I", "   3    1.77400   2.36000"},  {"P", "   3    0.70290   2.22000"},  {"Si", "   3    0.58580   2.29000"},
      {"B", "   3    0.05860   2.15000"},
  };
  for (const Case& c : cases) {
    const std::string text = listingWith(c.element);
    const Scanned standard = scanWith(text, ElementTable::Standard);
    ASSERT_FALSE(standard.result.failure) << c.element;
    EXPECT_TRUE(standard.result.moleculeVerdict.flags & kMoleculeNoParameters) << c.element;
    EXPECT_NE(standard.warnings.find("type 3 (labels \"" + std::string(c.element)), std::string::npos) << c.element;
    EXPECT_NE(standard.warnings.find("run packscan --elements extended"), std::string::npos) << standard.warnings;
    EXPECT_NE(standard.report.find("   3    0.00000   0.00000\n"), std::string::npos) << c.element;
    EXPECT_EQ(standard.result.elements, ElementTable::Standard);

    const Scanned extended = scanWith(text, ElementTable::Extended);
    ASSERT_FALSE(extended.result.failure) << c.element;
    EXPECT_FALSE(extended.result.moleculeVerdict.flags & kMoleculeNoParameters) << c.element;
    EXPECT_EQ(extended.warnings.find("no element parameters"), std::string::npos) << extended.warnings;
    EXPECT_NE(extended.report.find(std::string(c.typeRow) + "\n"), std::string::npos) << c.element;
    EXPECT_EQ(extended.result.elements, ElementTable::Extended);
    EXPECT_NE(extended.report, standard.report) << c.element;  // the energies change with the parameters
  }
  // An element neither table has gets the plain warning, without advice that would not help.
  const Scanned neon = scanWith(listingWith("Ne"), ElementTable::Standard);
  EXPECT_NE(neon.warnings.find("type 3 (labels \"Ne  \") has no element parameters"), std::string::npos);
  EXPECT_EQ(neon.warnings.find("--elements"), std::string::npos) << neon.warnings;
}

// The extra rows come after the five, so every bundled listing (S, C, H, N
// and O only) gives the same thirteen files with either table.
TEST(ElementTables, StandardElementsGiveTheSameFilesWithEitherTable) {
  for (const auto& entry : std::filesystem::directory_iterator(testing::sourcePath("examples"))) {
    const std::filesystem::path listing = entry.path() / "atp.dat";
    if (!std::filesystem::exists(listing)) continue;
    const std::string text = testing::readText(listing);
    MemoryFiles standard(text), extended(text);
    ScanOptions options;
    runScan(standard.listing, options, standard.context);
    options.elements = ElementTable::Extended;
    runScan(extended.listing, options, extended.context);
    EXPECT_TRUE(memoryOutput(standard.report) == memoryOutput(extended.report)) << listing;
    for (int k = 0; k < 12; ++k)
      EXPECT_TRUE(memoryOutput(standard.coords[k]) == memoryOutput(extended.coords[k])) << listing << " coord" << k + 1;
  }
}

// The program takes the table as an option; a table it does not know stops it
// before it touches a file.
TEST(ElementTables, ProgramOption) {
  testing::TempDir folder;
  const std::string text = listingWith("Cl");
  testing::writeText(folder / "atp.dat", text);
  const testing::ProgramRun standard = testing::runProgram(PACKSCAN_BINARY, "", folder.path);
  EXPECT_EQ(standard.status, 0);
  EXPECT_NE(standard.err.find("(the extended element table has them: run packscan --elements extended)"),
            std::string::npos)
      << standard.err;
  for (const char* args : {"--elements extended", "--elements=extended"}) {
    const testing::ProgramRun extended = testing::runProgram(PACKSCAN_BINARY, args, folder.path);
    EXPECT_EQ(extended.status, 0) << args;
    EXPECT_EQ(extended.err, "") << args;
    EXPECT_NE(testing::readText(folder / "rb872.dat").find("   3    1.00420   2.07000\n"), std::string::npos) << args;
  }
  for (const char* args : {"--elements", "--elements all", "--elements Extended"}) {
    testing::TempDir untouched;
    testing::writeText(untouched / "atp.dat", text);
    const testing::ProgramRun refused = testing::runProgram(PACKSCAN_BINARY, args, untouched.path);
    EXPECT_EQ(refused.status, 1) << args;
    EXPECT_EQ(refused.err.rfind("packscan: --elements ", 0), 0u) << args << ": " << refused.err;
    EXPECT_EQ(testing::filesIn(untouched.path), std::vector<std::string>{"atp.dat"}) << args;
  }
}

// Pictures draw every element of the extended table in a colour of its own
// and with its covalent radius; only an element outside the table takes the
// colour and radius of an unknown one (I, Si and B once did).
TEST(ElementTables, EveryElementOfTheExtendedTableIsDrawnAsItself) {
  std::set<std::string_view> colours;
  for (const ElementParameters& row : elementRows(ElementTable::Extended)) {
    SCOPED_TRACE(std::string(row.symbol));
    EXPECT_NE(elementColour(row.symbol), kUnknownElementColour);
    colours.insert(elementColour(row.symbol));
    EXPECT_EQ(drawingRadius(row.symbol), covalentRadius(row.symbol));
    EXPECT_GT(drawingRadius(row.symbol), 0.3);
    EXPECT_LT(drawingRadius(row.symbol), kUnknownElementRadius);
  }
  EXPECT_EQ(colours.size(), std::size(kExtendedElements));
  for (const char* other : {"Cu", "Se", "Xx", ""}) {
    EXPECT_EQ(elementColour(other), kUnknownElementColour) << other;
    EXPECT_EQ(drawingRadius(other), kUnknownElementRadius) << other;
  }
}

}  // namespace
}  // namespace packscan
