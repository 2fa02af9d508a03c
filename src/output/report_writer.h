#pragma once

#include <array>
#include <cstdint>

#include "model/cood.h"
#include "model/run_values.h"
#include "recio/record_file.h"

namespace packscan {

// Writes the records of the report file rb872.dat, one named writer per
// record; the file itself belongs to the run's file set.
struct ReportWriter {
  RecordFile* file;
};

// R8 reads " a < b " after the cell edges were exchanged, " a > b " otherwise.
enum class R8Form { First, Second };

// The input echo.
void writeCellValues(ReportWriter& report, const std::array<float, 7>& P);  // R1: P(1)..P(6)
void writeAtomEcho(ReportWriter& report, std::int32_t ITYPE, float X, float Y, float Z, float Q, const Label& NAME1,
                   const Label& NAME2);                                       // R2
void writeExtents(ReportWriter& report, float VV, float VL, float THETA);   // R3
void writeTypeCount(ReportWriter& report, std::int32_t NTYPE);              // R4
void writeTypeParameters(ReportWriter& report, std::int32_t t, float EPS, float RSTAR);  // R5

// The initial placement.
void writePlacementHeading(ReportWriter& report);                                      // R6
void writeUnitRecordEcho(ReportWriter& report, float RX, float RY, float RZ, float THETAU);  // R7
void writeEdgeOrder(ReportWriter& report, R8Form form, float SGN);                     // R8
void writeHalfAngle(ReportWriter& report, float CH, float SH);                         // R9
void writeScrewOffsets(ReportWriter& report, float RY0, float RZ0, float DELTA);      // R10
void writeEdgeA(ReportWriter& report, float P1, float AI);                             // R11
void writeEdgeB(ReportWriter& report, float BMIN, float BI);                           // R12
void writeCopyEnergy(ReportWriter& report, float EVDW, float ECOUL, float total);      // R13
void writeTranslationHeading(ReportWriter& report);                                    // R14
void writeTranslation(ReportWriter& report, float TX, float TY, float TZ);             // R15
void writeTableHeader(ReportWriter& report);                                           // R16

// The orientation steps and the summary.
void writeStepHeading(ReportWriter& report, float FAI, float Y00, float X00);  // R17
void writeStartRow(ReportWriter& report, const TableRow& row);                // R18
void writeTrialRow(ReportWriter& report, float A, float B, float RXB, float ENEW, std::int32_t FLAGA,
                   std::int32_t FLAGB, std::int32_t FLAGR);                   // R19
void writeResultRow(ReportWriter& report, const TableRow& row);               // R20
void writeSummaryRow(ReportWriter& report, const TableRow& row);              // R21

}  // namespace packscan
