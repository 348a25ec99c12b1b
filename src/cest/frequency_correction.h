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

// Where the six-line fit starts. `Fixed`: the fixed starting point and windows below (the
// default). `Minimum` (opt-in): also from a start where the main line sits at the offset
// of the spectrum's deepest point, refined by a parabola through it and its neighbours,
// with the side lines' starting points and windows moved along (the main line's own window
// stays); the better of the two fits counts. It finds B0 shifts of half a ppm and more,
// where the fixed start alone can end in a local minimum.
enum class B0Start { Fixed, Minimum };

// The fixed starting point (18 values) and bounds (36 values) of the six-line model.
void frequencyCorrectionModel(double mainLineBound, double* start, double* bounds);
// The same moved by `centre` (kept inside the main line's window): the main line starts
// there, the side lines' starting points and windows move by it.
void frequencyCorrectionModelAt(double mainLineBound, double centre, double* start, double* bounds);

// Offset of the spectrum's deepest point (largest y = 1 - Z), refined by the vertex of the
// parabola through it and its nearest neighbours on either side; the point itself at the
// edge of the spectrum or when the three points bend the wrong way. 0 for a spectrum
// without finite values.
double spectrumMinimumOffset(const SpectrumView& spectrum);

// Fits the six-line model (limits 500/500): the fitted main-line centre and the final sum
// of squares. With `B0Start::Minimum` it fits from the fixed start and from the
// spectrum's minimum and keeps the fit that ends lower.
struct MainLineFit {
  double centre = 0.0;
  double sumOfSquares = 0.0;
};
MainLineFit fitMainLine(const SpectrumView& spectrum, double mainLineBound, nl2sol::Workspace& workspace,
                        B0Start startMode = B0Start::Fixed);
// The fitted main-line centre alone.
double fitMainLineCentre(const SpectrumView& spectrum, double mainLineBound, nl2sol::Workspace& workspace,
                         B0Start startMode = B0Start::Fixed);

// Shifts offsets[0 ... count-1] by the fitted main-line centre; returns the shift
// subtracted. `correctFrequency` of the dialog uses the +-3 ppm bound and
// `correctPixelFrequency` of the map workers the +-2.5 ppm bound.
double correctSpectrumFrequency(double* offsets, const double* values, int count, double mainLineBound,
                                nl2sol::Workspace& workspace, B0Start startMode = B0Start::Fixed);
inline double correctPixelFrequency(double* offsets, const double* values, int count, nl2sol::Workspace& workspace,
                                    B0Start startMode = B0Start::Fixed) {
  return correctSpectrumFrequency(offsets, values, count, kPixelMainLineBound, workspace, startMode);
}

}  // namespace vorn
