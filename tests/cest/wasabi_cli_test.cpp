// vorn-cli on a WASABI acquisition: the simulated NIfTI with its protocol file imported,
// the protocol found beside the series and named on stderr, the maps against the true
// ones, the 16-bit B0 series read back as a B0 map, and the refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "cest/cest_nifti_maps.h"
#include "io/nifti/float_nifti.h"
#include "series/series_file.h"
#include "support/test_support.h"

namespace vorn {
namespace {

// Sorts a copy; for an even count it takes the upper of the two middle values, and it gives NaN
// when empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? NAN : v[v.size() / 2];
}

TEST(WasabiCli, ImportedNiftiWithItsProtocolGivesTheTrueMaps) {
  test::TempDir dir;
  const std::string nifti = dir.file("w.nii.gz");
  test::CliResult r = test::runCli({"make-sample", nifti, "--protocol", "wasabi", "--matrix", "32", "--slices", "2"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // make-sample prints four paths in this order: the image, its protocol, the true B0 map and the
  // true rB1 map.
  EXPECT_EQ(r.out,
            nifti + "\n" + dir.file("w.seq") + "\n" + dir.file("w-b0.nii.gz") + "\n" + dir.file("w-rB1.nii.gz") + "\n");
  // Importing writes a series and copies the protocol beside it as "w.ni-vorn.seq", which wasabi
  // then finds without --offsets.
  r = test::runCli({"import-nifti", nifti, "--offsets", dir.file("w.seq")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string series = dir.file("w.ni-vorn.img");
  EXPECT_EQ(r.out, series + "\n" + dir.file("w.ni-vorn.seq") + "\n");

  r = test::runCli({"wasabi", series, "--threads", "2"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string expected;
  // Five NIfTI maps come first, then the two 16-bit series, in exactly this order.
  for (const char* name : {"B0.nii.gz", "rB1.nii.gz", "c.nii.gz", "d.nii.gz", "SumS.nii.gz", "B0.img", "rB1.img"})
    expected += dir.file(std::string("w.ni-vorn---wasabi-") + name) + "\n";
  EXPECT_EQ(r.out, expected);
  // The protocol found beside the series is named on stderr with its counts and saturation
  // settings.
  EXPECT_EQ(r.err, "Protocol: " + dir.file("w.ni-vorn.seq") +
                       ": 31 saturated and 1 M0 images (B1 3.7 uT, tp 0.005 s, FREQ 127.729 MHz, B0 3 T)\n");

  // The maps lie on the true maps' voxels, NaN outside the object.
  for (const char* map : {"B0", "rB1"}) {
    // The first letter picks the truth file: 'B' for B0, otherwise rB1.
    const Expected<NiftiImages> truth = readNiftiImages(dir.file(map[0] == 'B' ? "w-b0.nii.gz" : "w-rB1.nii.gz"));
    const Expected<NiftiImages> fitted =
        readNiftiImages(dir.file(std::string("w.ni-vorn---wasabi-") + map + ".nii.gz"));
    ASSERT_TRUE(truth) << truth.message();
    ASSERT_TRUE(fitted) << fitted.message();
    ASSERT_EQ(truth->values.size(), fitted->values.size());
    std::vector<double> error;
    for (std::size_t i = 0; i < truth->values.size(); ++i) {
      // The NaN patterns must match voxel for voxel, so the fit covers the object exactly and
      // nothing outside it.
      ASSERT_EQ(std::isnan(truth->values[i]), std::isnan(fitted->values[i])) << map << " voxel " << i;
      if (!std::isnan(truth->values[i])) error.push_back(std::fabs(truth->values[i] - fitted->values[i]));
    }
    EXPECT_LE(median(error), 0.005) << map;
    EXPECT_LE(*std::max_element(error.begin(), error.end()), 0.1) << map;
  }
  // The 16-bit B0 series is the float map stored as ppm x 1000, as --b0-map reads it.
  const Series source = readSeriesFile(series).value();
  const std::vector<double> fromSeries = readB0Map(dir.file("w.ni-vorn---wasabi-B0.img"), source).value();
  const std::vector<double> fromNifti = readB0Map(dir.file("w.ni-vorn---wasabi-B0.nii.gz"), source).value();
  ASSERT_EQ(fromSeries.size(), fromNifti.size());
  for (std::size_t i = 0; i < fromNifti.size(); ++i) {
    if (std::isnan(fromNifti[i])) continue;
    // The tolerance is one stored step of 1/1000 ppm, plus a little for floating-point error.
    ASSERT_NEAR(fromSeries[i], fromNifti[i], 0.001 + 1e-9) << i;
  }
}

TEST(WasabiCli, SaturationFromOptionsAndRefusals) {
  test::TempDir dir;
  const std::string series = dir.file("w.img");
  test::CliResult r = test::runCli({"make-sample", series, "--protocol", "wasabi", "--matrix", "12", "--slices", "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // An offset list gives no saturation settings: they come from the options.
  std::string list = "M0\n";
  // 31 offsets from -2 to +2 ppm in steps of 4/30: i = 0 gives -2, i = 15 gives 0 and i = 30 gives
  // +2; the "M0" line adds the one M0 image.
  for (int i = 0; i <= 30; ++i) list += std::to_string(-2.0 + 4.0 * i / 30.0) + "\n";
  test::writeBytes(dir.file("w.offsets"), std::vector<uint8_t>(list.begin(), list.end()));
  // With both w.offsets and w.seq beside the series, the offset list is the one picked, as stderr
  // shows; it carries no B1, so the fit fails with exit 1.
  r = test::runCli({"wasabi", series});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Protocol: " + dir.file("w.offsets") + ": 31 saturated and 1 M0 images\n" +
                       "B1 is not given by an offset list: give --b1 UT\n");
  // With the saturation given as options, the same offset list is enough.
  r = test::runCli({"wasabi", series, "--b1", "3.7", "--tp", "0.005", "--freq", "127.7292"});
  EXPECT_EQ(r.exitCode, 0) << r.err;

  // With both protocol files gone, nothing is found beside the series.
  std::filesystem::remove(dir.file("w.offsets"));
  std::filesystem::remove(dir.file("w.seq"));
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string err;
  } cases[] = {
      {{"wasabi", series},
       1,
       "Protocol: no " + dir.file("w.offsets") + " or " + dir.file("w.seq") +
           " found\nA WASABI fit needs the protocol's offsets: give --offsets FILE (.seq or offset list)\n"},
      {{"wasabi", series, "--tp", "0"}, 2, "--tp must be above 0"},
      {{"wasabi", series, "--offsets", dir.file("none.seq")}, 1, "Cannot read protocol file " + dir.file("none.seq")},
      {{"wasabi", series, "--mask-s0", "-1"}, 2, "--mask-s0 must be above 0 and at most 10"},
  };
  for (const auto& c : cases) {
    r = test::runCli(c.args);
    // The last argument labels a failing case.
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back();
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace vorn
