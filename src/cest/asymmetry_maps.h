#pragma once
// MTRasym and Z maps of a CEST series after B0 correction.
//
// Every pixel's Z-spectrum Z = S/M0 (M0 interpolated between the protocol's M0 images)
// goes through a smoothing spline f (p = 0.95). The pixel's B0 shift dB0 is the minimum of
// f on a grid (by default -1 ... +1 ppm in 0.005 ppm steps), a measured map or zero; the
// corrected spectrum is Z_corr(x) = f(x + dB0), so the water line of a corrected spectrum
// sits at 0 ppm. The sign of dB0 is that of the B0 maps taken elsewhere: the offset at which
// the measured water line appears (the nominal offsets minus dB0 are the true ones).
// For each chosen offset a: MTRasym(a) = Z_corr(-a) - Z_corr(+a), and Z_corr(-a), Z_corr(+a).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cest/offset_list.h"
#include "cest/parallel_pixels.h"
#include "cest/smoothing_spline.h"
#include "series/result.h"
#include "series/series.h"

namespace vorn {

// Where each pixel's B0 shift comes from.
enum class AsymmetryB0 { Spline, None, Map };

struct AsymmetryOptions {
  std::vector<double> at;  // offsets a (ppm) of the asymmetry and Z maps, in order
  AsymmetryB0 b0 = AsymmetryB0::Spline;
  B0SearchGrid search;
  // The measured shift of every pixel (ppm, N*N*S values) for AsymmetryB0::Map; a pixel
  // whose value is not a number is left out.
  std::shared_ptr<const std::vector<double>> b0Map;
  // Leaves out pixels whose M0 is below this fraction of the mean M0 of the slice's
  // acquired (non-zero) pixels; 0 keeps all.
  double maskS0Fraction = 0.0;
  int threads = 0;  // 0: every core
  PixelRunControl control;
};

// Per pixel w = slice*N*N + row*N + column; NaN where a pixel was left out (masked, an
// M0 or first saturated value of 0, no B0 value).
struct AsymmetryResult {
  int32_t matrixSize = 0;
  int32_t sliceCount = 0;
  std::vector<double> at;
  std::vector<double> pointOffsets;  // the protocol's saturated offsets, in acquisition order
  std::vector<uint8_t> evaluated;    // per pixel
  std::vector<double> b0;            // the shift used, ppm
  std::vector<float> zCorrected;     // pointOffsets.size() blocks of N*N*S: Z_corr at each offset
  std::vector<float> mtrAsym;        // at.size() blocks: Z_corr(-a) - Z_corr(+a)
  std::vector<float> zNegative;      // at.size() blocks: Z_corr(-a)
  std::vector<float> zPositive;      // at.size() blocks: Z_corr(+a)

  int64_t pixelCount() const { return int64_t(matrixSize) * matrixSize * sliceCount; }
};

// Messages of refused runs.
inline constexpr char kAsymmetryNoOffsets[] = "Give at least one offset for the asymmetry maps (--at PPM)";
inline constexpr char kAsymmetryBadSearch[] = "The B0 search range must run from a lower to a higher offset";
inline constexpr char kAsymmetryRunStopped[] = "The asymmetry run was stopped; nothing was written.";

// Runs over every pixel of every slice, on options.threads threads. Refuses a protocol of
// another dynamic count, a B0 map of another size and a run without offsets.
Expected<AsymmetryResult> runAsymmetryMaps(const Series& series, const CestProtocol& protocol,
                                           const AsymmetryOptions& options);

// The B0-corrected Z-spectrum of one spectrum: fits the spline through (offsets, z), takes
// the shift from it (AsymmetryB0::Spline) or `givenShift`, and writes Z_corr at every
// offset of `evaluateAt` into `out`. Returns the shift used (NaN when nothing was finite).
double correctedSpectrum(const double* offsets, const double* z, int count, AsymmetryB0 source, double givenShift,
                         const B0SearchGrid& search, const double* evaluateAt, int evaluateCount, double* out);
// The same with the caller's spline (scratch memory kept between pixels; holds the fit).
double correctedSpectrum(const double* offsets, const double* z, int count, AsymmetryB0 source, double givenShift,
                         const B0SearchGrid& search, const double* evaluateAt, int evaluateCount, double* out,
                         SmoothingSpline& spline);

// Output names beside the series (cest/map_outputs.h; base = path up to its last "."):
// for each offset a "%s---MTRasym_%gppm.nii.gz", "%s---Z_%gppm.nii.gz" at +a and at -a,
// then "%s---B0spline.nii.gz" when the spline estimated the shift, and "%s---Zcorr.nii.gz".
struct AsymmetryOutputNames {
  std::vector<std::string> mtrAsym, zPositive, zNegative;
  std::string b0Spline, zCorrected;
};
AsymmetryOutputNames asymmetryOutputNames(const std::string& sourcePath, const std::vector<double>& at);

}  // namespace vorn
