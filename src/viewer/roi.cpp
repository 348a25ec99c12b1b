/*
 * Turns regions drawn in window coordinates into runs of inside points, then into series pixels,
 * statistics and edits. The ellipse and polygon factories store the shape and call computeBox,
 * which fixes the bounding box that forEachSpan (in the header) uses to limit its row scan;
 * ellipseRowSpan and rowSpans give the inside runs of one row. forEachCounted intersects those
 * runs with the mosaic, maps each column once and each row once, and hands every existing pixel to
 * a callback. measureRegion, regionSpectrum and the erase modes are all built on it, so they count
 * exactly the same window points.
 */
#include "viewer/roi.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace vorn {

namespace {

// Half the int32 range on each side, so right - left (2147483647) still fits in int32; used as a
// clip that restricts no realistic region.
constexpr RoiRect kEverywhere{INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2};

// Clamps to the same half range as kEverywhere; NaN fails the first test and becomes the lower
// bound, and 3e9 becomes 1073741823.
int32_t clampToInt32(double v) {
  if (!(v > double(INT32_MIN / 2))) return INT32_MIN / 2;
  if (v > double(INT32_MAX / 2)) return INT32_MAX / 2;
  return int32_t(v);
}

// Output longer than 255 characters is cut to what snprintf wrote; an encoding error gives an
// empty string.
std::string format(const char* fmt, auto... args) {
  char buffer[256];
  const int n = std::snprintf(buffer, sizeof buffer, fmt, args...);
  if (n < 0) return {};
  return std::string(buffer, std::min<std::size_t>(std::size_t(n), sizeof buffer - 1));
}

// The window points whose mosaic coordinates (x + sx, y + sy) can lie inside the mosaic.
RoiRect mosaicWindowRect(const ViewMapping& m) {
  // Example: a mosaic width of 512.5 and scrollX 100 give columns -100 ... 412 (right =
  // ceil(512.5) - 100 = 413, exclusive). A zero or negative matrix size, or a zoom that is zero,
  // negative or NaN, gives an empty rectangle.
  if (m.matrixSize <= 0 || !(m.zoomFactor > 0.0f)) return {};
  const double w = std::ceil(double(m.mosaicWidth()));
  const double h = std::ceil(double(m.mosaicHeight()));
  return {clampToInt32(-double(m.scrollX)), clampToInt32(-double(m.scrollY)),
          clampToInt32(w - double(m.scrollX)), clampToInt32(h - double(m.scrollY))};
}

// Number of pixel values a region may touch: the mapping's images, bounded by the store.
int64_t pixelLimit(const Series& series, const ViewMapping& m) {
  // Computed in 64 bits so that imageCount * N^2 cannot overflow int32.
  const int64_t n2 = int64_t(m.matrixSize) * m.matrixSize;
  return std::min<int64_t>(m.imageCount * n2, int64_t(series.pixels.size()));
}

// Calls f(q, location) for every counted window point of the region: inside the region,
// inside the mosaic and on an existing pixel. The mapping of each column and row is
// computed once per scan; points are mapped exactly as mapPointToPixel does.
template <class F>
void forEachCounted(const Series& series, const ViewMapping& m, const RoiRegion& region, F&& f) {
  const float width = m.mosaicWidth();
  const float height = m.mosaicHeight();
  const int64_t limit = pixelLimit(series, m);
  const RoiRect mosaic = mosaicWindowRect(m);
  const RoiRect box = region.boundingBox();
  // Intersecting with the mosaic first keeps the column table and the row scan no larger than the
  // visible mosaic.
  const RoiRect clip{std::max(mosaic.left, box.left), std::max(mosaic.top, box.top),
                     std::min(mosaic.right, box.right), std::min(mosaic.bottom, box.bottom)};
  if (clip.empty()) return;
  std::vector<MappedAxis> columns(std::size_t(clip.right - clip.left));
  for (int32_t x = clip.left; x < clip.right; ++x) {
    MappedAxis a = mapAxis(x, m.scrollX, m.zoomFactor, m.matrixSize);
    // The float test against the mosaic width is the same as in the header's definition of a
    // counted point, so a column that mapAxis accepts can still be dropped here.
    if (!(float(int64_t(x) + m.scrollX) < width)) a.valid = false;
    columns[std::size_t(x - clip.left)] = a;
  }
  region.forEachSpan(clip, [&](int32_t y, int32_t x0, int32_t x1) {
    // Rows at or beyond the mosaic height are skipped whole before any mapping is done.
    if (!(float(int64_t(y) + m.scrollY) < height)) return;
    const MappedAxis row = mapAxis(y, m.scrollY, m.zoomFactor, m.matrixSize);
    for (int32_t x = x0; x < x1; ++x) {
      const MappedAxis& column = columns[std::size_t(x - clip.left)];
      if (!column.valid) continue;
      const PixelLocation p = combineAxes(m, column, row);
      if (!p.inMosaic || !p.exists || p.pixelIndex >= limit) continue;
      f(p.pixelIndex, p);
    }
  });
}

}  // namespace

// ---------------------------------------------------------------------------
// Geometry

RoiRegion RoiRegion::ellipse(WindowPoint a, WindowPoint b) {
  RoiRegion r;
  r.kind_ = Kind::ellipse;
  r.corner0_ = a;
  r.corner1_ = b;
  r.computeBox();
  return r;
}

RoiRegion RoiRegion::polygon(std::vector<WindowPoint> vertices) {
  RoiRegion r;
  r.kind_ = Kind::polygon;
  // Extra vertices are dropped, so the polygon closes from the last kept vertex back to the first.
  if (vertices.size() > std::size_t(kMaxRoiVertices)) vertices.resize(kMaxRoiVertices);
  r.vertices_ = std::move(vertices);
  const std::size_t count = r.vertices_.size();
  if (count >= 3) {
    for (std::size_t i = 0; i < count; ++i) {
      const WindowPoint& a = r.vertices_[i];
      const WindowPoint& b = r.vertices_[(i + 1) % count];
      if (a.y == b.y) continue;  // horizontal edges cross no row centre line
      Edge e{};
      // Orienting each edge so that y0 < y1 lets firstRow and lastRow be derived the same way for
      // both directions.
      if (a.y < b.y) {
        e = {double(a.x), double(a.y), double(b.x), double(b.y), 0, 0};
      } else {
        e = {double(b.x), double(b.y), double(a.x), double(a.y), 0, 0};
      }
      // Rows y whose centre line y + 0.5 lies in [y0, y1): each vertex counts once.
      e.firstRow = int32_t(std::ceil(e.y0 - 0.5));
      // Example: an edge from y = 2 to y = 5 gives firstRow = ceil(1.5) = 2 and lastRow =
      // ceil(4.5) - 1 = 4; the row centres 2.5, 3.5 and 4.5 lie in [2, 5).
      e.lastRow = int32_t(std::ceil(e.y1 - 0.5)) - 1;
      if (e.firstRow <= e.lastRow) r.edges_.push_back(e);
    }
    // forEachSpan admits edges into its active list in this order and stops at the first edge that
    // starts below the current row.
    std::sort(r.edges_.begin(), r.edges_.end(),
              [](const Edge& p, const Edge& q) { return p.firstRow < q.firstRow; });
  }
  r.computeBox();
  return r;
}

void RoiRegion::ellipseRowSpan(int32_t y, std::vector<std::pair<int32_t, int32_t>>& out) const {
  const int32_t l = std::min(corner0_.x, corner1_.x), r = std::max(corner0_.x, corner1_.x);
  const int32_t t = std::min(corner0_.y, corner1_.y), b = std::max(corner0_.y, corner1_.y);
  // A rectangle without width or height, or a row outside t ... b - 1, adds no run.
  if (r <= l || b <= t || y < t || y >= b) return;
  const double cx = (double(l) + double(r)) / 2.0, cy = (double(t) + double(b)) / 2.0;
  const double rx = (double(r) - double(l)) / 2.0, ry = (double(b) - double(t)) / 2.0;
  const double dy = (double(y) + 0.5 - cy) / ry;
  const double d2 = 1.0 - dy * dy;
  if (d2 < 0.0) return;
  const double hw = rx * std::sqrt(d2);
  // Column x is inside when |x + 0.5 - cx| <= hw. Corners (0, 0) and (10, 10) on row 0 give dy =
  // -0.9 and hw ≈ 2.18, so x0 = ceil(2.32) = 3, x1 = floor(6.68) + 1 = 7, and the run is 3 ... 6.
  // On row 4 the run is 0 ... 9.
  const int32_t x0 = std::max<int32_t>(l, int32_t(std::ceil(cx - hw - 0.5)));
  const int32_t x1 = std::min<int32_t>(r, int32_t(std::floor(cx + hw - 0.5)) + 1);
  if (x0 < x1) out.emplace_back(x0, x1);
}

void RoiRegion::rowSpans(int32_t y, const std::vector<const Edge*>& active, std::vector<double>& crossings,
                         std::vector<std::pair<int32_t, int32_t>>& out) const {
  crossings.clear();
  const double yc = double(y) + 0.5;
  for (const Edge* e : active) {
    // `active` may hold edges that do not cover y (contains passes every edge), so each edge is
    // filtered by its own row range.
    if (y < e->firstRow || y > e->lastRow) continue;
    crossings.push_back(e->x0 + (yc - e->y0) * (e->x1 - e->x0) / (e->y1 - e->y0));
  }
  std::sort(crossings.begin(), crossings.end());
  // Even-odd: the centre x + 0.5 is inside between crossings 2k and 2k + 1.
  for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
    // The first column whose centre lies at or right of a crossing is ceil(c - 0.5). Crossings 2.0
    // and 7.0 give columns 2 ... 6, with centres 2.5 ... 6.5. A trailing unpaired crossing is
    // ignored.
    const int32_t x0 = clampToInt32(std::ceil(crossings[i] - 0.5));
    const int32_t x1 = clampToInt32(std::ceil(crossings[i + 1] - 0.5));
    if (x0 < x1) out.emplace_back(x0, x1);
  }
}

// Builds the runs of row y alone. For a polygon this tests every edge, so each call costs time
// linear in the edge count.
bool RoiRegion::contains(int32_t x, int32_t y) const {
  if (box_.empty() || x < box_.left || x >= box_.right || y < box_.top || y >= box_.bottom) return false;
  std::vector<std::pair<int32_t, int32_t>> spans;
  if (kind_ == Kind::ellipse) {
    ellipseRowSpan(y, spans);
  } else {
    std::vector<const Edge*> active;
    for (const Edge& e : edges_) active.push_back(&e);
    std::vector<double> crossings;
    rowSpans(y, active, crossings, spans);
  }
  for (const auto& [b, e] : spans)
    if (x >= b && x < e) return true;
  return false;
}

// The ellipse box is its corner rectangle. The polygon box is the extent of its actual inside
// runs, which can be smaller than the vertices' box.
void RoiRegion::computeBox() {
  box_ = {};
  if (kind_ == Kind::ellipse) {
    const RoiRect r{std::min(corner0_.x, corner1_.x), std::min(corner0_.y, corner1_.y),
                    std::max(corner0_.x, corner1_.x), std::max(corner0_.y, corner1_.y)};
    if (!r.empty()) box_ = r;
    return;
  }
  if (edges_.empty()) return;
  // Scan the rows the edges cover; the box is the extent of the inside runs.
  int32_t top = INT32_MAX, bottom = INT32_MIN;
  for (const Edge& e : edges_) {
    top = std::min(top, e.firstRow);
    bottom = std::max(bottom, e.lastRow + 1);
  }
  // When the edges span more than 2^22 rows, the box uses the vertices' x extent and the edges'
  // rows, and no scan is done.
  if (int64_t(bottom) - top > (int64_t(1) << 22)) {
    // Far beyond any window: take the vertices' box instead of scanning millions of rows.
    int32_t left = INT32_MAX, right = INT32_MIN;
    for (const WindowPoint& v : vertices_) {
      left = std::min(left, v.x);
      right = std::max(right, v.x);
    }
    box_ = {left, top, right, bottom};
    return;
  }
  // A provisional box that is wide in x is needed because forEachSpan clips its rows to box_;
  // without it the scan would see no rows.
  box_ = {INT32_MIN / 2, top, INT32_MAX / 2, bottom};
  RoiRect found{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  forEachSpan(kEverywhere, [&](int32_t y, int32_t x0, int32_t x1) {
    found.left = std::min(found.left, x0);
    found.right = std::max(found.right, x1);
    found.top = std::min(found.top, y);
    found.bottom = std::max(found.bottom, y + 1);
  });
  // A polygon whose runs are all empty gets an empty box, so empty() and every scan treat it as
  // having no inside.
  box_ = found.empty() ? RoiRect{} : found;
}

// ---------------------------------------------------------------------------
// Statistics and erasing

RoiStatistics measureRegion(Series& series, const ViewMapping& m, const RoiRegion& region, RoiEraseMode erase) {
  RoiStatistics st;
  double sum = 0.0;
  int16_t* px = series.pixels.data();
  forEachCounted(series, m, region, [&](int64_t q, const PixelLocation&) {
    const int32_t v = px[q];
    st.minimum = std::min(st.minimum, v);
    st.maximum = std::max(st.maximum, v);
    // Zero values are counted in z and take part in the minimum and maximum, but not in the sum or
    // the mean.
    if (v != 0) {
      sum += v;
      ++st.n;
    } else {
      ++st.z;
    }
  });
  // The inner erase follows the first pass: at a zoom above 1 several window points share
  // one pixel, and each of them must read the value it had before the release.
  if (erase == RoiEraseMode::inside) {
    forEachCounted(series, m, region, [&](int64_t q, const PixelLocation&) {
      px[q] = 0;
      st.erased = true;
    });
  }
  st.mean = st.n > 0 ? sum / double(st.n) : 0.0;
  if (st.n > 0) {
    double squares = 0.0;
    forEachCounted(series, m, region, [&](int64_t q, const PixelLocation&) {
      const double d = double(px[q]) - st.mean;
      squares += d * d;
    });
    // Zero points are in the divisor. Values 4, 0 and 8 give n = 2, mean = 6 and squares = 4 + 36
    // + 4 = 44, so the deviation is sqrt(44 / 3) ≈ 3.83.
    st.deviation = std::sqrt(squares / double(st.n + st.z));
  }

  if (erase == RoiEraseMode::outside) {
    // Every window point of the mosaic outside the region clears its pixel. The inside runs
    // of each row are collected first, then the gaps between them are cleared.
    const RoiRect rect = mosaicWindowRect(m);
    if (rect.empty()) return st;
    std::vector<std::vector<std::pair<int32_t, int32_t>>> rows(std::size_t(rect.bottom - rect.top));
    region.forEachSpan(rect, [&](int32_t y, int32_t x0, int32_t x1) {
      rows[std::size_t(y - rect.top)].emplace_back(x0, x1);
    });
    const float width = m.mosaicWidth();
    const float height = m.mosaicHeight();
    const int64_t limit = pixelLimit(series, m);
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
      // y + sy only grows from row to row, so once one row is past the mosaic height, every later
      // row is too.
      if (!(float(int64_t(y) + m.scrollY) < height)) break;
      const auto& spans = rows[std::size_t(y - rect.top)];
      std::size_t s = 0;
      for (int32_t x = rect.left; x < rect.right; ++x) {
        if (!(float(int64_t(x) + m.scrollX) < width)) break;
        while (s < spans.size() && spans[s].second <= x) ++s;
        if (s < spans.size() && x >= spans[s].first) {
          // After ++x the loop resumes at the run's end column, its first outside point.
          x = spans[s].second - 1;  // skip the inside run
          continue;
        }
        // Each outside point is mapped on its own, because its row and column need not share a
        // precomputed mapping.
        const PixelLocation p = mapPointToPixel(m, x, y);
        if (!p.inMosaic || !p.exists || p.pixelIndex >= limit) continue;
        px[p.pixelIndex] = 0;
        st.erased = true;
      }
    }
  }
  return st;
}

// ---------------------------------------------------------------------------
// Text

std::vector<RoiTextLine> roiTextLines(const RoiStatistics& st, const std::string& patientName, WindowPoint a) {
  std::vector<RoiTextLine> lines;
  lines.push_back({format("%.1f \xC2\xB1 %.1f  (%lld px)", st.mean, st.deviation, (long long)st.n), a.x, a.y});
  lines.push_back({format("min= %d max= %d", st.minimum, st.maximum), a.x, a.y + 11});
  if (st.z > 0) lines.push_back({format("(%lld px-0)", (long long)st.z), a.x, a.y + 22});
  // compare with position 0 does not throw on names shorter than seven characters; it simply
  // reports a mismatch.
  if (patientName.compare(0, 7, "scale =") == 0 && patientName.size() >= 7) {
    const double s = patientName.size() > 8 ? std::strtod(patientName.c_str() + 8, nullptr) : 0.0;
    const float scaledMean = float(st.mean / s);
    const float scaledDeviation = float(st.deviation / s);
    lines.push_back({format("Scaled Int. = %.3f +- %.3f", double(scaledMean), double(scaledDeviation)), a.x,
                     a.y + 33});
  }
  return lines;
}

WindowPoint roiTextAnchor(const RoiRegion& region, WindowPoint releasePoint) {
  // A polygon, or a region with no shape, is labelled at the release point.
  if (region.kind() != RoiRegion::Kind::ellipse) return releasePoint;
  return {std::max(region.corner0().x, region.corner1().x), std::max(region.corner0().y, region.corner1().y)};
}

// ---------------------------------------------------------------------------
// CEST feeds

std::vector<int32_t> regionSpectrum(const Series& series, const ViewMapping& m, const RoiRegion& region,
                                    int64_t image0) {
  const int32_t d = series.dynamicCount;
  // With no dynamics the result is empty; past this point it always has D elements.
  if (d <= 0) return {};
  std::vector<int32_t> signal(std::size_t(d), 0);
  const int64_t n2 = int64_t(m.matrixSize) * m.matrixSize;
  if (n2 <= 0 || image0 < 0) return signal;
  // How many counted window points fall on each pixel of image0's tile (several at a zoom
  // above 1); each dynamic is then one pass over those pixels.
  std::vector<int32_t> hits(std::size_t(n2), 0);
  bool any = false;
  forEachCounted(series, m, region, [&](int64_t q, const PixelLocation& p) {
    if (p.image != image0) return;  // only the tile the region was drawn on
    // Because p.image equals image0, this is the pixel's offset within image0, which is also its
    // offset within each later dynamic.
    ++hits[std::size_t(q - image0 * n2)];
    any = true;
  });
  if (!any) return signal;
  const int64_t limit = pixelLimit(series, m);
  const int16_t* px = series.pixels.data();
  for (int32_t k = 0; k < d; ++k) {
    const int64_t base = (image0 + k) * n2;
    // Images are stored one after another, so once one dynamic lies past the limit every later one
    // does too; their elements stay 0.
    if (base + n2 > limit) break;
    double sum = 0.0;
    int64_t count = 0;
    for (int64_t i = 0; i < n2; ++i) {
      const int32_t h = hits[std::size_t(i)];
      const int16_t v = px[base + i];
      // Weighting by hits makes each window point count once, as in measureRegion. Example: a
      // pixel hit four times at zoom 2 with value 100 and another hit four times with value 0 give
      // 400 / 4 = 100.
      if (h != 0 && v != 0) {
        sum += double(v) * h;
        count += h;
      }
    }
    if (count > 0) signal[std::size_t(k)] = int32_t(sum / double(count));
  }
  return signal;
}

LivePixelSpectrum livePixelSpectrum(const Series& series, const ViewMapping& m, WindowPoint point) {
  LivePixelSpectrum live;
  // A negative dynamic count is treated as zero, which gives an empty signal and an invalid
  // result.
  const int32_t d = std::max(series.dynamicCount, 0);
  live.signal.assign(std::size_t(d), 0);
  const PixelLocation p = mapPointToPixel(m, point.x, point.y);
  const int64_t limit = pixelLimit(series, m);
  // Only pixels on a first dynamic (image index a multiple of D) are accepted, so that adding k *
  // N^2 steps through the dynamics of the same slice.
  if (d == 0 || !p.inMosaic || !p.exists || p.pixelIndex >= limit || p.image % d != 0) return live;
  live.valid = true;
  live.pixelIndex = p.pixelIndex;
  const int64_t n2 = int64_t(m.matrixSize) * m.matrixSize;
  for (int32_t k = 0; k < d; ++k) {
    const int64_t idx = p.pixelIndex + k * n2;
    // Dynamics whose pixel lies at or past the limit keep their 0.
    if (idx < limit) live.signal[std::size_t(k)] = series.pixels[std::size_t(idx)];
  }
  return live;
}

}  // namespace vorn
