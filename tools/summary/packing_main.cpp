// packscan-packing: molecules A, B and C of one step's best point of a run
// folder, as an extended XYZ file, from the folder's result.json.
// Exit statuses: 0 written, 1 bad command line, 2 the run folder has no
// result to read, 3 the file cannot be written, 4 no step of the run is
// physical (nothing written; --step M writes one anyway).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/version_line.h"
#include "model/diagnostics.h"
#include "result/folder_result.h"
#include "scan/run_scan.h"
#include "table/packing_text.h"

namespace {

using namespace packscan;

constexpr int kExitUsage = 1;
constexpr int kExitInput = 2;
constexpr int kExitOutput = 3;
constexpr int kExitNoPhysicalStep = 4;

const char* const kUsage =
    "usage: packscan-packing RUNDIR [--step M] [-o FILE]\n"
    "Writes molecules A, B and C of a packscan run, read from the run folder's\n"
    "result.json, at the best point of one orientation step as extended XYZ (ASE reads it: ase.io.read(FILE)): per atom\n"
    "the element, x, y, z in angstrom, the molecule (0 A, 1 B, 2 C) and the charge\n"
    "in e (atoms.get_initial_charges()); the comment line holds step, fai, a, b,\n"
    "rx, e_ab, e_ac, total (kJ/mol), closest_ab, closest_ac, flags and physical.\n"
    "The step is the run's best: the lowest Total among the steps whose result is\n"
    "physical, as packscan-summary's best_step.\n"
    "\n"
    "      --step M     step M (1-12) instead, physical or not\n"
    "  -o, --output FILE  the file to write (default: standard output); it is\n"
    "                   replaced whole or not at all\n"
    "  -h, --help       show this help\n"
    "      --version    show the version\n"
    "Exit status: 0 written, 1 bad command line, 2 the run folder has no result to\n"
    "read (a folder of a packscan before 0.10: run packscan in it again),\n"
    "3 the file cannot be written, 4 the run has no physical step (nothing written).\n";

struct Command {
  std::string folder;
  std::optional<int> step;
  std::string output = "-";
  bool help = false;
  bool version = false;
};

using cli::UsageError;

constexpr cli::OptionSpec kOptions[] = {{"--step", 0, true}, {"--output", 'o', true}, {"--help", 'h'}, {"--version"}};

int parseStep(const std::string& text) {
  if (text.size() > 2 || text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
      std::atoi(text.c_str()) < 1 || std::atoi(text.c_str()) > kOrientationSteps)
    throw UsageError{"--step takes a step number from 1 to 12, not \"" + escapeUnprintable(text) + "\""};
  return std::atoi(text.c_str());
}

Command parseCommandLine(const std::vector<std::string>& args) {
  const cli::CommandLine line = cli::parseCommandLine(args, kOptions);
  Command command;
  for (const cli::GivenOption& option : line.options) {
    if (option.name == "--help") command.help = true;
    else if (option.name == "--version") command.version = true;
    else if (option.name == "--step") command.step = parseStep(option.value);
    else if (option.name == "--output") command.output = option.value;
  }
  if (command.help || command.version) return command;
  if (line.operands.size() != 1) throw UsageError{line.operands.empty() ? "no run folder given" : "give one run folder"};
  if (command.output.empty()) throw UsageError{"-o needs a file name"};
  command.folder = line.operands[0];
  return command;
}

// Names as a message lists them: "contact, asterisks".
std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

void tell(const std::string& text) { std::fprintf(stderr, "packscan-packing: %s\n", text.c_str()); }

// Writes the whole text to the descriptor: 0, or the error that stopped it.
int writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno != EINTR) return errno;
    if (put > 0) done += static_cast<std::size_t>(put);
  }
  return 0;
}

// Writes the text to a device or a pipe the user named (/dev/stdout, a
// FIFO), or through a link that leads nowhere yet, in place: there is no
// file to replace.
std::string writeInPlace(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return "cannot write " + escapeUnprintable(path) + ": " + std::strerror(errno);
  int error = writeAll(fd, text);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return "cannot write " + escapeUnprintable(path) + ": " + std::strerror(error);
  return {};
}

// Writes the text to a new file beside the target, syncs it and renames it
// over the target: a reader sees the earlier file or the whole new one. A
// symbolic link is followed, so the file it leads to is replaced and the link
// stays; a device or a pipe is written in place, never replaced by a file.
std::string writeWhole(const std::string& path, const std::string& text) {
  if (path == "-") {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
      return "cannot write to standard output: " + std::string(std::strerror(errno));
    return {};
  }
  struct stat info;
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
    return writeInPlace(path, text);
  std::string resolved = path;
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return writeInPlace(path, text);
    resolved = real;
    std::free(real);
  }
  const std::filesystem::path target(resolved);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  std::string temporary = (folder / ("." + target.filename().string() + ".partial-XXXXXX")).string();
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return "cannot write " + escapeUnprintable(path) + ": " + std::strerror(errno);
  int error = writeAll(fd, text);
  if (error == 0 && ::fchmod(fd, 0644) != 0) error = errno;
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temporary.c_str(), resolved.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return "cannot write " + escapeUnprintable(path) + ": " + std::strerror(error);
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  Command command;
  try {
    command = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& error) {
    std::fprintf(stderr, "packscan-packing: %s\n%s", error.message.c_str(), kUsage);
    return kExitUsage;
  }
  if (command.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command.version) {
    cli::printVersion("packscan-packing");
    return 0;
  }

  const FolderResult read = readFolderResult(command.folder);
  if (!read.result) {
    tell(read.problem);
    return kExitInput;
  }
  const ScanResult& result = *read.result;
  const std::string folder = escapeUnprintable(command.folder);
  const StepResult* best = bestStep(result);
  const unsigned disqualifying = result.moleculeVerdict.flags & kMoleculeDisqualifying;
  int m = best ? best->step : 0;
  if (command.step) {
    m = *command.step;
  } else if (!best) {
    std::string why = "no step of the run is physical";
    if (disqualifying) {
      why += " (the molecule: " + listed(moleculeFlagNames(disqualifying)) + ")";
    } else if (const StepResult* lowest = lowestStep(result)) {
      why += " (the lowest Total, " + fixedText(lowest->best.total, 4) + " kJ/mol at step " +
             std::to_string(lowest->step) + ", is flagged " + listed(stepFlagNames(lowest->flags)) + ")";
    }
    tell(folder + ": " + why + "; nothing written (--step M writes step M whatever its flags)");
    return kExitNoPhysicalStep;
  }
  if (m > static_cast<int>(result.steps.size())) {
    tell(folder + ": the run has no step " + std::to_string(m));
    return kExitInput;
  }
  const StepResult& step = result.steps[static_cast<std::size_t>(m - 1)];
  const std::string failure = writeWhole(command.output, packingText(result, m));
  if (!failure.empty()) {
    tell(failure);
    return kExitOutput;
  }
  if (!isPhysical(step, result.moleculeVerdict)) {
    std::vector<std::string> why = stepFlagNames(step.flags);
    if (disqualifying) why.push_back("the molecule " + listed(moleculeFlagNames(disqualifying)));
    tell("warning: " + folder + ": step " + std::to_string(m) + " is not physical (" + listed(why) +
         "): its energies do not describe a packing; the run's best physical step is " +
         (best ? std::to_string(best->step) : std::string("none")));
  }
  return 0;
}
