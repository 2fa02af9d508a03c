// packscan reads atp.dat in the current folder and writes its files there.
// --help and --version answer without touching a file; --elements chooses an
// element table that extends the run (opt-in); any other argument is ignored
// with a warning, since a user who passes a file name expects it to be read.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/version_line.h"
#include "model/diagnostics.h"
#include "model/elements.h"
#include "run/packscan_run.h"

namespace {

constexpr const char* kUsage =
    "usage: packscan [--help | --version] [--elements standard|extended]\n"
    "Searches for a low-energy packing of a rigid molecule with two copies of itself.\n"
    "Reads the listing atp.dat in the current folder and writes the report rb872.dat,\n"
    "the coordinate files coord1.xyz .. coord12.xyz and the result as data,\n"
    "result.json, beside it. It takes no file arguments: run it in the folder that\n"
    "holds atp.dat (packscan-listing builds one from an XYZ or MOL2 file).\n"
    "\n"
    "  -h, --help       show this help and exit\n"
    "      --version    show the version and exit\n"
    "      --elements standard|extended\n"
    "                   the van der Waals parameters by element: standard (S, C, H,\n"
    "                   N, O; the default) or extended, which adds F, Cl, Br, I, P,\n"
    "                   Si and B (MM3's values; a listing of the five elements runs\n"
    "                   the same with either)\n"
    "\n"
    "New files replace earlier ones only once they are complete (the earlier\n"
    "ones wait in .packscan-previous/); a first run writes its files in place.\n"
    ".packscan-record, written last, names the content of each file the last\n"
    "run left. One run at a time holds a folder.\n"
    "\n"
    "Exit status: 0 done, 1 a bad command line (nothing touched), 2 atp.dat cannot\n"
    "be read, 3 an output file cannot be written (the earlier files stay), 4 a unit\n"
    "record holds a field that is not a number, 5 another packscan is running in\n"
    "this folder (nothing changed), 70 an internal error.\n";

}  // namespace

constexpr int kExitUsage = 1;

int main(int argc, char** argv) {
  using namespace packscan;
  constexpr cli::OptionSpec kOptions[] = {{"--help", 'h'}, {"--version"}, {"--elements", 0, true}};
  const std::vector<std::string> args(argv + 1, argv + argc);
  // What packscan does not know comes back as an operand, to be ignored; an
  // option it knows with a value it cannot use stops it before any file is
  // touched, since running with another table than asked would be wrong.
  RunOptions options;
  cli::CommandLine line;
  try {
    line = cli::parseCommandLine(args, kOptions, cli::UnknownOptions::AsOperands);
    for (const cli::GivenOption& option : line.options) {
      if (option.name == "--help" || option.name == "--version") {
        if (option.name == "--help") std::fputs(kUsage, stdout);
        else cli::printVersion("packscan");
        return 0;
      }
    }
    if (const std::string* table = cli::lastValue(line, "--elements"))
      options.elements = kElementTables[cli::choiceValue(*table, "--elements", kElementTableNames)];
  } catch (const cli::UsageError& error) {
    printDiagnostic({}, error.message);
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  std::string ignored;
  for (const std::string& operand : line.operands) ignored += (ignored.empty() ? "" : " ") + operand;
  if (!ignored.empty())
    printWarning({}, "ignoring the arguments \"" + ignored +
                         "\": packscan reads atp.dat from the current folder and writes its files there; run it "
                         "without arguments in the folder that holds the listing");
#if PACKSCAN_REFERENCE_ENERGY
  // A build for comparisons: every energy from the plain reference loop.
  options.energyPath = EnergyPath::Reference;
#endif
  return runPackscan({}, options);
}
