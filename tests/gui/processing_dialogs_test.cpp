// The processing windows on the offscreen platform: what each shows when it opens, how
// it takes typed text and button clicks, and what it hands on.

#include <gtest/gtest.h>

#include "gui/widget_application.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>

#include "app/processing_dialog_models.h"
#include "app/scripted_prompts.h"
#include "desktop/processing/cut_noise_dialog.h"
#include "desktop/processing/image_math_dialog.h"
#include "desktop/processing/nlm_filter_dialog.h"

namespace vorn {
namespace {

// Looks up a control by the object name that is its numeric id; a missing control records a
// failure but null is still returned, so callers that use it further assert first.
template <class T>
T* child(QWidget* w, int id) {
  T* found = w->findChild<T*>(QString::number(id));
  EXPECT_NE(found, nullptr) << "control " << id;
  return found;
}

class ProcessingDialogs : public ::testing::Test {
 protected:
  // One widget application serves the whole suite.
  static void SetUpTestSuite() { test::widgetApplication(); }
  ScriptedPrompts prompts;
};

TEST_F(ProcessingDialogs, NlmStrengthOpensAtTwoRefusesTextThatIsNoNumberAndStaysOpen) {
  NlmFilterDialogModel model;
  model.strength = 2.0f;
  // The dialog edits the model it is given; the checks below show strength changes only when OK
  // accepts a number.
  CNlmFilterDialog dialog(model, prompts);
  EXPECT_EQ(dialog.windowTitle(), "nlm filter");
  QLineEdit* edit = child<QLineEdit>(&dialog, 1000);
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->text(), "2");

  dialog.show();
  edit->setText("strong");
  // "1" is OK; a non-number brings a message, keeps the window open with no result and leaves the
  // model's strength at 2.
  child<QPushButton>(&dialog, 1)->click();
  EXPECT_EQ(prompts.messages, std::vector<std::string>{"Please enter a number."});
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), 0);
  EXPECT_EQ(model.strength, 2.0f);

  edit->setText("0.75");
  child<QPushButton>(&dialog, 1)->click();
  // A number accepted by OK closes the window and is written to the model.
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(model.strength, 0.75f);
}

TEST_F(ProcessingDialogs, NlmStrengthIsProposedAgainOnEveryRunAndCancelGivesNone) {
  for (const char* typed : {"5", "9"}) {
    // The timer is queued before askNlmStrength opens its window, so it fires inside that window's
    // modal loop; each run shows "2" again, though the previous run chose 5.
    QTimer::singleShot(0, [typed] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_TRUE(dialog);
      auto* edit = dialog->findChild<QLineEdit*>("1000");
      EXPECT_EQ(edit->text(), "2");
      edit->setText(typed);
      dialog->findChild<QPushButton*>("1")->click();
    });
    // The typed text parsed by std::stof is what askNlmStrength must return.
    EXPECT_EQ(askNlmStrength(prompts, nullptr), std::stof(typed));
  }
  // "2" is Cancel, which makes askNlmStrength return no value.
  QTimer::singleShot(0, [] { QApplication::activeModalWidget()->findChild<QPushButton*>("2")->click(); });
  EXPECT_EQ(askNlmStrength(prompts, nullptr), std::nullopt);
}

// A stand-in for the owner view: counts the apply requests as they arrive.
struct ApplyCounter {
  int received = 0;
  int16_t lower = 0, upper = 0;
};

class CutNoiseTest : public ProcessingDialogs {
 protected:
  // The connection is queued, so the lambda runs only when events are processed and reads the
  // model's bounds at delivery; it is bound to owner, so it still runs after the dialog is gone.
  // QPointer turns null when the dialog is destroyed.
  QPointer<CCutNoise> open() {
    auto* dialog = new CCutNoise(model, prompts, &owner);
    QObject::connect(dialog, &CCutNoise::applyRequested, &owner,
                     [this] { ++counter.received, counter.lower = model.lowerBound, counter.upper = model.upperBound; },
                     Qt::QueuedConnection);
    dialog->show();
    return dialog;
  }
  QWidget owner;
  ThresholdDialogModel model;
  ApplyCounter counter;
};

TEST_F(CutNoiseTest, OpensWithItsBoundsBarsAndRanges) {
  QPointer<CCutNoise> dialog = open();
  EXPECT_EQ(dialog->windowTitle(), "Global threshold");
  EXPECT_EQ(child<QLineEdit>(dialog, 1000)->text(), "0");
  EXPECT_EQ(child<QLineEdit>(dialog, 1002)->text(), "32767");
  QScrollBar* lower = child<QScrollBar>(dialog, 1021);
  QScrollBar* upper = child<QScrollBar>(dialog, 1022);
  // The lower bar spans 0 to 1000 while the upper spans the whole 0 to 32767 range of its edit.
  EXPECT_EQ(std::tuple(lower->minimum(), lower->maximum(), lower->value()), std::tuple(0, 1000, 0));
  EXPECT_EQ(std::tuple(upper->minimum(), upper->maximum(), upper->value()), std::tuple(0, 32767, 32767));
  EXPECT_EQ(child<QCheckBox>(dialog, 1110)->text(), "Use first time point images and assign to all");
  delete dialog;
}

TEST_F(CutNoiseTest, ScrollArrowsStepAndCapAndRewriteTheEdits) {
  struct Case {
    int bar;
    QAbstractSlider::SliderAction action;
    int times;
    int expected;
  };
  const Case cases[] = {
      {1022, QAbstractSlider::SliderSingleStepAdd, 1, 4096},    // right arrow caps the upper bound
      {1022, QAbstractSlider::SliderSingleStepSub, 1, 32717},   // left arrow: 50 down
      {1022, QAbstractSlider::SliderPageStepSub, 3, 32767},     // a page click changes nothing
      {1021, QAbstractSlider::SliderSingleStepAdd, 3, 6},       // 2 up per click
      {1021, QAbstractSlider::SliderSingleStepSub, 1, 0},       // not below 0
  };
  // Each case opens a fresh dialog, so every case starts from the opening values 0 and 32767.
  for (const Case& c : cases) {
    QPointer<CCutNoise> dialog = open();
    QScrollBar* bar = child<QScrollBar>(dialog, c.bar);
    for (int i = 0; i < c.times; ++i) bar->triggerAction(c.action);
    EXPECT_EQ(bar->value(), c.expected) << c.bar << " action " << c.action;
    // Bar 1021 is tied to edit 1000 and the model's lower bound, bar 1022 to edit 1002 and the
    // upper bound.
    const int edit = c.bar == 1021 ? 1000 : 1002;
    EXPECT_EQ(child<QLineEdit>(dialog, edit)->text().toInt(), c.expected);
    EXPECT_EQ(c.bar == 1021 ? model.lowerBound : model.upperBound, c.expected);
    delete dialog;
  }
}

TEST_F(CutNoiseTest, TypedBoundMovesItsBarAsFarAsTheRangeGoes) {
  QPointer<CCutNoise> dialog = open();
  QLineEdit* lower = child<QLineEdit>(dialog, 1000);
  lower->setText("");
  // setText alone would not emit textEdited, so the text is cleared and then inserted.
  lower->insert("1500");  // typed: textEdited fires
  EXPECT_EQ(model.lowerBound, 1500);
  // The model keeps 1500 while the bar stops at its maximum of 1000.
  EXPECT_EQ(child<QScrollBar>(dialog, 1021)->value(), 1000);
  delete dialog;
}

TEST_F(CutNoiseTest, ApplyChecksTheRangeAndPostsToTheOwnerAfterTheClickReturns) {
  QPointer<CCutNoise> dialog = open();
  // Equal bounds are refused by Apply with the range message and nothing is posted.
  child<QLineEdit>(dialog, 1000)->setText("200");
  child<QLineEdit>(dialog, 1002)->setText("200");
  child<QPushButton>(dialog, 3)->click();
  QApplication::processEvents();
  EXPECT_EQ(prompts.messages, std::vector<std::string>{"calculation range error!"});
  EXPECT_EQ(counter.received, 0);

  child<QLineEdit>(dialog, 1000)->setText("100");
  child<QPushButton>(dialog, 3)->click();
  // Right after the click the count is still 0; it rises only once processEvents delivers the
  // queued request.
  EXPECT_EQ(counter.received, 0) << "the request is posted, not sent";
  QApplication::processEvents();
  EXPECT_EQ(counter.received, 1);
  EXPECT_EQ(counter.lower, 100);
  EXPECT_EQ(counter.upper, 200);
  EXPECT_TRUE(dialog && dialog->isVisible()) << "Apply keeps the window open";

  // 99999 does not fit a 16-bit bound, so Apply shows the integer message and posts nothing.
  child<QLineEdit>(dialog, 1002)->setText("99999");
  child<QPushButton>(dialog, 3)->click();
  QApplication::processEvents();
  EXPECT_EQ(prompts.messages.back(), "Please enter an integer.");
  EXPECT_EQ(counter.received, 1);
  delete dialog;
}

TEST_F(CutNoiseTest, OkPostsWithoutCheckAndClosesCancelOnlyCloses) {
  QPointer<CCutNoise> dialog = open();
  child<QLineEdit>(dialog, 1000)->setText("300");
  child<QLineEdit>(dialog, 1002)->setText("10");
  // OK posts the bounds even with lower above upper, and shows no message.
  child<QPushButton>(dialog, 1)->click();
  // Deferred deletions are sent first, destroying the window, then processEvents delivers the
  // queued request to owner, which is still alive.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  EXPECT_TRUE(dialog.isNull()) << "OK destroys the window";
  EXPECT_EQ(counter.received, 1);
  EXPECT_EQ(counter.lower, 300);
  EXPECT_EQ(counter.upper, 10);
  EXPECT_TRUE(prompts.messages.empty());

  dialog = open();
  child<QPushButton>(dialog, 2)->click();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  EXPECT_TRUE(dialog.isNull());
  EXPECT_EQ(counter.received, 1);
}

TEST_F(CutNoiseTest, TheCheckBoxPersistsFromOneOpeningToTheNextTheBoundsDoNot) {
  QPointer<CCutNoise> dialog = open();
  // The same model is reused for the second opening: the check box comes back checked, while the
  // bounds show their defaults although the model had taken 50.
  child<QCheckBox>(dialog, 1110)->setChecked(true);
  child<QLineEdit>(dialog, 1000)->setText("50");
  child<QPushButton>(dialog, 3)->click();
  child<QPushButton>(dialog, 2)->click();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();

  dialog = open();
  EXPECT_TRUE(child<QCheckBox>(dialog, 1110)->isChecked());
  EXPECT_EQ(child<QLineEdit>(dialog, 1000)->text(), "0");
  EXPECT_EQ(child<QLineEdit>(dialog, 1002)->text(), "32767");
  delete dialog;
}

TEST_F(ProcessingDialogs, ImageMathOpensFreshAndHandsOnItsMembers) {
  ImageMathRequest initial;
  // lastImageNo is shown in edit 1087 and handed back unchanged.
  initial.lastImageNo = 7;
  ImageMathDialogModel model(initial);
  CImageMath dialog(model, prompts);
  EXPECT_EQ(dialog.windowTitle(), "Image Mathematics");
  const std::pair<int, QString> opening[] = {
      {1075, "Select image..."}, {1076, "1"}, {1081, "1"}, {1086, "1"}, {1087, "7"}};
  for (const auto& [id, text] : opening) EXPECT_EQ(child<QLineEdit>(&dialog, id)->text(), text) << id;
  // Each radio listed in kImageMathRadios exists with its text, and none is checked at the start.
  for (const ImageMathRadio& radio : kImageMathRadios) {
    auto* button = child<QRadioButton>(&dialog, radio.controlId);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), radio.text);
    EXPECT_FALSE(button->isChecked());
  }

  // "Select image" opens the series file dialog; the choice lands in the name edit and
  // what was typed elsewhere stays.
  child<QLineEdit>(&dialog, 1081)->setText("2.5");
  // Queues the path the file dialog answers with when "Select image" (1070) is clicked.
  prompts.answerOpen({"/data/second.img"});
  child<QPushButton>(&dialog, 1070)->click();
  ASSERT_EQ(prompts.dialogs.size(), 1u);
  EXPECT_EQ(prompts.dialogs[0].filter, "vorn images (*.img) | *.img|all files (*.*)|*.*||");
  EXPECT_EQ(prompts.dialogs[0].fileName, "*.img");
  EXPECT_EQ(child<QLineEdit>(&dialog, 1075)->text(), "/data/second.img");
  EXPECT_EQ(child<QLineEdit>(&dialog, 1081)->text(), "2.5");

  // The radios exclude each other: clicking 1073 unchecks 1079.
  child<QRadioButton>(&dialog, 1079)->click();
  child<QRadioButton>(&dialog, 1073)->click();
  EXPECT_FALSE(child<QRadioButton>(&dialog, 1079)->isChecked());

  dialog.show();
  // Edit 1076 holds the scale factor; text that is no number keeps the window open with a message.
  child<QLineEdit>(&dialog, 1076)->setText("two");
  child<QPushButton>(&dialog, 1)->click();
  EXPECT_EQ(prompts.messages, std::vector<std::string>{"Please enter a number."});
  EXPECT_TRUE(dialog.isVisible());

  child<QLineEdit>(&dialog, 1076)->setText("0.5");
  child<QPushButton>(&dialog, 1)->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // On OK the model's request gathers the chosen operation, the file name from 1075, the scale
  // from 1076, the scalar from 1081 and the passed-in last image number.
  EXPECT_EQ(model.request.selectedOperation, MathOperation::Add);
  EXPECT_EQ(model.request.imageFileName, "/data/second.img");
  EXPECT_EQ(model.request.scaleFactor, 0.5f);
  EXPECT_EQ(model.request.scalarValue, 2.5f);
  EXPECT_EQ(model.request.lastImageNo, 7);
}

}  // namespace
}  // namespace vorn
