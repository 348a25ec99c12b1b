// vorn-cli roi: statistics lines, zoom, layout options and erasing into a new file.

#include <gtest/gtest.h>

#include "series/series_file.h"
#include "support/test_support.h"

namespace vorn {
namespace {

// 32 x 32, two dynamics shown side by side. Image 0 holds 300 in rows and columns 4 ... 7
// except 0 in the four corners of that square, and 50 elsewhere; image 1 holds 70.
Series regionSeries(const char* patient = "Roi^Test") {
  // Two dynamics of one slice make two images, and the mosaic settings below put them side by
  // side, so image 1 starts at window x 32.
  Series s;
  s.matrixSize = 32;
  s.sliceCount = 1;
  s.dynamicCount = 2;
  s.pixels.assign(32 * 32 * 2, 50);
  // Offset 32 * 32 is the first pixel of image 1, so only the second image becomes 70.
  for (int i = 0; i < 32 * 32; ++i) s.pixels[std::size_t(32 * 32 + i)] = 70;
  // Of the 16 pixels in the square, the 4 corners are 0 and the other 12 are 300. That is why the
  // expected lines show 12 counted pixels and a zero line of 4.
  for (int r = 4; r < 8; ++r)
    for (int c = 4; c < 8; ++c) s.pixels[std::size_t(r * 32 + c)] = (r == 4 || r == 7) && (c == 4 || c == 7) ? 0 : 300;
  // The range is recomputed only after every pixel is written, so it reflects the final values.
  s.recomputeRange();
  s.mosaicColumns = 2;
  s.mosaicRows = 1;
  setFieldText(s.patientName, patient);
  return s;
}

bool store(const std::string& path, Series s) { return writeSeriesFile(path, s).ok; }

TEST(RoiCommand, PrintsTheStatisticsLines) {
  test::TempDir dir;
  ASSERT_TRUE(store(dir.file("a.img"), regionSeries()));
  // The patient name turns on the scaled line: with a scale of 1000, the mean 300 and deviation
  // 150 print as 0.300 and 0.150.
  ASSERT_TRUE(store(dir.file("scaled.img"), regionSeries("scale = 1000.000")));
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The deviation takes all 16 pixels about the non-zero mean: sqrt((12 * 0 + 4 * 300^2) / 16) =
  // 150. At zoom 2 every pixel counts four times, giving 48 and 16 px. The cross-tile case takes
  // 16 pixels of 50 and 16 of 70, for a mean of 60 and a deviation of 10.
  const Case cases[] = {
      {{dir.file("a.img"), "--polygon", "4,4", "8,4", "8,8", "4,8"},
       "300.0 \u00b1 150.0  (12 px)\nmin= 0 max= 300\n(4 px-0)\n"},
      {{dir.file("a.img"), "--ellipse", "8", "8", "4", "4"}, "300.0 \u00b1 0.0  (12 px)\nmin= 300 max= 300\n"},
      {{dir.file("a.img"), "--polygon", "8,8", "16,8", "16,16", "8,16", "--zoom", "2"},
       "300.0 \u00b1 150.0  (48 px)\nmin= 0 max= 300\n(16 px-0)\n"},
      // Across both tiles: 4 x 4 pixels of each image.
      {{dir.file("a.img"), "--polygon", "28,0", "36,0", "36,4", "28,4"}, "60.0 \u00b1 10.0  (32 px)\nmin= 50 max= 70\n"},
      // Image 1 alone in one tile: the region right of it is outside the mosaic.
      {{dir.file("a.img"), "--polygon", "28,0", "36,0", "36,4", "28,4", "--first", "1", "--columns", "1"},
       "70.0 \u00b1 0.0  (16 px)\nmin= 70 max= 70\n"},
      {{dir.file("scaled.img"), "--polygon", "4,4", "8,4", "8,8", "4,8"},
       "300.0 \u00b1 150.0  (12 px)\nmin= 0 max= 300\n(4 px-0)\nScaled Int. = 0.300 +- 0.150\n"},
      {{dir.file("a.img"), "--ellipse", "5", "5", "5", "5"}, "0.0 \u00b1 0.0  (0 px)\nmin= 35000 max= -35000\n"},
  };
  for (const Case& c : cases) {
    // The command name is put in front of each case's arguments. The failure message names
    // args[1], the shape option.
    std::vector<std::string> args = {"roi"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const test::CliResult r = test::runCli(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[1];
  }
}

TEST(RoiCommand, ErasesIntoANewFile) {
  test::TempDir dir;
  ASSERT_TRUE(store(dir.file("a.img"), regionSeries()));
  // The printed deviation is 300 because the region is erased before it is computed: all 16 pixels
  // are then 0, each 300 from the mean of 300.
  test::CliResult r = test::runCli({"roi", dir.file("a.img"), "--polygon", "4,4", "8,4", "8,8", "4,8",
                                    "--erase-inside", "-o", dir.file("in.img")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "300.0 \u00b1 300.0  (12 px)\nmin= 0 max= 300\n(4 px-0)\n");
  Expected<Series> inside = readSeriesFile(dir.file("in.img"));
  ASSERT_TRUE(inside.ok());
  for (int r0 = 0; r0 < 32; ++r0)
    for (int c0 = 0; c0 < 32; ++c0) {
      // The square's corners were 0 already, so the whole 4 x 4 square must read 0 and every other
      // pixel of image 0 keeps 50.
      const bool in = r0 >= 4 && r0 < 8 && c0 >= 4 && c0 < 8;
      ASSERT_EQ(inside->pixels[std::size_t(r0 * 32 + c0)], in ? 0 : 50) << r0 << "," << c0;
    }
  EXPECT_EQ(inside->mosaicColumns, 2);
  EXPECT_EQ(inside->image(1)[0], 70);

  // Erase outside with the layout of one tile: image 1 is not shown and keeps its values.
  r = test::runCli({"roi", dir.file("a.img"), "--ellipse", "4", "4", "8", "8", "--columns", "1",
                    "--erase-outside", "-o", dir.file("out.img")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Expected<Series> outside = readSeriesFile(dir.file("out.img"));
  ASSERT_TRUE(outside.ok());
  int kept = 0;
  for (int i = 0; i < 32 * 32; ++i) kept += outside->pixels[std::size_t(i)] != 0;
  // Only the 12 pixels inside the ellipse may stay non-zero.
  EXPECT_EQ(kept, 12);
  EXPECT_EQ(outside->image(1)[500], 70);
  EXPECT_EQ(outside->mosaicColumns, 2);  // stored layout kept
  // The source file is untouched.
  EXPECT_EQ(test::readBytes(dir.file("a.img")).size(), test::readBytes(dir.file("in.img")).size());
  Expected<Series> again = readSeriesFile(dir.file("a.img"));
  ASSERT_TRUE(again.ok());
  // Pixel (5, 5), inside the erased region, still holds 300 in the source.
  EXPECT_EQ(again->pixels[5 * 32 + 5], 300);
}

TEST(RoiCommand, UsageErrors) {
  test::TempDir dir;
  ASSERT_TRUE(store(dir.file("a.img"), regionSeries()));
  const std::string a = dir.file("a.img");
  // Each case must exit with 2: no shape, an ellipse with three numbers, a polygon without points,
  // a point with the wrong separator, erasing without -o, -o without erasing, a negative zoom, two
  // shapes, and a vertex coordinate of 2000000000.
  const std::vector<std::vector<std::string>> cases = {
      {"roi", a},
      {"roi", a, "--ellipse", "1", "2", "3"},
      {"roi", a, "--polygon"},
      {"roi", a, "--polygon", "1;2", "3,4", "5,6"},
      {"roi", a, "--ellipse", "1", "2", "3", "4", "--erase-inside"},
      {"roi", a, "--ellipse", "1", "2", "3", "4", "-o", dir.file("x.img")},
      {"roi", a, "--ellipse", "1", "2", "3", "4", "--zoom", "-1"},
      {"roi", a, "--ellipse", "1", "2", "3", "4", "--polygon", "1,1", "2,2", "3,1"},
      {"roi", a, "--polygon", "0,0", "10,2000000000", "0,10"},
  };
  for (const auto& args : cases) {
    const test::CliResult r = test::runCli(args);
    EXPECT_EQ(r.exitCode, 2) << args.back() << ": " << r.out;
  }
  // A file that cannot be read exits with 1, kept apart from the usage exit code 2.
  EXPECT_EQ(test::runCli({"roi", dir.file("missing.img"), "--ellipse", "1", "2", "3", "4"}).exitCode, 1);
}

}  // namespace
}  // namespace vorn
