#pragma once

#include "report_read.h"
#include "scan/run_scan.h"

namespace packscan::summary {

// The scan's result as a complete report shows it, for a folder without a
// current result file (a report made elsewhere, or by an older packscan):
// each step's best point is the trial the search kept last, replayed from
// the step's start with the search's own moves and rebuilt from the input
// echo with the library's own functions, which gives the run's own bits
// when the listing's numbers have at most five decimals. The flags are the
// library's: contact at the rebuilt point, asterisks where the end or
// summary row prints a value without a number, trial-bound where the
// replayed search stopped at its bound rather than finished; and unresolved
// where the rows cannot show the best point (a, b or Rx of a trial, or a
// value of the echo, printed as asterisks). There the step keeps what the
// report prints (a NaN for what it does not) and bestTrial is -1; an echo
// with a coordinate or charge printed so leaves the net charge and the plane
// RMS unknown (NaN) and flags neither. The result has no search paths,
// warnings or input digest: the report holds none.
ScanResult resultOfReport(const ReportContent& report);

}  // namespace packscan::summary
