#pragma once
// The pictures of paint/ for callers that hold no toolkit types (vorn-cli): each draws
// with QtGui inside and hands back a file or plain bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "series/result.h"
#include "series/series.h"
#include "viewer/figure.h"
#include "viewer/view_state.h"

namespace vorn {

// The picture a view of `doc` in state `view` paints, written as a PNG file.
Status writeViewPng(const std::string& path, const ViewState& view, const Series& doc);

// The figure drawn by renderFigure, written as a PNG file.
Status writeFigurePng(const std::string& path, const std::vector<FigurePanel>& panels, const FigureLayout& layout,
                      const std::string& title);

// The same figure as an SVG document (figureSvg), written through a temporary file.
Status writeFigureSvg(const std::string& path, const std::vector<FigurePanel>& panels, const FigureLayout& layout,
                      const std::string& title);

// The top-left `side` x `side` pixels of the picture a view paints (clipped to the
// picture), as rows of 8-bit red, green, blue from the top, without padding.
struct RgbPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;
};
RgbPicture viewTileRgb(const ViewState& view, const Series& doc, int side);

}  // namespace vorn
