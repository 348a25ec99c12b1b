// Writing series as NIfTI-1 / Analyze 7.5: the record the library writes, read back
// with the library itself, and the round trip through the import.

#include "io/nifti/nifti_export.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "io/nifti/nifti_import.h"
#include "nifti_files.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Builds an n x n series with s slices and d dynamics, as the dims checks below show (64, 12, 5
// gives 64 x 64 x 12 x 5). The voxel values run from -12000 to 18010, which fits int16. The three
// spacings and the repetition time all differ, so each pixdim check can tell them apart. The name
// text decides the slope the writer stores.
Series sampleSeries(int n, int s, int d, const std::string& name) {
  Series series = test::makeSeries(n, s, d, [](int64_t i) { return int16_t((i * 53) % 30011 - 12000); });
  setFieldText(series.patientName, name);
  series.spacingX = 0.875f;
  series.spacingY = 0.925f;
  series.spacingZ = 3.5f;
  series.repetitionTime = 2750.0f;
  return series;
}

// Wraps nifticlib's reader with the data loaded. Copying is deleted so each image is freed exactly
// once; dims() copies dim[0..7].
struct LibraryImage {
  explicit LibraryImage(const std::string& path) : nim(nifti_image_read(path.c_str(), 1)) {}
  ~LibraryImage() { nifti_image_free(nim); }
  LibraryImage(const LibraryImage&) = delete;
  LibraryImage& operator=(const LibraryImage&) = delete;
  std::vector<int> dims() const { return std::vector<int>(nim->dim, nim->dim + 8); }
  nifti_image* nim;
};

TEST(NiftiExport, OneNiftiFileHoldsEveryDynamicFlippedBack) {
  TempDir dir;
  const Series series = sampleSeries(64, 12, 5, "someone");
  const std::string path = dir.file("p.nii");
  ASSERT_TRUE(writeSeriesAsNifti(series, path, -1, false));
  // A single file holds the 348-byte header and 4 extension bytes (352), then int16 voxels: 352 +
  // 491520 bytes.
  EXPECT_EQ(fs::file_size(path), 352u + 64u * 64 * 12 * 5 * 2);

  LibraryImage img(path);
  ASSERT_NE(img.nim, nullptr);
  EXPECT_EQ(img.dims(), (std::vector<int>{4, 64, 64, 12, 5, 1, 1, 1}));
  // nifti_type 1 is a single-file NIfTI-1 and datatype 4 is signed 16-bit, so the voxels are
  // written unconverted.
  EXPECT_EQ(img.nim->nifti_type, 1);
  EXPECT_EQ(img.nim->datatype, 4);
  EXPECT_FLOAT_EQ(img.nim->pixdim[1], 0.875f);
  EXPECT_FLOAT_EQ(img.nim->pixdim[2], 0.925f);
  EXPECT_FLOAT_EQ(img.nim->pixdim[3], 3.5f);
  // The repetition time goes into pixdim[4], the time step; pixdim[5] stays 1.
  EXPECT_FLOAT_EQ(img.nim->pixdim[4], 2750.0f);
  EXPECT_FLOAT_EQ(img.nim->pixdim[5], 1.0f);
  EXPECT_FLOAT_EQ(img.nim->scl_slope, 1.0f);  // the name does not start with "scale ="
  // The voxel index runs x fastest, then y, z and t. For t=4, z=11, y=63, x=63 it gives
  // ((4*12+11)*64+63)*64+63 = 245759, the last of 64*64*12*5 voxels. The loops sample the edges
  // and interior of the first and last dynamic.
  const auto* v = static_cast<const int16_t*>(img.nim->data);
  // Voxel (x, y, z, t) = pixel (63 - y, x) of image z * 5 + t.
  for (int t : {0, 4})
    for (int z : {0, 7, 11})
      for (int y : {0, 20, 63})
        for (int x : {0, 33, 63}) {
          const int64_t voxel = ((int64_t(t) * 12 + z) * 64 + y) * 64 + x;
          // The image index z*5+t is slice-major: the dynamics of one slice are consecutive. Row
          // 63-y turns the image upside down, so image row 0 holds the volume's last y row.
          EXPECT_EQ(v[voxel], series.image(z * 5 + t)[(63 - y) * 64 + x]) << x << " " << y << " " << z << " " << t;
        }
}

// The third argument picks one dynamic to write, and the last argument asks for float voxels. The
// name "scale = 4000.000" makes the writer derive a slope of 1/4000.
TEST(NiftiExport, PerDynamicAnalyzePairsInFloat) {
  TempDir dir;
  const Series series = sampleSeries(32, 12, 5, "scale = 4000.000");
  const std::string path = dir.file("p.hdr");
  // Each call writes only dynamic i, under the name niftiPerDynamicPath gives it (p_0.hdr ...
  // p_4.hdr).
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(writeSeriesAsNifti(series, niftiPerDynamicPath(path, i), i, true));
  for (int i = 0; i < 5; ++i) {
    const std::string header = dir.file("p_" + std::to_string(i) + ".hdr");
    const std::string image = dir.file("p_" + std::to_string(i) + ".img");
    // An Analyze header is exactly 348 bytes with no extension. Its .img holds 32*32*12 float32
    // voxels.
    EXPECT_EQ(fs::file_size(header), 348u);
    EXPECT_EQ(fs::file_size(image), 32u * 32 * 12 * 4);
    LibraryImage img(header);
    ASSERT_NE(img.nim, nullptr);
    // A single dynamic gives a 3-D volume.
    EXPECT_EQ(img.dims(), (std::vector<int>{3, 32, 32, 12, 1, 1, 1, 1}));
    // nifti_type 0 is Analyze 7.5 and datatype 16 is float32.
    EXPECT_EQ(img.nim->nifti_type, 0);
    EXPECT_EQ(img.nim->datatype, 16);
    const auto* v = static_cast<const float*>(img.nim->data);
    // The float equals the int16 pixel exactly, so values are only converted and never multiplied
    // by the slope. The voxel is x=9, y=3, z=7; its pixel sits at row 31-3 of image 7*5+i.
    EXPECT_EQ(v[(7 * 32 + 3) * 32 + 9], float(series.image(7 * 5 + i)[(31 - 3) * 32 + 9]));
  }
  // The slope does not survive in an Analyze header; a NIfTI file keeps it.
  ASSERT_TRUE(writeSeriesAsNifti(series, dir.file("s.nii"), -1, true));
  LibraryImage img(dir.file("s.nii"));
  // 1/4000 = 0.00025, taken from the name text.
  EXPECT_FLOAT_EQ(img.nim->scl_slope, 0.00025f);
}

// Only the exact lowercase form "scale = X" with X above zero gives 1/X; the reciprocal is taken
// of X as a float, as the 41.667 case shows. A zero, a missing or non-numeric X, other
// capitalisation and any other text all give 1.
TEST(NiftiExport, SlopeFromTheNameText) {
  EXPECT_FLOAT_EQ(niftiSlopeFromDescription("scale = 4000.000"), 0.00025f);
  EXPECT_FLOAT_EQ(niftiSlopeFromDescription("scale = 41.667"), float(1.0 / double(41.667f)));
  EXPECT_EQ(niftiSlopeFromDescription("scale = 0.000"), 1.0f);
  EXPECT_EQ(niftiSlopeFromDescription("scale = ?"), 1.0f);
  EXPECT_EQ(niftiSlopeFromDescription("scale ="), 1.0f);
  EXPECT_EQ(niftiSlopeFromDescription("Scale = 4"), 1.0f);
  EXPECT_EQ(niftiSlopeFromDescription("Doe^John"), 1.0f);
}

// The index goes in as "_i" before the last ending. A name with no dot gives "_3.abc", as the
// fourth case expects. analyzeImagePath swaps .hdr for .img and returns an empty string for any
// other ending.
TEST(NiftiExport, PerDynamicNames) {
  EXPECT_EQ(niftiPerDynamicPath("C:\\out\\p1.nii", 0), "C:\\out\\p1_0.nii");
  EXPECT_EQ(niftiPerDynamicPath("C:\\out\\p1.nii", 11), "C:\\out\\p1_11.nii");
  EXPECT_EQ(niftiPerDynamicPath("/o/p.hdr", 2), "/o/p_2.hdr");
  EXPECT_EQ(niftiPerDynamicPath("abc", 3), "_3.abc");
  EXPECT_EQ(analyzeImagePath("/o/p_2.hdr"), "/o/p_2.img");
  EXPECT_EQ(analyzeImagePath("/o/p.nii"), "");
}

// ".nii.gz" is written gzip-compressed as one file. Voxel 17 is x=1, y=1 of image 0, so it is
// pixel row 16-1-1 = 14, column 1.
TEST(NiftiExport, GzippedAndOtherEndingsAreSingleNiftiFiles) {
  TempDir dir;
  const Series series = sampleSeries(16, 3, 2, "x");
  ASSERT_TRUE(writeSeriesAsNifti(series, dir.file("g.nii.gz"), -1, false));
  LibraryImage img(dir.file("g.nii.gz"));
  ASSERT_NE(img.nim, nullptr);
  EXPECT_EQ(img.dims(), (std::vector<int>{4, 16, 16, 3, 2, 1, 1, 1}));
  EXPECT_EQ(static_cast<const int16_t*>(img.nim->data)[17], series.image(0)[14 * 16 + 1]);
  // Another ending: one uncompressed NIfTI-1 file under that name.
  ASSERT_TRUE(writeSeriesAsNifti(series, dir.file("plain.dat"), -1, false));
  // A name without a known ending gets one uncompressed NIfTI-1 file. The magic at byte 344 is
  // "n+1" followed by a NUL, so the string stops there.
  const auto bytes = test::readBytes(dir.file("plain.dat"));
  ASSERT_EQ(bytes.size(), 352u + 16 * 16 * 3 * 2 * 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 344), "n+1");
  // The size comparison confirms the .gz file really is compressed.
  EXPECT_LT(fs::file_size(dir.file("g.nii.gz")), bytes.size());
}

TEST(NiftiExport, TwoDimensionalWhenOneSliceAndOneDynamic) {
  TempDir dir;
  ASSERT_TRUE(writeSeriesAsNifti(sampleSeries(8, 1, 1, "x"), dir.file("flat.nii"), -1, false));
  LibraryImage img(dir.file("flat.nii"));
  // With one slice and one dynamic, dim[0] drops to 2, while dim[3] and dim[4] stay 1.
  EXPECT_EQ(img.dims(), (std::vector<int>{2, 8, 8, 1, 1, 1, 1, 1}));
}

TEST(NiftiExport, ReplacesAnEarlierFileOnlyWhenTheWriteSucceeded) {
  TempDir dir;
  const std::string path = dir.file("keep.nii");
  test::writeBytes(path, std::vector<uint8_t>(1000, 0x5a));
  // A 1 x 1 series is refused. The earlier 1000-byte file must be left byte for byte as it was.
  EXPECT_FALSE(writeSeriesAsNifti(sampleSeries(1, 2, 2, "x"), path, -1, false));
  EXPECT_EQ(test::readBytes(path), std::vector<uint8_t>(1000, 0x5a));
  ASSERT_TRUE(writeSeriesAsNifti(sampleSeries(8, 2, 2, "x"), path, -1, false));
  // A write that succeeds does replace the file, with 352 + 8*8*2*2*2 bytes.
  EXPECT_EQ(fs::file_size(path), 352u + 8 * 8 * 2 * 2 * 2);
}

// Export and import without scaling give back the same pixels in the same rows.
TEST(NiftiExport, RoundTripThroughTheImport) {
  TempDir dir;
  const Series series = sampleSeries(24, 3, 4, "scale = 4000.000");
  struct Case {
    const char* name;
    bool asFloat;
  };
  // The cases cover int16 in a single file, int16 in an Analyze pair, float in a single file and
  // float gzipped. The int16 values are exact in float, so all four must match.
  for (const Case c : {Case{"rt.nii", false}, Case{"rt.hdr", false}, Case{"rtf.nii", true}, Case{"rt.nii.gz", true}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(writeSeriesAsNifti(series, dir.file(c.name), -1, c.asFloat));
    COpenNifti vol;
    ASSERT_TRUE(vol.read(dir.file(c.name)));
    // Scaling is disabled, and the import does not apply the stored slope. Float voxels therefore
    // come back as the original integers.
    const Series back = niftiVolumeToSeries(vol, true);
    EXPECT_EQ(back.matrixSize, 24);
    EXPECT_EQ(back.sliceCount, 3);
    EXPECT_EQ(back.dynamicCount, 4);
    EXPECT_FLOAT_EQ(back.spacingX, 0.875f);
    EXPECT_FLOAT_EQ(back.spacingZ, 3.5f);
    ASSERT_EQ(back.valueCount(), series.valueCount());
    // Only the first valueCount() values are compared, since the pixel buffer may be longer than
    // that.
    EXPECT_TRUE(std::equal(series.pixels.begin(), series.pixels.begin() + series.valueCount(), back.pixels.begin()));
  }
}

}  // namespace
}  // namespace vorn
