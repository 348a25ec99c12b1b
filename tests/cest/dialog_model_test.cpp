// The CEST analysis window's logic without a window: initialisation, the exchange with
// the range message, the count handling, the cell editor rereading every row, the check
// boxes, the Z and Y keys, closing, and map runs with their progress, completion and
// closing during a run.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

#include "app/cest_dialog_model.h"
#include "app/scripted_prompts.h"
#include "cest/sample_series.h"
#include "support/test_support.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;

// The window's owner. Posted functions wait in a queue that the test, playing the
// window's thread, runs with pump().
struct TestHost : CestDialogHost {
  const Series* active = nullptr;
  std::map<const Series*, std::string> paths;
  std::string program;
  std::vector<bool> liveModes;
  int closing = 0, destroyed = 0, sourceCloses = 0;
  std::vector<std::string> reopened;
  const Series* closedSource = nullptr;

  std::mutex mutex;
  std::condition_variable posted;
  std::deque<std::function<void()>> queue;

  const Series* activeSeries() override { return active; }
  std::string seriesPath(const Series* s) override { return paths[s]; }
  std::string programPath() override { return program; }
  void setLiveSpectrumMode(bool on) override { liveModes.push_back(on); }
  void dialogClosing() override { ++closing; }
  void post(std::function<void()> f) override {
    std::lock_guard<std::mutex> lock(mutex);
    queue.push_back(std::move(f));
    posted.notify_all();
  }
  void finishMapRun(const Series* source, std::vector<std::string> list) override {
    closedSource = source;
    reopened = std::move(list);
  }
  void destroyDialog() override { ++destroyed; }
  void closeSourceWindow() override { ++sourceCloses; }

  // Runs posted functions until `done` holds (or 60 s passed).
  void pumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!done() && std::chrono::steady_clock::now() < end) {
      std::function<void()> f;
      {
        std::unique_lock<std::mutex> lock(mutex);
        posted.wait_for(lock, 10ms, [&] { return !queue.empty(); });
        if (queue.empty()) continue;
        f = std::move(queue.front());
        queue.pop_front();
      }
      f();
    }
  }
};

const char kTwoPools[] =
    "2 - No. of Lorentzian components (max = 20)\n"
    "-5.000000 ! 5.000000  - frequency range\n"
    "0.000000 ! 0.500000 ! 1.000000 ! lower bound, amplitude, upper bound of #1 = water\n"
    "-2.000000 ! 0.000000 ! 2.000000 ! lower bound, frequeny, upper bound of #1 = water\n"
    "0.300000 ! 1.000000 ! 5.000000 ! lower bound, width, upper bound of #1 = water\n"
    "0.000000 ! 0.123456 ! 0.500000 ! lower bound, amplitude, upper bound of #2 = MT\n"
    "-4.000000 ! -2.000000 ! -1.000000 ! lower bound, frequeny, upper bound of #2 = MT\n"
    "5.000000 ! 10.000000 ! 30.000000 ! lower bound, width, upper bound of #2 = MT\n";

// A window on a sample series, with Cest.ini beside the "program" (two pools unless the
// sample's own components are asked for).
struct Fixture {
  test::TempDir dir;
  ScriptedPrompts prompts;
  TestHost host;
  SampleTruth truth;
  Series series;
  CestDialogState analysis;
  std::unique_ptr<CestDialogModel> model;

  explicit Fixture(bool sampleComponents = false, int32_t n = 16, int32_t slices = 1) {
    SampleOptions options;
    options.matrixSize = n;
    options.sliceCount = slices;
    truth = sampleTruth(options);
    series = makeSampleSeries(truth);
    const std::string ini = sampleComponents ? sampleComponentsText(truth) : std::string(kTwoPools);
    test::writeBytes(dir.file("Cest.ini"), std::vector<uint8_t>(ini.begin(), ini.end()));
    host.program = dir.file("vorn");
    host.active = &series;
    host.paths[&series] = dir.file("s.img");
    analysis.open(series);
    model = std::make_unique<CestDialogModel>(analysis, host, prompts, 2);
    model->OnInitDialog();
  }

  // The region signal of one pixel of the first disc (the view's region feed).
  void feedPixel(int32_t row, int32_t column) {
    std::vector<int32_t> signal;
    const int64_t area = int64_t(series.matrixSize) * series.matrixSize;
    for (int k = 0; k < series.dynamicCount; ++k) signal.push_back(series.pixels[k * area + row * series.matrixSize + column]);
    analysis.setRoiSignal(signal);
    ASSERT_TRUE(analysis.computeZSpectrum());
    analysis.drawSpectrum();
  }
};

TEST(CestDialogModel, InitialisationShowsTheFieldsAndTheTableOfCestIni) {
  Fixture f;
  const CestDialogControls& c = f.model->controls;
  EXPECT_EQ(c.componentCount, "2");
  EXPECT_EQ(c.rangeStart, "-5");
  EXPECT_EQ(c.rangeEnd, "5");
  EXPECT_EQ(c.pyramidSteps, "5");
  EXPECT_EQ(c.pyramidTolerance, "0.1");
  EXPECT_TRUE(c.switchView);
  EXPECT_TRUE(c.frequencyCorrection);
  EXPECT_TRUE(c.reloadAmplitude && c.reloadSumOfSquares);
  EXPECT_FALSE(c.reloadFrequency || c.reloadWidth || c.onlineMode || c.showComponents || c.b0StartAtMinimum);
  EXPECT_EQ(c.fitSummary, "");  // the label shows the empty field from the start
  ASSERT_EQ(f.model->listRows.size(), 2u);
  EXPECT_EQ(f.model->listRows[1],
            (CestListRow{"MT", "0.00", "0.12", "0.50", "-4.00", "-2.00", "-1.00", "5.00", "10.00", "30.00"}));
  EXPECT_FALSE(f.model->editor.visible);
  EXPECT_EQ(f.analysis.cestDocument, &f.series);
  EXPECT_TRUE(f.prompts.messages.empty());

  // Without Cest.ini: its message, and the table keeps its values.
  std::filesystem::remove(f.dir.file("Cest.ini"));
  CestDialogState fresh;
  CestDialogModel model(fresh, f.host, f.prompts);
  model.OnInitDialog();
  EXPECT_EQ(f.prompts.messages, std::vector<std::string>{"Cest.ini not available..."});
  EXPECT_EQ(model.listRows.size(), 3u);
}

TEST(CestDialogModel, ExchangeStopsAtTheFirstRefusedControlAndTheCountHandlingCaps) {
  Fixture f;
  CestDialogModel& m = *f.model;
  // Typing 25: the range message, then the count becomes 1 with one row.
  m.componentCountEdited("25");
  EXPECT_EQ(f.prompts.messages, std::vector<std::string>{"Please enter an integer between 1 and 20."});
  EXPECT_EQ(f.analysis.componentCount, 1);
  EXPECT_EQ(m.controls.componentCount, "1");
  EXPECT_EQ(m.listRows.size(), 1u);

  // A half-typed count waits; 0 is refused but kept (no rows); text is not an integer.
  f.prompts.messages.clear();
  m.componentCountEdited("");
  m.componentCountEdited("-");
  EXPECT_TRUE(f.prompts.messages.empty());
  m.componentCountEdited("0");
  EXPECT_EQ(f.analysis.componentCount, 0);
  EXPECT_TRUE(m.listRows.empty());
  f.prompts.messages.clear();
  m.componentCountEdited("2x");
  ASSERT_FALSE(f.prompts.messages.empty());
  EXPECT_EQ(f.prompts.messages.front(), "Please enter an integer.");
  EXPECT_EQ(m.controls.componentCount, "0");  // the field written back
  m.componentCountEdited(" 2 ");
  EXPECT_EQ(m.listRows.size(), 2u);

  // A refused range start: the fields before it are read, those after it are not.
  f.prompts.messages.clear();
  m.controls.componentCount = "3";
  m.controls.rangeStart = "abc";
  m.controls.pyramidSteps = "7";
  EXPECT_FALSE(m.readControls());
  EXPECT_EQ(f.prompts.messages, std::vector<std::string>{"Please enter a number."});
  EXPECT_EQ(f.analysis.componentCount, 3);
  EXPECT_EQ(f.analysis.pyramidSteps, 5);
  m.controls.rangeStart = " -4.5 ";
  m.controls.pyramidTolerance = "0.25";
  m.controls.reloadWidth = true;
  m.controls.b0StartAtMinimum = true;
  EXPECT_TRUE(m.readControls());
  EXPECT_EQ(f.analysis.b0StartAtMinimum, 1);
  EXPECT_EQ(f.analysis.rangeStart, -4.5);
  EXPECT_EQ(f.analysis.pyramidSteps, 7);
  EXPECT_EQ(f.analysis.pyramidTolerance, 0.25);
  EXPECT_EQ(f.analysis.reloadWidth, 1);
}

TEST(CestDialogModel, TheCellEditorRereadsEveryRow) {
  Fixture f;
  CestDialogModel& m = *f.model;
  m.beginCellEdit(-1, -1);  // below the last row
  EXPECT_EQ(f.analysis.editRow, -1);
  EXPECT_FALSE(m.editor.visible);
  m.beginCellEdit(1, 5);
  ASSERT_TRUE(m.editor.visible);
  EXPECT_EQ(m.editor.text, "-2.00");
  EXPECT_EQ(f.analysis.editRow, 1);
  EXPECT_EQ(f.analysis.editColumn, 5);

  m.commitCellEdit("3.5ppm");
  EXPECT_EQ(m.listRows[1][5], "3.5ppm");
  EXPECT_EQ(f.analysis.frequency[1], 3.5);  // the leading number
  EXPECT_EQ(f.analysis.amplitude[1], 0.12);  // every row read back as the list shows it
  EXPECT_EQ(f.analysis.componentName[0], "water");
  EXPECT_TRUE(m.editor.visible);  // the editor stays where it is

  m.beginCellEdit(0, 2);
  m.commitCellEdit("abc");
  EXPECT_EQ(f.analysis.amplitude[0], 0.0);
  m.beginCellEdit(0, 0);
  m.commitCellEdit("NOE");
  EXPECT_EQ(f.analysis.componentName[0], "NOE");
}

TEST(CestDialogModel, SwitchViewShowComponentsAndTheKeys) {
  Fixture f(true);
  CestDialogModel& m = *f.model;
  // Z in another series than the analysed one, and Y without results.
  Series other = f.series;
  f.host.active = &other;
  m.keyZ();
  EXPECT_EQ(f.prompts.messages.back(), "You are working in wrong document! Please use CEST raw data!\n Abort...");
  m.keyY();
  EXPECT_EQ(f.prompts.messages.back(), "You are working in wrong document! Please use CEST raw data!\n Abort...");
  f.host.active = &f.series;
  m.keyY();
  EXPECT_EQ(f.prompts.messages.back(), "Results file not loaded!\nAbort...");
  m.doFit();
  EXPECT_EQ(f.prompts.messages.back(), "No data selected! Abort...");

  // A disc pixel's spectrum, fitted with frequency correction and components shown.
  const SampleRegion& disc = f.truth.regions.front();
  f.feedPixel(int32_t(disc.centerRow), int32_t(disc.centerColumn));
  m.controls.showComponents = true;
  m.showComponentsClicked();
  f.prompts.messages.clear();
  m.doFit();
  EXPECT_TRUE(f.prompts.messages.empty());
  const int pools = f.analysis.componentCount;
  EXPECT_EQ(f.analysis.chart.series.size(), std::size_t(4 + 2 * pools));
  EXPECT_EQ(f.analysis.chart.title, "Z-spectrum  -  I/I0");
  EXPECT_EQ(m.controls.fitSummary.rfind("Sum of squares: ", 0), 0u);
  EXPECT_NE(m.resultsText.find("water:\tampl="), std::string::npos);

  // Switching the view off redraws the spectrum only, inverted.
  m.controls.switchView = false;
  m.switchViewClicked();
  EXPECT_EQ(f.analysis.chart.series.size(), 2u);
  EXPECT_EQ(f.analysis.chart.title, "Z-spectrum  -  1-I/I0");
  // Z redraws the spectrum of the current signal.
  m.keyZ();
  EXPECT_EQ(f.analysis.chart.series.size(), 2u);

  // Online: the flag flips and the active view follows.
  m.onlineClicked();
  EXPECT_EQ(f.analysis.onlineMode, 1);
  EXPECT_TRUE(m.controls.onlineMode);
  EXPECT_EQ(f.host.liveModes, std::vector<bool>{true});
  m.showOnlinePixel(4711);
  EXPECT_EQ(m.onlinePixelText, "4711");
}

// The protocol file beside the series decides the spectrum's offsets and M0, the typed
// range is its fit range, and a file that does not fit the series refuses spectra instead
// of falling back to the even grid. Without a file nothing changes.
TEST(CestDialogModel, TheSeriesProtocolFileGivesTheOffsetsAndTheRangeIsItsFitRange) {
  Fixture f(true);
  CestDialogModel& m = *f.model;
  const SampleRegion& disc = f.truth.regions.front();
  const auto writeList = [&](const std::string& text) {
    test::writeBytes(f.dir.file("s.offsets"), std::vector<uint8_t>(text.begin(), text.end()));
  };
  EXPECT_EQ(m.protocolText, "even grid \u22125 \u2026 5 ppm");
  EXPECT_EQ(f.analysis.protocol, nullptr);

  // M0 first, then offsets from -10 to 10 ppm in steps of 0.4 (D = 52).
  std::string list = "M0\n";
  for (int k = 0; k < 51; ++k) list += std::to_string(-10.0 + 0.4 * k) + "\n";
  writeList(list);
  ASSERT_TRUE(m.readControls());
  EXPECT_EQ(m.protocolText, "protocol: s.offsets \u2014 51 offsets, 1 M0, 25 in the fit range \u22125 \u2026 5 ppm");
  f.feedPixel(int32_t(disc.centerRow), int32_t(disc.centerColumn));
  ASSERT_EQ(f.analysis.chart.series.at(1).points.size(), 25u);
  EXPECT_NEAR(f.analysis.chart.series.at(1).points.front().first, -4.8, 1e-9);
  m.controls.rangeStart = "-20";
  m.controls.rangeEnd = "20";
  m.doFit();
  EXPECT_EQ(m.protocolText, "protocol: s.offsets \u2014 51 offsets, 1 M0");
  EXPECT_EQ(f.analysis.spectrumPointCount(), 51);
  EXPECT_NE(m.resultsText.find("water:\tampl="), std::string::npos);

  // A list of the wrong length, and a range that keeps no offset: named, and refused.
  for (const auto& [text, low] :
       std::vector<std::pair<std::string, std::string>>{{"M0\n1\n2\n", "-20"}, {list, "15"}}) {
    writeList(text);
    m.controls.rangeStart = low;
    f.prompts.messages.clear();
    const std::string before = m.resultsText;
    m.doFit();
    ASSERT_FALSE(f.analysis.protocolFailure.empty());
    EXPECT_EQ(m.protocolText, "protocol: " + f.analysis.protocolFailure);
    EXPECT_EQ(f.prompts.messages, std::vector<std::string>{f.analysis.protocolFailure});
    EXPECT_EQ(m.resultsText, before);
  }

  // The file gone: the even grid again.
  std::filesystem::remove(f.dir.file("s.offsets"));
  m.controls.rangeStart = "-5";
  m.controls.rangeEnd = "5";
  m.doFit();
  EXPECT_EQ(m.protocolText, "even grid \u22125 \u2026 5 ppm");
  EXPECT_EQ(f.analysis.spectrumPointCount(), 51);
  EXPECT_EQ(f.analysis.chart.series.at(1).points.size(), 51u);
}

TEST(CestDialogModel, CloseAndCloseBoxClearWhatEachClears) {
  Fixture f(true);
  CestDialogModel& m = *f.model;
  f.feedPixel(5, 5);
  // Close with a refused count: the chart is emptied but the window stays.
  m.controls.componentCount = "x";
  m.OnOK();
  EXPECT_EQ(f.host.destroyed, 0);
  EXPECT_TRUE(f.analysis.chart.series.empty());
  EXPECT_TRUE(f.analysis.chart.title.empty());
  EXPECT_NE(f.analysis.spectrumValues[3], 0.0);
  // The close box does not read the controls: it closes, zeroes the buffers and ends the
  // view's feeds; the analysis keeps its signal and range.
  m.OnCancel();
  EXPECT_EQ(f.host.destroyed, 1);
  EXPECT_EQ(f.host.closing, 1);
  EXPECT_EQ(f.analysis.spectrumValues[3], 0.0);
  EXPECT_EQ(f.analysis.spectrumOffsets[3], 0.0);
  EXPECT_NE(f.analysis.roiSignal[0], 0);
  EXPECT_NE(f.analysis.spectrumMax, kNoSpectrum);
}

TEST(CestDialogModel, AMapRunReportsProgressWritesItsOutputsAndReopensTheChosenMaps) {
  Fixture f(true, 32);
  CestDialogModel& m = *f.model;
  m.controls.frequencyCorrection = false;
  m.createMaps();
  ASSERT_TRUE(m.runGoing());
  EXPECT_FALSE(m.createMapsEnabled);
  EXPECT_TRUE(m.pyramidMapsEnabled);  // only the starting button
  EXPECT_EQ(m.progress.colour, CestDialogModel::ProgressBar::Colour::Red);
  EXPECT_EQ(m.progress.upper, 1);  // 32 * 1 * 32 / 1000
  EXPECT_EQ(m.controls.statusText, "running...");
  m.pyramidMaps();  // one run at a time
  EXPECT_EQ(f.prompts.messages.back(), kRunGoing);
  // Edits of the table during the run reach neither the fits nor the output names.
  const std::array<std::string, kMaxComponents> names = f.analysis.componentName;
  f.analysis.componentName[0] = "renamed";

  f.host.pumpUntil([&] { return !m.runGoing(); });
  ASSERT_FALSE(m.runGoing());
  EXPECT_TRUE(m.createMapsEnabled);
  EXPECT_EQ(m.progress.position, 0);
  EXPECT_EQ(m.controls.statusText, "ready!");
  EXPECT_EQ(f.prompts.beeps, 3);
  EXPECT_EQ(f.host.closedSource, &f.series);
  std::vector<std::string> expected;
  for (int c = 0; c < f.analysis.componentCount; ++c)
    expected.push_back(f.dir.file("s---" + names[c] + "-ampl.img"));
  expected.push_back(f.dir.file("s---SumS.img"));
  expected.push_back(f.dir.file("s.img"));
  EXPECT_EQ(f.host.reopened, expected);
  EXPECT_TRUE(std::filesystem::exists(f.dir.file("s---res.cfl")));
  EXPECT_TRUE(std::filesystem::exists(f.dir.file("s---perc.img")));
  EXPECT_FALSE(f.analysis.mapRun);  // buffers released
}

TEST(CestDialogModel, ClosingDuringARunAsksAndAStoppedRunWritesNothing) {
  Fixture f(true, 64, 2);
  CestDialogModel& m = *f.model;
  m.pyramidMaps();
  ASSERT_TRUE(m.runGoing());
  EXPECT_EQ(m.progress.colour, CestDialogModel::ProgressBar::Colour::Green);
  EXPECT_FALSE(m.pyramidMapsEnabled);
  f.host.pumpUntil([&] { return m.controls.statusText != "running..."; });  // first progress
  EXPECT_EQ(m.controls.statusText.rfind("running... ", 0), 0u);

  // No: the window stays and the run goes on.
  f.prompts.answerConfirm(false);
  m.OnCancel();
  EXPECT_EQ(f.prompts.confirmations, std::vector<std::string>{kStopRunQuestion});
  EXPECT_EQ(f.host.destroyed, 0);
  EXPECT_TRUE(m.runGoing());
  // The source window asks the same; no again.
  f.prompts.answerConfirm(false);
  EXPECT_FALSE(m.sourceMayClose());
  EXPECT_TRUE(m.runUsesSeries(&f.series));

  // Yes: the run stops between pixels, nothing is written, then the window closes.
  f.prompts.answerConfirm(true);
  m.OnOK();
  EXPECT_EQ(f.host.destroyed, 0);
  f.host.pumpUntil([&] { return !m.runGoing(); });
  EXPECT_EQ(m.controls.statusText, "stopped!");
  EXPECT_EQ(f.host.destroyed, 1);
  EXPECT_EQ(f.host.closedSource, nullptr);
  for (const auto& entry : std::filesystem::directory_iterator(f.dir.path()))
    EXPECT_EQ(entry.path().filename().string().find("---"), std::string::npos) << entry.path();
  EXPECT_TRUE(m.sourceMayClose());
}

TEST(CestDialogModel, ClosingTheSourceWindowDuringARunClosesItOnceTheRunHasStopped) {
  Fixture f(true, 64, 2);
  CestDialogModel& m = *f.model;
  m.createMaps();
  f.prompts.answerConfirm(true);
  EXPECT_FALSE(m.sourceMayClose());
  f.host.pumpUntil([&] { return !m.runGoing(); });
  EXPECT_EQ(f.host.sourceCloses, 1);
  EXPECT_EQ(f.host.destroyed, 0);
  EXPECT_EQ(f.host.closedSource, nullptr);
}

TEST(CestDialogModel, ChartDataAsCsv) {
  ChartPicture chart;
  chart.series.push_back({ChartSeries::Kind::Line, "Z-spectrum", 4, true, {{-1.0, 0.25}, {1.0, 0.5}}});
  chart.series.push_back({ChartSeries::Kind::Points, "", 8, false, {{-1.0, 0.25}, {1.0, 0.5}}});
  chart.series.push_back({ChartSeries::Kind::Line, "fit", 2, true, {{-1.0, 0.125}}});
  EXPECT_EQ(chartDataCsv(chart),
            "Frequency [ppm],Z-spectrum,fit\n"
            "-1.000000,0.250000,0.125000\n"
            "1.000000,0.500000,\n");
}

}  // namespace
}  // namespace vorn
