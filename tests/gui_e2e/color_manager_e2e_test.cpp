// The Color Manager on a real X server: Alt+C opens it over the sample series with the
// check mark on its buttons, dragging the upper slider and choosing "hotiron" preview on
// the first tile only, Apply colours every tile, OK closes it and the document keeps the
// new window and table. Screenshots: opened, the preview, and the applied window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>

#include "desktop/shell/child_frame.h"
#include "desktop/viewer/colorize_dialog.h"
#include "desktop/shell/main_frame.h"
#include "gui_e2e/e2e_support.h"
#include "support/test_support.h"
#include "desktop/viewer/velmor_view.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;

bool allChecked(CMainFrame* frame, int id, bool checked) {
  const QList<QAction*> actions = frame->actionsFor(id);
  if (actions.isEmpty()) return false;
  for (const QAction* a : actions)
    if (a->isChecked() != checked) return false;
  return true;
}

// The screen pixels of a tile in the first row, without its lower and right edges
// (where the image number is written).
QList<QRgb> tilePixels(const QImage& screen, const QWidget* canvas, int tileColumn, int n) {
  QList<QRgb> pixels;
  const QPoint origin = canvas->mapToGlobal(QPoint(tileColumn * n, 0));
  for (int y = 0; y < n * 3 / 4; y += 2)
    for (int x = 0; x < n * 3 / 4; x += 2) pixels << (screen.pixel(origin + QPoint(x, y)) & 0xFFFFFF);
  return pixels;
}

bool isGrey(const QList<QRgb>& pixels) {
  for (QRgb p : pixels)
    if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p)) return false;
  return true;
}

// Drags the slider's handle by `dy` screen pixels with the mouse.
void dragSlider(QSlider* slider, int dy) {
  QStyleOptionSlider option;
  option.initFrom(slider);
  option.orientation = slider->orientation();
  option.minimum = slider->minimum();
  option.maximum = slider->maximum();
  option.sliderPosition = slider->sliderPosition();
  option.sliderValue = slider->value();
  option.upsideDown = slider->orientation() == Qt::Vertical ? !slider->invertedAppearance() : slider->invertedAppearance();
  option.tickPosition = slider->tickPosition();
  const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
  const QPoint from = handle.center();
  QTest::mousePress(slider, Qt::LeftButton, {}, from);
  for (int i = 1; i <= 5; ++i) QTest::mouseMove(slider, from + QPoint(0, dy * i / 5));
  QTest::mouseRelease(slider, Qt::LeftButton, {}, from + QPoint(0, dy));
}

TEST(ColorManagerEndToEnd, PreviewOnTheFirstTileApplyToAllAndTheDocumentKeepsIt) {
  e2e::XvfbServer server;
  if (!server.available()) GTEST_SKIP() << server.failure();
  test::TempDir dir;
  ASSERT_EQ(test::runCli({"make-sample", dir.file("sample.img"), "--matrix", "128", "--slices", "2"}).exitCode, 0);
  e2e::startApplication(server, dir.file("settings"));
  std::unique_ptr<CVelmorApp> app = e2e::startVorn();
  ASSERT_TRUE(app);
  CMainFrame* frame = app->mainFrame();

  e2e::onNextModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    e2e::chooseFile(dialog, QString::fromStdString(dir.file("sample.img")));
  });
  frame->findChild<QToolButton*>(QStringLiteral("button57601"))->click();
  ASSERT_TRUE(e2e::waitFor([&] { return frame->activeFrame() != nullptr; }));
  CVelmorView* view = frame->activeFrame()->view();
  ASSERT_TRUE(e2e::waitFor([&] { return view->isVisible() && view->hasFocus(); }));
  const ViewState& state = view->state();
  const int n = state.matrixSize;
  ASSERT_GE(state.mosaicColumns, 2);
  QWidget* canvas = view->viewport();
  EXPECT_TRUE(allChecked(frame, 32781, false));
  // The first tile shows a saturated dynamic, whose discs are grey in the stored window.
  QTest::keyClick(view, Qt::Key_Down);
  ASSERT_EQ(state.firstImage, 1);

  // Alt+C opens the window; both toggle commands carry the check mark while it exists.
  QTest::keyClick(view, Qt::Key_C, Qt::AltModifier);
  CColorize* colorize = view->findChild<CColorize*>();
  ASSERT_NE(colorize, nullptr);
  QDialog* window = colorize->window();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  EXPECT_TRUE(e2e::waitFor([&] { return allChecked(frame, 32781, true) && allChecked(frame, 32787, true); }));
  auto* upperSlider = window->findChild<QSlider*>(QStringLiteral("1022"));
  auto* upperEdit = window->findChild<QLineEdit*>(QStringLiteral("1023"));
  ASSERT_TRUE(upperSlider && upperEdit);
  EXPECT_EQ(upperSlider->maximum(), state.seriesMaximum);
  EXPECT_EQ(upperEdit->text().toInt(), state.windowUpper);
  e2e::settle(200ms);
  const QImage before = e2e::screenshot(QStringLiteral("color-manager-opened"));

  // Dragging the upper bound down brightens the first tile at once; the others wait.
  const int upperBefore = state.windowUpper;
  dragSlider(upperSlider, upperSlider->height() / 3);
  ASSERT_TRUE(e2e::waitFor([&] { return state.windowUpper != upperBefore; }));
  EXPECT_LT(state.windowUpper, upperBefore);
  EXPECT_EQ(upperEdit->text().toInt(), state.windowUpper);
  EXPECT_EQ(app->documents().active()->series.windowUpper, state.windowUpper);

  // "hotiron" previews the table on the first tile.
  auto* hotiron = window->findChild<QRadioButton*>(QStringLiteral("1011"));
  ASSERT_TRUE(hotiron);
  QTest::mouseClick(hotiron, Qt::LeftButton);
  ASSERT_TRUE(e2e::waitFor([&] { return state.colourTableIndex == 3; }));
  e2e::settle(200ms);
  const QImage preview = e2e::screenshot(QStringLiteral("color-manager-preview"));
  EXPECT_NE(tilePixels(preview, canvas, 0, n), tilePixels(before, canvas, 0, n));
  EXPECT_FALSE(isGrey(tilePixels(preview, canvas, 0, n)));
  EXPECT_TRUE(isGrey(tilePixels(preview, canvas, 1, n)));
  EXPECT_EQ(tilePixels(preview, canvas, 1, n), tilePixels(before, canvas, 1, n));

  // Apply colours every tile and leaves the window open.
  QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("3")), Qt::LeftButton);
  e2e::settle(300ms);
  const QImage applied = e2e::screenshot(QStringLiteral("vorn-color-manager"));
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(isGrey(tilePixels(applied, canvas, 1, n)));

  // OK closes it; the marks go, the document keeps the window and the table.
  const int16_t upperChosen = state.windowUpper;
  QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
  EXPECT_FALSE(colorize->windowExists());
  EXPECT_TRUE(e2e::waitFor([&] { return allChecked(frame, 32781, false) && allChecked(frame, 32787, false); }));
  const CVelmorDoc* doc = app->documents().active();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->series.windowUpper, upperChosen);
  EXPECT_EQ(doc->series.colourTableIndex, 3);

  // The toolbar button opens it again from the view's current window.
  ASSERT_FALSE(frame->actionsFor(32787).isEmpty());
  frame->actionsFor(32787).first()->trigger();
  ASSERT_NE(colorize->window(), nullptr);
  EXPECT_EQ(colorize->window()->findChild<QLineEdit*>(QStringLiteral("1023"))->text().toInt(), upperChosen);
  QTest::keyClick(view, Qt::Key_C, Qt::AltModifier);
  EXPECT_FALSE(colorize->windowExists());

  app->routeCommand(command_id::kAppExit);
  EXPECT_TRUE(e2e::waitFor([&] { return !frame->isVisible(); }));
}

}  // namespace
}  // namespace vorn
