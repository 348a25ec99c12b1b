/*
 * Fits a fixed six-line Lorentzian model to a spectrum to find the centre of its main line, then
 * shifts the offsets by it. frequencyCorrectionModel lays out the start and bounds, and
 * frequencyCorrectionModelAt moves them to start at the spectrum's deepest point. fitMainLine runs
 * one or two fits through one workspace and keeps the lower sum of squares.
 */
#include "cest/frequency_correction.h"

#include <algorithm>
#include <cmath>

namespace vorn {

void frequencyCorrectionModel(double mainLineBound, double* start, double* bounds) {
  struct Line {
    double a, aLow, aHigh, f, fLow, fHigh, w, wLow, wHigh;
  };
  const Line lines[kCorrectionLines] = {
      {0.8, 0.0, 1.0, 0.0, -mainLineBound, mainLineBound, 1.0, 0.5, 3.5},
      {0.1, 0.0, 0.2, -2.0, -3.5, -0.5, 1.0, 0.1, 10.0},
      {0.1, 0.0, 0.2, 2.0, 0.5, 3.5, 1.0, 0.1, 10.0},
      {0.1, 0.0, 0.2, -1.0, -2.0, -0.0, 1.0, 0.1, 10.0},
      {0.1, 0.0, 0.2, 1.0, 0.0, 2.0, 1.0, 0.1, 10.0},
      {0.1, 0.0, 0.4, -2.0, -3.0, -1.0, 20.0, 5.0, 30.0},
  };
  for (int c = 0; c < kCorrectionLines; ++c) {
    const Line& l = lines[c];
    start[3 * c] = l.a;
    start[3 * c + 1] = l.f;
    start[3 * c + 2] = l.w;
    const double b[6] = {l.aLow, l.aHigh, l.fLow, l.fHigh, l.wLow, l.wHigh};
    for (int k = 0; k < 6; ++k) bounds[6 * c + k] = b[k];
  }
}

void frequencyCorrectionModelAt(double mainLineBound, double centre, double* start, double* bounds) {
  frequencyCorrectionModel(mainLineBound, start, bounds);
  const double c = std::clamp(centre, -mainLineBound, mainLineBound);
  start[1] = c;
  for (int line = 1; line < kCorrectionLines; ++line) {
    start[3 * line + 1] += c;
    bounds[6 * line + 2] += c;
    bounds[6 * line + 3] += c;
  }
}

double spectrumMinimumOffset(const SpectrumView& s) {
  int deepest = -1;
  for (int i = 0; i < s.count; ++i)
    if (std::isfinite(s.values[i]) && std::isfinite(s.offsets[i]) &&
        (deepest < 0 || s.values[i] > s.values[deepest]))
      deepest = i;
  if (deepest < 0) return 0.0;
  // Nearest neighbours by offset (the offsets need not be sorted).
  const double x0 = s.offsets[deepest], y0 = s.values[deepest];
  // Points at the same offset as the deepest one fail both strict comparisons, so the divided
  // differences never divide by zero.
  int left = -1, right = -1;
  for (int i = 0; i < s.count; ++i) {
    if (!std::isfinite(s.values[i]) || !std::isfinite(s.offsets[i])) continue;
    const double x = s.offsets[i];
    if (x < x0 && (left < 0 || x > s.offsets[left])) left = i;
    if (x > x0 && (right < 0 || x < s.offsets[right])) right = i;
  }
  if (left < 0 || right < 0) return x0;
  const double xl = s.offsets[left], yl = s.values[left], xr = s.offsets[right], yr = s.values[right];
  // Vertex of the parabola through the three points, from the divided differences.
  const double d1 = (y0 - yl) / (x0 - xl), d2 = (yr - y0) / (xr - x0);
  const double curvature = (d2 - d1) / (xr - xl);
  // Only a downward-opening parabola has a maximum; a flat or upward one, or NaN, keeps the point.
  // E.g. (-1, 0), (0, 1), (1, 0.5) give d1 = 1, d2 = -0.5, curvature -0.75 and vertex 1/6.
  if (!(curvature < 0.0)) return x0;
  const double vertex = 0.5 * (xl + x0) - d1 / (2.0 * curvature);
  return std::clamp(vertex, xl, xr);
}

MainLineFit fitMainLine(const SpectrumView& spectrum, double mainLineBound, nl2sol::Workspace& workspace,
                        B0Start startMode) {
  double x[3 * kCorrectionLines];
  double b[6 * kCorrectionLines];
  frequencyCorrectionModel(mainLineBound, x, b);
  const nl2sol::Summary fixed = fitLorentzians(spectrum, kCorrectionLines, x, b, workspace, extendedFitOptions());
  const MainLineFit fromFixed{x[1], fittedSumOfSquares(fixed, spectrum, x, kCorrectionLines)};
  if (startMode == B0Start::Fixed) return fromFixed;
  // From the minimum as well; the fit that ends lower wins (the fixed start's on a tie),
  // so this start never ends in a worse minimum than the fixed one.
  frequencyCorrectionModelAt(mainLineBound, spectrumMinimumOffset(spectrum), x, b);
  // x and b were overwritten above, so the fixed fit survives only in fromFixed.
  const nl2sol::Summary moved = fitLorentzians(spectrum, kCorrectionLines, x, b, workspace, extendedFitOptions());
  const MainLineFit fromMinimum{x[1], fittedSumOfSquares(moved, spectrum, x, kCorrectionLines)};
  return fromMinimum.sumOfSquares < fromFixed.sumOfSquares ? fromMinimum : fromFixed;
}

double fitMainLineCentre(const SpectrumView& spectrum, double mainLineBound, nl2sol::Workspace& workspace,
                         B0Start startMode) {
  return fitMainLine(spectrum, mainLineBound, workspace, startMode).centre;
}

double correctSpectrumFrequency(double* offsets, const double* values, int count, double mainLineBound,
                                nl2sol::Workspace& workspace, B0Start startMode) {
  const double shift =
      fitMainLineCentre(SpectrumView{offsets, values, count}, mainLineBound, workspace, startMode);
  // The view reads offsets in place, so they change only after the fit is done with them.
  for (int i = 0; i < count; ++i) offsets[i] -= shift;
  return shift;
}

}  // namespace vorn
