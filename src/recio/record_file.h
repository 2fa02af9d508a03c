#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "recio/content_hash.h"

namespace packscan {

// The widest input format ends in column 90. Columns beyond this many are
// dropped as a record is read, so one endless line cannot exhaust memory.
inline constexpr std::size_t kStoredColumns = 256;

// What a run read of an input file: its name, its size and the digest of its
// bytes, taken from the very bytes it read (content_hash.h).
struct InputBytes {
  std::string name;
  bool known = false;  // false for a file not read whole (a report read record by record)
  std::int64_t size = 0;
  std::uint64_t digest = 0;
};

// One sequential text file of records (lines without their terminators).
// It is backed either by a file descriptor or, for tests and fuzzing, by
// memory. An output file written in place keeps its earlier content until the
// run writes its first record to it; from then on it holds exactly this run's
// records. (A run's own output files are written aside instead and put in
// place when it ends: see output_folder.h.)
struct RecordFile {
  std::string name;
  int fd = -1;          // -1: not open (yet), or the file lives in memory
  bool memory = false;  // held in memory: for tests and fuzzing
  bool output = false;

  // Input side.
  std::string source;     // memory input: the whole content
  std::string buffer;     // file input: bytes read ahead
  std::size_t bufferPos = 0;
  bool sourceDone = false;  // no more bytes after the buffer
  std::string record;     // the current record, at most kStoredColumns long
  int lineNumber = 0;     // line number of the current record; 0 before the first
  bool wholeFile = false;     // a short file read whole into `source` at its first record
  // A file read once when it was opened (openInputOnce): `source` holds its
  // first records as they were read, each ended by LF, and `read` the size
  // and digest of all its bytes.
  bool recordsHeld = false;
  bool moreThanHeld = false;  // the file has lines beyond the records held
  bool digesting = false;     // every byte read from fd goes into `hash`
  InputBytes read;

  // Output side.
  std::string pending;    // records not yet handed to the file (all of them in memory)
  bool started = false;   // this run has written a record
  bool emptyAtStart = false;    // earlier content goes at the first record (a file written in place)
  std::int64_t staleBytes = 0;  // a file written over from its start: what it held before, cut by finishWriting
  std::int64_t written = 0;     // bytes handed to fd
  ContentHash hash;             // of the bytes handed to fd (an input being digested: of the bytes read)

  // A file has one owner: it moves, it is never copied, and its descriptor is
  // released with it. closeFile is the way to learn whether the last records
  // reached the file; the destructor only hands them over as best it can.
  RecordFile() = default;
  RecordFile(RecordFile&& other) noexcept;
  RecordFile& operator=(RecordFile&& other) noexcept;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile();
};

// Opens an input file by name (in `directory`, if given). A file that cannot
// be opened, a missing one too, throws an input RunFailure with the system's reason.
RecordFile openInputFile(const std::string& name, const std::string& directory = {});
// Opens an output file by name to be written in place, creating it if
// missing; its earlier content goes when the first record is written.
RecordFile openOutputFile(const std::string& name, const std::string& directory = {});
// Opens an input file by name and reads it whole, once: the digest covers
// every byte, and the first `heldLines` records (at most kStoredColumns each,
// so memory stays bounded whatever the file holds) are kept for reading, so
// that what the caller reads is exactly what was digested. A file that cannot
// be opened or read throws an input RunFailure. Reading past the records held
// of a longer file is a fault of the caller (std::logic_error).
RecordFile openInputOnce(const std::string& name, const std::string& directory, int heldLines);
// An input held in memory; its digest is taken at once.
RecordFile openInputMemory(const std::string& name, std::string content);
RecordFile openOutputMemory(const std::string& name);

// Reads the next record into file.record; false at end of file.
bool readRecord(RecordFile& file);
void rewindFile(RecordFile& file);

void appendRecord(RecordFile& file, std::string_view record);
// The buffer that the next records go to, each ended by LF; the first call
// marks the file as written by this run. endRecords hands a large buffer on.
std::string& beginRecords(RecordFile& file);
void endRecords(RecordFile& file);
// Hands every pending record to the file; a failure throws an output RunFailure.
void flushFile(RecordFile& file);
// Hands every pending record to the file and cuts what an earlier content
// left beyond them. A failure throws an output RunFailure.
void finishWriting(RecordFile& file);
// Flushes and releases the file; a failure of the last write or of the
// release itself throws an output RunFailure.
void closeFile(RecordFile& file);

// The records written so far to a memory output file, each ended by LF.
inline const std::string& memoryOutput(const RecordFile& file) { return file.pending; }

}  // namespace packscan
