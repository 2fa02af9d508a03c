// packscan-summary: one table row per run folder, read from its result.json,
// with physical verdicts on every step; or one row per step, or per trial.
// Exit statuses: 0 every row written (folders without a complete result
// included), 1 bad command line, 3 the table cannot be written.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/version_line.h"
#include "model/diagnostics.h"
#include "summary_tables.h"
#include "table/table_text.h"

namespace {

using namespace packscan;
using namespace packscan::summary;

constexpr int kExitUsage = 1;
constexpr int kExitOutput = 3;

const char* const kUsage =
    "usage: packscan-summary [--format csv|jsonl] [--steps | --trials] DIR...\n"
    "Prints one row per packscan run folder, read from its result.json, with the\n"
    "best point among the steps whose result is physical (a folder of a packscan\n"
    "before 0.10 has none: run packscan in it again, which writes the same report\n"
    "and its result.json). Energies are in kJ/mol, lengths in angstrom, angles in\n"
    "degrees, charges in e.\n"
    "  name,status,report,physical,flat,total,best_step,best_fai,best_a,best_b,\n"
    "  best_rx,best_e_ab_kjmol,best_e_ac_kjmol,best_total_kjmol,\n"
    "  best_closest_ab_angstrom,best_closest_ac_angstrom,\n"
    "  best_total_per_heavy_atom_kjmol,lowest_step,lowest_total_kjmol,lowest_flags,\n"
    "  molecule_flags,formula,atoms,heavy_atoms,net_charge_e,plane_rms_angstrom,\n"
    "  elements,trials,warnings,table_version\n"
    "A step is flagged contact (atoms of A and a copy closer than 1.5 angstrom at\n"
    "its best point), asterisks (its end or summary row prints a value without a\n"
    "number) or trial-bound (its search stopped at 100000 trials without\n"
    "finishing); the molecule net-charge (over 0.01 e), no-parameters (a type\n"
    "without element parameters), non-flat (over 0.5 angstrom RMS from its best\n"
    "plane), no-atoms (its atom table holds no atom) or intramolecular-contact\n"
    "(two of its atoms clash across a rotatable bond). physical is true when a\n"
    "step has no flag and the molecule none of net-charge, no-parameters and\n"
    "no-atoms; flat when the molecule is neither non-flat nor\n"
    "intramolecular-contact; the best_ columns are those of the lowest Total\n"
    "among such steps, empty when there is none. status and warnings come from\n"
    "the files 'status' and 'stderr' in the folder, when present. Details:\n"
    "docs/tools.md.\n"
    "\n"
    "      --format csv|jsonl   CSV with a header line (default), or one JSON object per line\n"
    "      --steps              one row per orientation step instead:\n"
    "                           name,step,fai,a,b,rx,best_trial,e_ab_kjmol,e_ac_kjmol,total_kjmol,\n"
    "                           closest_ab_angstrom,closest_ac_angstrom,start_total_kjmol,trials,\n"
    "                           flags,physical,molecule_flags\n"
    "      --trials             one row per search trial instead (trial 0: the step's start):\n"
    "                           name,step,trial,a,b,rx,total_kjmol,flag_a,flag_b,flag_rx,kept\n"
    "  -h, --help               show this help\n"
    "      --version            show the version\n";

struct Command {
  TableFormat format = TableFormat::Csv;
  Table table = Table::Runs;
  bool help = false;
  bool version = false;
  std::vector<std::string> folders;
};

using cli::UsageError;

constexpr cli::OptionSpec kOptions[] = {{"--format", 0, true}, {"--steps"}, {"--trials"}, {"--help", 'h'}, {"--version"}};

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
    } else if (option.name == "--version") {
      command.version = true;
    } else if (option.name == "--steps") {
      chooseTable(command, Table::Steps);
    } else if (option.name == "--trials") {
      chooseTable(command, Table::Trials);
    } else if (option.name == "--format") {
      command.format = cli::choiceValue(option.value, option.name, kFormats) == 0 ? TableFormat::Csv : TableFormat::Jsonl;
    }
  }
  command.folders = line.operands;
  if (command.folders.empty() && !command.help && !command.version) throw UsageError{"no run folder given"};
  return command;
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
  if (command.version) {
    cli::printVersion("packscan-summary");
    return 0;
  }

  const bool written = writeTable(command.table, command.format, command.folders);
  if (std::fflush(stdout) != 0 || !written) {
    std::fputs("packscan-summary: cannot write the table to standard output\n", stderr);
    return kExitOutput;
  }
  return 0;
}
