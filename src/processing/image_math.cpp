/*
 * Implements image mathematics on the active series: combinePixels and scalarPixel compute one
 * value in double precision, storePixel turns it into a 16-bit pixel, and combineSeries and
 * applyScalar run them over every value in place. For a two-image operation, loadSecondImage first
 * reads the second series and checks its counts against the active series before reading any
 * pixels. timePointStandardDeviation collapses each slice's dynamics into one image and then
 * resets the series' dynamic and mosaic fields to match.
 */
#include "processing/image_math.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "series/series_file.h"

namespace vorn {

namespace {

// The phase scale of the real and imaginary images: values 0 ... 4095 map onto
// -3.1416 ... about +3.1416.
constexpr double kTwoPi = 6.2832;
constexpr double kPi = 3.1416;
constexpr double kPhaseSteps = 4096.0;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

// True for the nine operations that need a second series; the scalar operations and
// TimeStandardDeviation give false.
bool isTwoImageOperation(MathOperation op) {
  switch (op) {
    case MathOperation::Multiply:
    case MathOperation::Divide:
    case MathOperation::Add:
    case MathOperation::Subtract:
    case MathOperation::StandardDeviation:
    case MathOperation::T2Prime:
    case MathOperation::Mtr:
    case MathOperation::RealImage:
    case MathOperation::ImaginaryImage:
      return true;
    default:
      return false;
  }
}

int16_t storePixel(double value) {
  // The negated test also catches NaN, for which every comparison is false; in range, the casts
  // keep the low 16 bits, so -1.7 truncates to -1 and stays -1.
  if (!(std::fabs(value) < 2147483648.0)) return 0;  // also NaN
  const auto truncated = static_cast<int32_t>(value);
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(truncated)));
}

double combinePixels(MathOperation op, int16_t a, int16_t b, float factor) {
  const double f = factor;
  switch (op) {
    case MathOperation::Multiply:
      // The product of two 16-bit values always fits in 32 bits: at most 32768 * 32768 = 2^30.
      return f * double(int32_t(a) * int32_t(b));
    case MathOperation::Divide:
      if (b == 0) return 0.0;
      // A is scaled before the division, all in float: a = 7, f = 1.5, b = 2 gives 5.25.
      return double((float(a) * factor) / float(b));
    case MathOperation::Add:
      return f * double(int32_t(a) + int32_t(b));
    case MathOperation::Subtract:
      return f * double(int32_t(a) - int32_t(b));
    case MathOperation::StandardDeviation: {
      // The squares are kept in 64 bits: in 32 bits they overflow once |A + B| passes
      // 46340, and the difference below is never negative this way.
      const int64_t squares = int64_t(a) * a + int64_t(b) * b;
      const int64_t sum = int64_t(a) + b;
      // Example: a = 3, b = 5 gives squares 34 and q = 64 / 2 = 32, so the result is sqrt(0.5 * 2)
      // = 1 before scaling by f.
      const int64_t q = sum * sum / 2;
      return f * std::sqrt(0.5 * double(squares - q));
    }
    case MathOperation::T2Prime:
      if (a == 0 || b == 0 || a == b) return 0.0;
      return f * 1.0 / (1.0 / double(b) - 1.0 / double(a));
    case MathOperation::Mtr:
      if (a == 0) return 0.0;
      // The integer division truncates: a = 3, b = 2 gives 100 / 3 = 33; a = 200, b = 150 gives
      // 25.
      return f * double((100 * (int32_t(a) - int32_t(b))) / int32_t(a));
    case MathOperation::RealImage:
      if (a == 0) return 0.0;
      // B = 2048 maps to phase 0 and gives f * A; B = 0 maps to -3.1416 and gives about -f * A.
      return f * double(a) * std::cos(double(b) * kTwoPi / kPhaseSteps - kPi);
    case MathOperation::ImaginaryImage:
      if (a == 0) return 0.0;
      return f * double(a) * std::sin(double(b) * kTwoPi / kPhaseSteps - kPi);
    default:
      return double(a);
  }
}

double scalarPixel(MathOperation op, int16_t a, float c) {
  switch (op) {
    case MathOperation::ScalarMultiply:
      return double(float(a) * c);
    case MathOperation::ScalarDivide:
      return double(float(a) / c);
    case MathOperation::ScalarAdd:
      return double(float(a) + c);
    case MathOperation::ScalarSubtract:
      return double(float(a) - c);
    case MathOperation::SquareRoot:
      // A negative pixel gives 0 before c is applied, so the root is never taken of a negative
      // value.
      return a < 0 ? 0.0 : std::sqrt(double(a)) * double(c);
    default:
      return double(a);
  }
}

Expected<std::vector<int16_t>> loadSecondImage(const std::string& path, const Series& active) {
  using Result = Expected<std::vector<int16_t>>;
  const Expected<Series> header = readSeriesHeader(path);
  // Any header failure is reported only as a read failure; its own message is dropped.
  if (!header) return Result::failure(kMathReadFailed);
  if (header->sliceCount != active.sliceCount || header->dynamicCount != active.dynamicCount ||
      header->matrixSize != active.matrixSize) {
    return Result::failure(kMathWrongDimensions);
  }
  // The file must hold every value its counts announce: nothing is read past its end.
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || !checkSeriesCounts(active.matrixSize, active.sliceCount, active.dynamicCount, int64_t(size), path)) {
    return Result::failure(kMathReadFailed);
  }
  const std::size_t count = std::size_t(active.valueCount());
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file || std::fseek(file.get(), long(series_offset::pixels), SEEK_SET) != 0) {
    return Result::failure(kMathReadFailed);
  }
  std::vector<uint8_t> bytes(count * 2);
  // A short read is a failure, so the values are either filled completely or not returned.
  if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return Result::failure(kMathReadFailed);
  std::vector<int16_t> values(count);
  decodePixels(bytes.data(), count, values.data());
  return values;
}

void combineSeries(Series& active, MathOperation op, const std::vector<int16_t>& second, float factor) {
  const int64_t count = active.valueCount();
  // A second buffer or pixel store that is too short leaves everything untouched, with no message.
  if (count <= 0 || int64_t(second.size()) < count || int64_t(active.pixels.size()) < count) return;
  int16_t* a = active.pixels.data();
  const int16_t* b = second.data();
  // Each pixel is read before its own slot is overwritten, so combining in place needs no copy.
  for (int64_t i = 0; i < count; ++i) a[i] = storePixel(combinePixels(op, a[i], b[i], factor));
}

Status applyScalar(Series& active, MathOperation op, float c) {
  // Checked before any pixel changes, and -0.0f also compares equal to 0; only ScalarDivide is
  // refused.
  if (op == MathOperation::ScalarDivide && c == 0.0f) return Status::failure(kMathDivideByZero);
  const int64_t count = active.valueCount();
  if (count <= 0 || int64_t(active.pixels.size()) < count) return Status::success();
  int16_t* a = active.pixels.data();
  for (int64_t i = 0; i < count; ++i) a[i] = storePixel(scalarPixel(op, a[i], c));
  return Status::success();
}

Status timePointStandardDeviation(Series& s, int32_t first, int32_t last) {
  const int32_t d = s.dynamicCount;
  // A first time point below 1 would read before the slice's images.
  if ((first <= last && last > d) || first < 1) return Status::failure(kMathCounterError);
  const int64_t perImage = s.pixelsPerImage();
  if (s.imageCount() <= 0 || perImage <= 0 || int64_t(s.pixels.size()) < s.valueCount()) return Status::success();

  const double n = double(int64_t(last) - first + 1);
  std::vector<double> mean(std::size_t(perImage), 0.0);
  std::vector<double> squares(std::size_t(perImage), 0.0);
  for (int32_t slice = 0; slice < s.sliceCount; ++slice) {
    std::fill(mean.begin(), mean.end(), 0.0);
    std::fill(squares.begin(), squares.end(), 0.0);
    for (int32_t t = first; t <= last; ++t) {
      // Time point t of slice s is image s*D + t - 1: with D = 5, slice 2 and points 2 ... 4 read
      // images 11, 12 and 13.
      const int16_t* v = s.image(int64_t(slice) * d + (t - 1));
      for (int64_t x = 0; x < perImage; ++x) mean[x] += v[x];
    }
    for (double& m : mean) m /= n;
    for (int32_t t = first; t <= last; ++t) {
      const int16_t* v = s.image(int64_t(slice) * d + (t - 1));
      for (int64_t x = 0; x < perImage; ++x) {
        const double dev = v[x] - mean[x];
        squares[x] += dev * dev;
      }
    }
    // Image `slice` lies in this slice's block or in one already done, so writing it
    // now loses nothing still needed.
    int16_t* out = s.image(slice);
    // With a single time point, n - 1 is 0 and 0/0 gives NaN, which storePixel turns into 0.
    for (int64_t x = 0; x < perImage; ++x) out[x] = storePixel(std::sqrt(squares[x] / (n - 1.0)));
  }
  // Only the first S images now belong to the series.
  s.dynamicCount = 1;
  s.firstImage = 0;
  s.mosaicColumns = 1;
  s.mosaicRows = 1;
  return Status::success();
}

}  // namespace vorn
