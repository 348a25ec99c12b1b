// The painted picture of a view and `vorn-cli render`, checked pixel for pixel against an
// expectation computed here from the series alone.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "paint/view_painter.h"
#include "series/series_file.h"
#include "support/test_support.h"
#include "viewer/view_state.h"

namespace vorn {
namespace {

constexpr int32_t kN = 48;

// 3 slices x 7 dynamics of 48 x 48, values from -100 to 2899, window 200 ... 2200,
// hotiron table, 5 x 3 tiles from image 2.
Series knownSeries() {
  Series s;
  s.matrixSize = kN;
  s.sliceCount = 3;
  s.dynamicCount = 7;
  s.pixels.resize(std::size_t(kN) * kN * 21);
  for (int64_t k = 0; k < 21; ++k)
    for (int r = 0; r < kN; ++r)
      for (int c = 0; c < kN; ++c)
        s.pixels[std::size_t((k * kN + r) * kN + c)] = int16_t((k * 131 + r * 17 + c * 29) % 3000 - 100);
  s.recomputeRange();
  s.windowLower = 200;
  s.windowUpper = 2200;
  s.colourTableIndex = 3;
  s.firstImage = 2;
  s.mosaicColumns = 5;
  s.mosaicRows = 3;
  setFieldText(s.patientName, "Paint^Test");
  return s;
}

QRgb hotIron(int level) {
  const int i = level <= 0 ? 0 : level >= 255 ? 255 : level;
  if (i <= 127) return qRgb(2 * i, 0, 0);
  if (i <= 191) return qRgb(255, 2 * (i - 128), 0);
  if (i <= 254) return qRgb(255, 2 * (i - 128), 4 * (i - 191));
  return qRgb(255, 255, 255);
}

// The colour of picture pixel (X, Y) at a zoom, from the series and its stored state:
// nearest canvas element, its tile and image, the level 255 (p - L) / (U - L) truncated
// toward zero, the hotiron colour.
QRgb expectedPixel(const Series& s, int first, int columns, int rows, int X, int Y, int width, int height) {
  const int x = int(int64_t(X) * 1024 / width), y = int(int64_t(Y) * 768 / height);
  const int i = y / kN, j = x / kN;
  const int64_t image = first + int64_t(i) * columns + j;
  if (i >= rows || j >= columns || image >= s.imageCount()) return hotIron(0);
  const int p = s.pixels[std::size_t((image * kN + y % kN) * kN + x % kN)];
  const long num = 255L * (p - s.windowLower), den = s.windowUpper - s.windowLower;
  const long level = num / den;  // C++ division truncates toward zero
  return hotIron(int(level));
}

void expectPicture(const QImage& image, const Series& s, int first, int columns, int rows, int width, int height) {
  ASSERT_EQ(image.width(), width);
  ASSERT_EQ(image.height(), height);
  int mismatches = 0;
  for (int Y = 0; Y < height; ++Y)
    for (int X = 0; X < width; ++X) {
      const QRgb want = expectedPixel(s, first, columns, rows, X, Y, width, height);
      const QRgb got = image.pixel(X, Y);
      if ((got & 0xFFFFFF) != (want & 0xFFFFFF) && ++mismatches <= 5)
        ADD_FAILURE() << "pixel " << X << "," << Y << " got " << std::hex << (got & 0xFFFFFF) << " want "
                      << (want & 0xFFFFFF);
    }
  EXPECT_EQ(mismatches, 0);
}

TEST(PaintView, SurfaceMatchesTheSeriesPixelForPixelAtSeveralZooms) {
  const Series doc = knownSeries();
  ViewState view;
  view.initialUpdate(doc);
  view.imageNumbersShown = 0;
  struct Case {
    float zoom;
    int width, height;
  };
  for (const Case& c : {Case{1.0f, 1024, 768}, Case{2.0f, 2048, 1536}, Case{0.5f, 512, 384},
                        Case{float(1.0 + 0.1 + 0.1 + 0.1), 1331, 998}}) {
    SCOPED_TRACE(c.zoom);
    view.zoomFactor = c.zoom;
    expectPicture(renderViewImage(sceneFor(view, doc)), doc, 2, 5, 3, c.width, c.height);
  }
}

bool isColour(QRgb p, int r, int g, int b) { return qRed(p) == r && qGreen(p) == g && qBlue(p) == b; }

int countColour(const QImage& image, QRect area, int r, int g, int b) {
  int count = 0;
  area = area.intersected(image.rect());
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) count += isColour(image.pixel(x, y), r, g, b);
  return count;
}

TEST(PaintView, OverlaysLandWhereTheyBelong) {
  Series doc = knownSeries();
  doc.colourTableIndex = 1;
  doc.firstImage = 0;
  doc.mosaicColumns = 2;
  doc.mosaicRows = 1;
  // Image 0 all zero below the window: black tiles make overlay colours easy to find.
  for (int i = 0; i < kN * kN * 2; ++i) doc.pixels[std::size_t(i)] = 0;
  ViewState view;
  view.initialUpdate(doc);
  view.zoomFactor = 2.0f;

  const QImage plain = renderViewImage(sceneFor(view, doc));
  // Image numbers 1 and 2, 20 pixels in from the lower right corner of each tile.
  EXPECT_GT(countColour(plain, QRect(96 - 20, 96 - 20, 20, 20), 255, 255, 0), 5);
  EXPECT_GT(countColour(plain, QRect(192 - 20, 96 - 20, 20, 20), 255, 255, 0), 5);
  EXPECT_EQ(countColour(plain, QRect(0, 0, 60, 60), 255, 255, 0), 0);

  view.imageNumbersShown = 0;
  view.imageInfoShown = 1;
  view.colourBarShown = 1;
  const QImage overlays = renderViewImage(sceneFor(view, doc));
  EXPECT_EQ(countColour(overlays, QRect(0, 0, 400, 400), 255, 255, 0) > 0, true);  // bar labels
  EXPECT_GT(countColour(overlays, QRect(60, 10, 300, 80), 255, 0, 0), 100);       // header text
  EXPECT_EQ(countColour(plain, QRect(60, 10, 300, 80), 255, 0, 0), 0);
  // The colour bar: 10 x 256 pixels at (5, 10), row j grey level (U - L) j / 256 scaled.
  const ColourBar bar = colourBar(view.windowLower, view.windowUpper, view.seriesMaximum);
  for (int j = 0; j < 256; ++j)
    for (int c = 0; c < 10; ++c) {
      const int g = bar.levels[std::size_t(j)];
      ASSERT_TRUE(isColour(overlays.pixel(5 + c, 10 + j), g, g, g)) << c << "," << j;
    }

  // The ellipse outline in white, not filled.
  view.imageInfoShown = view.colourBarShown = 0;
  view.roiShown = 1;
  view.ellipseCorner0 = {100, 20};
  view.ellipseCorner1 = {160, 80};
  const QImage ellipse = renderViewImage(sceneFor(view, doc));
  EXPECT_GT(countColour(ellipse, QRect(100, 20, 60, 60), 255, 255, 255), 100);
  EXPECT_EQ(countColour(ellipse, QRect(120, 40, 20, 20), 255, 255, 255), 0);
  // The free-hand outline in yellow, closed back to the first vertex.
  view.irregularRoiMode = 1;
  view.roiVertices = {{100, 20}, {160, 20}, {160, 80}};
  view.roiOutlineCount = 3;
  const QImage polygon = renderViewImage(sceneFor(view, doc));
  EXPECT_GT(countColour(polygon, QRect(100, 19, 61, 3), 255, 255, 0), 50);  // top edge
  EXPECT_GT(countColour(polygon, QRect(125, 42, 10, 10), 255, 255, 0), 5);  // closing diagonal
}

TEST(PaintView, ScrolledRepaintOfAnExposedPart) {
  const Series doc = knownSeries();
  ViewState view;
  view.initialUpdate(doc);
  view.imageNumbersShown = 0;
  view.zoomFactor = 2.0f;
  view.scrollX = 300;
  view.scrollY = 200;
  QImage window(400, 300, QImage::Format_RGB888);
  window.fill(Qt::black);
  QPainter painter(&window);
  paintView(painter, sceneFor(view, doc), QRect(50, 40, 100, 80));
  painter.end();
  for (int y = 0; y < 300; y += 7)
    for (int x = 0; x < 400; x += 5) {
      const bool exposed = x >= 50 && x < 150 && y >= 40 && y < 120;
      const QRgb want = exposed ? expectedPixel(doc, 2, 5, 3, x + 300, y + 200, 2048, 1536) : qRgb(0, 0, 0);
      ASSERT_EQ(window.pixel(x, y) & 0xFFFFFF, want & 0xFFFFFF) << x << "," << y;
    }
}

TEST(RenderCommand, WritesTheViewPicture) {
  test::TempDir dir;
  Series doc = knownSeries();
  ASSERT_TRUE(writeSeriesFile(dir.file("known.img"), doc).ok);
  // The stored state: 5 x 3 tiles from image 2, window 200 ... 2200, hotiron.
  test::CliResult r = test::runCli({"render", dir.file("known.img"), dir.file("a.png"), "--no-numbers", "--zoom", "1.5"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  QImage a(QString::fromStdString(dir.file("a.png")));
  expectPicture(a, doc, 2, 5, 3, 1536, 1152);

  // Explicit state.
  r = test::runCli({"render", dir.file("known.img"), dir.file("b.png"), "--first", "9", "--columns", "3", "--rows",
                    "1", "--window", "500", "1500", "--table", "3", "--no-numbers"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  doc.windowLower = 500;
  doc.windowUpper = 1500;
  expectPicture(QImage(QString::fromStdString(dir.file("b.png"))), doc, 9, 3, 1, 1024, 768);

  // Image numbers are on by default.
  r = test::runCli({"render", dir.file("known.img"), dir.file("c.png"), "--first", "0", "--columns", "1", "--rows",
                    "1", "--window", "5000", "6000"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const QImage c(QString::fromStdString(dir.file("c.png")));
  EXPECT_GT(countColour(c, QRect(kN - 20, kN - 20, 20, 20), 255, 255, 0), 3);
}

TEST(RenderCommand, RejectsBadOptionsAndInput) {
  test::TempDir dir;
  Series doc = knownSeries();
  ASSERT_TRUE(writeSeriesFile(dir.file("known.img"), doc).ok);
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  };
  const Case cases[] = {
      {{"render", dir.file("known.img")}, 2},
      {{"render", dir.file("known.img"), dir.file("x.png"), "--table", "6"}, 2},
      {{"render", dir.file("known.img"), dir.file("x.png"), "--zoom", "0"}, 2},
      {{"render", dir.file("known.img"), dir.file("x.png"), "--window", "1"}, 2},
      {{"render", dir.file("known.img"), dir.file("x.png"), "--columns", "0"}, 2},
      {{"render", dir.file("known.img"), dir.file("x.png"), "--bogus"}, 2},
      {{"render", dir.file("missing.img"), dir.file("x.png")}, 1},
      {{"render", dir.file("known.img"), dir.file("no/such/dir/x.png")}, 1},
  };
  for (const Case& c : cases) {
    const test::CliResult r = test::runCli(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back() << ": " << r.err;
  }
}

}  // namespace
}  // namespace vorn
