#pragma once
// The vorn-cli dispatcher: every subcommand lives in its own source file and registers
// itself with a static CliRegistration. Exit codes: 0 success, 1 bad input or a failed
// operation (the system's message on stderr), 2 usage error.

#include <cstddef>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "series/result.h"
#include "series/series.h"

namespace vorn::cli {

// A wrong command line: exit 2 with the text and a pointer to --help.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// Bad input or a failed operation: exit 1 with the text (the system's message).
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct CliCommand {
  const char* name;
  const char* summary;  // one line for the command list
  const char* usage;    // full --help text
  int (*run)(const std::vector<std::string>& args);  // args after the subcommand name
};

struct CliRegistration {
  explicit CliRegistration(const CliCommand& command);
};

const std::vector<CliCommand>& registeredCommands();

// Reads a command line front to back.
class ArgReader {
 public:
  explicit ArgReader(const std::vector<std::string>& args) : args_(args) {}
  bool done() const { return pos_ >= args_.size(); }
  const std::string& peek() const { return args_.at(pos_); }
  std::string next() { return args_.at(pos_++); }
  // True for "--name" and "-x" words, but not for negative numbers.
  bool atOption() const;
  // The value following `option`; UsageError when missing.
  std::string value(const std::string& option);
  int intValue(const std::string& option);
  double doubleValue(const std::string& option);
  // A number that the operation takes in single precision: refused beyond its range.
  float floatValue(const std::string& option);

 private:
  const std::vector<std::string>& args_;
  std::size_t pos_ = 0;
};

// Scans a command line front to back. Every word that is not an option is a positional
// word and is returned in order; beyond `maxPositional` of them the next one is a
// UsageError "unexpected argument: X". Every option word is handed to `onOption`, which
// reads the option's values from the reader and returns false for an option it does not
// know (UsageError "unknown option X").
using OptionHandler = std::function<bool(const std::string& option, ArgReader& in)>;
std::vector<std::string> scanArgs(const std::vector<std::string>& args, const OptionHandler& onOption,
                                  std::size_t maxPositional = std::numeric_limits<std::size_t>::max());

// scanArgs for a command with at most one positional word: that word, or "" when there is
// none.
std::string scanSingleArg(const std::vector<std::string>& args, const OptionHandler& onOption);

// The one positional word of a command that takes nothing else: UsageError "expected
// <what>" when there is none (or an option comes first), "unexpected argument: X" for
// any further word.
std::string singleArgument(const std::vector<std::string>& args, const char* what);

// The commands that turn one series into a derived one beside it: exactly one series file
// argument, `operation` applied (a failure Status is the command's failure), the result
// written to derivedPath(input, suffix) and that path printed.
int writeDerivedSeries(const std::vector<std::string>& args, const std::function<Status(Series&)>& operation,
                       const char* suffix);
// The same for an operation that cannot fail.
int writeDerivedSeries(const std::vector<std::string>& args, void (*operation)(Series&), const char* suffix);

int parseInt(const std::string& text, const std::string& what);
long long parseInt64(const std::string& text, const std::string& what);
double parseDouble(const std::string& text, const std::string& what);

// Reads a series file; Failure with the reason (also for the cases the desktop
// program refuses silently: a missing file or a foreign signature).
Series loadSeries(const std::string& path);
// Writes a series file through a temporary file; Failure with the reason.
void saveSeries(const std::string& path, Series& series);

// Writes a text file through a temporary file (Failure on error).
void writeTextFile(const std::string& path, const std::string& text);

}  // namespace vorn::cli
