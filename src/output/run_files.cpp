#include "output/run_files.h"

#include <variant>

namespace packscan {
namespace {

void writeEvent(const CellRead& e, RunFiles& files) { writeCellValues(files.report, e.cood->P); }

void writeEvent(const AtomRead& e, RunFiles& files) {
  const Cood& c = *e.cood;
  const int j = e.j;
  writeAtomEcho(files.report, c.ITYPE[j], c.X[j], c.Y[j], c.Z[j], c.Q[j], c.NAME1[j], c.NAME2[j]);
}

void writeEvent(const ExtentsFound& e, RunFiles& files) { writeExtents(files.report, e.VV, e.VL, e.THETA); }

// coord1.xyz gets its header while NTYPE still holds its starting value 1,
// then molecule A as read; the other files get theirs once NTYPE is known.
void writeEvent(const MoleculeRead& e, RunFiles& files) {
  writeHeader(files.xyz, 1, 3 * e.NATOM, 1);
  writeBlock(files.xyz, 1, e.NATOM, e.cood->NAME2, e.cood->X, e.cood->Y, e.cood->Z);
  writeTypeCount(files.report, e.NTYPE);
  for (int k = 2; k <= kOrientationSteps; ++k) writeHeader(files.xyz, k, 3 * e.NATOM, e.NTYPE);
}

void writeEvent(const TypesAssigned& e, RunFiles& files) {
  for (std::int32_t t = 1; t <= e.NTYPE && t <= kMaxTypes; ++t)
    writeTypeParameters(files.report, t, e.types->EPS[t], e.types->RSTAR[t]);
}

void writeEvent(const PlacementMade& e, RunFiles& files) {
  const InitialPlacement& p = *e.placement;
  ReportWriter& report = files.report;
  writePlacementHeading(report);
  writeUnitRecordEcho(report, p.RX, p.RY, p.RZ, p.THETAU);
  writeEdgeOrder(report, p.edgesExchanged ? R8Form::First : R8Form::Second, p.SGN);
  writeHalfAngle(report, p.CH, p.SH);
  writeScrewOffsets(report, p.RY0, p.RZ0, p.DELTA);
  writeEdgeA(report, p.P1, p.AI);
  writeEdgeB(report, p.BMIN, p.BI);
  writeCopyEnergy(report, p.EAB.EVDW, p.EAB.ECOUL, p.EAB.total);
  writeTranslationHeading(report);
  writeTranslation(report, p.TX, p.TY, p.TZ);
  writeBlock(files.xyz, 1, e.NATOM, e.cood->NAME2, e.cood->XC, e.cood->YC, e.cood->ZC);
  writeCopyEnergy(report, p.EAC.EVDW, p.EAC.ECOUL, p.EAC.total);
  writeTableHeader(report);
}

void writeEvent(const StepStarted& e, RunFiles& files) {
  writeStepHeading(files.report, e.FAI, e.Y00, e.X00);
  writeStartRow(files.report, e.start);
}

void writeEvent(const TrialMade& e, RunFiles& files) {
  writeTrialRow(files.report, e.A, e.B, e.RXB, e.ENEW, e.FLAGA, e.FLAGB, e.FLAGR);
}

// The molecules as the search's last trial left them.
void writeEvent(const StepFinished& e, RunFiles& files) {
  writeResultRow(files.report, e.row);
  const Cood& c = *e.cood;
  const int file = stepFile(e.m);
  writeBlock(files.xyz, file, e.NATOM, c.NAME2, c.X, c.Y, c.Z);
  writeBlock(files.xyz, file, e.NATOM, c.NAME2, c.XB, c.YB, c.ZB);
  writeBlock(files.xyz, file, e.NATOM, c.NAME2, c.XC, c.YC, c.ZC);
}

void writeEvent(const ScanFinished& e, RunFiles& files) {
  for (int m = 1; m <= kOrientationSteps; ++m) writeSummaryRow(files.report, (*e.rows)[m]);
  writeSummaryRow(files.report, (*e.rows)[0]);
}

void writeEvent(const WarningRaised&, RunFiles&) {}  // warnings change no file

}  // namespace

void writeRunEvent(const RunEvent& event, RunFiles& files) {
  std::visit([&files](const auto& e) { writeEvent(e, files); }, event);
}

}  // namespace packscan
