/*
 * Runs the series window's steps without a window, for the command line. It fits the spectrum of a
 * picked pixel or ellipse, reads one pixel's stored fit from a results file, and builds and
 * renders a view state from a request. The two analysis functions check their indices against the
 * series and return a failure before touching the analysis. Only after that do they open the
 * analysis on the series and feed it a spectrum or results.
 */
#include "app/view_sessions.h"

#include "viewer/view_mapping.h"

namespace vorn {

Expected<SpectrumFit> fitPickedSpectrum(CestAnalysis& analysis, const Series& series, const SpectrumPick& pick) {
  using Result = Expected<SpectrumFit>;
  if (pick.slice < 0 || pick.slice >= series.sliceCount) return Result::failure("slice outside the series");
  analysis.open(series);
  // Images run slice by slice, dynamicCount per slice; for example, slice 2 with 10 dynamics
  // starts at image 20.
  const int64_t image0 = int64_t(pick.slice) * series.dynamicCount;
  const ViewMapping mapping = ViewMapping::singleImage(series, image0);
  // A pixel wins over an ellipse; with neither, no spectrum is fed before computeZSpectrum.
  if (pick.pixel) {
    const WindowPoint p = *pick.pixel;
    // The image is square, so both coordinates share the bound matrixSize.
    if (p.y < 0 || p.y >= series.matrixSize || p.x < 0 || p.x >= series.matrixSize)
      return Result::failure("pixel outside the image");
    analysis.setLivePixel(livePixelSpectrum(series, mapping, p));
  } else if (pick.ellipse) {
    const RoiRegion region = RoiRegion::ellipse(pick.ellipse->first, pick.ellipse->second);
    analysis.setRoiSignal(regionSpectrum(series, mapping, region, image0));
  }
  if (Status st = analysis.computeZSpectrum(); !st) return Result::failure(st.message);
  return analysis.fitSpectrum();
}

Expected<StoredFit> showStoredFit(CestAnalysis& analysis, const Series& series, const std::string& resultsPath,
                                  int32_t slice, int32_t row, int32_t column) {
  using Result = Expected<StoredFit>;
  if (slice < 0 || slice >= series.sliceCount || row < 0 || row >= series.matrixSize || column < 0 ||
      column >= series.matrixSize)
    return Result::failure("pixel outside the series");
  analysis.open(series);
  if (Status st = analysis.readResults(resultsPath, series); !st) return Result::failure(st.message);
  // The pixel as online mode picks it: on the first dynamic of its slice.
  const int64_t area = int64_t(series.matrixSize) * series.matrixSize;
  // Example: slice 1, row 2, column 3, 10 dynamics, N = 4 gives 1*10*16 + 2*4 + 3 = 171.
  analysis.onlinePixel = int64_t(slice) * series.dynamicCount * area + int64_t(row) * series.matrixSize + column;
  return analysis.takeStoredFit(&series);
}

ViewState viewForRequest(Series& doc, const ViewRequest& r) {
  // These writes change the series itself, before initialUpdate reads them.
  if (r.firstImage) doc.firstImage = *r.firstImage;
  if (r.mosaicColumns) doc.mosaicColumns = *r.mosaicColumns;
  if (r.mosaicRows) doc.mosaicRows = *r.mosaicRows;
  if (r.colourTableIndex) doc.colourTableIndex = int16_t(*r.colourTableIndex);
  ViewState view;
  view.initialUpdate(doc);
  // Without a window request the canvas and surface stay as initialUpdate left them.
  if (r.window) {
    view.windowLower = r.window->first;
    view.windowUpper = r.window->second;
    clearCanvas(view.canvas);
    renderMosaic(view.canvas, view.mosaicSource(doc));
    composeSurface(view.canvas, view.colourTable, view.surface);
  }
  // Zoom and overlay flags are only assigned; nothing is rendered again for them.
  view.zoomFactor = r.zoomFactor;
  view.imageInfoShown = r.imageInfoShown;
  view.colourBarShown = r.colourBarShown;
  view.imageNumbersShown = r.imageNumbersShown;
  return view;
}

}  // namespace vorn
