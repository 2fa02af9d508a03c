#include "output/report_writer.h"

#include "model/run_values.h"
#include "output/report_layout.h"
#include "recio/record_format.h"

namespace packscan {
namespace {

using namespace report_layout;

void writeRow(ReportWriter& report, const TableRowLayout& layout, const TableRow& r) {
  write(layout, *report.file, r.first, r.A, r.B, r.RXREP, r.RYREP, r.RZ, r.EAB, r.FXREP, r.FYREP, r.TZ, r.EAC,
        r.total);
}

// Which values print as asterisks is judged by the range of these rows'
// fields (printsAsAsterisks), so they must be those fields.
constexpr bool fieldsAreTheVerdictsFields(const TableRowLayout& layout) {
  for (const EditItem& item : layout.items)
    if (item.kind == EditKind::Real && (item.width != kTableFieldWidth || item.decimals != kTableFieldDecimals))
      return false;
  return true;
}
static_assert(fieldsAreTheVerdictsFields(kR20) && fieldsAreTheVerdictsFields(kR21));

}  // namespace

void writeCellValues(ReportWriter& report, const std::array<float, 7>& P) {
  write(kR1, *report.file, P[1], P[2], P[3], P[4], P[5], P[6]);
}

void writeAtomEcho(ReportWriter& report, std::int32_t ITYPE, float X, float Y, float Z, float Q, const Label& NAME1,
                   const Label& NAME2) {
  write(kR2, *report.file, ITYPE, X, Y, Z, Q, NAME1, NAME2);
}

void writeExtents(ReportWriter& report, float VV, float VL, float THETA) { write(kR3, *report.file, VV, VL, THETA); }

void writeTypeCount(ReportWriter& report, std::int32_t NTYPE) { write(kR4, *report.file, NTYPE); }

void writeTypeParameters(ReportWriter& report, std::int32_t t, float EPS, float RSTAR) {
  write(kR5, *report.file, t, EPS, RSTAR);
}

void writePlacementHeading(ReportWriter& report) { write(kR6, *report.file); }

void writeUnitRecordEcho(ReportWriter& report, float RX, float RY, float RZ, float THETAU) {
  write(kR7, *report.file, RX, RY, RZ, THETAU);
}

void writeEdgeOrder(ReportWriter& report, R8Form form, float SGN) {
  write(form == R8Form::First ? kR8First : kR8Second, *report.file, SGN);
}

void writeHalfAngle(ReportWriter& report, float CH, float SH) { write(kR9, *report.file, CH, SH); }

void writeScrewOffsets(ReportWriter& report, float RY0, float RZ0, float DELTA) {
  write(kR10, *report.file, RY0, RZ0, DELTA);
}

void writeEdgeA(ReportWriter& report, float P1, float AI) { write(kR11, *report.file, P1, AI); }

void writeEdgeB(ReportWriter& report, float BMIN, float BI) { write(kR12, *report.file, BMIN, BI); }

void writeCopyEnergy(ReportWriter& report, float EVDW, float ECOUL, float total) {
  write(kR13, *report.file, EVDW, ECOUL, total);
}

void writeTranslationHeading(ReportWriter& report) { write(kR14, *report.file); }

void writeTranslation(ReportWriter& report, float TX, float TY, float TZ) { write(kR15, *report.file, TX, TY, TZ); }

void writeTableHeader(ReportWriter& report) { write(kR16, *report.file); }

void writeStepHeading(ReportWriter& report, float FAI, float Y00, float X00) {
  write(kR17, *report.file, FAI, Y00, X00);
}

void writeStartRow(ReportWriter& report, const TableRow& row) { writeRow(report, kR18, row); }

void writeTrialRow(ReportWriter& report, float A, float B, float RXB, float ENEW, std::int32_t FLAGA,
                   std::int32_t FLAGB, std::int32_t FLAGR) {
  write(kR19, *report.file, A, B, RXB, ENEW, FLAGA, FLAGB, FLAGR);
}

void writeResultRow(ReportWriter& report, const TableRow& row) { writeRow(report, kR20, row); }

void writeSummaryRow(ReportWriter& report, const TableRow& row) { writeRow(report, kR21, row); }

}  // namespace packscan
