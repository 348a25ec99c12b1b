// The DICOM commands as the desktop program routes them: "Save DICOM" (32859) with its
// modeless window and posted message running the export through the loader library,
// and "DICOM dialog" (32856) showing the loader's dialog.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QTimer>
#include <filesystem>

#include "app/command_table.h"
#include "app/document_manager.h"
#include "app/scripted_prompts.h"
#include "desktop/io/snap_dicom_dlg.h"
#include "gui/widget_application.h"
#include "series/series_file.h"
#include "support/test_support.h"
#include "viewer/view_state.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

class RecordingView : public QWidget, public ViewWindow {
 public:
  // Counts the responses and ignores their content.
  void showResponse(const ViewResponse&) override { ++responses; }
  int responses = 0;
};

// Gives the context a main window that is both a widget and a CommandTarget.
class MainWindow : public QWidget, public CommandTarget {};

class DicomCommandsTest : public ::testing::Test {
 protected:
  // Runs before any fixture is constructed, so the application exists before RecordingView and
  // MainWindow are made.
  static void SetUpTestSuite() { test::widgetApplication(); }
  void SetUp() override {
    // Settings are kept in the temporary folder. The export then stores into the db folder written
    // here, as the final message of the save test shows.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir.file("settings")));
    QSettings("vorn by Kestrovan", "imgfeed").setValue("dicomFolder", QString::fromStdString(dir.file("db")));
    fs::create_directories(dir.file("db"));
    // 2 slices x 2 dynamics of 8 x 8 make the 4 images that the export test expects.
    Series s = test::makeSeries(8, 2, 2, [](int64_t i) { return int16_t(i % 500); });
    setFieldText(s.patientName, "Doe Jane");
    s.mosaicColumns = 2;
    s.mosaicRows = 2;
    EXPECT_TRUE(writeSeriesFile(dir.file("s.img"), s));
    doc = docs.open(dir.file("s.img"), prompts);
    EXPECT_TRUE(doc);
    viewState.initialUpdate(doc->series);
    context.documents = &docs;
    context.prompts = &prompts;
    context.mainWindow = &mainWindow;
    context.document = doc;
    context.view = &viewState;
    context.viewWindow = &view;
  }
  // Returns nullptr once the dialog child is gone, which is how the tests observe destruction.
  QDialog* window() {
    CSnapDicomDlg* dialog = view.findChild<CSnapDicomDlg*>();
    return dialog ? dialog->window() : nullptr;
  }
  // Counts every regular file at any depth under db.
  std::vector<std::string> stored() {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir.file("db"))) {
      if (e.is_regular_file()) files.push_back(e.path().string());
    }
    return files;
  }

  test::TempDir dir;
  ScriptedPrompts prompts;
  DocumentManager docs;
  CVelmorDoc* doc = nullptr;
  ViewState viewState;
  RecordingView view;
  MainWindow mainWindow;
  CommandContext context;
};

TEST_F(DicomCommandsTest, SaveDicomShowsTheCommandsValuesAndExportsOnSave) {
  ASSERT_TRUE(commandRegistry().route(command_id::kSaveDicom, context));
  QDialog* w = window();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->objectName(), "169");
  EXPECT_EQ(w->windowTitle(), "Save DICOM");
  EXPECT_FALSE(w->isModal());
  EXPECT_TRUE(w->findChild<QRadioButton*>("1100")->isChecked());
  EXPECT_EQ(w->findChild<QLineEdit*>("1097")->text(), "1000");
  EXPECT_EQ(w->findChild<QLineEdit*>("1098")->text(), "1");
  EXPECT_EQ(w->findChild<QLineEdit*>("1102")->text(), "PROCESSED SCAN");
  EXPECT_TRUE(w->findChild<QCheckBox*>("1104")->isChecked());
  EXPECT_FALSE(w->findChild<QCheckBox*>("1099")->isChecked());
  EXPECT_EQ(w->findChild<QLineEdit*>("1157")->text(), "50");
  EXPECT_TRUE(w->findChild<QCheckBox*>("1103")->isChecked());

  // A second command keeps the open window as it is.
  w->findChild<QLineEdit*>("1102")->setText("typed");
  ASSERT_TRUE(commandRegistry().route(command_id::kSaveDicom, context));
  EXPECT_EQ(window(), w);
  EXPECT_EQ(w->findChild<QLineEdit*>("1102")->text(), "typed");

  // Not an integer: refused, nothing posted.
  w->findChild<QLineEdit*>("1097")->setText("x");
  // Button 1 is Save.
  w->findChild<QAbstractButton*>("1")->click();
  QApplication::processEvents();
  EXPECT_EQ(prompts.messages, std::vector<std::string>{"Please enter an integer."});
  EXPECT_TRUE(stored().empty());

  // 16-bit export of the whole series: the message is posted, the run stores 4 images,
  // the window closes and the view is back as it was.
  const int32_t firstShown = viewState.firstImage;
  w->findChild<QLineEdit*>("1097")->setText("77");
  w->findChild<QCheckBox*>("1104")->setChecked(false);
  w->findChild<QAbstractButton*>("1")->click();
  EXPECT_TRUE(stored().empty()) << "the message is posted, not sent";
  QApplication::processEvents();
  // Processing the posted message runs the export, which stores 4 images, one per slice and
  // dynamic.
  EXPECT_EQ(stored().size(), 4u);
  EXPECT_EQ(window(), nullptr);
  EXPECT_EQ(viewState.mosaicColumns, 2);
  EXPECT_EQ(viewState.firstImage, firstShown);
  EXPECT_EQ(view.responses, 1);
  // Every wait that was begun has been ended.
  EXPECT_EQ(prompts.waitDepth, 0);
  EXPECT_EQ(prompts.messages.back(), "4 DICOM images were stored in the DICOM database:\n" + dir.file("db"));
}

TEST_F(DicomCommandsTest, SaveDicomCancelDestroysTheWindow) {
  ASSERT_TRUE(commandRegistry().route(command_id::kSaveDicom, context));
  ASSERT_TRUE(window());
  // Button 2 destroys the window at once, before any event pass; the later pass confirms nothing
  // was posted.
  window()->findChild<QAbstractButton*>("2")->click();
  EXPECT_EQ(window(), nullptr);
  QApplication::processEvents();
  EXPECT_TRUE(stored().empty());
}

TEST_F(DicomCommandsTest, DicomDialogCancelledOpensNothing) {
  // The DICOM dialog is modal and blocks inside route. This zero-delay timer fires within its
  // event loop and presses its cancel button; an ASSERT here only leaves the lambda.
  QTimer::singleShot(0, [] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_TRUE(modal);
    modal->findChild<QAbstractButton*>("cancel")->click();
  });
  const std::size_t before = docs.documents().size();
  ASSERT_TRUE(commandRegistry().route(command_id::kDicomDialog, context));
  EXPECT_EQ(docs.documents().size(), before);
  EXPECT_TRUE(prompts.messages.empty());
}

}  // namespace
}  // namespace vorn
