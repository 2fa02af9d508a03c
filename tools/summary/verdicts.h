#pragma once

#include <optional>
#include <string>
#include <vector>

#include "report_read.h"
#include "scan/run_scan.h"
#include "step_geometry.h"

namespace packscan::summary {

// Beside the library's step flags (contact, asterisks, trial-bound), which a
// run judges itself: the best point cannot be rebuilt from the report.
inline constexpr unsigned kStepUnresolved = 1u << 3;

// The library's verdict on the molecule as the report echoes it, and what
// the table shows of it besides.
struct MoleculeRow {
  MoleculeVerdict verdict;
  std::string formula;  // Hill order of the element labels
  int atoms = 0;
  int heavyAtoms = 0;  // atoms other than hydrogen
};

struct StepVerdict {
  const StepReport* report = nullptr;
  std::optional<StepGeometry> geometry;  // at the best point; absent when it cannot be rebuilt
  std::optional<float> total;            // the step's Total; absent when neither printed nor rebuilt
  std::string totalText;                 // as the table shows it
  unsigned flags = 0;
  bool physical = false;  // no step flag and no molecule flag of kMoleculeDisqualifying
};

struct RunVerdict {
  MoleculeRow molecule;
  std::vector<StepVerdict> steps;
  int best = -1;    // index of the physical step with the lowest Total (the first of equals); -1: none
  int lowest = -1;  // index of the step with the lowest Total of all; -1: none has one
};

MoleculeRow judgeMolecule(const ReportEcho& echo);
RunVerdict judgeRun(const ReportContent& report);

// "contact trial-bound", "net-charge non-flat": the names of the set flags, in
// the order of the enumerations; "" for none.
std::string stepFlagText(unsigned flags);
std::string moleculeFlagText(unsigned flags);

}  // namespace packscan::summary
