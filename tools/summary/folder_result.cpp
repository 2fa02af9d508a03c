#include "folder_result.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "model/diagnostics.h"
#include "runfolder/run_record.h"
#include "report_result.h"
#include "result/result_file.h"
#include "result/result_read.h"
#include "step_geometry.h"

namespace packscan::summary {
namespace {

// The notes a screen writes are a word and a few messages; a file beyond
// this is cut, so that no file can make a row as large as itself.
constexpr std::size_t kNotesLimit = 16 * 1024;

struct FileHead {
  bool exists = false;
  std::string bytes;  // at most kNotesLimit of them
  bool cut = false;   // the file holds more
  std::string problem;
};

FileHead readHead(const std::string& path) {
  FileHead head;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // No file there, or no folder to hold one: the report's row says which.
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
  head.cut = got > kNotesLimit;
  head.bytes.resize(std::min(got, kNotesLimit));
  return head;
}

std::vector<std::string> linesOf(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

Cell realCell(double value, int decimals) {
  return std::isfinite(value) ? numberCell(fixedText(value, decimals)) : absentCell();
}

Cell valueCell(const ReportValue& value) { return value.present ? numberCell(value.text) : absentCell(); }

Cell countCell(long long count) { return numberCell(std::to_string(count)); }

bool isRegularFile(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

FolderNotesRead readFolderNotes(const std::string& folder) {
  FolderNotesRead read;
  FolderNotes& notes = read.notes;
  const FileHead status = readHead(folder + "/status");
  if (!status.problem.empty()) read.problems.push_back(status.problem);
  if (status.exists) {
    const std::vector<std::string> lines = linesOf(status.bytes);
    notes.status = lines.empty() ? std::string() : lines[0];
  }
  const FileHead messages = readHead(folder + "/stderr");
  if (!messages.problem.empty()) read.problems.push_back(messages.problem);
  if (messages.exists) {
    std::string joined;
    for (const std::string& line : linesOf(messages.bytes)) {
      if (line.empty()) continue;
      joined += (joined.empty() ? "" : " | ") + line;
    }
    if (messages.cut) joined += " | ... (the file holds more)";
    notes.warnings = joined;
  }
  return read;
}

std::string folderName(const std::string& folder) {
  std::error_code error;  // an empty name has no absolute path: the row keeps it empty
  std::filesystem::path path = std::filesystem::absolute(folder, error).lexically_normal();
  if (error) return folder;
  if (path.filename().empty()) path = path.parent_path();
  return path.filename().string();
}

FolderResult readFolderResult(const std::string& folder, ReportContent& report, const TrialSink& trials) {
  FolderResult read;
  const std::string shown = escapeUnprintable(folder);
  if (isRegularFile(folder + "/" + kResultFileName)) {
    const FolderCheck check = checkRunFolder(folder);
    const bool stale = std::find(check.stale.begin(), check.stale.end(), kResultFileName) != check.stale.end();
    if (check.verdict == FolderVerdict::Unreadable) {
      read.report = "unreadable";
      read.problem = shown + ": " + check.message;
      return read;
    }
    if (check.verdict == FolderVerdict::Incomplete && (stale || check.inputChanged || check.unaccounted)) {
      read.report = "stale";
      read.problem = shown + ": " + check.message;
      return read;
    }
    if (check.verdict != FolderVerdict::NoRecord) {
      ResultFileRead file = readResultFile(folder + "/" + kResultFileName);
      if (file.result && file.result->failure) {
        read.report = "unfinished";
        read.problem = shown + ": the run did not finish (exit status " + std::to_string(file.exitStatus) +
                       "): " + file.result->failure->message;
        return read;
      }
      if (file.result) {
        read.report = "complete";
        read.result = std::move(file.result);
        return read;
      }
      read.note = escapeUnprintable(file.problem) + "; the report is read instead";
    }
  }
  readReport(folder, report, trials);
  read.report = report.state;
  read.problem = report.problem;
  read.fromReport = true;
  if (report.complete) read.result = resultOfReport(report);
  return read;
}

std::vector<Cell> trialRowOf(const std::string& name, int step, const ReportValue& fai, const TrialRow& trial,
                             const ReportContent& report) {
  std::vector<Cell> row = {textCell(name), countCell(step), countCell(trial.number)};
  if (trial.number == 0) {
    if (fai.present && report.echo.rebuildable) {
      const StepGeometry start = stepGeometry(report.echo, fai.number, {});
      row.insert(row.end(), {realCell(start.point.A, 5), realCell(start.point.B, 5), realCell(start.point.RXB, 5),
                             realCell(start.total, 5)});
    } else {
      row.insert(row.end(), {absentCell(), absentCell(), absentCell(), valueCell(trial.total)});
    }
    row.insert(row.end(), {absentCell(), absentCell(), absentCell(), booleanCell(true)});
    return row;
  }
  row.insert(row.end(), {valueCell(trial.a), valueCell(trial.b), valueCell(trial.rx), valueCell(trial.total),
                         countCell(trial.flags[0]), countCell(trial.flags[1]), countCell(trial.flags[2]),
                         trial.keptKnown ? booleanCell(trial.kept) : absentCell()});
  return row;
}

}  // namespace packscan::summary
