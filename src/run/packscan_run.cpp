#include "run/packscan_run.h"

#include <exception>
#include <filesystem>
#include <vector>

#include "model/cood.h"
#include "model/diagnostics.h"
#include "model/run_events.h"
#include "output/run_files.h"
#include "recio/record_file.h"
#include "scan/run_scan.h"

namespace packscan {
namespace {

// The fourteen files of a run, in the order they are opened.
struct FileSet {
  std::vector<RecordFile> files;  // atp.dat, rb872.dat, coord1.xyz .. coord12.xyz
};

// A missing listing is refused before any file is created, with the folder
// it was looked for in: the usual cause is a run started in the wrong folder.
RecordFile openListing(const std::string& directory) {
  try {
    return openInputFile("atp.dat", directory);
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

void openFileSet(FileSet& set, const std::string& directory) {
  set.files.reserve(2 + kOrientationSteps);
  set.files.push_back(openListing(directory));
  set.files.push_back(openOutputFile("rb872.dat", directory));
  for (int k = 1; k <= kOrientationSteps; ++k)
    set.files.push_back(openOutputFile("coord" + std::to_string(k) + ".xyz", directory));
}

int exitStatusOf(FailureKind kind) {
  switch (kind) {
    case FailureKind::Input: return kExitInputFailure;
    case FailureKind::Output: return kExitOutputFailure;
    case FailureKind::UnitRecord: return kExitBadUnitRecord;
  }
  return kExitInternalError;
}

// Closes every file so that all records written so far reach it; reports each
// file that cannot be written and gives the failure status of the first one.
int closeFileSet(FileSet& set, const MessageSink& messages) {
  int status = kExitNormal;
  for (RecordFile& file : set.files) {
    try {
      closeFile(file);
    } catch (const RunFailure& failure) {
      printDiagnostic(messages, failure.message);
      if (status == kExitNormal) status = exitStatusOf(failure.kind);
    }
  }
  return status;
}

// Prints each warning as it is raised.
void printRunWarning(const RunEvent& event, void* sink) {
  if (const auto* raised = std::get_if<WarningRaised>(&event))
    printWarning(*static_cast<const MessageSink*>(sink), raised->warning->text);
}

void runPhases(FileSet& set, const RunOptions& options) {
  RunFiles files{{&set.files[1]}, {}};
  for (int k = 1; k <= kOrientationSteps; ++k) files.xyz.files[k - 1] = &set.files[1 + k];
  RunContext context;
  addObserver(context, runFilesObserver(files));
  addObserver(context, {printRunWarning, const_cast<MessageSink*>(&options.messages)});
  ScanOptions scan;
  scan.energyPath = options.energyPath;
  scan.kernel = options.kernel;
  scan.checks = options.checks;
  ScanResult result = runScan(set.files[0], scan, context);
  if (result.failure) throw std::move(*result.failure);
}

}  // namespace

int runPackscan(const std::string& directory, const RunOptions& options) {
  FileSet set;
  int status = kExitNormal;
  try {
    openFileSet(set, directory);
    runPhases(set, options);
  } catch (const RunFailure& failure) {
    printDiagnostic(options.messages, failure.message);
    status = exitStatusOf(failure.kind);
  } catch (const std::exception& error) {
    printDiagnostic(options.messages, std::string("internal error: ") + error.what());
    status = kExitInternalError;
  }
  const int closeStatus = closeFileSet(set, options.messages);
  return status != kExitNormal ? status : closeStatus;
}

}  // namespace packscan
