// The Color Manager window on the offscreen platform, with a view that reacts to its
// messages as a series window does: what the window shows when it opens, what sliders,
// typing, focus changes and buttons send, and that the view acts only when the queued
// message arrives.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include "desktop/viewer/colorize_dialog.h"
#include "app/command_table.h"
#include "app/velmor_doc.h"
#include "app/scripted_prompts.h"
#include "gui/widget_application.h"
#include "support/test_support.h"

namespace vorn {
namespace {

using Handled = std::vector<std::pair<ColorizeMessage, Repaint>>;

// A series window's part in the exchange: the view state over its document, and the
// reactions to the three messages.
class ViewStandIn : public QWidget {
 public:
  Series doc;
  ViewState view;
  ScriptedPrompts prompts;
  // The members are built in declaration order, so prompts exists before dialog takes it, and this
  // widget becomes the dialog's parent.
  CColorize dialog{this, prompts};
  // Each message the view handled, with the repaint kind that colorizeMessageArrived returned, in
  // arrival order.
  Handled handled;
  // One entry per windowExistsChanged signal: true when the window opens, false when it closes.
  std::vector<bool> windowChanges;

  ViewStandIn() {
    // 2 slices x 3 dynamics of 32 x 32 with values up to 4000, window 0 ... 2000.
    doc = test::makeSeries(32, 2, 3, [](int64_t i) { return int16_t(i * 4000 / (6 * 32 * 32 - 1)); });
    doc.windowLower = 0;
    doc.windowUpper = 2000;
    doc.colourTableIndex = 1;
    doc.mosaicColumns = 3;
    doc.mosaicRows = 2;
    // The window takes its starting values from view rather than doc; the reopening test shows
    // this by changing only view.windowLower.
    view.initialUpdate(doc);
    // The lambda runs only when the queued message is delivered, so handled stays empty until the
    // event loop runs.
    connectColorizeToView(dialog, this, [this](ColorizeMessage m) {
      handled.emplace_back(m, colorizeMessageArrived(m, view, doc, dialog.model()).repaint);
    });
    connect(&dialog, &CColorize::windowExistsChanged, this, [this](bool e) { windowChanges.push_back(e); });
    resize(600, 400);
  }
};

template <class T>
T* control(QDialog* window, int id) {
  // The controls carry their numeric id as object name. A missing control records a failure but
  // still returns nullptr, so callers that use the result first ASSERT on it.
  T* found = window ? window->findChild<T*>(QString::number(id)) : nullptr;
  EXPECT_NE(found, nullptr) << "control " << id;
  return found;
}

// Each character goes in as a key press with key code 0 and the character as text. The edit
// therefore inserts it through its own key handling, and its editing signals fire as they would
// for real typing, which setText would bypass.
void typeInto(QLineEdit* edit, const QString& text) {
  for (const QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(edit, &press);
  }
}

// The edit takes focus first, so a later focus move elsewhere counts as leaving it. The text is
// selected first, so the typed text replaces the old bound.
void selectAllAndType(QLineEdit* edit, const QString& text) {
  edit->setFocus(Qt::MouseFocusReason);
  edit->selectAll();
  typeInto(edit, text);
}

class ColorizeWindowTest : public ::testing::Test {
 protected:
  // The owner is shown before the window opens. The window is made active so that setFocus calls
  // in the tests actually move the focus inside it.
  void SetUp() override {
    owner.show();
    owner.dialog.toggle(owner.view);
    window = owner.dialog.window();
    ASSERT_NE(window, nullptr);
    window->activateWindow();
    QApplication::setActiveWindow(window);
    // Lets the show and activation events arrive before a test starts.
    QApplication::processEvents();
  }
  // Delivers the queued colorize messages to owner's handler.
  void processMessages() { QApplication::processEvents(); }

  // Declared before owner, so the application object is created before any widget in ViewStandIn.
  QApplication* app = test::widgetApplication();  // before any widget
  ViewStandIn owner;
  QDialog* window = nullptr;
};

TEST_F(ColorizeWindowTest, OpensWithTheViewsWindowAndTogglesClosed) {
  EXPECT_EQ(window->objectName(), "130");
  EXPECT_EQ(window->windowTitle(), "Color Manager");
  EXPECT_FALSE(window->isModal());
  for (const int id : {1019, 1022}) {
    QSlider* slider = control<QSlider>(window, id);
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->orientation(), Qt::Vertical);
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 4000);
    EXPECT_EQ(slider->pageStep(), 200);
  }
  EXPECT_EQ(control<QSlider>(window, 1019)->value(), 0);
  EXPECT_EQ(control<QSlider>(window, 1022)->value(), 2000);
  EXPECT_EQ(control<QLineEdit>(window, 1020)->text(), "0");
  EXPECT_EQ(control<QLineEdit>(window, 1023)->text(), "2000");
  // Radio ids 1009 to 1013 follow this order, and none of them is checked on opening.
  const char* names[] = {"grayscale", "NIH", "hotiron", "bluered", "spectrum"};
  for (int i = 0; i < 5; ++i) {
    QRadioButton* radio = control<QRadioButton>(window, 1009 + i);
    ASSERT_TRUE(radio);
    EXPECT_EQ(radio->text(), names[i]);
    EXPECT_FALSE(radio->isChecked());
  }
  EXPECT_EQ(control<QPushButton>(window, 3)->text(), "Apply");
  EXPECT_EQ(control<QPushButton>(window, 1)->text(), "OK");
  EXPECT_EQ(control<QPushButton>(window, 2)->text(), "Cancel");

  // A second toggle closes the window again. The later event pass shows that closing posts no
  // message.
  owner.dialog.toggle(owner.view);
  EXPECT_FALSE(owner.dialog.windowExists());
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(owner.windowChanges, (std::vector<bool>{true, false}));
  processMessages();
  EXPECT_TRUE(owner.handled.empty());
}

TEST_F(ColorizeWindowTest, DraggingTheUpperSliderPreviewsOnTheFirstTileWhenTheMessageArrives) {
  QSlider* upper = control<QSlider>(window, 1022);
  // Holding the slider down makes the position change count as a drag.
  upper->setSliderDown(true);
  upper->setSliderPosition(1000);
  // The edit follows the slider at once, while doc waits for the message.
  EXPECT_EQ(control<QLineEdit>(window, 1023)->text(), "1000");
  EXPECT_TRUE(owner.handled.empty());  // queued, not yet handled
  EXPECT_EQ(owner.doc.windowUpper, 2000);

  processMessages();
  // A slider message repaints only the first tile.
  EXPECT_EQ(owner.handled, (Handled{{ColorizeMessage::slider, Repaint::firstTile}}));
  EXPECT_EQ(owner.view.windowUpper, 1000);
  EXPECT_EQ(owner.doc.windowUpper, 1000);
  upper->setSliderDown(false);
}

TEST_F(ColorizeWindowTest, TypedBoundPreviewsWhenTheEditIsLeftThenApplyRedrawsAll) {
  QLineEdit* lower = control<QLineEdit>(window, 1020);
  selectAllAndType(lower, "500");
  EXPECT_EQ(lower->text(), "500");
  EXPECT_EQ(control<QSlider>(window, 1019)->value(), 500);
  processMessages();
  // A typed bound moves the slider but posts nothing until the edit is left.
  EXPECT_TRUE(owner.handled.empty());  // typing alone does not reach the view

  QPushButton* apply = control<QPushButton>(window, 3);
  // Leaving the edit posts change before the click posts apply, which gives the order expected
  // below. Apply keeps the window open.
  apply->setFocus(Qt::MouseFocusReason);  // the click takes the focus from the edit
  apply->click();
  EXPECT_TRUE(window->isVisible());
  processMessages();
  EXPECT_EQ(owner.handled, (Handled{{ColorizeMessage::change, Repaint::firstTile}, {ColorizeMessage::apply, Repaint::whole}}));
  EXPECT_EQ(owner.doc.windowLower, 500);
  EXPECT_TRUE(owner.prompts.messages.empty());
}

TEST_F(ColorizeWindowTest, EnterInAnEditPreviewsAndClosesWithOk) {
  QLineEdit* upper = control<QLineEdit>(window, 1023);
  selectAllAndType(upper, "1500");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(upper, &enter);
  // Return acts like OK: the window is gone before either message is handled.
  EXPECT_FALSE(owner.dialog.windowExists());
  processMessages();
  EXPECT_EQ(owner.handled, (Handled{{ColorizeMessage::change, Repaint::firstTile}, {ColorizeMessage::apply, Repaint::whole}}));
  EXPECT_EQ(owner.doc.windowUpper, 1500);
}

TEST_F(ColorizeWindowTest, TableChosenThenCancelStaysAndTheNextOpeningStartsFromTheView) {
  // Radio 1009 + i selects table i + 1, so 1011 = 1009 + 2 gives table 3.
  control<QRadioButton>(window, 1011)->click();
  EXPECT_TRUE(control<QRadioButton>(window, 1011)->isChecked());
  control<QPushButton>(window, 2)->click();
  EXPECT_FALSE(owner.dialog.windowExists());
  processMessages();
  // Cancel leaves the previewed table in both view and doc.
  EXPECT_EQ(owner.handled, (Handled{{ColorizeMessage::change, Repaint::firstTile}}));
  EXPECT_EQ(owner.view.colourTableIndex, 3);
  EXPECT_EQ(owner.doc.colourTableIndex, 3);

  owner.view.windowLower = 111;
  owner.dialog.toggle(owner.view);
  QDialog* again = owner.dialog.window();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(control<QLineEdit>(again, 1020)->text(), "111");
  // On reopening, the radio shows no check even though the model's tableChoice stays 3.
  EXPECT_FALSE(control<QRadioButton>(again, 1011)->isChecked());
  EXPECT_EQ(owner.dialog.model().tableChoice, 3);
}

TEST_F(ColorizeWindowTest, TextThatIsNoIntegerBringsTheMessageAndKeepsTheBound) {
  QLineEdit* upper = control<QLineEdit>(window, 1023);
  selectAllAndType(upper, "x");
  // The message appears as soon as the non-integer is typed.
  EXPECT_EQ(owner.prompts.messages, std::vector<std::string>{"Please enter an integer."});
  // Moving the focus away puts back the last valid bound in the edit, the slider and the model.
  control<QPushButton>(window, 1)->setFocus(Qt::MouseFocusReason);
  EXPECT_EQ(upper->text(), "2000");
  EXPECT_EQ(control<QSlider>(window, 1022)->value(), 2000);
  EXPECT_EQ(owner.dialog.model().upperValue, 2000);
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

// A series window as the command table sees it: the view's widget and window.
class RecordingView : public QWidget, public ViewWindow {
 public:
  std::vector<Repaint> shown;
  // Records only the repaint kind of each response.
  void showResponse(const ViewResponse& response) override { shown.push_back(response.repaint); }
};

TEST(ColorizeCommands, BothIdsToggleTheWindowOfTheActiveViewWithTheCheckMark) {
  test::widgetApplication();
  CVelmorDoc doc;
  doc.series = test::makeSeries(32, 1, 4, [](int64_t i) { return int16_t(i % 3000); });
  doc.series.windowLower = 100;
  doc.series.windowUpper = 2100;
  ViewState view;
  view.initialUpdate(doc.series);
  RecordingView window;
  ScriptedPrompts prompts;
  std::vector<DocumentChangeEvent> changes;
  doc.subscribe([&changes](const DocumentChangeEvent& e) { changes.push_back(e); });

  CommandContext c;
  c.prompts = &prompts;
  c.document = &doc;
  c.view = &view;
  c.viewWindow = &window;
  CommandRegistry& registry = commandRegistry();
  // Both ids are handled at view level whenever the context has a view.
  ASSERT_EQ(registry.resolve(32781, c), CommandLevel::view);
  ASSERT_EQ(registry.resolve(32787, c), CommandLevel::view);
  EXPECT_FALSE(registry.isChecked(32781, c));

  ASSERT_TRUE(registry.route(32787, c));
  // The dialog is created as a child of the view's widget.
  CColorize* dialog = window.findChild<CColorize*>();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->windowExists());
  EXPECT_TRUE(registry.isChecked(32781, c));
  EXPECT_TRUE(registry.isChecked(32787, c));
  // The window opens with the view's lower bound of 100.
  EXPECT_EQ(dialog->window()->findChild<QLineEdit*>("1020")->text(), "100");

  // Radio 1012 gives table 4. The result is one display change sourced from the view, and the
  // document is not marked modified.
  dialog->window()->findChild<QRadioButton*>("1012")->click();
  QApplication::processEvents();
  EXPECT_EQ(window.shown, std::vector<Repaint>{Repaint::firstTile});
  EXPECT_EQ(doc.series.colourTableIndex, 4);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_TRUE(changes[0].has(document_change::kDisplay));
  EXPECT_EQ(changes[0].source, &view);
  EXPECT_FALSE(doc.IsModified());

  // 32781 toggles the window closed, and the check mark clears for both ids.
  ASSERT_TRUE(registry.route(32781, c));
  EXPECT_FALSE(dialog->windowExists());
  EXPECT_FALSE(registry.isChecked(32787, c));
  // Reopening reuses the same CColorize child rather than creating another.
  ASSERT_TRUE(registry.route(32781, c));  // the same object opens again
  EXPECT_EQ(window.findChildren<CColorize*>().size(), 1);
  EXPECT_TRUE(registry.isChecked(32787, c));

  // Without a series window there is nothing to colour.
  CommandContext none;
  none.prompts = &prompts;
  // A context without a view disables the command.
  EXPECT_FALSE(registry.isEnabled(32781, none));
}

}  // namespace
}  // namespace vorn
