// The "CEST analysis" window on the offscreen platform: its controls (ids, texts, places),
// the count edit and its range message, the cell editor over a clicked cell, the Z key
// taken before the controls, the chart's set-up, pointer readout and saved picture and
// data, and the close box.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QCategoryAxis>
#include <QXYSeries>
#include <chrono>
#include <cmath>
#include <map>
#include <set>

#include "app/scripted_prompts.h"
#include "desktop/cest/cest_dialog.h"
#include "cest/sample_series.h"
#include "desktop/cest/z_spectrum_chart.h"
#include "gui/widget_application.h"
#include "support/test_support.h"

namespace vorn {
namespace {

// Test double for the dialog's host. It records the active series and program path, counts
// destroyDialog calls, and leaves the other callbacks empty. activeSeries hands back whatever
// pointer a test stores in active, so swapping it makes the dialog see another document.
struct Host : CestDialogHost {
  const Series* active = nullptr;
  std::string program;
  // Incremented by each destroyDialog call. Tests read it to tell whether a close really went
  // through (1) or was held back (0).
  int destroyed = 0;
  const Series* activeSeries() override { return active; }
  std::string seriesPath(const Series*) override { return "s.img"; }
  std::string programPath() override { return program; }
  void setLiveSpectrumMode(bool) override {}
  void dialogClosing() override {}
  // Queued on the application object, so posted work runs only when the event loop is pumped. This
  // is why the run tests loop on processEvents before checking results.
  void post(std::function<void()> f) override { QMetaObject::invokeMethod(qApp, std::move(f), Qt::QueuedConnection); }
  void finishMapRun(const Series*, std::vector<std::string>) override {}
  void destroyDialog() override { ++destroyed; }
  void closeSourceWindow() override {}
};

// Finds a descendant whose objectName is the decimal id; for example, 1256 looks for "1256". A
// missing control only records a non-fatal failure and returns null, so callers that dereference
// the result guard it with ASSERT_TRUE first.
template <class T>
T* child(QWidget* w, int id) {
  T* found = w->findChild<T*>(QString::number(id));
  EXPECT_NE(found, nullptr) << "control " << id;
  return found;
}

// Sends one key press per character, with key code 0 and the character as its text, and no
// releases. A widget that checks its text after each press therefore sees every intermediate
// value, such as "2" before "25".
void typeInto(QWidget* w, const QString& text) {
  for (const QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &press);
  }
}

// Press then release with the same key and text, delivered synchronously to the widget itself
// rather than through focus.
void pressKey(QWidget* w, int key, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &release);
}

// Left-button press and release at a point in the widget's own coordinates. The global position
// comes from mapToGlobal, and the release reports no buttons still held.
void click(QWidget* w, QPoint at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

// Each test starts from a 16 x 16, one-slice sample series and its true components. The components
// text is written as Cest.ini into the temp directory that also holds the host's program path, and
// the analysis state is opened on the series before any dialog is built.
class CestDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    // A Qt application must exist before any widget is created.
    test::widgetApplication();
    SampleOptions options;
    options.matrixSize = 16;
    options.sliceCount = 1;
    truth = sampleTruth(options);
    series = makeSampleSeries(truth);
    const std::string ini = sampleComponentsText(truth);
    test::writeBytes(dir.file("Cest.ini"), std::vector<uint8_t>(ini.begin(), ini.end()));
    host.program = dir.file("vorn");
    host.active = &series;
    analysis.open(series);
  }
  // Members are destroyed in reverse order, so analysis goes before series and host, and
  // host.active points at series for the whole test.
  test::TempDir dir;
  ScriptedPrompts prompts;
  Host host;
  SampleTruth truth;
  Series series;
  CestDialogState analysis;
};

TEST_F(CestDialog, EveryControlWithItsIdTextAndPlace) {
  CestAnalysisDialog dialog(analysis, host, prompts);
  // Built without an owner, the dialog is a top-level window.
  EXPECT_EQ(dialog.parent(), nullptr);
  EXPECT_EQ(dialog.objectName(), "203");
  EXPECT_EQ(dialog.windowTitle(), "CEST analysis");
  EXPECT_FALSE(dialog.isModal());

  const std::map<int, QString> buttons{{1299, "Load results"}, {1286, "Ferq. corr."}, {1246, "Do fit"},
                                       {1289, "Load comp."},   {1292, "Save comp."},  {1288, "Create maps"},
                                       {1293, "Pyramid maps"}, {1, "Close"}};
  for (const auto& [id, label] : buttons) {
    QPushButton* b = child<QPushButton>(&dialog, id);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->text(), label);
  }
  EXPECT_TRUE(child<QPushButton>(&dialog, 1)->isDefault());
  const std::map<int, QString> boxes{{1300, "switch view"}, {1297, "Online"},    {1287, "Show components"},
                                     {1313, "freq-corr"},   {1305, "amplitude"}, {1306, "frequency"},
                                     {1307, "width"},       {1308, "ss"},        {1314, "B0 from min."}};
  for (const auto& [id, label] : boxes) {
    QCheckBox* b = child<QCheckBox>(&dialog, id);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->text(), label);
  }
  // These lookups only check that the controls exist; child reports any that are missing.
  for (int id : {1256, 1266, 1267, 1294, 1295, 1303}) child<QLineEdit>(&dialog, id);
  for (int id : {1298, 1296, 1310}) child<QLabel>(&dialog, id);
  child<QProgressBar>(&dialog, 1309);
  ASSERT_TRUE(child<QPlainTextEdit>(&dialog, 1304));
  EXPECT_TRUE(child<QPlainTextEdit>(&dialog, 1304)->isReadOnly());
  EXPECT_EQ(child<QLineEdit>(&dialog, 1256)->alignment() & Qt::AlignRight, Qt::AlignRight);
  // 1303 is the cell editor; it stays hidden until a table cell is clicked.
  EXPECT_FALSE(child<QLineEdit>(&dialog, 1303)->isVisibleTo(&dialog));

  // The fields after OnInitDialog: the sample's components and range.
  EXPECT_EQ(child<QLineEdit>(&dialog, 1256)->text(), QString::number(analysis.componentCount));
  EXPECT_EQ(child<QLineEdit>(&dialog, 1266)->text(), "-5");
  EXPECT_EQ(child<QLineEdit>(&dialog, 1295)->text(), "0.1");
  EXPECT_TRUE(child<QCheckBox>(&dialog, 1300)->isChecked());
  EXPECT_TRUE(child<QCheckBox>(&dialog, 1313)->isChecked());

  // Places in the resource's proportions (462 units high with the map row at the bottom):
  // the chart spans the width with the protocol line under it, the list and the map group
  // sit side by side below it.
  const QRect chart = child<QWidget>(&dialog, 1210)->geometry();
  // Proportions of the resource layout: 507/521 ≈ 0.973 of the width and 228/462 ≈ 0.494 of the
  // height, each within 0.01.
  EXPECT_NEAR(double(chart.width()) / dialog.width(), 507.0 / 521.0, 0.01);
  EXPECT_NEAR(double(chart.height()) / dialog.height(), 228.0 / 462.0, 0.01);
  const QRect protocolLine = child<QWidget>(&dialog, 1316)->geometry();
  EXPECT_GT(protocolLine.top(), chart.bottom());
  EXPECT_LT(protocolLine.bottom(), child<QWidget>(&dialog, 1256)->geometry().top());
  const QRect list = child<QWidget>(&dialog, 1302)->geometry();
  // The list's top sits at 288/462 ≈ 0.623 of the dialog height.
  EXPECT_NEAR(double(list.top()) / dialog.height(), 288.0 / 462.0, 0.01);
  // The map row under everything else.
  EXPECT_EQ(child<QCheckBox>(&dialog, 1317)->text(), "float NIfTI maps");
  ASSERT_TRUE(child<QComboBox>(&dialog, 1318));
  EXPECT_EQ(child<QComboBox>(&dialog, 1318)->currentText(), "six-line");
  EXPECT_GT(child<QLineEdit>(&dialog, 1319)->geometry().top(), child<QWidget>(&dialog, 1)->geometry().bottom());
  EXPECT_EQ(child<QPushButton>(&dialog, 1320)->text(), "Browse...");
  EXPECT_LT(list.right(), child<QWidget>(&dialog, 1288)->geometry().left());
  // Exactly two group boxes in the whole window.
  EXPECT_EQ(dialog.findChildren<QGroupBox*>().size(), 2);

  // The component list: headers, widths, one row per component, grey name and guess cells.
  auto* table = child<QTableWidget>(&dialog, 1302);
  ASSERT_TRUE(table);
  ASSERT_EQ(table->columnCount(), 10);
  const char* headers[] = {"component", "lb ampl", "amplitude", "ub ampl", "lb freq",
                           "frequency", "ub freq", "lb widt",   "width",   "ub widt"};
  const int widths[] = {80, 50, 90, 50, 50, 90, 50, 50, 90, 50};
  for (int c = 0; c < 10; ++c) {
    EXPECT_EQ(table->horizontalHeaderItem(c)->text(), headers[c]);
    EXPECT_EQ(table->columnWidth(c), widths[c]);
  }
  ASSERT_EQ(table->rowCount(), analysis.componentCount);
  EXPECT_EQ(table->item(0, 0)->text(), QString::fromStdString(analysis.componentName[0]));
  // Shades by column: the name column (0) is 200 grey, the frequency column (5) is 230 grey, and
  // the frequency upper bound (6) is white.
  EXPECT_EQ(table->item(0, 0)->background().color(), QColor(200, 200, 200));
  EXPECT_EQ(table->item(0, 5)->background().color(), QColor(230, 230, 230));
  EXPECT_EQ(table->item(0, 6)->background().color(), QColor(255, 255, 255));
  EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_TRUE(table->showGrid());

  // The chart's set-up.
  ZSpectrumChart* z = dialog.chart();
  EXPECT_EQ(z->chart()->title(), "Z-spectrum  -  1-I/I0");
  EXPECT_EQ(z->chart()->titleFont().family(), "Times");
  EXPECT_TRUE(z->chart()->titleFont().bold() && z->chart()->titleFont().italic() && z->chart()->titleFont().underline());
  EXPECT_EQ(z->chart()->titleBrush().color(), QColor(0, 0, 128));
  EXPECT_TRUE(z->bottomAxis()->isReverse());
  EXPECT_EQ(z->bottomAxis()->titleText(), "Frequency [ppm]");
  EXPECT_EQ(z->leftAxis()->titleText(), "Signal [a.u.]");
  EXPECT_EQ(z->leftAxis()->gridLineColor(), QColor(180, 180, 180));
  EXPECT_EQ(z->chart()->legend()->alignment(), Qt::AlignTop);
  // Checks only the first stop of the background gradient.
  EXPECT_EQ(z->chart()->backgroundBrush().gradient()->stops().front().second, QColor(255, 250, 250));
}

TEST_F(CestDialog, TypingTheCountAndEditingACell) {
  CestAnalysisDialog dialog(analysis, host, prompts);
  dialog.show();
  auto* count = child<QLineEdit>(&dialog, 1256);
  count->selectAll();
  typeInto(count, "25");
  // "25" is out of the 1..20 range. The edit falls back to "1" with a message, and the table
  // shrinks to one row; typing "3" then gives three rows.
  EXPECT_EQ(prompts.messages.back(), "Please enter an integer between 1 and 20.");
  EXPECT_EQ(count->text(), "1");
  auto* table = child<QTableWidget>(&dialog, 1302);
  EXPECT_EQ(table->rowCount(), 1);
  count->selectAll();
  typeInto(count, "3");
  ASSERT_EQ(table->rowCount(), 3);

  // A click on a cell puts the editor over it with its text; Enter finishes the cell
  // without closing the window, and the typed value reaches the table.
  const QRect cell = table->visualRect(table->model()->index(1, 5));
  click(table->viewport(), cell.center());
  auto* editor = child<QLineEdit>(&dialog, 1303);
  ASSERT_TRUE(editor->isVisibleTo(&dialog));
  EXPECT_EQ(editor->text(), table->item(1, 5)->text());
  // The editor's top-left must match the cell's top-left after mapping from viewport to dialog
  // coordinates.
  EXPECT_EQ(editor->geometry().topLeft(), table->viewport()->mapTo(&dialog, cell.topLeft()));
  editor->selectAll();
  typeInto(editor, "2.5");
  // Return must end the edit without reaching the dialog's default Close button; destroyed staying
  // 0 shows the window survived.
  pressKey(editor, Qt::Key_Return);
  EXPECT_EQ(host.destroyed, 0);
  // A synthetic focus-out is sent to the editor, and the value checks that follow rely on it
  // having been delivered.
  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(editor, &out);
  EXPECT_EQ(analysis.frequency[1], 2.5);
  EXPECT_EQ(table->item(1, 5)->text(), "2.5");
  // Below the last row nothing happens.
  const int before = analysis.editRow;
  click(table->viewport(), QPoint(5, table->viewport()->height() - 2));
  EXPECT_EQ(analysis.editRow, -1);
  EXPECT_NE(before, -1);
}

TEST_F(CestDialog, ZIsTakenBeforeTheControlsAndTheChartShowsAFit) {
  CestAnalysisDialog dialog(analysis, host, prompts);
  dialog.show();
  // A copy at another address becomes the active series, so it is no longer the one the analysis
  // was opened on, and Z must refuse with the wrong-document message.
  Series other = series;
  host.active = &other;
  // Z is sent to the Do fit button, not to the dialog; the message still appears, showing that the
  // key is caught before the focused control handles it.
  pressKey(child<QPushButton>(&dialog, 1246), Qt::Key_Z, "z");
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages.back(), "You are working in wrong document! Please use CEST raw data!\n Abort...");
  // Not while a name is typed in the cell editor.
  pressKey(child<QLineEdit>(&dialog, 1303), Qt::Key_Z, "z");
  EXPECT_EQ(prompts.messages.size(), 1u);

  // A disc's spectrum, fitted with its components shown.
  host.active = &series;
  const SampleRegion& disc = truth.regions.front();
  std::vector<int32_t> signal;
  for (int k = 0; k < series.dynamicCount; ++k)
    signal.push_back(series.pixels[k * 256 + int(disc.centerRow) * 16 + int(disc.centerColumn)]);
  analysis.setRoiSignal(signal);
  // With the right series active again, Z raises no message.
  pressKey(&dialog, Qt::Key_Z, "z");
  EXPECT_EQ(prompts.messages.size(), 1u);
  child<QCheckBox>(&dialog, 1287)->click();
  child<QPushButton>(&dialog, 1246)->click();
  ZSpectrumChart* z = dialog.chart();
  const int pools = analysis.componentCount;
  // The series count grows with the component count; with 3 components it is 4 + 6 = 10.
  ASSERT_EQ(z->chart()->series().size(), 4 + 2 * pools);
  EXPECT_EQ(z->chart()->series()[0]->name(), "Z-spectrum");
  EXPECT_EQ(z->chart()->series()[2]->name(), "fit");
  EXPECT_EQ(z->chart()->series()[4]->name(), QString::fromStdString(analysis.componentName[0]));
  // With the fit shown the title reads I/I0. With the view switched off it returns to 1-I/I0.
  EXPECT_EQ(z->chart()->title(), "Z-spectrum  -  I/I0");
  EXPECT_TRUE(child<QLabel>(&dialog, 1296)->text().startsWith("Sum of squares: "));
  EXPECT_TRUE(child<QPlainTextEdit>(&dialog, 1304)->toPlainText().contains("ampl="));

  // The value under the pointer: the nearest point of a curve.
  const auto& first = analysis.chart.series[0].points[10];
  const QPointF at = z->chart()->mapToPosition(QPointF(first.first, first.second));
  z->showValueAt(z->mapFromScene(z->chart()->mapToScene(at)));
  EXPECT_TRUE(z->pointerText().contains(" ppm")) << z->pointerText().toStdString();

  // Saving the data and the picture.
  prompts.answerSave(dir.file("spectrum.csv"));
  z->saveData();
  const std::vector<uint8_t> csv = test::readBytes(dir.file("spectrum.csv"));
  // rfind with start 0 returning 0 means the file begins with this header.
  EXPECT_EQ(std::string(csv.begin(), csv.end()).rfind("Frequency [ppm],Z-spectrum,fit,", 0), 0u);
  prompts.answerSave(dir.file("spectrum.png"));
  z->savePicture();
  const std::vector<uint8_t> png = test::readBytes(dir.file("spectrum.png"));
  ASSERT_GT(png.size(), 8u);
  // The second byte of a PNG signature is 'P'.
  EXPECT_EQ(png[1], 'P');

  // Switching the view off leaves the measured spectrum only.
  child<QCheckBox>(&dialog, 1300)->click();
  EXPECT_EQ(z->chart()->series().size(), 2);
  EXPECT_EQ(z->chart()->title(), "Z-spectrum  -  1-I/I0");
}

TEST_F(CestDialog, TheCloseBoxClosesThroughOnCancel) {
  CestAnalysisDialog dialog(analysis, host, prompts);
  dialog.show();
  // The invalid count is left in place to show that closing neither validates it nor prompts.
  child<QLineEdit>(&dialog, 1256)->setText("x");  // not read by the close box
  dialog.close();
  EXPECT_EQ(host.destroyed, 1);
  EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(CestDialog, ARunReportsOnTheBarAndClosingAsksToStopIt) {
  SampleOptions options;
  options.matrixSize = 64;
  options.sliceCount = 2;
  Series big = makeSampleSeries(sampleTruth(options));
  host.active = &big;
  CestDialogState bigAnalysis;
  bigAnalysis.open(big);
  CestAnalysisDialog dialog(bigAnalysis, host, prompts, 1);
  dialog.show();
  auto* create = child<QPushButton>(&dialog, 1288);
  create->click();
  EXPECT_FALSE(create->isEnabled());
  EXPECT_TRUE(child<QPushButton>(&dialog, 1293)->isEnabled());
  auto* bar = child<QProgressBar>(&dialog, 1309);
  // 64 * 2 * 64 = 8192, and integer division by 1000 gives 8 steps.
  EXPECT_EQ(bar->maximum(), 8);  // 64 * 2 * 64 / 1000
  auto* status = child<QLabel>(&dialog, 1310);
  // The window thread handles the run's reports while the fits go on.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (bar->value() < 1 && std::chrono::steady_clock::now() < end) QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_GE(bar->value(), 1);
  EXPECT_TRUE(status->text().startsWith("running... ")) << status->text().toStdString();

  // The close box asks; Cancel keeps the window and the run, OK stops the run and then
  // closes the window, with nothing written.
  prompts.answerConfirm(false);
  dialog.close();
  EXPECT_EQ(host.destroyed, 0);
  EXPECT_TRUE(dialog.model().runGoing());
  prompts.answerConfirm(true);
  dialog.close();
  // After OK, events are pumped until the run ends. Only then is the window destroyed, the status
  // set to "stopped!" and Create maps enabled again.
  while (dialog.model().runGoing() && std::chrono::steady_clock::now() < end)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_FALSE(dialog.model().runGoing());
  EXPECT_EQ(host.destroyed, 1);
  EXPECT_EQ(status->text(), "stopped!");
  EXPECT_TRUE(create->isEnabled());
  // One confirmation for each of the two close attempts.
  EXPECT_EQ(prompts.confirmations.size(), 2u);
}

TEST_F(CestDialog, OneColourPerCurveAndAnAxisEndedByLabelsAndASmoothLineWithinTheData) {
  CestAnalysisDialog dialog(analysis, host, prompts);
  ZSpectrumChart* z = dialog.chart();
  // Seven curves as a fit with five pools shows them; offsets as a frequency correction
  // leaves them (-5.02 ... 4.98) with a sharp dip to zero.
  ChartPicture picture;
  std::vector<std::pair<double, double>> spectrum;
  for (int k = 0; k <= 20; ++k) {
    // x runs from 4.98 (k = 0) down to -5.02 (k = 20) in steps of 0.5. Only x = -0.02 at k = 10
    // falls within 0.3 of -0.02, so a single point drops to 0 and all the others sit at 0.9.
    const double x = 4.98 - 0.5 * k;
    spectrum.emplace_back(x, std::fabs(x + 0.02) < 0.3 ? 0.0 : 0.9);
  }
  for (int curve = 0; curve < 7; ++curve) {
    ChartSeries line{ChartSeries::Kind::Line, "curve" + std::to_string(curve), 2, true, spectrum};
    ChartSeries dots{ChartSeries::Kind::Points, "", 6, false, spectrum};
    picture.series.push_back(line);
    picture.series.push_back(dots);
  }
  z->showPicture(picture);
  const QList<QAbstractSeries*> shown = z->chart()->series();
  // 7 curves, each a line plus its points, give 14 series.
  ASSERT_EQ(shown.size(), 14);
  std::set<QRgb> colours;
  for (int curve = 0; curve < 7; ++curve) {
    auto* line = static_cast<QXYSeries*>(shown[2 * curve]);
    auto* dots = static_cast<QXYSeries*>(shown[2 * curve + 1]);
    EXPECT_EQ(line->pen().color(), dots->color()) << "curve " << curve << ": its line and its points";
    colours.insert(line->pen().color().rgb());
    // The smoothed line never leaves the range of the data (a spline dips below 0 here).
    for (const QPointF& p : line->points()) {
      EXPECT_GE(p.y(), -1e-9);
      EXPECT_LE(p.y(), 0.9 + 1e-9);
    }
  }
  EXPECT_EQ(colours.size(), 7u) << "no two curves share a colour";
  const QStringList labels = z->bottomAxis()->categoriesLabels();
  EXPECT_TRUE(labels.contains("5") && labels.contains("-5") && labels.contains("0"))
      << labels.join(' ').toStdString();
  // The top end rounds 4.98 up to the label 5, while the bottom stays at the data minimum of -5.02
  // instead of being cut to -5.
  EXPECT_DOUBLE_EQ(z->bottomAxis()->max(), 5.0);
  EXPECT_DOUBLE_EQ(z->bottomAxis()->min(), -5.02) << "an end well past a label stays";
}

TEST_F(CestDialog, StaysAboveItsOwnerWithoutBlockingItAndStopEndsARunBesideTheBar) {
  QWidget owner;
  SampleOptions options;
  options.matrixSize = 64;
  options.sliceCount = 2;
  Series big = makeSampleSeries(sampleTruth(options));
  host.active = &big;
  CestDialogState bigAnalysis;
  bigAnalysis.open(big);
  // Given an owner, the dialog keeps it as parent yet stays a separate, non-modal window.
  CestAnalysisDialog dialog(bigAnalysis, host, prompts, 1, &owner);
  EXPECT_EQ(dialog.parentWidget(), &owner);
  EXPECT_TRUE(dialog.isWindow());
  EXPECT_FALSE(dialog.isModal());
  EXPECT_EQ(dialog.windowModality(), Qt::NonModal);
  dialog.show();
  auto* stop = child<QPushButton>(&dialog, CestControls::kStopRun);
  EXPECT_EQ(stop->text(), "Stop");
  EXPECT_FALSE(stop->isEnabled()) << "no run to stop";
  const QRect bar = child<QWidget>(&dialog, 1309)->geometry();
  // Left to right along the bottom: bar, Stop, Close.
  EXPECT_LT(bar.right(), stop->geometry().left());
  EXPECT_LT(stop->geometry().right(), child<QWidget>(&dialog, 1)->geometry().left());

  // The run starts within the click, so runGoing is already true on the next line.
  child<QPushButton>(&dialog, 1288)->click();
  ASSERT_TRUE(dialog.model().runGoing());
  EXPECT_TRUE(stop->isEnabled());
  // Stop disables itself at once. Events are then pumped until the run ends, with no confirmation
  // asked and the window left open.
  stop->click();
  EXPECT_FALSE(stop->isEnabled());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (dialog.model().runGoing() && std::chrono::steady_clock::now() < end)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_FALSE(dialog.model().runGoing());
  EXPECT_EQ(child<QLabel>(&dialog, 1310)->text(), "stopped!");
  EXPECT_EQ(host.destroyed, 0) << "the window stays";
  EXPECT_TRUE(prompts.confirmations.empty()) << "Stop does not ask";
  EXPECT_TRUE(child<QPushButton>(&dialog, 1288)->isEnabled());
  EXPECT_FALSE(stop->isEnabled());
}

}  // namespace
}  // namespace vorn
