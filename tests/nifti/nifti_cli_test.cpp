// vorn-cli import-nifti and export-nifti, driven as a user would.

#include <gtest/gtest.h>

#include <filesystem>

#include "nifti_files.h"
#include "series/series_file.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::runCli;
using test::TempDir;

// A float volume 8 x 8 x 2 x 3 from 0.25 to 2.25.
std::string writeFloatVolume(const TempDir& dir, const std::string& name) {
  // 8 × 8 × 2 × 3 = 384 values; index i runs from 0 to 383, so the values step linearly from 0.25
  // to 2.25.
  std::vector<float> v(8 * 8 * 2 * 3);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = 0.25f + 2.0f * float(i) / float(v.size() - 1);
  // The last shape field is the NIfTI datatype code; 16 is FLOAT32, one of the types the import
  // accepts.
  test::writeLibraryNifti(dir.file(name), {8, 8, 2, 3, 16}, v.data());
  return dir.file(name);
}

TEST(CliNifti, ImportWritesAndReportsTheSeriesFiles) {
  TempDir dir;
  const std::string a = writeFloatVolume(dir, "a.nii");
  const std::string b = writeFloatVolume(dir, "b.nii");

  // Without --merge each input becomes its own series, and each written path is printed on its own
  // line in input order.
  auto r = runCli({"import-nifti", a, b});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, dir.file("a-vorn.img") + "\n" + dir.file("b-vorn.img") + "\n");
  Expected<Series> s = readSeriesFile(dir.file("a-vorn.img"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->seriesMaximum, 11250);  // 2.25 * 10000 / 2.0
  // The scale is reported as text in the patient-name field; 5000 is 10000 divided by the value
  // range 2.25 − 0.25 = 2.0.
  EXPECT_EQ(fieldText(s->patientName), "scale = 5000.000");

  // Options may stand before or after the files. A merge writes one series named after the first
  // input, so only a-vorn.img is printed, replacing the earlier one.
  r = runCli({"import-nifti", "--no-scaling", a, b, "--merge"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, dir.file("a-vorn.img") + "\n");
  s = readSeriesFile(dir.file("a-vorn.img"));
  ASSERT_TRUE(s);
  // Three dynamics from each of the two files.
  EXPECT_EQ(s->dynamicCount, 6);
  // Without scaling the floats are cut to integers, so the largest value 2.25 becomes 2 and the
  // scale is 1.
  EXPECT_EQ(s->seriesMaximum, 2);
  EXPECT_EQ(fieldText(s->patientName), "scale = 1.000");
}

TEST(CliNifti, ImportFailuresAndUsage) {
  TempDir dir;
  const std::string good = writeFloatVolume(dir, "good.nii");
  std::vector<int64_t> v(8 * 8, 15);
  // Datatype 1024 is NIfTI INT64, which is not in the accepted list.
  test::writeLibraryNifti(dir.file("long.nii"), {8, 8, 1, 1, 1024}, v.data());

  // The import stops at the first failing file. The first file is written and printed, the third
  // is never reached, and the exit code is 1.
  auto r = runCli({"import-nifti", good, dir.file("long.nii"), good});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, dir.file("good-vorn.img") + "\n");
  EXPECT_EQ(r.err, "Error: Can only read Nifti with INT8, INT16, INT32, FLOAT32 data.\nNifti read error!\nAbort...\n");

  r = runCli({"import-nifti", dir.file("missing.nii")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Nifti read error!\nAbort...\n");

  // Exit code 2 marks a usage error: here no input file, then an option the command does not take.
  EXPECT_EQ(runCli({"import-nifti"}).exitCode, 2);
  EXPECT_EQ(runCli({"import-nifti", good, "--scale"}).exitCode, 2);
  r = runCli({"import-nifti", "--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("import-nifti FILE... [--merge] [--no-scaling]"), std::string::npos);
}

TEST(CliNifti, ExportRoundTripAndPerDynamicFloat) {
  TempDir dir;
  Series series = test::makeSeries(16, 2, 3, [](int64_t i) { return int16_t(i * 7 - 3000); });
  ASSERT_TRUE(writeSeriesFile(dir.file("s.img"), series));

  auto r = runCli({"export-nifti", dir.file("s.img"), dir.file("out.nii")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Without scaling the integer values come back unchanged, so the pixels can be compared exactly.
  r = runCli({"import-nifti", "--no-scaling", dir.file("out.nii")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Expected<Series> back = readSeriesFile(dir.file("out-vorn.img"));
  ASSERT_TRUE(back);
  EXPECT_TRUE(std::equal(series.pixels.begin(), series.pixels.begin() + series.valueCount(), back->pixels.begin()));

  // An .hdr target writes Analyze pairs p_0 to p_2. With --float each image file holds 16 × 16 × 2
  // values of 4 bytes.
  r = runCli({"export-nifti", dir.file("s.img"), dir.file("p.hdr"), "--per-dynamic", "--float"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(fs::file_size(dir.file("p_" + std::to_string(i) + ".img")), 16u * 16 * 2 * 4);
  }
  // Numbering stops at the dynamic count, 3.
  EXPECT_FALSE(fs::exists(dir.file("p_3.hdr")));
}

TEST(CliNifti, ExportRefusesToReplaceASeriesFileAndReportsFailures) {
  TempDir dir;
  Series series = test::makeSeries(16, 2, 3);
  ASSERT_TRUE(writeSeriesFile(dir.file("s.img"), series));
  const auto before = test::readBytes(dir.file("s.img"));

  // An Analyze export to s.hdr would put its image in s.img, which is the source series file. The
  // command refuses with exit 1 and names that file, and it writes no header and leaves the bytes
  // unchanged.
  auto r = runCli({"export-nifti", dir.file("s.img"), dir.file("s.hdr")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(dir.file("s.img")), std::string::npos) << r.err;
  EXPECT_EQ(test::readBytes(dir.file("s.img")), before);
  EXPECT_FALSE(fs::exists(dir.file("s.hdr")));

  // One-pixel matrix: the writer refuses each of the two dynamics, so the messages come twice.
  Series tiny = test::makeSeries(1, 1, 2);
  ASSERT_TRUE(writeSeriesFile(dir.file("tiny.img"), tiny));
  r = runCli({"export-nifti", dir.file("tiny.img"), dir.file("tiny.nii"), "--per-dynamic"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Nifti write error!\nAbort...\nError saving Nifti...\nNifti write error!\nAbort...\nError saving Nifti...\n");

  // A missing target or an unknown option is a usage error (2). A source file that does not exist
  // is a failure (1).
  EXPECT_EQ(runCli({"export-nifti", dir.file("s.img")}).exitCode, 2);
  EXPECT_EQ(runCli({"export-nifti", dir.file("s.img"), dir.file("o.nii"), "--int"}).exitCode, 2);
  EXPECT_EQ(runCli({"export-nifti", dir.file("missing.img"), dir.file("o.nii")}).exitCode, 1);
}

}  // namespace
}  // namespace vorn
