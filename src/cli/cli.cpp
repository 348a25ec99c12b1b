/*
 * Helpers that every subcommand shares: strict number parsing, loading and saving series and text
 * files, and printing the outputs that were written. A failed Status or bad text becomes
 * UsageError (exit 2) or Failure (exit 1).
 */
#include "cli/cli.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "cest/cest_maps.h"
#include "series/atomic_file.h"
#include "series/derived_path.h"
#include "series/series_file.h"

namespace vorn::cli {

int writeDerivedSeries(const std::string& input, const std::function<Status(Series&)>& operation, const char* suffix) {
  if (input.empty()) throw UsageError("expected a series file");
  Series s = loadSeries(input);
  // A failed operation throws before anything is saved, so no derived file is written for it.
  if (const Status st = operation(s); !st) throw Failure(st.message);
  const std::string output = derivedPath(input, suffix);
  saveSeries(output, s);
  std::printf("%s\n", output.c_str());
  return 0;
}

// Adapts an operation that cannot fail to the Status form by returning success after it runs.
int writeDerivedSeries(const std::string& input, void (*operation)(Series&), const char* suffix) {
  return writeDerivedSeries(
      input,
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
  // errno is cleared above so that ERANGE comes from this call. end must reach the terminator, so
  // text such as "12x" is refused, and so is empty text.
  if (text.empty() || *end != '\0' || errno == ERANGE) throw UsageError(what + ": not an integer: " + text);
  return v;
}

int parseInt(const std::string& text, const std::string& what) {
  const long long v = parseInt64(text, what);
  // A value that fits long long but not int is refused; for example "3000000000" parses and then
  // fails here.
  if (v < -2147483648LL || v > 2147483647LL) throw UsageError(what + ": out of range: " + text);
  return int(v);
}

double parseDouble(const std::string& text, const std::string& what) {
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Text that overflows, such as "1e999", sets ERANGE and is refused.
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

int reportWrittenFiles(const MapOutputReport& written) {
  for (const std::string& path : written.written) std::printf("%s\n", path.c_str());
  // stdout is flushed so that the written paths come out before any error on stderr.
  std::fflush(stdout);
  // The messages before the last go to stderr; the last one becomes the Failure, so each message
  // is printed exactly once.
  if (!written.messages.empty()) {
    for (std::size_t i = 0; i + 1 < written.messages.size(); ++i)
      std::fprintf(stderr, "%s\n", written.messages[i].c_str());
    throw Failure(written.messages.back());
  }
  return 0;
}

}  // namespace vorn::cli
