// The CEST road of vorn on a real X server, by mouse and keys: open the sample, start the
// CEST analysis, draw a region on a disc, load the sample's components, fit with the
// frequency correction and the components shown, create the maps (which open as tabs),
// then load the results and show the stored fit of a pixel with Y. The screenshots of
// the fitted window and of the maps are the README's.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "cest/sample_series.h"
#include "desktop/cest/cest_dialog.h"
#include "desktop/cest/cest_tool.h"
#include "desktop/cest/z_spectrum_chart.h"
#include "desktop/shell/child_frame.h"
#include "desktop/shell/main_frame.h"
#include "desktop/viewer/velmor_view.h"
#include "gui_e2e/e2e_support.h"
#include "support/test_support.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;

// The next modal window is a file dialog: choose `path` in it.
void chooseFileNext(const std::string& path) {
  e2e::onNextModal([path](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    // The whole path in the name field: the dialog's folder view may still be loading
    // the folder, and a bare name would be looked for in the previous one.
    const QString chosen = QString::fromStdString(path);
    dialog->setDirectory(QFileInfo(chosen).absolutePath());
    dialog->selectFile(chosen);
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->setText(chosen);
    static_cast<QDialog*>(dialog)->accept();
  });
}

// The next modal window is a message box with `text`: press OK.
void expectMessageNext(const QString& text) {
  e2e::onNextModal([text](QWidget* modal) {
    EXPECT_EQ(e2e::messageText(modal), text);
    e2e::pressButton(modal, QStringLiteral("OK"));
  });
}

// The fitted values of the "Results:" box: name -> (amplitude, frequency, width).
std::map<std::string, std::array<double, 3>> resultsOf(const QString& text) {
  std::map<std::string, std::array<double, 3>> out;
  std::istringstream lines(text.toStdString());
  std::string line;
  while (std::getline(lines, line)) {
    char name[64];
    double a, f, w;
    if (std::sscanf(line.c_str(), "%63[^:]:\tampl=%lf\tfreq=%lf\twidth=%lf", name, &a, &f, &w) == 4)
      out[name] = {a, f, w};
  }
  return out;
}

template <class T>
T* control(QWidget* dialog, int id) {
  T* found = dialog->findChild<T*>(QString::number(id));
  EXPECT_NE(found, nullptr) << "control " << id;
  return found;
}

TEST(CestEndToEnd, RegionFitMapsAndStoredFitByMouse) {
  e2e::XvfbServer server;
  if (!server.available()) GTEST_SKIP() << server.failure();
  test::TempDir dir;
  const std::string samplePath = dir.file("sample.img");
  ASSERT_EQ(test::runCli({"make-sample", samplePath, "--matrix", "64", "--slices", "2"}).exitCode, 0);
  SampleOptions options;
  options.matrixSize = 64;
  options.sliceCount = 2;
  const SampleTruth truth = sampleTruth(options);
  e2e::startApplication(server, dir.file("settings"));
  std::unique_ptr<CVelmorApp> app = e2e::startVorn();
  ASSERT_TRUE(app);
  CMainFrame* frame = app->mainFrame();

  // Open the sample.
  chooseFileNext(samplePath);
  frame->findChild<QToolButton*>(QStringLiteral("button57601"))->click();
  ASSERT_TRUE(e2e::waitFor([&] { return frame->activeFrame() != nullptr; }));
  CVelmorView* view = frame->activeFrame()->view();

  // "CEST analysis" on the ribbon: one large tile, the window, the region request.
  expectMessageNext(QStringLiteral("Select ROI within slice \ncorresponding to first time point!"));
  frame->findChild<QToolButton*>(QStringLiteral("button32929"))->click();
  CestTool* tool = CestTool::of(view);
  ASSERT_NE(tool, nullptr);
  CestAnalysisDialog* dialog = tool->dialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(e2e::waitFor([&] { return dialog->isVisible(); }));
  EXPECT_FLOAT_EQ(view->state().zoomFactor, 8.0f);

  // A region inside the first disc of slice 0.
  const SampleRegion& disc = truth.regions.front();
  ASSERT_EQ(disc.slice, 0);
  QWidget* canvas = view->viewport();
  const double zoom = view->state().zoomFactor;
  const QPoint centre(int((disc.centerColumn + 0.5) * zoom) - view->state().scrollX,
                      int((disc.centerRow + 0.5) * zoom) - view->state().scrollY);
  const int half = int(disc.radius * 0.5 * zoom);
  const QPoint from = centre - QPoint(half, half), to = centre + QPoint(half, half);
  QTest::mousePress(canvas, Qt::LeftButton, {}, from);
  for (int i = 1; i <= 8; ++i) QTest::mouseMove(canvas, from + (to - from) * i / 8);
  QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
  ASSERT_TRUE(tool->analysis.hasSpectrum());
  ASSERT_FALSE(dialog->chart()->chart()->series().isEmpty());

  // Load the sample's components, then fit with the frequency correction and the
  // components shown.
  chooseFileNext(dir.file("sample-components.ini"));
  control<QPushButton>(dialog, CestControls::kLoadComponents)->click();
  ASSERT_TRUE(e2e::waitFor([&] { return tool->analysis.componentName[1] == "amide"; }));
  QCheckBox* showComponents = control<QCheckBox>(dialog, CestControls::kShowComponents);
  if (!showComponents->isChecked()) showComponents->click();
  ASSERT_TRUE(control<QCheckBox>(dialog, CestControls::kFrequencyCorrection)->isChecked());
  control<QPushButton>(dialog, CestControls::kDoFit)->click();
  const int pools = tool->analysis.componentCount;
  ASSERT_EQ(pools, int(disc.pools.size()));
  EXPECT_EQ(dialog->chart()->chart()->series().size(), 4 + 2 * pools);
  EXPECT_TRUE(control<QLabel>(dialog, CestControls::kFitSummary)->text().startsWith("Sum of squares: "));
  const auto fitted = resultsOf(control<QPlainTextEdit>(dialog, CestControls::kResults)->toPlainText());
  for (const SamplePool& pool : disc.pools) {
    ASSERT_TRUE(fitted.count(pool.name)) << pool.name;
    const auto& [a, f, w] = fitted.at(pool.name);
    EXPECT_NEAR(a, pool.amplitude, std::max(0.03, 0.25 * pool.amplitude)) << pool.name;
    EXPECT_NEAR(f, pool.offset, std::max(0.3, 0.1 * pool.width)) << pool.name;
  }
  e2e::settle(300ms);
  e2e::screenshot(QStringLiteral("cest-dialog-on-screen"));
  dialog->grab().save(e2e::screenshotDir() + QStringLiteral("/vorn-cest-dialog.png"));

  // Create maps: progress on the bar, then the chosen maps and the source in tabs.
  control<QPushButton>(dialog, CestControls::kCreateMaps)->click();
  EXPECT_FALSE(control<QPushButton>(dialog, CestControls::kCreateMaps)->isEnabled());
  EXPECT_TRUE(control<QPushButton>(dialog, CestControls::kPyramidMaps)->isEnabled());
  const std::size_t expectedDocuments = std::size_t(pools) + 2;  // amplitudes, sum of squares, source
  ASSERT_TRUE(e2e::waitFor([&] { return app->documents().documents().size() == expectedDocuments; }, 120s));
  const std::string base = dir.file("sample---");
  EXPECT_EQ(app->documents().documents().front()->GetPathName(), base + disc.pools.front().name + "-ampl.img");
  EXPECT_EQ(app->documents().documents().back()->GetPathName(), samplePath);
  EXPECT_EQ(frame->documentArea()->subWindowList().size(), int(expectedDocuments));
  // The maps side by side, each with its two slices next to each other and enlarged.
  app->routeCommand(command_id::kWindowTile);
  for (const auto& doc : app->documents().documents()) {
    if (doc->GetPathName().find("-ampl.img") == std::string::npos) continue;
    app->documents().setActive(doc.get());
    CVelmorView* mapView = frame->frameOf(doc.get())->view();
    QTest::keyClick(mapView, Qt::Key_C);
    for (int i = 0; i < 8; ++i) QTest::keyClick(mapView, '+');
  }
  e2e::settle(500ms);
  e2e::screenshot(QStringLiteral("vorn-cest-maps"));

  // The source again: a new analysis; load the components and the results, point at a
  // disc pixel (online mode is on now) and press Y.
  CVelmorDoc* source = app->documents().documents().back().get();
  frame->frameOf(source)->setFocus();
  app->documents().setActive(source);
  ASSERT_TRUE(e2e::waitFor([&] { return frame->activeFrame() && frame->activeFrame()->document() == source; }));
  view = frame->activeFrame()->view();
  expectMessageNext(QStringLiteral("Select ROI within slice \ncorresponding to first time point!"));
  app->routeCommand(command_id::kCestAnalysis);
  tool = CestTool::of(view);
  ASSERT_NE(tool, nullptr);
  dialog = tool->dialog();
  ASSERT_NE(dialog, nullptr);
  chooseFileNext(dir.file("sample-components.ini"));
  control<QPushButton>(dialog, CestControls::kLoadComponents)->click();
  e2e::onNextModal([](QWidget* modal) {
    EXPECT_EQ(e2e::messageText(modal), QStringLiteral("Have the correct start values been loaded?"));
    e2e::pressButton(modal, QStringLiteral("OK"));
  });
  chooseFileNext(base + "res.cfl");
  control<QPushButton>(dialog, CestControls::kLoadResults)->click();
  ASSERT_TRUE(e2e::waitFor([&] { return tool->analysis.resultsLoaded; }));
  EXPECT_TRUE(control<QCheckBox>(dialog, CestControls::kOnline)->isChecked());
  EXPECT_EQ(view->state().liveSpectrumMode, 1);

  const int row = int(disc.centerRow), column = int(disc.centerColumn);
  QTest::mouseMove(view->viewport(), QPoint(int((column + 0.5) * zoom) - view->state().scrollX,
                                            int((row + 0.5) * zoom) - view->state().scrollY));
  ASSERT_TRUE(e2e::waitFor([&] { return tool->analysis.onlinePixel == int64_t(row) * 64 + column; }));
  EXPECT_EQ(control<QLabel>(dialog, CestControls::kOnlinePixel)->text(), QString::number(row * 64 + column));
  dialog->activateWindow();
  QTest::keyClick(control<QPushButton>(dialog, CestControls::kDoFit), Qt::Key_Y);
  EXPECT_TRUE(control<QLabel>(dialog, CestControls::kFitSummary)->text().startsWith("Sum of squares: "));
  const auto stored = resultsOf(control<QPlainTextEdit>(dialog, CestControls::kResults)->toPlainText());
  ASSERT_TRUE(stored.count("water"));
  EXPECT_NEAR(stored.at("water")[0], disc.pools.front().amplitude, 0.1);
  EXPECT_EQ(dialog->chart()->chart()->series().size(), 4);  // the stored spectrum and its fit

  app->routeCommand(command_id::kAppExit);
  EXPECT_TRUE(e2e::waitFor([&] { return !frame->isVisible(); }));
}

// Types `value` into a line edit as the user does (select all, type).
void typeInto(QLineEdit* edit, const QString& value) {
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, value);
}

// The uneven sample (far offsets, five interleaved M0 images, u.offsets beside it) in the
// window: the line under the chart names the protocol, the chart shows the listed offsets
// without the M0 images, the frequency range is the fit range, and "Do fit" gives what
// `vorn-cli cest-fit` gives on the same region and pixel.
TEST(CestEndToEnd, UnevenProtocolFitMatchesTheCommandLine) {
  e2e::XvfbServer server;
  if (!server.available()) GTEST_SKIP() << server.failure();
  test::TempDir dir;
  const std::string samplePath = dir.file("u.img");
  const std::string components = dir.file("u-components.ini");
  ASSERT_EQ(test::runCli({"make-sample", samplePath, "--uneven"}).exitCode, 0);
  const SampleTruth truth = sampleTruth(SampleOptions{});
  e2e::startApplication(server, dir.file("settings"));
  std::unique_ptr<CVelmorApp> app = e2e::startVorn();
  ASSERT_TRUE(app);
  CMainFrame* frame = app->mainFrame();
  chooseFileNext(samplePath);
  frame->findChild<QToolButton*>(QStringLiteral("button57601"))->click();
  ASSERT_TRUE(e2e::waitFor([&] { return frame->activeFrame() != nullptr; }));
  CVelmorView* view = frame->activeFrame()->view();
  expectMessageNext(QStringLiteral("Select ROI within slice \ncorresponding to first time point!"));
  frame->findChild<QToolButton*>(QStringLiteral("button32929"))->click();
  CestTool* tool = CestTool::of(view);
  ASSERT_NE(tool, nullptr);
  CestAnalysisDialog* dialog = tool->dialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(e2e::waitFor([&] { return dialog->isVisible(); }));
  QLabel* protocolLine = control<QLabel>(dialog, CestControls::kProtocol);
  QLineEdit* rangeStart = control<QLineEdit>(dialog, CestControls::kRangeStart);
  QLineEdit* rangeEnd = control<QLineEdit>(dialog, CestControls::kRangeEnd);
  QPushButton* doFit = control<QPushButton>(dialog, CestControls::kDoFit);
  const QString protocolName = QStringLiteral("protocol: u.offsets \u2014 57 offsets, 5 M0");
  EXPECT_EQ(protocolLine->text(), protocolName + QStringLiteral(", 41 in the fit range \u22125 \u2026 5 ppm"));

  // A region inside the first disc; the same ellipse in image coordinates for vorn-cli.
  const SampleRegion& disc = truth.regions.front();
  QWidget* canvas = view->viewport();
  const double zoom = view->state().zoomFactor;
  const auto windowPoint = [&](double column, double row) {
    return QPoint(int(column * zoom) - view->state().scrollX, int(row * zoom) - view->state().scrollY);
  };
  const int x0 = int(disc.centerColumn) - 4, y0 = int(disc.centerRow) - 4, x1 = x0 + 9, y1 = y0 + 9;
  const QPoint from = windowPoint(x0, y0), to = windowPoint(x1, y1);
  QTest::mousePress(canvas, Qt::LeftButton, {}, from);
  for (int i = 1; i <= 8; ++i) QTest::mouseMove(canvas, from + (to - from) * i / 8);
  QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
  ASSERT_TRUE(tool->analysis.hasSpectrum());

  // The components of the sample before every fit (a fit takes its values as the next
  // guesses), the range typed, then "Do fit"; the amplitudes of the region's fit and the
  // whole text of a pixel's fit against vorn-cli.
  const auto fitInWindow = [&](const QString& low, const QString& high) {
    chooseFileNext(components);
    control<QPushButton>(dialog, CestControls::kLoadComponents)->click();
    typeInto(rangeStart, low);
    typeInto(rangeEnd, high);
    doFit->click();
    return control<QPlainTextEdit>(dialog, CestControls::kResults)->toPlainText();
  };
  const auto cliFit = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"cest-fit", samplePath, "--components", components});
    const test::CliResult run = test::runCli(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The text after the "Sum of squares" line, as the "Results:" box shows it.
    return QString::fromStdString(run.out.substr(run.out.find('\n') + 1)).trimmed();
  };
  const auto sameAmplitudes = [](const QString& window, const QString& cli) {
    const auto w = resultsOf(window), c = resultsOf(cli);
    ASSERT_EQ(w.size(), 5u) << window.toStdString();
    ASSERT_EQ(c.size(), 5u) << cli.toStdString();
    for (const auto& [name, values] : c) EXPECT_NEAR(w.at(name)[0], values[0], 0.0101) << name;
  };
  const std::vector<std::string> ellipse = {
      "--ellipse", "0", std::to_string(x0), std::to_string(y0), std::to_string(x1), std::to_string(y1)};
  std::vector<std::string> narrow = ellipse;
  narrow.insert(narrow.end(), {"--fit-range", "-5", "5"});
  sameAmplitudes(fitInWindow("-5", "5"), cliFit(narrow));
  const QString wide = fitInWindow("-100", "100");
  EXPECT_EQ(protocolLine->text(), protocolName);
  const QString cliWide = cliFit(ellipse);
  sameAmplitudes(wide, cliWide);
  for (const auto& [name, truthValue] :
       std::map<std::string, double>{{"water", 0.80}, {"amide", 0.05}, {"amine", 0.04}, {"NOE", 0.06}, {"MT", 0.10}})
    EXPECT_NEAR(resultsOf(cliWide).at(name)[0], truthValue, 0.005) << name;
  // The chart: the 57 listed offsets (shifted by the frequency correction), no M0 point.
  const ChartSeries& measured = tool->analysis.chart.series.at(1);
  ASSERT_EQ(measured.points.size(), 57u);
  EXPECT_LT(measured.points.front().first, -99.0);
  EXPECT_GT(measured.points.back().first, 99.0);
  e2e::settle(300ms);
  e2e::screenshot(QStringLiteral("cest-protocol-on-screen"));
  dialog->grab().save(e2e::screenshotDir() + QStringLiteral("/vorn-cest-protocol.png"));

  // One pixel exactly: online mode, the pointer on the disc's centre, "Do fit".
  control<QCheckBox>(dialog, CestControls::kOnline)->click();
  const int row = int(disc.centerRow), column = int(disc.centerColumn);
  QTest::mouseMove(canvas, windowPoint(column + 0.5, row + 0.5));
  ASSERT_TRUE(e2e::waitFor([&] { return tool->analysis.onlinePixel == int64_t(row) * 64 + column; }));
  // Every printed number of every pool the same (the box ends its lines with CR LF).
  EXPECT_EQ(resultsOf(fitInWindow("-100", "100")),
            resultsOf(cliFit({"--pixel", "0", std::to_string(row), std::to_string(column)})));
  EXPECT_EQ(resultsOf(fitInWindow("-5", "5")),
            resultsOf(cliFit({"--pixel", "0", std::to_string(row), std::to_string(column), "--fit-range", "-5", "5"})));

  // "Create maps" with the float NIfTI maps and the sample's measured B0 map: a map file
  // that does not exist is told before the fit, then the run writes the NIfTI maps too.
  control<QCheckBox>(dialog, CestControls::kNiftiMaps)->click();
  auto* b0Method = control<QComboBox>(dialog, CestControls::kB0Method);
  ASSERT_EQ(b0Method->count(), 2);
  EXPECT_EQ(b0Method->itemText(1), QStringLiteral("spline"));
  QLineEdit* b0Map = control<QLineEdit>(dialog, CestControls::kB0MapFile);
  typeInto(b0Map, QString::fromStdString(dir.file("missing-b0.nii.gz")));
  e2e::onNextMessageBox([](QWidget* box) {
    // The message readB0Map gives vorn-cli cest-maps --b0-map as well.
    EXPECT_EQ(e2e::messageText(box), QStringLiteral("Nifti read error!\nAbort..."));
    e2e::pressButton(box, QStringLiteral("OK"));
  });
  control<QPushButton>(dialog, CestControls::kCreateMaps)->click();
  EXPECT_TRUE(control<QPushButton>(dialog, CestControls::kCreateMaps)->isEnabled());
  typeInto(b0Map, QString::fromStdString(dir.file("u-b0.nii.gz")));
  EXPECT_EQ(tool->analysis.chart.series.size(), 4u);  // the z typed is text, no Z key: the fit stays drawn
  e2e::settle(200ms);
  dialog->grab().save(e2e::screenshotDir() + QStringLiteral("/cest-map-options.png"));
  control<QPushButton>(dialog, CestControls::kCreateMaps)->click();
  const auto niftiCount = [&] {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      if (entry.path().filename().string().rfind("u---", 0) == 0 && entry.path().string().ends_with(".nii.gz")) ++count;
    return count;
  };
  ASSERT_TRUE(e2e::waitFor([&] { return app->documents().documents().size() > 1; }, 180s));
  EXPECT_GE(niftiCount(), 15);  // three maps per pool, the sum of squares, the B0 shift, ...

  app->routeCommand(command_id::kAppExit);
  EXPECT_TRUE(e2e::waitFor([&] { return !frame->isVisible(); }));
}

// "Load nifti" with the offsets field: the uneven sample exported to NIfTI comes back
// with its offset list beside the new series, and the CEST window of that series uses it.
TEST(CestEndToEnd, LoadNiftiWithAnOffsetsFileGivesTheWindowItsProtocol) {
  e2e::XvfbServer server;
  if (!server.available()) GTEST_SKIP() << server.failure();
  test::TempDir dir;
  ASSERT_EQ(test::runCli({"make-sample", dir.file("u.img"), "--uneven"}).exitCode, 0);
  ASSERT_EQ(test::runCli({"export-nifti", dir.file("u.img"), dir.file("scan.nii")}).exitCode, 0);
  e2e::startApplication(server, dir.file("settings"));
  std::unique_ptr<CVelmorApp> app = e2e::startVorn();
  ASSERT_TRUE(app);
  CMainFrame* frame = app->mainFrame();
  const std::string offsets = dir.file("u.offsets");
  e2e::onNextModal([&](QWidget* modal) {
    auto* fileDialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(fileDialog, nullptr);
    auto* field = fileDialog->findChild<QLineEdit*>(QStringLiteral("fileField0"));
    ASSERT_NE(field, nullptr);
    field->setText(QString::fromStdString(offsets));
    e2e::settle(200ms);
    e2e::screenshot(QStringLiteral("load-nifti-offsets"), fileDialog);
    e2e::chooseFile(fileDialog, QString::fromStdString(dir.file("scan.nii")));
  });
  frame->findChild<QToolButton*>(QStringLiteral("button%1").arg(command_id::kImportNifti))->click();
  ASSERT_TRUE(e2e::waitFor([&] { return frame->activeFrame() != nullptr; }));
  EXPECT_EQ(app->documents().active()->GetPathName(), dir.file("scan-vorn.img"));
  EXPECT_EQ(test::readBytes(dir.file("scan-vorn.offsets")), test::readBytes(offsets));

  expectMessageNext(QStringLiteral("Select ROI within slice \ncorresponding to first time point!"));
  app->routeCommand(command_id::kCestAnalysis);
  CestTool* tool = CestTool::of(frame->activeFrame()->view());
  ASSERT_NE(tool, nullptr);
  ASSERT_NE(tool->dialog(), nullptr);
  EXPECT_EQ(
      control<QLabel>(tool->dialog(), CestControls::kProtocol)->text(),
      QStringLiteral("protocol: scan-vorn.offsets \u2014 57 offsets, 5 M0, 41 in the fit range \u22125 \u2026 5 ppm"));

  app->routeCommand(command_id::kAppExit);
  EXPECT_TRUE(e2e::waitFor([&] { return !frame->isVisible(); }));
}

// Makes a folder refuse new files for the whole test, also to root (whom permissions do
// not stop): the immutable attribute where the file system has it. `readOnly()` is false
// when neither works; the folder is writable again at the end.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::string folder) : folder_(std::move(folder)) {
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                              std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    if (!writable()) return;
    immutable_ = std::system(("chattr +i '" + folder_ + "' 2>/dev/null").c_str()) == 0;
  }
  ~ReadOnlyFolder() { makeWritable(); }
  void makeWritable() {
    if (immutable_) std::system(("chattr -i '" + folder_ + "' 2>/dev/null").c_str());
    immutable_ = false;
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
  }
  bool readOnly() const { return !writable(); }

 private:
  bool writable() const {
    const std::string probe = folder_ + "/.probe";
    std::FILE* f = std::fopen(probe.c_str(), "wb");
    if (!f) return false;
    std::fclose(f);
    std::remove(probe.c_str());
    return true;
  }
  std::string folder_;
  bool immutable_ = false;
};

// A map run of a series in a folder that takes no files: one message before anything is
// fitted. Then, writable again, a run stopped with the Stop button beside the progress
// bar writes nothing and leaves the window open. The window stays owned by the main
// window (above it) without blocking it.
TEST(CestEndToEnd, AMapRunIntoAReadOnlyFolderSaysSoOnceAndStopEndsARun) {
  e2e::XvfbServer server;
  if (!server.available()) GTEST_SKIP() << server.failure();
  test::TempDir dir;
  std::filesystem::create_directory(dir.file("ro"));
  const std::string samplePath = dir.file("ro/sample.img");
  ASSERT_EQ(test::runCli({"make-sample", samplePath, "--matrix", "64", "--slices", "2"}).exitCode, 0);
  ReadOnlyFolder folder(dir.file("ro"));
  if (!folder.readOnly()) GTEST_SKIP() << "this file system cannot make a folder read-only for this user";
  e2e::startApplication(server, dir.file("settings"));
  std::unique_ptr<CVelmorApp> app = e2e::startVorn();
  ASSERT_TRUE(app);
  CMainFrame* frame = app->mainFrame();
  ASSERT_NE(app->documents().open(samplePath, app->prompts()), nullptr);
  CVelmorView* view = frame->activeFrame()->view();

  expectMessageNext(QStringLiteral("Select ROI within slice \ncorresponding to first time point!"));
  app->routeCommand(command_id::kCestAnalysis);
  CestTool* tool = CestTool::of(view);
  ASSERT_NE(tool, nullptr);
  CestAnalysisDialog* dialog = tool->dialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(e2e::waitFor([&] { return dialog->isVisible(); }));
  EXPECT_EQ(dialog->parentWidget(), frame) << "kept above the main window";
  EXPECT_FALSE(dialog->isModal());
  chooseFileNext(dir.file("ro/sample-components.ini"));
  control<QPushButton>(dialog, CestControls::kLoadComponents)->click();
  ASSERT_TRUE(e2e::waitFor([&] { return tool->analysis.componentName[1] == "amide"; }));

  int messages = 0;
  QString text;
  const auto countMessages = [&](QWidget* box) {
    ++messages;
    text = e2e::messageText(box);
    e2e::pressButton(box, QStringLiteral("OK"));
  };
  e2e::onNextMessageBox(countMessages);
  control<QPushButton>(dialog, CestControls::kCreateMaps)->click();
  e2e::settle(std::chrono::milliseconds(1500));
  EXPECT_EQ(messages, 1);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no second message";
  EXPECT_TRUE(text.startsWith(QString::fromStdString("Cannot write into " + dir.file("ro") + ": "))) << text.toStdString();
  EXPECT_FALSE(dialog->model().runGoing()) << "nothing is fitted";
  EXPECT_TRUE(control<QPushButton>(dialog, CestControls::kCreateMaps)->isEnabled());
  EXPECT_FALSE(control<QPushButton>(dialog, CestControls::kStopRun)->isEnabled());
  EXPECT_EQ(app->documents().documents().size(), 1u);

  // Writable again: Stop beside the bar ends the run; nothing written, the window stays.
  folder.makeWritable();
  auto* stop = control<QPushButton>(dialog, CestControls::kStopRun);
  control<QPushButton>(dialog, CestControls::kCreateMaps)->click();
  ASSERT_TRUE(dialog->model().runGoing());
  ASSERT_TRUE(e2e::waitFor([&] { return stop->isEnabled(); }));
  e2e::settle(std::chrono::milliseconds(300));
  dialog->grab().save(e2e::screenshotDir() + QStringLiteral("/cest-dialog-running.png"));
  QTest::mouseClick(stop, Qt::LeftButton);
  ASSERT_TRUE(e2e::waitFor([&] { return !dialog->model().runGoing(); }, std::chrono::seconds(60)));
  EXPECT_EQ(control<QLabel>(dialog, CestControls::kStatus)->text(), QStringLiteral("stopped!"));
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(std::filesystem::exists(dir.file("ro/sample---res.cfl")));
  EXPECT_EQ(app->documents().documents().size(), 1u);
  EXPECT_EQ(messages, 1);

  app->routeCommand(command_id::kAppExit);
  EXPECT_TRUE(e2e::waitFor([&] { return !frame->isVisible(); }));
}

}  // namespace
}  // namespace vorn
