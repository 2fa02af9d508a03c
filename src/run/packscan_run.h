#pragma once

#include <string>
#include <vector>

#include "model/diagnostics.h"
#include "scan/run_scan.h"

namespace packscan {

// Exit statuses of a run.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitInputFailure = 2;   // atp.dat unreadable, cut short or holding a bad value
inline constexpr int kExitOutputFailure = 3;  // an output file could not be opened or written
inline constexpr int kExitBadUnitRecord = 4;  // a unit record number is unreadable: no placement, no scan
inline constexpr int kExitFolderBusy = 5;     // another packscan runs in the folder: nothing changed
inline constexpr int kExitInternalError = 70;
// The caller's stop ended the run (the library's callers only: the program
// has none); like an output failure, it leaves the earlier files as they were.
inline constexpr int kExitStopped = 130;

// How a run evaluates its energies (the files it writes are the same either
// way) and where its lines for the user go.
struct RunOptions {
  EnergyPath energyPath = EnergyPath::Fast;
  EnergyKernel kernel = bestEnergyKernel();  // for the fast path; must be supported
  ResultChecks checks = ResultChecks::On;    // warnings only: the files are the same either way
  ElementTable elements = ElementTable::Standard;  // opt-in: the extended table adds F, Cl, Br, I, P, Si, B
  MessageSink messages{};                    // warnings and the diagnostic; standard error by default
  const ScanStop* stop = nullptr;            // none: the run goes to its end
};

// The output files of a run, in the order they are opened: rb872.dat,
// coord1.xyz .. coord12.xyz and the result file result.json.
std::vector<std::string> runOutputNames();

// The exit status of a run that ends with a failure of this kind.
int exitStatusOf(FailureKind kind);

// The exit status of a run that ended with `status` but could not put one of
// its files in place: a normal end becomes an output failure. The run record
// gives it too.
int statusIfNotPlaced(int status);

// One whole run on the files of `directory` (the working directory when empty):
// reads atp.dat, writes rb872.dat, coord1.xyz .. coord12.xyz and result.json,
// prints any diagnostic on standard error and gives the exit status. The new
// files replace the earlier ones only when they are complete on disk (see
// runfolder/output_folder.h); one run at a time holds the folder.
int runPackscan(const std::string& directory = {}, const RunOptions& options = {});

}  // namespace packscan
