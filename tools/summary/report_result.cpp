#include "report_result.h"

#include <cmath>
#include <limits>

#include "energy/type_table.h"
#include "input/listing_reader.h"
#include "search/pattern_search.h"
#include "step_geometry.h"

namespace packscan::summary {
namespace {

constexpr float kUnknown = std::numeric_limits<float>::quiet_NaN();

bool anyWithoutNumber(const TableValues& values) {
  for (const ReportValue& value : values)
    if (!value.present) return true;
  return false;
}

float printed(const ReportValue& value) { return value.present ? value.number : kUnknown; }

ScanPoint pointOf(const StepGeometry& geometry) {
  return {geometry.point.A, geometry.point.B, geometry.point.RXB, geometry.EAB.total, geometry.EAC.total,
          geometry.total};
}

// The point of a step the report cannot rebuild, as far as its rows print it.
ScanPoint printedBest(const StepReport& step) {
  ScanPoint best{kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, printed(step.summary[kTotalColumn])};
  if (step.resolved && step.kept.number > 0) {
    best.A = printed(step.kept.a);
    best.B = printed(step.kept.b);
    best.RXB = printed(step.kept.rx);
  }
  return best;
}

StepResult stepOf(const ReportContent& report, std::size_t k) {
  const StepReport& printedStep = report.steps[k];
  StepResult step;
  step.step = static_cast<int>(k) + 1;
  step.FAI = printed(printedStep.fai);
  step.trials = printedStep.trials;
  const bool rebuildable = report.echo.rebuildable && printedStep.fai.present;
  // The start row prints Rx turned back through FAI; only a rebuild gives Rx itself.
  const TableValues& start = printedStep.start;
  step.start = {printed(start[1]), printed(start[2]), kUnknown, printed(start[6]), printed(start[10]),
                printed(start[kTotalColumn])};
  if (rebuildable) step.start = pointOf(stepGeometry(report.echo, step.FAI, {}));
  if (rebuildable && printedStep.resolved) {
    ReplayPath path;
    path.decisions = printedStep.decisions;
    if (printedStep.kept.number > 0)
      path.printed = PlacementPoint{printedStep.kept.a.number, printedStep.kept.b.number, printedStep.kept.rx.number};
    const StepGeometry geometry = stepGeometry(report.echo, step.FAI, path);
    step.best = pointOf(geometry);
    step.bestTrial = printedStep.kept.number;
    step.closestAB = geometry.closestAB;
    step.closestAC = geometry.closestAC;
    if (step.closestAB.distance < kCloseContact || step.closestAC.distance < kCloseContact) step.flags |= kStepContact;
    if (step.trials >= kTrialBound && geometry.stoppedAtBound) step.flags |= kStepTrialBound;
  } else {
    step.best = printedBest(printedStep);
    step.bestTrial = -1;
    step.flags |= kStepUnresolved;
    if (step.trials >= kTrialBound) step.flags |= kStepTrialBound;
  }
  if (anyWithoutNumber(printedStep.end) || anyWithoutNumber(printedStep.summary)) step.flags |= kStepAsterisks;
  return step;
}

// The element table whose parameters the report's type rows show: the
// standard one unless only the extended one gives them all.
ElementTable tableOfEcho(const ReportEcho& echo) {
  for (ElementTable table : {ElementTable::Standard, ElementTable::Extended}) {
    TypeTable types;
    assignTypeParameters(echo.cood, echo.run, types, RunContext{}, table);
    bool same = true;
    for (std::int32_t t = 1; t <= echo.run.NTYPE && t <= kMaxTypes && same; ++t)
      same = types.EPS[t] == echo.types.EPS[t] && types.RSTAR[t] == echo.types.RSTAR[t];
    if (same) return table;
  }
  return ElementTable::Standard;
}

}  // namespace

ScanResult resultOfReport(const ReportContent& report) {
  ScanResult result;
  if (!report.complete) return result;
  const ReportEcho& echo = report.echo;
  result.input.name = "atp.dat";
  result.moleculeRead = true;
  result.molecule = echo.cood;
  result.run = echo.run;
  // The extents as the reader formed them from the atoms: the report prints
  // VV and VL with five decimals only.
  measureExtents(result.molecule, result.run);
  result.elements = tableOfEcho(echo);
  TypeTable types;
  const bool everyTypeHasParameters = assignTypeParameters(echo.cood, echo.run, types, RunContext{}, result.elements);
  result.moleculeVerdict = judgeMolecule(echo.cood, echo.run.NATOM, everyTypeHasParameters);
  if (!echo.rebuildable) {
    // A coordinate or charge printed without a number: what depends on them is not known.
    result.moleculeVerdict.netCharge = std::numeric_limits<double>::quiet_NaN();
    result.moleculeVerdict.planeRms = std::numeric_limits<double>::quiet_NaN();
    result.moleculeVerdict.flags &= ~(kMoleculeNetCharge | kMoleculeNonFlat | kMoleculeIntramolecularContact);
  }
  for (std::size_t k = 0; k < report.steps.size(); ++k) result.steps.push_back(stepOf(report, k));
  return result;
}

}  // namespace packscan::summary
