// The processing and NIfTI commands as the desktop program routes them: from the
// command id through the registered handler, its windows (answered here by timers on
// the offscreen platform) and the application layer, to the series.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>

#include "app/command_table.h"
#include "app/document_manager.h"
#include "desktop/shell/job_progress_dialog.h"
#include "app/processing_commands.h"
#include "app/scripted_prompts.h"
#include "gui/widget_application.h"
#include "io/nifti/nifti_export.h"
#include "processing/gauss_filter.h"
#include "desktop/processing/cut_noise_dialog.h"
#include "processing/nlm_filter.h"
#include "series/series_file.h"
#include "support/test_support.h"
#include "viewer/view_state.h"

namespace vorn {
namespace {

// A series window as the commands see it: a widget that is the view's window.
class TestView : public QWidget, public ViewWindow {
 public:
  // Responses are dropped; the tests read the documents and the view's child windows instead.
  void showResponse(const ViewResponse&) override {}
};

class TestMainWindow : public QWidget, public CommandTarget {};

// Runs `action` on the next modal window that opens (after the current event).
void onNextModal(std::function<void(QWidget*)> action) {
  // A zero-delay timer fires only when events are next processed, which happens inside the modal
  // window's own loop, so activeModalWidget() is the window the command just opened. An ASSERT
  // here ends only this lambda.
  QTimer::singleShot(0, [action = std::move(action)] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_TRUE(modal) << "no modal window";
    action(modal);
  });
}

// Finds the button by object name; a missing button fails the test, and the ASSERT returns from
// this helper only.
void click(QWidget* window, const char* id) {
  auto* button = window->findChild<QAbstractButton*>(id);
  ASSERT_TRUE(button) << id;
  button->click();
}

void typeInto(QWidget* window, const char* id, const QString& text) {
  auto* edit = window->findChild<QLineEdit*>(id);
  ASSERT_TRUE(edit) << id;
  edit->setText(text);
}

class CommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::widgetApplication(); }
  // Each test gets fresh documents, prompts and main window, and the context points at these
  // members; context is declared last, so it is destroyed first and never outlives what it points
  // at.
  void SetUp() override {
    context.documents = &docs;
    context.prompts = &prompts;
    context.mainWindow = &mainWindow;
  }

  // Writes a series, opens it and makes it the context's active document and view.
  CVelmorDoc* openSeries(const std::string& name, Series series) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(writeSeriesFile(path, series));
    CVelmorDoc* doc = docs.open(path, prompts);
    EXPECT_TRUE(doc);
    activate(doc);
    return doc;
  }
  // Makes doc the active document in both the manager and the context, and gives the context that
  // document's window.
  void activate(CVelmorDoc* doc) {
    docs.setActive(doc);
    context.document = doc;
    context.view = &viewState;
    // operator[] adds an empty entry the first time a document is activated, so each document gets
    // one TestView and later activations reuse it; the threshold window opens as a child of that
    // view.
    auto& window = views[doc];
    if (!window) window = std::make_unique<TestView>();
    context.viewWindow = window.get();
  }
  // The registry is shared by the whole program; this routes the id with the fixture's context.
  bool run(int id) { return commandRegistry().route(id, context); }

  test::TempDir dir;
  ScriptedPrompts prompts;
  DocumentManager docs;
  ViewState viewState;
  TestMainWindow mainWindow;
  std::map<CVelmorDoc*, std::unique_ptr<TestView>> views;
  CommandContext context;
};

// Pixel values run from 1000 to 1399, e.g. index 0 gives 1000, 1 gives 1037 and 11 gives 1000 +
// 407 % 400 = 1007, so a 1100..1300 threshold zeroes some pixels and keeps others.
Series rampSeries(int32_t n, int32_t s, int32_t d) {
  return test::makeSeries(n, s, d, [](int64_t i) { return int16_t(1000 + (i * 37) % 400); });
}

TEST_F(CommandsTest, ThresholdWindowAppliesToItsOwnViewsSeriesWhicheverWindowIsActive) {
  CVelmorDoc* first = openSeries("first.img", rampSeries(8, 2, 1));
  ASSERT_TRUE(run(command_id::kThreshold));
  EXPECT_TRUE(commandRegistry().isChecked(command_id::kThreshold, context));
  auto* window = views[first]->findChild<CCutNoise*>();
  ASSERT_TRUE(window);

  CVelmorDoc* second = openSeries("second.img", rampSeries(8, 2, 1));
  // The context now points at the second document's view, which has no threshold window yet.
  EXPECT_FALSE(commandRegistry().isChecked(command_id::kThreshold, context)) << "one window per view";
  const std::vector<int16_t> secondBefore = second->series.pixels;

  // "1000" and "1002" are the lower and upper bound edits and "3" is Apply; Apply posts its
  // request, which processEvents then delivers to the first view.
  typeInto(window, "1000", "1100");
  typeInto(window, "1002", "1300");
  click(window, "3");
  QApplication::processEvents();
  for (int16_t v : first->series.pixels) EXPECT_TRUE(v == 0 || (v > 1100 && v < 1300)) << v;
  EXPECT_TRUE(first->IsModified());
  EXPECT_EQ(second->series.pixels, secondBefore);
  EXPECT_FALSE(second->IsModified());

  // The command again closes the window of the active view; the first view's window
  // stays until its own command or button closes it.
  activate(first);
  ASSERT_TRUE(run(command_id::kThreshold));
  // Sends the pending deferred deletions so the closed window is gone from the view's children
  // before the check.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(commandRegistry().isChecked(command_id::kThreshold, context));
  EXPECT_EQ(views[first]->findChild<CCutNoise*>(), nullptr);
}

TEST_F(CommandsTest, AnApplyRequestArrivingAfterItsDocumentClosedDoesNothing) {
  CVelmorDoc* doc = openSeries("gone.img", rampSeries(8, 1, 1));
  ASSERT_TRUE(run(command_id::kThreshold));
  auto* window = views[doc]->findChild<CCutNoise*>();
  ASSERT_TRUE(window);
  // The click only posts the request; the document is discarded before processEvents delivers it,
  // so the request arrives with its document already closed.
  click(window, "3");  // posted
  docs.discard(doc);
  QApplication::processEvents();
  EXPECT_TRUE(docs.documents().empty());
  EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(CommandsTest, GaussAndImageMathWithANumberChangeThePixels) {
  Series series = rampSeries(6, 1, 1);
  CVelmorDoc* doc = openSeries("gauss.img", series);
  ASSERT_TRUE(run(command_id::kGaussFilter));
  // Filters the test's own copy the same way, giving the pixels the command should have produced.
  gaussFilterSeries(series);
  EXPECT_EQ(doc->series.pixels, series.pixels);
  EXPECT_TRUE(doc->IsModified());

  // "1079" picks adding a scalar, "1081" is the scalar edit and "1" is OK; the test expects 12.5
  // to add 12 to each 16-bit pixel.
  onNextModal([](QWidget* math) {
    click(math, "1079");  // Add + (scalar)
    typeInto(math, "1081", "12.5");
    click(math, "1");
  });
  ASSERT_TRUE(run(command_id::kImageMath));
  // series already holds the Gauss-filtered pixels, so each expected value is the filtered pixel
  // plus 12.
  for (int64_t i = 0; i < series.valueCount(); ++i) ASSERT_EQ(doc->series.pixels[i], int16_t(series.pixels[i] + 12));
  EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(CommandsTest, NlmRunsBehindTheProgressWindowAndBeepsOncePerImage) {
  Series series = rampSeries(12, 3, 2);
  CVelmorDoc* doc = openSeries("nlm.img", series);
  onNextModal([](QWidget* strength) {
    // The strength window opens at 2 whatever was chosen on an earlier run.
    EXPECT_EQ(strength->findChild<QLineEdit*>("1000")->text(), "2");
    typeInto(strength, "1000", "300");
    click(strength, "1");
  });
  ASSERT_TRUE(run(command_id::kNlmFilter));
  ASSERT_TRUE(nlmFilterSeries(series, 300.0f));
  EXPECT_EQ(doc->series.pixels, series.pixels);
  // Three slices by two dynamics make six images, one beep each.
  EXPECT_EQ(prompts.beeps, 6);
  EXPECT_TRUE(doc->IsModified());
}

TEST_F(CommandsTest, StoppingNlmLeavesTheSeriesAsItWas) {
  const Series series = rampSeries(48, 16, 4);
  CVelmorDoc* doc = openSeries("stop.img", series);
  // The second answer is queued from inside the first, so it is waiting when OK in the strength
  // window opens the progress window.
  onNextModal([](QWidget* strength) {
    click(strength, "1");
    onNextModal([](QWidget* progress) {
      ASSERT_TRUE(qobject_cast<JobProgressDialog*>(progress));
      click(progress, "stop");
    });
  });
  ASSERT_TRUE(run(command_id::kNlmFilter));
  EXPECT_EQ(doc->series.pixels, series.pixels);
  EXPECT_FALSE(doc->IsModified());
  // Sixteen slices by four dynamics make 64 images; fewer than 64 beeps shows that Stop cut the
  // run short.
  EXPECT_LT(prompts.beeps, 64);
  EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(CommandsTest, ADocumentClosedWhileTheStrengthWindowIsOpenIsLeftAlone) {
  CVelmorDoc* doc = openSeries("closing.img", rampSeries(8, 1, 1));
  onNextModal([this, doc](QWidget* strength) {
    // The document is discarded while the strength window is still open, so OK must find the
    // document gone.
    docs.discard(doc);  // as the end of a CEST map run closes its source series
    click(strength, "1");
  });
  ASSERT_TRUE(run(command_id::kNlmFilter));
  EXPECT_TRUE(docs.documents().empty());
  EXPECT_EQ(prompts.beeps, 0);
  EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(CommandsTest, CancelledNlmStillMarksModified) {
  const Series series = rampSeries(8, 1, 1);
  CVelmorDoc* doc = openSeries("cancel.img", series);
  // "2" is Cancel; the test expects the pixels unchanged yet the document marked modified.
  onNextModal([](QWidget* strength) { click(strength, "2"); });
  ASSERT_TRUE(run(command_id::kNlmFilter));
  EXPECT_EQ(doc->series.pixels, series.pixels);
  EXPECT_TRUE(doc->IsModified());
}

TEST_F(CommandsTest, MipOpensTheProjectionInANewDocumentAndClosesTheSource) {
  openSeries("vol.img", rampSeries(8, 3, 1));
  ASSERT_TRUE(run(command_id::kMip));
  ASSERT_EQ(docs.documents().size(), 1u);
  // The projection is written beside the source under a "---MIP" suffix, and only it stays open.
  EXPECT_EQ(docs.active()->GetPathName(), dir.file("vol---MIP.img"));
  EXPECT_EQ(docs.active()->series.sliceCount, 1);
}

TEST_F(CommandsTest, NiftiExportAndImportRoundTripThroughTheirDialogs) {
  const Series series = rampSeries(8, 3, 2);
  openSeries("round.img", series);
  // Queues the answer of the next save dialog: the file name and the state of its two check boxes.
  prompts.answerSave(dir.file("round.nii"), {false, false});
  ASSERT_TRUE(run(command_id::kSaveNifti));
  ASSERT_EQ(prompts.dialogs.size(), 1u);
  EXPECT_EQ(prompts.dialogs[0].checkBoxes.size(), 2u);

  prompts.answerOpen({dir.file("round.nii")}, {true});
  ASSERT_TRUE(run(command_id::kImportNifti));
  ASSERT_EQ(docs.documents().size(), 2u);
  // The imported series opens under the NIfTI name with "-vorn.img" in place of ".nii".
  EXPECT_EQ(docs.active()->GetPathName(), dir.file("round-vorn.img"));
  const Series& back = docs.active()->series;
  ASSERT_EQ(back.valueCount(), series.valueCount());
  // Only the first valueCount() values are compared, in both the written and the read series.
  EXPECT_TRUE(std::equal(series.pixels.begin(), series.pixels.begin() + series.valueCount(), back.pixels.begin()));
  EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(CommandsTest, MergingRunsBehindTheProgressWindowAndOpensTheMergedSeries) {
  std::vector<std::string> inputs;
  for (int i = 0; i < 3; ++i) {
    const Series part = test::makeSeries(8, 4, 1, [](int64_t k) { return int16_t(k % 50); });
    const std::string name = dir.file("part" + std::to_string(i) + ".nii");
    ASSERT_TRUE(writeSeriesAsNifti(part, name, -1, false));
    inputs.push_back(name);
  }
  prompts.answerOpen(inputs, {true});
  // Answers yes to the question of merging the chosen files.
  prompts.answerConfirm(true);  // merge
  ASSERT_TRUE(run(command_id::kImportNifti));
  ASSERT_EQ(docs.documents().size(), 1u);
  EXPECT_EQ(docs.active()->GetPathName(), dir.file("part0-vorn.img"));
  // Three files of one dynamic each become one series of three dynamics with the four slices each
  // had.
  EXPECT_EQ(docs.active()->series.dynamicCount, 3);
  EXPECT_EQ(docs.active()->series.sliceCount, 4);
}

}  // namespace
}  // namespace vorn
