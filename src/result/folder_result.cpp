#include "result/folder_result.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "model/diagnostics.h"
#include "result/result_file.h"
#include "result/result_read.h"
#include "recio/content_hash.h"
#include "runfolder/recorded_files.h"
#include "runfolder/run_record.h"

namespace packscan {
namespace {

constexpr const char* kReportName = "rb872.dat";
constexpr const char* kListingName = "atp.dat";

bool holds(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string digestOfBytes(const std::string& bytes) {
  ContentHash hash;
  addBytes(hash, bytes.data(), bytes.size());
  return digestText(digestOf(hash));
}

const RecordedFile* recordedListing(const RunRecord& record) {
  for (const RecordedFile& file : record.files)
    if (file.input && file.name == kListingName && file.content == RecordedContent::Bytes) return &file;
  return nullptr;
}

// Whether the folder holds something under the name (a link counts as
// itself); 0, or the error that keeps us from knowing.
int presence(int folderFd, const char* name, bool& present) {
  struct stat info;
  present = ::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
  return present || errno == ENOENT ? 0 : errno;
}

}  // namespace

std::string_view folderStateName(FolderState state) {
  switch (state) {
    case FolderState::Complete: return "complete";
    case FolderState::NoFolder: return "no-folder";
    case FolderState::NoReport: return "no-report";
    case FolderState::NoResult: return "no-result";
    case FolderState::Unreadable: return "unreadable";
    case FolderState::Unfinished: return "unfinished";
    case FolderState::NotAResult: return "not-a-report";
    case FolderState::Stale: break;
  }
  return "stale";
}

FolderResult readFolderResult(const std::string& folder) {
  FolderResult read;
  const std::string shown = folder.empty() ? "\"\"" : escapeUnprintable(folder);
  auto fail = [&](FolderState state, const std::string& why) {
    read.state = state;
    read.problem = shown + ": " + why;
    return read;
  };
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return fail(FolderState::NoFolder, "no such folder");
    return fail(FolderState::Unreadable, std::string("cannot look at the folder: ") + std::strerror(errno));
  }
  // A user who names the report or another file of a run means its folder.
  if (!S_ISDIR(info.st_mode))
    return fail(FolderState::NoFolder, "a file, not a run folder: give the folder that holds it");
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return fail(FolderState::Unreadable, std::string("cannot read the folder: ") + std::strerror(errno));
  bool hasResult = false, hasReport = false, hasListing = false;
  int error = presence(folderFd, kResultFileName, hasResult);
  if (error == 0) error = presence(folderFd, kReportName, hasReport);
  if (error == 0) error = presence(folderFd, kListingName, hasListing);
  ::close(folderFd);
  if (error != 0) return fail(FolderState::Unreadable, std::string("cannot look at its files: ") + std::strerror(error));

  const FolderCheck check = checkRunFolder(folder);
  if (check.verdict == FolderVerdict::Unreadable) return fail(FolderState::Unreadable, check.message);
  if (check.verdict == FolderVerdict::Incomplete &&
      (holds(check.stale, kResultFileName) || check.inputChanged || check.unaccounted))
    return fail(FolderState::Stale, check.message);
  if (!holds(check.outputs, kResultFileName)) {
    // No run record names result.json: whatever the folder holds comes from
    // a packscan before 0.10, or from elsewhere. Its one way back is a run.
    const std::string runAgain(kRunAgain);
    if (hasResult && check.verdict == FolderVerdict::NoRecord)
      return fail(FolderState::Stale, check.message + "; " + runAgain);
    if (hasResult)
      return fail(FolderState::Stale, std::string(kRunRecordName) +
                                          " does not name result.json: the last run, a packscan before 0.10, did "
                                          "not write it, so it is not known to be that run's; " + runAgain);
    if (!hasReport) return fail(FolderState::NoReport, "no result.json and no report: the run did not start");
    if (!hasListing)
      return fail(FolderState::NoResult,
                  "no result.json (a run of packscan before 0.10), and no atp.dat: put the run's listing back as "
                  "atp.dat and " + runAgain);
    return fail(FolderState::NoResult, "no result.json (a run of packscan before 0.10): " + runAgain);
  }
  if (!hasResult)  // recorded as not written by the last run: a run that ended before it wrote one
    return fail(FolderState::Unfinished, "the last run (exit status " + std::to_string(check.runStatus) +
                                             ") wrote no result.json");

  // result.json and atp.dat are read once each, and the very bytes read are
  // checked against the record (read again for this): a run that replaces
  // them meanwhile makes the read fail, never pair one run's result with
  // another run's listing.
  const WantedFile wanted[] = {{kResultFileName, false, false}, {kListingName, true, true}};
  RecordedFiles files = readRecordedFiles(folder, wanted);
  if (!files.problem.empty())
    return fail(files.unreadable ? FolderState::Unreadable : FolderState::Stale, files.problem);
  ResultFileRead file = readResultText(*files.bytes[0], folder + "/" + kResultFileName);
  if (!file.result) {
    read.state = file.unreadable ? FolderState::Unreadable : FolderState::NotAResult;
    read.problem = escapeUnprintable(file.problem);
    if (!file.unreadable) read.problem += "; " + std::string(kRunAgain);
    return read;
  }
  // The result must be of the listing beside it, or (the listing packed away
  // since) of the one the record names: a record can vouch for a result.json
  // put there from another run.
  const std::string resultDigest = digestText(file.result->input.digest);
  const std::optional<std::string>& listing = files.bytes[1];
  const RecordedFile* recorded = recordedListing(files.record);
  const std::string listingDigest = listing ? digestOfBytes(*listing) : recorded ? digestText(recorded->digest) : "";
  if (!listingDigest.empty() && listingDigest != resultDigest)
    return fail(FolderState::Stale, std::string(kResultFileName) + " is the result of another listing than " +
                                        (listing ? std::string(kListingName) : "the one its record names") +
                                        " (its input digest is " + resultDigest + ", the listing's " + listingDigest +
                                        "): the folder holds files of two runs; " + std::string(kRunAgain));
  if (file.result->failure)
    return fail(FolderState::Unfinished, "the run did not finish (exit status " + std::to_string(file.exitStatus) +
                                             "): " + escapeUnprintable(file.result->failure->message));
  read.state = FolderState::Complete;
  read.result = std::move(file.result);
  read.listing = std::move(files.bytes[1]);
  return read;
}

}  // namespace packscan
