// vorn on a real X server with its DICOM loader: "DICOM dialog" indexes a DICOM folder,
// the chosen series opens as a document, and "Save DICOM" (key B) stores it back into
// the loader's database. Screenshots of the loader's dialog and the Save DICOM window.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>

#include "desktop/shell/child_frame.h"
#include "desktop/shell/main_frame.h"
#include "gui_e2e/e2e_support.h"
#include "support/test_support.h"
#include "desktop/viewer/velmor_view.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

int filesUnder(const std::string& folder) {
  int n = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder)) n += e.is_regular_file() ? 1 : 0;
  return n;
}

QWidget* topLevelNamed(const QString& name) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == name && w->isVisible()) return w;
  }
  return nullptr;
}

TEST(DicomEndToEnd, ImportThroughTheLoaderAndSaveBack) {
  e2e::XvfbServer server;
  if (!server.available()) GTEST_SKIP() << server.failure();
  test::TempDir dir;
  ASSERT_EQ(test::runCli({"make-sample", dir.file("sample.img"), "--matrix", "64", "--slices", "2"}).exitCode, 0);
  ASSERT_EQ(test::runCli({"dicom-export", dir.file("sample.img"), dir.file("dicom")}).exitCode, 0);
  ASSERT_EQ(filesUnder(dir.file("dicom")), 104);
  e2e::startApplication(server, dir.file("settings"));
  std::unique_ptr<CVelmorApp> app = e2e::startVorn();
  ASSERT_TRUE(app);
  CMainFrame* frame = app->mainFrame();

  // The loader's dialog: index the folder, pick the series, convert it into "out".
  e2e::onNextModal([&](QWidget* dialog) {
    dialog->findChild<QLineEdit*>(QStringLiteral("dicomFolder"))->setText(QString::fromStdString(dir.file("dicom")));
    dialog->findChild<QLineEdit*>(QStringLiteral("outputFolder"))->setText(QString::fromStdString(dir.file("out")));
    dialog->findChild<QPushButton*>(QStringLiteral("index"))->click();
    auto* tree = dialog->findChild<QTreeWidget*>(QStringLiteral("series"));
    ASSERT_TRUE(e2e::waitFor([&] { return tree->topLevelItemCount() == 1; }));
    QTreeWidgetItem* series = tree->topLevelItem(0)->child(0)->child(0);
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(series->text(7), QStringLiteral("104"));
    tree->setCurrentItem(series);
    e2e::settle();
    e2e::screenshot(QStringLiteral("dicom-01-loader-dialog"));
    dialog->findChild<QPushButton*>(QStringLiteral("open"))->click();
  });
  frame->findChild<QToolButton*>(QStringLiteral("button32856"))->click();
  ASSERT_TRUE(e2e::waitFor([&] { return frame->activeFrame() != nullptr; }));
  CVelmorView* view = frame->activeFrame()->view();
  EXPECT_EQ(frame->countsText(), QStringLiteral("2 slices, 52 dyn. scans,   total: 104 images, offset: 0"));
  EXPECT_TRUE(fs::exists(dir.file("out/CEST_sample-1000-PROCESSED_SCAN.img")));

  // Save DICOM: key B opens the window; 16-bit images of the whole series go back into
  // the loader's database (the DICOM folder).
  ASSERT_TRUE(e2e::waitFor([&] { return view->hasFocus(); }));
  QTest::keyClick(view, Qt::Key_B);
  QWidget* save = nullptr;
  ASSERT_TRUE(e2e::waitFor([&] { return (save = topLevelNamed(QStringLiteral("169"))) != nullptr; }));
  e2e::settle();
  e2e::screenshot(QStringLiteral("dicom-02-save-dicom"));
  save->findChild<QCheckBox*>(QStringLiteral("1104"))->setChecked(false);
  // At the end a note says where the images went.
  QString note;
  e2e::onNextMessageBox([&](QWidget* box) {
    note = e2e::messageText(box);
    e2e::pressButton(box, QStringLiteral("OK"));
  });
  save->findChild<QAbstractButton*>(QStringLiteral("1"))->click();
  ASSERT_TRUE(e2e::waitFor([&] { return topLevelNamed(QStringLiteral("169")) == nullptr; }, std::chrono::seconds(60)));
  ASSERT_TRUE(e2e::waitFor([&] { return !note.isEmpty(); }));
  EXPECT_EQ(note, QStringLiteral("104 DICOM images were stored in the DICOM database:\n") +
                      QString::fromStdString(dir.file("dicom")));
  EXPECT_EQ(filesUnder(dir.file("dicom")), 208);
  EXPECT_EQ(view->state().firstImage, 0);
}

}  // namespace
}  // namespace vorn
