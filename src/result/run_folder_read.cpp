#include "result/run_folder_read.h"

#include <vector>

#include "recio/content_hash.h"
#include "result/result_file.h"
#include "result/result_read.h"
#include "runfolder/recorded_files.h"

namespace packscan {
namespace {

constexpr const char* kListingName = "atp.dat";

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

}  // namespace

RunFolderRead readRunFolder(const std::string& folder) {
  RunFolderRead read;
  const WantedFile wanted[] = {{kResultFileName, false, false}, {kListingName, true, true}};
  RecordedFiles files = readRecordedFiles(folder, wanted);
  if (!files.problem.empty()) {
    read.problem = folder + ": " + files.problem;
    return read;
  }
  ResultFileRead result = readResultText(*files.bytes[0], folder + "/" + kResultFileName);
  if (!result.result) {
    read.problem = result.problem;
    return read;
  }
  // The result must be of the listing beside it, or (the listing packed away
  // since) of the one the record names: a record can vouch for a result.json
  // put there from another run.
  const std::string resultDigest = digestText(result.result->input.digest);
  const RecordedFile* recorded = recordedListing(files.record);
  const std::optional<std::string>& listing = files.bytes[1];
  const std::string listingDigest = listing ? digestOfBytes(*listing) : recorded ? digestText(recorded->digest) : "";
  if (!listingDigest.empty() && listingDigest != resultDigest) {
    read.problem = folder + ": " + kResultFileName + " is the result of another listing than " +
                   (listing ? std::string(kListingName) : "the one its record names") + " (its input digest is " +
                   resultDigest + ", the listing's " + listingDigest + "): the folder holds files of two runs; " +
                   "run packscan in it again, which writes the same report and its result.json";
    return read;
  }
  read.result = std::move(result.result);
  read.exitStatus = result.exitStatus;
  read.listing = std::move(files.bytes[1]);
  return read;
}

}  // namespace packscan
