#include "run/result_folder.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "output/run_files.h"
#include "recio/content_hash.h"
#include "result/result_file.h"
#include "run/packscan_run.h"
#include "runfolder/output_folder.h"
#include "runfolder/recorded_files.h"
#include "runfolder/run_record.h"

namespace packscan {
namespace {

constexpr const char* kListingName = "atp.dat";

std::string reason(int error) { return std::strerror(error); }

// The bytes of a file of the folder (through a link, as the program reads its
// listing); nullopt when there is none. A file that cannot be read throws.
std::optional<std::string> readFileAt(int folderFd, const std::string& shown, const char* name) {
  const int fd = ::openat(folderFd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return std::nullopt;
  if (fd < 0) throw RunFailure{FailureKind::Input, shown + "/" + name + ": cannot read: " + reason(errno)};
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      throw RunFailure{FailureKind::Input, shown + "/" + name + ": cannot read: " + reason(error)};
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

void writeAllTo(int fd, const std::string& bytes, const std::string& shown) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) throw RunFailure{FailureKind::Output, shown + ": cannot write: " + reason(errno)};
    done += static_cast<std::size_t>(put);
  }
}

// Writes the listing under a name of this writer's own, then renames it over
// atp.dat: a reader sees the earlier listing or the whole new one, and no
// other writer's temporary file is ever this one's. Where it replaces an
// earlier listing the new one is on disk before the rename; in a folder
// without one (every run folder of a screen) there is nothing to keep, and
// the sync, a journal commit per folder, is left out, as for the outputs.
void placeListing(const OutputFolder& folder, const std::string& listing, bool replacing) {
  std::random_device random;
  std::string name;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    name = std::string(".") + kListingName + "." + std::to_string(::getpid()) + "." + std::to_string(random());
    fd = ::openat(folder.folder.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  const std::string shown = folder.shown + "/" + kListingName;
  if (fd < 0) throw RunFailure{FailureKind::Output, shown + ": cannot write: " + reason(errno)};
  try {
    writeAllTo(fd, listing, shown);
    if (replacing && ::fsync(fd) != 0)
      throw RunFailure{FailureKind::Output, shown + ": cannot write: " + reason(errno)};
  } catch (const RunFailure&) {
    ::close(fd);
    (void)::unlinkat(folder.folder.fd, name.c_str(), 0);
    throw;
  }
  const int closed = ::close(fd);
  if (closed != 0 || ::renameat(folder.folder.fd, name.c_str(), folder.folder.fd, kListingName) != 0) {
    const int error = errno;
    (void)::unlinkat(folder.folder.fd, name.c_str(), 0);
    throw RunFailure{FailureKind::Output, shown + ": cannot write: " + reason(error)};
  }
}

std::string joined(const std::vector<std::string>& messages) {
  std::string text;
  for (const std::string& message : messages) text += (text.empty() ? "" : "; ") + message;
  return text;
}

// The transaction of a run folder for a writer that has the run's files at
// hand: the lock, the listing, the staged outputs that `fill` writes, the
// record.
FolderWrite writeFolder(const std::string& directory, const std::string& listing, int status, bool overwrite,
                        const MessageSink& messages, const std::function<void(std::vector<RecordFile>&)>& fill) {
  OutputFolder folder;
  try {
    folder = lockOutputFolder(directory, messages);
  } catch (const RunFailure& failure) {
    return {failure.kind == FailureKind::Busy ? FolderWriteOutcome::Busy : FolderWriteOutcome::Failed,
            failure.message};
  }
  std::vector<RecordFile> outputs;
  try {
    const std::optional<std::string> earlier = readFileAt(folder.folder.fd, folder.shown, kListingName);
    if (earlier && *earlier != listing && !overwrite)
      return {FolderWriteOutcome::OtherListing, folder.shown + "/" + kListingName + " holds another listing"};
    // Everything that could stop the files from being put in place is checked
    // before the listing changes.
    outputs = openOutputs(folder, runOutputNames());
    if (!earlier || *earlier != listing) placeListing(folder, listing, earlier.has_value());
    fill(outputs);
  } catch (const RunFailure& failure) {
    const std::string outcome = abandonOutputs(folder, outputs);
    return {FolderWriteOutcome::Failed, outcome.empty() ? failure.message : failure.message + "; " + outcome};
  }
  ContentHash hash;
  addBytes(hash, listing.data(), listing.size());
  const InputBytes input{kListingName, true, static_cast<std::int64_t>(listing.size()), digestOf(hash)};
  const std::vector<std::string> failures =
      commitOutputs(folder, outputs, &input, status, statusIfNotPlaced(status));
  if (!failures.empty()) return {FolderWriteOutcome::Failed, joined(failures)};
  return {};
}

// Writes the run's outputs, open in the order of runOutputNames(), with the
// writers a run folder's files come from: the report and coordinate files
// from the scan's events, then result.json.
void writeOutputs(std::vector<RecordFile>& outputs, const ScanResult& result, int status) {
  RunFiles files{{&outputs[0]}, {}};
  for (int k = 1; k <= kOrientationSteps; ++k) files.xyz.files[k - 1] = &outputs[static_cast<std::size_t>(k)];
  RunContext context;
  addObserver(context, runFilesObserver(files));
  replayScan(result, context);
  writeResultFile(outputs.back(), result, status);
}

// The run's outputs, written in memory.
std::vector<RecordFile> outputsInMemory(const ScanResult& result, int status) {
  std::vector<RecordFile> outputs;
  for (const std::string& name : runOutputNames()) outputs.push_back(openOutputMemory(name));
  writeOutputs(outputs, result, status);
  return outputs;
}

}  // namespace

KeptRunFiles keptRunFiles(const std::string& listing, const ScanResult& result) {
  if (!result.trace.kept) throw RunFailure{FailureKind::Output, "the scan kept no trace of its events, so its files cannot be made"};
  const int status = result.failure ? exitStatusOf(result.failure->kind) : kExitNormal;
  std::vector<RecordFile> outputs = outputsInMemory(result, status);
  // As a first run's record: the listing read, then every output written.
  RunRecord record;
  record.status = status;
  ContentHash hash;
  addBytes(hash, listing.data(), listing.size());
  record.files.push_back({kListingName, true, RecordedContent::Bytes, static_cast<std::int64_t>(listing.size()),
                          digestOf(hash)});
  for (const RecordFile& file : outputs) {
    const std::string& bytes = memoryOutput(file);
    ContentHash content;
    addBytes(content, bytes.data(), bytes.size());
    record.files.push_back({file.name, false, RecordedContent::Bytes, static_cast<std::int64_t>(bytes.size()),
                            digestOf(content)});
  }
  return {memoryOutput(outputs.back()), recordText(record)};
}

FolderWrite writeRunFolder(const std::string& directory, const std::string& listing, const ScanResult& result,
                           bool overwrite, const MessageSink& messages) {
  if (!result.trace.kept)
    return {FolderWriteOutcome::Failed, "the scan kept no trace of its events, so its files cannot be written"};
  const int status = result.failure ? exitStatusOf(result.failure->kind) : kExitNormal;
  return writeFolder(directory, listing, status, overwrite, messages,
                     [&](std::vector<RecordFile>& outputs) { writeOutputs(outputs, result, status); });
}

FolderWrite copyRunFolder(const std::string& from, const std::string& directory, bool overwrite,
                          const std::string& resultText, const MessageSink& messages) {
  std::vector<WantedFile> wanted = {{kListingName, true, false}};
  for (const std::string& name : runOutputNames()) wanted.push_back({name, false, false});
  // Every byte copied is the recorded run's, checked as read: a run that
  // replaces the files meanwhile makes the read fail, never the copy mix.
  RecordedFiles source = readRecordedFiles(from, wanted);
  if (source.problem.empty() && !resultText.empty() && *source.bytes.back() != resultText)
    source.problem = std::string(kResultFileName) + " holds another run's result now";
  if (!source.problem.empty()) return {FolderWriteOutcome::SourceChanged, from + ": " + source.problem};
  const std::string& listing = *source.bytes.front();
  return writeFolder(directory, listing, source.record.status, overwrite, messages,
                     [&](std::vector<RecordFile>& outputs) {
                       for (std::size_t k = 0; k < outputs.size(); ++k) {
                         // also an empty one: the copy is this writer's, not an earlier file
                         beginRecords(outputs[k]) += *source.bytes[k + 1];
                         endRecords(outputs[k]);
                       }
                     });
}

}  // namespace packscan
