/*
 * Turns a view state or figure panels into files or plain bytes. View pictures pass through
 * sceneFor and renderViewImage, and figures through renderFigure or figureSvg. Every file is
 * written with writeFileAtomically, either directly or through writePngFile. viewTileRgb calls
 * ensureGuiApplication itself before it renders.
 */
#include "paint/picture_files.h"

#include <QImage>
#include <cstring>

#include "paint/figure_painter.h"
#include "paint/png.h"
#include "paint/view_painter.h"
#include "series/atomic_file.h"

namespace vorn {

Status writeViewPng(const std::string& path, const ViewState& view, const Series& doc) {
  return writePngFile(path, renderViewImage(sceneFor(view, doc)));
}

Status writeFigurePng(const std::string& path, const std::vector<FigurePanel>& panels, const FigureLayout& layout,
                      const std::string& title) {
  return writePngFile(path, renderFigure(panels, layout, title));
}

Status writeFigureSvg(const std::string& path, const std::vector<FigurePanel>& panels, const FigureLayout& layout,
                      const std::string& title) {
  const std::string svg = figureSvg(panels, layout, title);
  return writeFileAtomically(path, svg.data(), svg.size());
}

RgbPicture viewTileRgb(const ViewState& view, const Series& doc, int side) {
  ensureGuiApplication();
  const QImage picture = renderViewImage(sceneFor(view, doc)).convertToFormat(QImage::Format_RGB888);
  // The second conversion keeps the copy's format RGB888, so each pixel is exactly three bytes for
  // the row copy below.
  const QImage tile = picture.copy(0, 0, side, side).convertToFormat(QImage::Format_RGB888);
  RgbPicture out;
  out.width = tile.width();
  out.height = tile.height();
  // QImage pads every scanline to a multiple of four bytes, so rows are copied one at a time to
  // drop the padding. For example, width 5 gives 15 bytes per row here, while the scanline is 16
  // bytes.
  const std::size_t row = std::size_t(out.width) * 3;
  out.rgb.resize(row * std::size_t(out.height));
  for (int32_t y = 0; y < out.height; ++y)
    std::memcpy(out.rgb.data() + row * std::size_t(y), tile.constScanLine(y), row);
  return out;
}

}  // namespace vorn
