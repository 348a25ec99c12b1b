#include "cli/cli.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "series/atomic_file.h"
#include "series/derived_path.h"
#include "series/series_file.h"

namespace vorn::cli {

namespace {
std::vector<CliCommand>& registry() {
  static std::vector<CliCommand> commands;
  return commands;
}
}  // namespace

CliRegistration::CliRegistration(const CliCommand& command) { registry().push_back(command); }

const std::vector<CliCommand>& registeredCommands() { return registry(); }

bool ArgReader::atOption() const {
  if (done()) return false;
  const std::string& a = peek();
  if (a.size() < 2 || a[0] != '-') return false;
  return !(a[1] >= '0' && a[1] <= '9') && a[1] != '.';
}

std::string ArgReader::value(const std::string& option) {
  if (done()) throw UsageError("option " + option + " needs a value");
  return next();
}

int ArgReader::intValue(const std::string& option) { return parseInt(value(option), option); }

double ArgReader::doubleValue(const std::string& option) { return parseDouble(value(option), option); }

float ArgReader::floatValue(const std::string& option) {
  const std::string text = value(option);
  const double v = parseDouble(text, option);
  if (std::isnan(v) || std::fabs(v) > double(std::numeric_limits<float>::max()))
    throw UsageError(option + ": out of range: " + text);
  return float(v);
}

std::vector<std::string> scanArgs(const std::vector<std::string>& args, const OptionHandler& onOption,
                                  std::size_t maxPositional) {
  ArgReader in(args);
  std::vector<std::string> positional;
  while (!in.done()) {
    if (!in.atOption()) {
      if (positional.size() >= maxPositional) throw UsageError("unexpected argument: " + in.peek());
      positional.push_back(in.next());
      continue;
    }
    const std::string option = in.next();
    if (!onOption(option, in)) throw UsageError("unknown option " + option);
  }
  return positional;
}

std::string scanSingleArg(const std::vector<std::string>& args, const OptionHandler& onOption) {
  const std::vector<std::string> positional = scanArgs(args, onOption, 1);
  return positional.empty() ? std::string() : positional.front();
}

std::string singleArgument(const std::vector<std::string>& args, const char* what) {
  ArgReader in(args);
  if (in.done() || in.atOption()) throw UsageError(std::string("expected ") + what);
  std::string word = in.next();
  if (!in.done()) throw UsageError("unexpected argument: " + in.peek());
  return word;
}

int writeDerivedSeries(const std::vector<std::string>& args, const std::function<Status(Series&)>& operation,
                       const char* suffix) {
  const std::string input = singleArgument(args, "a series file");
  Series s = loadSeries(input);
  if (const Status st = operation(s); !st) throw Failure(st.message);
  const std::string output = derivedPath(input, suffix);
  saveSeries(output, s);
  std::printf("%s\n", output.c_str());
  return 0;
}

int writeDerivedSeries(const std::vector<std::string>& args, void (*operation)(Series&), const char* suffix) {
  return writeDerivedSeries(
      args,
      [operation](Series& s) {
        operation(s);
        return Status::success();
      },
      suffix);
}

long long parseInt64(const std::string& text, const std::string& what) {
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno == ERANGE) throw UsageError(what + ": not an integer: " + text);
  return v;
}

int parseInt(const std::string& text, const std::string& what) {
  const long long v = parseInt64(text, what);
  if (v < -2147483648LL || v > 2147483647LL) throw UsageError(what + ": out of range: " + text);
  return int(v);
}

double parseDouble(const std::string& text, const std::string& what) {
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno == ERANGE) throw UsageError(what + ": not a number: " + text);
  return v;
}

Series loadSeries(const std::string& path) {
  Expected<Series> read = readSeriesFile(path);
  if (!read) throw Failure(read.message());
  return std::move(read.value());
}

void saveSeries(const std::string& path, Series& series) {
  const Status st = writeSeriesFile(path, series);
  if (!st) throw Failure(st.message);
}

void writeTextFile(const std::string& path, const std::string& text) {
  const Status st = writeFileAtomically(path, text.data(), text.size());
  if (!st) throw Failure(st.message);
}

}  // namespace vorn::cli
