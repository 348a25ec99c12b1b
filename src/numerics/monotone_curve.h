#pragma once
// A smooth curve through points that never swings beyond its neighbouring points: the
// monotone piecewise cubic Hermite interpolation of Fritsch and Carlson (SIAM J. Numer.
// Anal. 17, 1980), with the slopes of Fritsch and Butland (harmonic mean of the
// neighbouring secants, zero at a local extremum). A plain cubic spline overshoots at a
// sharp dip (a saturated water line would be drawn below zero); this curve stays within
// the range of every pair of neighbouring points.

#include <utility>
#include <vector>

namespace vorn {

// The curve through `points` (sorted by x, ascending or descending), sampled with
// `stepsPerSegment` steps between neighbouring points; the result holds every input
// point. Points with the same x as their predecessor are skipped. Fewer than three
// points come back as they are.
std::vector<std::pair<double, double>> monotoneCurve(const std::vector<std::pair<double, double>>& points,
                                                     int stepsPerSegment);

}  // namespace vorn
