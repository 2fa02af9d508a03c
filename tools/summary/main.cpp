// packscan-summary: one table row per run folder, read from its rb872.dat.
// Exit statuses: 0 every row written (folders without a complete report
// included), 1 bad command line, 3 the table cannot be written.
#include <cstdio>
#include <string>
#include <vector>

#include "folder_rows.h"
#include "report_read.h"
#include "table_write.h"

namespace {

using namespace packscan::summary;

constexpr int kExitUsage = 1;
constexpr int kExitOutput = 3;

const char* const kUsage =
    "usage: packscan-summary [--format csv|jsonl] [--steps] DIR...\n"
    "Prints one row per packscan run folder, read from its report rb872.dat:\n"
    "  name,status,atoms,best_fai,a,b,total,trials,warnings\n"
    "best_fai, a, b and total are those of the orientation step with the lowest\n"
    "Total; trials counts the search trials of all steps; status and warnings\n"
    "come from the files 'status' and 'stderr' beside the report, when present.\n"
    "\n"
    "      --format csv|jsonl   CSV with a header line (default), or one JSON object per line\n"
    "      --steps              one row per orientation step instead: name,step,fai,a,b,total,trials\n"
    "  -h, --help               show this help\n";

struct Command {
  TableFormat format = TableFormat::Csv;
  bool steps = false;
  bool help = false;
  std::vector<std::string> folders;
};

struct UsageError {
  std::string message;
};

TableFormat parseFormat(const std::string& name) {
  if (name == "csv") return TableFormat::Csv;
  if (name == "jsonl") return TableFormat::Jsonl;
  throw UsageError{"--format takes csv or jsonl, not \"" + name + "\""};
}

Command parseCommandLine(const std::vector<std::string>& args) {
  Command command;
  bool options = true;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "-h" || arg == "--help")) {
      command.help = true;
    } else if (options && arg == "--steps") {
      command.steps = true;
    } else if (options && arg == "--format") {
      if (++k == args.size()) throw UsageError{"--format needs a value"};
      command.format = parseFormat(args[k]);
    } else if (options && arg.rfind("--format=", 0) == 0) {
      command.format = parseFormat(arg.substr(9));
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      throw UsageError{"unknown option " + arg};
    } else {
      command.folders.push_back(arg);
    }
  }
  if (command.folders.empty() && !command.help) throw UsageError{"no run folder given"};
  return command;
}

bool put(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

}  // namespace

int main(int argc, char** argv) {
  Command command;
  try {
    command = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& error) {
    std::fprintf(stderr, "packscan-summary: %s\n%s", error.message.c_str(), kUsage);
    return kExitUsage;
  }
  if (command.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }

  const std::vector<std::string>& columns = command.steps ? kStepColumns : kRunColumns;
  bool written = put(headerLine(command.format, columns));
  for (const std::string& folder : command.folders) {
    const ReportContent report = readReport(folder);
    if (!report.complete) std::fprintf(stderr, "packscan-summary: %s\n", report.problem.c_str());
    const std::string name = folderName(folder);
    if (command.steps) {
      for (const auto& row : stepRows(name, report)) written = put(rowLine(command.format, columns, row)) && written;
    } else {
      written = put(rowLine(command.format, columns, runRow(name, readFolderNotes(folder), report))) && written;
    }
  }
  if (std::fflush(stdout) != 0 || !written) {
    std::fputs("packscan-summary: cannot write the table to standard output\n", stderr);
    return kExitOutput;
  }
  return 0;
}
