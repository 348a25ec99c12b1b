/*
 * Implements the shared test helpers on POSIX: unique temporary folders, running vorn-cli in a
 * forked child with its output captured to files, byte file I/O, and a filled-in Series. runCli
 * and runCliInterrupted both take a fresh output base from cliOutputBase and start the child with
 * spawnCli. They then read back and delete the two capture files, either through collect or inline
 * when the child ends early. makeSeries gives each header field a recognisable value, so a test
 * can spot any field that comes back changed.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

namespace vorn::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // The static counter plus the process id keep folders distinct when one test makes several, or
  // when test processes run in parallel.
  static std::atomic<int> counter{0};
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "vorn";
  // Parameterised test names contain '/', which would otherwise create nested folders.
  for (char& c : name)
    if (c == '/') c = '_';
  path_ = fs::temp_directory_path() /
          ("vorn-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  // Clears anything already left at the same path before the folder is made.
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  // The error_code overload keeps removal failures from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

namespace {
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

namespace {

// Starts vorn-cli with stdout and stderr going to the two files.
pid_t spawnCli(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath) {
  const pid_t pid = ::fork();
  // Only the child runs this block, and execv replaces it. Reaching _exit therefore means the
  // output files or the binary could not be opened, reported as exit code 127.
  if (pid == 0) {
    std::FILE* out = std::freopen(outPath.c_str(), "wb", stdout);
    std::FILE* err = std::freopen(errPath.c_str(), "wb", stderr);
    if (!out || !err) ::_exit(127);
    std::vector<char*> argv;
    std::string cli = VORN_CLI;
    argv.push_back(cli.data());
    // execv takes non-const char*, so the arguments are copied into strings the child can hand
    // out.
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(cli.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

fs::path cliOutputBase() {
  static std::atomic<int> counter{0};
  return fs::temp_directory_path() / ("vorn-cli-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
}

CliResult collect(pid_t pid, const std::string& outPath, const std::string& errPath) {
  CliResult result;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal, such as an unhandled SIGINT, reports -1 instead of an exit status.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = slurp(outPath);
  result.err = slurp(errPath);
  fs::remove(outPath);
  fs::remove(errPath);
  return result;
}

}  // namespace

CliResult runCli(const std::vector<std::string>& args) {
  const fs::path base = cliOutputBase();
  const std::string outPath = base.string() + ".out";
  const std::string errPath = base.string() + ".err";
  const pid_t pid = spawnCli(args, outPath, errPath);
  return collect(pid, outPath, errPath);
}

CliResult runCliInterrupted(const std::vector<std::string>& args, const std::string& cue) {
  const fs::path base = cliOutputBase();
  const std::string outPath = base.string() + ".out";
  const std::string errPath = base.string() + ".err";
  const pid_t pid = spawnCli(args, outPath, errPath);
  // 3000 polls 10 ms apart bound the wait at about 30 s; the whole stderr file is reread on each
  // poll.
  for (int i = 0; i < 3000; ++i) {
    if (slurp(errPath).find(cue) != std::string::npos) break;
    int status = 0;
    // WNOHANG keeps this check from blocking. A child that has already ended is reaped here and
    // never sent the signal.
    if (::waitpid(pid, &status, WNOHANG) == pid) {  // ended before the cue
      CliResult result;
      result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      result.out = slurp(outPath);
      result.err = slurp(errPath);
      fs::remove(outPath);
      fs::remove(errPath);
      return result;
    }
    ::usleep(10000);
  }
  ::kill(pid, SIGINT);
  return collect(pid, outPath, errPath);
}

std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Series makeSeries(int32_t n, int32_t s, int32_t d, int16_t (*value)(int64_t)) {
  Series series;
  series.matrixSize = n;
  series.sliceCount = s;
  series.dynamicCount = d;
  // Two zero values past valueCount let tests check that only the first valueCount entries are
  // used.
  series.pixels.assign(size_t(series.valueCount()) + 2, 0);
  for (int64_t i = 0; i < series.valueCount(); ++i)
    series.pixels[size_t(i)] = value ? value(i) : int16_t((i * 37) % 3001 - 700);
  series.spacingX = 1.25f;
  series.spacingY = 1.5f;
  series.spacingZ = 4.0f;
  series.repetitionTime = 2.5f;
  series.echoTime = 0.012f;
  setFieldText(series.patientName, "Test^Patient");
  series.birthDate = {1971, 3, 24};
  series.examDate = {7, 11, 2026};
  series.examHour = 14;
  series.examMinute = 7;
  series.examTimeExtra = 33;
  setFieldText(series.fovText, "230");
  setFieldText(series.slText, "4.5");
  series.extraInt1 = 5;
  series.extraInt2 = -6;
  series.extraFloat = 0.75f;
  setFieldText(series.extraText5, "abcde");
  setFieldText(series.extraText7, "xyz");
  series.windowLower = -20;
  series.windowUpper = 1900;
  series.colourTableIndex = 3;
  series.firstImage = 2;
  series.mosaicColumns = 4;
  series.mosaicRows = 3;
  // Recomputed last, so seriesMinimum and seriesMaximum match the pixels just written.
  series.recomputeRange();
  return series;
}

}  // namespace vorn::test
