#pragma once
// Frequency correction of a Z-spectrum: a fixed six-line Lorentzian model is fitted to
// the spectrum and every offset is shifted so that the centre of the first (main) line
// becomes 0 ppm. Only the offsets change.

#include "cest/lorentz_model.h"

namespace vorn {

inline constexpr int kCorrectionLines = 6;

// Frequency bound of the main line: +-3 ppm for the dialog's button and fit, +-2.5 ppm in
// the map workers.
inline constexpr double kDialogMainLineBound = 3.0;
inline constexpr double kPixelMainLineBound = 2.5;

// The fixed starting point (18 values) and bounds (36 values) of the six-line model.
void frequencyCorrectionModel(double mainLineBound, double* start, double* bounds);

// Fits the six-line model (limits 500/500) and returns the fitted main-line centre.
double fitMainLineCentre(const SpectrumView& spectrum, double mainLineBound, nl2sol::Workspace& workspace);

// Shifts offsets[0 ... count-1] by the fitted main-line centre; returns the shift
// subtracted. `correctFrequency` of the dialog uses the +-3 ppm bound and
// `correctPixelFrequency` of the map workers the +-2.5 ppm bound.
double correctSpectrumFrequency(double* offsets, const double* values, int count, double mainLineBound,
                                nl2sol::Workspace& workspace);
inline double correctPixelFrequency(double* offsets, const double* values, int count, nl2sol::Workspace& workspace) {
  return correctSpectrumFrequency(offsets, values, count, kPixelMainLineBound, workspace);
}

}  // namespace vorn
