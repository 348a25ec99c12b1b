// Reading NIfTI-1 / Analyze volumes and converting them into series.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "io/nifti/nifti_import.h"
#include "io/nifti/open_nifti.h"
#include "nifti_files.h"
#include "series/series_file.h"

namespace vorn {
namespace {

using test::NiftiShape;
using test::TempDir;

// Fills the vector in file order, x fastest and then y, z and t, so it can be handed straight to
// the writers.
template <class T>
std::vector<T> volumeData(const NiftiShape& s, const std::function<T(int, int, int, int)>& f) {
  std::vector<T> v(std::size_t(test::voxelCount(s)));
  std::size_t i = 0;
  for (int t = 0; t < s.nt; ++t)
    for (int z = 0; z < s.nz; ++z)
      for (int y = 0; y < s.ny; ++y)
        for (int x = 0; x < s.nx; ++x) v[i++] = f(x, y, z, t);
  return v;
}

// Every pixel of the series: voxel (x, y, z, t) at row ny-1-y (+ row offset), column
// x (+ column offset) of image z*nt + t, `expected` of it; zero outside the image.
void expectSquaredAndFlipped(const Series& s, const NiftiShape& shape,
                             const std::function<int16_t(int, int, int, int)>& expected) {
  // The square side is the larger extent. The shorter axis is centred with (larger - smaller) / 2
  // blank lines before it. For 64 x 48, offRow is 8: rows 8..55 hold data, row 8 is y=47 and row
  // 55 is y=0.
  const int n = std::max(shape.nx, shape.ny);
  ASSERT_EQ(s.matrixSize, n);
  ASSERT_EQ(s.sliceCount, shape.nz);
  ASSERT_EQ(s.dynamicCount, shape.nt);
  ASSERT_GE(int64_t(s.pixels.size()), s.valueCount());
  const int offRow = shape.nx > shape.ny ? (shape.nx - shape.ny) / 2 : 0;
  const int offCol = shape.ny > shape.nx ? (shape.ny - shape.nx) / 2 : 0;
  int mismatches = 0;
  for (int z = 0; z < shape.nz; ++z)
    for (int t = 0; t < shape.nt; ++t)
      for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
          const int y = shape.ny - 1 - (r - offRow);
          const int x = c - offCol;
          const bool inside = y >= 0 && y < shape.ny && x >= 0 && x < shape.nx;
          const int16_t want = inside ? expected(x, y, z, t) : int16_t(0);
          // Images are slice-major: image z*nt+t.
          const int16_t got = s.image(int64_t(z) * shape.nt + t)[r * n + c];
          // Every mismatch is counted, but only the first five are reported so a wholesale failure
          // stays readable.
          if (got != want && ++mismatches <= 5) {
            ADD_FAILURE() << "z " << z << " t " << t << " row " << r << " col " << c << ": " << got << " != " << want;
          }
        }
  EXPECT_EQ(mismatches, 0);
}

// Reads the file and, if asked, hands back the scale the read computed. It then converts the
// volume twice and checks that both results agree on pixels, sizes, maximum and encoded header. An
// empty series is returned on a failed read.
Series readAndConvert(const std::string& path, bool disableScaling, float* scale = nullptr) {
  COpenNifti vol;
  const Status st = vol.read(path);
  EXPECT_TRUE(st) << "'" << st.message << "'";
  if (!st) return {};
  if (scale) *scale = vol.scale;
  // The copying conversion and the one that takes over a 16-bit block agree.
  Series copied = niftiVolumeToSeries(vol, disableScaling);
  // This must come after the copying conversion, because moving vol lets the conversion take over
  // its 16-bit block.
  Series taken = niftiVolumeToSeries(std::move(vol), disableScaling);
  EXPECT_EQ(taken.pixels, copied.pixels);
  EXPECT_EQ(taken.matrixSize, copied.matrixSize);
  EXPECT_EQ(taken.dynamicCount, copied.dynamicCount);
  EXPECT_EQ(taken.seriesMaximum, copied.seriesMaximum);
  EXPECT_EQ(encodeSeriesHeaderZeroPadded(taken), encodeSeriesHeaderZeroPadded(copied));
  return taken;
}

TEST(NiftiImport, Int16VolumeKeepsValuesAndGetsTheDirectWritersHeader) {
  TempDir dir;
  // The values -4000 ... 11501 fit int16, so the conversion must keep them as they are.
  NiftiShape shape{128, 128, 30, 1, 4, 1.25f, 1.75f, 4.5f};
  auto f = [](int x, int y, int z, int) { return int16_t(x + 3 * y + 517 * z - 4000); };
  const auto data = volumeData<int16_t>(shape, f);
  const std::string input = dir.file("brain.nii");
  test::writeLibraryNifti(input, shape, data.data());

  Series s = readAndConvert(input, false);
  expectSquaredAndFlipped(s, shape, f);
  // The output name replaces ".nii" with "-vorn.img" in the same directory.
  const std::string output = niftiImportPath(input);
  EXPECT_EQ(output, dir.file("brain-vorn.img"));
  ASSERT_TRUE(writeImportedSeries(output, s));

  const auto bytes = test::readBytes(output);
  // The written file is a 623-byte header followed by 2 bytes per pixel. Bytes 10..481, after the
  // 10-byte tag, must all be zero.
  ASSERT_EQ(bytes.size(), 623u + 2u * 128 * 128 * 30);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 10), "vorn__file");
  for (std::size_t i = 10; i < 482; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
  // An int16 volume gets scale 1. The name field holds the text, a NUL, then spaces up to its 25
  // bytes.
  const char name[25] = {'s', 'c', 'a', 'l', 'e', ' ', '=', ' ', '1', '.', '0', '0', '0', '\0',
                         ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  EXPECT_EQ(std::memcmp(bytes.data() + series_offset::patientName, name, 25), 0);

  // Reading back with the series-file reader checks the values an imported series is given:
  // spacings from the NIfTI header, 1 in the date, time, index and mosaic fields, zero echo and
  // repetition times, and a window of 1 ... 4096.
  Expected<Series> back = readSeriesFile(output);
  ASSERT_TRUE(back) << back.message();
  EXPECT_EQ(back->matrixSize, 128);
  EXPECT_EQ(back->sliceCount, 30);
  EXPECT_EQ(back->dynamicCount, 1);
  EXPECT_FLOAT_EQ(back->spacingX, 1.25f);
  EXPECT_FLOAT_EQ(back->spacingY, 1.75f);
  EXPECT_FLOAT_EQ(back->spacingZ, 4.5f);
  EXPECT_EQ(back->extraInt1, 1);
  EXPECT_EQ(back->extraInt2, 1);
  EXPECT_EQ(back->echoTime, 0.0f);
  EXPECT_EQ(back->repetitionTime, 0.0f);
  EXPECT_EQ(back->examDate, (std::array<int32_t, 3>{1, 1, 1}));
  EXPECT_EQ(back->birthDate, (std::array<int32_t, 3>{1, 1, 1}));
  EXPECT_EQ(back->examHour, 1);
  EXPECT_EQ(back->examMinute, 1);
  EXPECT_EQ(back->examTimeExtra, 1);
  EXPECT_EQ(back->colourTableIndex, 1);
  EXPECT_EQ(back->mosaicRows, 1);
  EXPECT_EQ(back->mosaicColumns, 1);
  EXPECT_EQ(back->firstImage, 0);
  EXPECT_EQ(back->windowLower, 1);
  EXPECT_EQ(back->windowUpper, 4096);
  EXPECT_EQ(fieldText(back->slText), "");
  EXPECT_EQ(back->pixels[100], s.pixels[100]);
}

TEST(NiftiImport, FloatVolumeIsScaledToTenThousandOverItsRange) {
  TempDir dir;
  // The shape is 16 x 16 x 3 float32.
  NiftiShape shape{16, 16, 3, 1, 16};
  // 0.0 ... 2.5 over the volume: scale 4000.
  auto f = [](int x, int y, int z, int) { return float(x + 16 * y + 256 * z) * (2.5f / 767.0f); };
  const auto data = volumeData<float>(shape, f);
  test::writeLibraryNifti(dir.file("f.nii"), shape, data.data());
  float scale = 0.0f;
  Series s = readAndConvert(dir.file("f.nii"), false, &scale);
  EXPECT_FLOAT_EQ(scale, 4000.0f);
  expectSquaredAndFlipped(s, shape, [&](int x, int y, int z, int t) {
    // The expected pixel is the float product, truncated to 32 bits and then to 16.
    return int16_t(int32_t(f(x, y, z, t) * scale));
  });
  // The largest value, 2.5 * 4000, gives the series maximum of 10000.
  EXPECT_EQ(s.seriesMaximum, 10000);
  EXPECT_EQ(fieldText(s.patientName), "scale = 4000.000");
}

// Scaled and unscaled values of the four datatypes, away from the trivial cases.
struct ValueCase {
  const char* name;
  int datatype;
  // Each value fills one row of an image that is voxels.size() wide and 2 rows high, and both rows
  // hold the same values.
  std::vector<double> voxels;  // the volume's values (the first row of an 8 x 1 ... image)
  bool disableScaling;
  // The scale is reported even when scaling is disabled.
  float scale;                   // expected scale of the read
  std::vector<int16_t> expected;  // the converted values
  const char* nameText;
};

class NiftiValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(NiftiValues, Convert) {
  const ValueCase& c = GetParam();
  TempDir dir;
  // The image is one value row wide and two rows high, one slice and one dynamic, of the case's
  // datatype.
  NiftiShape shape{int(c.voxels.size()), 2, 1, 1, c.datatype};
  std::vector<uint8_t> raw;
  // Each value is packed in host byte order at its datatype's width. Float64 goes through its own
  // 8-byte buffer while n stays 0, so nothing else is appended for it.
  for (int row = 0; row < 2; ++row) {
    for (double v : c.voxels) {
      uint8_t b[4];
      std::size_t n = 0;
      if (c.datatype == 2) b[n++] = uint8_t(v);
      if (c.datatype == 4) {
        const auto i = int16_t(v);
        std::memcpy(b, &i, n = 2);
      }
      if (c.datatype == 8) {
        const auto i = int32_t(v);
        std::memcpy(b, &i, n = 4);
      }
      if (c.datatype == 16) {
        const auto f = float(v);
        std::memcpy(b, &f, n = 4);
      }
      if (c.datatype == 512) {
        const auto i = uint16_t(v);
        std::memcpy(b, &i, n = 2);
      }
      if (c.datatype == 768) {
        const auto i = uint32_t(v);
        std::memcpy(b, &i, n = 4);
      }
      uint8_t wide[8];
      if (c.datatype == 64) {
        std::memcpy(wide, &v, 8);
        raw.insert(raw.end(), wide, wide + 8);
      }
      raw.insert(raw.end(), b, b + n);
    }
  }
  test::writeLibraryNifti(dir.file("v.nii"), shape, raw.data());
  float scale = 0.0f;
  Series s = readAndConvert(dir.file("v.nii"), c.disableScaling, &scale);
  EXPECT_FLOAT_EQ(scale, c.scale);
  ASSERT_EQ(s.matrixSize, int(c.voxels.size()));
  // Two input rows become the middle rows of the square; the last input row on top.
  const int n = s.matrixSize;
  // Two rows in an n-wide square are centred at rows (n-2)/2 and (n-2)/2 + 1. With four values
  // that is rows 1 and 2. Both input rows are equal, so the flip cannot change the result.
  const int top = (n - 2) / 2;
  for (std::size_t i = 0; i < c.expected.size(); ++i) {
    EXPECT_EQ(s.pixels[top * n + i], c.expected[i]) << "value " << i;
    EXPECT_EQ(s.pixels[(top + 1) * n + i], c.expected[i]) << "value " << i;
  }
  EXPECT_EQ(fieldText(s.patientName), c.nameText);
}

// The scale is 10000 / (max - min) except for int16, which is always 1, and for equal values,
// which also give 1. For BytesScaled, 10000/240 = 41.667 and 200 * 41.667 = 8333.4 becomes 8333.
// Unscaled integers keep their low 16 bits, and unscaled floats are truncated toward zero. The
// test name comes from the case's name field.
INSTANTIATE_TEST_SUITE_P(
    Datatypes, NiftiValues,
    ::testing::Values(
        // 32-bit values are not shifted by their minimum: 100000 ... 100010 gets scale
        // 1000 and wraps in 16 bits (100000000 = 1525 * 65536 + 57600).
        ValueCase{"Int32WrapsAfterScaling", 8, {100000, 100005, 100010, 100003}, false, 1000.0f,
                  {int16_t(57600 - 65536), int16_t((100005000 - 1525 * 65536) - 65536),
                   int16_t(100010000 - 1526 * 65536), int16_t(100003000 - 1525 * 65536 - 65536)},
                  "scale = 1000.000"},
        ValueCase{"Int32UnscaledKeepsLow16Bits", 8, {70000, -3, 123456, 40000}, true, float(10000.0 / 123459.0),
                  {4464, -3, int16_t(123456 - 65536), int16_t(40000 - 65536)}, "scale = 1.000"},
        ValueCase{"FloatUnscaledTruncatesTowardZero", 16, {-3.7, 12.9, 40000.9, 0.4}, true,
                  float(10000.0 / double(40000.9f - -3.7f)), {-3, 12, int16_t(40000 - 65536), 0}, "scale = 1.000"},
        ValueCase{"FloatOutside32BitsBecomesZero", 16, {3e9, -2.5, 7.25, 1.0}, true,
                  float(10000.0 / double(3e9f + 2.5f)), {0, -2, 7, 1}, "scale = 1.000"},
        // Datatype 2 is unsigned: 200 stays 200, and the range covers 10 ... 250.
        ValueCase{"BytesAreUnsigned", 2, {10, 200, 250, 128}, true, float(10000.0 / 240.0), {10, 200, 250, 128},
                  "scale = 1.000"},
        ValueCase{"BytesScaled", 2, {10, 200, 250, 128}, false, float(10000.0 / 240.0),
                  {416, 8333, 10416, 5333}, "scale = 41.667"},
        ValueCase{"Int16IgnoresScaling", 4, {-1234, 32767, -32768, 77}, false, 1.0f, {-1234, 32767, -32768, 77},
                  "scale = 1.000"},
        // Every value equal: the range is zero, so the values are kept (scale 1).
        ValueCase{"EqualFloatsKeepTheirValues", 16, {37.8, 37.8, 37.8, 37.8}, false, 1.0f, {37, 37, 37, 37},
                  "scale = 1.000"},
        ValueCase{"EqualInt32KeepTheirValues", 8, {-4321, -4321, -4321, -4321}, false, 1.0f,
                  {-4321, -4321, -4321, -4321}, "scale = 1.000"},
        ValueCase{"EqualBytesKeepTheirValues", 2, {93, 93, 93, 93}, false, 1.0f, {93, 93, 93, 93}, "scale = 1.000"},
        // Unsigned 16 and 32 bits and float64 follow the rules of the other integers and
        // of float32: 10000 / (max - min), or the low 16 bits / truncation unscaled.
        ValueCase{"Uint16Scaled", 512, {1000, 60000, 65535, 40000}, false, float(10000.0 / 64535.0),
                  {154, 9297, 10154, 6198}, "scale = 0.155"},
        ValueCase{"Uint16UnscaledKeepsLow16Bits", 512, {1000, 60000, 65535, 40000}, true,
                  float(10000.0 / 64535.0), {1000, int16_t(60000 - 65536), -1, int16_t(40000 - 65536)},
                  "scale = 1.000"},
        ValueCase{"Uint32Scaled", 768, {3000000000.0, 1000, 4000000000.0, 123456}, false,
                  float(10000.0 / double(float(3999999000.0))), {7500, 0, 10000, 0}, "scale = 0.000"},
        ValueCase{"Uint32UnscaledKeepsLow16Bits", 768, {3000000000.0, 1000, 4000000000.0, 123456}, true,
                  float(10000.0 / double(float(3999999000.0))), {24064, 1000, 10240, -7616}, "scale = 1.000"},
        ValueCase{"Float64Scaled", 64, {0.0, 2.5, 1.2345, -0.5}, false, float(10000.0 / 3.0), {0, 8333, 4115, -1666},
                  "scale = 3333.333"},
        ValueCase{"Float64UnscaledTruncatesTowardZero", 64, {-3.7, 12.9, 40000.9, 1e12}, true,
                  float(10000.0 / double(float(1e12 + 3.7))), {-3, 12, int16_t(40000 - 65536), 0},
                  "scale = 1.000"}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

TEST(NiftiImport, ScaledValuesAreTruncatedProductsInSinglePrecision) {
  // The product is truncated, not rounded, and keeps its sign.
  EXPECT_EQ(scaledNiftiValue(1.2345f, 4000.0f), 4938);
  EXPECT_EQ(scaledNiftiValue(-1.2345f, 4000.0f), -4938);
  // 36000 does not fit int16 and wraps to 36000 - 65536.
  EXPECT_EQ(scaledNiftiValue(9.0f, 4000.0f), int16_t(36000 - 65536));
  // A NaN, or a product beyond the int32 range, gives 0.
  EXPECT_EQ(scaledNiftiValue(std::nanf(""), 3.0f), 0);
  EXPECT_EQ(scaledNiftiValue(1e12f, 1.0f), 0);
}

TEST(NiftiImport, NonSquareImagesAreCentredAndFlipped) {
  TempDir dir;
  auto f = [](int x, int y, int z, int) { return int16_t(100 + x + 64 * y + 5000 * z); };
  // Both orientations are checked: wider than tall pads rows, and taller than wide pads columns.
  for (const NiftiShape& shape : {NiftiShape{64, 48, 2, 1, 4}, NiftiShape{48, 64, 2, 1, 4}}) {
    SCOPED_TRACE(std::to_string(shape.nx) + " x " + std::to_string(shape.ny));
    const auto data = volumeData<int16_t>(shape, f);
    test::writeLibraryNifti(dir.file("r.nii"), shape, data.data());
    Series s = readAndConvert(dir.file("r.nii"), true);
    expectSquaredAndFlipped(s, shape, f);
  }
  // 64 x 48: 8 blank rows at the top and 8 at the bottom; the top image row is the
  // input's last row.
  const auto data = volumeData<int16_t>(NiftiShape{64, 48, 2, 1, 4}, f);
  test::writeLibraryNifti(dir.file("r.nii"), NiftiShape{64, 48, 2, 1, 4}, data.data());
  Series s = readAndConvert(dir.file("r.nii"), true);
  // In 64 x 48, rows 0..7 and 56..63 are blank. Row 8 holds the input's last row, y=47, and row 55
  // holds y=0.
  EXPECT_EQ(s.pixels[7 * 64 + 10], 0);
  EXPECT_EQ(s.pixels[8 * 64 + 10], f(10, 47, 0, 0));
  EXPECT_EQ(s.pixels[55 * 64 + 10], f(10, 0, 0, 0));
  EXPECT_EQ(s.pixels[56 * 64 + 10], 0);
}

TEST(NiftiImport, FourDimensionalVolumeBecomesSliceMajorImages) {
  TempDir dir;
  NiftiShape shape{12, 12, 3, 4, 4};
  auto f = [](int x, int y, int z, int t) { return int16_t(x + 12 * y + 1000 * z + 100 * t + 7); };
  const auto data = volumeData<int16_t>(shape, f);
  test::writeLibraryNifti(dir.file("d.nii"), shape, data.data());
  Series s = readAndConvert(dir.file("d.nii"), false);
  expectSquaredAndFlipped(s, shape, f);
  // Image 2*4+3 is slice 2, dynamic 3. Its row 11, the last of 12, holds y=0.
  EXPECT_EQ(s.image(2 * 4 + 3)[11 * 12 + 5], f(5, 0, 2, 3));
}

// The same 4-D int32 volume in every container the library reads.
TEST(NiftiImport, ReadsPairsGzipBigEndianAndIgnoresTheSlope) {
  TempDir dir;
  // The values run from 70000 to 72159, so the range is 2159. With scaling disabled, each pixel is
  // the value's low 16 bits.
  NiftiShape shape{10, 6, 2, 3, 8};
  // The library stores this slope in the files that carry one; the read must not apply it.
  shape.slope = 2.5f;
  auto f = [](int x, int y, int z, int t) { return int32_t(70000 + x + 10 * y + 100 * z + 1000 * t); };
  const auto data = volumeData<int32_t>(shape, f);
  const std::size_t bytes = data.size() * 4;
  test::writeLibraryNifti(dir.file("a.nii.gz"), shape, data.data());
  test::writeLibraryNifti(dir.file("b.hdr"), shape, data.data());
  test::writeLibraryNifti(dir.file("c.hdr.gz"), shape, data.data());
  // The hand-built big-endian files, one plain and one gzipped, hold every header field and voxel
  // byte-swapped. The little-endian copy is hand-built the same way without the swap.
  test::writeBytes(dir.file("big.nii"), test::handNiftiBytes(test::handHeader(shape), data.data(), bytes, 4, true));
  test::writeGzip(dir.file("big.nii.gz"),
                  test::handNiftiBytes(test::handHeader(shape), data.data(), bytes, 4, true));
  test::writeBytes(dir.file("little.nii"),
                   test::handNiftiBytes(test::handHeader(shape), data.data(), bytes, 4, false));
  // Writing "c.hdr.gz" must have produced the gzipped image file c.img.gz beside it.
  ASSERT_TRUE(std::filesystem::exists(dir.file("c.img.gz")));
  // An uncompressed sibling of other content must not stand in for a.nii.gz.
  const std::vector<int32_t> decoy(data.size(), 5);
  // Holding 5 in every voxel, this file fails the value check if it is read in place of a.nii.gz.
  test::writeLibraryNifti(dir.file("a.nii"), shape, decoy.data());

  // "b.img" is in the list to check that a pair also opens through its image file's name.
  for (const char* name : {"a.nii.gz", "b.hdr", "b.img", "c.hdr.gz", "big.nii", "big.nii.gz", "little.nii"}) {
    SCOPED_TRACE(name);
    float scale = 0.0f;
    Series s = readAndConvert(dir.file(name), true, &scale);
    EXPECT_FLOAT_EQ(scale, float(10000.0 / 2159.0));  // not multiplied by the slope
    expectSquaredAndFlipped(s, shape, [&](int x, int y, int z, int t) { return int16_t(f(x, y, z, t)); });
  }
}

TEST(NiftiImport, AnalyzeImageWithAVoxelOffset) {
  TempDir dir;
  NiftiShape shape{6, 6, 2, 1, 4};
  auto f = [](int x, int y, int z, int) { return int16_t(-700 + x + 6 * y + 36 * z); };
  const auto data = volumeData<int16_t>(shape, f);
  nifti_1_header h = test::handHeader(shape);
  // An all-zero magic marks a plain Analyze 7.5 header, which reads its voxels at vox_offset in
  // the .img.
  std::memset(h.magic, 0, 4);  // Analyze 7.5
  h.vox_offset = 512.0f;
  std::vector<uint8_t> header(348);
  std::memcpy(header.data(), &h, 348);
  test::writeBytes(dir.file("off.hdr"), header);
  // The first 512 bytes are filled with 0x7f, so a read that ignored the offset would get wrong
  // values.
  std::vector<uint8_t> image(512 + data.size() * 2, 0x7f);
  std::memcpy(image.data() + 512, data.data(), data.size() * 2);
  test::writeBytes(dir.file("off.img"), image);
  Series s = readAndConvert(dir.file("off.hdr"), false);
  expectSquaredAndFlipped(s, shape, f);
}

// The voxel offset is checked in every header form before the library converts it to
// an int: not a number, beyond the int range either way, or past the end of the image
// file is refused; a sound offset in the same form is read.
TEST(NiftiImport, VoxelOffsetIsCheckedInEveryHeaderForm) {
  enum class Form { single, ni1InsideNii, pair, analyzePair, gzipped, gzippedPair };
  struct FormCase {
    const char* name;
    Form form;
    float goodOffset;
  };
  const FormCase forms[] = {
      {"single .nii", Form::single, 352.0f},
      {"\"ni1\" inside a .nii", Form::ni1InsideNii, 352.0f},
      {".hdr/.img with \"ni1\"", Form::pair, 0.0f},
      {"Analyze .hdr/.img", Form::analyzePair, 16.0f},
      {".nii.gz", Form::gzipped, 352.0f},
      {".hdr.gz/.img.gz", Form::gzippedPair, 0.0f},
  };
  // A NaN, values beyond the int range either way, 3e9 just past int32, a negative offset, and
  // 1000, which lies beyond the 144 data bytes of a pair's image and the 496 bytes of the single
  // file.
  const float badOffsets[] = {std::nanf(""), 1e34f, -1e34f, 3e9f, -1.0f, 1000.0f};
  NiftiShape shape{6, 6, 2, 1, 4};
  auto f = [](int x, int y, int z, int) { return int16_t(x + 6 * y + 36 * z); };
  const auto data = volumeData<int16_t>(shape, f);
  const std::size_t dataBytes = data.size() * 2;
  TempDir dir;
  int file = 0;
  // Writes the volume in `form` with `offset`; returns the path to read.
  const auto write = [&](Form form, float offset) {
    nifti_1_header h = test::handHeader(shape);
    h.vox_offset = offset;
    const std::string stem = dir.file("v" + std::to_string(file++));
    const bool gz = form == Form::gzipped || form == Form::gzippedPair;
    const auto put = [&](const std::string& path, const std::vector<uint8_t>& bytes) {
      gz ? test::writeGzip(path, bytes) : test::writeBytes(path, bytes);
    };
    if (form == Form::single || form == Form::gzipped || form == Form::ni1InsideNii) {
      // A ".nii" name is one file to the library, whatever its magic says.
      if (form == Form::ni1InsideNii) std::memcpy(h.magic, "ni1", 4);
      std::vector<uint8_t> bytes = test::handNiftiBytes(h, data.data(), dataBytes, 2, false);
      put(stem + (gz ? ".nii.gz" : ".nii"), bytes);
      return stem + (gz ? ".nii.gz" : ".nii");
    }
    if (form == Form::analyzePair) std::memset(h.magic, 0, 4);
    else std::memcpy(h.magic, "ni1", 4);
    std::vector<uint8_t> header(348);
    std::memcpy(header.data(), &h, 348);
    // The image file holds the voxels at the good offset of its form.
    const std::size_t at = std::size_t(form == Form::analyzePair ? 16 : 0);
    std::vector<uint8_t> image(at + dataBytes, 0x7f);
    std::memcpy(image.data() + at, data.data(), dataBytes);
    const std::string headerPath = stem + (gz ? ".hdr.gz" : ".hdr");
    put(headerPath, header);
    put(stem + (gz ? ".img.gz" : ".img"), image);
    return headerPath;
  };
  for (const FormCase& c : forms) {
    SCOPED_TRACE(c.name);
    COpenNifti vol;
    // The same vol is reused for each read that follows, so a refused read is checked after a good
    // one.
    const Status good = vol.read(write(c.form, c.goodOffset));
    ASSERT_TRUE(good) << good.message;
    expectSquaredAndFlipped(niftiVolumeToSeries(vol, true), shape, f);
    for (float offset : badOffsets) {
      SCOPED_TRACE(offset);
      const Status st = vol.read(write(c.form, offset));
      EXPECT_FALSE(st);
      // A refused offset leaves the message empty.
      EXPECT_EQ(st.message, "");  // the caller shows "Nifti read error!\nAbort..." alone
    }
  }
}

// Extents beyond dim[0] are 1 whatever the header stores there; many writers leave 0
// (the library keeps such a 0 in nz or nt).
TEST(NiftiImport, ZeroExtentsBeyondTheUsedDimensionsCountAsOne) {
  TempDir dir;
  struct Case {
    const char* name;
    NiftiShape shape;
    short dims;
  };
  const Case cases[] = {{"three.nii", NiftiShape{6, 4, 3, 1, 4}, 3}, {"two.nii", NiftiShape{6, 4, 1, 1, 4}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = [](int x, int y, int z, int) { return int16_t(-321 + x + 6 * y + 24 * z); };
    const auto data = volumeData<int16_t>(c.shape, f);
    nifti_1_header h = test::handHeader(c.shape);
    // dim[0] is set to the case's rank and every extent above it is zeroed. The shape still says 1
    // there, which is how the read must treat those zeros.
    h.dim[0] = c.dims;
    for (int i = c.dims + 1; i < 8; ++i) h.dim[i] = 0;
    test::writeBytes(dir.file(c.name), test::handNiftiBytes(h, data.data(), data.size() * 2, 2, false));
    Series s = readAndConvert(dir.file(c.name), false);
    expectSquaredAndFlipped(s, c.shape, f);
  }
}

TEST(NiftiImport, OutputNameReplacesTheLastFourCharacters) {
  // The last four characters are replaced with "-vorn.img", so ".nii.gz" keeps ".ni". A name
  // shorter than four characters is replaced entirely, as "a.n" shows.
  EXPECT_EQ(niftiImportPath("C:\\d\\brain.nii"), "C:\\d\\brain-vorn.img");
  EXPECT_EQ(niftiImportPath("/data/run2.hdr"), "/data/run2-vorn.img");
  EXPECT_EQ(niftiImportPath("/data/run2.nii.gz"), "/data/run2.ni-vorn.img");
  EXPECT_EQ(niftiImportPath("a.n"), "-vorn.img");
}

TEST(NiftiImport, ScaleTextIsCutAtTwentyFiveBytes) {
  const TextField<25> small = niftiScaleText(4000.0f);
  // "scale = 4000.000" is 16 bytes. It is followed by a NUL and 8 spaces to fill the 25.
  EXPECT_EQ(std::string(small.data(), 25), std::string("scale = 4000.000") + '\0' + std::string(8, ' '));
  const TextField<25> huge = niftiScaleText(1e20f);
  // The text of a large value is cut at 25 bytes, with no NUL left in the field.
  EXPECT_EQ(std::string(huge.data(), 25), "scale = 10000000200408773");
}

}  // namespace
}  // namespace vorn
