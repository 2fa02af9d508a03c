#include "scan/step_checks.h"

#include <charconv>
#include <string>
#include <vector>

#include "geometry/contacts.h"
#include "model/diagnostics.h"

namespace packscan {
namespace {

// "orientation step 2 (FAI = 15.00000)", the angle as the step's heading prints it.
std::string stepName(int m, float FAI) {
  return "orientation step " + std::to_string(m) + " (FAI = " + fixedText(FAI, 5) + ")";
}

// "atom 3 (C3) of A": the number, the label when there is one, the molecule.
std::string atomName(const Cood& cood, int j, char molecule) {
  std::string label(cood.NAME1[j].data(), cood.NAME1[j].size());
  const auto first = label.find_first_not_of(' ');
  label = first == std::string::npos ? "" : label.substr(first, label.find_last_not_of(' ') - first + 1);
  return "atom " + std::to_string(j) + (label.empty() ? "" : " (" + label + ")") + " of " + molecule;
}

void warnIfClose(int m, float FAI, const Cood& cood, const RunParameters& run, const StepState& accepted) {
  const ClosestPair pair = closestPairAt(cood, run.NATOM, accepted, run.TX, run.SGN);
  if (pair.atomA == 0 || !(pair.distance < kCloseContact)) return;
  warn(stepName(m, FAI) + ": " + atomName(cood, pair.atomA, 'A') + " is " + fixedText(pair.distance, 2) +
       " angstrom from " + atomName(cood, pair.atomCopy, pair.copy) + ", closer than any real contact (" +
       fixedText(kCloseContact, 1) +
       " angstrom); the exp-6 term collapses at short range, so this step's "
       "energies are not physical: read its rows as no packing found at this orientation (packscan suits flat "
       "molecules in the xy plane; one that is not flat meets this at many orientations)");
}

std::string shortest(float value) {
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end);
}

// The end row and the summary row hold the same values but for the first.
void warnIfAsterisks(int m, float FAI, const TableRow& endRow, const TableRow& summaryRow) {
  std::vector<OverflowingValue> values = overflowingValues(endRow, "Theta");
  const std::vector<OverflowingValue> summary = overflowingValues(summaryRow, "FAI");
  if (!summary.empty() && summary.front().column == std::string_view("FAI"))
    values.insert(values.begin(), summary.front());
  if (values.empty()) return;
  std::string list;
  for (std::size_t k = 0; k < values.size(); ++k)
    list += std::string(k == 0 ? "" : k + 1 == values.size() ? " and " : ", ") + values[k].column + " = " +
            shortest(values[k].value);
  warn(stepName(m, FAI) + ": the report prints asterisks for " + list +
       ", too wide for the 10 columns of the step's end and summary rows; values this large come from "
       "overlapping atoms or a search that ran away, so this step's result is not physical");
}

}  // namespace

void checkStepResult(int m, float FAI, const Cood& cood, const RunParameters& run, const StepState& accepted,
                     const TableRow& endRow, const TableRow& summaryRow) {
  warnIfClose(m, FAI, cood, run, accepted);
  warnIfAsterisks(m, FAI, endRow, summaryRow);
}

}  // namespace packscan
