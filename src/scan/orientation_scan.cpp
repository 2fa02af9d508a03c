#include "scan/orientation_scan.h"

#include <array>

#include "geometry/copies.h"
#include "geometry/placement.h"
#include "model/single_math.h"
#include "scan/step_checks.h"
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

void orientationScan(Cood& cood, RunParameters& run, const EnergyModel& energy, ReportWriter& report,
                     XyzWriter& xyz, ResultChecks checks) {
  const int NATOM = run.NATOM;
  for (int j = 1; j <= NATOM; ++j) {
    cood.XS[j] = cood.X[j];
    cood.YS[j] = cood.Y[j];
  }
  std::array<TableRow, kOrientationSteps + 1> summary{};

  for (int M = 1; M <= kOrientationSteps; ++M) {
    const float COSF = cosSingle(run.FAI * DEG2RAD);
    const float SINF = sinSingle(run.FAI * DEG2RAD);
    const float Y00 = ((run.VLP2 * SINF) * SINF) + ((run.VVP2 * COSF) * COSF);
    const float X00 = ((run.VLP2 * COSF) * COSF) + ((run.VVP2 * SINF) * SINF);
    const float RX = (0.5f * (run.VLP2 - 2.0f)) * SINF;
    // A turned through -FAI about z, always from the saved copy.
    for (int j = 1; j <= NATOM; ++j) {
      cood.X[j] = (cood.YS[j] * SINF) + (cood.XS[j] * COSF);
      cood.Y[j] = (cood.YS[j] * COSF) - (cood.XS[j] * SINF);
    }
    writeStepHeading(report, run.FAI, Y00, X00);

    StepState step;
    const float halfTheta = (0.5f * run.THETA) * DEG2RAD;
    step.CH = cosSingle(halfTheta);
    step.SH = sinSingle(halfTheta);
    step.A = step.SH * (Y00 + Y00);
    step.B = run.B0 / step.SH;
    step.RXB = RX;
    derivePlacement(step);
    buildScrewCopy(cood, NATOM, step.RXB, step.RY, step.RZ, step.CH, step.SH, run.SGN);
    step.EAB = copyEnergy(energy, cood.XB, cood.YB, cood.ZB).total;
    // C goes into the B arrays here; the first trial rebuilds B before reading them.
    buildTranslatedCopy(cood, NATOM, run.TX, step.TY, step.TZ, cood.XB, cood.YB, cood.ZB);
    step.EAC = copyEnergy(energy, cood.XB, cood.YB, cood.ZB).total;
    const float ETOT = step.EAC + (step.EAB + step.EAB);
    step.EBEST = ETOT;
    writeStartRow(report, tableRow(run.THETA, step, run.TX, COSF, SINF, ETOT));

    patternSearch(step, M, cood, run, energy, report);

    // The accepted A, B, RXB and EBEST beside the last trial's RY, RZ, TY, TZ, EAB, EAC.
    const TableRow result = tableRow(run.THETA, step, run.TX, COSF, SINF, step.EBEST);
    writeResultRow(report, result);
    summary[M] = result;
    summary[M].first = run.FAI;
    if (checks == ResultChecks::On) checkStepResult(M, run.FAI, cood, run, step, result, summary[M]);

    const int file = stepFile(M);
    writeBlock(xyz, file, NATOM, cood.NAME2, cood.X, cood.Y, cood.Z);
    writeBlock(xyz, file, NATOM, cood.NAME2, cood.XB, cood.YB, cood.ZB);
    writeBlock(xyz, file, NATOM, cood.NAME2, cood.XC, cood.YC, cood.ZC);
    run.FAI = run.DFAI + run.FAI;
  }

  for (int m = 1; m <= kOrientationSteps; ++m) writeSummaryRow(report, summary[m]);
  TableRow closing = summary[1];  // step 1 again under the angle 180
  closing.first = 180.0f;
  writeSummaryRow(report, closing);
}

}  // namespace packscan
