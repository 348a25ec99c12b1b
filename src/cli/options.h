#pragma once
// How a vorn-cli subcommand declares its options, once, on a CLI::App (CLI11): the name,
// the value names, the type and range, the default and the help. The conversion and the
// range check run as the command line is read, and the help text of the option is made
// from the same declaration, so the two cannot drift apart. A wrong value is a
// UsageError worded "NAME must be RANGE" (or "NAME: not a number: X" and the like).
// An option given twice keeps its last value.

#include <CLI/CLI.hpp>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorn::cli {

// The values a number option takes. The words are used in the help, "(1 ... 256)", and
// in the error, "--threads must be 1 ... 256".
struct Bounds {
  std::optional<double> lower, upper;
  bool lowerOpen = false, upperOpen = false;

  static Bounds closed(double a, double b) { return {a, b, false, false}; }
  static Bounds aboveAtMost(double a, double b) { return {a, b, true, false}; }
  static Bounds between(double a, double b) { return {a, b, true, true}; }
  static Bounds atLeast(double a) { return {a, std::nullopt, false, false}; }
  static Bounds any() { return {}; }

  bool holds(double v) const;
  std::string words() const;  // "1 ... 256", "above 0 and at most 10", "0 or more", ""
};

// Help text of an option: `help`, then the bounds and the default in parentheses.
std::string optionHelp(const std::string& help, const Bounds& bounds, const std::string& defaultText);

// An option taking `valueNames` (space-separated, one word each) values; `take` gets the
// words of its last use once the command line is read.
CLI::Option* addValues(CLI::App& app, const std::string& name, const std::string& valueNames, const std::string& help,
                       std::function<void(const std::vector<std::string>&)> take);

// A flag; `set` runs when it is given.
CLI::Option* addFlag(CLI::App& app, const std::string& name, const std::string& help, std::function<void()> set);
CLI::Option* addFlag(CLI::App& app, const std::string& name, const std::string& help, bool& target);

// A text value (a file name and the like); refused when empty if `nonEmpty`, with
// "NAME needs a file name".
CLI::Option* addText(CLI::App& app, const std::string& name, const std::string& valueName, const std::string& help,
                     std::string& target, bool nonEmpty = false);
CLI::Option* addText(CLI::App& app, const std::string& name, const std::string& valueName, const std::string& help,
                     std::optional<std::string>& target);

// Integer options, read in base 10.
CLI::Option* addInt(CLI::App& app, const std::string& name, const std::string& valueName, const std::string& help,
                    const Bounds& bounds, const std::string& defaultText, int& target);
CLI::Option* addInt(CLI::App& app, const std::string& name, const std::string& valueName, const std::string& help,
                    const Bounds& bounds, std::optional<int>& target);
// Several integers after one option, each within `bounds` ("--pixel SLICE ROW COLUMN").
CLI::Option* addInts(CLI::App& app, const std::string& name, const std::string& valueNames, const std::string& help,
                     const Bounds& bounds, std::function<void(const std::vector<int>&)> take);

// Number options.
CLI::Option* addNumber(CLI::App& app, const std::string& name, const std::string& valueName, const std::string& help,
                       const Bounds& bounds, const std::string& defaultText, double& target);
CLI::Option* addNumber(CLI::App& app, const std::string& name, const std::string& valueName, const std::string& help,
                       const Bounds& bounds, std::optional<double>& target);
// A number that the operation takes in single precision: refused beyond its range.
CLI::Option* addFloat(CLI::App& app, const std::string& name, const std::string& valueName, const std::string& help,
                      std::optional<float>& target);
// Two numbers after one option ("--range START END").
CLI::Option* addNumberPair(CLI::App& app, const std::string& name, const std::string& valueNames,
                           const std::string& help, std::optional<std::pair<double, double>>& target);

// One word out of `choices`; `take` gets its index. Refused with
// "NAME: expected \"a\" or \"b\", found X".
CLI::Option* addChoice(CLI::App& app, const std::string& name, const std::vector<std::string>& choices,
                       const std::string& help, std::function<void(std::size_t)> take);

// Positional arguments, in the order declared.
CLI::Option* addArgument(CLI::App& app, const std::string& name, std::string& target);
CLI::Option* addArguments(CLI::App& app, const std::string& name, std::vector<std::string>& target);

// --progress: `what` shown on stderr; `target` starts on when stderr is a terminal.
CLI::Option* addProgressFlag(CLI::App& app, const std::string& what, bool& target);

// One use of an option with its values, or one positional word (`option` empty), in the
// order of the command line; for commands whose options apply to the word before them.
struct OptionUse {
  std::string option;
  std::vector<std::string> values;
};
std::vector<OptionUse> usesInOrder(const CLI::App& app);

}  // namespace vorn::cli
