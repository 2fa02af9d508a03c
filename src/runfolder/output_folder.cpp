#include "runfolder/output_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/diagnostics.h"
#include "recio/content_hash.h"
#include "runfolder/run_record.h"

namespace packscan {
namespace {

// Written beside the record and renamed over it, so the record is whole or absent.
constexpr const char* kNewRecordName = ".packscan-record.new";
constexpr const char* kNothingChanged = "this run changed nothing in the folder";

[[noreturn]] void failOutput(std::string message) { throw RunFailure{FailureKind::Output, std::move(message)}; }

std::string reason(int error) { return std::strerror(error); }

std::string shownPath(const std::string& directory) {
  std::error_code error;
  std::filesystem::path folder =
      directory.empty() ? std::filesystem::current_path(error) : std::filesystem::absolute(directory, error);
  if (error) return directory.empty() ? "." : directory;
  folder = folder.lexically_normal();
  return (folder.has_filename() ? folder : folder.parent_path()).string();  // "run/" shows as "run"
}

// One of the run's own names in the folder that is not what the run makes of
// it; the run refuses rather than write through it.
[[noreturn]] void refuseOwnName(const OutputFolder& folder, const char* name, const std::string& what) {
  failOutput(folder.shown + "/" + name + " " + what + ": packscan keeps its own files under that name and follows " +
             "no link there; remove it and run again (" + kNothingChanged + ")");
}

void refuseUnlessPlainFile(const OutputFolder& folder, const char* name, int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) failOutput(folder.shown + "/" + name + ": cannot open: " + reason(errno));
  if (!S_ISREG(info.st_mode)) refuseOwnName(folder, name, "is not a regular file");
}

// The staging folder, made if missing: a plain folder of this user's on the
// folder's own file system, since the new files are renamed from it.
void openStaging(OutputFolder& folder) {
  int fd = ::openat(folder.folder.fd, kStagingFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    if (::mkdirat(folder.folder.fd, kStagingFolder, 0777) != 0)
      failOutput("cannot create " + folder.shown + "/" + kStagingFolder + ": " + reason(errno) +
                 "; packscan writes its new files there before they replace the earlier ones, and " +
                 kNothingChanged);
    fd = ::openat(folder.folder.fd, kStagingFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) {
    const int error = errno;
    struct stat info;
    if (::fstatat(folder.folder.fd, kStagingFolder, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
      refuseOwnName(folder, kStagingFolder, "is a symbolic link");
    if (error == ENOTDIR) refuseOwnName(folder, kStagingFolder, "is not a folder");
    failOutput(folder.shown + "/" + kStagingFolder + ": cannot open: " + reason(error) + "; " + kNothingChanged);
  }
  folder.staging = Descriptor(fd);
  struct stat staging, home;
  if (::fstat(fd, &staging) != 0 || ::fstat(folder.folder.fd, &home) != 0)
    failOutput(folder.shown + "/" + kStagingFolder + ": cannot open: " + reason(errno) + "; " + kNothingChanged);
  folder.user = ::geteuid();
  if (staging.st_uid != folder.user)
    refuseOwnName(folder, kStagingFolder, "belongs to another user (uid " + std::to_string(staging.st_uid) + ")");
  if (staging.st_dev != home.st_dev) refuseOwnName(folder, kStagingFolder, "is on another file system than the folder");
}

// The staging file of one output. A file that replaces an earlier one is
// written over the file that the staging folder holds under its name (the
// one replaced the time before), in place, and takes the earlier file's
// permissions; anything there that is not a plain file of this user's alone
// is removed first.
RecordFile openStagedFile(const OutputFolder& folder, const std::string& name, const struct stat* earlier,
                          OutputSlot& slot) {
  RecordFile file;
  file.name = name;
  file.output = true;
  const char* n = name.c_str();
  bool inTheWay = false;
  if (earlier) {
    const int fd = ::openat(folder.staging.fd, n, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    inTheWay = fd >= 0 || errno != ENOENT;
    struct stat info;
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
        info.st_uid == folder.user) {
      file.fd = fd;
      file.staleBytes = info.st_size;
      if ((info.st_mode & 07777) != (earlier->st_mode & 07777)) (void)::fchmod(fd, earlier->st_mode & 07777);
      return file;
    }
    if (fd >= 0) ::close(fd);
  }
  const mode_t mode = earlier ? (earlier->st_mode & 07777) : 0666;
  constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  if (!inTheWay) file.fd = ::openat(folder.staging.fd, n, kCreate, mode);
  if (inTheWay || (file.fd < 0 && errno == EEXIST)) {
    // Whatever is there (a link, a pipe, a file shared with another name or
    // user) is not written through: it goes, and a new file takes its place.
    if (::unlinkat(folder.staging.fd, n, 0) != 0 && (errno == EISDIR || errno == EPERM))
      (void)::unlinkat(folder.staging.fd, n, AT_REMOVEDIR);
    file.fd = ::openat(folder.staging.fd, n, kCreate, mode);
  }
  if (file.fd < 0)
    failOutput("cannot create " + folder.shown + "/" + kStagingFolder + "/" + name + ": " + reason(errno) + "; " +
               kNothingChanged);
  slot.created = true;
  if (earlier) (void)::fchmod(file.fd, mode);  // the umask took bits the earlier file has
  return file;
}

// A name that holds nothing, in a folder without a record: the file is made
// here by this run, never opened through anything that appeared meanwhile.
RecordFile openDirect(const OutputFolder& folder, const std::string& name, OutputSlot& slot) {
  RecordFile file;
  file.name = name;
  file.output = true;
  file.fd = ::openat(folder.folder.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (file.fd < 0) failOutput(name + ": cannot create: " + reason(errno) + "; " + kNothingChanged);
  slot.created = true;
  return file;
}

RecordFile openThrough(const OutputFolder& folder, const std::string& name, OutputSlot& slot) {
  RecordFile file;
  file.name = name;
  file.output = true;
  file.emptyAtStart = true;
  file.fd = ::openat(folder.folder.fd, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (file.fd < 0) failOutput(name + ": cannot open: " + reason(errno));
  struct stat info;
  slot.special = ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode);
  return file;
}

// Whether the earlier file under the name of a new one holds the new file's
// very bytes (its size and digest) and has no other name: then there is
// nothing to replace, and it stays (a file shared with another name, a
// backup, is replaced as usual, never touched).
bool holdsTheNewBytes(const OutputFolder& folder, const RecordFile& file) {
  const int fd = ::openat(folder.folder.fd, file.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  bool same = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 && info.st_size == file.written;
  ContentHash hash;
  std::vector<char> buffer(same ? static_cast<std::size_t>(std::min<std::int64_t>(file.written, 1 << 16)) : 0);
  while (same && static_cast<std::int64_t>(hash.length) < file.written) {  // its size is known: no read of the end
    const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(hash.length));
    if (got < 0 && errno == EINTR) continue;
    same = got > 0;
    if (same) addBytes(hash, buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  return same && digestOf(hash) == digestOf(file.hash);
}

// Writes the data of every new file that replaces an earlier one to its disk
// and waits for it, starting them all before the first wait; a write error
// that the file system reports only now (an I/O error, a full disk) fails
// the run here. A file that replaces nothing needs no wait: if a crash takes
// its content, the record check says so, and nothing else was lost.
void waitForData(std::span<RecordFile> outputs, const std::vector<OutputSlot>& slots) {
  auto replaces = [&](std::size_t k) {
    return slots[k].earlier && !slots[k].unchanged && outputs[k].started && outputs[k].fd >= 0;
  };
  for (std::size_t k = 0; k < outputs.size(); ++k)
    if (replaces(k)) (void)::sync_file_range(outputs[k].fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  constexpr unsigned kWriteAndWait = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
  for (std::size_t k = 0; k < outputs.size(); ++k)
    if (replaces(k) && ::sync_file_range(outputs[k].fd, 0, 0, kWriteAndWait) != 0)
      failOutput(outputs[k].name + ": cannot write: " + reason(errno));
}

// Writes the record beside its place and renames it there; `durable`: synced
// first, which also makes durable every file whose data was written out
// before (the journal commits in order, and the commit flushes the disk).
void writeRecord(const OutputFolder& folder, const std::string& text, bool durable) {
  const std::string shown = folder.shown + "/" + kRunRecordName;
  constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(folder.folder.fd, kNewRecordName, kCreate, 0666);
  if (fd < 0 && errno == EEXIST) {  // left by a run killed while writing it
    (void)::unlinkat(folder.folder.fd, kNewRecordName, 0);
    fd = ::openat(folder.folder.fd, kNewRecordName, kCreate, 0666);
  }
  if (fd < 0) failOutput(shown + ": cannot write: " + reason(errno));
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      const int error = errno;
      ::close(fd);
      failOutput(shown + ": cannot write: " + reason(error));
    }
    done += static_cast<std::size_t>(put);
  }
  if (durable && ::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    failOutput(shown + ": cannot write: " + reason(error));
  }
  if (::close(fd) != 0) failOutput(shown + ": cannot write: " + reason(errno));
  if (::renameat(folder.folder.fd, kNewRecordName, folder.folder.fd, kRunRecordName) != 0)
    failOutput(shown + ": cannot write: " + reason(errno));
}

// Whether a run that ends with a result leaves this file under its name:
// every file made in place, every staged file it wrote, and (empty) every
// staged file it did not write that did not exist yet. A file with earlier
// content that the run did not write keeps it.
bool toBePlaced(const OutputSlot& slot, const RecordFile& file) {
  if (slot.way == OutputWay::Direct) return true;
  return slot.way == OutputWay::Staged && (file.started || !slot.earlier);
}

RunRecord recordOf(const OutputFolder& folder, std::span<RecordFile> outputs, const InputBytes* input, int status) {
  RunRecord record;
  record.status = status;
  if (input && input->known)
    record.files.push_back({input->name, true, RecordedContent::Bytes, input->size, input->digest});
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    const RecordFile& file = outputs[k];
    RecordedFile entry{file.name, false, RecordedContent::Bytes, file.written, digestOf(file.hash)};
    if (!file.started && !toBePlaced(folder.slots[k], file)) entry.content = RecordedContent::Unwritten;
    else if (folder.slots[k].special) entry.content = RecordedContent::Special;
    record.files.push_back(entry);
  }
  return record;
}

// Puts one staged file in place: exchanged with the earlier file, which then
// waits in the staging folder; where the file system cannot exchange (or
// refuses to), renamed over it. Gives 0 or the errno of the rename.
int putInPlace(const OutputFolder& folder, const std::string& name, bool earlier) {
  const char* n = name.c_str();
  if (earlier && ::renameat2(folder.staging.fd, n, folder.folder.fd, n, RENAME_EXCHANGE) == 0) return 0;
  return ::renameat(folder.staging.fd, n, folder.folder.fd, n) == 0 ? 0 : errno;
}

// Removes the staging files this run made and left there (`left`), then
// the staging folder if that leaves it empty (where renames alone put the
// files in place, nothing waits there), so that a run folder holds no more
// than it needs.
void tidyStaging(const OutputFolder& folder, std::span<const RecordFile> outputs, const std::vector<bool>& left) {
  if (folder.staging.fd < 0) return;
  for (std::size_t k = 0; k < outputs.size(); ++k)
    if (folder.slots[k].way == OutputWay::Staged && folder.slots[k].created && left[k])
      (void)::unlinkat(folder.staging.fd, outputs[k].name.c_str(), 0);
  (void)::unlinkat(folder.folder.fd, kStagingFolder, AT_REMOVEDIR);
}

// The run record again, after a file could not be put in place: it gives the
// status the run now ends with, and names the files that stayed behind as
// not the run's. A record that cannot be made true is removed rather than
// left to vouch for a run that did not end that way. Gives a diagnostic when
// that fails too.
std::string correctRecord(const OutputFolder& folder, RunRecord record, const std::vector<std::string>& notPlaced,
                          int status, bool durable) {
  const int recorded = record.status;
  record.status = status;
  for (RecordedFile& file : record.files)
    if (!file.input && std::find(notPlaced.begin(), notPlaced.end(), file.name) != notPlaced.end())
      file.content = RecordedContent::NotPlaced;
  try {
    writeRecord(folder, recordText(record), durable);
    return {};
  } catch (const RunFailure& failure) {
    if (::unlinkat(folder.folder.fd, kRunRecordName, 0) == 0)
      return failure.message + "; the record was removed, so that no file passes for this run's";
    return failure.message + "; the record still gives exit status " + std::to_string(recorded);
  }
}

}  // namespace

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  std::swap(fd, other.fd);  // `other` closes what this one held
  return *this;
}

Descriptor::~Descriptor() {
  if (fd >= 0) ::close(fd);
}

OutputFolder lockOutputFolder(const std::string& directory, const MessageSink& messages) {
  OutputFolder folder;
  folder.shown = shownPath(directory);
  folder.folder = Descriptor(::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.folder.fd < 0) failOutput("cannot open the folder " + folder.shown + ": " + reason(errno));

  folder.lock = Descriptor(
      ::openat(folder.folder.fd, kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (folder.lock.fd < 0) {
    if (errno == ELOOP) refuseOwnName(folder, kLockName, "is a symbolic link");
    failOutput("cannot create " + folder.shown + "/" + kLockName + ": " + reason(errno) +
               "; packscan writes its files in the folder where it runs, and " + kNothingChanged);
  }
  refuseUnlessPlainFile(folder, kLockName, folder.lock.fd);
  // flock: released when the descriptor closes, the process ends or is
  // killed, so a lock file left behind never blocks; on NFS the client takes
  // it as a lock on the server.
  int locked;
  do locked = ::flock(folder.lock.fd, LOCK_EX | LOCK_NB);
  while (locked != 0 && errno == EINTR);
  if (locked != 0 && errno == EWOULDBLOCK)
    throw RunFailure{FailureKind::Busy, "another packscan is running in " + folder.shown +
                                            "; this one stopped without changing anything there (wait for that "
                                            "run to end, or run in another folder)"};
  if (locked != 0)
    printWarning(messages, "cannot lock " + folder.shown + "/" + kLockName + ": " + reason(errno) +
                               "; a second packscan started in this folder while this one runs would not be stopped");
  return folder;
}

std::vector<RecordFile> openOutputs(OutputFolder& folder, const std::vector<std::string>& names) {
  // First what is there, so that a name that cannot be written is refused
  // before anything is made. Files are made in place only where no record
  // is: a record of an earlier run would not name them, and so could not
  // tell that they are not its files if this run stops before its own.
  struct stat info;
  const bool recorded = ::fstatat(folder.folder.fd, kRunRecordName, &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
  std::vector<struct stat> earlier(names.size());
  folder.slots.assign(names.size(), OutputSlot{});
  bool anyStaged = false, anyMade = false;
  for (std::size_t k = 0; k < names.size(); ++k) {
    const char* name = names[k].c_str();
    OutputSlot& slot = folder.slots[k];
    if (::fstatat(folder.folder.fd, name, &earlier[k], AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) failOutput(names[k] + ": cannot open: " + reason(errno));
      slot.way = recorded ? OutputWay::Staged : OutputWay::Direct;
    } else if (S_ISDIR(earlier[k].st_mode)) {
      failOutput(names[k] + ": cannot open: " + reason(EISDIR));
    } else if (S_ISREG(earlier[k].st_mode)) {
      // A file the user made read-only is not replaced behind their back.
      if (::faccessat(folder.folder.fd, name, W_OK, AT_EACCESS) != 0)
        failOutput(names[k] + ": cannot open: " + reason(errno));
      slot.way = OutputWay::Staged;
      slot.earlier = true;
      slot.earlierSize = earlier[k].st_size;
    } else {
      slot.way = OutputWay::Through;
    }
    anyStaged = anyStaged || slot.way == OutputWay::Staged;
    anyMade = anyMade || slot.way != OutputWay::Through;
  }
  if (anyMade && ::faccessat(folder.folder.fd, ".", W_OK | X_OK, AT_EACCESS) != 0)
    failOutput("cannot write in " + folder.shown + ": " + reason(errno) + "; " + kNothingChanged);
  if (anyStaged) openStaging(folder);
  std::vector<RecordFile> files;
  files.reserve(names.size());
  try {
    for (std::size_t k = 0; k < names.size(); ++k) {
      OutputSlot& slot = folder.slots[k];
      switch (slot.way) {
        case OutputWay::Direct: files.push_back(openDirect(folder, names[k], slot)); break;
        case OutputWay::Staged:
          files.push_back(openStagedFile(folder, names[k], slot.earlier ? &earlier[k] : nullptr, slot));
          break;
        case OutputWay::Through: files.push_back(openThrough(folder, names[k], slot)); break;
      }
    }
  } catch (const RunFailure&) {
    (void)abandonOutputs(folder, files);  // what this run made so far goes
    throw;
  }
  return files;
}

std::vector<std::string> commitOutputs(OutputFolder& folder, std::span<RecordFile> outputs,
                                       const InputBytes* input, int status, int statusIfNotPlaced) {
  bool anyPlaced = false, replacing = false;
  std::vector<bool> left(outputs.size());
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    anyPlaced = anyPlaced || toBePlaced(folder.slots[k], outputs[k]) || outputs[k].started;
    left[k] = !toBePlaced(folder.slots[k], outputs[k]);
  }
  RunRecord record;
  try {
    for (RecordFile& file : outputs)
      if (file.started) finishWriting(file);
    for (std::size_t k = 0; k < outputs.size(); ++k) {
      OutputSlot& slot = folder.slots[k];
      const RecordFile& file = outputs[k];
      if (!slot.earlier || !file.started) continue;
      slot.unchanged = file.written == slot.earlierSize && holdsTheNewBytes(folder, file);
      replacing = replacing || !slot.unchanged;
    }
    // Where the new files replace earlier ones they must be on disk first, or
    // a crash could leave neither: their data is written out and waited for
    // here, and the record's fsync below flushes the disk's cache and commits
    // the journal for all of them at once (one flush, where an fdatasync per
    // file costs a flush each). Where they replace nothing (every file of a
    // first run, and a file whose earlier version holds the same bytes), the
    // wait and the sync protect nothing (a file a crash empties fails the
    // record check) and are left out.
    if (replacing) waitForData(outputs, folder.slots);
    for (RecordFile& file : outputs) closeFile(file);
    if (!anyPlaced) {  // a run that wrote nothing, where every output exists, leaves everything as it was
      tidyStaging(folder, outputs, left);
      return {};
    }
    record = recordOf(folder, outputs, input, status);
    writeRecord(folder, recordText(record), replacing);
  } catch (const RunFailure& failure) {
    return {failure.message + "; " + abandonOutputs(folder, outputs)};
  }

  std::vector<std::string> failures, notPlaced;
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    const OutputSlot& slot = folder.slots[k];
    const std::string& name = outputs[k].name;
    if (left[k] || slot.way != OutputWay::Staged) continue;
    if (slot.unchanged) {
      // Its time set to now, as a rewrite would, so that it still looks newer
      // than the listing it came from.
      (void)::utimensat(folder.folder.fd, name.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
      continue;
    }
    const int error = putInPlace(folder, name, slot.earlier);
    if (error == 0) continue;
    notPlaced.push_back(name);
    failures.push_back(name + ": cannot put the new file in place: " + reason(error) + "; it is left as " +
                       folder.shown + "/" + kStagingFolder + "/" + name + ", and " +
                       (slot.earlier ? "the folder's " + name + " is from an earlier run" : "the folder has none"));
  }
  if (!notPlaced.empty()) {
    const std::string failure = correctRecord(folder, record, notPlaced, statusIfNotPlaced, replacing);
    if (!failure.empty()) failures.push_back(failure);
  }
  tidyStaging(folder, outputs, left);
  return failures;
}

std::string abandonOutputs(OutputFolder& folder, std::span<RecordFile> outputs) {
  if (outputs.empty()) return {};
  std::string inPlace;
  int linked = 0;
  bool removed = false;
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    RecordFile& file = outputs[k];
    OutputSlot& slot = folder.slots[k];
    if (file.fd >= 0) ::close(file.fd);
    file.fd = -1;
    file.pending.clear();
    if (slot.way == OutputWay::Direct) {
      removed = ::unlinkat(folder.folder.fd, file.name.c_str(), 0) == 0 || removed;
      slot.created = false;  // gone
    } else if (!file.started) {
      continue;
    } else if (slot.way == OutputWay::Staged) {
      removed = ::unlinkat(folder.staging.fd, file.name.c_str(), 0) == 0 || removed;
      slot.created = false;  // gone already
    } else {
      inPlace += (inPlace.empty() ? "" : ", ") + file.name;
      ++linked;
    }
  }
  std::vector<bool> left(outputs.size(), true);
  tidyStaging(folder, outputs, left);
  std::string outcome = "the output files are as they were before this run";
  if (linked > 0)
    outcome += ", but for " + inPlace + " (written in place through " + (linked == 1 ? "its link" : "their links") + ")";
  if (removed) outcome += "; this run's new files were removed";
  return outcome;
}

}  // namespace packscan
