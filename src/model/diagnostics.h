#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace packscan {

// What ended a run abnormally. The record layer and the phases throw it; the
// entry point of a run catches it and hands it to its caller.
enum class FailureKind {
  Input,       // end of file or a bad value in atp.dat, or atp.dat unreadable
  Output,      // an output file could not be opened or written
  UnitRecord,  // a unit record candidate holds a number that cannot be read
  Busy,        // another run holds the folder
  Stopped,     // the caller asked the run to stop (an interrupt): what it got to is no result
};

// "input", "output", "unit-record", "busy", "stopped"; and the kind a name gives
// (never Stopped, which no result file records).
const char* failureKindName(FailureKind kind);
std::optional<FailureKind> failureKindNamed(std::string_view name);

struct RunFailure {
  FailureKind kind;
  std::string message;  // "atp.dat:14: columns 16-25 hold ..." (no program prefix)
};

// Where a program's lines for the user go: standard error unless the caller
// (a test, a companion program) gives a sink of its own. A line comes
// complete with its "packscan: " prefix and its line feed.
struct MessageSink {
  void (*emit)(std::string_view line, void* context) = nullptr;  // null: standard error
  void* context = nullptr;
};

// "packscan: warning: <text>\n" to the sink; the run goes on.
void printWarning(const MessageSink& sink, std::string_view text);

// "packscan: <text>\n" to the sink: the diagnostic of a failed run.
void printDiagnostic(const MessageSink& sink, std::string_view text);

// Whether a run checks its listing and its results for what makes an answer
// unphysical (close contacts, a net charge, implied decimals, values too wide
// for the report) and warns. The checks change no file and no exit status;
// tests turn them off to compare the files of a run without them.
enum class ResultChecks { On, Off };

// A number as a message shows it: `decimals` decimals, as printf's %.*f.
std::string fixedText(double value, int decimals);

// The text with every byte outside printable ASCII, and every byte of
// alsoEscaped, written as \xHH: listing text quoted in a message can then
// neither cut the message short (NUL) nor drive the terminal (ESC).
std::string escapeUnprintable(std::string_view text, std::string_view alsoEscaped = {});

}  // namespace packscan
