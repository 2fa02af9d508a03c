// packscan-listing: writes a packscan input listing for a molecule from an
// XYZ or MOL2 file. Exit statuses: 0 done, 1 bad command line, 2 the input
// cannot be used, 3 the output cannot be written.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "cli/version_line.h"
#include "command_line.h"
#include "molecule/listing_build.h"
#include "model/diagnostics.h"
#include "molecule/molecule_read.h"

namespace {

constexpr int kExitUsage = 1;
constexpr int kExitInput = 2;
constexpr int kExitOutput = 3;

// Every line is escaped as packscan escapes its own (\xHH for each byte
// outside printable ASCII): file names and labels may hold any byte, and an
// escape sequence among them must not reach the terminal, nor a NUL cut the
// line short.
void report(const std::string& text) {
  const std::string line = "packscan-listing: " + packscan::escapeUnprintable(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void reportWarnings(packscan::Warnings& warnings) {
  for (const std::string& warning : warnings) report("warning: " + warning);
  warnings.clear();
}

std::string systemReason(int error) { return std::strerror(error); }

// The whole file, or the system's reason why it cannot be read.
bool readFile(const std::string& path, std::string& content, std::string& reason) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    reason = systemReason(errno);
    return false;
  }
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, got);
  const int error = std::ferror(file) ? errno : 0;
  std::fclose(file);
  if (error != 0) reason = systemReason(error);
  return error == 0;
}

// Writes the whole text, or gives the system's reason why it could not.
bool writeFile(const std::string& path, const std::string& text, std::string& reason) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    reason = systemReason(errno);
    return false;
  }
  int error = 0;
  if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0) error = errno;
  if (std::fclose(file) != 0 && error == 0) error = errno;
  if (error != 0) reason = systemReason(error);
  return error == 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace packscan;
  using namespace packscan::listing;
  Command command;
  InputFormat format;
  try {
    command = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (command.help) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (command.version) {
      cli::printVersion("packscan-listing");
      return 0;
    }
    format = inputFormat(command);
  } catch (const UsageError& error) {
    report(error.message);
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }

  const bool fromStdin = command.input == "-";
  const std::string name = fromStdin ? "standard input" : command.input;
  std::string content;
  if (fromStdin) {
    std::ostringstream in;
    in << std::cin.rdbuf();
    content = in.str();
  } else {
    std::string reason;
    if (!readFile(command.input, content, reason)) {
      report("cannot read " + command.input + ": " + reason);
      return kExitInput;
    }
  }

  Warnings warnings;
  Molecule molecule;
  try {
    molecule = format == InputFormat::Xyz ? readXyz(content, name, warnings) : readMol2(content, name, warnings);
  } catch (const ListingError& error) {
    reportWarnings(warnings);
    report(error.message);
    return kExitInput;
  }
  reportWarnings(warnings);
  command.options.source = fromStdin ? "" : std::filesystem::path(command.input).filename().string();
  const ListingBuild build =
      buildListing(std::move(molecule), command.options, {command.charge, command.keepFragments}, name);
  for (const ListingNote& note : build.notes) report((note.warning ? "warning: " : "") + note.text);
  if (!build.refusal.empty()) {
    report(build.refusal);
    return kExitInput;
  }
  const std::string& listing = build.listing;

  if (command.output.empty()) {
    std::fwrite(listing.data(), 1, listing.size(), stdout);
    if (std::fflush(stdout) != 0) {
      report("cannot write to standard output: " + systemReason(errno));
      return kExitOutput;
    }
    return 0;
  }
  std::string reason;
  if (!writeFile(command.output, listing, reason)) {
    report("cannot write " + command.output + ": " + reason);
    return kExitOutput;
  }
  return 0;
}
