#include "model/diagnostics.h"

#include <cstdio>

namespace packscan {
namespace {

void emitLine(const MessageSink& sink, std::string_view prefix, std::string_view text) {
  // Messages quote labels from the listing, which may hold any byte.
  std::string line = "packscan: ";
  line += prefix;
  line += escapeUnprintable(text);
  line += '\n';
  if (sink.emit) {
    sink.emit(line, sink.context);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

void printWarning(const MessageSink& sink, std::string_view text) { emitLine(sink, "warning: ", text); }

void printDiagnostic(const MessageSink& sink, std::string_view text) { emitLine(sink, "", text); }

const char* failureKindName(FailureKind kind) {
  switch (kind) {
    case FailureKind::Input: return "input";
    case FailureKind::Output: return "output";
    case FailureKind::UnitRecord: return "unit-record";
    case FailureKind::Busy: return "busy";
    case FailureKind::Stopped: return "stopped";
  }
  return "unknown";
}

std::optional<FailureKind> failureKindNamed(std::string_view name) {
  // A stopped run records no result, so no result file names Stopped.
  for (FailureKind kind : {FailureKind::Input, FailureKind::Output, FailureKind::UnitRecord, FailureKind::Busy})
    if (name == failureKindName(kind)) return kind;
  return std::nullopt;
}

std::string fixedText(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string escapeUnprintable(std::string_view text, std::string_view alsoEscaped) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(text.size());
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && alsoEscaped.find(static_cast<char>(c)) == std::string_view::npos) {
      escaped.push_back(static_cast<char>(c));
    } else {
      escaped += "\\x";
      escaped.push_back(kHex[c >> 4]);
      escaped.push_back(kHex[c & 15]);
    }
  }
  return escaped;
}

}  // namespace packscan
