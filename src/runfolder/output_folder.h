#pragma once

#include <span>
#include <string>
#include <vector>

#include "model/diagnostics.h"
#include "recio/record_file.h"

namespace packscan {

// The hidden names a run keeps in its folder besides the run record
// (run_record.h). Each is opened from the folder's descriptor without
// following a link, so a run never writes outside its folder through them.
inline constexpr const char* kLockName = ".packscan-lock";
// The new output files are written here and moved in when the run ends; the
// earlier files they replace stay here, and the next run writes over them, so
// that no run pays for freeing the blocks of the files it replaces.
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
struct OutputSlot {
  bool staged = false;   // written in the staging folder and moved in at the end; else written in place
  bool earlier = false;  // staged: an earlier file of that name is there, to be exchanged with the new one
  bool created = false;  // staged: its staging file is new, made by this run
  bool special = false;  // in place: a device or a pipe, which holds no content to check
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

// Opens the output files of a run. A file that holds earlier content, or none
// yet, is written in the staging folder; a link (symbolic or hard), a device
// or a pipe is written in place, through the link, as the user set it up.
// Everything that could stop the run from putting its files in place is
// checked here first: a failure throws an Output RunFailure before anything
// in the folder has changed.
std::vector<RecordFile> openOutputs(OutputFolder& folder, const std::vector<std::string>& names);

// Ends a run that has a result to show: every write is checked and, where a
// new file replaces an earlier one, the new files are on disk first; then
// the run record names their content, and each file this run wrote replaces
// the earlier one (exchanged with it), so a stop at any moment leaves a
// folder that the record accounts for. A failure before the first
// replacement leaves the earlier files in place (as abandonOutputs does);
// one after it leaves the file in the staging folder and says so. Gives a
// diagnostic per failure; none when all went well. `input` (the listing, as
// the run read it: its size and the digest of the bytes read) is recorded
// too, to tell later whether it changed.
std::vector<std::string> commitOutputs(OutputFolder& folder, std::span<RecordFile> outputs,
                                       const InputBytes* input, int status);

// Ends a run whose files must not replace the earlier ones (an output
// failure, an internal error): releases them and removes the unfinished new
// ones. Gives what the folder holds now, to follow the diagnostic; empty when
// no output file was opened.
std::string abandonOutputs(OutputFolder& folder, std::span<RecordFile> outputs);

}  // namespace packscan
