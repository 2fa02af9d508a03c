#pragma once

#include <string>

#include "model/diagnostics.h"
#include "scan/run_scan.h"

namespace packscan {

// How writing a run folder from a result ended.
enum class FolderWriteOutcome {
  Written,
  Busy,          // another packscan (or writer) holds the folder: nothing was touched
  OtherListing,  // the folder's atp.dat holds another listing and was to be kept: nothing was touched
  Failed,        // a file could not be read, written or put in place (the message says which, and what the folder holds)
  SourceChanged, // a copy's source does not hold that run whole (any more): nothing was touched
};

struct FolderWrite {
  FolderWriteOutcome outcome = FolderWriteOutcome::Written;
  std::string message;  // empty when written
};

// Writes a run folder as packscan would have, without running it again:
// atp.dat (the listing the scan read) and the run's files (rb872.dat,
// coord1.xyz .. coord12.xyz from the scan's kept trace, result.json from its
// result), through the run folder's transaction: its lock first, so that a
// second writer (or a packscan run) is refused before anything is touched;
// atp.dat under a name of this writer's own, then renamed into place; the
// other files staged, recorded in .packscan-record with the listing's
// digest and put in place together. A folder whose atp.dat holds another
// listing keeps it unless `overwrite`. The scan must have kept its trace.
FolderWrite writeRunFolder(const std::string& directory, const std::string& listing, const ScanResult& result,
                           bool overwrite, const MessageSink& messages = {});

// Writes a copy of the run folder `from` into `directory`, through the same
// transaction. Every byte copied is checked, as read, against the digests of
// the source's run record, so the copy holds one run's files: a source whose
// record does not vouch for them all, that another run rewrites meanwhile,
// or (when `resultText` is not empty) whose result.json no longer holds those
// bytes, is not copied (SourceChanged) and the destination is not touched.
FolderWrite copyRunFolder(const std::string& from, const std::string& directory, bool overwrite,
                          const std::string& resultText, const MessageSink& messages = {});

}  // namespace packscan
