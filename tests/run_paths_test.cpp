// Whole runs with the reference energy loop and with the fast path (every
// kernel this processor runs) write the same files, byte for byte.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "listing_support.h"
#include "run/packscan_run.h"

namespace packscan {
namespace {

// A listing with the atoms given as "type x y z q label element" rows, the same
// coordinates in both atom tables, and the unit record values given.
std::string listing(const std::vector<std::string>& atoms, const std::string& unitValues) {
  std::string firstTable, block;
  for (const std::string& row : atoms) {
    std::istringstream in(row);
    int type = 0;
    double x = 0, y = 0, z = 0, q = 0;
    std::string label, element;
    in >> type >> x >> y >> z >> q >> label >> element;
    char line[128];
    // The first table must not hold type 0, which would end it; the coordinate block gives the real type.
    std::snprintf(line, sizeof line, "%4d %10.5f%10.5f%10.5f    %-4s %-4s\n", type == 0 ? 9 : type, x, y, z,
                  label.c_str(), element.c_str());
    firstTable += line;
    std::snprintf(line, sizeof line, "%4d %10.5f%10.5f%10.5f%10.5f\n", type, x, y, z, q);
    block += line;
  }
  return "    7.5120    9.8340   12.4410   90.0000  101.2300   90.0000    0.0000\n" + firstTable +
         "   0\n Molecular orientation\n\n\n\n                  0.00000  15.00000  90.00000\n"
         " Molecular Coordinates and charges\n  No      X         Y         Z         Q\n" +
         block + "\n" + std::string(6, ' ') + "UNIT p  " + std::string(24, ' ') + unitValues + "\n";
}

struct ListingCase {
  const char* name;
  std::string text;
};

std::vector<ListingCase> listingCases() {
  auto bundled = [](const char* path) { return testing::readText(testing::sourcePath(path)); };
  return {
      {"starter", bundled("examples/starter/atp.dat")},
      {"30 atoms", bundled("bench/listings/atoms30/atp.dat")},
      {"100 atoms", bundled("bench/listings/atoms100/atp.dat")},
      // Types 0 and -2, and type 3 whose label names no element: no van der Waals parameters.
      {"types without parameters",
       listing({"1 0.0 0.0 0.0 -0.3 C1 C", "2 1.09 0.0 0.0 0.1 H1 H", "0 -0.5 1.0 0.0 0.1 Q1 Q",
                "-2 -0.5 -1.0 0.2 0.1 Q2 Q", "3 0.3 0.4 1.1 0.0 X1 Xx"},
               "   2.00000   0.00000   4.00000   180.00000   0.00000")},
      // The first placement puts B's image of atom 1 exactly on atom 2 of A.
      {"coincident atoms",
       listing({"1 0.0 0.0 0.0 0.2 C1 C", "4 2.0 0.0 4.0 -0.2 O1 O", "2 0.5 0.9 0.0 0.0 H1 H"},
               "   2.00000   0.00000   4.00000   180.00000   0.00000")},
      {"no atoms", listing({}, "   3.75600  -2.10000   4.20000   180.00000   0.00000")},
      // A coordinate of 1e30 and charges whose products overflow: the sums turn infinite and NaN.
      {"huge values", testing::withLine(testing::withLine(testing::starterListing(), 14,
                                                          "   2 1.0000e30   0.58600   0.00000 5.0000e17"),
                                        15, "   2   -0.75700   0.58600   0.00000-5.000e17")},
  };
}

const char* const kOutputFiles[] = {"rb872.dat",  "coord1.xyz", "coord2.xyz",  "coord3.xyz",  "coord4.xyz",
                                    "coord5.xyz", "coord6.xyz", "coord7.xyz",  "coord8.xyz",  "coord9.xyz",
                                    "coord10.xyz", "coord11.xyz", "coord12.xyz"};

struct RunOutput {
  int status;
  std::string report;
  std::vector<std::string> files;  // the thirteen output files
};

// Runs packscan on `text` in a fresh folder.
RunOutput runOn(const std::string& text, const RunOptions& options) {
  testing::TempDir dir;
  testing::writeText(dir / "atp.dat", text);
  RunOutput output{testing::runIn(dir, options).status, testing::readText(dir / "rb872.dat"), {}};
  for (const char* file : kOutputFiles) output.files.push_back(testing::readText(dir / file));
  return output;
}

TEST(RunPaths, FastPathWritesTheSameFilesAsTheReference) {
  for (const ListingCase& c : listingCases()) {
    const RunOutput reference = runOn(c.text, {EnergyPath::Reference});
    EXPECT_EQ(reference.status, kExitNormal) << c.name;
    for (EnergyKernel kernel : supportedEnergyKernels()) {
      const RunOutput fast = runOn(c.text, {EnergyPath::Fast, kernel});
      EXPECT_EQ(fast.status, reference.status) << c.name;
      for (std::size_t k = 0; k < fast.files.size(); ++k) {
        EXPECT_FALSE(reference.files[k].empty()) << c.name << ": " << kOutputFiles[k];
        EXPECT_TRUE(fast.files[k] == reference.files[k])
            << c.name << ", kernel " << kernelName(kernel) << ": " << kOutputFiles[k] << " differs";
      }
    }
  }
}

// The special listings really reach what they are named after.
TEST(RunPaths, SpecialListingsReachTheirCases) {
  for (const ListingCase& c : listingCases()) {
    if (std::string(c.name) != "coincident atoms") continue;
    const RunOutput run = runOn(c.text, {EnergyPath::Reference});
    ASSERT_EQ(run.status, kExitNormal);
    // The energy with molecule B that the first placement reports is no longer finite.
    EXPECT_TRUE(run.report.find("NaN") != std::string::npos || run.report.find("Inf") != std::string::npos)
        << run.report.substr(0, 1500);
  }
}

}  // namespace
}  // namespace packscan
