// Runs whose answer is not physical say so: each listing below shows one
// fault, warns about it, and leaves the thirteen files and the exit status
// exactly as a run without the checks leaves them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing_support.h"
#include "test_support.h"

namespace packscan {
namespace {

using testing::coordName;
using testing::readText;
using testing::TempDir;
using testing::writeText;

std::string fixture(const std::string& name) { return readText(testing::sourcePath("tests/fixtures/" + name)); }

// The starter's water with atoms 2 and 3 of its coordinate block replaced.
std::string waterWith(const std::string& atom2, const std::string& atom3) {
  return testing::withLine(testing::withLine(testing::starterListing(), 14, atom2), 15, atom3);
}

struct WarningCase {
  const char* name;
  std::string listing;
  int status;
  std::vector<std::string> expected;  // each on a line of what the run prints; none: it prints nothing
  std::vector<std::string> absent;    // on no line
};

TEST(Warnings, EachFaultWarnsAndTheFilesAreThoseOfARunWithoutTheChecks) {
  const std::vector<WarningCase> rows = {
      {"a flat neutral molecule with every decimal point", testing::starterListing(), 0, {}, {}},
      {"a molecule that is not flat: close contacts", fixture("warnings/propane-on-end.dat"), 0,
       {"packscan: warning: orientation step 1 (FAI = 0.00000): atom 9 (H9) of A is 0.02 angstrom from atom 1 (C1) "
        "of B, closer than any real contact (1.5 angstrom); the exp-6 term collapses at short range, so this step's "
        "energies are not physical",
        "orientation step 12 (FAI = 165.00000): atom 11 (H11) of A is 0.10 angstrom from atom 4 (H4) of B,",
        "packscan: warning: orientation step 1 (FAI = 0.00000): the report prints asterisks for E(A, B) = "
        "-184685641728 and Total = -3.2259533e+13, too wide for the 10 columns"},
       {"orientation step 5 (", "orientation step 6 (", "orientation step 7 (", "orientation step 8 ("}},
      {"a charged molecule", fixture("warnings/charged-water.dat"), 0,
       {"packscan: warning: the charges of the coordinate block of atp.dat (lines 13-15) sum to 0.05000 e, not 0: "
        "the copies of a charged molecule repel each other at every distance, so the energies hold a repulsion that "
        "a neutral packing does not have and the search may push the copies apart until its trial bound; give the "
        "molecule charges that sum to 0"},
       {}},
      {"angles typed as 0 15 90", fixture("warnings/angles-without-points.dat"), 0,
       {"packscan: warning: atp.dat:10: columns 26-35 hold \"15\" without a decimal point, so it reads with implied "
        "decimals as 0.00015 (DFAI of the angles line); write the decimal point: \"15.\" for the digits as written, "
        "or \"0.00015\" if that is the value meant",
        "atp.dat:10: columns 36-45 hold \"90\" without a decimal point, so it reads with implied decimals as 0.0009 "
        "(THETA of the angles line)",
        "packscan: warning: orientation step 12 (FAI = 0.00165): the report prints asterisks for b = 445633.84, "
        "Ry = -222816.92 and Fy = -445633.84, too wide for the 10 columns of the step's end and summary rows"},
       {"columns 16-25"}},
      // 19 fields without a point read the starter's values; the zeros read the same either way.
      {"a listing without any decimal point", fixture("warnings/no-decimal-points.dat"), 0,
       {"packscan: warning: atp.dat:1: columns 1-10 hold \"75120\" without a decimal point, so it reads with implied "
        "decimals as 7.512 (a of the cell line)",
        "atp.dat:13: columns 36-45 hold \"-40000\" without a decimal point, so it reads with implied decimals as -0.4 "
        "(charge of atom 1 of the coordinate block)",
        "atp.dat:14: columns 6-15 hold \"75700\" without a decimal point, so it reads with implied decimals as 0.757 "
        "(x of atom 2 of the coordinate block)",
        "packscan: warning: 9 more fields of atp.dat hold digits without a decimal point and read with implied "
        "decimals; write the decimal point in every number"},
       {"columns 16-25", "y of atom 2"}},
      // A listing written by hand keeps its bytes and its run, with a warning
      // where packscan-listing would refuse the molecule.
      {"water in nm", waterWith("   2    0.07570   0.05860   0.00000   0.20000",
                                "   2   -0.07570   0.05860   0.00000   0.20000"), 0,
       {"packscan: warning: atp.dat: no atom has its nearest neighbour at a bonding distance (the closest pair, atoms "
        "1 (O) and 2 (H), is 0.096 angstrom apart), but with the coordinates times 10 every atom has: they look like "
        "nanometres, and packscan takes angstrom; the scan goes on, but its energies are not physical: multiply the "
        "coordinates by 10"},
       {}},
      {"a hydrogen given twice", waterWith("   2    0.75700   0.58600   0.00000   0.20000",
                                           "   2    0.75700   0.58600   0.00000   0.20000"), 0,
       {"packscan: warning: atp.dat: atoms 2 (H) and 3 (H) are 0.000 angstrom apart, closer than any two atoms of a "
        "molecule (0.5 angstrom): an atom given twice, or coordinates that were never set; the scan goes on, but its "
        "energies are not physical: remove the atom given twice, or correct its coordinates"},
       {}},
      {"a hydrogen 5 angstrom from the rest", waterWith("   2    0.75700   0.58600   0.00000   0.20000",
                                                 "   2   -5.75700   0.58600   0.00000   0.20000"), 0,
       {"packscan: warning: atp.dat: the atoms form 2 fragments that no bond joins (by covalent radii): HO (atoms "
        "1-2) and H (atom 3); packscan moves the molecule as one rigid body, so it would pack them as one unit, as "
        "they happen to lie; if they are not meant to pack as one, give one molecule"},
       {}},
      // A table that ends on its first line: no molecule, every energy 0.
      {"no atom in the first atom table", testing::withLine(testing::starterListing(), 2, "   0"), 0,
       {"packscan: warning: the first atom table of atp.dat holds no atom: line 2 ends it (its type field, columns "
        "1-4, is 0 or blank), so the scan has no molecule and every energy is 0; put one line per atom from line 2 "
        "on and end the table with a line of type 0"},
       {}},
      {"a tab in a number", fixture("robust/tab-in-a-number.dat"), 2,
       {"packscan: atp.dat:14: columns 16-25 hold \"\\x090.58600\", where \\x09 is a tab: not a number (atom 2 of "
        "the coordinate block); atp.dat is a fixed-column listing: put each value in its columns with blanks, not "
        "tabs"},
       {}},
  };
  std::vector<std::string> names = {"rb872.dat"};
  for (int k = 1; k <= 12; ++k) names.push_back(coordName(k));

  for (const WarningCase& row : rows) {
    TempDir checked, unchecked;
    writeText(checked / "atp.dat", row.listing);
    writeText(unchecked / "atp.dat", row.listing);
    const testing::RunResult run = testing::runIn(checked);
    const testing::RunResult without = testing::runIn(unchecked, {.checks = ResultChecks::Off});

    EXPECT_EQ(run.status, row.status) << row.name;
    EXPECT_EQ(without.status, row.status) << row.name;
    if (row.expected.empty()) {
      EXPECT_EQ(run.diagnostics, "") << row.name;
    }
    for (const std::string& fragment : row.expected)
      EXPECT_NE(run.diagnostics.find(fragment), std::string::npos) << row.name << ": no line holds\n  " << fragment
                                                                   << "\nin\n" << run.diagnostics;
    for (const std::string& fragment : row.absent)
      EXPECT_EQ(run.diagnostics.find(fragment), std::string::npos) << row.name << ": " << fragment;
    for (const std::string& name : names)
      EXPECT_EQ(readText(checked / name), readText(unchecked / name)) << row.name << ": " << name;
  }
}

}  // namespace
}  // namespace packscan
