#pragma once
// Draws a figure of maps (viewer/figure.h) with QtGui: a PNG picture, or SVG text whose
// images are embedded PNGs drawn without smoothing, so both show the same pixels.

#include <QImage>
#include <string>
#include <vector>

#include "viewer/figure.h"

namespace vorn {

// White background, black text: the title, each panel's title, its image zoomed
// pixel by pixel (no-value pixels light grey), its colour bar and tick labels.
QImage renderFigure(const std::vector<FigurePanel>& panels, const FigureLayout& layout, const std::string& title);

// The same figure as an SVG document.
std::string figureSvg(const std::vector<FigurePanel>& panels, const FigureLayout& layout, const std::string& title);

}  // namespace vorn
