// Series windows and the files under them on a real X server: a NIfTI import that
// rewrites the file of an open, edited series asks first and then replaces the window
// (no window keeps showing, or later saves, the old series); a save over a file that
// changed on disk asks; the counts line and the title follow the active tab, Save as and
// the modified mark.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <chrono>
#include <filesystem>

#include "desktop/shell/child_frame.h"
#include "desktop/shell/main_frame.h"
#include "desktop/viewer/velmor_view.h"
#include "gui_e2e/e2e_support.h"
#include "series/series_file.h"
#include "support/test_support.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;

QToolButton* ribbonButton(CMainFrame* frame, int id) {
  return frame->findChild<QToolButton*>(QStringLiteral("button%1").arg(id));
}

void answerFileDialog(const std::string& path, std::vector<bool> boxes = {}) {
  e2e::onNextModal([path, boxes](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    for (std::size_t i = 0; i < boxes.size(); ++i)
      dialog->findChild<QCheckBox*>(QStringLiteral("checkBox%1").arg(i))->setChecked(boxes[i]);
    e2e::chooseFile(dialog, QString::fromStdString(path));
  });
}

// Presses `button` in the next message box and keeps its text.
void answerMessage(const QString& button, QString* text) {
  e2e::onNextMessageBox([button, text](QWidget* box) {
    *text = e2e::messageText(box);
    e2e::pressButton(box, button);
  });
}

std::vector<int16_t> pixelsOf(const Series& s) {
  return std::vector<int16_t>(s.pixels.begin(), s.pixels.begin() + s.valueCount());
}

QString countsOf(const Series& s) {
  return QStringLiteral("%1 slices, %2 dyn. scans,   total: %3 images, offset: 0")
      .arg(s.sliceCount)
      .arg(s.dynamicCount)
      .arg(s.sliceCount * s.dynamicCount);
}

TEST(DocumentsEndToEnd, AnImportOverAnOpenSeriesAndASaveOverAChangedFileAskFirst) {
  e2e::XvfbServer server;
  if (!server.available()) GTEST_SKIP() << server.failure();
  test::TempDir dir;
  ASSERT_EQ(test::runCli({"make-sample", dir.file("a.img"), "--matrix", "64", "--slices", "1"}).exitCode, 0);
  ASSERT_EQ(test::runCli({"export-nifti", dir.file("a.img"), dir.file("a.nii"), "--float"}).exitCode, 0);
  e2e::startApplication(server, dir.file("settings"));
  std::unique_ptr<CVelmorApp> app = e2e::startVorn();
  ASSERT_TRUE(app);
  CMainFrame* frame = app->mainFrame();
  const std::string imported = dir.file("a-vorn.img");

  // Imported with automatic scaling, then edited: the tab and the title carry the mark.
  answerFileDialog(dir.file("a.nii"), {false});
  ribbonButton(frame, command_id::kImportNifti)->click();
  ASSERT_TRUE(e2e::waitFor([&] { return app->documents().active() != nullptr; }));
  CVelmorDoc* first = app->documents().active();
  EXPECT_EQ(first->GetPathName(), imported);
  ribbonButton(frame, command_id::kGaussFilter)->click();
  ASSERT_TRUE(first->IsModified());
  EXPECT_EQ(frame->windowTitle(), QStringLiteral("a-vorn.img* - vorn v1.0"));
  EXPECT_EQ(frame->activeFrame()->windowTitle(), QStringLiteral("a-vorn.img*"));
  e2e::screenshot(QStringLiteral("documents-modified-mark"), frame);

  // Imported again without scaling: the edited window is in the way. Cancel writes
  // nothing and keeps the window with its changes.
  const auto before = test::readBytes(imported);
  QString question;
  answerFileDialog(dir.file("a.nii"), {true});
  answerMessage(QStringLiteral("Cancel"), &question);
  ribbonButton(frame, command_id::kImportNifti)->click();
  EXPECT_EQ(question, QStringLiteral("a-vorn.img is open and has unsaved changes.\nThe new file replaces it: close "
                                     "its window and discard the changes?"));
  EXPECT_EQ(test::readBytes(imported), before);
  ASSERT_EQ(app->documents().documents().size(), 1u);
  EXPECT_EQ(app->documents().active(), first);
  EXPECT_TRUE(first->IsModified());

  // OK: the old window goes, the new one shows what the file now holds.
  answerFileDialog(dir.file("a.nii"), {true});
  answerMessage(QStringLiteral("OK"), &question);
  ribbonButton(frame, command_id::kImportNifti)->click();
  ASSERT_TRUE(e2e::waitFor([&] { return frame->activeFrame() && frame->activeFrame()->document(); }));
  ASSERT_EQ(app->documents().documents().size(), 1u);
  CVelmorDoc* second = app->documents().active();
  EXPECT_FALSE(second->IsModified());
  Expected<Series> onDisk = readSeriesFile(imported);
  ASSERT_TRUE(onDisk);
  EXPECT_NE(test::readBytes(imported), before);
  EXPECT_EQ(pixelsOf(second->series), pixelsOf(*onDisk));
  EXPECT_EQ(frame->countsText(), countsOf(*onDisk));
  EXPECT_EQ(frame->windowTitle(), QStringLiteral("a-vorn.img - vorn v1.0"));

  // Another program rewrites the file; Ctrl+S in the edited window asks before it would
  // replace that file, and Cancel keeps it.
  ribbonButton(frame, command_id::kGaussFilter)->click();
  ASSERT_EQ(test::runCli({"gauss", dir.file("a.img"), "-o", imported}).exitCode, 0);
  std::filesystem::last_write_time(imported, std::filesystem::last_write_time(imported) + std::chrono::seconds(2));
  const auto external = test::readBytes(imported);
  QString saveQuestion;
  answerMessage(QStringLiteral("OK"), &saveQuestion);
  answerMessage(QStringLiteral("Cancel"), &question);
  QTest::keyClick(frame->activeFrame()->view(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(saveQuestion, QString::fromStdString("Save changes to " + imported + "?"));
  EXPECT_EQ(question, QString::fromStdString(imported + " has changed on disk since vorn opened or saved it.\n"
                                                        "Replace it with the series of this window?"));
  EXPECT_EQ(test::readBytes(imported), external);
  EXPECT_TRUE(second->IsModified());

  app->documents().discard(second);
  app->routeCommand(command_id::kAppExit);
  EXPECT_TRUE(e2e::waitFor([&] { return !frame->isVisible(); }));
}

TEST(DocumentsEndToEnd, CountsAndTitleFollowTheActiveTabAndSaveAs) {
  e2e::XvfbServer server;
  if (!server.available()) GTEST_SKIP() << server.failure();
  test::TempDir dir;
  ASSERT_EQ(test::runCli({"make-sample", dir.file("a.img"), "--matrix", "32", "--slices", "1"}).exitCode, 0);
  ASSERT_EQ(test::runCli({"make-sample", dir.file("b.img"), "--matrix", "32", "--slices", "3"}).exitCode, 0);
  e2e::startApplication(server, dir.file("settings"));
  std::unique_ptr<CVelmorApp> app = e2e::startVorn();
  ASSERT_TRUE(app);
  CMainFrame* frame = app->mainFrame();
  CVelmorDoc* a = app->documents().open(dir.file("a.img"), app->prompts());
  CVelmorDoc* b = app->documents().open(dir.file("b.img"), app->prompts());
  ASSERT_TRUE(a && b);
  e2e::settle(200ms);

  // Tabs chosen with the mouse: the counts line is the chosen series'.
  auto* bar = frame->documentArea()->findChild<QTabBar*>();
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->count(), 2);
  for (int round = 0; round < 2; ++round) {
    for (int tab = 0; tab < 2; ++tab) {
      QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
      CVelmorDoc* shown = tab == 0 ? a : b;
      ASSERT_TRUE(e2e::waitFor([&] { return app->documents().active() == shown; }));
      EXPECT_EQ(frame->countsText(), countsOf(shown->series)) << "tab " << tab;
      EXPECT_EQ(frame->windowTitle(), CChildFrame::caption(*shown) + QStringLiteral(" - vorn v1.0"));
    }
  }

  // Save as: the title and the tab take the new name at once.
  answerFileDialog(dir.file("c.img"));
  QString confirm;
  answerMessage(QStringLiteral("OK"), &confirm);
  app->routeCommand(command_id::kFileSaveAs);
  EXPECT_EQ(b->GetPathName(), dir.file("c.img"));
  EXPECT_EQ(frame->windowTitle(), QStringLiteral("c.img - vorn v1.0"));
  EXPECT_EQ(frame->activeFrame()->windowTitle(), QStringLiteral("c.img"));
  EXPECT_EQ(bar->tabText(bar->currentIndex()), QStringLiteral("c.img"));
  e2e::screenshot(QStringLiteral("documents-save-as"), frame);

  app->routeCommand(command_id::kAppExit);
  EXPECT_TRUE(e2e::waitFor([&] { return !frame->isVisible(); }));
}

}  // namespace
}  // namespace vorn
