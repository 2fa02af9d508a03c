// packscan-summary: one table row per run folder, read from its rb872.dat,
// with physical verdicts on every step; or one row per step, or per trial.
// Exit statuses: 0 every row written (folders without a complete report
// included), 1 bad command line, 3 the table cannot be written.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "folder_rows.h"
#include "model/diagnostics.h"
#include "report_read.h"
#include "step_geometry.h"
#include "table_write.h"
#include "verdicts.h"

namespace {

using namespace packscan;
using namespace packscan::summary;

constexpr int kExitUsage = 1;
constexpr int kExitOutput = 3;

const char* const kUsage =
    "usage: packscan-summary [--format csv|jsonl] [--steps | --trials] DIR...\n"
    "Prints one row per packscan run folder, read from its report rb872.dat, with\n"
    "the best point among the steps whose result is physical. Energies are in\n"
    "kJ/mol, lengths in angstrom, angles in degrees, charges in e.\n"
    "  name,status,report,physical,best_step,best_fai,best_a,best_b,best_rx,\n"
    "  best_e_ab_kjmol,best_e_ac_kjmol,best_total_kjmol,best_closest_ab_angstrom,\n"
    "  best_closest_ac_angstrom,best_total_per_heavy_atom_kjmol,lowest_step,\n"
    "  lowest_total_kjmol,lowest_flags,molecule_flags,formula,atoms,heavy_atoms,\n"
    "  net_charge_e,plane_rms_angstrom,trials,warnings\n"
    "A step is flagged contact (atoms of A and a copy closer than 1.5 angstrom at\n"
    "its best point), asterisks (its end or summary row prints a value without a\n"
    "number), trial-bound (its search stopped at 100000 trials) or unresolved (its\n"
    "best point cannot be rebuilt); the molecule net-charge (over 0.01 e),\n"
    "no-parameters (a type without element parameters) or non-flat (over 0.5\n"
    "angstrom RMS from its best plane). physical is true when a step has no flag\n"
    "and the molecule neither net-charge nor no-parameters; the best_ columns are\n"
    "those of the lowest Total among such steps, empty when there is none.\n"
    "status and warnings come from the files 'status' and 'stderr' beside the\n"
    "report, when present. Details: docs/tools.md.\n"
    "\n"
    "      --format csv|jsonl   CSV with a header line (default), or one JSON object per line\n"
    "      --steps              one row per orientation step instead:\n"
    "                           name,step,fai,a,b,rx,kept_trial,e_ab_kjmol,e_ac_kjmol,total_kjmol,\n"
    "                           closest_ab_angstrom,closest_ac_angstrom,trials,flags,physical,molecule_flags\n"
    "      --trials             one row per search trial instead (trial 0: the step's start):\n"
    "                           name,step,trial,a,b,rx,total_kjmol,flag_a,flag_b,flag_rx,kept\n"
    "  -h, --help               show this help\n";

enum class Table { Runs, Steps, Trials };

struct Command {
  TableFormat format = TableFormat::Csv;
  Table table = Table::Runs;
  bool help = false;
  std::vector<std::string> folders;
};

using cli::UsageError;

constexpr cli::OptionSpec kOptions[] = {{"--format", 0, true}, {"--steps"}, {"--trials"}, {"--help", 'h'}};

void chooseTable(Command& command, Table table) {
  if (command.table != Table::Runs && command.table != table)
    throw UsageError{"--steps and --trials exclude each other"};
  command.table = table;
}

Command parseCommandLine(const std::vector<std::string>& args) {
  const cli::CommandLine line = cli::parseCommandLine(args, kOptions);
  Command command;
  constexpr std::string_view kFormats[] = {"csv", "jsonl"};
  for (const cli::GivenOption& option : line.options) {
    if (option.name == "--help") {
      command.help = true;
    } else if (option.name == "--steps") {
      chooseTable(command, Table::Steps);
    } else if (option.name == "--trials") {
      chooseTable(command, Table::Trials);
    } else if (option.name == "--format") {
      command.format = cli::choiceValue(option.value, option.name, kFormats) == 0 ? TableFormat::Csv : TableFormat::Jsonl;
    }
  }
  command.folders = line.operands;
  if (command.folders.empty() && !command.help) throw UsageError{"no run folder given"};
  return command;
}

bool put(const std::string& text) { return std::fwrite(text.data(), 1, text.size(), stdout) == text.size(); }

void tell(const std::string& problem) { std::fprintf(stderr, "packscan-summary: %s\n", problem.c_str()); }

const std::vector<std::string>& columnsOf(Table table) {
  switch (table) {
    case Table::Steps:
      return kStepColumns;
    case Table::Trials:
      return kTrialColumns;
    case Table::Runs:
      break;
  }
  return kRunColumns;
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

  const std::vector<std::string>& columns = columnsOf(command.table);
  bool written = put(headerLine(command.format, columns));
  // One report at a time, on the heap: it holds the run's type table.
  auto report = std::make_unique<ReportContent>();
  for (const std::string& folder : command.folders) {
    const std::string name = folderName(folder);
    TrialSink trials;
    if (command.table == Table::Trials) {
      trials = [&](int m, const ReportValue& fai, const TrialRow& trial) {
        std::optional<PlacementPoint> start;
        if (trial.number == 0 && fai.present && report->echo.rebuildable)
          start = stepGeometry(report->echo, fai.number, {}).point;
        written = put(rowLine(command.format, columns, trialRow(name, m, trial, start))) && written;
      };
    }
    readReport(folder, *report, trials);
    if (!report->complete) tell(report->problem);
    if (command.table == Table::Trials) continue;
    const RunVerdict verdict = judgeRun(*report);
    if (command.table == Table::Steps) {
      for (const auto& row : stepRows(name, verdict)) written = put(rowLine(command.format, columns, row)) && written;
      continue;
    }
    const FolderNotes notes = readFolderNotes(folder);
    for (const std::string& problem : notes.problems) tell(problem);
    written = put(rowLine(command.format, columns, runRow(name, notes, *report, verdict))) && written;
  }
  if (std::fflush(stdout) != 0 || !written) {
    std::fputs("packscan-summary: cannot write the table to standard output\n", stderr);
    return kExitOutput;
  }
  return 0;
}
