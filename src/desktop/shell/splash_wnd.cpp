/*
 * Draws the fixed 480 by 280 start-up window, centred on the primary screen. It paints a vertical
 * gradient, a computed curve, the program icon, the name, a subtitle and a notice line at the
 * bottom right, all from the widget's size in paintEvent.
 */
#include "desktop/shell/splash_wnd.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include "desktop/shell/command_icon.h"

namespace vorn {

CSplashWnd::CSplashWnd(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("splash"));
  setFixedSize(480, 280);
  // Mouse tracking makes plain moves over the window send MouseMove events, which the
  // application's filter counts as the first mouse event.
  setMouseTracking(true);
  // move takes the top-left corner, so the widget's own centre is subtracted; e.g. on a 1920x1080
  // screen at the origin the window lands at (720, 400).
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->geometry().center() - rect().center());
}

void CSplashWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, height());
  sky.setColorAt(0, QColor(0x1D, 0x2B, 0x3A));
  sky.setColorAt(1, QColor(0x0B, 0x12, 0x1A));
  p.fillRect(rect(), sky);
  // A Z-spectrum: the saturation dip of water with a small exchange dip beside it.
  QPainterPath curve;
  for (int x = 0; x <= width(); x += 2) {
    // Puts 0 ppm at the middle of the window with 40 pixels per ppm; on the 480-wide window x runs
    // from -6 to +6 ppm.
    const double ppm = (x - width() / 2.0) / 40.0;
    // Two Lorentz lines taken from 1: depth 0.85 at 0 ppm, and depth 0.12 at 3.5 ppm with a
    // quarter of the width.
    const double z = 1.0 - 0.85 / (1.0 + ppm * ppm) - 0.12 / (1.0 + 16.0 * (ppm - 3.5) * (ppm - 3.5));
    // Deeper dips go lower: z of 1 is y 60, and at 0 ppm z is about 0.149, so y is about 188.
    const double y = 60 + (1.0 - z) * 150;
    if (x == 0) curve.moveTo(x, y);
    else curve.lineTo(x, y);
  }
  p.setPen(QPen(QColor(0xFF, 0xC8, 0x4B), 2.5));
  p.drawPath(curve);
  programIcon().paint(&p, QRect(24, 24, 56, 56));
  QFont title = font();
  title.setPixelSize(34);
  title.setBold(true);
  p.setFont(title);
  p.setPen(Qt::white);
  p.drawText(QRect(92, 26, width() - 100, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("vorn"));
  QFont small = font();
  small.setPixelSize(14);
  p.setFont(small);
  p.setPen(QColor(0xD8, 0xE2, 0xEC));
  p.drawText(QRect(94, 64, width() - 100, 20), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("CEST analysis by Lorentz fitting"));
  p.setPen(QColor(0x9F, 0xB0, 0xC0));
  p.drawText(QRect(0, height() - 34, width() - 16, 20), Qt::AlignRight | Qt::AlignVCenter,
             QStringLiteral("v1.0  \u00b7  Kestrovan  \u00b7  for research use only"));
}

}  // namespace vorn
