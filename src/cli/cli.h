#pragma once
// What the vorn-cli subcommands share. Every subcommand lives in its own source file
// and is added to the table in main.cpp. Exit codes: 0 success, 1 bad input or a failed
// operation (the system's message on stderr), 2 usage error.

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "series/result.h"
#include "series/series.h"

namespace vorn {
struct MapOutputReport;
}

namespace vorn::cli {

// A wrong command line: exit 2 with the text and a pointer to --help.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// Bad input or a failed operation: exit 1 with the text (the system's message).
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The commands that turn one series into a derived one beside it: `operation` applied to
// the series file `input` (a failure Status is the command's failure), the result written
// to derivedPath(input, suffix) and that path printed.
int writeDerivedSeries(const std::string& input, const std::function<Status(Series&)>& operation, const char* suffix);
// The same for an operation that cannot fail.
int writeDerivedSeries(const std::string& input, void (*operation)(Series&), const char* suffix);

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

// Prints the files a map run wrote, one per line on stdout; when some output failed, the
// earlier messages go to stderr and the last one is the command's Failure. Returns 0.
int reportWrittenFiles(const MapOutputReport& written);

}  // namespace vorn::cli
