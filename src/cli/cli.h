#pragma once
// The vorn-cli dispatcher: every subcommand lives in its own source file and registers
// itself with a static CliRegistration. Exit codes: 0 success, 1 bad input or a failed
// operation (the system's message on stderr), 2 usage error.

#include <stdexcept>
#include <string>
#include <vector>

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

 private:
  const std::vector<std::string>& args_;
  std::size_t pos_ = 0;
};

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
