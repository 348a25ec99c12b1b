/*
 * Draws a figure of map panels either into a raster QImage or as SVG text, placing everything from
 * the same FigureLayout boxes. For each panel, its values are coloured through the panel's colour
 * table, with NaN shown light grey. A 256-pixel strip of that table is stretched over the bar box,
 * and tick marks from colourBarTicks are placed on it by tickX. The raster path enlarges panel
 * images by the layout's whole zoom factor. The SVG path embeds each image unscaled as base64 PNG
 * and lets the viewer stretch it without smoothing.
 */
#include "paint/figure_painter.h"

#include <QByteArray>
#include <QFontMetrics>
#include <QPainter>
#include <cmath>
#include <cstdio>

#include "paint/png.h"
#include "paint/view_painter.h"
#include "viewer/rendering.h"

namespace vorn {

namespace {

// Light grey, used both as the fill and for NaN values.
const QRgb kNoValue = qRgb(208, 208, 208);

QRect rect(const FigureBox& b) { return QRect(b.x, b.y, b.width, b.height); }

// The panel's image at its own size, one picture pixel per image pixel.
QImage panelImage(const FigurePanel& p) {
  const ColourTable table = colourTableFor(p.colourTable);
  // Clamping to 1 keeps an empty panel a valid 1x1 grey image instead of a null one.
  QImage image(std::max(p.width, 1), std::max(p.height, 1), QImage::Format_RGB32);
  image.fill(kNoValue);
  for (int32_t r = 0; r < p.height; ++r) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(r));
    for (int32_t c = 0; c < p.width; ++c) {
      // Values are row-major, width values per row.
      const double v = p.values[std::size_t(r) * p.width + c];
      if (std::isnan(v)) {
        line[c] = kNoValue;
        continue;
      }
      const Rgb& rgb = table[figureLevel(v, p.lower, p.upper)];
      line[c] = qRgb(rgb.red, rgb.green, rgb.blue);
    }
  }
  return image;
}

// Nearest-neighbour enlargement by a whole factor: every pixel becomes zoom x zoom.
QImage zoomed(const QImage& image, int zoom) {
  // Output row y reads source row y / zoom, so with zoom 3 rows 0 to 2 all repeat source row 0.
  QImage out(image.width() * zoom, image.height() * zoom, QImage::Format_RGB32);
  for (int y = 0; y < out.height(); ++y) {
    const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(y / zoom));
    auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) dst[x] = src[x / zoom];
  }
  return out;
}

QImage barImage(int32_t colourTable) {
  const ColourTable table = colourTableFor(colourTable);
  // One pixel per table entry; drawImage and the SVG image element stretch it to the bar box.
  QImage image(256, 1, QImage::Format_RGB32);
  for (int i = 0; i < 256; ++i) image.setPixel(i, 0, qRgb(table[i].red, table[i].green, table[i].blue));
  return image;
}

// Maps value to its fraction of [lower, upper] across the bar's pixels. For bar x 10, width 201
// and range 0 to 10, value 5 lands at 10 + 100 = 110. An empty or inverted range puts every tick
// at the left edge.
int tickX(const FigureBox& bar, double value, double lower, double upper) {
  const double t = upper > lower ? (value - lower) / (upper - lower) : 0.0;
  return bar.x + int(std::lround(t * (bar.width - 1)));
}

std::string pngBase64(const QImage& image) {
  const std::vector<uint8_t> png = encodePng(image);
  return QByteArray(reinterpret_cast<const char*>(png.data()), qsizetype(png.size())).toBase64().toStdString();
}

// Escapes the characters that would end XML text or a quoted attribute.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

QImage renderFigure(const std::vector<FigurePanel>& panels, const FigureLayout& layout, const std::string& title) {
  ensureGuiApplication();
  QImage figure(std::max(layout.width, 1), std::max(layout.height, 1), QImage::Format_RGB32);
  figure.fill(Qt::white);
  QPainter painter(&figure);
  painter.setPen(Qt::black);
  if (!title.empty() && layout.title.height > 0) {
    const QFont font = proportionalFont(17, true);
    painter.setFont(font);
    const QString text =
        QFontMetrics(font).elidedText(QString::fromStdString(title), Qt::ElideRight, layout.title.width);
    painter.drawText(rect(layout.title), Qt::AlignLeft | Qt::AlignVCenter, text);
  }
  // Panels pair with places by index, and any extra on either side is skipped.
  for (std::size_t i = 0; i < panels.size() && i < layout.panels.size(); ++i) {
    const FigurePanel& p = panels[i];
    const FigurePanelPlace& place = layout.panels[i];
    const QFont titleFont = proportionalFont(13, true);
    painter.setFont(titleFont);
    painter.drawText(rect(place.title), Qt::AlignHCenter | Qt::AlignVCenter,
                     QFontMetrics(titleFont).elidedText(QString::fromStdString(p.title), Qt::ElideRight,
                                                        place.title.width));
    // Drawn at the box's top-left at panel size times zoom, not scaled to the box.
    painter.drawImage(place.image.x, place.image.y, zoomed(panelImage(p), layout.zoom));
    painter.drawImage(rect(place.bar), barImage(p.colourTable));
    painter.setPen(QColor(64, 64, 64));
    // QPainter outlines a w-wide rect over w + 1 pixels, so shrinking by one keeps the frame on
    // the bar's own pixels.
    painter.drawRect(rect(place.bar).adjusted(0, 0, -1, -1));
    painter.setFont(proportionalFont(11, false));
    for (const FigureTick& t : colourBarTicks(p.lower, p.upper)) {
      const int x = tickX(place.bar, t.value, p.lower, p.upper);
      painter.drawLine(x, place.bar.y + place.bar.height, x, place.bar.y + place.bar.height + 3);
      painter.drawText(QRect(x - 40, place.labelTop, 80, 14), Qt::AlignHCenter | Qt::AlignTop,
                       QString::fromStdString(t.text));
    }
    // Restores black for the next panel's title after the grey bar frame and ticks.
    painter.setPen(Qt::black);
  }
  painter.end();
  return figure;
}

std::string figureSvg(const std::vector<FigurePanel>& panels, const FigureLayout& layout, const std::string& title) {
  ensureGuiApplication();
  std::string svg;
  // snprintf truncates to this buffer, so user text is appended outside it and never cut.
  char line[512];
  std::snprintf(line, sizeof line,
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
                "font-family=\"DejaVu Sans, sans-serif\">\n<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
                layout.width, layout.height, layout.width, layout.height);
  svg += line;
  if (!title.empty() && layout.title.height > 0) {
    std::snprintf(line, sizeof line, "<text x=\"%d\" y=\"%d\" font-size=\"17\" font-weight=\"bold\">", layout.title.x,
                  layout.title.y + layout.title.height / 2 + 6);
    svg += line + escaped(title) + "</text>\n";
  }
  for (std::size_t i = 0; i < panels.size() && i < layout.panels.size(); ++i) {
    const FigurePanel& p = panels[i];
    const FigurePanelPlace& place = layout.panels[i];
    std::snprintf(line, sizeof line, "<text x=\"%d\" y=\"%d\" font-size=\"13\" font-weight=\"bold\" "
                  "text-anchor=\"middle\">", place.title.x + place.title.width / 2, place.title.y + 15);
    svg += line + escaped(p.title) + "</text>\n";
    const auto image = [&](const QImage& img, const FigureBox& b) {
      std::snprintf(line, sizeof line,
                    "<image x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" preserveAspectRatio=\"none\" "
                    "style=\"image-rendering:pixelated;image-rendering:crisp-edges\" href=\"data:image/png;base64,",
                    b.x, b.y, b.width, b.height);
      svg += line + pngBase64(img) + "\"/>\n";
    };
    image(panelImage(p), place.image);
    image(barImage(p.colourTable), place.bar);
    // Half-pixel coordinates and width - 1 stroke the same pixels as the raster frame.
    std::snprintf(line, sizeof line,
                  "<rect x=\"%d.5\" y=\"%d.5\" width=\"%d\" height=\"%d\" fill=\"none\" stroke=\"#404040\"/>\n",
                  place.bar.x, place.bar.y, place.bar.width - 1, place.bar.height - 1);
    svg += line;
    for (const FigureTick& t : colourBarTicks(p.lower, p.upper)) {
      const int x = tickX(place.bar, t.value, p.lower, p.upper);
      std::snprintf(line, sizeof line,
                    "<line x1=\"%d.5\" y1=\"%d\" x2=\"%d.5\" y2=\"%d\" stroke=\"#404040\"/>\n"
                    "<text x=\"%d\" y=\"%d\" font-size=\"11\" text-anchor=\"middle\" fill=\"#404040\">",
                    x, place.bar.y + place.bar.height, x, place.bar.y + place.bar.height + 3, x, place.labelTop + 10);
      svg += line + escaped(t.text) + "</text>\n";
    }
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace vorn
