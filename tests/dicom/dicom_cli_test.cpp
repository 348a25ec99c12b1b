// vorn-cli dicom-list and dicom-import, driven as a user would.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctk.h>
#include <gtest/gtest.h>

#include "dicom_files.h"
#include "io/dicom/dicom_index.h"
#include "series/series_file.h"
#include "support/test_support.h"

namespace vorn {
namespace {

using test::MrImage;
using test::runCli;
using test::TempDir;

// Two series of patient Doe: series 7 with two slices, series 8 a mosaic.
void writeFolder(const TempDir& dir) {
  // The default MrImage gives both slices one series UID; they differ only in z position (0 and
  // 5), instance number (1 and 2) and a constant value of 300 or 301 over all 16 pixels.
  MrImage im;
  for (int s = 0; s < 2; ++s) {
    im.position = {0, 0, 5.0 * s};
    im.instanceNumber = s + 1;
    im.pixels = std::vector<int32_t>(16, 300 + s);
    test::writeMrImage(dir.file("a" + std::to_string(s)), im);
  }
  // Appending ".8" to the default series UID puts the mosaic image in a series of its own. With no
  // pixels given, the writer fills it with its default ramp.
  MrImage mosaic;
  mosaic.seriesUid += ".8";
  mosaic.seriesNumber = "8";
  mosaic.seriesDescription = "ep2d";
  mosaic.mosaic = true;
  test::writeMrImage(dir.file("m"), mosaic);
}

TEST(CliDicom, ListShowsKeysAndUids) {
  TempDir dir;
  writeFolder(dir);
  const auto r = runCli({"dicom-list", dir.path().string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // A fresh default MrImage carries the same UIDs the folder was written with, so the expected
  // listing is built from them. dicomSeriesKey supplies the short key printed at the start of each
  // series line.
  const MrImage im;
  const std::string expected =
      "patient Doe Jane  id P1  born 19600415\n"
      "  study 20241224 130509  CEST head  uid " + im.studyUid + "\n"
      "    " + dicomSeriesKey(im.seriesUid) + "  series 7  MR  2 images  4x4  cest offsets  uid " + im.seriesUid + "\n"
      "    " + dicomSeriesKey(im.seriesUid + ".8") + "  series 8  MR  1 images  4x4  ep2d  uid " + im.seriesUid +
      ".8  [mosaic]\n";
  EXPECT_EQ(r.out, expected);
  // The file and skip counts go to standard error, which keeps standard output to the listing
  // alone.
  EXPECT_EQ(r.err, "3 files, 0 skipped\n");
}

TEST(CliDicom, VerboseListNamesEverySkippedFileWithItsReason) {
  TempDir dir;
  writeFolder(dir);
  // The text file and the image-less DICOM file raise the count to five, and both are skipped. The
  // three valid images still list exactly as before.
  test::writeBytes(dir.file("notes.txt"), {'h', 'e', 'l', 'l', 'o'});
  // A DICOM file without an image (no rows and columns).
  MrImage im;
  im.seriesUid += ".9";
  test::writeMrImage(dir.file("report"), im);
  {
    DcmFileFormat f;
    ASSERT_TRUE(f.loadFile(dir.file("report").c_str()).good());
    // Removing rows and columns after writing leaves a file that still loads as DICOM, so the
    // index has to reject it for its own reason rather than as unreadable.
    f.getDataset()->findAndDeleteElement(DCM_Rows);
    f.getDataset()->findAndDeleteElement(DCM_Columns);
    ASSERT_TRUE(f.saveFile(dir.file("report").c_str()).good());
  }
  const auto quiet = runCli({"dicom-list", dir.path().string()});
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "5 files, 2 skipped\n");
  const auto r = runCli({"dicom-list", dir.path().string(), "--verbose"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // With --verbose, one skip line per file is appended to standard output after the listing. The
  // summary on standard error stays the same.
  EXPECT_EQ(r.out, quiet.out + "skipped " + dir.file("notes.txt") + ": not a DICOM file\n" + "skipped " +
                       dir.file("report") + ": no image: no rows and columns\n");
  EXPECT_EQ(r.err, quiet.err);
}

TEST(CliDicom, ImportByKeyUidOrTheOnlySeriesAndRefusals) {
  TempDir dir;
  writeFolder(dir);
  const MrImage im;
  const std::string out = dir.file("out.img");
  // Here the series is named by its key. On success only the output path is printed, and a
  // .dicom-source file appears beside the series file.
  auto r = runCli({"dicom-import", dir.path().string(), dicomSeriesKey(im.seriesUid), "-o", out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, out + "\n");
  Expected<Series> s = readSeriesFile(out);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->sliceCount, 2);
  // image(1) is the second slice, whose pixels were all written as 301.
  EXPECT_EQ(s->image(1)[0], 301);
  EXPECT_TRUE(std::filesystem::exists(dir.file("out.dicom-source")));

  // Naming the same series by its full SeriesInstanceUID also succeeds; it writes out.img again.
  r = runCli({"dicom-import", dir.path().string(), im.seriesUid, "-o", out});
  EXPECT_EQ(r.exitCode, 0) << r.err;

  r = runCli({"dicom-import", dir.path().string(), dicomSeriesKey(im.seriesUid + ".8"), "-o", out});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "The series \"8 ep2d\" holds Siemens mosaic images, which cannot be imported.\n");

  // With no series named, the import goes ahead only when the folder holds a single series. Two
  // series here make it refuse with exit code 1.
  r = runCli({"dicom-import", dir.path().string(), "-o", out});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "The folder " + dir.path().string() +
                       " holds 2 series; name one by its key or SeriesInstanceUID (see vorn-cli dicom-list).\n");

  // An unknown key is a runtime refusal with 1. A missing folder argument is a usage error with 2,
  // and a folder that does not exist fails with 1.
  r = runCli({"dicom-import", dir.path().string(), "feedbeef", "-o", out});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(runCli({"dicom-import"}).exitCode, 2);
  EXPECT_EQ(runCli({"dicom-list", dir.file("missing")}).exitCode, 1);
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

// A protocol file given to the import goes beside the series file when it fits the
// series' dynamics; one that does not fit converts nothing.
TEST(CliDicom, ImportCopiesTheProtocolBesideTheSeries) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("scan"));
  test::MrImage im;
  // All three images share one position, so they form one slice with three dynamics. p.seq lists
  // three offsets to match them.
  for (int k = 0; k < 3; ++k) {  // one position, three dynamics
    im.instanceNumber = k + 1;
    im.pixels = std::vector<int32_t>(16, 1000 - 100 * k);
    test::writeMrImage(dir.file("scan/i" + std::to_string(k)), im);
  }
  const std::string seq = "[DEFINITIONS]\nM0_offset -300\noffsets_ppm -300 -1 1\nB1 3.7\n";
  test::writeBytes(dir.file("p.seq"), std::vector<uint8_t>(seq.begin(), seq.end()));
  // The offsets line of short.seq lists only two offsets. The refusal must therefore come before
  // any series file is written.
  const std::string shorter = "[DEFINITIONS]\nM0_offset -300\noffsets_ppm -300 1\n";
  test::writeBytes(dir.file("short.seq"), std::vector<uint8_t>(shorter.begin(), shorter.end()));
  const std::string out = dir.file("out.img");

  auto r = runCli({"dicom-import", dir.file("scan"), "-o", out, "--offsets", dir.file("short.seq")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Protocol file " + dir.file("short.seq") +
                       ", line 3: 2 offsets, but the series has 3 dynamics per slice\n");
  EXPECT_FALSE(std::filesystem::exists(out));

  r = runCli({"dicom-import", dir.file("scan"), "-o", out, "--offsets", dir.file("p.seq")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The protocol is copied byte for byte to the output's stem with .seq. Its path is printed after
  // the series file's path.
  EXPECT_EQ(r.out, out + "\n" + dir.file("out.seq") + "\n");
  EXPECT_EQ(test::readBytes(dir.file("out.seq")), test::readBytes(dir.file("p.seq")));
}

}  // namespace
}  // namespace vorn
