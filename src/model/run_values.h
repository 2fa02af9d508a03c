#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "model/cood.h"

namespace packscan {

// A type number is an I4 field, so no type exceeds 9999.
inline constexpr int kMaxTypes = 9999;

// Well depth and van der Waals radius per type number. Entry 0 stands for
// every type below 1; it and every type without parameters hold zeros.
struct TypeTable {
  std::array<float, kMaxTypes + 1> EPS{};
  std::array<float, kMaxTypes + 1> RSTAR{};
};

// The table entry that a type number reads.
inline int typeSlot(std::int32_t type) { return type < 1 || type > kMaxTypes ? 0 : type; }

// The energy of molecule A with one copy.
struct PairEnergy {
  float EVDW = 0;
  float ECOUL = 0;
  float total = 0;  // ECOUL + EVDW, formed once from the final sums
};

// The first placement of B and C, from the unit record, with everything it
// derives on the way.
struct InitialPlacement {
  float RX = 0, RY = 0, RZ = 0, THETAU = 0;  // the unit record as used
  bool edgesExchanged = false;               // P(2) > P(1): the cell edges a and b were exchanged
  float SGN = 1;
  float CH = 0, SH = 0;                      // cosine and sine of half of THETAU
  float RY0 = 0, RZ0 = 0, DELTA = 0;
  float P1 = 0, AI = 0, BMIN = 0, BI = 0;
  PairEnergy EAB, EAC;                       // A with the screw copy, A with the translated copy
  float TX = 0, TY = 0, TZ = 0;              // the translation of C
};

// One row of the orientation table: the first field holds THETA in a step's
// rows and FAI in a summary row.
struct TableRow {
  float first = 0;
  float A = 0, B = 0, RXREP = 0, RYREP = 0, RZ = 0, EAB = 0;
  float FXREP = 0, FYREP = 0, TZ = 0, EAC = 0, total = 0;
};

// A placement of the copies as the search moves it, and what it evaluated to.
struct ScanPoint {
  float A = 0, B = 0, RXB = 0;
  float EAB = 0, EAC = 0, total = 0;  // total = EAC + (EAB + EAB)
};

// The closest pair of an atom of A and an atom of one copy; atomA = 0 when
// no distance compares (every one a NaN, or no atoms).
struct Contact {
  int atomA = 0;
  int atomCopy = 0;
  float distance = std::numeric_limits<float>::quiet_NaN();
};

// No real contact between two molecules is shorter than this (in angstrom):
// a placement with a pair of atoms this close is not physical, and further in
// the exp-6 term collapses.
inline constexpr float kCloseContact = 1.5f;

// The end and summary rows of a step print each value in ten columns with
// four decimals: from -9999.9999 to 99999.9999 once rounded to four decimals.
// A finite value beyond that range prints as asterisks; infinities and NaN
// print as words that fit. (The report's writer checks that its rows have
// these fields.)
inline constexpr int kTableFieldWidth = 10;
inline constexpr int kTableFieldDecimals = 4;
inline constexpr double kTableLeast = -9999.99995;    // rounds to -10000.0000 at or below
inline constexpr double kTableGreatest = 99999.99995;  // rounds to 100000.0000 at or above

// Whether the value prints as asterisks in a table row; no float lies on
// either bound, so how a tie rounds does not matter.
inline bool printsAsAsterisks(float value) {
  return std::isfinite(value) && !(value > kTableLeast && value < kTableGreatest);
}

// Why a step's result is not physical.
enum StepFlag : unsigned {
  kStepContact = 1u << 0,     // atoms of A and a copy closer than kCloseContact at the best point
  kStepAsterisks = 1u << 1,   // the step's end or summary row prints asterisks
  kStepTrialBound = 1u << 2,  // the search stopped at its trial bound without finishing
  // Reserved, never set: the flag of results once read back from a printed
  // report. Its name stays in result.json's and the extended XYZ's
  // vocabulary (always false there), so that scripts that read it go on.
  kStepUnresolved = 1u << 3,
};

// Why no step of the molecule's scan can be trusted, or a caution.
enum MoleculeFlag : unsigned {
  kMoleculeNetCharge = 1u << 0,     // the charges do not sum to 0: the copies repel at every distance
  kMoleculeNoParameters = 1u << 1,  // a type of its atoms has no van der Waals parameters
  kMoleculeNonFlat = 1u << 2,       // far from flat (a caution: the contact flag catches what follows)
  kMoleculeNoAtoms = 1u << 3,       // no atom: every energy is 0, and no step says anything of a molecule
  // Two atoms that a torsion could move apart clash (findIntramolecularContact):
  // a conformer the molecule would twist out of; not flat, a caution like non-flat.
  kMoleculeIntramolecularContact = 1u << 4,
};

// Molecule flags that make every energy of the scan meaningless.
inline constexpr unsigned kMoleculeDisqualifying = kMoleculeNetCharge | kMoleculeNoParameters | kMoleculeNoAtoms;

// The result of one orientation step.
struct StepResult {
  int step = 0;       // 1..kOrientationSteps
  float FAI = 0;      // the orientation of A, degrees
  ScanPoint start;    // the start placement
  ScanPoint best;     // the trial with the lowest total (the start when none was lower)
  std::int64_t trials = 0;
  std::int64_t bestTrial = 0;    // 1-based trial number of `best`; 0 when it is the start
  Contact closestAB, closestAC;  // at the best point: A with copy B, A with copy C
  unsigned flags = 0;            // StepFlag bits
};

// One trial of a step's search as its row in the report shows it: the point
// the move left, the total there and the three search flags as they stood
// before the trial was judged (0 undecided, 1 up, -1 down, 2 finished).
struct SearchTrial {
  float A = 0, B = 0, RXB = 0, total = 0;
  std::int8_t FLAGA = 0, FLAGB = 0, FLAGR = 0;
};
using SearchPath = std::vector<SearchTrial>;

}  // namespace packscan
