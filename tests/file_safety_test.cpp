// packscan's files when something goes wrong around them: a second run in the
// same folder, links where packscan keeps its own files, a full disk, system
// calls that fail (injected with strace into the real program) and kills
// while the new files are put in place. Each test checks the exit status, the
// message and what every file of the folder holds afterwards, and whether the
// run record (checkRunFolder) tells the truth about them.

#include <gtest/gtest.h>

#include <array>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "listing_support.h"
#include "recio/content_hash.h"
#include "runfolder/output_folder.h"
#include "runfolder/run_record.h"
#include "test_support.h"

namespace packscan {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::TempDir;
using testing::writeText;
using Outputs = std::vector<std::optional<std::string>>;  // the 14 files; nullopt: no such file

constexpr const char* kStrace = "/usr/bin/strace";

std::vector<std::string> outputNames() { return runOutputNames(); }

Outputs outputsIn(const fs::path& folder) {
  Outputs outputs;
  for (const std::string& name : outputNames()) {
    if (fs::is_regular_file(folder / name)) outputs.push_back(readText(folder / name));
    else outputs.push_back(std::nullopt);
  }
  return outputs;
}

std::string listingOf(const char* example) { return readText(testing::sourcePath(std::string(example) + "/atp.dat")); }
Outputs expectedOf(const char* example) { return outputsIn(testing::sourcePath(std::string(example) + "/expected")); }

std::string recordIn(const fs::path& folder) {
  return fs::exists(folder / kRunRecordName) ? readText(folder / kRunRecordName) : "";
}

// Every entry under a folder, links not followed: its type, permissions,
// modification time and content (a link's target). Equal snapshots mean
// that nothing there was touched.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat info;
    if (::lstat(entry.path().c_str(), &info) != 0) continue;
    std::string value = std::to_string(info.st_mode) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
                        std::to_string(info.st_mtim.tv_nsec) + " ";
    if (S_ISREG(info.st_mode)) value += readText(entry.path());
    if (S_ISLNK(info.st_mode)) value += fs::read_symlink(entry.path()).string();
    entries[fs::relative(entry.path(), folder).string()] = value;
  }
  return entries;
}

// A run of the real program, as a process.
struct ProcessRun {
  int status = -1;    // its exit status, or 128 + the signal that ended it
  std::string err;    // standard error
  std::string trace;  // strace's log, under strace
};

// Starts packscan in `folder`, under strace with `straceOptions` when there
// are any; standard error goes to `err`, strace's log to `trace`.
pid_t startPackscan(const fs::path& folder, const std::vector<std::string>& straceOptions, const fs::path& err,
                    const fs::path& trace) {
  std::vector<std::string> args;
  if (!straceOptions.empty()) {
    args = {kStrace, "-f", "-qq", "-o", trace.string()};
    args.insert(args.end(), straceOptions.begin(), straceOptions.end());
  }
  args.push_back(PACKSCAN_BINARY);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int nullFd = ::open("/dev/null", O_WRONLY);
    if (errFd < 0 || nullFd < 0 || ::dup2(errFd, 2) < 0 || ::dup2(nullFd, 1) < 0 || ::chdir(folder.c_str()) != 0)
      ::_exit(126);
    if (!straceOptions.empty()) {  // the sanitizer build: LeakSanitizer cannot work under ptrace
      const char* asan = std::getenv("ASAN_OPTIONS");
      ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + (asan ? ":" : "") + "detect_leaks=0").c_str(), 1);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

int waitFor(pid_t pid) {
  int raw = 0;
  if (::waitpid(pid, &raw, 0) != pid) return -1;
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

ProcessRun runPackscan(const fs::path& folder, const std::vector<std::string>& straceOptions = {}) {
  TempDir streams;
  ProcessRun run;
  run.status = waitFor(startPackscan(folder, straceOptions, streams / "err", streams / "trace"));
  run.err = readText(streams / "err");
  if (!straceOptions.empty()) run.trace = readText(streams / "trace");
  return run;
}

// Why strace cannot be used here, or empty.
std::string whyNoStrace() {
  if (::access(kStrace, X_OK) != 0) return "no strace (bash .ci/setup installs it)";
  TempDir dir;
  const ProcessRun run = runPackscan(dir.path, {"-e", "trace=none"});
  if (run.status != 2) return "strace cannot trace here: " + run.err;
  return {};
}

// A tmpfs mounted over a folder for as long as it lives.
struct Tmpfs {
  fs::path at;
  std::string whyNot;  // empty when mounted
  Tmpfs(const fs::path& folder, const std::string& options) : at(folder) {
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0)
      whyNot = std::string("cannot mount a tmpfs (") + std::strerror(errno) + "): the test needs root";
  }
  ~Tmpfs() {
    if (whyNot.empty()) ::umount2(at.c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;
};

// A folder holding a finished run on water, with urea's listing put in its
// place: the start of every re-run below.
void prepareRerun(const fs::path& folder) {
  writeText(folder / "atp.dat", listingOf("examples/water"));
  ASSERT_EQ(runPackscan(folder).status, 0);
  writeText(folder / "atp.dat", listingOf("examples/urea"));
}

// What a folder held before a run, and what the run writes.
struct Versions {
  Outputs earlier;
  std::string earlierRecord;  // "" when there was none
  Outputs next;
};

Versions rerunVersions(const fs::path& prepared) {
  return {outputsIn(prepared), recordIn(prepared), expectedOf("examples/urea")};
}

// Urea's run begun twice: in a folder holding only its listing, and in a
// re-run folder; each with what its folder held and what the run writes.
struct Start {
  const char* name;
  const TempDir* folder;
  Versions versions;
};
std::array<Start, 2> firstRunAndRerun(const TempDir& first, const TempDir& rerun) {
  writeText(first / "atp.dat", listingOf("examples/urea"));
  prepareRerun(rerun.path);
  return {{{"first run", &first, {Outputs(outputNames().size()), "", expectedOf("examples/urea")}},
           {"re-run", &rerun, rerunVersions(rerun.path)}}};
}

// The folder's files and its run record agree: each output file is the
// earlier one or the new one, a record the run wrote gives the status the
// run ended with, and checkRunFolder names exactly the files that are not
// the recorded run's. A run that left no record of its own is never taken
// for complete: the earlier record still names the earlier files, and where
// there is none, whatever the run left is incomplete.
void expectAccountedFor(const fs::path& folder, const Versions& versions, const ProcessRun& run,
                        const std::string& context) {
  const std::vector<std::string> names = outputNames();
  const Outputs now = outputsIn(folder);
  std::vector<std::string> notNew;
  bool allEarlier = true, anyFile = false;
  for (std::size_t k = 0; k < names.size(); ++k) {
    const bool isNew = now[k] == versions.next[k];
    const bool isEarlier = now[k] == versions.earlier[k];
    EXPECT_TRUE(isNew || isEarlier) << context << ": " << names[k] << " is neither the earlier file nor the new one";
    if (!isNew) notNew.push_back(names[k]);
    allEarlier = allEarlier && isEarlier;
    anyFile = anyFile || now[k].has_value();
  }
  const FolderCheck check = checkRunFolder(folder.string());
  const std::string record = recordIn(folder);
  if (record.empty()) {
    EXPECT_NE(check.verdict, FolderVerdict::Complete) << context << ": " << check.message;
    if (anyFile) {
      EXPECT_EQ(check.verdict, FolderVerdict::Incomplete) << context << ": " << check.message;
      EXPECT_TRUE(check.unaccounted) << context << ": " << check.message;
    }
    return;
  }
  if (record == versions.earlierRecord) {
    EXPECT_TRUE(allEarlier) << context << ": files were replaced before the record named them";
    EXPECT_EQ(check.verdict, FolderVerdict::Incomplete) << context << ": " << check.message;
    EXPECT_TRUE(check.stale.empty() && check.inputChanged) << context << ": " << check.message;
    return;
  }
  if (run.status < 128) {  // not killed
    EXPECT_EQ(check.runStatus, run.status) << context << ": the record gives another exit status than the run's";
  }
  EXPECT_EQ(check.stale, notNew) << context << ": " << check.message;
  EXPECT_FALSE(check.inputChanged) << context << ": " << check.message;
  EXPECT_EQ(check.verdict, notNew.empty() ? FolderVerdict::Complete : FolderVerdict::Incomplete)
      << context << ": " << check.message;
}

void copyFolder(const fs::path& from, const fs::path& to) {
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// Whether strace's log shows a call of the system calls that `inject` names
// (before its first colon) failed on purpose.
bool injectedInto(const std::string& trace, const std::string& inject) {
  const std::string calls = inject.substr(0, inject.find(':'));
  for (const std::string& line : testing::splitLines(trace)) {
    if (line.find("(INJECTED)") == std::string::npos) continue;
    for (std::size_t start = 0; start <= calls.size();) {
      const std::size_t end = std::min(calls.find(',', start), calls.size());
      if (line.find(" " + calls.substr(start, end - start) + "(") != std::string::npos) return true;
      start = end + 1;
    }
  }
  return false;
}

// Runs packscan under strace with `inject` (strace's -e inject=... without
// `when`; strace counts each system call of it apart) at the 1st, 2nd, ...
// call, each time in a fresh copy of `prepared`, until a run meets no such
// call; `also` are further strace options. `check` sees each run.
template <typename Check>
int forEachCall(const fs::path& prepared, const std::string& inject, Check check,
                const std::vector<std::string>& also = {}) {
  int calls = 0;
  for (int n = 1; n <= 80; ++n) {
    TempDir dir;
    copyFolder(prepared, dir.path);
    std::vector<std::string> options = also;
    options.insert(options.end(), {"-e", "inject=" + inject + ":when=" + std::to_string(n)});
    const ProcessRun run = runPackscan(dir.path, options);
    if (run.status != 128 + SIGKILL && !injectedInto(run.trace, inject)) break;
    ++calls;
    check(dir.path, run, inject + ":when=" + std::to_string(n));
  }
  return calls;
}

constexpr const char* kKeptMessage = "the output files are as they were before this run; this run's new files were removed";

// ---------------------------------------------------------------------------
// One run per folder

std::string busyMessage(const fs::path& folder) {
  return "packscan: another packscan is running in " + folder.string() +
         "; this one stopped without changing anything there (wait for that run to end, or run in another folder)\n";
}

TEST(FolderLock, ASecondRunRefusesWhileOneRunsAndTheFirstEndsWithItsOwnFiles) {
  TempDir dir;
  prepareRerun(dir.path);
  const std::string runaway = testing::runawayListing();
  writeText(dir / "atp.dat", runaway);
  TempDir streams;
  const pid_t first = startPackscan(dir.path, {}, streams / "first.err", {});
  // The first run holds the folder once it writes its report aside.
  for (int waited = 0; waited < 30000 && !(fs::exists(dir / kStagingFolder / "rb872.dat") &&
                                           fs::file_size(dir / kStagingFolder / "rb872.dat") > 0);
       ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto before = outputsIn(dir.path);
  const ProcessRun second = runPackscan(dir.path);
  EXPECT_EQ(second.status, 5);
  EXPECT_EQ(second.err, busyMessage(dir.path));
  EXPECT_TRUE(outputsIn(dir.path) == before) << "the second run changed the files";

  EXPECT_EQ(waitFor(first), 0);
  const FolderCheck check = checkRunFolder(dir.path.string());
  EXPECT_EQ(check.verdict, FolderVerdict::Complete) << check.message;
  EXPECT_EQ(readText(dir / "rb872.dat").substr(0, 60), runaway.substr(0, 60)) << "the report is not the runaway's";
}

TEST(FolderLock, AHeldLockRefusesAtOnceAndChangesNothingAStaleOneNothing) {
  TempDir dir;
  prepareRerun(dir.path);
  const auto before = snapshot(dir.path);
  {
    const Descriptor lock(::open((dir / kLockName).c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_EQ(::flock(lock.fd, LOCK_EX | LOCK_NB), 0);
    const ProcessRun run = runPackscan(dir.path);
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.err, busyMessage(dir.path));
    EXPECT_TRUE(snapshot(dir.path) == before) << "the refused run touched the folder";
  }
  // The lock file stays behind; unheld, it stops nobody.
  ASSERT_TRUE(fs::exists(dir / kLockName));
  EXPECT_EQ(runPackscan(dir.path).status, 0);
  EXPECT_TRUE(outputsIn(dir.path) == expectedOf("examples/urea"));
}

// A file system that refuses locks (NFSv3 without its lock manager, some
// FUSE file systems): the run says that it cannot keep a second run out, and
// goes on.
TEST(FolderLock, WithoutLocksTheRunWarnsAndGoesOn) {
  if (const std::string why = whyNoStrace(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  prepareRerun(dir.path);
  const ProcessRun run = runPackscan(dir.path, {"-e", "inject=flock:error=ENOLCK"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "packscan: warning: cannot lock " + dir.path.string() + "/" + kLockName +
                         ": No locks available; a second packscan started in this folder while this one runs would "
                         "not be stopped\n");
  EXPECT_TRUE(outputsIn(dir.path) == expectedOf("examples/urea"));
}

// ---------------------------------------------------------------------------
// Never outside the folder

struct OwnNameCase {
  const char* name;
  std::function<void(const fs::path& folder, const fs::path& outside)> make;
  std::string message;  // after "packscan: <folder>/"
};

TEST(OwnNames, WhatIsNotPackscansOwnIsRefusedNeverWrittenThrough) {
  const std::string advice =
      ": packscan keeps its own files under that name and follows no link there; remove it and run again (this run "
      "changed nothing in the folder)\n";
  const std::vector<OwnNameCase> cases = {
      {"staging folder a link to a folder outside",
       [](const fs::path& folder, const fs::path& outside) {
         fs::create_directory_symlink(outside, folder / kStagingFolder);
       },
       std::string(kStagingFolder) + " is a symbolic link" + advice},
      {"staging folder a link to a file outside",
       [](const fs::path& folder, const fs::path& outside) {
         fs::create_symlink(outside / "rb872.dat", folder / kStagingFolder);
       },
       std::string(kStagingFolder) + " is a symbolic link" + advice},
      {"staging folder a plain file",
       [](const fs::path& folder, const fs::path&) { writeText(folder / kStagingFolder, "a file\n"); },
       std::string(kStagingFolder) + " is not a folder" + advice},
      {"staging folder of another user",
       [](const fs::path& folder, const fs::path&) {
         fs::create_directory(folder / kStagingFolder);
         ASSERT_EQ(::chown((folder / kStagingFolder).c_str(), ::geteuid() + 4321, ::getegid()), 0);
       },
       std::string(kStagingFolder) + " belongs to another user (uid " + std::to_string(::geteuid() + 4321) + ")" +
           advice},
      {"lock a link to a file outside",
       [](const fs::path& folder, const fs::path& outside) {
         fs::remove(folder / kLockName);
         fs::create_symlink(outside / "rb872.dat", folder / kLockName);
       },
       std::string(kLockName) + " is a symbolic link" + advice},
      {"lock a pipe",
       [](const fs::path& folder, const fs::path&) {
         fs::remove(folder / kLockName);
         ASSERT_EQ(::mkfifo((folder / kLockName).c_str(), 0666), 0);
       },
       std::string(kLockName) + " is not a regular file" + advice},
  };
  for (const OwnNameCase& c : cases) {
    if (std::string(c.name) == "staging folder of another user" && ::geteuid() != 0) continue;  // chown needs root
    TempDir dir, outside;
    prepareRerun(dir.path);
    writeText(outside / "rb872.dat", "a report outside the folder\n");
    fs::permissions(outside / "rb872.dat", fs::perms(0600));
    c.make(dir.path, outside.path);
    const auto folderBefore = snapshot(dir.path);
    const auto outsideBefore = snapshot(outside.path);

    const ProcessRun run = runPackscan(dir.path);
    EXPECT_EQ(run.status, 3) << c.name;
    EXPECT_EQ(run.err, "packscan: " + dir.path.string() + "/" + c.message) << c.name;
    EXPECT_TRUE(snapshot(outside.path) == outsideBefore) << c.name << ": the run wrote outside its folder";
    EXPECT_TRUE(snapshot(dir.path) == folderBefore) << c.name << ": the refused run changed the folder";
  }
}

// The staging folder on another file system: through a link, or a file
// system mounted right there. Renames across file systems fail, so either
// would leave the new files stranded; both are refused before the run.
TEST(OwnNames, StagingFolderOnAnotherFileSystemIsRefused) {
  TempDir elsewhere;
  Tmpfs tmpfs(elsewhere.path, "size=1m");
  if (!tmpfs.whyNot.empty()) GTEST_SKIP() << tmpfs.whyNot;
  writeText(elsewhere / "rb872.dat", "a report on another file system\n");
  const auto elsewhereBefore = snapshot(elsewhere.path);

  TempDir linked;
  prepareRerun(linked.path);
  fs::create_directory_symlink(elsewhere.path, linked / kStagingFolder);
  const ProcessRun viaLink = runPackscan(linked.path);
  EXPECT_EQ(viaLink.status, 3);
  EXPECT_TRUE(viaLink.err.starts_with("packscan: " + linked.path.string() + "/" + kStagingFolder +
                                      " is a symbolic link"))
      << viaLink.err;
  EXPECT_TRUE(snapshot(elsewhere.path) == elsewhereBefore) << "the run wrote to the other file system";

  TempDir mounted;
  prepareRerun(mounted.path);
  fs::create_directory(mounted / kStagingFolder);
  Tmpfs inside(mounted / kStagingFolder, "size=1m");
  ASSERT_EQ(inside.whyNot, "");
  const auto before = snapshot(mounted.path);
  const ProcessRun run = runPackscan(mounted.path);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "packscan: " + mounted.path.string() + "/" + kStagingFolder +
                         " is on another file system than the folder: packscan keeps its own files under that name "
                         "and follows no link there; remove it and run again (this run changed nothing in the "
                         "folder)\n");
  EXPECT_TRUE(snapshot(mounted.path) == before);
}

// A symbolic link among the outputs was set up by the user: it is written
// through, in place, and the record covers what was written through it. A
// second name of a file (a hard link) is not a way to the file the user set
// up, only a copy that shares its inode: the output is replaced by a new file,
// and the other name keeps its content.
TEST(OwnNames, LinkedOutputsAreWrittenInPlace) {
  TempDir dir, outside;
  writeText(dir / "atp.dat", listingOf("examples/water"));
  writeText(outside / "report", "earlier\n");
  writeText(outside / "coord1", "earlier\n");
  fs::create_symlink(outside / "report", dir / "rb872.dat");
  fs::create_hard_link(outside / "coord1", dir / "coord1.xyz");
  EXPECT_EQ(runPackscan(dir.path).status, 0);
  const Outputs water = expectedOf("examples/water");
  EXPECT_TRUE(readText(outside / "report") == *water[0]);
  EXPECT_EQ(readText(outside / "coord1"), "earlier\n");
  EXPECT_EQ(fs::hard_link_count(dir / "coord1.xyz"), 1u);
  EXPECT_TRUE(fs::is_symlink(dir / "rb872.dat"));
  EXPECT_TRUE(outputsIn(dir.path) == water);
  EXPECT_EQ(checkRunFolder(dir.path.string()).verdict, FolderVerdict::Complete);
}

// A backup that shares the run's files (cp -al, rsnapshot, rsync --link-dest)
// keeps them through later runs: each run gives the folder new files, and the
// earlier ones, which then wait in the staging folder under their names while
// the backup still holds them, are never written over by the run after.
TEST(HardLinkedBackup, KeepsItsFilesThroughLaterRuns) {
  TempDir dir, backup;
  prepareRerun(dir.path);  // water's files, urea's listing
  std::vector<std::string> names = outputNames();
  names.push_back(kRunRecordName);
  for (const std::string& name : names) ASSERT_EQ(::link((dir / name).c_str(), (backup / name).c_str()), 0) << name;
  const auto backedUp = snapshot(backup.path);
  const Outputs water = expectedOf("examples/water");
  // Water again first: the folder's files already hold its bytes, but they
  // are the backup's too, so they are replaced like any other.
  for (const char* example : {"examples/water", "examples/urea", "examples/pyridine", "examples/urea"}) {
    writeText(dir / "atp.dat", listingOf(example));
    const ProcessRun run = runPackscan(dir.path);
    EXPECT_EQ(run.status, 0) << example << ": " << run.err;
    EXPECT_TRUE(outputsIn(dir.path) == expectedOf(example)) << example;
    EXPECT_EQ(checkRunFolder(dir.path.string()).verdict, FolderVerdict::Complete) << example;
    EXPECT_TRUE(outputsIn(backup.path) == water) << example << ": the run wrote through the backup's files";
    EXPECT_TRUE(snapshot(backup.path) == backedUp) << example << ": the backup changed";
    for (const std::string& name : names) {
      EXPECT_FALSE(fs::equivalent(dir / name, backup / name)) << example << ": " << name << " shares its inode";
    }
  }
}

// ---------------------------------------------------------------------------
// A first run

// In a folder without earlier files and without a record, a run makes each
// file under its name (O_EXCL and no link followed: nothing that appeared
// there is written through), with no staging folder, no sync and no rename
// but its record's, and it writes the record last: a first run stopped before
// its end leaves no record, and checkRunFolder does not take its files for a
// result (KilledRun.LeavesEachFileFromOneRunOnly).
TEST(FirstRun, WritesEachFileUnderItsNameAndItsRecordLast) {
  if (const std::string why = whyNoStrace(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  writeText(dir / "atp.dat", listingOf("examples/urea"));
  const ProcessRun run = runPackscan(dir.path, {"-e", "trace=all"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(outputsIn(dir.path) == expectedOf("examples/urea"));
  EXPECT_EQ(checkRunFolder(dir.path.string()).verdict, FolderVerdict::Complete);
  EXPECT_FALSE(fs::exists(dir / kStagingFolder));

  const std::vector<std::string> calls = testing::splitLines(run.trace);
  auto made = [](const std::string& call) { return call.find(" openat(") != std::string::npos; };
  for (const std::string& name : outputNames()) {
    const auto create = std::find_if(calls.begin(), calls.end(), [&](const std::string& call) {
      return made(call) && call.find("\"" + name + "\"") != std::string::npos;
    });
    ASSERT_NE(create, calls.end()) << name << " was not opened";
    for (const char* flag : {"O_CREAT", "O_EXCL", "O_NOFOLLOW"})
      EXPECT_NE(create->find(flag), std::string::npos) << name << " opened without " << flag << ": " << *create;
  }
  std::size_t renames = 0, recordRename = calls.size();
  for (std::size_t k = 0; k < calls.size(); ++k) {
    for (const char* absent : {" mkdirat(", " renameat2(", " fsync(", " fdatasync(", " sync_file_range(", " syncfs(",
                               " unlinkat("})
      EXPECT_EQ(calls[k].find(absent), std::string::npos) << calls[k];
    if (calls[k].find(" renameat(") == std::string::npos) continue;
    ++renames;
    recordRename = k;
    EXPECT_NE(calls[k].find(std::string("\"") + kRunRecordName + "\""), std::string::npos) << calls[k];
  }
  EXPECT_EQ(renames, 1u) << "the record's rename only";
  for (std::size_t k = recordRename + 1; k < calls.size(); ++k) {
    for (const char* after : {" openat(", " write(", " pwrite64(", " ftruncate("})
      EXPECT_EQ(calls[k].find(after), std::string::npos) << "after the record: " << calls[k];
  }
}

// ---------------------------------------------------------------------------
// The earlier result survives a failed write

// A re-run's new files replace the earlier ones, which wait in the staging
// folder with their permissions handed on, and the next re-run writes over them.
TEST(EarlierResult, IsExchangedForTheNewOneAndItsPlaceReused) {
  TempDir dir;
  prepareRerun(dir.path);
  const Outputs water = expectedOf("examples/water"), urea = expectedOf("examples/urea");
  fs::permissions(dir / "rb872.dat", fs::perms(0600));
  EXPECT_EQ(runPackscan(dir.path).status, 0);
  EXPECT_TRUE(outputsIn(dir.path) == urea);
  EXPECT_TRUE(outputsIn(dir / kStagingFolder) == water);
  EXPECT_EQ(fs::status(dir / "rb872.dat").permissions(), fs::perms(0600));
  writeText(dir / "atp.dat", listingOf("examples/water"));
  EXPECT_EQ(runPackscan(dir.path).status, 0);
  EXPECT_TRUE(outputsIn(dir.path) == water);
  EXPECT_TRUE(outputsIn(dir / kStagingFolder) == urea);
}

// A re-run whose new file holds the very bytes of the earlier one replaces
// nothing: the earlier file stays (its time set to now, as a rewrite would)
// and needs no sync. Only a file with other bytes is exchanged and waited
// for, with the one sync of the record; a run where none differs makes no
// sync at all.
TEST(EarlierResult, SameBytesStayInPlaceAndOnlyOtherBytesAreSynced) {
  if (const std::string why = whyNoStrace(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  writeText(dir / "atp.dat", listingOf("examples/water"));
  ASSERT_EQ(runPackscan(dir.path).status, 0);
  const std::vector<std::string> names = outputNames();
  const Outputs water = expectedOf("examples/water");
  for (const bool oneDiffers : {false, true}) {
    const std::string context = oneDiffers ? "coord5.xyz differs" : "every file the same";
    if (oneDiffers) {  // the same size, one byte changed
      std::string text = *water[5];
      text[text.size() / 2] ^= 1;
      writeText(dir / "coord5.xyz", text);
    }
    std::map<std::string, ino_t> inodes;
    const struct timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    for (const std::string& name : names) {
      ASSERT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), anHourAgo, 0), 0);
      struct stat info;
      ASSERT_EQ(::stat((dir / name).c_str(), &info), 0);
      inodes[name] = info.st_ino;
    }
    const ProcessRun run = runPackscan(dir.path, {"-e", "trace=all"});
    ASSERT_EQ(run.status, 0) << context << ": " << run.err;
    EXPECT_TRUE(outputsIn(dir.path) == water) << context;
    EXPECT_EQ(checkRunFolder(dir.path.string()).verdict, FolderVerdict::Complete) << context;
    for (const std::string& name : names) {
      struct stat info;
      ASSERT_EQ(::stat((dir / name).c_str(), &info), 0);
      EXPECT_EQ(info.st_ino != inodes[name], oneDiffers && name == "coord5.xyz") << context << ": " << name;
      EXPECT_GT(info.st_mtim.tv_sec, anHourAgo[1].tv_sec) << context << ": " << name << " keeps its old time";
    }
    int exchanges = 0, syncs = 0, dataWaits = 0;
    for (const std::string& call : testing::splitLines(run.trace)) {
      exchanges += call.find(" renameat2(") != std::string::npos;
      syncs += call.find(" fsync(") != std::string::npos || call.find(" fdatasync(") != std::string::npos ||
               call.find(" syncfs(") != std::string::npos;
      dataWaits += call.find(" sync_file_range(") != std::string::npos;
    }
    EXPECT_EQ(exchanges, oneDiffers ? 1 : 0) << context;
    EXPECT_EQ(syncs, oneDiffers ? 1 : 0) << context;
    EXPECT_EQ(dataWaits, oneDiffers ? 2 : 0) << context << ": write out, then wait, for that file alone";
  }
}

TEST(EarlierResult, SurvivesADiskThatFillsUpAtEveryAttempt) {
  TempDir dir;
  Tmpfs small(dir.path, "size=300k");
  if (!small.whyNot.empty()) GTEST_SKIP() << small.whyNot;
  prepareRerun(dir.path);
  const Versions versions = rerunVersions(dir.path);
  writeText(dir / "atp.dat", testing::runawayListing());  // an 80 MB report
  struct statvfs empty;
  ASSERT_EQ(::statvfs(dir.path.c_str(), &empty), 0);
  for (int attempt = 1; attempt <= 2; ++attempt) {
    const ProcessRun run = runPackscan(dir.path);
    EXPECT_EQ(run.status, 3) << attempt;
    const std::vector<std::string> lines = testing::splitLines(run.err);
    ASSERT_FALSE(lines.empty()) << attempt;
    EXPECT_EQ(lines.back(), std::string("packscan: rb872.dat: cannot write: No space left on device; ") + kKeptMessage)
        << attempt;
    for (std::size_t k = 0; k + 1 < lines.size(); ++k)
      EXPECT_TRUE(lines[k].starts_with("packscan: warning: ")) << lines[k];  // the runaway listing's charge
    EXPECT_TRUE(outputsIn(dir.path) == versions.earlier) << "attempt " << attempt << " lost the earlier files";
    EXPECT_EQ(recordIn(dir.path), versions.earlierRecord);
    struct statvfs after;
    ASSERT_EQ(::statvfs(dir.path.c_str(), &after), 0);
    EXPECT_GE(after.f_bfree, empty.f_bfree) << "the unfinished files still take space";
  }
  writeText(dir / "atp.dat", listingOf("examples/urea"));
  EXPECT_EQ(runPackscan(dir.path).status, 0);
  EXPECT_TRUE(outputsIn(dir.path) == versions.next);

  // A first run, which writes its files in place, leaves none of them.
  const fs::path first = dir / "first";
  fs::create_directory(first);
  writeText(first / "atp.dat", testing::runawayListing());
  struct statvfs before;
  ASSERT_EQ(::statvfs(dir.path.c_str(), &before), 0);
  const ProcessRun run = runPackscan(first);
  EXPECT_EQ(run.status, 3);
  EXPECT_TRUE(run.err.ends_with(std::string("packscan: rb872.dat: cannot write: No space left on device; ") +
                                kKeptMessage + "\n"))
      << run.err;
  EXPECT_TRUE(outputsIn(first) == Outputs(outputNames().size())) << "a failed first run left output files";
  EXPECT_FALSE(fs::exists(first / kRunRecordName));
  struct statvfs after;
  ASSERT_EQ(::statvfs(dir.path.c_str(), &after), 0);
  EXPECT_GE(after.f_bfree, before.f_bfree) << "the unfinished files still take space";
}

// No inode left for the staging folder: the run says so before it empties
// or replaces anything.
TEST(EarlierResult, SurvivesAStagingFolderThatCannotBeMade) {
  TempDir dir;
  Tmpfs small(dir.path, "size=1m,nr_inodes=64");
  if (!small.whyNot.empty()) GTEST_SKIP() << small.whyNot;
  prepareRerun(dir.path);
  ASSERT_FALSE(fs::exists(dir / kStagingFolder)) << "a first run leaves no staging folder";
  fs::create_directory(dir / "filler");
  for (int k = 0; k < 64; ++k) {
    const int fd = ::open((dir / "filler" / std::to_string(k)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) break;
    ::close(fd);
  }
  const auto before = snapshot(dir.path);
  const ProcessRun run = runPackscan(dir.path);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "packscan: cannot create " + dir.path.string() + "/" + kStagingFolder +
                         ": No space left on device; packscan writes its new files there before they replace the "
                         "earlier ones, and this run changed nothing in the folder\n");
  EXPECT_TRUE(snapshot(dir.path) == before);
}

// Every call that can fail after the run has written its files, failing in
// turn, in a first run and in a re-run: the earlier files stay whole (a first
// run's new files are removed), or the message and the record say which files
// are new. (close and write fail late on NFS with EDQUOT or ENOSPC.) A first
// run makes no sync and no staging folder at all.
TEST(EarlierResult, SurvivesEveryInjectedFailure) {
  if (const std::string why = whyNoStrace(); !why.empty()) GTEST_SKIP() << why;
  TempDir first, rerun;
  const std::array<Start, 2> starts = firstRunAndRerun(first, rerun);
  struct Injection {
    const char* inject;
    bool loaderToo;    // the dynamic loader makes such calls as well
    bool inFirstRun;   // a first run makes such calls
  };
  for (const Start& start : starts) {
    const Versions& versions = start.versions;
    for (const Injection& injection :
         {Injection{"close:error=EDQUOT", true, true}, Injection{"write:error=ENOSPC", true, true},
          Injection{"openat:error=EMFILE", true, true}, Injection{"sync_file_range:error=EIO", false, false},
          Injection{"fsync:error=EIO", false, false}, Injection{"mkdirat:error=ENOSPC", false, false}}) {
      const std::string inject = injection.inject;
      const std::string where = std::string(start.name) + ", " + inject;
#ifndef PACKSCAN_STATIC_BINARY
      if (injection.loaderToo) continue;  // a dynamically linked program (the sanitizer build) would fail in its loader
#endif
      int failed = 0;
      const int calls = forEachCall(start.folder->path, inject, [&](const fs::path& folder, const ProcessRun& run,
                                                                    const std::string& context) {
        const std::string at = std::string(start.name) + ", " + context;
        expectAccountedFor(folder, versions, run, at);
        if (run.status == 0) {
          EXPECT_EQ(run.err, "") << at;
          EXPECT_TRUE(outputsIn(folder) == versions.next) << at;
          return;
        }
        ++failed;
        if (run.status == 2) {  // the listing itself could not be opened
          EXPECT_TRUE(run.err.starts_with("packscan: atp.dat: cannot open: ")) << at << run.err;
          return;
        }
        EXPECT_EQ(run.status, 3) << at << ": " << run.err;
        EXPECT_TRUE(run.err.starts_with("packscan: ") && run.err.find("cannot ") != std::string::npos &&
                    std::count(run.err.begin(), run.err.end(), '\n') == 1)
            << at << run.err;
        // Before the first replacement, every earlier file stays, and a first
        // run leaves no output file.
        if (run.err.ends_with(std::string(kKeptMessage) + "\n") || run.err.ends_with("nothing in the folder\n")) {
          EXPECT_TRUE(outputsIn(folder) == versions.earlier) << at;
        }
      });
      if (versions.earlierRecord.empty() && !injection.inFirstRun) {
        EXPECT_EQ(calls, 0) << where << ": a first run has nothing to sync and no folder to make";
        continue;
      }
      EXPECT_GT(calls, 0) << where << " was never called";
      EXPECT_GT(failed, 0) << where << ": no injected failure reached the run's checks";
    }
  }
}

// A file system that refuses to exchange two names (EINVAL, ENOSYS: bindfs and
// many network file systems; the rest for other reasons): the new files are
// renamed over the earlier ones instead, and the run ends normally.
TEST(EarlierResult, RefusedExchangesFallBackToRenames) {
  if (const std::string why = whyNoStrace(); !why.empty()) GTEST_SKIP() << why;
  TempDir prepared;
  prepareRerun(prepared.path);
  const Versions versions = rerunVersions(prepared.path);
  for (const char* error : {"EINVAL", "ENOSYS", "EPERM", "EOPNOTSUPP", "EACCES", "EXDEV", "EBUSY"}) {
    TempDir dir;
    copyFolder(prepared.path, dir.path);
    const ProcessRun run = runPackscan(dir.path, {"-e", std::string("inject=renameat2:error=") + error});
    EXPECT_EQ(run.status, 0) << error << ": " << run.err;
    EXPECT_EQ(run.err, "") << error;
    EXPECT_TRUE(outputsIn(dir.path) == versions.next) << error;
    EXPECT_EQ(checkRunFolder(dir.path.string()).verdict, FolderVerdict::Complete) << error;
  }
}

// When the rename fails as well, the file that could not be replaced is named,
// with where its new version is; the record says it is stale.
TEST(EarlierResult, AFileThatCannotBePutInPlaceIsNamedWithWhereItsNewVersionIs) {
  if (const std::string why = whyNoStrace(); !why.empty()) GTEST_SKIP() << why;
  TempDir prepared;
  prepareRerun(prepared.path);
  const Versions versions = rerunVersions(prepared.path);
  const std::vector<std::string> names = outputNames();
  const int calls = forEachCall(
      prepared.path, "renameat:error=EPERM",
      [&](const fs::path& folder, const ProcessRun& run, const std::string& context) {
        EXPECT_EQ(run.status, 3) << context;
        expectAccountedFor(folder, versions, run, context);
        const FolderCheck check = checkRunFolder(folder.string());
        if (check.stale.size() != 1) {  // the record itself could not be put in place
          EXPECT_EQ(run.err, "packscan: " + folder.string() + "/" + kRunRecordName +
                                 ": cannot write: Operation not permitted; " + kKeptMessage + "\n")
              << context;
          return;
        }
        const std::string& name = check.stale[0];
        EXPECT_EQ(run.err, "packscan: " + name + ": cannot put the new file in place: Operation not permitted; it "
                               "is left as " + folder.string() + "/" + kStagingFolder + "/" + name +
                               ", and the folder's " + name + " is from an earlier run\n")
            << context;
        const auto at = static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
        EXPECT_TRUE(readText(folder / kStagingFolder / name) == versions.next[at]) << context;
      },
      {"-e", "inject=renameat2:error=EPERM"});
  EXPECT_EQ(calls, 15) << "the record and the 14 files";
}

// A file that cannot be put in place (the file system refuses the rename)
// ends the run with status 3, and the record says so: it gives that status
// and names the file as not the run's, in a first run as in a re-run, so
// that a later check agrees with the exit status.
TEST(RunRecord, GivesTheExitStatusOfARunWhoseFileCouldNotBePutInPlace) {
  if (const std::string why = whyNoStrace(); !why.empty()) GTEST_SKIP() << why;
  TempDir first, rerun;
  const std::array<Start, 2> starts = firstRunAndRerun(first, rerun);
  for (const Start& start : starts) {
    const int calls = forEachCall(
        start.folder->path, "renameat:error=EPERM",
        [&](const fs::path& folder, const ProcessRun& run, const std::string& context) {
          const std::string at = std::string(start.name) + ", " + context;
          EXPECT_EQ(run.status, 3) << at;
          expectAccountedFor(folder, start.versions, run, at);
          const FolderCheck check = checkRunFolder(folder.string());
          EXPECT_NE(check.verdict, FolderVerdict::Complete) << at << ": " << check.message;
          const std::string record = recordIn(folder);
          if (!record.empty() && record != start.versions.earlierRecord) {
            EXPECT_EQ(check.runStatus, 3) << at << ": " << record;
            EXPECT_EQ(check.stale.size(), 1u) << at << ": " << check.message;
          }
        },
        {"-e", "inject=renameat2:error=EPERM"});
    EXPECT_GT(calls, 0) << start.name;
  }
}

// ---------------------------------------------------------------------------
// A kill at any moment

// Killed just before each rename in turn: the record, then each file; a
// first run writes its files in place and renames only its record.
TEST(KilledRun, WhilePuttingItsFilesInPlaceLeavesWhatTheRecordAccountsFor) {
  if (const std::string why = whyNoStrace(); !why.empty()) GTEST_SKIP() << why;
  TempDir prepared;
  prepareRerun(prepared.path);
  const Versions rerun = rerunVersions(prepared.path);
  TempDir fresh;
  writeText(fresh / "atp.dat", listingOf("examples/urea"));
  const Versions first{Outputs(14), "", expectedOf("examples/urea")};

  struct KillCase {
    const TempDir* folder;
    const Versions* versions;
    const char* inject;
    int kills;  // the calls it meets
  };
  for (const KillCase& c : {KillCase{&prepared, &rerun, "renameat:signal=SIGKILL", 1},  // the record
                            KillCase{&prepared, &rerun, "renameat2:signal=SIGKILL", 14},
                            KillCase{&fresh, &first, "renameat:signal=SIGKILL", 1}}) {  // its record only
    const int kills = forEachCall(c.folder->path, c.inject, [&](const fs::path& left, const ProcessRun& run,
                                                                const std::string& context) {
      EXPECT_EQ(run.status, 128 + SIGKILL) << context;
      expectAccountedFor(left, *c.versions, run, context);
      // The next run is not blocked by the lock of the killed one and finishes the job.
      EXPECT_EQ(runPackscan(left).status, 0) << context;
      EXPECT_TRUE(outputsIn(left) == c.versions->next) << context;
    });
    EXPECT_EQ(kills, c.kills) << c.inject;
  }
}

// ---------------------------------------------------------------------------
// The run record and its check

TEST(RunRecord, TextReadsBackAndAnythingElseIsRefused) {
  const RunRecord record{2, {{"atp.dat", true, RecordedContent::Bytes, 644, 0x0123456789abcdefu},
                             {"rb872.dat", false, RecordedContent::Bytes, 0, 0xfedcba9876543210u},
                             {"coord1.xyz", false, RecordedContent::Unwritten, 0, 0},
                             {"coord2.xyz", false, RecordedContent::Special, 0, 0},
                             {"coord3.xyz", false, RecordedContent::NotPlaced, 0, 0}}};
  const std::string text = recordText(record);
  EXPECT_EQ(text, "packscan run record 1\nstatus 2\ninput atp.dat 644 0123456789abcdef\n"
                  "output rb872.dat 0 fedcba9876543210\noutput coord1.xyz unwritten\noutput coord2.xyz special\n"
                  "output coord3.xyz unplaced\n");
  const std::optional<RunRecord> back = parseRecord(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(recordText(*back), text);
  for (const std::string& damaged : std::vector<std::string>{
           std::string(), text.substr(0, text.size() - 1), "packscan run record 2\nstatus 0\n",
        "packscan run record 1\nstatus x\n", "packscan run record 1\nstatus 0\noutput rb872.dat 12\n",
        "packscan run record 1\nstatus 0\noutput rb872.dat -1 0123456789abcdef\n",
        "packscan run record 1\nstatus 0\noutput rb872.dat 12 0123456789abcdeg\n",
        "packscan run record 1\nstatus 0\nfile rb872.dat 12 0123456789abcdef\n"})
    EXPECT_FALSE(parseRecord(damaged)) << damaged;
}

struct CheckCase {
  const char* name;
  std::function<void(const fs::path&)> change;
  FolderVerdict verdict;
  std::vector<std::string> stale;
  bool inputChanged;
  std::string message;  // "" when only the verdict counts
};

TEST(RunRecord, CheckTellsWhatChangedSinceTheRun) {
  TempDir finished;
  writeText(finished / "atp.dat", listingOf("examples/water"));
  ASSERT_EQ(runPackscan(finished.path).status, 0);
  const std::vector<CheckCase> cases = {
      {"as the run left it", [](const fs::path&) {}, FolderVerdict::Complete, {}, false,
       "complete: the 14 output files are those of the last run (exit status 0)"},
      {"one byte of a coordinate file changed",
       [](const fs::path& dir) {
         std::string text = readText(dir / "coord7.xyz");
         text[text.size() / 2] ^= 1;
         writeText(dir / "coord7.xyz", text);
       },
       FolderVerdict::Incomplete, {"coord7.xyz"}, false,
       "incomplete: coord7.xyz is not what the last run (exit status 0) wrote: it was stopped or failed before it put "
       "it in place, or it was changed since"},
      {"two outputs gone",
       [](const fs::path& dir) {
         fs::remove(dir / "rb872.dat");
         fs::remove(dir / "coord12.xyz");
       },
       FolderVerdict::Incomplete, {"rb872.dat", "coord12.xyz"}, false, ""},
      {"a new listing", [](const fs::path& dir) { writeText(dir / "atp.dat", listingOf("examples/urea")); },
       FolderVerdict::Incomplete, {}, true,
       "incomplete: atp.dat has changed since the last run (exit status 0) read it: the output files are not "
       "results of what is there now"},
      {"copied elsewhere (new inodes and times)",
       [](const fs::path& dir) {
         TempDir copy;
         copyFolder(dir, copy / "run");
         fs::remove_all(dir);
         copyFolder(copy / "run", dir);
       },
       FolderVerdict::Complete, {}, false, ""},
      {"no record, as an older packscan left its files",
       [](const fs::path& dir) {
         fs::remove(dir / kRunRecordName);
         fs::remove(dir / kLockName);
       },
       FolderVerdict::NoRecord, {}, false,
       "no .packscan-record: no packscan run has put its files in place here, so they are not known to come from one "
       "run"},
      {"no record, but a run's lock: a first run stopped before its end",
       [](const fs::path& dir) { fs::remove(dir / kRunRecordName); }, FolderVerdict::Incomplete, {}, false,
       "incomplete: a packscan run started here (.packscan-lock) but left no .packscan-record: it was stopped or "
       "failed before it recorded its files, so none of them is known to be complete"},
      {"a damaged record", [](const fs::path& dir) { writeText(dir / kRunRecordName, "packscan run record 1\n"); },
       FolderVerdict::Incomplete, {}, false, ""},
      {"a record that is a link",
       [](const fs::path& dir) {
         fs::rename(dir / kRunRecordName, dir / "elsewhere");
         fs::create_symlink(dir / "elsewhere", dir / kRunRecordName);
       },
       FolderVerdict::Unreadable, {}, false,
       std::string("cannot read ") + kRunRecordName + ": " + std::strerror(ELOOP)},
  };
  for (const CheckCase& c : cases) {
    TempDir dir;
    copyFolder(finished.path, dir / "run");
    c.change(dir / "run");
    const FolderCheck check = checkRunFolder((dir / "run").string());
    EXPECT_EQ(check.verdict, c.verdict) << c.name << ": " << check.message;
    EXPECT_EQ(check.stale, c.stale) << c.name;
    EXPECT_EQ(check.inputChanged, c.inputChanged) << c.name;
    // Incomplete with no file named and the listing unchanged: no file is accounted for.
    EXPECT_EQ(check.unaccounted, c.verdict == FolderVerdict::Incomplete && c.stale.empty() && !c.inputChanged)
        << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(check.message, c.message) << c.name;
    }
  }
  EXPECT_EQ(checkRunFolder((finished / "missing").string()).verdict, FolderVerdict::Unreadable);
}

// The listing the record names is the one the run read, digested as it was
// read: a listing rewritten while the run goes on (packscan-listing -o
// atp.dat and `cat > atp.dat` write in place) leaves outputs that are not
// results of what the folder holds, and the check says so.
TEST(RunRecord, NamesTheListingAsTheRunReadItNotAsItIsAtTheEnd) {
  TempDir dir;
  writeText(dir / "atp.dat", readText(testing::sourcePath("tests/fixtures/warnings/charged-water.dat")));
  const std::string urea = listingOf("examples/urea");
  // The net-charge warning comes once the listing is read; the run goes on.
  struct Rewrite {
    fs::path listing;
    std::string text;
    bool done = false;
  } rewrite{dir / "atp.dat", urea};
  RunOptions options;
  options.messages = {[](std::string_view, void* context) {
                        auto& r = *static_cast<Rewrite*>(context);
                        if (!r.done) writeText(r.listing, r.text);
                        r.done = true;
                      },
                      &rewrite};
  ASSERT_EQ(packscan::runPackscan(dir.path.string(), options), 0);
  ASSERT_TRUE(rewrite.done);
  const FolderCheck check = checkRunFolder(dir.path.string());
  EXPECT_EQ(check.verdict, FolderVerdict::Incomplete) << check.message;
  EXPECT_TRUE(check.inputChanged) << check.message;
  EXPECT_TRUE(check.stale.empty()) << check.message;
}

// A listing that cannot be read to its end fails the run; a run that ends
// normally always records the listing it read. (Reading it again at the end
// once lost a read error, and the record its listing line.)
TEST(RunRecord, AListingThatCannotBeReadFailsTheRunNeverTheRecord) {
  if (const std::string why = whyNoStrace(); !why.empty()) GTEST_SKIP() << why;
#ifndef PACKSCAN_STATIC_BINARY
  GTEST_SKIP() << "a dynamically linked program (the sanitizer build) reads its libraries with read and pread64: "
                  "the injections would fail its loader, not the run";
#endif
  TempDir prepared;
  const std::string listing = listingOf("examples/water");
  writeText(prepared / "atp.dat", listing);
  ContentHash hash;
  addBytes(hash, listing.data(), listing.size());
  const std::string inputLine = "input atp.dat " + std::to_string(listing.size()) + " " + digestText(digestOf(hash));
  int calls = 0;
  for (const char* inject : {"read:error=EIO", "pread64:error=EIO"}) {
    calls += forEachCall(prepared.path, inject, [&](const fs::path& folder, const ProcessRun& run,
                                                    const std::string& context) {
      if (run.status == 2) {
        EXPECT_EQ(run.err, "packscan: atp.dat: cannot read: Input/output error\n") << context;
        return;
      }
      EXPECT_EQ(run.status, 0) << context << ": " << run.err;
      EXPECT_NE(recordIn(folder).find(inputLine), std::string::npos) << context << ":\n" << recordIn(folder);
    });
  }
  EXPECT_GT(calls, 0);
}

TEST(ContentHash, SameBytesInAnyPiecesSameDigestAnyChangeAnother) {
  std::mt19937 random(17);
  std::string bytes(1000, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  ContentHash whole;
  addBytes(whole, bytes.data(), bytes.size());
  for (int trial = 0; trial < 50; ++trial) {
    ContentHash pieces;
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t piece = std::min<std::size_t>(random() % 20, bytes.size() - at);
      addBytes(pieces, bytes.data() + at, piece);
      at += piece;
    }
    EXPECT_EQ(digestOf(pieces), digestOf(whole));
  }
  for (std::size_t bit = 0; bit < 8 * bytes.size(); bit += 37) {
    std::string changed = bytes;
    changed[bit / 8] = static_cast<char>(changed[bit / 8] ^ (1 << (bit % 8)));
    ContentHash other;
    addBytes(other, changed.data(), changed.size());
    EXPECT_NE(digestOf(other), digestOf(whole)) << "bit " << bit;
  }
  ContentHash empty, zero;
  addBytes(zero, "\0", 1);
  EXPECT_NE(digestOf(empty), digestOf(zero)) << "a trailing zero byte counts";

  // The digests that records already on disk hold: a change of the function
  // would make every earlier run folder check as incomplete.
  std::string sample;
  for (int k = 0; k < 3 * 256; ++k) sample += static_cast<char>(k % 256);
  sample += "\xff";
  sample += '\0';
  sample += "tail";
  const std::pair<std::string, std::uint64_t> pinned[] = {
      {"", 0x917afb3be3473541u}, {"packscan run record 1\n", 0x8be8af335cbe74c1u}, {sample, 0x769e31158d77f8e5u}};
  for (const auto& [bytes, digest] : pinned) {
    ContentHash hash;
    addBytes(hash, bytes.data(), bytes.size());
    EXPECT_EQ(digestText(digestOf(hash)), digestText(digest)) << bytes.size() << " bytes";
  }
}

}  // namespace
}  // namespace packscan
