#include "scan/step_verdicts.h"

#include <charconv>
#include <cmath>
#include <string>

#include "geometry/contacts.h"
#include "geometry/copies.h"
#include "geometry/placement.h"
#include "model/diagnostics.h"
#include "model/single_math.h"

namespace packscan {
namespace {

// The cosine and sine of half the screw angle THETA, as every step takes them.
void halfScrewAngle(const RunParameters& run, float& CH, float& SH) {
  const float halfTheta = (0.5f * run.THETA) * DEG2RAD;
  CH = cosSingle(halfTheta);
  SH = sinSingle(halfTheta);
}

// The placement of the copies at a point of a step, as the search derives it.
StepState stepAt(const RunParameters& run, const ScanPoint& at) {
  StepState step;
  halfScrewAngle(run, step.CH, step.SH);
  step.A = at.A;
  step.B = at.B;
  step.RXB = at.RXB;
  derivePlacement(step);
  return step;
}

// "orientation step 2 (FAI = 15.00000)", the angle as the step's heading prints it.
std::string stepName(int m, float FAI) {
  return "orientation step " + std::to_string(m) + " (FAI = " + fixedText(FAI, 5) + ")";
}

// "atom 3 (C3) of A": the number, the label when there is one, the molecule.
std::string atomName(const Cood& cood, int j, char molecule) {
  const std::string label = labelText(cood.NAME1[j]);
  return "atom " + std::to_string(j) + (label.empty() ? "" : " (" + label + ")") + " of " + molecule;
}

void warnIfClose(const StepResult& step, const Cood& cood, const RunContext& context) {
  // The closer of the two; B when they tie.
  const bool useC = step.closestAC.atomA != 0 && (step.closestAB.atomA == 0 || step.closestAC.distance < step.closestAB.distance);
  const Contact& pair = useC ? step.closestAC : step.closestAB;
  const char copy = useC ? 'C' : 'B';
  if (pair.atomA == 0 || !(pair.distance < kCloseContact)) return;
  warn(context, {WarningKind::CloseContact, step.step, 0, pair.atomA, pair.atomCopy, copy, pair.distance,
                 stepName(step.step, step.FAI) + ": " + atomName(cood, pair.atomA, 'A') + " is " +
                     fixedText(pair.distance, 2) + " angstrom from " + atomName(cood, pair.atomCopy, copy) +
                     ", closer than any real contact (" + fixedText(kCloseContact, 1) +
                     " angstrom); the exp-6 term collapses at short range, so this step's energies are not "
                     "physical: read its rows as no packing found at this orientation (packscan suits flat "
                     "molecules in the xy plane; one that is not flat meets this at many orientations)"});
}

std::string shortest(float value) {
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end);
}

// The end row and the summary row hold the same values but for the first.
std::vector<OverflowingValue> overflowingOfStep(const TableRow& endRow, const TableRow& summaryRow) {
  std::vector<OverflowingValue> values = overflowingValues(endRow, "Theta");
  const std::vector<OverflowingValue> summary = overflowingValues(summaryRow, "FAI");
  if (!summary.empty() && summary.front().column == std::string_view("FAI"))
    values.insert(values.begin(), summary.front());
  return values;
}

void warnAsterisks(const StepResult& step, const std::vector<OverflowingValue>& values, const RunContext& context) {
  std::string list;
  for (std::size_t k = 0; k < values.size(); ++k)
    list += std::string(k == 0 ? "" : k + 1 == values.size() ? " and " : ", ") + values[k].column + " = " +
            shortest(values[k].value);
  warn(context, {WarningKind::Asterisks, step.step, 0, 0, 0, ' ', 0,
                 stepName(step.step, step.FAI) + ": the report prints asterisks for " + list +
                     ", too wide for the 10 columns of the step's end and summary rows; values this large come "
                     "from overlapping atoms or a search that ran away, so this step's result is not physical"});
}

}  // namespace

std::vector<OverflowingValue> overflowingValues(const TableRow& row, const char* firstColumn) {
  const float values[] = {row.first, row.A,     row.B,     row.RXREP, row.RYREP, row.RZ,
                          row.EAB,   row.FXREP, row.FYREP, row.TZ,    row.EAC,   row.total};
  const char* const columns[] = {firstColumn, "a",  "b",  "Rx", "Ry",      "Rz",
                                 "E(A, B)",   "Fx", "Fy", "Fz", "E(A, C)", "Total"};
  std::vector<OverflowingValue> overflowing;
  for (std::size_t k = 0; k < std::size(values); ++k)
    if (printsAsAsterisks(values[k]))
      overflowing.push_back({columns[k], values[k]});
  return overflowing;
}

StepStart stepStart(const RunParameters& run, float FAI) {
  StepStart s;
  s.COSF = cosSingle(FAI * DEG2RAD);
  s.SINF = sinSingle(FAI * DEG2RAD);
  s.Y00 = ((run.VLP2 * s.SINF) * s.SINF) + ((run.VVP2 * s.COSF) * s.COSF);
  s.X00 = ((run.VLP2 * s.COSF) * s.COSF) + ((run.VVP2 * s.SINF) * s.SINF);
  halfScrewAngle(run, s.CH, s.SH);
  s.A = s.SH * (s.Y00 + s.Y00);
  s.B = run.B0 / s.SH;
  s.RXB = (0.5f * (run.VLP2 - 2.0f)) * s.SINF;
  return s;
}

void packingAt(Cood& cood, const RunParameters& run, float FAI, const ScanPoint& at) {
  turnMolecule(cood, run.NATOM, cosSingle(FAI * DEG2RAD), sinSingle(FAI * DEG2RAD));
  buildCopies(cood, run.NATOM, copyPlacement(stepAt(run, at), run.SGN, run.TX));
}

void contactsAt(const Cood& cood, const RunParameters& run, const ScanPoint& at, Contact& closestAB,
                Contact& closestAC) {
  CopyCoordinates copies;
  buildCopies(cood, run.NATOM, copyPlacement(stepAt(run, at), run.SGN, run.TX), copies);
  closestContacts(cood, run.NATOM, copies, closestAB, closestAC);
}

void judgeStep(StepResult& step, const Cood& cood, const RunParameters& run, bool boundReached,
               const TableRow& endRow, const TableRow& summaryRow, const RunContext& context) {
  contactsAt(cood, run, step.best, step.closestAB, step.closestAC);
  if (step.closestAB.distance < kCloseContact || step.closestAC.distance < kCloseContact) step.flags |= kStepContact;
  const std::vector<OverflowingValue> overflowing = overflowingOfStep(endRow, summaryRow);
  // A total that is no finite number cannot be read as an energy either.
  if (!overflowing.empty() || !std::isfinite(step.best.total)) step.flags |= kStepAsterisks;
  if (boundReached) step.flags |= kStepTrialBound;
  if (context.checks == ResultChecks::Off) return;
  warnIfClose(step, cood, context);
  if (!overflowing.empty()) warnAsterisks(step, overflowing, context);
}

}  // namespace packscan
