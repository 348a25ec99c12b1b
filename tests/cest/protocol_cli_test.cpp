// vorn-cli on uneven protocols: a NIfTI with an offset list imported, mapped and written
// back as float NIfTI maps in the source's geometry; the refusals of the new options;
// cest-fit's CSV text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cest/sample_series.h"
#include "io/nifti/float_nifti.h"
#include "nifti/nifti_files.h"
#include "series/series_file.h"
#include "support/test_support.h"

namespace vorn {
namespace {

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The float voxels of a gzipped single-file NIfTI as stored (nifticlib's reader turns
// non-finite floats into 0 while loading, so NaN is checked on the bytes).
std::vector<float> storedFloats(const std::string& path) {
  gzFile gz = gzopen(path.c_str(), "rb");
  std::string bytes;
  char buffer[65536];
  int n;
  while (gz && (n = gzread(gz, buffer, sizeof buffer)) > 0) bytes.append(buffer, std::size_t(n));
  if (gz) gzclose(gz);
  std::vector<float> v(bytes.size() > 352 ? (bytes.size() - 352) / 4 : 0);
  std::memcpy(v.data(), bytes.data() + 352, v.size() * 4);
  return v;
}

using NiftiPtr = std::unique_ptr<nifti_image, void (*)(nifti_image*)>;
NiftiPtr readNifti(const std::string& path) {
  nifti_set_debug_level(0);
  return NiftiPtr(nifti_image_read(path.c_str(), 1), nifti_image_free);
}

// The uneven sample (16 x 16, one slice, 3 M0 images, drift) cut to rows 2 ... 13 and
// written as a 16 x 12 NIfTI of 16-bit values with a qform and an sform.
struct UnevenNifti {
  test::TempDir dir;
  SampleTruth truth;
  Series series;
  std::string nifti, offsets, components;
  UnevenNifti() {
    SampleOptions o;
    o.matrixSize = 16;
    o.sliceCount = 1;
    o.noise = 0.0;
    o.drift = 0.04;
    o.offsets = unevenSampleOffsets(3);
    truth = sampleTruth(o);
    series = makeSampleSeries(truth);
    const int d = series.dynamicCount;
    std::vector<int16_t> voxels;
    for (int t = 0; t < d; ++t)
      for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) voxels.push_back(series.image(t)[(11 - y + 2) * 16 + x]);
    nifti = dir.file("scan.nii");
    nifti_image* nim = nifti_simple_init_nim();
    nim->fname = nifti_strdup(nifti.c_str());
    nim->iname = nifti_strdup(nifti.c_str());
    nim->nifti_type = NIFTI_FTYPE_NIFTI1_1;
    nim->ndim = nim->dim[0] = 4;
    nim->nx = nim->dim[1] = 16;
    nim->ny = nim->dim[2] = 12;
    nim->nz = nim->dim[3] = 1;
    nim->nt = nim->dim[4] = d;
    nim->nvox = voxels.size();
    nim->datatype = NIFTI_TYPE_INT16;
    nim->nbyper = 2;
    nim->dx = nim->pixdim[1] = 1.5f;
    nim->dy = nim->pixdim[2] = 1.75f;
    nim->dz = nim->pixdim[3] = 4.0f;
    nim->qform_code = 1;
    nim->quatern_b = 0.0f;
    nim->quatern_c = 0.0f;
    nim->quatern_d = 1.0f;  // 180 degrees about z
    nim->qoffset_x = 11.0f;
    nim->qoffset_y = -22.0f;
    nim->qoffset_z = 33.0f;
    nim->qfac = 1.0f;
    nim->sform_code = 2;
    const float srow[3][4] = {{1.5f, 0, 0, -10}, {0, 1.75f, 0, 20}, {0, 0, 4, -30}};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) nim->sto_xyz.m[r][c] = srow[r][c];
    nim->data = voxels.data();
    nifti_image_write(nim);
    nim->data = nullptr;
    nifti_image_free(nim);
    offsets = dir.file("protocol.txt");
    test::writeBytes(offsets, [&] {
      const std::string text = "# uneven test protocol\n" + offsetListText(o.offsets);
      return std::vector<uint8_t>(text.begin(), text.end());
    }());
    components = dir.file("c.ini");
    const std::string ini = sampleComponentsText(truth);
    test::writeBytes(components, std::vector<uint8_t>(ini.begin(), ini.end()));
  }
};

TEST(ProtocolCli, NiftiWithOffsetListToFloatMapsInTheSourceGeometry) {
  UnevenNifti u;
  test::CliResult r = test::runCli({"import-nifti", u.nifti, "--offsets", u.offsets});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string imported = u.dir.file("scan-vorn.img");
  EXPECT_EQ(r.out, imported + "\n" + u.dir.file("scan-vorn.offsets") + "\n");
  EXPECT_EQ(readText(u.dir.file("scan-vorn.offsets")), readText(u.offsets));

  // cest-maps finds the list beside the series; --nifti adds the float maps.
  r = test::runCli({"cest-maps", imported, "--components", u.components, "--threads", "2", "--nifti"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* name : {"water-freq.nii.gz", "MT-width.nii.gz", "SumS.nii.gz", "perc.nii.gz", "B0shift.nii.gz",
                           "stop.nii.gz"})
    EXPECT_NE(r.out.find(u.dir.file("scan-vorn---") + name + "\n"), std::string::npos) << name;

  const NiftiPtr source = readNifti(u.nifti);
  const NiftiPtr water = readNifti(u.dir.file("scan-vorn---water-ampl.nii.gz"));
  const NiftiPtr shift = readNifti(u.dir.file("scan-vorn---B0shift.nii.gz"));
  const NiftiPtr stop = readNifti(u.dir.file("scan-vorn---stop.nii.gz"));
  const NiftiPtr perc = readNifti(u.dir.file("scan-vorn---perc.nii.gz"));
  ASSERT_TRUE(source && water && shift && stop && perc);
  // The geometry of the source: its image size, voxel size, qform and sform.
  EXPECT_EQ(water->datatype, NIFTI_TYPE_FLOAT32);
  EXPECT_EQ(water->nx, 16);
  EXPECT_EQ(water->ny, 12);
  EXPECT_EQ(water->nz, 1);
  EXPECT_EQ(perc->nt, 5);
  EXPECT_FLOAT_EQ(water->dx, 1.5f);
  EXPECT_FLOAT_EQ(water->dy, 1.75f);
  EXPECT_FLOAT_EQ(water->dz, 4.0f);
  EXPECT_EQ(water->qform_code, 1);
  EXPECT_EQ(water->sform_code, 2);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      EXPECT_NEAR(water->qto_xyz.m[i][j], source->qto_xyz.m[i][j], 1e-5) << i << j;
      EXPECT_NEAR(water->sto_xyz.m[i][j], source->sto_xyz.m[i][j], 1e-5) << i << j;
    }
  // Values at the voxels of the source: NaN on the background, the truth in the discs.
  const std::vector<float> w = storedFloats(u.dir.file("scan-vorn---water-ampl.nii.gz"));
  const std::vector<float> b = storedFloats(u.dir.file("scan-vorn---B0shift.nii.gz"));
  const std::vector<float> s = storedFloats(u.dir.file("scan-vorn---stop.nii.gz"));
  ASSERT_EQ(w.size(), 16u * 12u);
  ASSERT_EQ(b.size(), 16u * 12u);
  ASSERT_EQ(s.size(), 16u * 12u);
  int discs = 0;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      const int row = 11 - y + 2;
      const SampleRegion* region = u.truth.regionAt(0, row, x);
      const int v = y * 16 + x;
      if (!region) {
        EXPECT_TRUE(std::isnan(w[v]) && std::isnan(b[v]) && std::isnan(s[v])) << x << "," << y;
        continue;
      }
      ++discs;
      EXPECT_NEAR(w[v], 0.8, 0.01) << x << "," << y;
      EXPECT_EQ(w[v], static_cast<const float*>(water->data)[v]);  // the library reads the same values
      // The six-line correction's estimate of the true shift (its model is not the sample's).
      EXPECT_NEAR(b[v], u.truth.b0.shiftAt(row, x, 16), 0.25) << x << "," << y;
      EXPECT_GE(s[v], 3.0);
      EXPECT_LE(s[v], 10.0);
    }
  EXPECT_GT(discs, 40);

  // The stored fit of a disc pixel: the fitted points only, not the NaN after them.
  r = test::runCli({"cest-show", u.dir.file("scan-vorn---res.cfl"), imported, "--pixel", "0", "10", "5"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Sum of squares: 0.000\nwater:\tampl=0.80", 0), 0u) << r.out;

  // The measured B0 map instead of the correction: the sample's own, beside a series.
  r = test::runCli({"make-sample", u.dir.file("m.img"), "--matrix", "16", "--slices", "1", "--uneven", "--m0", "3"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = test::runCli({"cest-maps", u.dir.file("m.img"), "--components", u.components, "--b0-map",
                    u.dir.file("m-b0.nii.gz"), "--nifti", "--fit-range", "-20", "20"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const NiftiPtr used = readNifti(u.dir.file("m---B0shift.nii.gz"));
  const NiftiPtr truthMap = readNifti(u.dir.file("m-b0.nii.gz"));
  ASSERT_TRUE(used && truthMap);
  int compared = 0;
  const std::vector<float> usedValues = storedFloats(u.dir.file("m---B0shift.nii.gz"));
  ASSERT_EQ(usedValues.size(), 256u);
  for (int v = 0; v < 256; ++v) {
    const float got = usedValues[std::size_t(v)];
    if (std::isnan(got)) continue;
    EXPECT_FLOAT_EQ(got, static_cast<const float*>(truthMap->data)[v]);
    ++compared;
  }
  EXPECT_GT(compared, 40);

  // A NaN in the B0 map and a zero of --mask each leave a fitted pixel out of every output:
  // NaN in the NIfTI maps, 0 in the series maps and the MTRasym maps; the rest is fitted.
  std::vector<int> fitted;
  for (int v = 0; v < 256; ++v)
    if (!std::isnan(usedValues[std::size_t(v)])) fitted.push_back(v);
  ASSERT_GE(fitted.size(), 3u);
  const int hole = fitted[0], outside = fitted[1], kept = fitted[2];
  FloatVolume b0;
  b0.nx = b0.ny = 16;
  b0.nz = 1;
  b0.voxels = storedFloats(u.dir.file("m-b0.nii.gz"));
  b0.voxels[std::size_t(hole)] = std::nanf("");
  FloatVolume mask = b0;
  std::fill(mask.voxels.begin(), mask.voxels.end(), 1.0f);
  mask.voxels[std::size_t(outside)] = 0.0f;
  ASSERT_TRUE(writeFloatNifti(u.dir.file("hole-b0.nii.gz"), b0));
  ASSERT_TRUE(writeFloatNifti(u.dir.file("mask.nii"), mask));
  r = test::runCli({"cest-maps", u.dir.file("m.img"), "--components", u.components, "--b0-map",
                    u.dir.file("hole-b0.nii.gz"), "--mask", u.dir.file("mask.nii"), "--nifti", "--fit-range", "-20",
                    "20"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<float> waterMap = storedFloats(u.dir.file("m---water-ampl.nii.gz"));
  const Series waterSeries = readSeriesFile(u.dir.file("m---water-ampl.img")).value();
  // NIfTI voxel v = y * 16 + x is series pixel (15 - y, x).
  const auto seriesValue = [&](int v) { return waterSeries.image(0)[(15 - v / 16) * 16 + v % 16]; };
  for (int v : {hole, outside}) {
    EXPECT_TRUE(std::isnan(waterMap[std::size_t(v)])) << v;
    EXPECT_EQ(seriesValue(v), 0) << v;
  }
  EXPECT_NEAR(waterMap[std::size_t(kept)], 0.8, 0.05);
  EXPECT_NE(seriesValue(kept), 0);
  r = test::runCli({"cest-asym", u.dir.file("m.img"), "--at", "3.5", "--b0-map", u.dir.file("hole-b0.nii.gz"), "--mask",
                    u.dir.file("mask.nii")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<float> asym = storedFloats(u.dir.file("m---MTRasym_3.5ppm.nii.gz"));
  EXPECT_TRUE(std::isnan(asym[std::size_t(hole)]) && std::isnan(asym[std::size_t(outside)]));
  EXPECT_FALSE(std::isnan(asym[std::size_t(kept)]));
}

TEST(ProtocolCli, RefusalsNameTheirCause) {
  UnevenNifti u;
  test::CliResult r = test::runCli({"make-sample", u.dir.file("s.img"), "--matrix", "16", "--slices", "1"});
  ASSERT_EQ(r.exitCode, 0);
  const std::string series = u.dir.file("s.img");
  // The uneven list does not fit the even sample's 52 dynamics.
  r = test::runCli({"cest-maps", series, "--components", u.components, "--offsets", u.offsets});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Offset list " + u.offsets + ", line 54: more entries than the 52 dynamics per slice of the "
                                                "series\n");
  // A bad line, found beside the series.
  test::writeBytes(u.dir.file("s.offsets"), {'M', '0', '\n', '1', 'x', '\n'});
  r = test::runCli({"cest-fit", series, "--components", u.components, "--pixel", "0", "5", "5"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Offset list " + u.dir.file("s.offsets") + ", line 2: expected an offset in ppm or M0, found "
                                                              "\"1x\"\n");
  std::filesystem::remove(u.dir.file("s.offsets"));
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string err;
  } cases[] = {
      {{"cest-maps", series, "--offsets", u.dir.file("none")}, 1, "Cannot read offset list " + u.dir.file("none")},
      {{"cest-maps", series, "--components", u.components, "--fit-range", "40", "60"},
       1,
       "No offset of (even offsets) lies in the fit range 40 ... 60 ppm"},
      {{"cest-maps", series, "--components", u.components, "--b0-map", u.nifti},
       1,
       "The B0 map " + u.nifti + " is 16 x 12 x 1 x 60 voxels; the series needs 16 x 16 x 1 (columns x rows x slices)"},
      {{"cest-maps", series, "--m0", "median"}, 2, "--m0: expected \"mean\", found median"},
      {{"cest-maps", series, "--mask-s0", "0"}, 2, "--mask-s0 must be above 0 and at most 10"},
      {{"import-nifti", u.nifti, "--offsets", u.dir.file("none")}, 1, "Cannot read offset list " + u.dir.file("none")},
  };
  for (const auto& c : cases) {
    r = test::runCli(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << " " << c.args.back();
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // The import writes the series but not a list of another length beside it.
  std::vector<uint8_t> shortList = {'M', '0', '\n', '1', '\n'};
  test::writeBytes(u.dir.file("short.txt"), shortList);
  r = test::runCli({"import-nifti", u.nifti, "--offsets", u.dir.file("short.txt")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, u.dir.file("scan-vorn.img") + "\n");
  EXPECT_EQ(r.err, "Offset list " + u.dir.file("short.txt") + " ends at line 2 with 2 entries, but the series has 60 "
                                                              "dynamics per slice\n");
  EXPECT_FALSE(std::filesystem::exists(u.dir.file("scan-vorn.offsets")));
}

TEST(ProtocolCli, FitCsvHoldsTheSpectrumModelAndParametersAtFullPrecision) {
  UnevenNifti u;
  const std::string series = u.dir.file("u.img");
  Series copy = u.series;
  ASSERT_TRUE(writeSeriesFile(series, copy));
  const std::vector<std::string> fit = {"cest-fit", series, "--components", u.components, "--offsets", u.offsets,
                                        "--pixel", "0", "5", "5", "--fit-range", "-10", "10"};
  const test::CliResult plain = test::runCli(fit);
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  std::vector<std::string> withCsv = fit;
  withCsv.insert(withCsv.end(), {"--csv", u.dir.file("fit.csv")});
  const test::CliResult r = test::runCli(withCsv);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, plain.out);  // the printed text stays as it is

  std::istringstream csv(readText(u.dir.file("fit.csv")));
  std::string line;
  std::getline(csv, line);
  EXPECT_EQ(line, "offset_ppm,saturation,model,water,amide,amine,NOE,MT");
  int rows = 0;
  double sum = 0.0;
  while (std::getline(csv, line) && !line.empty()) {
    double x, z, model, parts[5];
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf", &x, &z, &model, &parts[0], &parts[1],
                          &parts[2], &parts[3], &parts[4]),
              8)
        << line;
    EXPECT_NEAR(model, parts[0] + parts[1] + parts[2] + parts[3] + parts[4], 1e-12);
    sum += (z - model) * (z - model);
    ++rows;
  }
  // -10, -8, -6, the 41 dense offsets and 6, 8, 10.
  EXPECT_EQ(rows, 47);
  std::getline(csv, line);
  EXPECT_EQ(line, "component,amplitude,frequency_ppm,width_ppm");
  std::getline(csv, line);
  EXPECT_EQ(line.rfind("water,0.", 0), 0u) << line;
  EXPECT_GT(line.size(), 40u);  // all digits
  while (std::getline(csv, line) && line.rfind("sum_of_squares,", 0) != 0) {
  }
  EXPECT_NEAR(std::stod(line.substr(15)), sum, 1e-12);
  char printed[64];
  std::snprintf(printed, sizeof printed, "Sum of squares: %.3f\n", sum);
  EXPECT_EQ(r.out.rfind(printed, 0), 0u);
}

}  // namespace
}  // namespace vorn
