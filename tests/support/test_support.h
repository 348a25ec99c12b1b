#pragma once
// Helpers shared by the tests: a temporary folder per test, running vorn-cli, and
// small series with known content.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "series/series.h"

namespace vorn::test {

// A fresh folder under the system's temporary folder, removed at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

struct CliResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs the built vorn-cli with the arguments (no shell involved).
CliResult runCli(const std::vector<std::string>& args);
// Runs vorn-cli and presses Ctrl+C (sends SIGINT) as soon as its stderr shows `cue`
// (or after 30 s); exitCode -1 when it did not exit by itself after the signal.
CliResult runCliInterrupted(const std::vector<std::string>& args, const std::string& cue);

std::vector<uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// An N x N series of S slices and D dynamics whose pixel i holds value(i); header
// fields filled with recognisable values.
Series makeSeries(int32_t n, int32_t s, int32_t d, int16_t (*value)(int64_t) = nullptr);

}  // namespace vorn::test
