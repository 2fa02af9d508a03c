#include "command_line.h"

#include <array>
#include <cctype>
#include <string_view>

#include "model/elements.h"

namespace packscan::listing {

const char* const kUsage =
    "usage: packscan-listing [options] INPUT\n"
    "Writes a packscan input listing (atp.dat) for the molecule in INPUT, an XYZ file\n"
    "(element x y z [charge] per atom) or a MOL2 file (coordinates and partial charges).\n"
    "The molecule is centred on its centroid and turned onto its principal axes.\n"
    "\n"
    "  -o, --output FILE        write the listing to FILE (default: standard output)\n"
    "      --format xyz|mol2    format of INPUT (default: from its extension; INPUT - is stdin)\n"
    "      --keep-orientation   keep the input coordinates as they are\n"
    "      --cell A,B,C,AL,BE,GA  cell values (default 7.512,9.834,12.441,90,101.23,90)\n"
    "      --fai DEG            first orientation angle (default 0)\n"
    "      --dfai DEG           orientation step, not 0 (default 15)\n"
    "      --theta DEG          screw angle of copy B, not 0 (default 90)\n"
    "      --rx X               unit record RX (default 3.756)\n"
    "      --ry Y               unit record RY; its sign is the sign factor (default -2.1)\n"
    "      --rz Z               unit record RZ, 3.0 < |RZ| < 5.1 (default 4.2)\n"
    "      --thetau DEG         unit record angle (default 180)\n"
    "      --sgnin S            unit record sign override, 0 for none (default 0)\n"
    "      --neutralize         spread the opposite of a net charge evenly over the atoms\n"
    "      --keep-charge        write the charges of a charged molecule as they are\n"
    "      --keep-fragments     scan a molecule of several fragments as one rigid body\n"
    "      --elements standard|extended\n"
    "                           the element table the listing will be run with: with\n"
    "                           extended (packscan --elements extended), F, Cl, Br, I,\n"
    "                           P, Si and B have van der Waals parameters too\n"
    "  -h, --help               show this help and exit\n"
    "      --version            show the version and exit\n"
    "\n"
    "A molecule whose charges sum to more than 0.01 e in magnitude is refused unless\n"
    "--neutralize or --keep-charge is given: packscan's copies of it repel without bound.\n"
    "Atoms closer than 0.5 angstrom, coordinates that look like nm, bohr or pm, and atoms that\n"
    "form several fragments (unless --keep-fragments) are refused.\n"
    "Exit status: 0 written, 1 bad command line, 2 the input cannot be used, 3 the\n"
    "listing cannot be written.\n";

namespace {

constexpr cli::OptionSpec kOptions[] = {
    {"--output", 'o', true}, {"--format", 0, true},  {"--keep-orientation"}, {"--cell", 0, true},
    {"--fai", 0, true},      {"--dfai", 0, true},    {"--theta", 0, true},   {"--rx", 0, true},
    {"--ry", 0, true},       {"--rz", 0, true},      {"--thetau", 0, true},  {"--sgnin", 0, true},
    {"--neutralize"},        {"--keep-charge"},      {"--keep-fragments"},   {"--help", 'h'},
    {"--version"},          {"--elements", 0, true},
};

std::array<double, 6> parseCell(std::string_view text) {
  std::array<double, 6> cell{};
  std::size_t k = 0;
  while (true) {
    const std::size_t comma = text.find(',');
    if (k == cell.size()) throw UsageError{"--cell takes six values separated by commas"};
    cell[k++] = cli::numberValue(text.substr(0, comma), "--cell");
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (k != cell.size()) throw UsageError{"--cell takes six values separated by commas"};
  return cell;
}

}  // namespace

Command parseCommandLine(const std::vector<std::string>& args) {
  const cli::CommandLine line = cli::parseCommandLine(args, kOptions);
  Command command;
  ListingOptions& o = command.options;
  const std::pair<std::string_view, double*> numeric[] = {
      {"--fai", &o.fai}, {"--dfai", &o.dfai}, {"--theta", &o.theta},   {"--rx", &o.rx},
      {"--ry", &o.ry},   {"--rz", &o.rz},     {"--thetau", &o.thetau}, {"--sgnin", &o.sgnin},
  };
  constexpr std::string_view kFormats[] = {"xyz", "mol2"};
  for (const cli::GivenOption& option : line.options) {
    const std::string_view name = option.name;
    if (name == "--help") {
      command.help = true;
    } else if (name == "--version") {
      command.version = true;
    } else if (name == "--neutralize" || name == "--keep-charge") {
      const ChargePolicy policy = name == "--neutralize" ? ChargePolicy::Neutralize : ChargePolicy::Keep;
      if (command.charge != ChargePolicy::Refuse && command.charge != policy)
        throw UsageError{"--neutralize and --keep-charge exclude each other; give one"};
      command.charge = policy;
    } else if (name == "--output") {
      // Standard output stands for itself ("-") or for no -o at all (empty).
      if (option.value.empty()) throw UsageError{"-o needs a file name"};
      command.output = option.value == "-" ? std::string() : option.value;
    } else if (name == "--format") {
      command.format = cli::choiceValue(option.value, name, kFormats) == 0 ? InputFormat::Xyz : InputFormat::Mol2;
    } else if (name == "--keep-fragments") {
      command.keepFragments = true;
    } else if (name == "--elements") {
      o.elements = kElementTables[cli::choiceValue(option.value, name, kElementTableNames)];
    } else if (name == "--keep-orientation") {
      o.turned = false;
    } else if (name == "--cell") {
      o.cell = parseCell(option.value);
    } else {
      for (const auto& [numericName, target] : numeric)
        if (name == numericName) *target = cli::numberValue(option.value, name);
    }
  }
  for (const std::string& operand : line.operands) {
    if (!command.input.empty()) throw UsageError{"more than one input file: " + command.input + ", " + operand};
    command.input = operand;
  }
  if (command.input.empty() && !command.help && !command.version) throw UsageError{"no input file"};
  return command;
}

InputFormat inputFormat(const Command& command) {
  if (command.format != InputFormat::FromName) return command.format;
  auto endsWith = [&](std::string_view suffix) {
    const std::string& name = command.input;
    if (name.size() < suffix.size()) return false;
    for (std::size_t k = 0; k < suffix.size(); ++k)
      if (std::tolower(static_cast<unsigned char>(name[name.size() - suffix.size() + k])) != suffix[k]) return false;
    return true;
  };
  if (endsWith(".xyz")) return InputFormat::Xyz;
  if (endsWith(".mol2")) return InputFormat::Mol2;
  throw UsageError{"cannot tell the format of " + command.input + " from its name; give --format xyz or --format mol2"};
}

}  // namespace packscan::listing
