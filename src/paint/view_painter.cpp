/*
 * Paints a series view with QPainter, as laid out in the header. sceneFor gathers a view state
 * into a PaintScene, and paintView draws it on any painter. renderViewImage draws a whole scene
 * into an image, starting from scroll position 0. The helpers at the end draw straight onto the
 * window while the mouse is in use, each inside save/restore so the caller's pen and modes come
 * back unchanged. ensureGuiApplication must run before fonts are used off the desktop path, and
 * renderViewImage calls it itself.
 */
#include "paint/view_painter.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPen>
#include <QPolygon>
#include <QString>
#include <QStringDecoder>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace vorn {

namespace {

const QColor kYellow(255, 255, 0);
const QColor kRed(255, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kMagenta(255, 0, 255);

// Overlay texts are UTF-8; header fields written by other programs may hold single-byte
// (Latin-1) names, which are shown byte for byte.
QString decodeText(const std::string& text) {
  // Stateless decoding treats each call on its own, so hasError reflects only this text. Any
  // invalid UTF-8 sequence makes the whole text fall back to Latin-1.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString decoded = utf8(QByteArrayView(text.data(), qsizetype(text.size())));
  if (utf8.hasError()) return QString::fromLatin1(text.data(), qsizetype(text.size()));
  return decoded;
}

void drawTextAt(QPainter& painter, const OverlayText& t) {
  const QFontMetrics metrics(painter.font());
  // drawText places the baseline at the given y, so the ascent is added to make t.y the top of the
  // text cell.
  painter.drawText(QPoint(t.x, t.y + metrics.ascent()), decodeText(t.text));
}

QPolygon toPolygon(const std::vector<WindowPoint>& points) {
  QPolygon polygon;
  polygon.reserve(int(points.size()));
  for (const WindowPoint& p : points) polygon << QPoint(p.x, p.y);
  return polygon;
}

// The ellipse inscribed in the rectangle of two corners, covering columns l ... r - 1 and
// rows t ... b - 1.
QRect ellipseBounds(WindowPoint a, WindowPoint b) {
  // The corners may come in any order: min and max make the rectangle the same whichever corner
  // the mouse started from.
  const int l = std::min(a.x, b.x), r = std::max(a.x, b.x);
  const int t = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
  // For corners (2, 3) and (10, 7) this gives QRect(2, 3, 7, 3). Corners that coincide or are one
  // pixel apart are clamped to width or height 0 rather than a negative size.
  return QRect(l, t, std::max(r - l - 1, 0), std::max(bottom - t - 1, 0));
}

// Stretches the part `target` (picture coordinates) of the surface to `size`, nearest pixel.
void stretchSurface(QPainter& painter, const Surface& surface, PaintedSize size, QRect target) {
  // Clipping to the painted size keeps the source indices below the canvas size. The largest X is
  // width - 1, and (width - 1) * 1024 / width is below 1024.
  target = target.intersected(QRect(0, 0, size.width, size.height));
  if (target.isEmpty()) return;
  QImage part(target.width(), target.height(), QImage::Format_RGB888);
  // Source byte offsets per destination column are computed once and reused for every row. At zoom
  // 1.5 (width 1536), column 3 maps to 3 * 1024 / 1536 = 2, giving byte offset 6.
  std::vector<int32_t> sourceColumn(std::size_t(target.width()));
  for (int X = 0; X < target.width(); ++X)
    sourceColumn[std::size_t(X)] =
        int32_t(int64_t(target.left() + X) * kCanvasWidth / size.width) * 3;
  for (int Y = 0; Y < target.height(); ++Y) {
    // The product is taken in 64 bits so large zoomed positions cannot overflow before the
    // division.
    const int64_t sy = int64_t(target.top() + Y) * kCanvasHeight / size.height;
    const uint8_t* in = surface.rgb.data() + sy * Surface::kBytesPerRow;
    uint8_t* out = part.scanLine(Y);
    for (int X = 0; X < target.width(); ++X) {
      const uint8_t* p = in + sourceColumn[std::size_t(X)];
      out[3 * X] = p[0];
      out[3 * X + 1] = p[1];
      out[3 * X + 2] = p[2];
    }
  }
  // Only the clipped part is built and drawn, at its own top-left, so a partial repaint costs only
  // the exposed pixels.
  painter.drawImage(target.topLeft(), part);
}

}  // namespace

namespace {
// Headless use has no per-user runtime folder; Qt's notice about it is noise on stderr.
QtMessageHandler previousHandler = nullptr;
void quietRuntimeDirNotice(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  // Only this one warning is dropped. Every other message goes to the handler that was installed
  // before, or to stderr when there was none.
  if (type == QtWarningMsg && text.startsWith(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
  if (previousHandler) previousHandler(type, context, text);
  else std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}
}  // namespace

void ensureGuiApplication() {
  // Returns early when any application object already exists, such as the desktop's own, so a
  // second one is never created.
  if (QCoreApplication::instance()) return;
  // The last argument 0 to setenv never overwrites a value; the getenv check already skips it when
  // a platform is set.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The earlier handler is saved before installing this one so quietRuntimeDirNotice can pass
  // other messages on to it.
  previousHandler = qInstallMessageHandler(quietRuntimeDirNotice);
  // argc and argv are static because QGuiApplication keeps references to them for its whole life.
  static int argc = 1;
  static char name[] = "vorn";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
  // The application object took the whole locale from the environment; texts written to
  // files ("scale = 1.000") need the decimal point whatever the desktop's language.
  std::setlocale(LC_NUMERIC, "C");
}

QFont fixedPitchFont(int pixelHeight, bool bold) {
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPixelSize(pixelHeight);
  font.setBold(bold);
  font.setStyleStrategy(QFont::NoAntialias);  // plain text colours, as the window draws them
  return font;
}

QFont proportionalFont(int pixelHeight, bool bold) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelHeight);
  font.setBold(bold);
  font.setStyleStrategy(QFont::NoAntialias);  // plain text colours, as the window draws them
  return font;
}

PaintScene sceneFor(const ViewState& view, const Series& doc) {
  PaintScene s;
  s.surface = &view.surface;
  s.zoomFactor = view.zoomFactor;
  s.scrollX = view.scrollX;
  s.scrollY = view.scrollY;
  s.imageInfoShown = view.imageInfoShown != 0;
  // The header lines are built only when they will be drawn; otherwise header stays empty.
  if (s.imageInfoShown) s.header = headerLines(doc);
  s.colourBarShown = view.colourBarShown != 0;
  s.bar = colourBar(view.windowLower, view.windowUpper, view.seriesMaximum);
  s.colourTable = view.colourTable;
  s.roiShown = view.roiShown != 0;
  s.irregularOutline = view.irregularRoiMode != 0;
  // The outline length is clamped into 0 to the number of stored vertices. A count of -1 gives 0,
  // and 10 with 6 vertices gives 6.
  const std::size_t count =
      std::min<std::size_t>(std::size_t(std::max(view.roiOutlineCount, 0)), view.roiVertices.size());
  s.outlineVertices.assign(view.roiVertices.begin(), view.roiVertices.begin() + std::ptrdiff_t(count));
  s.ellipseCorner0 = view.ellipseCorner0;
  s.ellipseCorner1 = view.ellipseCorner1;
  s.imageNumbersShown = view.imageNumbersShown != 0;
  // As with the header, the number texts are produced only when shown.
  if (s.imageNumbersShown) s.numbers = view.imageNumberTexts();
  return s;
}

void paintView(QPainter& painter, const PaintScene& scene, const QRect& exposed) {
  // save and restore leave the caller's painter state as it was, including the translations below.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setRenderHint(QPainter::TextAntialiasing, false);
  painter.setBackgroundMode(Qt::TransparentMode);

  // 1-4 in picture coordinates (scrolled with the mosaic).
  painter.translate(-scene.scrollX, -scene.scrollY);
  if (scene.surface) {
    const PaintedSize size = paintedSize(scene.zoomFactor);
    if (size.width > 0 && size.height > 0) {
      QRect target(0, 0, size.width, size.height);
      // exposed is in window coordinates, so it is shifted by the scroll into picture coordinates.
      // With scrollX 100, an exposed rectangle at x 0 becomes target x 100.
      if (!exposed.isEmpty()) target = exposed.translated(scene.scrollX, scene.scrollY);
      stretchSurface(painter, *scene.surface, size, target);
    }
  }
  if (scene.imageInfoShown) {
    painter.setFont(fixedPitchFont(18, true));
    painter.setPen(kRed);
    for (const OverlayText& t : scene.header) drawTextAt(painter, t);
  }
  if (scene.colourBarShown && scene.bar.shown) {
    for (int j = 0; j < ColourBar::kHeight; ++j) {
      // Each of the kHeight rows is a one-pixel strip, coloured by the table entry at that row's
      // level.
      const Rgb c = scene.colourTable[scene.bar.levels[std::size_t(j)]];
      painter.fillRect(QRect(ColourBar::kLeft, ColourBar::kTop + j, ColourBar::kWidth, 1),
                       QColor(c.red, c.green, c.blue));
    }
    painter.setFont(fixedPitchFont(10, true));
    painter.setPen(kYellow);
    for (const OverlayText& t : scene.bar.labels) drawTextAt(painter, t);
  }
  if (scene.roiShown) {
    painter.setBrush(Qt::NoBrush);
    if (scene.irregularOutline) {
      if (!scene.outlineVertices.empty()) {
        painter.setPen(QPen(kYellow, 2, Qt::SolidLine));
        QPolygon polygon = toPolygon(scene.outlineVertices);
        // Appending the first vertex closes the free-hand outline, since drawPolyline does not
        // close it.
        polygon << polygon.front();
        painter.drawPolyline(polygon);
      }
    } else {
      painter.setPen(QPen(kWhite, 1, Qt::SolidLine));
      painter.drawEllipse(ellipseBounds(scene.ellipseCorner0, scene.ellipseCorner1));
    }
  }
  // Undoes the earlier translation, so the image numbers are drawn in window coordinates.
  painter.translate(scene.scrollX, scene.scrollY);

  // 5 in window coordinates (the numbers already account for the scroll position).
  if (scene.imageNumbersShown) {
    painter.setFont(proportionalFont(13, true));
    painter.setPen(kYellow);
    for (const OverlayText& t : scene.numbers) drawTextAt(painter, t);
  }
  painter.restore();
}

QImage renderViewImage(const PaintScene& sceneIn) {
  ensureGuiApplication();
  // The scene is copied so the caller's numbers and scroll position are not changed.
  PaintScene scene = sceneIn;
  const PaintedSize size = paintedSize(scene.zoomFactor);
  // Image numbers were placed for the scene's scroll position; the image starts at 0.
  if (scene.scrollX != 0 || scene.scrollY != 0) {
    for (OverlayText& t : scene.numbers) {
      // Numbers were placed relative to the window, so they move by the scroll. With scrollX 200,
      // a number at x 10 lands at x 210 in the full image.
      t.x += scene.scrollX;
      t.y += scene.scrollY;
    }
  }
  scene.scrollX = scene.scrollY = 0;
  // Zoom 0 or a negative zoom would give an empty size, so the image is kept at least 1 x 1.
  QImage image(std::max(size.width, 1), std::max(size.height, 1), QImage::Format_RGB888);
  image.fill(Qt::black);
  QPainter painter(&image);
  paintView(painter, scene);
  // Ending the painter before returning makes sure all drawing has reached the image.
  painter.end();
  return image;
}

void paintRoiText(QPainter& painter, const std::vector<RoiTextLine>& lines) {
  painter.save();
  painter.setBackgroundMode(Qt::TransparentMode);
  painter.setFont(proportionalFont(13, true));
  painter.setPen(kYellow);
  // Each line is turned into an OverlayText so it shares drawTextAt's top-of-cell placement and
  // text decoding.
  for (const RoiTextLine& l : lines) drawTextAt(painter, {l.text, l.x, l.y});
  painter.restore();
}

void paintFreehandSegment(QPainter& painter, WindowPoint from, WindowPoint to) {
  painter.save();
  painter.setPen(QPen(kYellow, 2, Qt::SolidLine));
  painter.drawLine(QPoint(from.x, from.y), QPoint(to.x, to.y));
  painter.restore();
}

void paintInvertedEllipse(QPainter& painter, WindowPoint a, WindowPoint b) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  // The XOR raster op makes each pixel depend on what is already there, so the same ellipse drawn
  // again over it cancels out.
  painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  painter.setPen(QPen(kWhite, 1, Qt::SolidLine));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(ellipseBounds(a, b));
  painter.restore();
}

void paintInvertedPolygon(QPainter& painter, const std::vector<WindowPoint>& vertices) {
  if (vertices.empty()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  painter.setPen(QPen(kWhite, 1, Qt::SolidLine));
  painter.setBrush(Qt::NoBrush);
  // drawPolygon closes the outline itself, unlike the polylines elsewhere in this file.
  painter.drawPolygon(toPolygon(vertices));
  painter.restore();
}

void paintPointMark(QPainter& painter, WindowPoint p) {
  painter.save();
  painter.setPen(QPen(kMagenta, 1));
  // Five points lie on one diagonal, and the other diagonal adds four more. Skipping k = 0 on the
  // second diagonal avoids drawing the centre twice, giving 9 pixels.
  for (int k = -2; k <= 2; ++k) {
    painter.drawPoint(p.x + k, p.y + k);
    if (k != 0) painter.drawPoint(p.x + k, p.y - k);
  }
  painter.restore();
}

void paintMarkedPolyline(QPainter& painter, const std::vector<WindowPoint>& points) {
  if (points.empty()) return;
  painter.save();
  painter.setPen(QPen(kRed, 2, Qt::SolidLine));
  QPolygon polygon = toPolygon(points);
  // Closed the same way as the free-hand outline, by repeating the first point.
  polygon << polygon.front();
  painter.drawPolyline(polygon);
  painter.restore();
}

}  // namespace vorn
