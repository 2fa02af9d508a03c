#include "run/packscan_run.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include "energy/energy_model.h"
#include "energy/type_table.h"
#include "geometry/initial_placement.h"
#include "input/listing_reader.h"
#include "model/cood.h"
#include "model/diagnostics.h"
#include "recio/record_file.h"
#include "scan/orientation_scan.h"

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
int closeFileSet(FileSet& set) {
  int status = kExitNormal;
  for (RecordFile& file : set.files) {
    try {
      closeFile(file);
    } catch (const RunFailure& failure) {
      printDiagnostic(failure.message);
      if (status == kExitNormal) status = exitStatusOf(failure.kind);
    }
  }
  return status;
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
  try {
    openFileSet(set, directory);
    runPhases(set, options);
  } catch (const RunFailure& failure) {
    printDiagnostic(failure.message);
    status = exitStatusOf(failure.kind);
  } catch (const std::exception& error) {
    printDiagnostic(std::string("internal error: ") + error.what());
    status = kExitInternalError;
  }
  const int closeStatus = closeFileSet(set);
  return status != kExitNormal ? status : closeStatus;
}

}  // namespace packscan
