#include "runfolder/run_record.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "recio/content_hash.h"
#include "runfolder/output_folder.h"

namespace packscan {
namespace {

constexpr std::string_view kFirstLine = "packscan run record 1";
// A record names a handful of files; anything longer is not one.
constexpr off_t kRecordLimit = 64 * 1024;

std::vector<std::string_view> wordsOf(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  while (start < line.size()) {
    const std::size_t end = std::min(line.find(' ', start), line.size());
    if (end > start) words.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

template <typename Number>
bool parseNumber(std::string_view text, Number& value, int base = 10) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size();
}

std::optional<RecordedFile> parseFile(const std::vector<std::string_view>& words) {
  if (words.size() < 3 || (words[0] != "input" && words[0] != "output")) return std::nullopt;
  RecordedFile file;
  file.input = words[0] == "input";
  file.name = std::string(words[1]);
  if (words.size() == 3 && words[2] == "unwritten") {
    file.content = RecordedContent::Unwritten;
  } else if (words.size() == 3 && words[2] == "special") {
    file.content = RecordedContent::Special;
  } else if (words.size() == 3 && words[2] == "unplaced" && !file.input) {
    file.content = RecordedContent::NotPlaced;
  } else if (words.size() != 4 || words[3].size() != 16 || !parseNumber(words[2], file.size) || file.size < 0 ||
             !parseNumber(words[3], file.digest, 16)) {
    return std::nullopt;
  }
  return file;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// Reads the record of the folder open as `folderFd`; the error is set when
// the record exists but cannot be read.
std::optional<std::string> readRecordText(int folderFd, int& error) {
  error = 0;
  const int fd = ::openat(folderFd, kRunRecordName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) error = errno;
    return std::nullopt;
  }
  std::string text;
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode) || info.st_size > kRecordLimit) {
    error = EINVAL;  // not a record packscan wrote
  } else {
    text.resize(static_cast<std::size_t>(info.st_size));
    ssize_t got = 0;
    do got = ::pread(fd, text.data(), text.size(), 0);
    while (got < 0 && errno == EINTR);
    if (got < 0) error = errno;
    else text.resize(static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (error != 0) return std::nullopt;
  return text;
}

// Whether the file `name` holds what the record says; false also when it is
// missing. A file that cannot be read sets `error`.
bool matchesRecord(int folderFd, const RecordedFile& file, int& error) {
  struct stat info;
  if (::fstatat(folderFd, file.name.c_str(), &info, 0) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) error = errno;
    return false;
  }
  if (file.content == RecordedContent::Special) return !S_ISREG(info.st_mode);
  if (file.content == RecordedContent::Unwritten || file.content == RecordedContent::NotPlaced) return false;
  if (!S_ISREG(info.st_mode) || info.st_size != file.size) return false;
  const int fd = ::openat(folderFd, file.name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return false;
  }
  ContentHash hash;
  error = addFileContent(hash, fd);
  ::close(fd);
  return error == 0 && digestOf(hash) == file.digest;
}

FolderCheck unreadable(const std::string& what, int error) {
  FolderCheck check;
  check.verdict = FolderVerdict::Unreadable;
  check.message = "cannot read " + what + ": " + std::strerror(error);
  return check;
}

}  // namespace

// Plain appends, no stream: a stream would set up the C++ locale, a cost
// every run would pay for a text of a few lines.
std::string recordText(const RunRecord& record) {
  std::string text = std::string(kFirstLine) + "\nstatus " + std::to_string(record.status) + "\n";
  for (const RecordedFile& file : record.files) {
    text += (file.input ? "input " : "output ") + file.name + ' ';
    switch (file.content) {
      case RecordedContent::Bytes: text += std::to_string(file.size) + ' ' + digestText(file.digest); break;
      case RecordedContent::Unwritten: text += "unwritten"; break;
      case RecordedContent::Special: text += "special"; break;
      case RecordedContent::NotPlaced: text += "unplaced"; break;
    }
    text += '\n';
  }
  return text;
}

std::optional<RunRecord> parseRecord(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) return std::nullopt;  // cut short: every line ends
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (lines.size() < 2 || lines[0] != kFirstLine) return std::nullopt;
  const std::vector<std::string_view> status = wordsOf(lines[1]);
  RunRecord record;
  if (status.size() != 2 || status[0] != "status" || !parseNumber(status[1], record.status)) return std::nullopt;
  for (std::size_t k = 2; k < lines.size(); ++k) {
    const std::optional<RecordedFile> file = parseFile(wordsOf(lines[k]));
    if (!file) return std::nullopt;
    record.files.push_back(*file);
  }
  return record;
}

std::optional<FolderRecord> readFolderRecord(int folderFd, FolderCheck& check) {
  int error = 0;
  std::optional<std::string> text = readRecordText(folderFd, error);
  if (!text) {
    if (error != 0) {
      check = unreadable(std::string(kRunRecordName), error);
      return std::nullopt;
    }
    // A run takes the folder's lock before it makes any file and records its
    // files at its end: a lock without a record is a run that was stopped or
    // failed before that. (Without either, the files are an older packscan's.)
    check = FolderCheck{};
    if (::faccessat(folderFd, kLockName, F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
      check.verdict = FolderVerdict::Incomplete;
      check.unaccounted = true;
      check.message = std::string("incomplete: a packscan run started here (") + kLockName + ") but left no " +
                      kRunRecordName + ": it was stopped or failed before it recorded its files, so none of them is " +
                      "known to be complete";
      return std::nullopt;
    }
    check.message = std::string("no ") + kRunRecordName +
                    ": no packscan run has put its files in place here, so they are not known to come from one run";
    return std::nullopt;
  }
  std::optional<RunRecord> record = parseRecord(*text);
  if (!record) {
    check = FolderCheck{};
    check.verdict = FolderVerdict::Incomplete;
    check.unaccounted = true;
    check.message = std::string("incomplete: ") + kRunRecordName + " is damaged, so the files are not known to "
                    "come from one run";
    return std::nullopt;
  }
  return FolderRecord{std::move(*text), std::move(*record)};
}

FolderCheck checkRunFolder(const std::string& folder) {
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return unreadable("the folder " + folder, errno);
  FolderCheck check;
  const std::optional<FolderRecord> read = readFolderRecord(folderFd, check);
  if (!read) {
    ::close(folderFd);
    return check;
  }
  const RunRecord* const record = &read->record;
  int error = 0;
  check.runStatus = record->status;
  int outputs = 0;
  std::vector<std::string> notPlaced, notWritten, changedInputs;
  for (const RecordedFile& file : record->files) {
    const bool matches = matchesRecord(folderFd, file, error);
    if (error != 0) {
      ::close(folderFd);
      return unreadable(file.name, error);
    }
    if (file.input) {
      // A listing taken away since (packed, say) leaves the outputs as they were.
      const bool present = ::faccessat(folderFd, file.name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0;
      if (!matches && present) changedInputs.push_back(file.name);
      continue;
    }
    ++outputs;
    check.outputs.push_back(file.name);
    if (matches) continue;
    if (file.content != RecordedContent::Unwritten) {
      notPlaced.push_back(file.name);
    } else if (::faccessat(folderFd, file.name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
      notWritten.push_back(file.name);  // a file the run did not write is stale only if something is there
    }
  }
  ::close(folderFd);
  check.stale = notPlaced;
  check.stale.insert(check.stale.end(), notWritten.begin(), notWritten.end());
  check.inputChanged = !changedInputs.empty();

  const std::string run = "the last run (exit status " + std::to_string(record->status) + ")";
  if (check.stale.empty() && !check.inputChanged) {
    check.verdict = FolderVerdict::Complete;
    check.message = "complete: the " + std::to_string(outputs) + " output files are those of " + run;
    return check;
  }
  check.verdict = FolderVerdict::Incomplete;
  std::vector<std::string> parts;
  if (!notPlaced.empty())
    parts.push_back(joined(notPlaced) + (notPlaced.size() == 1 ? " is" : " are") + " not what " + run +
                    " wrote: it was stopped or failed before it put " + (notPlaced.size() == 1 ? "it" : "them") +
                    " in place, or " + (notPlaced.size() == 1 ? "it was" : "they were") + " changed since");
  if (!notWritten.empty())
    parts.push_back(joined(notWritten) + (notWritten.size() == 1 ? " is" : " are") + " from an earlier run: " + run +
                    " did not write " + (notWritten.size() == 1 ? "it" : "them"));
  if (!changedInputs.empty())
    parts.push_back(joined(changedInputs) + (changedInputs.size() == 1 ? " has" : " have") +
                    " changed since " + run + " read it: the output files are not results of what is there now");
  check.message = "incomplete: ";
  for (std::size_t k = 0; k < parts.size(); ++k) check.message += (k == 0 ? "" : "; ") + parts[k];
  return check;
}

}  // namespace packscan
