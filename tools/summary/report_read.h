#pragma once

#include <string>
#include <vector>

namespace packscan::summary {

// One value of the report as printed. A field printed as asterisks (or as
// Infinity or NaN), or blank because the line ends early, holds no number.
struct ReportValue {
  bool present = false;
  float number = 0.0f;
  std::string text;  // the field as printed, blanks trimmed; empty when not present
};

// One orientation step: the values of its summary row that belong to the best
// point of its search, and how many trials the search made.
struct StepResult {
  ReportValue fai;
  ReportValue a;
  ReportValue b;
  ReportValue total;
  int trials = 0;
};

struct ReportContent {
  bool complete = false;
  std::string problem;  // why the report is not complete, for a message
  int atoms = 0;
  std::vector<StepResult> steps;  // the orientation steps in scan order
};

// Reads the report rb872.dat of a run folder. A missing, unreadable or
// unfinished report gives complete = false and a problem; it never throws.
ReportContent readReport(const std::string& folder);

}  // namespace packscan::summary
