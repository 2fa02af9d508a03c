#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/diagnostics.h"
#include "recio/record_file.h"

namespace packscan {

// The hidden names a run keeps in its folder besides the run record
// (run_record.h). Each is opened from the folder's descriptor without
// following a link, so a run never writes outside its folder through them.
// The lock file stays after the run: a folder that holds it but no record is
// one where a run started and did not record its end (checkRunFolder).
inline constexpr const char* kLockName = ".packscan-lock";
// The new files that replace earlier ones are written here and exchanged
// with them when the run ends; the earlier files then stay here, and the
// next run writes over them, so that no run pays for freeing the blocks of
// the files it replaces.
inline constexpr const char* kStagingFolder = ".packscan-previous";

// A file descriptor that closes itself.
struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  explicit Descriptor(int value) : fd(value) {}
  Descriptor(Descriptor&& other) noexcept : fd(other.fd) { other.fd = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor();
};

// How one output file reaches its name.
enum class OutputWay {
  Direct,   // nothing of that name and no record in the folder: made under its name by this run, written there
  Staged,   // written in the staging folder and put in place when the run ends
  Through,  // a symbolic link, a device or a pipe the user set up: written through it, in place
};

struct OutputSlot {
  OutputWay way = OutputWay::Direct;
  bool earlier = false;  // staged: an earlier file of that name is there, to be exchanged with the new one
  std::int64_t earlierSize = 0;  // staged: its size when the run began
  bool unchanged = false;  // staged: the new file holds the earlier one's very bytes, which stay under the name
  bool created = false;  // direct: the file is this run's; staged: its staging file is new, made by this run
  bool special = false;  // through: a device or a pipe, which holds no content to check
};

// A run folder while one run holds it.
struct OutputFolder {
  std::string shown;  // the folder's absolute path, for messages
  Descriptor folder;
  Descriptor lock;
  Descriptor staging;
  unsigned user = 0;  // the effective user id, who owns what the staging folder holds
  std::vector<OutputSlot> slots;  // one per file that openOutputs gave, in its order
};

// Opens the folder (the working directory when empty) and takes its lock,
// which lasts as long as the descriptor and dies with the process. A folder
// that another run holds is refused with a Busy RunFailure; one whose lock
// cannot be made, with an Output RunFailure. Neither changes anything there.
// A file system that takes no locks is warned about on `messages`.
OutputFolder lockOutputFolder(const std::string& directory, const MessageSink& messages);

// Opens the output files of a run. In a folder without a run record, a name
// that holds nothing is made by this run (O_EXCL, no link followed) and
// written in place: nothing there is replaced, so there is nothing to
// protect until the record names the files. A regular file that holds earlier
// content (whatever its number of names: a hard-linked backup shares its
// inode), and every name in a folder with a record, is written in the staging
// folder; a symbolic link, a device or a pipe is written through, in place,
// as the user set it up. Everything that could stop the run from putting its
// files in place is checked first: a failure throws an Output RunFailure and
// leaves the folder as it was.
std::vector<RecordFile> openOutputs(OutputFolder& folder, const std::vector<std::string>& names);

// Ends a run that has a result to show. Every write is checked and, where a
// new file replaces an earlier one with other bytes, the new files are on
// disk first (an earlier file that already holds the new bytes, and has no
// other name, stays under its name with its time set to now); then
// the run record names their content (written last of all in a first run),
// and each staged file replaces the earlier one (exchanged with it), so a
// stop at any moment leaves a folder that the record accounts for. A failure
// before the first replacement leaves the earlier files in place and removes
// the new ones (as abandonOutputs does). A file that cannot be put in place
// stays in the staging folder, and the record is written again with
// `statusIfNotPlaced`, the status the run then ends with, and names that
// file as not the run's. Gives a diagnostic per failure; none when all went
// well. `input` (the listing, as the run read it: its size and the digest of
// the bytes read) is recorded too, to tell later whether it changed.
std::vector<std::string> commitOutputs(OutputFolder& folder, std::span<RecordFile> outputs,
                                       const InputBytes* input, int status, int statusIfNotPlaced);

// Ends a run whose files must not replace the earlier ones (an output
// failure, an internal error): releases them and removes the new ones,
// those made in place too. Gives what the folder holds now, to follow the
// diagnostic; empty when no output file was opened.
std::string abandonOutputs(OutputFolder& folder, std::span<RecordFile> outputs);

}  // namespace packscan
