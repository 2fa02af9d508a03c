// The programs as a command-line user meets them: --help and --version answer
// without touching a file, whatever else the command line holds.
#include <gtest/gtest.h>

#include <regex>

#include "program_support.h"

namespace packscan {
namespace {

using testing::ProgramRun;
using testing::TempDir;

const std::string kPackscan = PACKSCAN_BINARY;
const std::string kListing = PACKSCAN_LISTING_BINARY;
const std::string kSummary = PACKSCAN_SUMMARY_BINARY;
const std::string kPacking = PACKSCAN_PACKING_BINARY;

TEST(CommandLine, HelpAndVersionAnswerAndTouchNoFile) {
  struct Case {
    const std::string& binary;
    const char* args;
    const char* out;  // how standard output begins
  };
  const Case cases[] = {
      {kPackscan, "--help", "usage: packscan [--help | --version] [--elements standard|extended]\n"},
      {kPackscan, "-h", "usage: packscan "},
      {kPackscan, "x.dat --help", "usage: packscan "},
      {kPackscan, "--version", "packscan " PACKSCAN_PROJECT_VERSION},
      {kPackscan, "--version --help", "packscan " PACKSCAN_PROJECT_VERSION},  // the first one answers
      {kListing, "--help", "usage: packscan-listing [options] INPUT\n"},
      {kListing, "water.xyz -o atp.dat -h", "usage: packscan-listing "},
      {kListing, "--version", "packscan-listing " PACKSCAN_PROJECT_VERSION},
      {kListing, "water.xyz -o atp.dat --version", "packscan-listing " PACKSCAN_PROJECT_VERSION},
      {kSummary, "--help", "usage: packscan-summary "},
      {kSummary, "--version", "packscan-summary " PACKSCAN_PROJECT_VERSION},
      {kSummary, ". --version", "packscan-summary " PACKSCAN_PROJECT_VERSION},
      {kPacking, "--help", "usage: packscan-packing "},
      {kPacking, "--version", "packscan-packing " PACKSCAN_PROJECT_VERSION},
      {kPacking, ". -o best.xyz --version", "packscan-packing " PACKSCAN_PROJECT_VERSION},
  };
  const std::string listing = testing::readText(testing::sourcePath("examples/starter/atp.dat"));
  for (const Case& c : cases) {
    // A folder where a run of either program would write: packscan beside
    // atp.dat, packscan-listing over it.
    TempDir folder;
    testing::writeText(folder / "atp.dat", listing);
    testing::writeText(folder / "water.xyz", "3\nwater\nO 0 0 0\nH 0.757 0.586 0\nH -0.757 0.586 0\n");
    const ProgramRun run = testing::runProgram(c.binary, c.args, folder.path);
    EXPECT_EQ(run.status, 0) << c.args;
    EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << c.args << " printed: " << run.out;
    EXPECT_EQ(run.err, "") << c.args;
    EXPECT_EQ(testing::filesIn(folder.path), (std::vector<std::string>{"atp.dat", "water.xyz"})) << c.args;
    EXPECT_EQ(testing::readText(folder / "atp.dat"), listing) << c.args;
  }
}

TEST(CommandLine, VersionIsOneLineWithTheCommitOfACheckout) {
  // Built from a git checkout, the commit (and "-dirty" for a changed tree)
  // follows the version; from a plain copy of the sources the version stands alone.
  const bool checkout = std::filesystem::exists(testing::sourcePath(".git"));
  const std::string commit = checkout ? " \\(git [0-9a-f]{12}(-dirty)?\\)" : "";
  for (const std::string& binary : {kPackscan, kListing, kSummary, kPacking}) {
    TempDir folder;
    const ProgramRun run = testing::runProgram(binary, "--version", folder.path);
    const std::regex expected("packscan(-listing|-summary|-packing)? [0-9]+\\.[0-9]+\\.[0-9]+" + commit + "\n");
    EXPECT_TRUE(std::regex_match(run.out, expected)) << binary << " printed: " << run.out;
  }
}

}  // namespace
}  // namespace packscan
