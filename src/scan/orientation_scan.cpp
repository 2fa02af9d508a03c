#include "scan/orientation_scan.h"

#include <array>

#include "geometry/copies.h"
#include "geometry/placement.h"
#include "scan/step_verdicts.h"
#include "search/pattern_search.h"

namespace packscan {
namespace {

// The values of a step's table row: (RXB, RY) and (TX, TY) turned back
// through +FAI for the report, beside the step's own values.
TableRow tableRow(float first, const StepState& step, float TX, float COSF, float SINF, float total) {
  TableRow row;
  row.first = first;
  row.A = step.A;
  row.B = step.B;
  row.RXREP = (step.RXB * COSF) - (step.RY * SINF);
  row.RYREP = (step.RY * COSF) + (step.RXB * SINF);
  row.RZ = step.RZ;
  row.EAB = step.EAB;
  row.FXREP = (COSF * TX) - (step.TY * SINF);
  row.FYREP = (step.TY * COSF) + (SINF * TX);
  row.TZ = step.TZ;
  row.EAC = step.EAC;
  row.total = total;
  return row;
}

}  // namespace

std::vector<StepResult> orientationScan(Cood& cood, RunParameters& run, const EnergyModel& energy,
                                        const RunContext& context) {
  const int NATOM = run.NATOM;
  for (int j = 1; j <= NATOM; ++j) {
    cood.XS[j] = cood.X[j];
    cood.YS[j] = cood.Y[j];
  }
  std::array<TableRow, kOrientationSteps + 1> summary{};
  std::vector<StepResult> results;
  results.reserve(kOrientationSteps);

  for (int M = 1; M <= kOrientationSteps; ++M) {
    const StepStart start = stepStart(run, run.FAI);
    const float COSF = start.COSF, SINF = start.SINF;
    turnMolecule(cood, NATOM, COSF, SINF);  // always from the saved copy

    StepState step;
    step.CH = start.CH;
    step.SH = start.SH;
    step.A = start.A;
    step.B = start.B;
    step.RXB = start.RXB;
    derivePlacement(step);
    buildCopies(cood, NATOM, copyPlacement(step, run.SGN, run.TX));
    step.EAB = copyEnergy(energy, cood.XB, cood.YB, cood.ZB).total;
    step.EAC = copyEnergy(energy, cood.XC, cood.YC, cood.ZC).total;
    const float ETOT = step.EAC + (step.EAB + step.EAB);
    step.EBEST = ETOT;
    report(context, StepStarted{M, run.FAI, start.Y00, start.X00, tableRow(run.THETA, step, run.TX, COSF, SINF, ETOT)});

    StepResult result;
    result.step = M;
    result.FAI = run.FAI;
    result.start = {step.A, step.B, step.RXB, step.EAB, step.EAC, ETOT};
    const SearchResult search = patternSearch(step, M, cood, run, energy, context);
    result.trials = search.trials;
    result.best = search.best;
    result.bestTrial = search.bestTrial;

    // The accepted A, B, RXB and EBEST beside the last trial's RY, RZ, TY, TZ, EAB, EAC.
    const TableRow endRow = tableRow(run.THETA, step, run.TX, COSF, SINF, step.EBEST);
    summary[M] = endRow;
    summary[M].first = run.FAI;
    judgeStep(result, cood, run, search.boundReached, endRow, summary[M], context);
    results.push_back(result);
    report(context, StepFinished{M, endRow, &cood, NATOM});
    run.FAI = run.DFAI + run.FAI;
  }

  summary[0] = summary[1];  // the closing row: step 1 again under the angle 180
  summary[0].first = 180.0f;
  report(context, ScanFinished{&summary});
  return results;
}

}  // namespace packscan
