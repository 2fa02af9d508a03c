#pragma once

#include <optional>
#include <string>
#include <vector>

#include "report_read.h"
#include "step_geometry.h"

namespace packscan::summary {

// What makes a step's result not physical.
enum StepFlag : unsigned {
  kFlagContact = 1,     // an atom of A closer than 1.5 Å to an atom of B or C at the best point
  kFlagAsterisks = 2,   // a value of the step's end or summary row printed without a number
  kFlagTrialBound = 4,  // the search stopped at its bound of trials
  kFlagUnresolved = 8,  // the best point cannot be rebuilt from the report
};

// What holds for the molecule, whatever the step.
enum MoleculeFlag : unsigned {
  kFlagNetCharge = 1,     // |sum of charges| > 0.01 e: the copies repel at every distance
  kFlagNoParameters = 2,  // an atom's type has no element parameters: its van der Waals terms are zero
  kFlagNonFlat = 4,       // more than 0.5 Å RMS from the best plane: a caution, the contact flag shows its effect
};
// The molecule flags that make every energy of the run meaningless.
inline constexpr unsigned kDisqualifying = kFlagNetCharge | kFlagNoParameters;

struct MoleculeVerdict {
  std::string formula;  // Hill order of the element labels
  int atoms = 0;
  int heavyAtoms = 0;    // atoms other than hydrogen
  double netCharge = 0;  // e
  double planeRms = 0;   // Å, to the two decimals it is judged by
  unsigned flags = 0;
};

struct StepVerdict {
  const StepReport* report = nullptr;
  std::optional<StepGeometry> geometry;  // at the best point; absent when it cannot be rebuilt
  std::optional<float> total;            // the step's Total; absent when neither printed nor rebuilt
  std::string totalText;                 // as the table shows it
  unsigned flags = 0;
  bool physical = false;  // no step flag and no disqualifying molecule flag
};

struct RunVerdict {
  MoleculeVerdict molecule;
  std::vector<StepVerdict> steps;
  int best = -1;    // index of the physical step with the lowest Total (the first of equals); -1: none
  int lowest = -1;  // index of the step with the lowest Total of all; -1: none has one
};

MoleculeVerdict judgeMolecule(const ReportEcho& echo);
RunVerdict judgeRun(const ReportContent& report);

// "contact trial-bound", "net-charge non-flat": the names of the set flags, in
// the order of the enumerations; "" for none.
std::string stepFlagNames(unsigned flags);
std::string moleculeFlagNames(unsigned flags);

}  // namespace packscan::summary
