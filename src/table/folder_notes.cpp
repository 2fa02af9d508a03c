#include "table/folder_notes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "model/diagnostics.h"

namespace packscan {
namespace {

std::vector<std::string_view> linesOf(std::string_view bytes) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

struct FileHead {
  bool exists = false;
  std::string bytes;  // at most kNotesLimit + 1 of them: one more tells a file cut at the limit
  std::string problem;
};

FileHead readHead(const std::string& path) {
  FileHead head;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // No file there, or no folder to hold one: the row's report says which.
    if (errno != ENOENT && errno != ENOTDIR) head.problem = escapeUnprintable(path) + ": cannot read: " + std::strerror(errno);
    return head;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    head.problem = escapeUnprintable(path) + ": cannot read: not a regular file";
    ::close(fd);
    return head;
  }
  head.exists = true;
  head.bytes.resize(kNotesLimit + 1);
  std::size_t got = 0;
  while (got < head.bytes.size()) {
    const ssize_t put = ::read(fd, head.bytes.data() + got, head.bytes.size() - got);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      head.problem = escapeUnprintable(path) + ": cannot read: " + std::strerror(errno);
      break;
    }
    if (put == 0) break;
    got += static_cast<std::size_t>(put);
  }
  ::close(fd);
  head.bytes.resize(got);
  return head;
}

}  // namespace

FolderNotes notesOf(std::string_view status, std::string_view messages) {
  FolderNotes notes;
  const std::vector<std::string_view> statusLines = linesOf(status.substr(0, kNotesLimit));
  notes.status = statusLines.empty() ? std::string() : std::string(statusLines[0]);
  std::string joined;
  for (const std::string_view line : linesOf(messages.substr(0, kNotesLimit))) {
    if (line.empty()) continue;
    if (!joined.empty()) joined += " | ";
    joined += line;
  }
  if (messages.size() > kNotesLimit) joined += " | ... (the file holds more)";
  notes.warnings = joined;
  return notes;
}

FolderNotesRead readFolderNotes(const std::string& folder) {
  FolderNotesRead read;
  const FileHead status = readHead(folder + "/status");
  const FileHead messages = readHead(folder + "/stderr");
  for (const FileHead* head : {&status, &messages})
    if (!head->problem.empty()) read.problems.push_back(head->problem);
  const FolderNotes both = notesOf(status.bytes, messages.bytes);
  if (status.exists) read.notes.status = both.status;
  if (messages.exists) read.notes.warnings = both.warnings;
  return read;
}

}  // namespace packscan
