// NIfTI maps of a series converted from DICOM: the acquired matrix and the scanner's
// patient coordinates, so that they overlay the DICOM images in other NIfTI viewers; B0
// maps and masks read back in that matrix.

#include <gtest/gtest.h>
#include <nifti1_io.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <vector>

#include "cest/cest_nifti_maps.h"
#include "cest/map_outputs.h"
#include "dicom_files.h"
#include "io/nifti/float_nifti.h"
#include "series/dicom_source.h"
#include "series/series_file.h"
#include "support/test_support.h"

namespace vorn {
namespace {

using Vector = std::array<double, 3>;

constexpr int kRows = 5, kColumns = 8, kSlices = 3, kDynamics = 2;
constexpr double kRowSpacing = 0.9, kColumnSpacing = 0.8, kSliceGap = 4.5;

// An oblique stack: rows tilted in x-y, columns out of the x-y plane.
struct Stack {
  Vector rowDirection, columnDirection, normal, first;
  Vector position(int slice) const {
    return {first[0] + slice * kSliceGap * normal[0], first[1] + slice * kSliceGap * normal[1],
            first[2] + slice * kSliceGap * normal[2]};
  }
};

Stack obliqueStack() {
  const double a = 0.3, b = 0.4;
  Stack s;
  s.rowDirection = {std::cos(a), std::sin(a), 0.0};
  s.columnDirection = {-std::sin(a) * std::cos(b), std::cos(a) * std::cos(b), -std::sin(b)};
  const Vector& r = s.rowDirection;
  const Vector& c = s.columnDirection;
  s.normal = {r[1] * c[2] - r[2] * c[1], r[2] * c[0] - r[0] * c[2], r[0] * c[1] - r[1] * c[0]};
  s.first = {-41.5, 12.25, 30.0};
  return s;
}

// Writes the stack (slices in reverse file order, two dynamics each) and imports it.
std::string importStack(const test::TempDir& dir, const Stack& stack) {
  std::filesystem::create_directories(dir.file("dicom"));
  test::MrImage im;
  im.rows = kRows;
  im.columns = kColumns;
  im.pixelSpacing = "0.9\\0.8";
  im.orientation = {stack.rowDirection[0],    stack.rowDirection[1],    stack.rowDirection[2],
                    stack.columnDirection[0], stack.columnDirection[1], stack.columnDirection[2]};
  int instance = 1;
  for (int s = kSlices - 1; s >= 0; --s)
    for (int d = 0; d < kDynamics; ++d) {
      im.position = stack.position(s);
      im.instanceNumber = instance++;
      im.acquisitionNumber = d + 1;
      im.pixels = std::vector<int32_t>(kRows * kColumns, 200 + 10 * s + d);
      test::writeMrImage(dir.file("dicom/im" + std::to_string(im.instanceNumber)), im);
    }
  const std::string out = dir.file("scan.img");
  const test::CliResult r = test::runCli({"dicom-import", dir.file("dicom"), "-o", out});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return out;
}

TEST(DicomMapGeometry, MapsHaveTheAcquiredMatrixAndTheScannersAffine) {
  test::TempDir dir;
  const Stack stack = obliqueStack();
  const std::string path = importStack(dir, stack);
  const Expected<Series> read = readSeriesFile(path);
  ASSERT_TRUE(read) << read.message();
  const Series& series = read.value();
  const int32_t n = series.matrixSize;
  ASSERT_EQ(n, kColumns);
  ASSERT_EQ(series.sliceCount, kSlices);
  const int rowOffset = (kColumns - kRows) / 2;  // the image's rows in the squared tile
  ASSERT_EQ(readDicomSource(path)->rows, kRows);

  // Each value names its series pixel: slice * 10000 + row * 100 + column.
  std::vector<double> values(std::size_t(n) * n * kSlices);
  for (int s = 0; s < kSlices; ++s)
    for (int row = 0; row < n; ++row)
      for (int column = 0; column < n; ++column)
        values[std::size_t((s * n + row) * n + column)] = s * 10000 + row * 100 + column;
  const Expected<std::string> written = writeNiftiMap(series, path, MapOutput::WasabiB0, n, kSlices, values);
  ASSERT_TRUE(written) << written.message();

  nifti_set_debug_level(0);
  nifti_image* image = nifti_image_read(written->c_str(), 1);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->nx, kColumns);
  EXPECT_EQ(image->ny, kRows);
  EXPECT_EQ(image->nz, kSlices);
  EXPECT_EQ(image->qform_code, NIFTI_XFORM_SCANNER_ANAT);
  EXPECT_EQ(image->sform_code, NIFTI_XFORM_SCANNER_ANAT);
  const mat44 q = image->qto_xyz, sform = image->sto_xyz;
  const float* voxels = static_cast<const float*>(image->data);
  for (int k = 0; k < kSlices; ++k)
    for (int j = 0; j < kRows; ++j)
      for (int i = 0; i < kColumns; ++i) {
        const double v = voxels[(k * kRows + j) * kColumns + i];
        const int slice = int(v) / 10000, row = int(v) / 100 % 100, column = int(v) % 100;
        ASSERT_EQ(slice, k);
        // The DICOM pixel (r, c) of this voxel and its patient position (LPS), then RAS.
        const int r = row - rowOffset, c = column;
        ASSERT_TRUE(r >= 0 && r < kRows);
        Vector lps;
        for (int a = 0; a < 3; ++a)
          lps[a] = stack.position(slice)[a] + c * kColumnSpacing * stack.rowDirection[a] +
                   r * kRowSpacing * stack.columnDirection[a];
        const Vector ras{-lps[0], -lps[1], lps[2]};
        for (const mat44* m : {&q, &sform})
          for (int a = 0; a < 3; ++a) {
            const double got = m->m[a][0] * i + m->m[a][1] * j + m->m[a][2] * k + m->m[a][3];
            ASSERT_NEAR(got, ras[a], 1e-3) << "voxel " << i << "," << j << "," << k << " axis " << a;
          }
      }
  nifti_image_free(image);

  // The map reads back as a B0 map on the same pixels; outside the image NaN.
  const Expected<std::vector<double>> b0 = readB0Map(*written, series, path);
  ASSERT_TRUE(b0) << b0.message();
  for (std::size_t w = 0; w < values.size(); ++w) {
    const int row = int(w / n % n);
    if (row >= rowOffset && row < rowOffset + kRows)
      ASSERT_EQ((*b0)[w], values[w]) << w;
    else
      ASSERT_TRUE(std::isnan((*b0)[w])) << w;
  }
}

TEST(DicomMapGeometry, MapsAndMasksOfAnotherMatrixAreRefused) {
  test::TempDir dir;
  const std::string path = importStack(dir, obliqueStack());
  const Expected<Series> read = readSeriesFile(path);
  ASSERT_TRUE(read) << read.message();
  const Series& series = read.value();
  const auto volume = [&](int nx, int ny, int nz, float value) {
    FloatVolume v;
    v.nx = nx;
    v.ny = ny;
    v.nz = nz;
    v.voxels.assign(std::size_t(nx) * ny * nz, value);
    const std::string file =
        dir.file("map" + std::to_string(nx) + "x" + std::to_string(ny) + "x" + std::to_string(nz) + ".nii.gz");
    EXPECT_TRUE(writeFloatNifti(file, v));
    return file;
  };
  // The acquired matrix and the full square are taken; a transposed matrix or other slices are not.
  EXPECT_TRUE(readB0Map(volume(kColumns, kRows, kSlices, 0.5f), series, path));
  EXPECT_TRUE(readB0Map(volume(kColumns, kColumns, kSlices, 0.5f), series, path));
  const std::string transposed = volume(kRows, kColumns, kSlices, 1.0f);
  EXPECT_EQ(readB0Map(transposed, series, path).message(),
            "The B0 map " + transposed +
                " is 5 x 8 x 3 voxels; the series needs 8 x 5 x 3 (or 8 x 8 x 3) (columns x rows x slices)");
  EXPECT_EQ(readFitMask(transposed, series, path).message(),
            "The mask " + transposed +
                " is 5 x 8 x 3 voxels; the series needs 8 x 5 x 3 (or 8 x 8 x 3) (columns x rows x slices)");
  EXPECT_FALSE(readFitMask(volume(kColumns, kRows, 2, 1.0f), series, path));

  // A mask: non-zero fits; zero, NaN and the padding outside the image do not.
  FloatVolume mask;
  mask.nx = kColumns;
  mask.ny = kRows;
  mask.nz = kSlices;
  mask.voxels.assign(std::size_t(kColumns) * kRows * kSlices, 0.0f);
  mask.voxels[0] = 2.0f;                     // slice 0, NIfTI row 0: the image's last row
  mask.voxels[1] = std::nanf("");            // not a number: left out
  mask.voxels[kColumns * kRows + 3] = -1.f;  // slice 1, last row, column 3
  const std::string maskPath = dir.file("mask.nii.gz");
  ASSERT_TRUE(writeFloatNifti(maskPath, mask));
  const Expected<std::vector<uint8_t>> fit = readFitMask(maskPath, series, path);
  ASSERT_TRUE(fit) << fit.message();
  const int n = kColumns, lastRow = (kColumns - kRows) / 2 + kRows - 1;
  std::vector<uint8_t> expected(std::size_t(n) * n * kSlices, 0);
  expected[std::size_t(lastRow * n)] = 1;
  expected[std::size_t((n + lastRow) * n + 3)] = 1;
  EXPECT_EQ(*fit, expected);
}

}  // namespace
}  // namespace vorn
