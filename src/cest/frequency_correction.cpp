#include "cest/frequency_correction.h"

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

double fitMainLineCentre(const SpectrumView& spectrum, double mainLineBound, nl2sol::Workspace& workspace) {
  double x[3 * kCorrectionLines];
  double b[6 * kCorrectionLines];
  frequencyCorrectionModel(mainLineBound, x, b);
  fitLorentzians(spectrum, kCorrectionLines, x, b, workspace, extendedFitOptions());
  return x[1];
}

double correctSpectrumFrequency(double* offsets, const double* values, int count, double mainLineBound,
                                nl2sol::Workspace& workspace) {
  const double shift = fitMainLineCentre(SpectrumView{offsets, values, count}, mainLineBound, workspace);
  for (int i = 0; i < count; ++i) offsets[i] -= shift;
  return shift;
}

}  // namespace vorn
