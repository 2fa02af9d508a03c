// A run folder read while another run writes it: a copy of the folder holds
// one run's bytes, and a load one run's result and listing, or they are
// refused. The test hook folderReadHook runs another
// molecule in the source folder at one chosen moment of the read, and every
// moment is tried in turn, so the race is met every time, not by chance.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "run/packscan_run.h"
#include "result/folder_result.h"
#include "run/result_folder.h"
#include "runfolder/recorded_files.h"
#include "runfolder/run_record.h"
#include "test_support.h"

namespace packscan {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::sourcePath;
using testing::TempDir;
using testing::writeText;

// atp.dat and the fourteen outputs, as a run of an example leaves them.
std::vector<std::string> folderNames() {
  std::vector<std::string> names = {"atp.dat"};
  for (const std::string& name : runOutputNames()) names.push_back(name);
  return names;
}

std::vector<std::string> exampleFiles(const std::string& example) {
  std::vector<std::string> files = {readText(sourcePath("examples/" + example + "/atp.dat"))};
  for (const std::string& name : runOutputNames())
    files.push_back(readText(sourcePath("examples/" + example + "/expected/" + name)));
  return files;
}

std::vector<std::string> filesIn(const fs::path& folder) {
  std::vector<std::string> files;
  for (const std::string& name : folderNames()) files.push_back(readText(folder / name));
  return files;
}

void runQuietly(const fs::path& folder) {
  RunOptions options;
  options.messages = {[](std::string_view, void*) {}, nullptr};
  ASSERT_EQ(runPackscan(folder.string(), options), 0);
}

// The run the hook makes: when the reader is about to read `at`, the other
// listing is written over atp.dat (in place, as an editor or `cat >` writes)
// and packscan runs in the folder, to its end.
struct Rerun {
  std::string at;
  std::string listing;
  bool done = false;
};
Rerun* pendingRerun = nullptr;

void rerunBeforeReading(const std::string& folder, const std::string& name) {
  if (pendingRerun == nullptr || pendingRerun->done || name != pendingRerun->at) return;
  pendingRerun->done = true;
  writeText(fs::path(folder) / "atp.dat", pendingRerun->listing);
  runQuietly(folder);
}

struct HookSet {
  explicit HookSet(Rerun& rerun) {
    pendingRerun = &rerun;
    folderReadHook = rerunBeforeReading;
  }
  ~HookSet() {
    folderReadHook = nullptr;
    pendingRerun = nullptr;
  }
};

// A folder that holds one complete run of the example.
void runExampleIn(const fs::path& folder, const std::string& example) {
  fs::create_directories(folder);
  writeText(folder / "atp.dat", readText(sourcePath("examples/" + example + "/atp.dat")));
  runQuietly(folder);
}

TEST(FolderCopy, HoldsOneRunsBytesOrIsRefusedWhenTheSourceIsRunAgainPartWay) {
  const std::vector<std::string> benzene = exampleFiles("benzene"), pyridine = exampleFiles("pyridine");
  TempDir dir;
  // Undisturbed, the copy is the run's.
  runExampleIn(dir / "source", "benzene");
  fs::create_directories(dir / "copy");
  ASSERT_EQ(copyRunFolder((dir / "source").string(), (dir / "copy").string(), false, "").outcome,
            FolderWriteOutcome::Written);
  EXPECT_TRUE(filesIn(dir / "copy") == benzene);
  for (const std::string& at : folderNames()) {
    SCOPED_TRACE("pyridine run before " + at + " is read");
    const fs::path source = dir / ("source-" + at), copy = dir / ("copy-" + at);
    runExampleIn(source, "benzene");
    fs::create_directories(copy);
    Rerun rerun{at, pyridine[0]};
    FolderWrite written;
    {
      HookSet hook(rerun);
      written = copyRunFolder(source.string(), copy.string(), false, "");
    }
    ASSERT_TRUE(rerun.done);
    // The record was read before the run: no file read after it is benzene's.
    EXPECT_EQ(written.outcome, FolderWriteOutcome::SourceChanged);
    EXPECT_NE(written.message.find("the folder changed while it was read"), std::string::npos) << written.message;
    EXPECT_TRUE(fs::is_empty(copy)) << "the copy's folder was touched";
    if (written.outcome != FolderWriteOutcome::Written) continue;
    const std::vector<std::string> copied = filesIn(copy);
    EXPECT_TRUE(copied == benzene || copied == pyridine) << "a copy of two runs";
  }
}

// A record rewritten as one that does not vouch for result.json (a record of
// a packscan older than result.json), or a source that holds a run other
// than the one asked for: not copied, and the copy's folder not touched.
TEST(FolderCopy, CopiesOnlyTheRunAskedForAndWhatItsRecordVouchesFor) {
  const std::string benzeneResult = readText(sourcePath("examples/benzene/expected/result.json"));
  const std::string pyridineResult = readText(sourcePath("examples/pyridine/expected/result.json"));
  auto withoutResultLine = [](const fs::path& folder) {
    std::string record;
    for (const std::string& line : testing::splitLines(readText(folder / kRunRecordName)))
      if (line.find(" result.json ") == std::string::npos) record += line + "\n";
    writeText(folder / kRunRecordName, record);
  };
  const struct {
    const char* what;
    void (*change)(const fs::path&);
    bool askForPyridine;
    const char* problem;
  } cases[] = {
      {"the run asked for", nullptr, false, ""},
      {"another run than the one asked for", nullptr, true, "result.json holds another run's result now"},
      {"a record without result.json", +withoutResultLine, false,
       ".packscan-record does not vouch for result.json"},
      {"a record of its header and status", [](const fs::path& f) { writeText(f / kRunRecordName, "packscan run record 1\nstatus 0\n"); },
       false, "run packscan in it again, which writes the same report and its result.json"},
      {"a report changed by hand", [](const fs::path& f) { writeText(f / "rb872.dat", "edited\n"); }, false,
       "rb872.dat is not what the last run (exit status 0) wrote"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    runExampleIn(dir / "source", "benzene");
    if (c.change) c.change(dir / "source");
    fs::create_directories(dir / "copy");
    const FolderWrite written = copyRunFolder((dir / "source").string(), (dir / "copy").string(), false,
                                              c.askForPyridine ? pyridineResult : benzeneResult);
    if (std::string(c.problem).empty()) {
      EXPECT_EQ(written.outcome, FolderWriteOutcome::Written) << written.message;
      EXPECT_TRUE(filesIn(dir / "copy") == exampleFiles("benzene"));
      continue;
    }
    EXPECT_EQ(written.outcome, FolderWriteOutcome::SourceChanged);
    EXPECT_NE(written.message.find(c.problem), std::string::npos) << written.message;
    EXPECT_TRUE(fs::is_empty(dir / "copy"));
  }
}

// The load of a folder's result, with another run at each moment of the
// read: the result and the listing it hands back are one run's, or refused.
TEST(FolderLoad, GivesOneRunsResultAndListingOrIsRefusedWhenTheFolderIsRunAgain) {
  const std::string benzene = readText(sourcePath("examples/benzene/atp.dat"));
  const std::string pyridine = readText(sourcePath("examples/pyridine/atp.dat"));
  TempDir dir;
  runExampleIn(dir / "undisturbed", "benzene");
  const FolderResult undisturbed = readFolderResult((dir / "undisturbed").string());
  ASSERT_TRUE(undisturbed.result) << undisturbed.problem;
  EXPECT_EQ(undisturbed.result->moleculeVerdict.formula, "C6H6");
  EXPECT_EQ(undisturbed.listing, benzene);
  for (const char* at : {"result.json", "atp.dat"}) {
    SCOPED_TRACE(std::string("pyridine run before ") + at + " is read");
    const fs::path folder = dir / at;
    runExampleIn(folder, "benzene");
    Rerun rerun{at, pyridine};
    FolderResult read;
    {
      HookSet hook(rerun);
      read = readFolderResult(folder.string());
    }
    ASSERT_TRUE(rerun.done);
    EXPECT_FALSE(read.result);
    EXPECT_EQ(read.state, FolderState::Stale);
    EXPECT_EQ(read.problem, folder.string() + ": the folder changed while it was read: another run put its files "
                            "there meanwhile; read it again when that run has ended");
  }
}

}  // namespace
}  // namespace packscan
