// The processing subcommands of vorn-cli: results, derived names, messages, exit codes.

#include <gtest/gtest.h>

#include <filesystem>

#include "series/series_file.h"
#include "support/test_support.h"

namespace vorn {
namespace {

using test::runCli;

// Each test gets a fresh temporary folder; write and read wrap the series file functions and raise
// a test failure at the call site when a file cannot be written or read, so the failure is
// reported there and not as a later pixel mismatch.
class ProcessingCliTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  // Returns the full path of the written file so it can be passed straight to the CLI as an
  // argument.
  std::string write(const std::string& name, Series s) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(writeSeriesFile(path, s));
    return path;
  }
  // On a failed read the message is reported and a default Series is returned, so the test goes on
  // and reports its remaining checks.
  Series read(const std::string& path) {
    auto r = readSeriesFile(path);
    EXPECT_TRUE(r) << r.message();
    return r ? std::move(r.value()) : Series{};
  }
};

// A 6x6 single image with one 160 at index 14; the CLI gauss result there is 46, the same value
// the Gauss command test expects from the document command.
TEST_F(ProcessingCliTest, GaussNlmAndThresholdWriteTheirOutput) {
  const std::string in = write("in.img", test::makeSeries(6, 1, 1, [](int64_t i) { return int16_t(i == 14 ? 160 : 0); }));
  auto r = runCli({"gauss", in, "-o", dir.file("g.img")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(read(dir.file("g.img")).pixels[14], 46);

  // nlm only runs with an explicit --strength (without it the call is a usage error below); this
  // check only confirms a full 36-value series was written.
  r = runCli({"nlm", in, "--strength", "2", "-o", dir.file("n.img")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(read(dir.file("n.img")).valueCount(), 36);

  const std::string t = write("t.img", test::makeSeries(1, 1, 4, [](int64_t i) {
    const int16_t v[] = {50, 100, 150, 250};
    return v[i];
  }));
  // One-pixel images over four dynamics. The bounds are exclusive: 100 equals the lower bound and
  // goes, 250 lies above, so only 150 survives.
  r = runCli({"threshold", t, "--lower", "100", "--upper", "200", "-o", dir.file("t2.img")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Series out = read(dir.file("t2.img"));
  EXPECT_EQ(std::vector<int16_t>(out.pixels.begin(), out.pixels.begin() + 4), (std::vector<int16_t>{0, 0, 150, 0}));

  // With --mask-first only the first time point is tested: 50 lies inside 40..60 and is non-zero,
  // so the later images keep every value even though 100, 150 and 250 lie outside the bounds.
  r = runCli({"threshold", t, "--lower", "40", "--upper", "60", "--mask-first", "-o", dir.file("t3.img")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  out = read(dir.file("t3.img"));
  EXPECT_EQ(std::vector<int16_t>(out.pixels.begin(), out.pixels.begin() + 4), (std::vector<int16_t>{50, 100, 150, 250}));
}

TEST_F(ProcessingCliTest, MathWritesWhereAsked) {
  const std::string t2 = write("t2.img", test::makeSeries(1, 1, 2, [](int64_t i) { return int16_t(100 + 20 * i); }));
  const std::string t2s = write("t2s.img", test::makeSeries(1, 1, 2, [](int64_t i) { return int16_t(50 + 10 * i); }));
  // Without -o t2prime writes a derived file named after the input with "---T2'" appended, and the
  // input file stays as it was.
  auto r = runCli({"math", t2, "--with", t2s, "--op", "t2prime"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Series prime = read(dir.file("t2---T2'.img"));
  EXPECT_EQ(prime.pixels[0], 100);
  EXPECT_EQ(prime.pixels[1], 120);
  EXPECT_EQ(read(t2).pixels[0], 100);  // the input stays

  r = runCli({"math", t2, "--with", t2s, "--op", "mtr", "--factor", "1.5", "-o", dir.file("mtr.img")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(read(dir.file("mtr.img")).pixels[0], 75);  // (100*50)/100 = 50, times 1.5

  // On the stored value 100 at pixel 0, sqrt with --scalar 10 gives 100.
  r = runCli({"math", t2, "--op", "sqrt", "--scalar", "10", "-o", dir.file("sq.img")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(read(dir.file("sq.img")).pixels[0], 100);

  // The bounds are 1-based and inclusive: --first 0, or --last beyond the two dynamics, fails with
  // a counter error below. The result has one dynamic holding the deviation over the chosen time
  // points.
  r = runCli({"math", t2, "--op", "timestddev", "--first", "1", "--last", "2", "-o", dir.file("sd.img")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Series sd = read(dir.file("sd.img"));
  EXPECT_EQ(sd.dynamicCount, 1);
  // For {100, 120} the mean is 110 and the squared deviations sum to 200; divided by n - 1 = 1 and
  // rooted this is about 14.14, stored as 14.
  EXPECT_EQ(sd.pixels[0], 14);  // {100, 120}

  // Without -o the other operations replace the input.
  r = runCli({"math", t2, "--op", "add", "--scalar", "0.5"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Adding 0.5 to 120 leaves the stored 16-bit value at 120. The next command reads the replaced
  // file, so 120 - 20 = 100 shows that the first result was written back over the input.
  EXPECT_EQ(read(t2).pixels[1], 120);
  r = runCli({"math", t2, "--op", "subtract", "--scalar", "20"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(read(t2).pixels[1], 100);
}

// Each failure must exit with 1 and print the given message on stderr.
TEST_F(ProcessingCliTest, FailuresPrintTheSystemsMessages) {
  const std::string in = write("in.img", test::makeSeries(2, 2, 2));
  const std::string other = write("other.img", test::makeSeries(2, 1, 2));
  const auto inBytes = test::readBytes(in);
  // Cutting two bytes removes the last pixel value, so the file announces more pixels than it
  // holds.
  const std::string shortFile = write("short.img", test::makeSeries(2, 2, 2));
  auto bytes = test::readBytes(shortFile);
  bytes.resize(bytes.size() - 2);
  test::writeBytes(shortFile, bytes);
  // b0 refuses this 8-slice series as well as the 2-slice input.
  const std::string dwi = write("dwi.img", test::makeSeries(2, 8, 2));

  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"math", in, "--with", dir.file("missing.img"), "--op", "add"}, "Read failed!"},
      {{"math", in, "--with", shortFile, "--op", "add"}, "Read failed!"},
      {{"math", in, "--with", other, "--op", "divide"}, "Image has wrong dimensions!"},
      {{"math", in, "--op", "divide", "--scalar", "0"}, "Do not divide by 0!"},
      {{"math", in, "--op", "timestddev", "--first", "1", "--last", "3"}, "Counter error... Abort!"},
      {{"math", in, "--op", "timestddev", "--first", "0", "--last", "2"}, "Counter error... Abort!"},
      {{"threshold", in, "--lower", "10", "--upper", "10", "-o", dir.file("x.img")}, "calculation range error!"},
      {{"b0", dwi}, "Active document seems not to be DWI data!\nAbort!"},
      {{"b0", in}, "Active document seems not to be DWI data!\nAbort!"},
  };
  // Every case runs against the same input files, so a command that wrote over its input would
  // show up in the byte comparison after the loop.
  for (const Case& c : cases) {
    const auto r = runCli(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args[0] << " " << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // No failing command may touch the input or leave an output: neither the -o target of the
  // threshold case nor the derived name of the b0 case.
  EXPECT_EQ(test::readBytes(in), inBytes);
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.img")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("dwi---B0.img")));
}

// Usage errors exit with 2, apart from the 1 of the failures above.
TEST_F(ProcessingCliTest, UsageErrorsExitWith2) {
  const std::string in = write("in.img", test::makeSeries(2, 1, 1));
  // Each case lacks an option the operation needs, or brings one it does not take: gauss without
  // -o, nlm without --strength, an upper bound of 40000 beyond 16 bits, add with neither --scalar
  // nor --with, sqrt with --with, t2prime with --scalar, timestddev without --last, and mip with
  // no input.
  const std::vector<std::vector<std::string>> cases = {
      {"gauss", in},
      {"nlm", in, "-o", dir.file("o.img")},
      {"threshold", in, "--lower", "0", "--upper", "40000", "-o", dir.file("o.img")},
      {"math", in, "--op", "add"},
      {"math", in, "--op", "sqrt", "--with", in},
      {"math", in, "--op", "t2prime", "--scalar", "2"},
      {"math", in, "--op", "timestddev", "--first", "1"},
      {"mip"},
      // Numbers the operations take in single precision must fit in it.
      {"nlm", in, "--strength", "1e300", "-o", dir.file("o.img")},
      {"math", in, "--op", "add", "--scalar", "-1e39"},
      {"math", in, "--op", "multiply", "--with", in, "--factor", "nan"},
  };
  for (const auto& args : cases) EXPECT_EQ(runCli(args).exitCode, 2) << args[0] << " " << args.back();
}

// Derived series go into the input's folder under its name, with "---MIP", "---B0" or "---corr"
// appended. Only the final ".img" is replaced, so the dot in "scan.v2" stays.
TEST_F(ProcessingCliTest, DerivedSeriesGoBesideTheInput) {
  // 4x4 images (16 values each) over 8 slices: image k holds k - 3, so the values run from -3 to
  // 4.
  const std::string in = write("scan.v2.img", test::makeSeries(4, 8, 1, [](int64_t i) { return int16_t(i / 16 - 3); }));
  // The output path is printed on stdout followed by a newline.
  auto r = runCli({"mip", in});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, dir.file("scan.v2---MIP.img") + "\n");
  Series mip = read(dir.file("scan.v2---MIP.img"));
  EXPECT_EQ(mip.sliceCount, 1);
  // The maximum over the slices is 4, the value of input image 7.
  EXPECT_EQ(mip.pixels[0], 4);

  r = runCli({"b0", in});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Series b0 = read(dir.file("scan.v2---B0.img"));
  EXPECT_EQ(b0.sliceCount, 2);
  // Pixel 16 is the first pixel of output slice 1; its value 1 is the one held by input image 4.
  EXPECT_EQ(b0.pixels[16], 1);

  r = runCli({"corr", in});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Series corr = read(dir.file("scan.v2---corr.img"));
  EXPECT_EQ(corr.pixels[0], 32766);  // -3 read as 65533, halved
}

}  // namespace
}  // namespace vorn
