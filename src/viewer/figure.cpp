/*
 * Computes what a figure needs before drawing: a default zoom, pixel boxes for the title and for
 * each panel's title, image and colour bar, the 0 ... 255 colour level of a value in a window, and
 * 1-2-5 bar ticks. Cells share the size of the widest and tallest zoomed panel, so the grid is
 * uniform.
 */
#include "viewer/figure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vorn {

namespace {

constexpr int kMargin = 14;
constexpr int kGutter = 18;
constexpr int kTitleHeight = 20;
constexpr int kFigureTitleHeight = 30;
constexpr int kBarGap = 6;
constexpr int kBarHeight = 12;
constexpr int kLabelHeight = 16;
constexpr int kMinPanelWidth = 180;

}  // namespace

int defaultFigureZoom(int32_t largestMatrix) {
  if (largestMatrix < 1) return 1;
  // Largest matrices 64 and 256 give zoom 4 and 1; 300 gives 0, raised to 1, and 10 gives 25, cut
  // to 16.
  return std::clamp(256 / largestMatrix, 1, 16);
}

FigureLayout layoutFigure(const std::vector<FigurePanel>& panels, int columns, int zoom, bool withTitle) {
  FigureLayout layout;
  layout.zoom = std::max(1, zoom);
  columns = std::max(1, std::min<int>(columns, std::max<int>(1, int(panels.size()))));
  int wide = 0, high = 0;
  for (const FigurePanel& p : panels) {
    wide = std::max(wide, p.width * layout.zoom);
    high = std::max(high, p.height * layout.zoom);
  }
  const int cellWidth = std::max(wide, kMinPanelWidth);
  // Four 64-pixel panels at zoom 4 in 2 columns give cells of 256 x 314. With a title the figure
  // is 558 x 704: the panels start 44 pixels down, after the margin and the title line.
  const int cellHeight = kTitleHeight + high + kBarGap + kBarHeight + 4 + kLabelHeight;
  const int rows = (int(panels.size()) + columns - 1) / columns;
  const int top = kMargin + (withTitle ? kFigureTitleHeight : 0);
  layout.width = 2 * kMargin + columns * cellWidth + (columns - 1) * kGutter;
  layout.height = top + rows * cellHeight + std::max(0, rows - 1) * kGutter + kMargin;
  if (withTitle) layout.title = {kMargin, kMargin, layout.width - 2 * kMargin, kFigureTitleHeight - 6};
  for (std::size_t i = 0; i < panels.size(); ++i) {
    const int column = int(i) % columns;
    const int row = int(i) / columns;
    const int x = kMargin + column * (cellWidth + kGutter);
    const int y = top + row * (cellHeight + kGutter);
    const int imageWidth = panels[i].width * layout.zoom;
    const int imageHeight = panels[i].height * layout.zoom;
    FigurePanelPlace place;
    place.title = {x, y, cellWidth, kTitleHeight};
    // A smaller image is centred across the cell and within the band of the tallest image, so the
    // bars of a row line up.
    place.image = {x + (cellWidth - imageWidth) / 2, y + kTitleHeight + (high - imageHeight) / 2, imageWidth,
                   imageHeight};
    const int barWidth = std::max(imageWidth, kMinPanelWidth) - 24;
    place.bar = {x + (cellWidth - barWidth) / 2, y + kTitleHeight + high + kBarGap, barWidth, kBarHeight};
    place.labelTop = place.bar.y + kBarHeight + 4;
    layout.panels.push_back(place);
  }
  return layout;
}

uint8_t figureLevel(double value, double lower, double upper) {
  if (std::isnan(value)) return 0;
  if (!(upper > lower)) return value < lower ? 0 : 255;
  const double t = (value - lower) / (upper - lower);
  // lround rounds halves away from zero, so the middle of the window (127.5) gives 128.
  return uint8_t(std::clamp(std::lround(t * 255.0), 0L, 255L));
}

std::vector<FigureTick> colourBarTicks(double lower, double upper) {
  std::vector<FigureTick> ticks;
  if (!std::isfinite(lower) || !std::isfinite(upper)) return ticks;
  if (upper < lower) std::swap(lower, upper);
  const double range = upper - lower;
  if (!(range > 0.0)) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", lower);
    ticks.push_back({lower, text});
    return ticks;
  }
  // The 1-2-5 step that gives 3 to 6 ticks.
  const double raw = range / 4.0;
  // For 0 ... 100: raw is 25 and power 10. Step 10 would give 10 intervals, so 20 is taken, giving
  // ticks 0, 20, ... 100 with 0 decimals.
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    step = m * power;
    if (range / step <= 5.0) break;
  }
  const int decimals = std::max(0, int(-std::floor(std::log10(step) + 1e-9)));
  const double first = std::ceil(lower / step - 1e-9) * step;
  for (double v = first; v <= upper + step * 1e-9; v += step) {
    char text[32];
    // Stops a value that sums to almost zero printing as "-0".
    const double shown = std::fabs(v) < step * 1e-9 ? 0.0 : v;
    std::snprintf(text, sizeof text, "%.*f", decimals, shown);
    ticks.push_back({shown, text});
    // A cap of 13 ticks.
    if (ticks.size() > 12) break;
  }
  return ticks;
}

void valueRange(const std::vector<double>& values, double& lower, double& upper) {
  lower = INFINITY;
  upper = -INFINITY;
  for (double v : values)
    if (std::isfinite(v)) {
      lower = std::min(lower, v);
      upper = std::max(upper, v);
    }
  if (!(lower <= upper)) {
    lower = 0.0;
    upper = 1.0;
  } else if (lower == upper) {
    upper = lower + 1.0;
  }
}

}  // namespace vorn
