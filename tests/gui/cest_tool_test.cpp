// The view side of the CEST analysis: command 32929 with the view's steps, the window and
// the region request; the region and live-pixel feeds; the end of the view's feeds when
// the window closes; and the end of a map run (source closed, maps and source opened).

#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>
#include <chrono>
#include <filesystem>

#include "app/command_table.h"
#include "app/document_manager.h"
#include "app/scripted_prompts.h"
#include "desktop/cest/cest_dialog.h"
#include "desktop/cest/cest_tool.h"
#include "cest/sample_series.h"
#include "gui/widget_application.h"
#include "series/series_file.h"
#include "support/test_support.h"
#include "viewer/view_state.h"

namespace vorn {
namespace {

struct FakeView : QWidget, ViewWindow {
  std::vector<ViewResponse> responses;
  void showResponse(const ViewResponse& r) override { responses.push_back(r); }
};

// The application object comes before any widget of the fixture.
struct WithApplication {
  WithApplication() { test::widgetApplication(); }
};

struct Fixture : WithApplication {
  test::TempDir dir;
  ScriptedPrompts prompts;
  DocumentManager documents;
  ShellState shell;
  CVelmorDoc* doc = nullptr;
  ViewState view;
  FakeView window;
  CommandContext context;

  explicit Fixture(int32_t n = 16, int32_t slices = 1) {
    SampleOptions options;
    options.matrixSize = n;
    options.sliceCount = slices;
    const SampleTruth truth = sampleTruth(options);
    Series sample = makeSampleSeries(truth);
    EXPECT_TRUE(writeSeriesFile(dir.file("s.img"), sample));
    doc = documents.open(dir.file("s.img"), prompts);
    EXPECT_NE(doc, nullptr);
    view.initialUpdate(doc->series);
    context.documents = &documents;
    context.prompts = &prompts;
    context.shell = &shell;
    context.document = doc;
    context.view = &view;
    context.viewWindow = &window;
  }
};

TEST(CestTool, TheCommandOpensTheWindowAndTheViewFeedsIt) {
  Fixture f;
  ASSERT_TRUE(commandRegistry().route(command_id::kCestAnalysis, f.context));
  CestTool* tool = CestTool::of(&f.window);
  ASSERT_NE(tool, nullptr);
  ASSERT_NE(tool->dialog(), nullptr);
  EXPECT_TRUE(tool->dialog()->isVisible());
  EXPECT_EQ(tool->dialog()->parent(), nullptr);
  EXPECT_EQ(f.prompts.messages.back(), "Select ROI within slice \ncorresponding to first time point!");
  EXPECT_EQ(f.view.cestRoiPending, 1);
  EXPECT_FLOAT_EQ(f.view.zoomFactor, 512.0f / 16.0f);
  EXPECT_EQ(f.view.mosaicColumns, 1);
  EXPECT_EQ(tool->roiWanted(), 1);
  EXPECT_EQ(tool->analysis.dynamicCount, f.doc->series.dynamicCount);
  EXPECT_EQ(tool->analysis.cestDocument, &f.doc->series);

  // A second command raises the same window.
  CestAnalysisDialog* first = tool->dialog();
  commandRegistry().route(command_id::kCestAnalysis, f.context);
  EXPECT_EQ(tool->dialog(), first);

  // The region feed draws the spectrum; the live pixel shows its index.
  std::vector<int32_t> signal(f.doc->series.dynamicCount, 800);
  signal[0] = 1000;
  tool->regionSignal(signal);
  EXPECT_DOUBLE_EQ(tool->analysis.spectrumValues[0], 0.2);
  EXPECT_EQ(tool->analysis.chart.series.size(), 2u);
  LivePixelSpectrum live;
  live.valid = true;
  live.pixelIndex = 77;
  live.signal = signal;
  tool->livePixel(live);
  EXPECT_EQ(tool->dialog()->findChild<QLabel*>("1298")->text(), "77");

  // "Online" switches the view's live-pixel mode; closing the window ends both feeds.
  tool->dialog()->model().onlineClicked();
  EXPECT_EQ(f.view.liveSpectrumMode, 1);
  tool->dialog()->reject();
  EXPECT_EQ(tool->dialog(), nullptr);
  EXPECT_EQ(f.view.cestRoiPending, 0);
  EXPECT_EQ(f.view.liveSpectrumMode, 0);
  EXPECT_EQ(tool->roiWanted(), 0);
  QCoreApplication::processEvents();
}

TEST(CestTool, TheEndOfAMapRunClosesTheSourceAndOpensTheMapsAndTheSource) {
  Fixture f;
  commandRegistry().route(command_id::kCestAnalysis, f.context);
  CestTool* tool = CestTool::of(&f.window);
  ASSERT_NE(tool, nullptr);
  const std::string map = f.dir.file("s---x-ampl.img");
  std::filesystem::copy_file(f.dir.file("s.img"), map);
  tool->finishMapRun(&f.doc->series, {map, f.dir.file("s.img")});
  EXPECT_EQ(f.documents.documents().size(), 1u);
  QCoreApplication::processEvents();
  ASSERT_EQ(f.documents.documents().size(), 2u);
  EXPECT_EQ(f.documents.documents()[0]->GetPathName(), map);
  EXPECT_EQ(f.documents.documents()[1]->GetPathName(), f.dir.file("s.img"));
}

TEST(CestTool, ClosingTheSeriesDuringARunAsksAndClosesItOnceTheRunHasStopped) {
  Fixture f(64, 2);
  commandRegistry().route(command_id::kCestAnalysis, f.context);
  CestTool* tool = CestTool::of(&f.window);
  ASSERT_NE(tool, nullptr);
  tool->dialog()->model().createMaps();
  ASSERT_TRUE(tool->dialog()->model().runGoing());
  // No: the series stays open and the run goes on.
  f.prompts.answerConfirm(false);
  EXPECT_FALSE(f.documents.close(f.doc, f.prompts));
  EXPECT_TRUE(f.documents.contains(f.doc));
  EXPECT_TRUE(tool->dialog()->model().runGoing());
  // Yes: the run stops, and then the series closes; nothing was written.
  f.prompts.answerConfirm(true);
  EXPECT_FALSE(f.documents.close(f.doc, f.prompts));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (f.documents.contains(f.doc) && std::chrono::steady_clock::now() < end)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_FALSE(f.documents.contains(f.doc));
  EXPECT_EQ(f.prompts.confirmations.size(), 2u);
  for (const auto& entry : std::filesystem::directory_iterator(f.dir.path()))
    EXPECT_EQ(entry.path().filename().string().find("---"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace vorn
