// The series window's speed on the offscreen platform: opening a 256 x 256 series of 30
// slices x 52 dynamics until its first picture is painted (read, initial update, paint of
// a 1024 x 768 window), and one paging step (next image: render and colour the full
// 1024 x 768 mosaic, then paint the window) at zoom 1 and 2.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/command_table.h"
#include "app/document_manager.h"
#include "app/scripted_prompts.h"
#include "series/series_file.h"
#include "desktop/viewer/velmor_view.h"

namespace vorn {
namespace {

const std::string& seriesPath() {
  static const std::string path = [] {
    const auto file = std::filesystem::temp_directory_path() / ("vorn-bench-desktop-" + std::to_string(getpid()) + ".img");
    Series s;
    s.matrixSize = 256;
    s.sliceCount = 30;
    s.dynamicCount = 52;
    s.pixels.resize(std::size_t(256) * 256 * 30 * 52);
    uint32_t x = 2024;
    for (int16_t& v : s.pixels) {
      x = x * 1664525u + 1013904223u;
      v = int16_t((x >> 16) % 4000);
    }
    s.windowLower = 0;
    s.windowUpper = 4096;
    s.colourTableIndex = 1;
    s.mosaicColumns = 4;  // the full 1024 x 768 canvas
    s.mosaicRows = 3;
    if (!writeSeriesFile(file.string(), s)) std::abort();
    std::atexit([] { std::filesystem::remove(seriesPath()); });
    return file.string();
  }();
  return path;
}

// Read, initial update and the first paint of a 1024 x 768 window.
void BM_OpenUntilFirstPicture(benchmark::State& state) {
  const std::string path = seriesPath();
  ScriptedPrompts prompts;
  for (auto _ : state) {
    DocumentManager documents;
    CVelmorDoc* doc = documents.open(path, prompts);
    CVelmorView view(*doc, prompts);
    view.resize(1024 + 20, 768 + 20);
    view.OnInitialUpdate();
    QImage picture = view.paintedPicture();
    benchmark::DoNotOptimize(picture.constBits());
    view.detach();
  }
}
BENCHMARK(BM_OpenUntilFirstPicture)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One "next image" step with its repaint, at the zoom given.
void BM_PagingStep(benchmark::State& state) {
  ScriptedPrompts prompts;
  DocumentManager documents;
  CVelmorDoc* doc = documents.open(seriesPath(), prompts);
  CVelmorView view(*doc, prompts);
  view.resize(1024 + 20, 768 + 20);
  view.OnInitialUpdate();
  CommandContext context;
  context.documents = &documents;
  context.prompts = &prompts;
  context.document = doc;
  context.view = &view.state();
  context.viewWindow = &view;
  // Zoom + in steps of 0.1 up to the zoom asked for (ten steps to 2.0).
  for (int i = 0; i < (int(state.range(0)) - 1) * 10; ++i) commandRegistry().route(32796, context);
  const int last = int(view.state().imageCount()) - 12;
  for (auto _ : state) {
    if (view.state().firstImage >= last) {
      state.PauseTiming();
      view.state().firstImage = 0;
      state.ResumeTiming();
    }
    commandRegistry().route(32771, context);
    QImage picture = view.paintedPicture();
    benchmark::DoNotOptimize(picture.constBits());
    prompts.log.clear();
  }
  state.counters["zoom"] = view.state().zoomFactor;
  view.detach();
}
BENCHMARK(BM_PagingStep)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorn

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
