#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "model/cood.h"
#include "input/listing_reader.h"
#include "model/diagnostics.h"
#include "model/run_events.h"
#include "output/run_files.h"
#include "recio/record_file.h"
#include "test_support.h"

namespace packscan::testing {

// The 17-line example listing of the README: water, three atoms of two types.
inline std::string starterListing() { return readText(sourcePath("examples/starter/atp.dat")); }

// Replaces line n (from 1) of a listing.
inline std::string withLine(const std::string& text, int n, const std::string& line) {
  std::vector<std::string> lines = splitLines(text);
  lines.at(static_cast<std::size_t>(n - 1)) = line;
  std::string joined;
  for (const std::string& l : lines) joined += l + "\n";
  return joined;
}

// Two like charges without van der Waals terms: every move apart lowers the
// energy, so each step's search runs to its bound (an 80 MB report).
inline std::string runawayListing() {
  std::string text = starterListing();
  text = withLine(text, 13, "   7    0.00000   0.00000   0.00000   1.00000");
  text = withLine(text, 14, "   7    1.00000   0.00000   0.00000   1.00000");
  text = withLine(text, 2, "   1    0.00000   0.00000   0.00000    Ne1  Ne  ");
  text = withLine(text, 3, "   2    1.00000   0.00000   0.00000    Ne2  Ne  ");
  return withLine(text, 4, "   0");
}

inline std::string unitLine(const char* label, float rx, float ry, float rz, float thetau, float sgnin) {
  char line[128];
  std::snprintf(line, sizeof line, "%6s%-8s%24s%10.5f%10.5f%10.5f%2s%10.5f%10.5f", "", label, "", rx, ry, rz, "",
                thetau, sgnin);
  return line;
}

// Everything the input phase leaves behind.
struct InputOutcome {
  Cood cood;
  RunParameters run;
  std::vector<std::string> report;
  std::array<std::vector<std::string>, 12> xyz;
  std::string warnings;
};

// The files of a run in memory, written from the events of `context`, whose
// warnings are captured as the program prints them.
struct MemoryFiles {
  RecordFile listing;
  RecordFile report = openOutputMemory("rb872.dat");
  std::array<RecordFile, 12> coords;
  RunFiles files{{&report}, {}};
  CapturedMessages messages;
  MessageSink sink = messages.sink();
  RunContext context;

  explicit MemoryFiles(const std::string& text) : listing(openInputMemory("atp.dat", text)) {
    for (int k = 0; k < 12; ++k) {
      coords[k] = openOutputMemory(coordName(k + 1));
      files.xyz.files[k] = &coords[k];
    }
    addObserver(context, runFilesObserver(files));
    addObserver(context, warningPrinter(sink));
  }
  MemoryFiles(const MemoryFiles&) = delete;
  MemoryFiles& operator=(const MemoryFiles&) = delete;
};

inline InputOutcome readListing(const std::string& text) {
  InputOutcome outcome;
  MemoryFiles files(text);
  readInputListing(files.listing, files.context, outcome.cood, outcome.run);
  outcome.warnings = files.messages.text;
  outcome.report = splitLines(memoryOutput(files.report));
  for (int k = 0; k < 12; ++k) outcome.xyz[k] = splitLines(memoryOutput(files.coords[k]));
  return outcome;
}

// The failure that ends the input phase on this listing.
inline RunFailure readFailure(const std::string& text) {
  try {
    readListing(text);
  } catch (const RunFailure& failure) {
    return failure;
  }
  ADD_FAILURE() << "the listing was read without failure";
  return {FailureKind::Input, ""};
}

}  // namespace packscan::testing
