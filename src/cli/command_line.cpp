#include "cli/command_line.h"

#include <charconv>
#include <cmath>

#include "model/diagnostics.h"

namespace packscan::cli {
namespace {

const OptionSpec* byName(std::span<const OptionSpec> specs, std::string_view name) {
  for (const OptionSpec& spec : specs)
    if (spec.name == name) return &spec;
  return nullptr;
}

const OptionSpec* byLetter(std::span<const OptionSpec> specs, char letter) {
  for (const OptionSpec& spec : specs)
    if (spec.letter != 0 && spec.letter == letter) return &spec;
  return nullptr;
}

std::string shown(std::string_view text) { return escapeUnprintable(text); }

}  // namespace

CommandLine parseCommandLine(std::span<const std::string> args, std::span<const OptionSpec> specs,
                             UnknownOptions unknown) {
  CommandLine line;
  bool options = true;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (!options || arg == "-" || arg.empty() || arg[0] != '-') {
      line.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options = false;
      continue;
    }
    const bool isLong = arg[1] == '-';
    const std::size_t equals = isLong ? arg.find('=') : std::string::npos;
    const std::string_view written = isLong ? std::string_view(arg).substr(0, equals) : std::string_view(arg).substr(0, 2);
    const OptionSpec* spec = isLong ? byName(specs, written) : byLetter(specs, arg[1]);
    if (!spec) {
      if (unknown == UnknownOptions::AsOperands) {
        line.operands.push_back(arg);
        continue;
      }
      throw UsageError{"unknown option " + shown(isLong ? std::string_view(arg) : written)};
    }
    std::string value;
    const bool attached = isLong ? equals != std::string::npos : arg.size() > 2;
    if (!spec->takesValue) {
      if (attached && unknown == UnknownOptions::AsOperands) {
        line.operands.push_back(arg);  // "--help=x" is no option such a program knows
        continue;
      }
      if (attached) throw UsageError{shown(written) + " takes no value"};
    } else if (attached) {
      value = arg.substr(isLong ? equals + 1 : 2);
    } else {
      if (k + 1 == args.size()) throw UsageError{shown(written) + " needs a value"};
      value = args[++k];
    }
    line.options.push_back({spec->name, std::move(value)});
  }
  return line;
}

bool given(const CommandLine& line, std::string_view name) { return lastValue(line, name) != nullptr; }

const std::string* lastValue(const CommandLine& line, std::string_view name) {
  const std::string* value = nullptr;
  for (const GivenOption& option : line.options)
    if (option.name == name) value = &option.value;
  return value;
}

double numberValue(std::string_view text, std::string_view option) {
  double value = 0;
  const char* first = text.data();
  // One leading plus, which from_chars does not take; "+-5" is no number.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-') ++first;
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    throw UsageError{std::string(option) + ": \"" + shown(text) + "\" is not a number"};
  return value;
}

std::size_t choiceValue(std::string_view text, std::string_view option, std::span<const std::string_view> choices) {
  for (std::size_t k = 0; k < choices.size(); ++k)
    if (choices[k] == text) return k;
  std::string listed;
  for (std::size_t k = 0; k < choices.size(); ++k)
    listed += std::string(k == 0 ? "" : k + 1 == choices.size() ? " or " : ", ") + std::string(choices[k]);
  throw UsageError{std::string(option) + " takes " + listed + ", not \"" + shown(text) + "\""};
}

}  // namespace packscan::cli
