#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace packscan::cli {

// One option a program takes: its long name ("--output"), its letter ('o' for
// -o; 0 for none) and whether it takes a value.
struct OptionSpec {
  std::string_view name;
  char letter = 0;
  bool takesValue = false;
};

// An option as given on the command line, under its long name.
struct GivenOption {
  std::string_view name;
  std::string value;  // empty for an option without a value
};

struct CommandLine {
  std::vector<GivenOption> options;   // in the order given
  std::vector<std::string> operands;  // the other arguments, in the order given
};

// A command line that cannot be understood; the message names the argument.
struct UsageError {
  std::string message;
};

// What becomes of an option that no spec names (or a flag given a value): an
// error, or an operand, for a program that ignores what it does not know and
// says so.
enum class UnknownOptions { Refuse, AsOperands };

// Every program reads its arguments the same way: "--name value" and
// "--name=value" for an option with a value, "-x value" and "-xvalue" for its
// letter; an option's value is the next argument whatever it looks like
// ("--ry -2.1"); "-" alone is an operand (standard input), and "--" makes
// every later argument an operand.
CommandLine parseCommandLine(std::span<const std::string> args, std::span<const OptionSpec> specs,
                             UnknownOptions unknown = UnknownOptions::Refuse);

// Whether the option was given, and the value it was given last (null when
// it was not given).
bool given(const CommandLine& line, std::string_view name);
const std::string* lastValue(const CommandLine& line, std::string_view name);

// The value as a finite number ("+1.5", "2e3"); a UsageError names the option
// otherwise: `--rz: "4.2x" is not a number`.
double numberValue(std::string_view text, std::string_view option);

// The index of `text` in `choices`; a UsageError lists them otherwise:
// `--format takes csv or jsonl, not "xml"`.
std::size_t choiceValue(std::string_view text, std::string_view option, std::span<const std::string_view> choices);

}  // namespace packscan::cli
