// vorn-cli info and make-sample, driven as a user would.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "series/series_file.h"
#include "support/test_support.h"

namespace vorn {
namespace {

using test::runCli;
using test::TempDir;

TEST(CliInfo, PrintsEveryFieldAsKeyValue) {
  TempDir dir;
  // A matrix of 4, 2 slices and 3 dynamics, as the first three expected lines say.
  Series s = test::makeSeries(4, 2, 3);
  ASSERT_TRUE(writeSeriesFile(dir.file("s.img"), s));
  const auto r = runCli({"info", dir.file("s.img")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* line :
       {"matrixSize: 4\n", "sliceCount: 2\n", "dynamicCount: 3\n", "patientName: Test^Patient\n",
        "birthDate: 1971 3 24\n", "examDate: 7 11 2026\n", "fovText: 230\n", "slText: 4.5\n", "extraText5: abcde\n",
        "windowLower: -20\n", "windowUpper: 1900\n", "colourTableIndex: 3\n", "firstImage: 2\n",
        "mosaicColumns: 4\n", "mosaicRows: 3\n", "echoTime: 0.012\n", "extraFloat: 0.75\n"}) {
    // A substring search, so line order is not checked; the trailing newline keeps e.g.
    // "matrixSize: 4" from matching "matrixSize: 40".
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
  // The minimum is taken from the series itself rather than a fixed number.
  EXPECT_NE(r.out.find("seriesMinimum: " + std::to_string(s.seriesMinimum) + "\n"), std::string::npos);
}

TEST(CliInfo, ExitCodes) {
  TempDir dir;
  // Usage errors exit with 2; a missing file exits with 1 and names the file on stderr.
  EXPECT_EQ(runCli({"info"}).exitCode, 2);
  EXPECT_EQ(runCli({"info", "a", "b"}).exitCode, 2);
  EXPECT_EQ(runCli({"nonsense"}).exitCode, 2);
  const auto missing = runCli({"info", dir.file("none.img")});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("none.img"), std::string::npos);
  const auto help = runCli({"info", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("Usage: vorn-cli info"), std::string::npos);
}

TEST(CliMakeSample, WritesSeriesComponentsAndTruth) {
  TempDir dir;
  const auto r = runCli({"make-sample", dir.file("sample.img"), "--matrix", "32", "--slices", "1", "--noise", "0"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto s = readSeriesFile(dir.file("sample.img"));
  ASSERT_TRUE(s) << s.message();
  EXPECT_EQ(s->matrixSize, 32);
  EXPECT_EQ(s->sliceCount, 1);
  // The default sample has 52 dynamics.
  EXPECT_EQ(s->dynamicCount, 52);
  EXPECT_TRUE(std::filesystem::exists(dir.file("sample-components.ini")));
  std::ifstream truth(dir.file("sample-truth.txt"));
  std::stringstream text;
  text << truth.rdbuf();
  EXPECT_NE(text.str().find("pool amide 0.050000 3.500000 1.200000"), std::string::npos);

  // Background is exactly 0; without noise a disc centre follows the model: at the
  // last offset (+5 ppm) the water line has nearly recovered.
  EXPECT_EQ(s->pixels[0], 0);
  // c = lround(0.30 × 32) = lround(9.6) = 10, so pixel (10, 10) lies inside the disc.
  const int c = int(std::lround(0.30 * 32)), n = 32;
  const int16_t s0 = s->image(0)[c * n + c];
  // With --noise 0 the first dynamic is exactly 3000 at that pixel.
  EXPECT_EQ(s0, 3000);
  const int16_t at0ppm = s->image(26)[c * n + c];  // dynamic 26 is offset 0 ppm
  EXPECT_LT(at0ppm, 0.25 * s0);
  // Dynamic 51 is the last one, at +5 ppm.
  EXPECT_GT(s->image(51)[c * n + c], 0.8 * s0);
}

TEST(CliMakeSample, SameSeedSameBytesAndUsageErrors) {
  TempDir dir;
  ASSERT_EQ(runCli({"make-sample", dir.file("a.img"), "--seed", "7"}).exitCode, 0);
  ASSERT_EQ(runCli({"make-sample", dir.file("b.img"), "--seed", "7"}).exitCode, 0);
  ASSERT_EQ(runCli({"make-sample", dir.file("c.img"), "--seed", "8"}).exitCode, 0);
  // The same seed gives the same bytes, and another seed gives different ones.
  EXPECT_EQ(test::readBytes(dir.file("a.img")), test::readBytes(dir.file("b.img")));
  EXPECT_NE(test::readBytes(dir.file("a.img")), test::readBytes(dir.file("c.img")));
  EXPECT_EQ(runCli({"make-sample"}).exitCode, 2);
  EXPECT_EQ(runCli({"make-sample", dir.file("x.img"), "--matrix", "abc"}).exitCode, 2);
  // Both a non-number and a matrix of 2 are refused as usage errors.
  EXPECT_EQ(runCli({"make-sample", dir.file("x.img"), "--matrix", "2"}).exitCode, 2);
  EXPECT_EQ(runCli({"make-sample", dir.file("x.img"), "--bogus"}).exitCode, 2);
}

}  // namespace
}  // namespace vorn
