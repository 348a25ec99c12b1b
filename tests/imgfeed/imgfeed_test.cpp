// The loader library imgfeed through its entry points: the dialog (driven by its
// controls' object names) produces a series file or names none, and OpenDB ... CloseDB
// store images in the database folder.

#include "imgfeed/imgfeed.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "dicom/dicom_files.h"
#include "io/dicom/dicom_index.h"
#include "series/series_file.h"
#include "support/test_support.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Reuses the process's QApplication when one exists, else makes one that is never deleted; argc
// and argv are static because QApplication keeps referring to them after construction. The numeric
// locale is set to "C" after the constructor, which can change the C locale from the environment.
QApplication* application() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  static int argc = 1;
  static char name[] = "test_imgfeed";
  static char* argv[] = {name, nullptr};
  auto* app = new QApplication(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  return app;
}

// Settings of this test in its own folder.
class LoaderTest : public ::testing::Test {
 protected:
  // setPath applies only to QSettings objects made afterwards, so every settings object the loader
  // opens in this test lands in the test's own folder; clearing the loader's group then drops
  // folders remembered by an earlier test.
  void SetUp() override {
    application();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(settings.path().string()));
    QSettings("vorn by Kestrovan", "imgfeed").clear();
  }
  TempDir settings;
};

// Polls `done`, handling events for up to 20 ms per round and sleeping 2 ms between rounds;
// returns true as soon as `done` holds, false once more than `ms` (20 s by default) have passed.
bool waitFor(const std::function<bool()>& done, int ms = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

// Runs OpenDicomDialogNew with `drive` acting on the dialog once it shows.
void runDialog(const std::function<void(QDialog&)>& drive) {
  // The zero-delay timer runs the driver from the event loop of the modal dialog, because
  // OpenDicomDialogNew below blocks until that dialog ends. A failed ASSERT inside the lambda
  // leaves only the lambda, not the test.
  QTimer::singleShot(0, [drive] {
    QDialog* dialog = nullptr;
    waitFor([&] { return (dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) != nullptr; });
    ASSERT_NE(dialog, nullptr);
    drive(*dialog);
  });
  OpenDicomDialogNew();
}

// Narrows each UTF-16 unit to one char, so only ASCII paths compare correctly; a null result
// becomes the marker "<null>", which the Cancel check expects.
std::string provided() {
  const char16_t* p = ProvideString();
  if (!p) return "<null>";
  std::string out;
  for (; *p; ++p) out += char(*p);
  return out;
}

// Series a gets three images at z = 0, 4 and 8 mm with instance numbers 1 to 3, ramps starting at
// 100, 200 and 300. Series b is one image with its own series UID and number 9, so one study holds
// two series.
void writeTwoSeries(const TempDir& dir) {
  fs::create_directories(dir.file("dicom/a"));
  test::MrImage im;
  for (int s = 0; s < 3; ++s) {
    im.position = {0, 0, 4.0 * s};
    im.instanceNumber = s + 1;
    im.pixels = test::ramp(16, 100 * (s + 1));
    test::writeMrImage(dir.file("dicom/a/" + std::to_string(s)), im);
  }
  test::MrImage other;
  other.seriesUid += ".2";
  other.seriesNumber = "9";
  other.seriesDescription = "t2";
  test::writeMrImage(dir.file("dicom/b"), other);
}

TEST_F(LoaderTest, TheDialogConvertsTheChosenSeriesAndRemembersItsFolders) {
  TempDir dir;
  writeTwoSeries(dir);
  const QString folder = QString::fromStdString(dir.file("dicom"));
  const QString output = QString::fromStdString(dir.file("out"));
  const test::MrImage im;
  bool thumbnailShown = false;
  runDialog([&](QDialog& d) {
    d.findChild<QLineEdit*>("dicomFolder")->setText(folder);
    d.findChild<QLineEdit*>("outputFolder")->setText(output);
    d.findChild<QPushButton*>("index")->click();
    auto* tree = d.findChild<QTreeWidget*>("series");
    // Indexing fills the tree after the click, so the test waits for the single patient row.
    ASSERT_TRUE(waitFor([&] { return tree->topLevelItemCount() == 1; }));
    QTreeWidgetItem* patient = tree->topLevelItem(0);
    EXPECT_EQ(patient->text(0), "Doe Jane");
    EXPECT_EQ(patient->text(1), "1960-04-15");
    QTreeWidgetItem* study = patient->child(0);
    EXPECT_EQ(study->text(2), "2024-12-24");
    EXPECT_EQ(study->text(3), "CEST head");
    ASSERT_EQ(study->childCount(), 2);
    QTreeWidgetItem* series = study->child(0);
    EXPECT_EQ(series->text(4), "7");
    EXPECT_EQ(series->text(5), "cest offsets");
    EXPECT_EQ(series->text(6), "MR");
    EXPECT_EQ(series->text(7), "3");
    EXPECT_EQ(series->text(8), "4 x 4");
    tree->setCurrentItem(series);
    // The thumbnail is read right after the series becomes current, before Open ends the dialog.
    thumbnailShown = !d.findChild<QLabel*>("thumbnail")->pixmap().isNull();
    d.findChild<QPushButton*>("open")->click();
  });
  EXPECT_TRUE(thumbnailShown);
  // The file name joins patient name, series number and description, with spaces turned into
  // underscores.
  const std::string path = dir.file("out/Doe_Jane-7-cest_offsets.img");
  EXPECT_EQ(provided(), path);
  Expected<Series> s = readSeriesFile(path);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->sliceCount, 3);
  // The third slice starts with 300, its ramp's start, so slices keep their position order.
  EXPECT_EQ(s->image(2)[0], 300);

  // The folders are remembered; Cancel names no file.
  runDialog([&](QDialog& d) {
    EXPECT_EQ(d.findChild<QLineEdit*>("dicomFolder")->text(), folder);
    EXPECT_EQ(d.findChild<QLineEdit*>("outputFolder")->text(), output);
    d.findChild<QPushButton*>("cancel")->click();
  });
  // After Cancel the loader names no file, so ProvideString gives null.
  EXPECT_EQ(provided(), "<null>");
}

TEST_F(LoaderTest, TheSkippedFilesLineOpensTheirListWithTheReasons) {
  TempDir dir;
  writeTwoSeries(dir);
  test::writeBytes(dir.file("dicom/readme.txt"), {'h', 'i'});
  runDialog([&](QDialog& d) {
    d.findChild<QLineEdit*>("dicomFolder")->setText(QString::fromStdString(dir.file("dicom")));
    d.findChild<QPushButton*>("index")->click();
    auto* tree = d.findChild<QTreeWidget*>("series");
    ASSERT_TRUE(waitFor([&] { return tree->topLevelItemCount() == 1; }));
    QLabel* line = d.findChild<QLabel*>("skippedFiles");
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->isHidden());
    EXPECT_TRUE(line->text().contains(">1 skipped file<")) << line->text().toStdString();
    EXPECT_EQ(d.findChild<QDialog*>("skippedFilesWindow"), nullptr);
    // Emitting the signal stands for a click on the label's link; the list window is created only
    // then.
    emit line->linkActivated(QStringLiteral("skipped"));
    auto* window = d.findChild<QDialog*>("skippedFilesWindow");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->findChild<QPlainTextEdit*>("skippedList")->toPlainText(), "readme.txt: not a DICOM file");
    // Screenshots are taken only when the folder variable is set; processEvents lets the list
    // window paint first.
    if (const char* shots = std::getenv("VORN_SCREENSHOT_DIR")) {
      QCoreApplication::processEvents();
      d.grab().save(QString::fromUtf8(shots) + "/imgfeed-skipped-files.png");
      window->grab().save(QString::fromUtf8(shots) + "/imgfeed-skipped-files-list.png");
    }
    // Indexing a folder without skipped files hides the line and the list.
    std::filesystem::remove(dir.file("dicom/readme.txt"));
    // Re-indexing without readme.txt must hide both the line and the open list window.
    d.findChild<QPushButton*>("index")->click();
    ASSERT_TRUE(waitFor([&] { return tree->topLevelItemCount() == 1; }));
    EXPECT_TRUE(line->isHidden());
    EXPECT_FALSE(window->isVisible());
    d.findChild<QPushButton*>("cancel")->click();
  });
}

TEST_F(LoaderTest, ExportRunsStoreFilesInTheDatabase) {
  TempDir dir;
  writeTwoSeries(dir);
  // The loader reads its database folder from the remembered DICOM folder, so the exported images
  // land beside the two written series and the index below finds three.
  QSettings("vorn by Kestrovan", "imgfeed").setValue("dicomFolder", QString::fromStdString(dir.file("dicom")));
  Series s = test::makeSeries(8, 1, 2);
  ASSERT_TRUE(writeSeriesFile(dir.file("s.img"), s));
  OpenDB();
  Get16bitHandle(s.image(0), dir.file("s.img").c_str(), dir.file("t0.dcm").c_str(), 0, 0, 1, 1000, "PROCESSED SCAN",
                 8, 100, 200);
  Get16bitHandle(s.image(1), dir.file("s.img").c_str(), dir.file("t1.dcm").c_str(), 0, 1, 2, 1000, "PROCESSED SCAN",
                 8, 100, 200);
  CloseDB();
  EXPECT_TRUE(fs::exists(dir.file("t0.dcm")));
  Expected<DicomIndex> index = indexDicomFolder(dir.file("dicom"));
  ASSERT_TRUE(index);
  ASSERT_EQ(index->allSeries().size(), 3u);
  const DicomSeriesEntry* exported = nullptr;
  for (const DicomSeriesEntry* e : index->allSeries()) {
    // The exported series is picked out by series number 1000, the value passed in both export
    // calls; its two images and description come from those calls.
    if (e->seriesNumber == "1000") exported = e;
  }
  ASSERT_NE(exported, nullptr);
  EXPECT_EQ(exported->imageCount(), 2);
  EXPECT_EQ(exported->description, "PROCESSED SCAN");
}

}  // namespace
}  // namespace vorn
