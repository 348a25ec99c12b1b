#pragma once
// Sequences of the series window that the command line runs without a window: the
// spectrum a picked pixel or a released region feeds into the CEST analysis and its fit,
// the stored fit of a pixel from a results file, and the view state whose picture the
// window would paint for a series. The window runs the same steps through its events;
// vorn-cli cest-fit, cest-show and render call these.

#include <optional>
#include <string>

#include "cest/cest_analysis.h"
#include "series/result.h"
#include "series/series.h"
#include "viewer/roi.h"
#include "viewer/view_state.h"

namespace vorn {

// A pixel (row, column) or an ellipse (corners in image coordinates, x = column) on the
// first dynamic of a slice, as the window picks it with one image shown at zoom 1.
struct SpectrumPick {
  int32_t slice = 0;
  std::optional<WindowPoint> pixel;  // x = column, y = row
  std::optional<std::pair<WindowPoint, WindowPoint>> ellipse;
};

// Opens the analysis on `series`, feeds it the pick's spectrum (online pixel or region
// mean per dynamic), builds the Z-spectrum and fits it as "Do fit" does. Refuses a slice
// or pixel outside the series ("slice outside the series", "pixel outside the image").
Expected<SpectrumFit> fitPickedSpectrum(CestAnalysis& analysis, const Series& series, const SpectrumPick& pick);

// Opens the analysis on `series`, loads the results file and takes the stored fit of the
// pixel as the Y key does with that pixel picked online ("pixel outside the series" when
// it is not in the series).
Expected<StoredFit> showStoredFit(CestAnalysis& analysis, const Series& series, const std::string& resultsPath,
                                  int32_t slice, int32_t row, int32_t column);

// The state a new view of `doc` starts with, then changed as asked: the stored display
// fields replaced first (first image, layout, colour table; the view then takes them as
// it opens), the window set after the initial update (and the mosaic rendered with it),
// the zoom and overlays last.
struct ViewRequest {
  std::optional<int32_t> firstImage, mosaicColumns, mosaicRows, colourTableIndex;
  std::optional<std::pair<int16_t, int16_t>> window;  // lower, upper
  float zoomFactor = 1.0f;
  bool imageInfoShown = false;
  bool colourBarShown = false;
  bool imageNumbersShown = true;
};
ViewState viewForRequest(Series& doc, const ViewRequest& request);

}  // namespace vorn
