// packscan reads atp.dat in the current folder and writes its files there; no
// argument changes a run. --help and --version answer without touching a file;
// any other argument is ignored with a warning, since a user who passes a file
// name expects it to be read.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "model/diagnostics.h"
#include "packscan_version.h"
#include "run/packscan_run.h"

namespace {

constexpr const char* kUsage =
    "usage: packscan [--help | --version]\n"
    "Searches for a low-energy packing of a rigid molecule with two copies of itself.\n"
    "Reads the listing atp.dat in the current folder and writes the report rb872.dat\n"
    "and the coordinate files coord1.xyz .. coord12.xyz beside it. It takes no other\n"
    "arguments: run it in the folder that holds atp.dat (packscan-listing builds one\n"
    "from an XYZ or MOL2 file).\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "The new files replace the earlier ones only once they are complete (the\n"
    "earlier ones wait in .packscan-previous/), and .packscan-record names the\n"
    "content of each file the last run left. One run at a time holds a folder.\n"
    "\n"
    "Exit status: 0 done, 2 atp.dat cannot be read, 3 an output file cannot be\n"
    "written (the earlier files stay), 4 a unit record holds a field that is not\n"
    "a number, 5 another packscan is running in this folder (nothing changed),\n"
    "70 an internal error.\n";

void printVersion() {
  std::string line = "packscan " PACKSCAN_VERSION;
  if (*PACKSCAN_COMMIT != '\0') line += " (git " PACKSCAN_COMMIT ")";
  std::puts(line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace packscan;
  constexpr cli::OptionSpec kOptions[] = {{"--help", 'h'}, {"--version"}};
  const std::vector<std::string> args(argv + 1, argv + argc);
  // No option takes a value, so no command line is refused: what packscan
  // does not know comes back as an operand, to be ignored.
  const cli::CommandLine line = cli::parseCommandLine(args, kOptions, cli::UnknownOptions::AsOperands);
  if (!line.options.empty()) {
    if (line.options.front().name == "--help") std::fputs(kUsage, stdout);
    else printVersion();
    return 0;
  }
  std::string ignored;
  for (const std::string& operand : line.operands) ignored += (ignored.empty() ? "" : " ") + operand;
  if (!ignored.empty())
    printWarning({}, "ignoring the arguments \"" + ignored +
                         "\": packscan reads atp.dat from the current folder and writes its files there; run it "
                         "without arguments in the folder that holds the listing");
#if PACKSCAN_REFERENCE_ENERGY
  // A build for comparisons: every energy from the plain reference loop.
  return runPackscan({}, {EnergyPath::Reference});
#else
  return runPackscan();
#endif
}
