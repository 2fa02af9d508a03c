#include "recio/record_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/diagnostics.h"

namespace packscan {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// A listing up to this size is read in one go and rewound without reading it again.
constexpr off_t kWholeFileLimit = 1024 * 1024;
constexpr std::size_t kFlushThreshold = 64 * 1024;

[[noreturn]] void fail(FailureKind kind, const RecordFile& file, const char* action) {
  const int error = errno;  // before anything that allocates can change it
  throw RunFailure{kind, file.name + ": cannot " + action + ": " + std::strerror(error)};
}

// Refills the read-ahead buffer; false when the source has no more bytes.
bool refill(RecordFile& file) {
  if (file.sourceDone) return false;
  file.buffer.resize(kReadChunk);
  ssize_t got;
  do {
    got = ::read(file.fd, file.buffer.data(), kReadChunk);
  } while (got < 0 && errno == EINTR);
  if (got < 0) fail(FailureKind::Input, file, "read");
  file.buffer.resize(static_cast<std::size_t>(got));
  if (file.digesting) addBytes(file.hash, file.buffer.data(), file.buffer.size());
  file.bufferPos = 0;
  if (got == 0) file.sourceDone = true;
  return got > 0;
}

void writeAll(RecordFile& file, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t put = ::write(file.fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) fail(FailureKind::Output, file, "write");
    addBytes(file.hash, data, static_cast<std::size_t>(put));
    data += put;
    size -= static_cast<std::size_t>(put);
    file.written += put;
  }
}

// Reads a short regular file whole, so that rewinding it costs nothing; a long
// one, or anything else, is read in chunks.
void readWholeIfShort(RecordFile& file) {
  struct stat info;
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kWholeFileLimit) return;
  std::string& bytes = file.source;
  bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (got > static_cast<std::size_t>(kWholeFileLimit)) break;  // it grew: read it in chunks after all
      bytes.resize(2 * got);
    }
    const ssize_t put = ::read(file.fd, bytes.data() + got, bytes.size() - got);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) fail(FailureKind::Input, file, "read");
    if (put == 0) {
      bytes.resize(got);
      file.wholeFile = true;
      if (file.digesting) addBytes(file.hash, bytes.data(), bytes.size());
      return;
    }
    got += static_cast<std::size_t>(put);
  }
  bytes.clear();
  if (::lseek(file.fd, 0, SEEK_SET) < 0) fail(FailureKind::Input, file, "rewind");
}

std::string pathOf(const std::string& name, const std::string& directory) {
  return directory.empty() ? name : directory + "/" + name;
}

void swapContents(RecordFile& a, RecordFile& b) noexcept {
  std::swap(a.name, b.name);
  std::swap(a.fd, b.fd);
  std::swap(a.memory, b.memory);
  std::swap(a.wholeFile, b.wholeFile);
  std::swap(a.recordsHeld, b.recordsHeld);
  std::swap(a.moreThanHeld, b.moreThanHeld);
  std::swap(a.digesting, b.digesting);
  std::swap(a.read, b.read);
  std::swap(a.output, b.output);
  std::swap(a.source, b.source);
  std::swap(a.buffer, b.buffer);
  std::swap(a.bufferPos, b.bufferPos);
  std::swap(a.sourceDone, b.sourceDone);
  std::swap(a.record, b.record);
  std::swap(a.lineNumber, b.lineNumber);
  std::swap(a.pending, b.pending);
  std::swap(a.started, b.started);
  std::swap(a.emptyAtStart, b.emptyAtStart);
  std::swap(a.staleBytes, b.staleBytes);
  std::swap(a.written, b.written);
  std::swap(a.hash, b.hash);
}

}  // namespace

RecordFile::RecordFile(RecordFile&& other) noexcept { swapContents(*this, other); }

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
  RecordFile taken(std::move(other));
  swapContents(*this, taken);
  return *this;  // `taken` now holds the file this one held, and releases it
}

RecordFile::~RecordFile() {
  if (fd < 0) return;
  try {
    closeFile(*this);
  } catch (const RunFailure&) {
    // Nobody is left to tell; a caller who cares closes the file itself.
  }
}

RecordFile openInputFile(const std::string& name, const std::string& directory) {
  RecordFile file;
  file.name = name;
  const std::string path = pathOf(name, directory);
  // O_NONBLOCK: opening a pipe that has no writer must not wait for one.
  // It changes nothing for a regular file.
  file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file.fd < 0) fail(FailureKind::Input, file, "open");
  // A pipe or a device cannot be rewound, and one such as /dev/zero never
  // ends: refuse it before any output file is touched. (A directory fails at
  // its first read, which says so.)
  struct stat info;
  if (::fstat(file.fd, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    throw RunFailure{FailureKind::Input, name + ": cannot read: it is a pipe or a device, not a regular file"};
  }
  return file;
}

RecordFile openOutputFile(const std::string& name, const std::string& directory) {
  RecordFile file;
  file.name = name;
  file.output = true;
  file.emptyAtStart = true;
  file.fd = ::open(pathOf(name, directory).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (file.fd < 0) fail(FailureKind::Output, file, "open");
  return file;
}

RecordFile openInputOnce(const std::string& name, const std::string& directory, int heldLines) {
  RecordFile file = openInputFile(name, directory);
  file.digesting = true;
  std::string records;
  int lines = 0;
  bool more = false;
  while (readRecord(file)) {  // to the end, so that the digest covers every byte
    if (lines == heldLines) {
      more = true;
      continue;
    }
    records += file.record;
    records += '\n';
    ++lines;
  }
  RecordFile held;
  held.name = name;
  held.memory = true;
  held.recordsHeld = true;
  held.moreThanHeld = more;
  held.source = std::move(records);
  held.read = {name, true, static_cast<std::int64_t>(file.hash.length), digestOf(file.hash)};
  return held;
}

RecordFile openInputMemory(const std::string& name, std::string content) {
  RecordFile file;
  file.name = name;
  file.memory = true;
  file.source = std::move(content);
  ContentHash hash;
  addBytes(hash, file.source.data(), file.source.size());
  file.read = {name, true, static_cast<std::int64_t>(hash.length), digestOf(hash)};
  return file;
}

RecordFile openOutputMemory(const std::string& name) {
  RecordFile file;
  file.name = name;
  file.memory = true;
  file.output = true;
  return file;
}

bool readRecord(RecordFile& file) {
  if (file.recordsHeld) {
    if (file.bufferPos >= file.source.size()) {
      if (file.moreThanHeld)
        throw std::logic_error(file.name + ": read beyond the " + std::to_string(file.lineNumber) + " lines held");
      return false;
    }
    const std::size_t end = file.source.find('\n', file.bufferPos);
    file.record.assign(file.source, file.bufferPos, end - file.bufferPos);
    file.bufferPos = end + 1;
    ++file.lineNumber;
    return true;
  }
  if (!file.memory && !file.wholeFile && file.lineNumber == 0 && file.buffer.empty() && !file.sourceDone)
    readWholeIfShort(file);
  const bool inMemory = file.memory || file.wholeFile;
  std::string& bytes = inMemory ? file.source : file.buffer;
  if (file.bufferPos >= bytes.size() && (inMemory || !refill(file))) return false;

  file.record.clear();
  bool lastWasCarriageReturn = false;
  for (;;) {
    if (file.bufferPos >= bytes.size() && (inMemory || !refill(file))) break;
    const char* start = bytes.data() + file.bufferPos;
    const std::size_t available = bytes.size() - file.bufferPos;
    const void* newline = std::memchr(start, '\n', available);
    const std::size_t length =
        newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - start) : available;
    if (length > 0) lastWasCarriageReturn = start[length - 1] == '\r';
    const std::size_t room = kStoredColumns + 1 - std::min(file.record.size(), kStoredColumns + 1);
    file.record.append(start, std::min(length, room));
    file.bufferPos += length;
    if (newline) {
      ++file.bufferPos;
      break;
    }
  }
  // A carriage return ending the line belongs to the terminator, not the record.
  if (lastWasCarriageReturn && file.record.size() <= kStoredColumns) file.record.pop_back();
  if (file.record.size() > kStoredColumns) file.record.resize(kStoredColumns);
  ++file.lineNumber;
  return true;
}

void rewindFile(RecordFile& file) {
  file.bufferPos = 0;
  file.lineNumber = 0;
  file.record.clear();
  if (file.memory || file.wholeFile) return;
  if (::lseek(file.fd, 0, SEEK_SET) < 0) fail(FailureKind::Input, file, "rewind");
  file.buffer.clear();
  file.sourceDone = false;
}

std::string& beginRecords(RecordFile& file) {
  if (!file.started && file.emptyAtStart && file.fd >= 0) {
    // Earlier content goes only now, when this run has something to put in its place.
    struct stat info;
    if (::fstat(file.fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 && ::ftruncate(file.fd, 0) != 0)
      fail(FailureKind::Output, file, "empty");
  }
  file.started = true;
  return file.pending;
}

void endRecords(RecordFile& file) {
  if (file.fd >= 0 && file.pending.size() >= kFlushThreshold) flushFile(file);
}

void appendRecord(RecordFile& file, std::string_view record) {
  std::string& out = beginRecords(file);
  out.append(record);
  out.push_back('\n');
  endRecords(file);
}

void flushFile(RecordFile& file) {
  if (file.fd < 0 || file.pending.empty()) return;
  std::string data;
  data.swap(file.pending);  // what failed to go out is not offered twice
  writeAll(file, data.data(), data.size());
}

void finishWriting(RecordFile& file) {
  if (file.fd < 0) return;
  flushFile(file);
  if (file.staleBytes > file.written && ::ftruncate(file.fd, file.written) != 0) fail(FailureKind::Output, file, "write");
  file.staleBytes = 0;
}

void closeFile(RecordFile& file) {
  if (file.fd < 0) return;
  const int fd = file.fd;
  try {
    flushFile(file);
  } catch (...) {
    ::close(fd);
    file.fd = -1;
    throw;
  }
  file.fd = -1;
  if (::close(fd) != 0 && file.output) fail(FailureKind::Output, file, "write");
}

}  // namespace packscan
