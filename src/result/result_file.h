#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "recio/record_file.h"
#include "scan/run_scan.h"

namespace packscan {

// The result file of a run folder: the scan's result as data, exactly, in a
// versioned JSON format that docs/result-file.md describes field by field.
// Every real is the shortest decimal that reads back to the same 32-bit float
// (or 64-bit double, for the net charge and a warning's value), with a
// decimal point or an exponent so that any JSON reader takes it as a real;
// infinities and NaN, which JSON lacks, are the strings "inf", "-inf", "nan"
// and "-nan". Strings hold bytes, one character per byte (U+0000..U+00FF),
// everything outside printable ASCII escaped, so the file is ASCII. Atom
// indices count from 0. No time, path, host or version of the program goes
// in: the same scan gives the same bytes.
inline constexpr const char* kResultFileName = "result.json";
inline constexpr const char* kResultFormat = "packscan-result";
// Version 2 added the molecule flag intramolecular-contact; the reader takes
// the text this packscan writes, so a file of version 1 is refused with the
// way back (run packscan in its folder again).
inline constexpr int kResultVersion = 2;

// The text of the result file. `exitStatus` is the status the run ends with,
// written beside a failure.
std::string resultFileText(const ScanResult& result, int exitStatus);

// The same text in pieces, in order, each handed to `piece` and gone after
// the call: a result of 100,000 trials per step never sits in memory as text.
void forEachResultPiece(const ScanResult& result, int exitStatus, const std::function<void(std::string_view)>& piece);

// Writes the text of the result file to `file`; a failure throws an output RunFailure.
void writeResultFile(RecordFile& file, const ScanResult& result, int exitStatus);

// The shortest text of a float, or of a double, as the result file writes it.
std::string realText(float value);
std::string realText(double value);

}  // namespace packscan
