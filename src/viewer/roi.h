#pragma once
// Regions of interest of a series view: ellipses inscribed in a dragged rectangle and
// free-hand polygons (even-odd rule), their statistics, erasing inside or outside, the
// text drawn next to them, and the two feeds of the CEST analysis (the mean signal of a
// region per dynamic and the signal of the pixel under the pointer).
//
// Geometry is in window coordinates of the view (screen pixels); ViewMapping (see
// view_mapping.h) turns a window point into a series pixel. A window point (x, y) lies
// inside a region when the centre of its pixel, (x + 0.5, y + 0.5), does:
//   - ellipse inscribed in the rectangle spanned by two corners a and b: with
//     l = min(ax, bx), r = max(ax, bx) (t, b likewise), centre ((l + r) / 2, (t + b) / 2)
//     and half axes (r - l) / 2, (b - t) / 2, the centre must satisfy
//     (dx / rx)^2 + (dy / ry)^2 <= 1. The rectangle covers columns l ... r - 1 and rows
//     t ... b - 1; a rectangle without width or height has no inside.
//   - polygon through the vertices and back to the first: an odd number of edge crossings
//     to one side (even-odd rule). Fewer than three vertices have no inside. At most
//     kMaxRoiVertices vertices are used.
// An axis-aligned rectangle from (0, 0) to (10, 10) therefore holds exactly the points
// with 0 <= x, y < 10, for both shapes' bounding boxes.
//
// Regions on image coordinates. A caller with image coordinates (for example a command
// line "--ellipse SLICE X0 Y0 X1 Y1", X = column, Y = row) uses the mapping of that one
// image at zoom 1 without scrolling:
//
//     const int64_t image0 = int64_t(slice) * series.dynamicCount;  // first dynamic
//     const ViewMapping map = ViewMapping::singleImage(series, image0);
//     const RoiRegion region = RoiRegion::ellipse({x0, y0}, {x1, y1});
//     std::vector<int32_t> roiSignal = regionSpectrum(series, map, region, image0);
//
// Window points are then image coordinates: the ellipse above is inscribed in columns
// x0 ... x1 - 1 and rows y0 ... y1 - 1 of that image. A polygon works the same way with
// RoiRegion::polygon({{x, y}, ...}).

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "series/series.h"
#include "viewer/view_mapping.h"

namespace vorn {

inline constexpr int kMaxRoiVertices = 10000;

// Window rectangle, left and top inclusive, right and bottom exclusive.
struct RoiRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
  friend bool operator==(const RoiRect&, const RoiRect&) = default;
};

class RoiRegion {
 public:
  enum class Kind { none, ellipse, polygon };

  RoiRegion() = default;  // no inside
  // The ellipse inscribed in the rectangle with opposite corners a and b (either order).
  static RoiRegion ellipse(WindowPoint a, WindowPoint b);
  // The polygon through the first kMaxRoiVertices vertices, closed, even-odd rule.
  static RoiRegion polygon(std::vector<WindowPoint> vertices);

  Kind kind() const { return kind_; }
  bool empty() const { return box_.empty(); }
  // Smallest rectangle holding every inside point (empty when the region is).
  RoiRect boundingBox() const { return box_; }
  bool contains(int32_t x, int32_t y) const;

  // The corners as given (ellipse) and the vertices used (polygon).
  WindowPoint corner0() const { return corner0_; }
  WindowPoint corner1() const { return corner1_; }
  const std::vector<WindowPoint>& vertices() const { return vertices_; }

  // Calls f(y, x0, x1) for every run of inside points x0 <= x < x1 on row y, rows in
  // increasing order, runs left to right, restricted to the rows and columns of `clip`.
  template <class F>
  void forEachSpan(const RoiRect& clip, F&& f) const;

 private:
  struct Edge {
    double x0, y0, x1, y1;  // y0 < y1
    int32_t firstRow, lastRow;  // rows whose centre line crosses the edge
  };
  // Inside runs of row y, appended to `out` as (begin, end) pairs.
  void rowSpans(int32_t y, const std::vector<const Edge*>& active, std::vector<double>& crossings,
                std::vector<std::pair<int32_t, int32_t>>& out) const;
  void ellipseRowSpan(int32_t y, std::vector<std::pair<int32_t, int32_t>>& out) const;
  void computeBox();

  Kind kind_ = Kind::none;
  WindowPoint corner0_, corner1_;
  std::vector<WindowPoint> vertices_;
  std::vector<Edge> edges_;  // sorted by firstRow
  RoiRect box_;
};

// Statistics of one region (the counted window points, see measureRegion).
struct RoiStatistics {
  int64_t n = 0;  // counted points with a value other than 0
  int64_t z = 0;  // counted points with the value 0
  double mean = 0.0;       // of the non-zero values; 0 when n = 0
  double deviation = 0.0;  // root of sum (v - mean)^2 / (n + z); 0 when n = 0
  int32_t minimum = 35000;   // over all counted points; 35000 when there are none
  int32_t maximum = -35000;  // -35000 when there are none
  bool erased = false;       // pixels were set to 0
};

enum class RoiEraseMode { none, inside, outside };

// A window point is counted when it lies inside the region, inside the mosaic
// (0 <= x + sx < N * columns * zoom and 0 <= y + sy < N * rows * zoom, single precision)
// and its pixel exists (index below imageCount * N^2). At zoom z every image pixel is
// counted about z^2 times, once per screen pixel.
//
// First pass: minimum, maximum, sum and n of the non-zero values, z. Then mean = sum / n
// and a second pass adds (v - mean)^2 over the same points, reading the values after an
// inner erase. Erase modes: inside sets every counted pixel to 0 (after the first pass has
// read them); outside sets to 0 every pixel of the mosaic that some window point outside
// the region maps to (an empty region clears every displayed tile). The statistics are
// taken before an outer erase.
RoiStatistics measureRegion(Series& series, const ViewMapping& mapping, const RoiRegion& region,
                            RoiEraseMode erase = RoiEraseMode::none);

// The lines drawn next to a region, with their positions. `anchor` is the release point
// for a free-hand region and the lower right corner (largest x and y) of the rectangle for
// an ellipse (see roiTextAnchor). Texts are UTF-8 ("±" is U+00B1).
//   "%.1f ± %.1f  (%d px)" at anchor.y, "min= %d max= %d" at +11, "(%d px-0)" at +22 only
//   when z > 0, and at +33, only when patientName starts with "scale =", the scaled line
//   "Scaled Int. = %.3f +- %.3f" with mean / s and deviation / s in single precision, s
//   being the number after the first eight characters of patientName.
struct RoiTextLine {
  std::string text;
  int32_t x = 0;
  int32_t y = 0;
};
std::vector<RoiTextLine> roiTextLines(const RoiStatistics& stats, const std::string& patientName,
                                      WindowPoint anchor);
WindowPoint roiTextAnchor(const RoiRegion& region, WindowPoint releasePoint);

// CEST region spectrum (the roiSignal feed). For a region drawn on image `image0` (the
// first dynamic of a slice), element k = 0 ... D - 1 is the mean of the non-zero values of
// image image0 + k over the region's counted points that lie on image0's tile, truncated
// toward zero; 0 where there is none or image image0 + k does not exist.
std::vector<int32_t> regionSpectrum(const Series& series, const ViewMapping& mapping,
                                    const RoiRegion& region, int64_t image0);

// Live pixel spectrum (pointer moves in online mode). When the point lies in the mosaic,
// its pixel exists and its image is a first dynamic (image index a multiple of D):
// `valid`, `pixelIndex` = q and signal[k] = pixels[q + k * N^2]. Otherwise signal holds
// D zeros. The signal always has D elements.
struct LivePixelSpectrum {
  bool valid = false;
  int64_t pixelIndex = 0;
  std::vector<int32_t> signal;
};
LivePixelSpectrum livePixelSpectrum(const Series& series, const ViewMapping& mapping, WindowPoint point);

// ---------------------------------------------------------------------------

template <class F>
void RoiRegion::forEachSpan(const RoiRect& clip, F&& f) const {
  const int32_t top = std::max(box_.top, clip.top);
  const int32_t bottom = std::min(box_.bottom, clip.bottom);
  if (box_.empty() || clip.empty() || top >= bottom) return;
  std::vector<std::pair<int32_t, int32_t>> spans;
  std::vector<double> crossings;
  std::vector<const Edge*> active;
  std::size_t nextEdge = 0;
  for (int32_t y = top; y < bottom; ++y) {
    spans.clear();
    if (kind_ == Kind::ellipse) {
      ellipseRowSpan(y, spans);
    } else {
      // Active edge list: edges enter in order of their first row and leave after their last.
      while (nextEdge < edges_.size() && edges_[nextEdge].firstRow <= y) {
        active.push_back(&edges_[nextEdge]);
        ++nextEdge;
      }
      std::erase_if(active, [y](const Edge* e) { return e->lastRow < y; });
      rowSpans(y, active, crossings, spans);
    }
    for (const auto& [b, e] : spans) {
      const int32_t x0 = std::max(b, clip.left);
      const int32_t x1 = std::min(e, clip.right);
      if (x0 < x1) f(y, x0, x1);
    }
  }
}

}  // namespace vorn
