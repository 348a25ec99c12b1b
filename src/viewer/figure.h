#pragma once
// A figure of maps: panels of chosen images laid out in a grid, each with its title,
// the image at a pixel-exact nearest-neighbour zoom (one image pixel becomes zoom x zoom
// picture pixels), and a colour bar with values under it. This file holds what does not
// need a toolkit: the panels' values, the layout, the colour levels and the bar's ticks;
// the painter draws it as PNG or SVG.

#include <cstdint>
#include <string>
#include <vector>

namespace vorn {

// One panel: a width x height image in the units the bar shows; NaN where there is no
// value.
struct FigurePanel {
  std::string title;
  int32_t width = 0, height = 0;
  std::vector<double> values;  // row 0 on top
  double lower = 0.0, upper = 1.0;  // the colour table's window
  int32_t colourTable = 2;          // 1 grayscale, 2 NIH, 3 hotiron, 4 bluered, 5 spectrum
};

struct FigureBox {
  int x = 0, y = 0, width = 0, height = 0;
};

struct FigurePanelPlace {
  FigureBox title, image, bar;
  int labelTop = 0;  // top of the tick labels under the bar
};

struct FigureLayout {
  int width = 0, height = 0;
  int zoom = 1;
  FigureBox title;  // the figure's title line (height 0 without a title)
  std::vector<FigurePanelPlace> panels;
};

// Zoom for panels whose larger side is `largestMatrix`: about 256 picture pixels, 1 ... 16.
int defaultFigureZoom(int32_t largestMatrix);

// Places the panels row by row, `columns` to a row, each image `zoom` times its matrix.
FigureLayout layoutFigure(const std::vector<FigurePanel>& panels, int columns, int zoom, bool withTitle);

// Colour level 0 ... 255 of a value in the window (clamped; an empty window gives 0
// below its value and 255 from it on).
uint8_t figureLevel(double value, double lower, double upper);

// Tick values for a bar from lower to upper: multiples of a 1-2-5 step, 3 to 6 of them,
// with their texts ("%.*f" with the step's decimals).
struct FigureTick {
  double value = 0.0;
  std::string text;
};
std::vector<FigureTick> colourBarTicks(double lower, double upper);

// The window of the finite values (lower = smallest, upper = largest; 0 ... 1 without
// finite values, and an empty range widened by 1).
void valueRange(const std::vector<double>& values, double& lower, double& upper);

}  // namespace vorn
