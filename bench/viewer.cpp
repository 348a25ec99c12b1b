// Viewer speed: one full redraw (renderMosaic + composeSurface of a full 1024 x 768
// mosaic), a navigation step through a 2000-image series, and one region release with
// statistics at zoom 4 (CEST layout: one 128 x 128 tile shown 512 pixels wide), and a
// pointer move feeding the live pixel of the CEST analysis.

#include <benchmark/benchmark.h>

#include <cmath>

#include "cest/cest_analysis.h"
#include "series/series.h"
#include "viewer/rendering.h"
#include "viewer/roi.h"
#include "viewer/view_state.h"

#ifdef VORN_HAVE_PAINT
#include "paint/view_painter.h"
#endif

namespace vorn {
namespace {

Series benchSeries(int32_t n, int32_t s, int32_t d) {
  Series series;
  series.matrixSize = n;
  series.sliceCount = s;
  series.dynamicCount = d;
  series.pixels.resize(std::size_t(n) * n * s * d);
  uint32_t x = 12345;
  for (int16_t& v : series.pixels) {
    x = x * 1664525u + 1013904223u;
    v = int16_t((x >> 16) % 4000);
  }
  series.recomputeRange();
  series.windowLower = 100;
  series.windowUpper = 3500;
  series.colourTableIndex = 2;
  series.fitMosaicLayout();
  return series;
}

// 2000 images of 64 x 64: 16 x 12 tiles fill the canvas.
void BM_FullRedraw(benchmark::State& state) {
  Series doc = benchSeries(64, 40, 50);
  ViewState view;
  view.initialUpdate(doc);
  for (auto _ : state) {
    renderMosaic(view.canvas, view.mosaicSource(doc));
    composeSurface(view.canvas, view.colourTable, view.surface);
    benchmark::DoNotOptimize(view.surface.rgb.data());
  }
  state.counters["tiles"] = double(view.mosaicColumns * view.mosaicRows);
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond);

// The arrow-key step: next image, which redraws the whole mosaic.
void BM_NextImageStep(benchmark::State& state) {
  Series doc = benchSeries(64, 40, 50);
  ViewState view;
  view.initialUpdate(doc);
  for (auto _ : state) {
    if (view.nextImage(doc).repaint == Repaint::none) view.firstImage = 0;
    benchmark::DoNotOptimize(view.surface.rgb.data());
  }
}
BENCHMARK(BM_NextImageStep)->Unit(benchmark::kMillisecond);

ViewState cestView(Series& doc) {
  ViewState view;
  view.initialUpdate(doc);
  view.startCestAnalysis(doc);
  return view;
}

// Ellipse release over a 512 x 512 window box at zoom 4 (the whole tile).
void BM_RoiReleaseEllipseZoom4(benchmark::State& state) {
  Series doc = benchSeries(128, 2, 52);
  ViewState view = cestView(doc);
  const RoiRegion region = RoiRegion::ellipse({0, 0}, {512, 512});
  RoiStatistics st;
  for (auto _ : state) {
    st = measureRegion(doc, view.mapping(), region);
    benchmark::DoNotOptimize(st);
  }
  state.counters["points"] = double(st.n + st.z);
}
BENCHMARK(BM_RoiReleaseEllipseZoom4)->Unit(benchmark::kMillisecond);

// Free-hand release: a 2000-vertex wobbly outline across the 512 x 512 tile.
void BM_RoiReleaseFreehandZoom4(benchmark::State& state) {
  Series doc = benchSeries(128, 2, 52);
  ViewState view = cestView(doc);
  std::vector<WindowPoint> outline;
  for (int i = 0; i < 2000; ++i) {
    const double a = 2 * M_PI * i / 2000, r = 240 + 12 * std::sin(17 * a);
    outline.push_back({int32_t(256 + r * std::cos(a)), int32_t(256 + r * std::sin(a))});
  }
  RoiStatistics st;
  for (auto _ : state) {
    const RoiRegion region = RoiRegion::polygon(outline);
    st = measureRegion(doc, view.mapping(), region);
    benchmark::DoNotOptimize(st);
  }
  state.counters["points"] = double(st.n + st.z);
}
BENCHMARK(BM_RoiReleaseFreehandZoom4)->Unit(benchmark::kMillisecond);

// The whole CEST release: statistics, texts and the region spectrum over 52 dynamics.
void BM_CestRegionReleaseZoom4(benchmark::State& state) {
  Series doc = benchSeries(128, 2, 52);
  ViewState view = cestView(doc);
  for (auto _ : state) {
    view.leftButtonDown({0, 0}, 1);
    view.pointerMove(doc, {511, 511});
    const RegionResult r = view.leftButtonUp(doc, {511, 511});
    benchmark::DoNotOptimize(r.cestSignal);
  }
}
BENCHMARK(BM_CestRegionReleaseZoom4)->Unit(benchmark::kMillisecond);

// One pointer move in online mode over a 256 x 256 series with 52 dynamics: the readout,
// the live pixel's spectrum and its hand-over to the analysis (what runs for every mouse
// move while the chart follows with Z).
void BM_LivePixelMove256(benchmark::State& state) {
  Series doc = benchSeries(256, 1, 52);
  ViewState view = cestView(doc);
  view.liveSpectrumMode = 1;
  CestAnalysis analysis;
  analysis.open(doc);
  int32_t x = 0;
  for (auto _ : state) {
    x = (x + 7) % 512;
    const PointerFeedback f = view.pointerMove(doc, {x, 511 - x});
    if (f.liveSpectrum) analysis.setLivePixel(*f.liveSpectrum);
    benchmark::DoNotOptimize(analysis.roiSignal.data());
  }
}
BENCHMARK(BM_LivePixelMove256)->Unit(benchmark::kMicrosecond);

#ifdef VORN_HAVE_PAINT
// A repaint of the whole window at zoom 1 and 2 (stretch only, no overlays).
void BM_PaintView(benchmark::State& state) {
  ensureGuiApplication();
  Series doc = benchSeries(64, 40, 50);
  ViewState view;
  view.initialUpdate(doc);
  view.imageNumbersShown = 0;
  view.zoomFactor = float(state.range(0));
  const PaintScene scene = sceneFor(view, doc);
  QImage window(1280, 1024, QImage::Format_RGB888);
  for (auto _ : state) {
    QPainter painter(&window);
    paintView(painter, scene, QRect(0, 0, 1280, 1024));
    painter.end();
    benchmark::DoNotOptimize(window.bits());
  }
}
BENCHMARK(BM_PaintView)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
}  // namespace vorn

BENCHMARK_MAIN();
