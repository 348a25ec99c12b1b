// Figures of maps: colour bar ticks and levels, the layout, and `vorn-cli figure` checked
// pixel for pixel (nearest-neighbour zoom, colour table, mask) in PNG, plus its SVG.

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>

#include "io/nifti/float_nifti.h"
#include "series/series_file.h"
#include "support/test_support.h"
#include "viewer/figure.h"
#include "viewer/rendering.h"

namespace vorn {
namespace {

// Each tick case lists every label expected between the bounds. The 0.00013 to 0.00097 case keeps
// only the multiples of the step that fall inside the range. Equal bounds give their single value.
TEST(Figure, TicksLevelsAndRange) {
  const struct {
    double lower, upper;
    std::vector<std::string> texts;
  } cases[] = {
      {0.0, 0.8, {"0.0", "0.2", "0.4", "0.6", "0.8"}},
      {-0.17, 0.13, {"-0.1", "0.0", "0.1"}},
      {5.0, 30.0, {"5", "10", "15", "20", "25", "30"}},
      {0.00013, 0.00097, {"0.0002", "0.0004", "0.0006", "0.0008"}},
      {2.5, 2.5, {"2.5"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> texts;
    for (const FigureTick& t : colourBarTicks(c.lower, c.upper)) texts.push_back(t.text);
    EXPECT_EQ(texts, c.texts) << c.lower << " ... " << c.upper;
  }
  EXPECT_EQ(figureLevel(-1.0, 0.0, 10.0), 0);
  // 5 is half of 0 to 10, and 255 × 0.5 = 127.5, so an expected 128 means the level is rounded.
  // Values outside the window clamp to 0 and 255, and an empty window (3 to 3) gives the top
  // level.
  EXPECT_EQ(figureLevel(5.0, 0.0, 10.0), 128);
  EXPECT_EQ(figureLevel(12.0, 0.0, 10.0), 255);
  EXPECT_EQ(figureLevel(3.0, 3.0, 3.0), 255);
  double lo, hi;
  // NaN and infinity are skipped, so only -2.5, 4.0 and 1.0 decide the range. A list with no
  // finite value falls back to 0 to 1.
  valueRange({NAN, 4.0, -2.5, INFINITY, 1.0}, lo, hi);
  EXPECT_EQ(lo, -2.5);
  EXPECT_EQ(hi, 4.0);
  valueRange({NAN}, lo, hi);
  EXPECT_EQ(lo, 0.0);
  EXPECT_EQ(hi, 1.0);
}

// An 8 x 8 series of one slice and two dynamics: value 100 * (r + c) + 7 * k, one
// pixel 0 in dynamic 0.
Series smallMap() {
  // One slice of two dynamics at 8 × 8 makes 128 pixels, with dynamic k starting at k × 64.
  Series s = test::makeSeries(8, 1, 2);
  s.pixels.assign(128, 0);
  for (int k = 0; k < 2; ++k)
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) s.pixels[std::size_t(k * 64 + r * 8 + c)] = int16_t(100 * (r + c) + 7 * k);
  // Index 3 × 8 + 5 = 29 is row 3, column 5 of dynamic 0, whose value would have been 800.
  s.pixels[3 * 8 + 5] = 0;
  // The pixels were changed after the series was made, so the stored range is computed again
  // before writing.
  s.recomputeRange();
  return s;
}

TEST(Figure, CliDrawsEveryPixelZoomedThroughItsColourTable) {
  test::TempDir dir;
  Series s = smallMap();
  ASSERT_TRUE(writeSeriesFile(dir.file("m.img"), s));
  const std::string png = dir.file("f.png");
  // The map is also its own mask. Panel 0 shows dynamic 1 and panel 1 shows dynamic 0. Zoom 3
  // draws each 8 × 8 map as 24 × 24.
  const test::CliResult r = test::runCli({"figure", png, "--title", "Known map", "--zoom", "3", dir.file("m.img"),
                                          "--images", "1,0", "--window", "0", "1400", "--table", "3", "--mask",
                                          dir.file("m.img")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, png + "\n");
  QImage image(QString::fromStdString(png));
  ASSERT_FALSE(image.isNull());

  std::vector<FigurePanel> panels(2);
  for (FigurePanel& p : panels) {
    p.width = p.height = 8;
  }
  // The expected size and boxes come from the same layout function, given the same two 8 × 8
  // panels, so any change in layout shows up as a size mismatch.
  const FigureLayout layout = layoutFigure(panels, 2, 3, true);
  ASSERT_EQ(image.width(), layout.width);
  ASSERT_EQ(image.height(), layout.height);
  const ColourTable hot = colourTableFor(3);
  int checked = 0;
  for (int panel = 0; panel < 2; ++panel) {
    const int k = panel == 0 ? 1 : 0;  // --images 1,0
    const FigureBox& box = layout.panels[std::size_t(panel)].image;
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 24; ++x) {
        // Nearest-neighbour zoom maps picture pixel (x, y) to map pixel (y / 3, x / 3). For
        // example, (7, 4) reads row 1, column 2, whose value is 300 + 7k.
        const int v = s.pixels[std::size_t(k * 64 + (y / 3) * 8 + x / 3)];
        // The mask is the map itself, image by image: its zero pixel is grey.
        const QRgb want = v == 0 && k == 0 ? qRgb(208, 208, 208)
                                           : qRgb(hot[figureLevel(v, 0, 1400)].red, hot[figureLevel(v, 0, 1400)].green,
                                                  hot[figureLevel(v, 0, 1400)].blue);
        // ASSERT ends the test at the first wrong pixel, so one fault does not flood the output
        // with 1152 failures.
        ASSERT_EQ(image.pixel(box.x + x, box.y + y), want) << panel << " " << x << "," << y;
        ++checked;
      }
    // The colour bar runs from the table's first colours to its last (inside its frame).
    const FigureBox& bar = layout.panels[std::size_t(panel)].bar;
    const auto levelNear = [&](int x, int from, int to) {
      const QRgb got = image.pixel(x, bar.y + bar.height / 2);
      for (int l = from; l <= to; ++l)
        if (got == qRgb(hot[l].red, hot[l].green, hot[l].blue)) return true;
      return false;
    };
    // Ranges of levels are accepted because a bar column only comes near level 0, 128 or 255 at
    // these sampled positions.
    EXPECT_TRUE(levelNear(bar.x + 1, 0, 4));
    EXPECT_TRUE(levelNear(bar.x + bar.width / 2, 124, 132));
    EXPECT_TRUE(levelNear(bar.x + bar.width - 2, 251, 255));
  }
  // Two panels of 24 × 24 pixels give 1152 checked pixels, which proves neither loop was cut
  // short.
  EXPECT_EQ(checked, 2 * 24 * 24);
}

TEST(Figure, NiftiMapsSvgAndRefusals) {
  test::TempDir dir;
  // A 6 x 4 float map with a NaN: drawn at its own size, the NaN grey.
  FloatVolume v;
  v.nx = 6;
  v.ny = 4;
  v.nz = 1;
  for (int i = 0; i < 24; ++i) v.voxels.push_back(float(i) / 10.0f);
  v.voxels[7] = NAN;  // x 1, y 1: picture row 2
  ASSERT_TRUE(writeFloatNifti(dir.file("map.nii.gz"), v));
  test::CliResult r = test::runCli({"figure", dir.file("f.png"), "--zoom", "2", dir.file("map.nii.gz"), "--table",
                                    "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  QImage image(QString::fromStdString(dir.file("f.png")));
  std::vector<FigurePanel> panels(1);
  panels[0].width = 6;
  panels[0].height = 4;
  const FigureLayout layout = layoutFigure(panels, 1, 2, false);
  ASSERT_EQ(image.size(), QSize(layout.width, layout.height));
  const FigureBox& box = layout.panels[0].image;
  EXPECT_EQ(box.width, 12);
  EXPECT_EQ(box.height, 8);
  // NaN voxel 7 is x 1, y 1. Rows are drawn bottom up, so on four rows it lands on picture row 4 −
  // 1 − 1 = 2. At zoom 2 that covers pixels (2..3, 4..5).
  EXPECT_EQ(image.pixel(box.x + 2, box.y + 4), qRgb(208, 208, 208));
  // Voxel (0, 0) is the bottom row, first column: the smallest value, black.
  EXPECT_EQ(image.pixel(box.x, box.y + 7), qRgb(0, 0, 0));
  // The top-right pixel is voxel x 5, y 3, index 23, whose value 2.3 is the largest, so table 1
  // draws it white.
  EXPECT_EQ(image.pixel(box.x + 11, box.y), qRgb(255, 255, 255));

  r = test::runCli({"figure", dir.file("f.svg"), dir.file("map.nii.gz"), "--label", "a <b> & c"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<uint8_t> bytes = test::readBytes(dir.file("f.svg"));
  const std::string svg(bytes.begin(), bytes.end());
  // rfind from position 0 only matches at the start, so this checks that the file begins with the
  // XML declaration.
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("a &lt;b&gt; &amp; c"), std::string::npos);
  EXPECT_NE(svg.find("href=\"data:image/png;base64,"), std::string::npos);
  EXPECT_NE(svg.find("image-rendering:pixelated"), std::string::npos);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");

  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string err;
  } cases[] = {
      {{"figure", dir.file("x.png")}, 2, "expected an output file and at least one map"},
      {{"figure", dir.file("x.png"), "--images", "1", dir.file("map.nii.gz")}, 2, "--images must follow a map"},
      {{"figure", dir.file("x.png"), dir.file("map.nii.gz"), "--images", "1"}, 1, "has no image 1 (it holds 1)"},
      {{"figure", dir.file("x.png"), dir.file("map.nii.gz"), "--window", "3", "1"}, 2, "--window needs L below U"},
      {{"figure", dir.file("x.png"), dir.file("none.img")}, 1, ""},
  };
  // Exit code 2 marks wrong arguments and 1 marks input that cannot be used. For the missing file
  // the expected text is empty, and find of an empty string always succeeds, so only its exit code
  // is checked.
  for (const auto& c : cases) {
    r = test::runCli(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back();
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace vorn
