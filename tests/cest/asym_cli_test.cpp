// vorn-cli on the APTw sample: cest-asym recovers the true MTRasym and B0 maps written by
// make-sample --protocol aptw (with the spline's shift and with the true map), cest-maps
// --b0 spline recovers the shifts; refused command lines and the note on extrapolation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "io/nifti/float_nifti.h"
#include "support/test_support.h"

namespace vorn {
namespace {

NiftiImages readMap(const std::string& path) {
  Expected<NiftiImages> read = readNiftiImages(path);
  EXPECT_TRUE(read) << path << ": " << read.message();
  return read ? read.value() : NiftiImages{};
}

// Median of |a - b| over the voxels where the truth `b` is a number; the count of those
// voxels where `a` is not a number goes to `missing`.
double medianError(const NiftiImages& a, const NiftiImages& b, int64_t& missing) {
  std::vector<double> errors;
  missing = 0;
  EXPECT_EQ(a.values.size(), b.values.size());
  for (std::size_t i = 0; i < std::min(a.values.size(), b.values.size()); ++i) {
    if (std::isnan(b.values[i])) continue;
    if (std::isnan(a.values[i])) {
      ++missing;
      continue;
    }
    errors.push_back(std::abs(a.values[i] - b.values[i]));
  }
  if (errors.empty()) return NAN;
  std::nth_element(errors.begin(), errors.begin() + std::ptrdiff_t(errors.size() / 2), errors.end());
  return errors[errors.size() / 2];
}

class AptwCli : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    const test::CliResult made =
        test::runCli({"make-sample", file("aptw.img"), "--protocol", "aptw", "--matrix", "48", "--slices", "2"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.out, file("aptw.img") + "\n" + file("aptw.seq") + "\n" + file("aptw-components.ini") + "\n" +
                            file("aptw-truth.txt") + "\n" + file("aptw-b0.nii.gz") + "\n" +
                            file("aptw-mtrasym.nii.gz") + "\n");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string file(const std::string& name) { return dir_->file(name); }
  static test::TempDir* dir_;
};
test::TempDir* AptwCli::dir_ = nullptr;

TEST_F(AptwCli, CestAsymRecoversTheTruth) {
  const test::CliResult run = test::runCli({"cest-asym", file("aptw.img"), "--at", "3.5", "--threads", "2"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, file("aptw---MTRasym_3.5ppm.nii.gz") + "\n" + file("aptw---Z_-3.5ppm.nii.gz") + "\n" +
                         file("aptw---Z_3.5ppm.nii.gz") + "\n" + file("aptw---B0spline.nii.gz") + "\n" +
                         file("aptw---Zcorr.nii.gz") + "\n");
  EXPECT_NE(run.err.find("aptw.seq: 33 saturated and 1 M0"), std::string::npos) << run.err;

  int64_t missing = 0;
  const double mtr =
      medianError(readMap(file("aptw---MTRasym_3.5ppm.nii.gz")), readMap(file("aptw-mtrasym.nii.gz")), missing);
  EXPECT_LE(mtr, 0.005);
  EXPECT_EQ(missing, 0);
  const NiftiImages shift = readMap(file("aptw---B0spline.nii.gz"));
  NiftiImages trueShift = readMap(file("aptw-b0.nii.gz"));
  // The true shift only inside the discs (where the truth's MTRasym is a number).
  const NiftiImages disc = readMap(file("aptw-mtrasym.nii.gz"));
  for (std::size_t i = 0; i < trueShift.values.size(); ++i)
    if (std::isnan(disc.values[i])) trueShift.values[i] = NAN;
  const double b0Error = medianError(shift, trueShift, missing);
  EXPECT_LE(b0Error, 0.02);
  std::printf("cest-asym on the APTw sample: MTRasym(3.5) median error %.4f, B0 median error %.4f ppm\n", mtr, b0Error);

  // The corrected stack: 33 volumes of 48 x 48 x 2, its water line at 0 ppm (volume 16)
  // below its neighbours in the discs.
  const NiftiImages stack = readMap(file("aptw---Zcorr.nii.gz"));
  EXPECT_EQ(stack.nx, 48);
  EXPECT_EQ(stack.nz, 2);
  EXPECT_EQ(stack.nt, 33);
  const std::size_t image = 48 * 48, w = 14 * 48 + 14;  // a pixel of the first disc, slice 0
  ASSERT_FALSE(std::isnan(disc.values[w]));
  const auto at = [&](int volume) { return stack.values[std::size_t(volume) * image + w]; };  // slice 0
  EXPECT_LT(at(16), at(15));
  EXPECT_LT(at(16), at(17));
  EXPECT_LT(at(16), 0.2);

  // The true shifts as a measured map: no spline map, the asymmetry as good.
  std::filesystem::remove(file("aptw---B0spline.nii.gz"));
  const test::CliResult mapped =
      test::runCli({"cest-asym", file("aptw.img"), "--at", "3.5", "--b0-map", file("aptw-b0.nii.gz")});
  ASSERT_EQ(mapped.exitCode, 0) << mapped.err;
  EXPECT_EQ(mapped.out.find("B0spline"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(file("aptw---B0spline.nii.gz")));
  EXPECT_LE(medianError(readMap(file("aptw---MTRasym_3.5ppm.nii.gz")), readMap(file("aptw-mtrasym.nii.gz")), missing),
            0.005);
}

TEST_F(AptwCli, CestMapsB0SplineRecoversTheShifts) {
  NiftiImages trueShift = readMap(file("aptw-b0.nii.gz"));
  const NiftiImages disc = readMap(file("aptw-mtrasym.nii.gz"));
  for (std::size_t i = 0; i < trueShift.values.size(); ++i)
    if (std::isnan(disc.values[i])) trueShift.values[i] = NAN;
  double errors[2];
  for (int spline = 0; spline < 2; ++spline) {
    std::vector<std::string> args{"cest-maps", file("aptw.img"), "--components", file("aptw-components.ini"),
                                  "--nifti"};
    if (spline) args.insert(args.end(), {"--b0", "spline"});
    const test::CliResult run = test::runCli(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    int64_t missing = 0;
    errors[spline] = medianError(readMap(file("aptw---B0shift.nii.gz")), trueShift, missing);
    EXPECT_EQ(missing, 0);
  }
  EXPECT_LE(errors[1], 0.02);
  std::printf("cest-maps on the APTw sample, B0 median error: six-line %.4f ppm, spline %.4f ppm\n", errors[0],
              errors[1]);
}

TEST_F(AptwCli, RefusalsAndWarnings) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"cest-asym", file("aptw.img")}, "expected --at PPM"},
      {{"cest-asym", file("aptw.img"), "--at", "0"}, "--at must be above 0"},
      {{"cest-asym", file("aptw.img"), "--at", "3.5", "--at", "3.50"}, "--at 3.5 given twice"},
      {{"cest-asym", file("aptw.img"), "--at", "3.5", "--b0", "lines"}, "--b0: expected \"spline\" or \"none\", found lines"},
      {{"cest-asym", file("aptw.img"), "--at", "3.5", "--b0", "spline", "--b0-map", file("aptw-b0.nii.gz")},
       "--b0-map and --b0 exclude each other"},
      {{"cest-asym", file("aptw.img"), "--at", "3.5", "--b0-search", "1", "-1"}, "--b0-search needs A < B"},
      {{"cest-asym", file("aptw.img"), "--at", "3.5", "--b0", "none", "--b0-search", "-1", "1"},
       "--b0-search needs the spline's B0"},
      {{"cest-maps", file("aptw.img"), "--b0", "minimum"}, "--b0: expected \"six-line\" or \"spline\", found minimum"},
      {{"cest-maps", file("aptw.img"), "--b0-search", "-1", "1"}, "--b0-search needs --b0 spline"},
      {{"make-sample", file("x.img"), "--protocol", "cest"}, "--protocol: expected \"wasabi\" or \"aptw\", found cest"},
      {{"make-sample", file("x.img"), "--protocol", "aptw", "--uneven"}, "--protocol takes no --uneven"},
  };
  for (const auto& c : cases) {
    const test::CliResult run = test::runCli(c.args);
    EXPECT_EQ(run.exitCode, 2) << c.args[0] << " " << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // An offset beyond the protocol's is extrapolated, and the command says so.
  const test::CliResult beyond = test::runCli({"cest-asym", file("aptw.img"), "--at", "4.5", "--b0", "none"});
  EXPECT_EQ(beyond.exitCode, 0) << beyond.err;
  EXPECT_NE(beyond.err.find("MTRasym at 4.5 ppm lies beyond the saturated offsets (-4 ... 4 ppm)"), std::string::npos)
      << beyond.err;
  // A B0 map of another matrix is refused (exit 1).
  const test::CliResult small =
      test::runCli({"make-sample", file("small.img"), "--protocol", "aptw", "--matrix", "16"});
  ASSERT_EQ(small.exitCode, 0) << small.err;
  const test::CliResult mismatch =
      test::runCli({"cest-asym", file("aptw.img"), "--at", "3.5", "--b0-map", file("small-b0.nii.gz")});
  EXPECT_EQ(mismatch.exitCode, 1);
  EXPECT_FALSE(mismatch.err.empty());
}

}  // namespace
}  // namespace vorn
