// vorn on a real X server: start, open the sample series, page, zoom, draw a region and
// read its statistics, save and close. Screenshots go to the screenshot folder; the one
// of the sample with its region is the README's.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "desktop/shell/child_frame.h"
#include "desktop/shell/main_frame.h"
#include "gui_e2e/e2e_support.h"
#include "series/series_file.h"
#include "support/test_support.h"
#include "desktop/viewer/velmor_view.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;

// Yellow pixels (the region statistics text) in a rectangle of an image.
int yellowPixels(const QImage& image, const QRect& area) {
  int count = 0;
  const QRect r = area.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QRgb c = image.pixel(x, y);
      if (qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) < 60) ++count;
    }
  return count;
}

TEST(ViewerEndToEnd, OpenPageZoomRegionSaveClose) {
  e2e::XvfbServer server;
  if (!server.available()) GTEST_SKIP() << server.failure();
  test::TempDir dir;
  ASSERT_EQ(test::runCli({"make-sample", dir.file("sample.img"), "--matrix", "128", "--slices", "2"}).exitCode, 0);
  e2e::startApplication(server, dir.file("settings"));

  std::unique_ptr<CVelmorApp> app = e2e::startVorn();
  ASSERT_TRUE(app);
  CMainFrame* frame = app->mainFrame();
  EXPECT_EQ(frame->windowTitle(), QStringLiteral("vorn v1.0"));
  e2e::screenshot(QStringLiteral("01-started"));

  // File > Open through the ribbon button and the file dialog.
  const QString samplePath = QString::fromStdString(dir.file("sample.img"));
  e2e::onNextModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->nameFilters().contains(QStringLiteral("vorn files (*.img)")));
    e2e::chooseFile(dialog, samplePath);
  });
  frame->findChild<QToolButton*>(QStringLiteral("button57601"))->click();
  ASSERT_TRUE(e2e::waitFor([&] { return frame->activeFrame() != nullptr; }));
  CVelmorView* view = frame->activeFrame()->view();
  EXPECT_EQ(frame->windowTitle(), QStringLiteral("sample.img - vorn v1.0"));
  EXPECT_TRUE(e2e::waitFor([&] { return view->isVisible() && view->hasFocus(); }));
  const ViewState& state = view->state();
  const int tiles = state.mosaicColumns * state.mosaicRows;
  EXPECT_EQ(frame->countsText(), QStringLiteral("2 slices, 52 dyn. scans,   total: 104 images, offset: 0"));

  // Paging with the keys: Down is the next image, PageDown the next page, Up back.
  QTest::keyClick(view, Qt::Key_Down);
  EXPECT_EQ(state.firstImage, 1);
  QTest::keyClick(view, Qt::Key_PageDown);
  EXPECT_EQ(state.firstImage, 1 + tiles);
  QTest::keyClick(view, Qt::Key_Up);
  EXPECT_EQ(state.firstImage, tiles);
  QTest::keyClick(view, Qt::Key_PageUp);
  EXPECT_EQ(state.firstImage, 0);
  EXPECT_EQ(frame->countsText(), QStringLiteral("2 slices, 52 dyn. scans,   total: 104 images, offset: 0"));
  QTest::keyClick(view, Qt::Key_Right);  // the same dynamic of the next slice
  EXPECT_EQ(state.firstImage, 52);
  QTest::keyClick(view, Qt::Key_Left);
  EXPECT_EQ(state.firstImage, 0);

  // Zoom in with "+" and back with "#".
  QTest::keyClick(view, '+');
  EXPECT_FLOAT_EQ(state.zoomFactor, 1.1f);
  EXPECT_EQ(state.extentWidth, 1126);
  e2e::screenshot(QStringLiteral("02-zoomed"));
  QTest::keyClick(view, '#');
  EXPECT_FLOAT_EQ(state.zoomFactor, 1.0f);

  // The Color Manager (Alt+C) changes the window: "hotiron", then Apply recolours every
  // tile; OK closes it and the check mark goes.
  QTest::keyClick(view, Qt::Key_C, Qt::AltModifier);
  QDialog* colorManager = nullptr;
  ASSERT_TRUE(e2e::waitFor([&] {
    colorManager = view->findChild<QDialog*>(QStringLiteral("130"));
    return colorManager && colorManager->isVisible();
  }));
  frame->updateCommandStates();
  EXPECT_TRUE(frame->actionsFor(command_id::kColorize).front()->isChecked());
  colorManager->findChild<QRadioButton*>(QStringLiteral("1011"))->click();
  ASSERT_TRUE(e2e::waitFor([&] { return state.colourTableIndex == 3; }));
  colorManager->findChild<QPushButton*>(QStringLiteral("3"))->click();
  e2e::settle(200ms);
  EXPECT_EQ(app->documents().active()->series.colourTableIndex, 3);
  const QImage hot = view->paintedPicture();
  const int n = state.matrixSize;
  int reddish = 0;
  for (int y = 0; y < n; ++y)
    for (int x = n; x < 2 * n; ++x)  // the second tile, recoloured by Apply
      if (const QRgb c = hot.pixel(x, y); qRed(c) > qGreen(c) + 40 && qRed(c) > qBlue(c) + 40) ++reddish;
  EXPECT_GT(reddish, n * n / 10) << "the mosaic shows the hotiron table";
  e2e::screenshot(QStringLiteral("03-color-manager"));
  colorManager->findChild<QPushButton*>(QStringLiteral("1"))->click();
  QPointer<QDialog> closing = colorManager;
  ASSERT_TRUE(e2e::waitFor([&] { return !closing || !closing->isVisible(); }));
  e2e::settle(200ms);  // the Apply that OK posts arrives and repaints

  // An ellipse on the first tile: rubber band while dragging, statistics at the release.
  QWidget* canvas = view->viewport();
  const QPoint from(30, 30), to(90, 80);
  QTest::mousePress(canvas, Qt::LeftButton, {}, from);
  for (int i = 1; i <= 6; ++i) QTest::mouseMove(canvas, from + (to - from) * i / 6);
  QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
  EXPECT_EQ(state.roiShown, 1);
  e2e::settle(200ms);
  // The pointer readout of the last move is in pane 0.
  EXPECT_TRUE(frame->promptText().startsWith(QStringLiteral("x = 90  y = 80  intensity = "))) << frame->promptText().toStdString();
  const QImage shot = e2e::screenshot(QStringLiteral("vorn-main-window"), frame);
  // The statistics text starts at the release point; its part right of the first tile's
  // image number holds nothing else yellow.
  const QPoint textAt = canvas->mapToGlobal(to + QPoint(50, 0));
  EXPECT_GT(yellowPixels(shot, QRect(textAt, QSize(120, 34))), 60) << "the statistics text is on the window";

  // Save (with its confirmation) writes the shown state; Close then needs no question.
  QTest::keyClick(view, Qt::Key_Down);
  e2e::onNextModal([&](QWidget* modal) {
    EXPECT_EQ(e2e::messageText(modal), QStringLiteral("Save changes to %1?").arg(samplePath));
    e2e::pressButton(modal, QStringLiteral("OK"));
  });
  QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
  const auto saved = readSeriesFile(samplePath.toStdString());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->firstImage, 1);
  frame->findChild<QToolButton*>(QStringLiteral("button57602"))->click();
  EXPECT_TRUE(e2e::waitFor([&] { return app->documents().documents().empty(); }));
  EXPECT_EQ(frame->windowTitle(), QStringLiteral("vorn v1.0"));
  e2e::screenshot(QStringLiteral("04-closed"));

  app->routeCommand(command_id::kAppExit);
  EXPECT_TRUE(e2e::waitFor([&] { return !frame->isVisible(); }));
}

}  // namespace
}  // namespace vorn
