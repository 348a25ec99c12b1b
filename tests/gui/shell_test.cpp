// The desktop program on the offscreen platform: start-up and its settings, the command
// table reached through the window's buttons and keys, check and radio marks, the
// questions of Close and the file dialog's check boxes.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <deque>
#include <filesystem>
#include <functional>

#include "desktop/shell/child_frame.h"
#include "desktop/shell/main_frame.h"
#include "app/ribbon_layout.h"
#include "app/scripted_prompts.h"
#include "desktop/shell/velmor_app.h"
#include "widget_application.h"
#include "series/series_file.h"
#include "support/test_support.h"
#include "desktop/viewer/velmor_view.h"

namespace vorn {
namespace {

// Polls up to 500 times, each time processing events for at most 10 ms, then returns the final
// check.
bool waitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

// Answers modal windows from the event loop, in order.
class ModalAnswers {
 public:
  // Idempotent: the polling timer is connected and started only once, then checks for a modal
  // window every 10 ms.
  void start() {
    if (started_) return;
    started_ = true;
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      // handled_ keeps one window from taking two answers; nothing happens while no answer is
      // queued or the window is not yet visible.
      if (!modal || modal == handled_ || actions_.empty()) return;
      if (!modal->isVisible()) return;
      handled_ = modal;
      auto act = std::move(actions_.front());
      actions_.pop_front();
      // Acted on from the window's own event loop, never while it is still being shown.
      QPointer<QWidget> target = modal;
      // The answer waits 30 ms and the timer is parented to the window, so it dies with it; the
      // QPointer also skips the answer if the window is gone by then.
      QTimer::singleShot(30, modal, [target, act = std::move(act)] {
        if (target) act(target);
      });
    });
    timer_.start();
  }
  void next(std::function<void(QWidget*)> act) {
    start();
    actions_.push_back(std::move(act));
  }
  // Button texts are compared with their '&' mnemonic markers removed; for a message box the
  // question text is stored in text first, so that string must outlive the answer.
  void press(const QString& button, QString* text = nullptr) {
    next([button, text](QWidget* modal) {
      if (text)
        if (auto* box = qobject_cast<QMessageBox*>(modal)) *text = box->text();
      for (QAbstractButton* b : modal->findChildren<QAbstractButton*>()) {
        if (QString(b->text()).remove(QLatin1Char('&')) == button) return b->click();
      }
      ADD_FAILURE() << "no button " << button.toStdString();
    });
  }
  // True once every queued answer has been taken by a window, not necessarily run.
  bool done() const { return actions_.empty(); }

 private:
  QTimer timer_;
  bool started_ = false;
  QPointer<QWidget> handled_;  // cleared when that window is destroyed
  std::deque<std::function<void(QWidget*)>> actions_;
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::widgetApplication();
    // Redirects native user-scope settings into the temporary folder and clears them, so each test
    // starts without stored settings and leaves the real ones alone.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir.file("settings")));
    CVelmorApp::settings()->clear();
  }
  std::unique_ptr<CVelmorApp> start() {
    // OK is queued before InitInstance, since the start-up notice is shown as a modal window
    // during it.
    auto app = std::make_unique<CVelmorApp>(StartOptions{false});
    modals.press(QStringLiteral("OK"));
    EXPECT_EQ(app->InitInstance(), CVelmorApp::StartResult::run);
    return app;
  }
  // Writes a series of n with 2 slices and 3 dynamics, i.e. 6 images, starting at image 0 in a 2
  // by 1 mosaic.
  std::string writeSample(const std::string& name, int32_t n = 16) {
    Series s = test::makeSeries(n, 2, 3);
    s.firstImage = 0;
    s.mosaicColumns = 2;
    s.mosaicRows = 1;
    EXPECT_TRUE(writeSeriesFile(dir.file(name), s));
    return dir.file(name);
  }
  // Sends only the key press, straight to the widget, with no release.
  static void press(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = {}, const QString& text = {}) {
    QKeyEvent down(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &down);
  }

  test::TempDir dir;
  ModalAnswers modals;
};

TEST_F(ShellTest, CancelInTheNoticeEndsBeforeAnyWindowOrSetting) {
  CVelmorApp app(StartOptions{false});
  QString notice;
  modals.press(QStringLiteral("Cancel"), &notice);
  EXPECT_EQ(app.InitInstance(), CVelmorApp::StartResult::cancelled);
  EXPECT_EQ(notice.toStdString(), kResearchNotice);
  EXPECT_EQ(app.mainFrame(), nullptr);
  // Cancelling the notice leaves no settings file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.file("settings")));
}

TEST_F(ShellTest, StartsWithTheStoredOrDefaultLookAndStoresAChoice) {
  {
    auto app = start();
    CMainFrame* frame = app->mainFrame();
    EXPECT_EQ(frame->pos(), QPoint(50, 50));
    EXPECT_EQ(frame->size(), QSize(1037, 862));
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("vorn v1.0"));
    EXPECT_EQ(frame->promptText(), QStringLiteral("Ready"));
    EXPECT_EQ(app->shell().applicationLook, 32957);
    frame->updateCommandStates();
    // Of the style commands, only the default look 32957 is checked.
    for (int id : styleMenuCommands()) EXPECT_EQ(frame->actionsFor(id).front()->isChecked(), id == 32957);
    frame->actionsFor(32959).front()->trigger();  // "aqua"
    EXPECT_TRUE(frame->actionsFor(32959).front()->isChecked());
    EXPECT_FALSE(frame->actionsFor(32957).front()->isChecked());
    EXPECT_EQ(CVelmorApp::settings()->value("Workspace/ApplicationLook").toInt(), 32959);
    EXPECT_FALSE(CVelmorApp::settings()->contains("Settings/MRULength")) << "read, never written";
  }
  // The second start reads the same redirected settings, so the stored look 32959 comes back.
  auto again = start();
  EXPECT_EQ(again->shell().applicationLook, 32959);
  again->mainFrame()->updateCommandStates();
  EXPECT_TRUE(again->mainFrame()->actionsFor(32959).front()->isChecked());
}

// Every button shows its command's texts and reaches the handler at its level; every
// key of the table triggers its command through the window.
TEST_F(ShellTest, ButtonsAndKeysReachTheTablesHandlers) {
  auto app = start();
  CMainFrame* frame = app->mainFrame();
  ASSERT_NE(app->documents().open(writeSample("s.img"), app->prompts()), nullptr);
  CVelmorView* view = frame->activeFrame()->view();

  CommandRegistry& registry = commandRegistry();
  std::vector<int> reached;
  // Every handler is replaced by a probe that records the id it was run for; saved keeps the
  // originals, which are put back at the end because the registry outlives this test.
  std::vector<std::pair<const CommandRow*, CommandHandler>> saved;
  for (const CommandRow& row : commandTable()) {
    const CommandHandler* original = registry.find(row.id, row.level);
    ASSERT_NE(original, nullptr) << row.id;
    saved.emplace_back(&row, *original);
    CommandHandler probe;
    probe.run = [&reached](CommandContext&, int id) { reached.push_back(id); };
    registry.add(row.id, row.level, probe);
  }

  for (const CommandRow& row : commandTable()) {
    SCOPED_TRACE(row.id);
    for (QAction* a : frame->actionsFor(row.id)) {
      if (!row.tooltip.empty()) {
        EXPECT_EQ(a->toolTip().toStdString(), row.tooltip);
      }
      EXPECT_EQ(a->statusTip().toStdString(), row.prompt);
      // Labels are checked only on actions owned directly by the frame whose text does not start
      // with '&'.
      if (!row.labels.empty() && a->parent() == frame && !a->text().startsWith(QLatin1Char('&'))) {
        const std::string label = a->text().toStdString();
        EXPECT_NE(std::find(row.labels.begin(), row.labels.end(), label), row.labels.end()) << label;
      }
      reached.clear();
      a->trigger();
      EXPECT_EQ(reached, std::vector<int>{row.id});
    }
    for (std::string_view key : row.keys) {
      reached.clear();
      const QString k = QString::fromUtf8(key.data(), qsizetype(key.size()));
      // A single non-letter key is sent as its own key code with its text, "+" with Shift; other
      // keys are parsed as portable key sequences and sent with their modifiers.
      if (k.size() == 1 && !k[0].isLetter()) {
        press(view, Qt::Key(k[0].unicode()), k == QLatin1String("+") ? Qt::ShiftModifier : Qt::NoModifier, k);
      } else {
        const QKeyCombination combo = QKeySequence::fromString(k, QKeySequence::PortableText)[0];
        press(view, combo.key(), combo.keyboardModifiers());
      }
      EXPECT_EQ(reached, std::vector<int>{row.id}) << key;
    }
  }
  for (const auto& [row, handler] : saved) registry.add(row->id, row->level, handler);

  // The buttons are the table's, in the layout's order.
  QList<QAction*> tools = frame->toolBar()->actions();
  // There is one action per layout entry; a separator stands where the layout holds 0.
  ASSERT_EQ(std::size_t(tools.size()), toolbarButtons().size());
  for (qsizetype i = 0; i < tools.size(); ++i) {
    const int id = toolbarButtons()[std::size_t(i)];
    EXPECT_EQ(tools[i]->isSeparator() ? 0 : tools[i]->data().toInt(), id);
  }
}

TEST_F(ShellTest, ViewCommandsThroughKeysAndTheirMarks) {
  auto app = start();
  CMainFrame* frame = app->mainFrame();
  ASSERT_NE(app->documents().open(writeSample("s.img"), app->prompts()), nullptr);
  CVelmorView* view = frame->activeFrame()->view();
  EXPECT_EQ(frame->countsText(), QStringLiteral("2 slices, 3 dyn. scans,   total: 6 images, offset: 0"));
  EXPECT_EQ(frame->windowTitle(), QStringLiteral("s.img - vorn v1.0"));
  // The offset moves from 0 to 1, and the counts line follows.
  press(view, Qt::Key_Down);  // next image, although its tooltip says "key up"
  EXPECT_EQ(view->state().firstImage, 1);
  EXPECT_EQ(frame->countsText(), QStringLiteral("2 slices, 3 dyn. scans,   total: 6 images, offset: 1"));
  press(view, Qt::Key_PageDown);  // next page
  // Page Down moves the first image on by 2, from 1 to 3.
  EXPECT_EQ(view->state().firstImage, 3);
  press(view, Qt::Key_I);
  frame->updateCommandStates();
  EXPECT_TRUE(frame->actionsFor(32828).front()->isChecked());
  frame->actionsFor(32964).front()->trigger();  // erase outer
  EXPECT_TRUE(frame->actionsFor(32964).front()->isChecked());
  EXPECT_EQ(view->state().mosaicColumns, 1);
  frame->actionsFor(59393).front()->trigger();
  // isVisibleTo asks about the bar relative to the frame, whatever the frame's own visibility.
  EXPECT_FALSE(frame->statusBar()->isVisibleTo(frame));
  EXPECT_FALSE(frame->actionsFor(59393).front()->isChecked());
}

TEST_F(ShellTest, DraggingWithTheMiddleButtonSetsTheDisplayWindow) {
  auto app = start();
  CMainFrame* frame = app->mainFrame();
  CVelmorDoc* doc = app->documents().open(writeSample("s.img"), app->prompts());
  ASSERT_NE(doc, nullptr);
  CVelmorView* view = frame->activeFrame()->view();
  EXPECT_EQ(frame->statusBar()->toolTip().toStdString(), kWindowLevelHint);
  const int16_t lower = view->state().windowLower, upper = view->state().windowUpper;
  // Mouse events go to the viewport, with the global position mapped from the same point.
  const auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, at, view->viewport()->mapToGlobal(at), button, held, {});
    QApplication::sendEvent(view->viewport(), &e);
  };
  mouse(QEvent::MouseButtonPress, {100, 100}, Qt::MiddleButton, Qt::MiddleButton);
  // The drag goes 60 to the right and 30 up.
  mouse(QEvent::MouseMove, {160, 70}, Qt::NoButton, Qt::MiddleButton);
  mouse(QEvent::MouseButtonRelease, {160, 70}, Qt::MiddleButton, Qt::NoButton);
  // Right widens, up raises the centre.
  EXPECT_GT(view->state().windowUpper - view->state().windowLower, upper - lower);
  EXPECT_GT(view->state().windowLower + view->state().windowUpper, lower + upper);
  EXPECT_EQ(doc->series.windowLower, view->state().windowLower);
  EXPECT_EQ(doc->series.windowUpper, view->state().windowUpper);
  EXPECT_TRUE(frame->promptText().startsWith(QStringLiteral("window: ")));
  EXPECT_FALSE(doc->IsModified()) << "the display window is no edit of the series";
  EXPECT_EQ(view->state().roiVertexCount, 0) << "no region tool reacted";
}

TEST_F(ShellTest, CloseAsksAboutUnsavedChangesAndDropsOpenFiles) {
  auto app = start();
  CMainFrame* frame = app->mainFrame();
  const std::string path = writeSample("s.img");
  // A dropped file opens as a series.
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
  QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(frame, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(frame, &drop);
  // The drop may open the file only later, so events are processed until the document appears.
  ASSERT_TRUE(waitUntil([&] { return app->documents().documents().size() == 1; }));
  CVelmorDoc* doc = app->documents().active();
  ASSERT_NE(doc, nullptr);
  // Marks the pixels as edited, so closing must ask about saving.
  doc->edited(document_change::kPixels);

  QString question;
  // The answer is queued before close(), which shows the question modally; Cancel keeps the
  // document open.
  modals.press(QStringLiteral("Cancel"), &question);
  frame->activeFrame()->close();  // the tab's close button
  EXPECT_EQ(question, QStringLiteral("s.img has unsaved changes.\nSave them before closing?"));
  EXPECT_EQ(app->documents().documents().size(), 1u);

  modals.press(QStringLiteral("No"));
  app->routeCommand(command_id::kFileClose);
  EXPECT_TRUE(app->documents().documents().empty());
  EXPECT_EQ(frame->activeFrame(), nullptr);
  EXPECT_EQ(frame->windowTitle(), QStringLiteral("vorn v1.0"));
  // Answering No discards the edits: the file on disk still holds the pixels writeSample wrote.
  EXPECT_EQ(readSeriesFile(path)->pixels, test::makeSeries(16, 2, 3).pixels) << "No saves nothing";
  // Every queued answer was taken by a window.
  EXPECT_TRUE(modals.done());
}

TEST_F(ShellTest, RecentFilesOpenAndLoseEntriesThatFail) {
  const std::string good = writeSample("good.img");
  {
    auto settings = CVelmorApp::settings();
    // A recent list of capacity 4 whose first entry names a file that does not exist.
    settings->setValue("Settings/MRULength", 4);
    settings->setValue("Recent File List/File1", QString::fromStdString(dir.file("gone.img")));
    settings->setValue("Recent File List/File2", QString::fromStdString(good));
  }
  auto app = start();
  EXPECT_EQ(app->documents().recentFiles().capacity(), 4);
  ASSERT_EQ(app->documents().recentFiles().entries().size(), 2u);
  QList<QAction*> first = app->mainFrame()->actionsFor(57616);
  ASSERT_FALSE(first.isEmpty());
  // 57616 is the first recent-file entry, shown with its number and file name.
  EXPECT_EQ(first.front()->text(), QStringLiteral("&1 gone.img"));
  // Opening the missing file fails and drops its entry, so the good file becomes the first entry,
  // in memory and in the settings.
  first.front()->trigger();
  EXPECT_EQ(app->documents().recentFiles().entries(), std::vector<std::string>{good});
  EXPECT_EQ(CVelmorApp::settings()->value("Recent File List/File1").toString().toStdString(), good);
  // The first entry now opens the good file.
  app->mainFrame()->actionsFor(57616).front()->trigger();
  EXPECT_EQ(app->documents().documents().size(), 1u);
}

TEST_F(ShellTest, FileDialogsCarryTheirCheckBoxes) {
  const std::string path = writeSample("s.img");
  FileDialogSpec request;
  request.title = "Import";
  request.filter = "Nifti image file (*.nii) | *.nii|all files (*.*)|*.*||";
  request.checkBoxes = {{"Disable automatic scaling", false}, {"Second", true}};
  // Only the shown part of each filter pair is kept as a Qt name filter.
  EXPECT_EQ(qtNameFilters(request.filter), (QStringList{"Nifti image file (*.nii)", "all files (*.*)"}));
  EXPECT_EQ(qtNameFilters(kSeriesFileFilter), QStringList{"vorn files (*.img)"});
  modals.next([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    auto* box = dialog->findChild<QCheckBox*>("checkBox0");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Disable automatic scaling"));
    EXPECT_TRUE(box->isVisible());
    box->setChecked(true);
    dialog->findChild<QCheckBox*>("checkBox1")->setChecked(false);
    const QFileInfo chosen(QString::fromStdString(path));
    dialog->setDirectory(chosen.absolutePath());
    // The name field keeps what is typed while it has the focus, so the name is typed.
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(chosen.fileName());
    static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
  });
  QtPrompts prompts;
  const auto answer = prompts.openFile(request);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->paths, std::vector<std::string>{path});
  EXPECT_EQ(answer->checkBoxes, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace vorn
