#include "run/packscan_run.h"

#include <exception>
#include <filesystem>
#include <span>
#include <vector>

#include "input/listing_layout.h"
#include "model/cood.h"
#include "model/diagnostics.h"
#include "model/run_events.h"
#include "output/run_files.h"
#include "runfolder/output_folder.h"
#include "recio/record_file.h"
#include "result/result_file.h"
#include "scan/run_scan.h"

namespace packscan {
namespace {

// The files of a run, in the order they are opened, and the folder they live
// in, which the run holds until it ends.
struct FileSet {
  OutputFolder folder;
  RecordFile listing;               // atp.dat, read whole when opened
  std::vector<RecordFile> outputs;  // rb872.dat, coord1.xyz .. coord12.xyz, result.json
};

// A missing listing is refused before any file is created, with the folder
// it was looked for in: the usual cause is a run started in the wrong folder.
// The listing is read to its end at once and digested as read, so that the
// run record names the very bytes the run used; a read error fails the run.
RecordFile openListing(const std::string& directory) {
  try {
    return openInputOnce("atp.dat", directory, listing_layout::kLinesRead);
  } catch (RunFailure& failure) {
    std::error_code error;
    const std::filesystem::path folder =
        directory.empty() ? std::filesystem::current_path(error) : std::filesystem::absolute(directory, error);
    if (!error && !std::filesystem::exists(folder / "atp.dat", error) && !error)
      failure.message += "; packscan reads atp.dat in the folder where it runs (" + folder.string() +
                         ") and has created no file there";
    throw;
  }
}

void openFileSet(FileSet& set, const std::string& directory, const MessageSink& messages) {
  set.listing = openListing(directory);
  set.folder = lockOutputFolder(directory, messages);
  set.outputs = openOutputs(set.folder, runOutputNames());
}

// Ends the run's files and prints its diagnostics; gives the exit status.
// A run with a result to show (a normal end, or a listing failure, whose
// records show where the listing went wrong) puts its files in place; after
// an output failure, an internal error or a stop the earlier files stay.
int closeFileSet(FileSet& set, int status, const std::string& diagnostic, const MessageSink& messages) {
  const std::span<RecordFile> outputs(set.outputs);
  if (status == kExitOutputFailure || status == kExitInternalError || status == kExitStopped) {
    const std::string outcome = abandonOutputs(set.folder, outputs);
    printDiagnostic(messages, outcome.empty() ? diagnostic : diagnostic + "; " + outcome);
    return status;
  }
  if (!diagnostic.empty()) printDiagnostic(messages, diagnostic);
  const InputBytes* listing = set.listing.read.known ? &set.listing.read : nullptr;
  const int notPlaced = statusIfNotPlaced(status);
  const std::vector<std::string> failures = commitOutputs(set.folder, outputs, listing, status, notPlaced);
  for (const std::string& failure : failures) printDiagnostic(messages, failure);
  return failures.empty() ? status : notPlaced;
}

// The scan, its files written as its events come; then its result file,
// also after a listing failure, whose result holds that failure. A failure
// of the files themselves, and a stop, which is no result, are thrown.
void runPhases(FileSet& set, const RunOptions& options) {
  RunFiles files{{&set.outputs[0]}, {}};
  for (int k = 1; k <= kOrientationSteps; ++k) files.xyz.files[k - 1] = &set.outputs[static_cast<std::size_t>(k)];
  RunContext context;
  addObserver(context, runFilesObserver(files));
  addObserver(context, warningPrinter(options.messages));
  ScanOptions scan;
  scan.energyPath = options.energyPath;
  scan.kernel = options.kernel;
  scan.checks = options.checks;
  scan.elements = options.elements;
  scan.stop = options.stop;
  ScanResult result = runScan(set.listing, scan, context);
  if (result.failure && (result.failure->kind == FailureKind::Output || result.failure->kind == FailureKind::Stopped))
    throw std::move(*result.failure);
  const int status = result.failure ? exitStatusOf(result.failure->kind) : kExitNormal;
  writeResultFile(set.outputs.back(), result, status);
  if (result.failure) throw std::move(*result.failure);
}

}  // namespace

std::vector<std::string> runOutputNames() {
  std::vector<std::string> names = {"rb872.dat"};
  for (int k = 1; k <= kOrientationSteps; ++k) names.push_back("coord" + std::to_string(k) + ".xyz");
  names.push_back(kResultFileName);
  return names;
}

int exitStatusOf(FailureKind kind) {
  switch (kind) {
    case FailureKind::Input: return kExitInputFailure;
    case FailureKind::Output: return kExitOutputFailure;
    case FailureKind::UnitRecord: return kExitBadUnitRecord;
    case FailureKind::Busy: return kExitFolderBusy;
    case FailureKind::Stopped: return kExitStopped;
  }
  return kExitInternalError;
}

int statusIfNotPlaced(int status) { return status == kExitNormal ? kExitOutputFailure : status; }

int runPackscan(const std::string& directory, const RunOptions& options) {
  FileSet set;
  int status = kExitNormal;
  std::string diagnostic;
  try {
    openFileSet(set, directory, options.messages);
    runPhases(set, options);
  } catch (const RunFailure& failure) {
    diagnostic = failure.message;
    status = exitStatusOf(failure.kind);
  } catch (const std::exception& error) {
    diagnostic = std::string("internal error: ") + error.what();
    status = kExitInternalError;
  }
  return closeFileSet(set, status, diagnostic, options.messages);
}

}  // namespace packscan
