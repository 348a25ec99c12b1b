#pragma once
// Image mathematics: the active series combined pixel by pixel with a second series of
// the same size, or with a number, the result written back into the active series.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "series/result.h"
#include "series/series.h"

namespace vorn {

enum class MathOperation {
  // With a second series B (A = the active series, f = scale factor).
  Multiply,           // f * (A*B), A*B as a 32-bit integer
  Divide,             // (A*f)/B in single precision; B = 0 gives 0
  Add,                // f * (A + B)
  Subtract,           // f * (A - B)
  StandardDeviation,  // f * sqrt(0.5 * ((A^2 + B^2) - (A + B)^2 / 2)), integer intermediates
  T2Prime,            // f / (1/B - 1/A) when A, B nonzero and different, else 0
  Mtr,                // f * ((100 * (A - B)) / A) in integers; A = 0 gives 0
  RealImage,          // f * A * cos(B * 6.2832/4096 - 3.1416); A = 0 gives 0
  ImaginaryImage,     // f * A * sin(B * 6.2832/4096 - 3.1416); A = 0 gives 0
  // With a number c.
  ScalarMultiply,     // A * c in single precision
  ScalarDivide,       // A / c in single precision; c = 0 is refused
  ScalarAdd,          // A + c in single precision
  ScalarSubtract,     // A - c in single precision
  SquareRoot,         // sqrt(A) * c; A < 0 gives 0
  // Over a range of time points.
  TimeStandardDeviation,
};

bool isTwoImageOperation(MathOperation op);

inline constexpr char kMathReadFailed[] = "Read failed!";
inline constexpr char kMathWrongDimensions[] = "Image has wrong dimensions!";
inline constexpr char kMathDivideByZero[] = "Do not divide by 0!";
inline constexpr char kMathCounterError[] = "Counter error... Abort!";

// How every computed value becomes a pixel: truncated toward zero to a 32-bit integer
// whose low 16 bits are kept (40000 -> -25536, -40000 -> 25536); NaN and magnitudes of
// 2^31 or more give 0.
int16_t storePixel(double value);

// The value of one two-image operation for pixels a and b with scale factor f.
double combinePixels(MathOperation op, int16_t a, int16_t b, float factor);
// The value of one scalar operation for pixel a and number c (not TimeStandardDeviation).
double scalarPixel(MathOperation op, int16_t a, float c);

// The second series for a two-image operation: the counts at byte 593 must equal the
// active series' S, D and N, then N*N*S*D values are read from byte 623. The signature
// is not checked. "Read failed!" when the file cannot be opened or does not hold all
// the values its counts announce; "Image has wrong dimensions!" when the counts differ.
Expected<std::vector<int16_t>> loadSecondImage(const std::string& path, const Series& active);

// Runs a two-image operation over all N*N*S*D pixels; `second` holds as many values.
void combineSeries(Series& active, MathOperation op, const std::vector<int16_t>& second, float factor);

// Runs a scalar operation over all pixels; "Do not divide by 0!" for a division by 0
// (nothing is changed then).
Status applyScalar(Series& active, MathOperation op, float c);

// The standard deviation over the 1-based time points first ... last of every slice,
// per pixel (n - 1 in the denominator). Image s then holds slice s's result and the
// series has one dynamic: dynamicCount 1, firstImage 0, a 1 x 1 mosaic. The rest of the
// pixel store is no longer part of the series. "Counter error... Abort!" (nothing
// changed) when first <= last and last > D, or when first < 1. With last < first or a
// single time point every result is 0.
Status timePointStandardDeviation(Series& active, int32_t first, int32_t last);

}  // namespace vorn
