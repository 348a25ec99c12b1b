/*
 * Wraps CLI11 so that each option reads its raw value words, converts them with parseInt or
 * parseDouble, checks them against a Bounds, and writes the result into a caller's variable or
 * hands it to a callback. Bounds both tests a value and describes itself in words; optionHelp
 * appends those words and a default text to the help line, and the error message for an
 * out-of-range value uses the same words. Every valued option is built through addValues, which
 * fixes how many words it takes and keeps only its last use. usesInOrder reads the parsed App back
 * into the order the options were written.
 */
#include "cli/options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "cli/cli.h"

namespace vorn::cli {

namespace {

// Formats with %g, so 10 prints as "10" and 0.5 as "0.5".
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// Counts the space-separated value names, so "X Y" gives 2; addValues uses this as the number of
// words one use of the option takes.
int countWords(const std::string& names) {
  int n = 0;
  bool inWord = false;
  for (char c : names) {
    if (c != ' ' && !inWord) ++n;
    inWord = c != ' ';
  }
  return n;
}

void check(const std::string& name, const Bounds& bounds, double v) {
  if (!bounds.holds(v)) throw UsageError(name + " must be " + bounds.words());
}

}  // namespace

// NaN is rejected outright. Each bound is skipped when absent, and is strict or inclusive
// according to its open flag.
bool Bounds::holds(double v) const {
  if (std::isnan(v)) return false;
  if (lower && (lowerOpen ? !(v > *lower) : !(v >= *lower))) return false;
  if (upper && (upperOpen ? !(v < *upper) : !(v <= *upper))) return false;
  return true;
}

// Closed bounds give "-32768 ... 32767", which `wrapped` keeps on one line. Mixed bounds give
// wording such as "above 0 and at most 10". With no bound at all, the result is empty.
std::string Bounds::words() const {
  if (lower && upper) {
    if (!lowerOpen && !upperOpen) return number(*lower) + " ... " + number(*upper);
    return (lowerOpen ? "above " : "at least ") + number(*lower) + (upperOpen ? " and below " : " and at most ") +
           number(*upper);
  }
  if (lower) return lowerOpen ? "above " + number(*lower) : number(*lower) + " or more";
  if (upper) return upperOpen ? "below " + number(*upper) : "at most " + number(*upper);
  return "";
}

// For example, help "threads to fit on", bounds closed(1, 256) and default "every core" give
// "threads to fit on (1 ... 256; default: every core)".
std::string optionHelp(const std::string& help, const Bounds& bounds, const std::string& defaultText) {
  std::string extra = bounds.words();
  if (!defaultText.empty()) extra += (extra.empty() ? "default: " : "; default: ") + defaultText;
  return extra.empty() ? help : help + " (" + extra + ")";
}

CLI::Option* addValues(CLI::App& app, const std::string& name, const std::string& valueNames, const std::string& help,
                       std::function<void(const std::vector<std::string>&)> take) {
  CLI::Option* o = app.add_option_function<std::vector<std::string>>(name, std::move(take), help);
  // Every value word is taken as it is, also one that starts with '-'.
  o->type_size(countWords(valueNames));
  o->expected(1);
  o->allow_extra_args(false);
  o->type_name(valueNames);
  o->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  return o;
}

CLI::Option* addFlag(CLI::App& app, const std::string& name, const std::string& help, std::function<void()> set) {
  return app.add_flag_callback(name, std::move(set), help);
}

CLI::Option* addFlag(CLI::App& app, const std::string& name, const std::string& help, bool& target) {
  // The flag can only set the target to true; an unused flag leaves whatever value the target
  // already holds.
  return addFlag(app, name, help, [&target] { target = true; });
}

CLI::Option* addText(CLI::App& app, const std::string& name, const std::string& valueName, const std::string& help,
                     std::string& target, bool nonEmpty) {
  return addValues(app, name, valueName, help, [&target, name, nonEmpty](const std::vector<std::string>& v) {
    // An empty value is refused only when nonEmpty is set; the check happens before the target is
    // written, so a refused value never reaches it.
    if (nonEmpty && v[0].empty()) throw UsageError(name + " needs a file name");
    target = v[0];
  });
}

CLI::Option* addText(CLI::App& app, const std::string& name, const std::string& valueName, const std::string& help,
                     std::optional<std::string>& target) {
  return addValues(app, name, valueName, help, [&target](const std::vector<std::string>& v) { target = v[0]; });
}

CLI::Option* addInt(CLI::App& app, const std::string& name, const std::string& valueName, const std::string& help,
                    const Bounds& bounds, const std::string& defaultText, int& target) {
  return addValues(app, name, valueName, optionHelp(help, bounds, defaultText),
                   [&target, name, bounds](const std::vector<std::string>& v) {
                     const int value = parseInt(v[0], name);
                     check(name, bounds, value);
                     target = value;
                   });
}

CLI::Option* addInt(CLI::App& app, const std::string& name, const std::string& valueName, const std::string& help,
                    const Bounds& bounds, std::optional<int>& target) {
  return addValues(app, name, valueName, optionHelp(help, bounds, ""),
                   [&target, name, bounds](const std::vector<std::string>& v) {
                     const int value = parseInt(v[0], name);
                     check(name, bounds, value);
                     target = value;
                   });
}

CLI::Option* addInts(CLI::App& app, const std::string& name, const std::string& valueNames, const std::string& help,
                     const Bounds& bounds, std::function<void(const std::vector<int>&)> take) {
  return addValues(app, name, valueNames, optionHelp(help, bounds, ""),
                   [take = std::move(take), name, bounds](const std::vector<std::string>& v) {
                     std::vector<int> values;
                     for (const std::string& word : v) {
                       values.push_back(parseInt(word, name));
                       // Each value is checked as it is read, so the first value out of bounds
                       // ends the parse before `take` runs.
                       check(name, bounds, values.back());
                     }
                     take(values);
                   });
}

CLI::Option* addNumber(CLI::App& app, const std::string& name, const std::string& valueName, const std::string& help,
                       const Bounds& bounds, const std::string& defaultText, double& target) {
  return addValues(app, name, valueName, optionHelp(help, bounds, defaultText),
                   [&target, name, bounds](const std::vector<std::string>& v) {
                     const double value = parseDouble(v[0], name);
                     check(name, bounds, value);
                     target = value;
                   });
}

CLI::Option* addNumber(CLI::App& app, const std::string& name, const std::string& valueName, const std::string& help,
                       const Bounds& bounds, std::optional<double>& target) {
  return addValues(app, name, valueName, optionHelp(help, bounds, ""),
                   [&target, name, bounds](const std::vector<std::string>& v) {
                     const double value = parseDouble(v[0], name);
                     check(name, bounds, value);
                     target = value;
                   });
}

CLI::Option* addFloat(CLI::App& app, const std::string& name, const std::string& valueName, const std::string& help,
                      std::optional<float>& target) {
  return addValues(app, name, valueName, help, [&target, name](const std::vector<std::string>& v) {
    const double value = parseDouble(v[0], name);
    // Rejects NaN and any magnitude beyond float's range, infinity included, before narrowing to
    // float.
    if (std::isnan(value) || std::fabs(value) > double(std::numeric_limits<float>::max()))
      throw UsageError(name + ": out of range: " + v[0]);
    target = float(value);
  });
}

CLI::Option* addNumberPair(CLI::App& app, const std::string& name, const std::string& valueNames,
                           const std::string& help, std::optional<std::pair<double, double>>& target) {
  return addValues(app, name, valueNames, help, [&target, name](const std::vector<std::string>& v) {
    const double a = parseDouble(v[0], name);
    // Reads exactly two words, so valueNames must name two values for type_size to match.
    const double b = parseDouble(v[1], name);
    target = std::make_pair(a, b);
  });
}

CLI::Option* addChoice(CLI::App& app, const std::string& name, const std::vector<std::string>& choices,
                       const std::string& help, std::function<void(std::size_t)> take) {
  std::string names, quoted;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    names += (i ? "|" : "") + choices[i];
    // For choices a, b and c, the value names are "a|b|c" and the error text lists "\"a\", \"b\"
    // or \"c\"".
    quoted += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + ("\"" + choices[i] + "\"");
  }
  return addValues(app, name, names, help,
                   [take = std::move(take), name, choices, quoted](const std::vector<std::string>& v) {
                     for (std::size_t i = 0; i < choices.size(); ++i)
                       if (v[0] == choices[i]) return take(i);
                     throw UsageError(name + ": expected " + quoted + ", found " + v[0]);
                   });
}

CLI::Option* addArgument(CLI::App& app, const std::string& name, std::string& target) {
  return app.add_option(name, target);
}

CLI::Option* addArguments(CLI::App& app, const std::string& name, std::vector<std::string>& target) {
  return app.add_option(name, target);
}

CLI::Option* addProgressFlag(CLI::App& app, const std::string& what, bool& target) {
  // The help text states a default, but the flag itself only sets the target to true.
  return addFlag(app, "--progress", what + " (default when stderr is a terminal)", target);
}

// Rebuilds the command line as a list of uses, each option with its values in the order they were
// written. Every entry of parse_order is matched to the next unread result of its option, and
// consecutive words of one option are grouped into uses of its value count.
std::vector<OptionUse> usesInOrder(const CLI::App& app) {
  std::vector<OptionUse> uses;
  std::map<const CLI::Option*, std::size_t> taken;
  const CLI::Option* open = nullptr;  // the option whose values are still being gathered
  for (const CLI::Option* o : app.parse_order()) {
    const std::vector<std::string>& results = o->results();
    std::size_t& next = taken[o];
    // Entries with no result left to read are skipped.
    if (next >= results.size()) continue;
    const std::string& word = results[next++];
    if (o->get_positional()) {
      // A positional word is its own use, with an empty name, and closes any option still
      // gathering values.
      uses.push_back({"", {word}});
      open = nullptr;
      continue;
    }
    const std::size_t count = std::size_t(std::max(o->get_type_size_max(), 0));
    // A new use starts when the option changes or the current use is full. With a value count of
    // 2, "--r 1 2 --r 3 4" gives uses {1,2} and {3,4}.
    if (open != o || uses.back().values.size() >= count) uses.push_back({o->get_name(), {}});
    // Options that take no values, such as flags, get a use with no values.
    if (count > 0) uses.back().values.push_back(word);
    open = o;
  }
  return uses;
}

}  // namespace vorn::cli
