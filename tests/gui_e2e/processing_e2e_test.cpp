// The processing commands on a real X server: the threshold window with Apply, the
// Gauss filter and image mathematics with a number on the sample series, saved and
// checked pixel by pixel against the same operations run directly; an NLM run stopped
// from its progress window; then NIfTI export and re-import through the file dialogs
// with their check boxes. The screenshot of the threshold window over the series is the
// README's.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "desktop/shell/child_frame.h"
#include "desktop/shell/main_frame.h"
#include "gui_e2e/e2e_support.h"
#include "desktop/processing/cut_noise_dialog.h"
#include "processing/gauss_filter.h"
#include "processing/image_math.h"
#include "processing/threshold.h"
#include "series/series_file.h"
#include "support/test_support.h"
#include "desktop/viewer/velmor_view.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;

QToolButton* ribbonButton(CMainFrame* frame, int id) {
  return frame->findChild<QToolButton*>(QStringLiteral("button%1").arg(id));
}

// Answers the next file dialog with `path` and the check boxes' states.
void answerFileDialog(const QString& path, std::vector<bool> boxes = {}) {
  e2e::onNextModal([path, boxes](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      auto* box = dialog->findChild<QCheckBox*>(QStringLiteral("checkBox%1").arg(i));
      ASSERT_NE(box, nullptr);
      box->setChecked(boxes[i]);
    }
    e2e::chooseFile(dialog, path);
  });
}

std::vector<int16_t> pixelsOf(const Series& s) {
  return std::vector<int16_t>(s.pixels.begin(), s.pixels.begin() + s.valueCount());
}

TEST(ProcessingEndToEnd, ThresholdGaussMathNlmStopNiftiRoundTrip) {
  e2e::XvfbServer server;
  if (!server.available()) GTEST_SKIP() << server.failure();
  test::TempDir dir;
  const std::string samplePath = dir.file("sample.img");
  ASSERT_EQ(test::runCli({"make-sample", samplePath, "--matrix", "128", "--slices", "2"}).exitCode, 0);
  e2e::startApplication(server, dir.file("settings"));
  std::unique_ptr<CVelmorApp> app = e2e::startVorn();
  ASSERT_TRUE(app);
  CMainFrame* frame = app->mainFrame();

  answerFileDialog(QString::fromStdString(samplePath));
  ribbonButton(frame, 57601)->click();
  ASSERT_TRUE(e2e::waitFor([&] { return frame->activeFrame() != nullptr; }));
  CVelmorView* view = frame->activeFrame()->view();

  // The same operations run directly on the file's series give the expected pixels.
  Expected<Series> expected = readSeriesFile(samplePath);
  ASSERT_TRUE(expected);
  const int16_t lower = 300, upper = 3000;

  // Threshold: the ribbon button opens the window (checked while it is open); Apply
  // acts on the series, the window stays.
  ribbonButton(frame, 32791)->click();
  CCutNoise* threshold = nullptr;
  ASSERT_TRUE(e2e::waitFor([&] { return (threshold = view->findChild<CCutNoise*>()) && threshold->isVisible(); }));
  ASSERT_TRUE(e2e::waitFor([&] { return ribbonButton(frame, 32791)->isChecked(); }));
  auto* lowerEdit = threshold->findChild<QLineEdit*>(QStringLiteral("1000"));
  auto* upperEdit = threshold->findChild<QLineEdit*>(QStringLiteral("1002"));
  lowerEdit->selectAll();
  QTest::keyClicks(lowerEdit, QString::number(lower));
  upperEdit->selectAll();
  QTest::keyClicks(upperEdit, QString::number(upper));
  QTest::mouseClick(threshold->findChild<QPushButton*>(QStringLiteral("3")), Qt::LeftButton);
  CVelmorDoc* doc = app->documents().active();
  ASSERT_TRUE(e2e::waitFor([&] { return doc->IsModified(); }));
  expected->thresholdLower = lower;
  expected->thresholdUpper = upper;
  applyThreshold(*expected);
  EXPECT_EQ(pixelsOf(doc->series), pixelsOf(*expected));
  e2e::settle(300ms);
  // The README's picture: the main window with the threshold window over the series.
  const QImage shot = e2e::screenshot(QStringLiteral("processing-threshold"));
  shot.copy(frame->frameGeometry()).save(e2e::screenshotDir() + QStringLiteral("/vorn-threshold.png"));
  QTest::mouseClick(threshold->findChild<QPushButton*>(QStringLiteral("2")), Qt::LeftButton);
  ASSERT_TRUE(e2e::waitFor([&] { return view->findChild<CCutNoise*>() == nullptr; }));
  EXPECT_TRUE(e2e::waitFor([&] { return !ribbonButton(frame, 32791)->isChecked(); }));

  // Gauss filter from the ribbon.
  ribbonButton(frame, 32960)->click();
  gaussFilterSeries(*expected);
  EXPECT_EQ(pixelsOf(doc->series), pixelsOf(*expected));

  // Image mathematics with a number from its ribbon button: add 25.5 (stored truncated).
  e2e::onNextModal([](QWidget* modal) {
    EXPECT_EQ(modal->windowTitle(), QStringLiteral("Image Mathematics"));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(modal));
    // On the button's circle: a radio button takes clicks on its circle and text only.
    auto* add = modal->findChild<QRadioButton*>(QStringLiteral("1079"));
    QTest::mouseClick(add, Qt::LeftButton, {}, QPoint(8, add->height() / 2));
    auto* number = modal->findChild<QLineEdit*>(QStringLiteral("1081"));
    number->selectAll();
    QTest::keyClicks(number, QStringLiteral("25.5"));
    QTest::mouseClick(modal->findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
  });
  ribbonButton(frame, command_id::kImageMath)->click();
  ASSERT_TRUE(applyScalar(*expected, MathOperation::ScalarAdd, 25.5f));
  EXPECT_EQ(pixelsOf(doc->series), pixelsOf(*expected));

  // Save (confirmed) and compare the file.
  e2e::onNextModal([](QWidget* modal) { e2e::pressButton(modal, QStringLiteral("OK")); });
  QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
  Expected<Series> saved = readSeriesFile(samplePath);
  ASSERT_TRUE(saved);
  EXPECT_EQ(pixelsOf(*saved), pixelsOf(*expected));

  // NLM from the ribbon: the strength window, then the progress window counting the
  // images while the run goes on; Stop leaves the series as it was saved.
  e2e::onNextModal([](QWidget* strength) {
    EXPECT_EQ(strength->findChild<QLineEdit*>(QStringLiteral("1000"))->text(), QStringLiteral("2"));
    QTest::mouseClick(strength->findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
  });
  int progressMaximum = 0;
  e2e::onNextModal([&](QWidget* progress) {
    auto* bar = progress->findChild<QProgressBar*>(QStringLiteral("progress"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(e2e::waitFor([&] { return bar->value() > 0; })) << "reports arrive while the run goes on";
    progressMaximum = bar->maximum();
    QTest::mouseClick(progress->findChild<QPushButton*>(QStringLiteral("stop")), Qt::LeftButton);
  });
  ribbonButton(frame, command_id::kNlmFilter)->click();
  EXPECT_EQ(progressMaximum, 104);
  EXPECT_EQ(pixelsOf(doc->series), pixelsOf(*saved));
  EXPECT_FALSE(doc->IsModified());

  // NIfTI export (16-bit, one file), then import with automatic scaling disabled: the
  // imported series file holds the saved pixels again.
  const QString niftiPath = QString::fromStdString(dir.file("export.nii"));
  answerFileDialog(niftiPath, {false, false});
  ribbonButton(frame, 32888)->click();
  ASSERT_TRUE(e2e::waitFor([&] { return QFileInfo::exists(niftiPath); }));
  answerFileDialog(niftiPath, {true});
  ribbonButton(frame, 32886)->click();
  ASSERT_TRUE(e2e::waitFor([&] { return app->documents().documents().size() == 2; }));
  EXPECT_EQ(app->documents().active()->GetPathName(), dir.file("export-vorn.img"));
  Expected<Series> imported = readSeriesFile(dir.file("export-vorn.img"));
  ASSERT_TRUE(imported);
  EXPECT_EQ(imported->sliceCount, saved->sliceCount);
  EXPECT_EQ(imported->dynamicCount, saved->dynamicCount);
  EXPECT_EQ(pixelsOf(*imported), pixelsOf(*saved));
  e2e::screenshot(QStringLiteral("processing-imported"));

  app->routeCommand(command_id::kAppExit);
  EXPECT_TRUE(e2e::waitFor([&] { return !frame->isVisible(); }));
}

}  // namespace
}  // namespace vorn
