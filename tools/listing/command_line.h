#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "molecule/listing_write.h"
#include "molecule/molecule_checks.h"

namespace packscan::listing {

enum class InputFormat { FromName, Xyz, Mol2 };

struct Command {
  ListingOptions options;
  std::string input;   // "-" reads standard input
  std::string output;  // empty writes to standard output
  InputFormat format = InputFormat::FromName;
  ChargePolicy charge = ChargePolicy::Refuse;
  bool keepFragments = false;
  bool help = false;
  bool version = false;
};

// A command line that cannot be understood.
using UsageError = cli::UsageError;

// Parses the arguments after the program name. Throws UsageError.
Command parseCommandLine(const std::vector<std::string>& args);

// The format of the input file: the one given, else from its extension.
// Throws UsageError when neither tells.
InputFormat inputFormat(const Command& command);

extern const char* const kUsage;

}  // namespace packscan::listing
