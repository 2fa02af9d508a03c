#include "runfolder/recorded_files.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "recio/content_hash.h"
#include "runfolder/output_folder.h"

namespace packscan {
namespace {

const RecordedFile* recordedAs(const RunRecord& record, const WantedFile& wanted) {
  for (const RecordedFile& file : record.files)
    if (file.name == wanted.name && file.input == wanted.input) return &file;
  return nullptr;
}

// The whole content of a regular file; an error sets `problem`. ENOENT
// gives nullopt and no problem.
std::optional<std::string> readWhole(int folderFd, const std::string& name, std::string& problem) {
  const Descriptor fd(::openat(folderFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.fd < 0) {
    if (errno != ENOENT) problem = "cannot read " + name + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat info;
  if (::fstat(fd.fd, &info) != 0) {
    problem = "cannot read " + name + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    problem = "cannot read " + name + ": it is not a regular file";
    return std::nullopt;
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd.fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      problem = "cannot read " + name + ": " + std::strerror(errno);
      return std::nullopt;
    }
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

bool sameBytes(const RecordedFile& file, const std::string& bytes) {
  ContentHash hash;
  addBytes(hash, bytes.data(), bytes.size());
  return static_cast<std::int64_t>(bytes.size()) == file.size && digestOf(hash) == file.digest;
}

// Why a file read is not the record's: the folder got another run while it
// was read (its record changed meanwhile, or the folder checks complete again
// now), or the folder's file is not the last run's (as the check says).
std::string notTheRecords(const std::string& folder, int folderFd, const std::string& recordText) {
  FolderCheck ignored;
  const std::optional<FolderRecord> now = readFolderRecord(folderFd, ignored);
  const std::string changed = "the folder changed while it was read: another run put its files there meanwhile; "
                              "read it again when that run has ended";
  if (!now || now->text != recordText) return changed;
  const FolderCheck check = checkRunFolder(folder);
  return check.verdict == FolderVerdict::Complete ? changed : check.message;
}

}  // namespace

std::string recordDoesNotVouchFor(const std::string& name) {
  return std::string(kRunRecordName) + " does not vouch for " + name + " (it is a record of an older packscan, or "
         "was not written by a run), so nothing tells which run " + name + " is from: run packscan in it again, "
         "which writes the same report and its result.json";
}

RecordedFiles readRecordedFiles(const std::string& folder, std::span<const WantedFile> wanted) {
  RecordedFiles read;
  const Descriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.fd < 0) {
    read.problem = "cannot read the folder " + folder + ": " + std::strerror(errno);
    read.unreadable = true;
    return read;
  }
  FolderCheck check;
  std::optional<FolderRecord> record = readFolderRecord(folderFd.fd, check);
  if (!record) {
    read.problem = check.message;
    read.unreadable = check.verdict == FolderVerdict::Unreadable;
    return read;
  }
  read.record = std::move(record->record);
  for (const WantedFile& file : wanted) {
    if (folderReadHook) folderReadHook(folder, file.name);
    std::optional<std::string> bytes = readWhole(folderFd.fd, file.name, read.problem);
    if (!read.problem.empty()) {
      read.unreadable = true;
      return read;
    }
    if (!bytes && file.mayBeMissing) {
      read.bytes.push_back(std::nullopt);
      continue;
    }
    const RecordedFile* recorded = recordedAs(read.record, file);
    if (!recorded || (recorded->content == RecordedContent::Special)) {
      read.problem = recordDoesNotVouchFor(file.name);
      return read;
    }
    if (!bytes || recorded->content != RecordedContent::Bytes || !sameBytes(*recorded, *bytes)) {
      read.problem = notTheRecords(folder, folderFd.fd, record->text);
      return read;
    }
    read.bytes.push_back(std::move(bytes));
  }
  return read;
}

}  // namespace packscan
