#include "run/packscan_run.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "energy/energy_model.h"
#include "energy/type_table.h"
#include "geometry/initial_placement.h"
#include "input/listing_reader.h"
#include "model/cood.h"
#include "model/diagnostics.h"
#include "recio/output_folder.h"
#include "recio/record_file.h"
#include "scan/orientation_scan.h"

namespace packscan {
namespace {

// The fourteen files of a run, in the order they are opened, and the folder
// they live in, which the run holds until it ends.
struct FileSet {
  OutputFolder folder;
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
  set.folder = lockOutputFolder(directory);
  std::vector<std::string> names = {"rb872.dat"};
  for (int k = 1; k <= kOrientationSteps; ++k) names.push_back("coord" + std::to_string(k) + ".xyz");
  for (RecordFile& file : openOutputs(set.folder, names)) set.files.push_back(std::move(file));
}

int exitStatusOf(FailureKind kind) {
  switch (kind) {
    case FailureKind::Input: return kExitInputFailure;
    case FailureKind::Output: return kExitOutputFailure;
    case FailureKind::UnitRecord: return kExitBadUnitRecord;
    case FailureKind::Busy: return kExitFolderBusy;
  }
  return kExitInternalError;
}

// Ends the run's files and prints its diagnostics; gives the exit status.
// A run with a result to show (a normal end, or a listing failure, whose
// records show where the listing went wrong) puts its files in place; after
// an output failure or an internal error the earlier files stay.
int closeFileSet(FileSet& set, int status, const std::string& diagnostic) {
  const std::span<RecordFile> outputs =
      set.files.empty() ? std::span<RecordFile>() : std::span<RecordFile>(set.files).subspan(1);
  if (status == kExitOutputFailure || status == kExitInternalError) {
    const std::string outcome = abandonOutputs(set.folder, outputs);
    printDiagnostic(outcome.empty() ? diagnostic : diagnostic + "; " + outcome);
    return status;
  }
  if (!diagnostic.empty()) printDiagnostic(diagnostic);
  const RecordFile* listing = set.files.empty() ? nullptr : &set.files[0];
  const std::vector<std::string> failures = commitOutputs(set.folder, outputs, listing, status);
  for (const std::string& failure : failures) printDiagnostic(failure);
  return status == kExitNormal && !failures.empty() ? kExitOutputFailure : status;
}

// Everything a run keeps from start to end: plain aggregates, whose zero bytes
// are their starting values (but for the run parameters).
struct RunState {
  Cood cood;
  RunParameters run;
  TypeTable types;
  EnergyTables tables;
};

struct FreeRunState {
  void operator()(RunState* state) const { std::free(state); }
};

// The tables come to about 190 KB, of which a small molecule uses a few pages.
// They live on the heap, from calloc: its pages read as zero until first
// written, where value-initialising the struct would write every one of them.
std::unique_ptr<RunState, FreeRunState> newRunState() {
  std::unique_ptr<RunState, FreeRunState> state(static_cast<RunState*>(std::calloc(1, sizeof(RunState))));
  if (!state) throw std::bad_alloc();
  state->run = RunParameters{};
  return state;
}

void runPhases(FileSet& set, const RunOptions& options) {
  const auto state = newRunState();
  auto& [cood, run, types, tables] = *state;

  ReportWriter report{&set.files[1]};
  XyzWriter xyz{};
  for (int k = 1; k <= kOrientationSteps; ++k) xyz.files[k - 1] = &set.files[1 + k];

  readInputListing(set.files[0], report, xyz, cood, run, options.checks);
  assignTypeParameters(cood, run, types, report);
  if (options.energyPath == EnergyPath::Fast) buildEnergyTables(cood, run.NATOM, types, tables);
  const EnergyModel energy{&cood, run.NATOM, &types, options.energyPath, &tables, options.kernel};
  initialPlacement(cood, run, energy, report, xyz);
  orientationScan(cood, run, energy, report, xyz, options.checks);
}

}  // namespace

int runPackscan(const std::string& directory, const RunOptions& options) {
  FileSet set;
  int status = kExitNormal;
  std::string diagnostic;
  try {
    openFileSet(set, directory);
    runPhases(set, options);
  } catch (const RunFailure& failure) {
    diagnostic = failure.message;
    status = exitStatusOf(failure.kind);
  } catch (const std::exception& error) {
    diagnostic = std::string("internal error: ") + error.what();
    status = kExitInternalError;
  }
  return closeFileSet(set, status, diagnostic);
}

}  // namespace packscan
