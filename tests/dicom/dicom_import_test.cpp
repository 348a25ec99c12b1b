// The DICOM index and conversion on files DCMTK writes here: grouping, ordering,
// splitting, transfer syntaxes, multi-frame images, refusals and damaged files.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "dicom_files.h"
#include "io/dicom/dicom_convert.h"
#include "io/dicom/dicom_index.h"
#include "series/series_file.h"
#include "support/test_support.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::MrImage;
using test::Syntax;
using test::TempDir;

// Pixel value of slice s, dynamic d, pixel i in the series the tests write.
int32_t valueOf(int s, int d, int i) { return 1000 * (s + 1) + 10 * d + i % 10; }

// One series of `slices` positions along an oblique normal and `dynamics` images per
// position, instance numbers shuffled against the acquisition order, files named at random.
void writeSeries(const TempDir& dir, const std::string& sub, MrImage base, int slices, int dynamics,
                 Syntax syntax = Syntax::explicitLittle, unsigned seed = 7) {
  // Each series goes in its own subfolder, so one folder can hold several series side by side, as
  // the grouping test needs.
  fs::create_directories(dir.path() / sub);
  // Row along x, column along (0, cos, -sin): the normal points along (0, sin, cos).
  base.orientation = {1, 0, 0, 0, 0.8, -0.6};
  // The shuffled order supplies the file names, so the names follow neither position nor
  // acquisition and the sort cannot lean on directory order.
  std::vector<int> order(std::size_t(slices * dynamics));
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = int(i);
  std::mt19937 rng(seed);
  std::shuffle(order.begin(), order.end(), rng);
  for (int s = 0; s < slices; ++s) {
    for (int d = 0; d < dynamics; ++d) {
      MrImage im = base;
      // 4 mm apart along the normal; the random file names keep the file order from deciding.
      im.position = {-20.0, 0.6 * (4.0 * s) + 5, 0.8 * (4.0 * s) - 7};
      im.acquisitionNumber = d + 1;
      // With 2 slices of 3 dynamics the numbers run 500 (slice 0, dynamic 0) down to 495 (slice 1,
      // dynamic 2), so sorting by instance number would reverse both orders and fail
      // expectSeriesValues.
      im.instanceNumber = 500 - (s * dynamics + d);  // falls while the acquisition rises
      std::vector<int32_t> px(std::size_t(im.rows * im.columns));
      // Each pixel encodes its slice, dynamic and place, so a misplaced image shows up as a wrong
      // value rather than a plausible one.
      for (std::size_t i = 0; i < px.size(); ++i) px[i] = valueOf(s, d, int(i));
      im.pixels = px;
      // The name index is taken from the shuffled order at this image's place in acquisition
      // order; names are unique because order is a permutation.
      const int name = order[std::size_t(s * dynamics + d)];
      test::writeMrImage((dir.path() / sub / ("f" + std::to_string(name))).string(), im, syntax);
    }
  }
}

// On failure the expectation is recorded and an empty index is returned, so the calling test goes
// on and fails on its own checks instead of dereferencing an error.
DicomIndex indexOf(const TempDir& dir) {
  Expected<DicomIndex> index = indexDicomFolder(dir.path().string());
  EXPECT_TRUE(index) << index.message();
  return index ? std::move(index.value()) : DicomIndex{};
}

// Returns an empty Series unless the folder yields exactly one series that converts, leaving the
// shape assertions of the caller to report the failure.
Series convertOnly(const TempDir& dir) {
  DicomIndex index = indexOf(dir);
  const auto all = index.allSeries();
  EXPECT_EQ(all.size(), 1u);
  if (all.size() != 1) return {};
  Expected<DicomConversion> c = convertDicomSeries(index, *all.front());
  EXPECT_TRUE(c) << c.message();
  return c ? c->series : Series{};
}

// Images are expected slice-major with dynamics inner: image sl * dynamics + d, and the 4 x 4
// matrix of the default MrImage.
void expectSeriesValues(const Series& s, int slices, int dynamics) {
  ASSERT_EQ(s.matrixSize, 4);
  ASSERT_EQ(s.sliceCount, slices);
  ASSERT_EQ(s.dynamicCount, dynamics);
  for (int sl = 0; sl < slices; ++sl) {
    for (int d = 0; d < dynamics; ++d) {
      for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(s.image(sl * dynamics + d)[i], valueOf(sl, d, i)) << "slice " << sl << " dynamic " << d;
      }
    }
  }
}

// The folder mixes two patients, three studies, three series and two files that are not DICOM.
TEST(DicomIndex, GroupsPatientsStudiesAndSeriesAndSkipsOtherFiles) {
  TempDir dir;
  MrImage a;  // patient Doe, study 1: series 7 (2 x 3) and series 3 (1 x 2)
  writeSeries(dir, "x/y", a, 2, 3);
  MrImage b = a;
  b.seriesUid = a.seriesUid + ".3";
  b.seriesNumber = "3";
  b.seriesDescription = "t1";
  writeSeries(dir, "x", b, 1, 2);
  MrImage c = a;  // patient Doe, an earlier study
  c.studyUid = a.studyUid + ".2";
  c.studyDate = "20230101";
  c.seriesUid = c.studyUid + ".1";
  writeSeries(dir, "z", c, 1, 1);
  MrImage e = a;  // patient Adams
  e.patientName = "Adams^Ann";
  e.patientId = "P2";
  e.studyUid = "1.2.826.0.1.3680043.9.7777.5";
  e.seriesUid = e.studyUid + ".1";
  // Adams gets his own study UID, so he must come out as a separate patient and not as a third
  // study of Doe.
  writeSeries(dir, "w", e, 1, 1);
  { std::ofstream(dir.file("notes.txt")) << "not a DICOM file\n"; }
  { std::ofstream(dir.file("x/DICM")) << std::string(200, 'D'); }

  const DicomIndex index = indexOf(dir);
  // Ten DICOM images (6 + 2 + 1 + 1) plus the text file and the file of 200 'D' bytes; only those
  // two are skipped.
  EXPECT_EQ(index.filesSeen, 6 + 2 + 1 + 1 + 2);
  EXPECT_EQ(index.filesSkipped, 2);
  ASSERT_EQ(index.patients.size(), 2u);
  // Adams sorts before Doe, and the caret in the stored name becomes a space.
  EXPECT_EQ(dicomPersonName(index.patients[0].name), "Adams Ann");
  const DicomPatientEntry& doe = index.patients[1];
  EXPECT_EQ(doe.id, "P1");
  ASSERT_EQ(doe.studies.size(), 2u);
  EXPECT_EQ(doe.studies[0].date, "20230101");  // studies by date
  ASSERT_EQ(doe.studies[1].series.size(), 2u);
  EXPECT_EQ(doe.studies[1].series[0].seriesNumber, "3");  // series by number
  EXPECT_EQ(doe.studies[1].series[0].imageCount(), 2);
  EXPECT_EQ(doe.studies[1].series[1].imageCount(), 6);
  // The series key comes from dicomSeriesKey of the Series Instance UID, and findSeries accepts
  // either the UID or the key.
  EXPECT_EQ(doe.studies[1].series[1].key, dicomSeriesKey(a.seriesUid));
  EXPECT_EQ(index.findSeries(a.seriesUid), &doe.studies[1].series[1]);
  EXPECT_EQ(index.findSeries(doe.studies[1].series[0].key), &doe.studies[1].series[0]);
  EXPECT_EQ(index.findSeries("nothing"), nullptr);
}

TEST(DicomConvert, OrdersSlicesAlongTheNormalAndImagesByAcquisition) {
  TempDir dir;
  MrImage base;
  // 3 positions x 4 dynamics, so the converter must order 12 files by position along the normal
  // and by acquisition number within each position.
  writeSeries(dir, "s", base, 3, 4);
  const Series s = convertOnly(dir);
  expectSeriesValues(s, 3, 4);
  // The largest written value is that of the last slice, last dynamic, pixel 9: 3000 + 30 + 9 =
  // 3039.
  EXPECT_EQ(s.seriesMaximum, valueOf(2, 3, 9));
}

TEST(DicomConvert, FillsTheHeaderFromTheFirstImage) {
  TempDir dir;
  MrImage base;
  base.patientName = "Doe^Jane^Q";
  writeSeries(dir, "s", base, 2, 1);
  const Series s = convertOnly(dir);
  EXPECT_EQ(fieldText(s.patientName), "Doe Jane Q");
  // The birth date comes out as year, month, day, whereas the exam date below comes out as day,
  // month, year.
  EXPECT_EQ(s.birthDate, (std::array<int32_t, 3>{1960, 4, 15}));
  EXPECT_EQ(s.examDate, (std::array<int32_t, 3>{24, 12, 2024}));
  // Study time 130509 splits into 13 hours, 5 minutes and 9 seconds.
  EXPECT_EQ(s.examHour, 13);
  EXPECT_EQ(s.examMinute, 5);
  EXPECT_EQ(s.examTimeExtra, 9);
  EXPECT_FLOAT_EQ(s.repetitionTime, 3000.0f);
  EXPECT_FLOAT_EQ(s.echoTime, 12.5f);
  // Pixel Spacing is row spacing then column spacing, so x takes the second value 0.8 and y the
  // first value 0.9.
  EXPECT_FLOAT_EQ(s.spacingX, 0.8f);
  EXPECT_FLOAT_EQ(s.spacingY, 0.9f);
  // The slice spacing is measured from the positions along the normal, 4 mm apart, not from Slice
  // Thickness.
  EXPECT_NEAR(s.spacingZ, 4.0f, 1e-5);
  EXPECT_EQ(std::string(s.fovText.data(), 3), std::string("3\0\0", 3));  // 4 columns x 0.8 mm
  EXPECT_EQ(fieldText(s.slText), "5");
  EXPECT_EQ(s.windowLower, 0);
  EXPECT_EQ(s.windowUpper, 4096);
}

TEST(DicomConvert, CompressedAndOtherSyntaxesGiveTheSamePixels) {
  // Every syntax except JPEG baseline must give the exact values; explicit little endian is
  // already covered by the other tests.
  for (Syntax syntax : {Syntax::implicitLittle, Syntax::explicitBig, Syntax::deflated, Syntax::rle,
                        Syntax::jpegLossless, Syntax::jpegLs}) {
    SCOPED_TRACE(int(syntax));
    TempDir dir;
    writeSeries(dir, "s", MrImage{}, 2, 2, syntax);
    expectSeriesValues(convertOnly(dir), 2, 2);
  }
  // JPEG baseline is lossy and 8-bit: the values survive within a few levels.
  TempDir dir;
  MrImage im;
  im.bitsAllocated = 8;
  im.bitsStored = 8;
  // 8 * i runs 0 to 120 and fits the 8 bits of the baseline encoder.
  for (int i = 0; i < 16; ++i) im.pixels.push_back(8 * i);
  test::writeMrImage(dir.file("b.dcm"), im, Syntax::jpegBaseline);
  const Series s = convertOnly(dir);
  ASSERT_EQ(s.matrixSize, 4);
  // A tolerance of 3 levels covers the loss of the baseline encoding.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(s.pixels[std::size_t(i)], 8 * i, 3);
}

TEST(DicomConvert, RefusesUnsupportedSyntaxMosaicAndUnevenPositions) {
  struct Case {
    const char* name;
    void (*write)(const TempDir&);
    const char* message;
  };
  // Each case writes a folder that indexes to one series whose conversion must fail with exactly
  // this message.
  const Case cases[] = {
      {"jpeg2000", [](const TempDir& d) { test::writeJpeg2000Image(d.file("j.dcm"), MrImage{}); },
       "The transfer syntax JPEG 2000 (Lossless only) (1.2.840.10008.1.2.4.90) is not supported."},
      {"mosaic",
       [](const TempDir& d) {
         MrImage im;
         im.mosaic = true;
         test::writeMrImage(d.file("m.dcm"), im);
       },
       "The series \"7 cest offsets\" holds Siemens mosaic images, which cannot be imported."},
      {"narrow",
       [](const TempDir& d) {
         MrImage im;
         im.rows = 2;
         // 40 columns by 2 rows is refused, while 4 columns by 2 rows in the squaring test is
         // converted.
         im.columns = 40;
         im.pixels = test::ramp(80, 0);
         test::writeMrImage(d.file("n.dcm"), im);
       },
       "The images of the series \"7 cest offsets\" are 40 x 2 pixels, too far from square to be imported."},
      {"uneven",
       [](const TempDir& d) {
         writeSeries(d, "s", MrImage{}, 2, 2);
         MrImage extra;
         // The same orientation and the position of slice 0 make this a third image at that
         // position, against two at the other, hence "3 and 2".
         extra.orientation = {1, 0, 0, 0, 0.8, -0.6};
         extra.position = {-20, 5, -7};
         extra.instanceNumber = 900;
         extra.acquisitionNumber = 9;
         test::writeMrImage(d.file("s/extra"), extra);
       },
       "The series \"7 cest offsets\" cannot be converted: its slice positions hold different numbers of "
       "images (3 and 2)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.write(dir);
    DicomIndex index = indexOf(dir);
    ASSERT_EQ(index.allSeries().size(), 1u);
    Expected<DicomConversion> r = convertDicomSeries(index, *index.allSeries().front());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), c.message);
  }
}

TEST(DicomConvert, SplitsASeriesWithTwoOrientations) {
  TempDir dir;
  MrImage axial;
  writeSeries(dir, "a", axial, 2, 1);
  MrImage sagittal = axial;
  // Row along +y and column along -z give a normal of row x column = (-1, 0, 0).
  sagittal.orientation = {0, 1, 0, 0, 0, -1};
  for (int s = 0; s < 3; ++s) {
    sagittal.position = {double(s) * 3, 0, 0};
    // Instance numbers 10 to 12 lie below the axial images' 500 and 499, so the sagittal part
    // comes first and gets the suffix -1.
    sagittal.instanceNumber = 10 + s;
    sagittal.pixels = std::vector<int32_t>(16, 50 + s);
    test::writeMrImage(dir.file("sag" + std::to_string(s)), sagittal);
  }
  const DicomIndex index = indexOf(dir);
  const auto all = index.allSeries();
  ASSERT_EQ(all.size(), 2u);
  const std::string key = dicomSeriesKey(axial.seriesUid);
  // Parts in the order of their lowest instance number.
  EXPECT_EQ(all[0]->key, key + "-1");
  EXPECT_EQ(all[0]->partLabel, "sagittal 4x4");
  EXPECT_EQ(all[1]->key, key + "-2");
  EXPECT_EQ(all[1]->partLabel, "transversal 4x4");
  bool ambiguous = false;
  // Once a series is split its UID names two parts, so lookup by UID finds nothing and reports the
  // ambiguity.
  EXPECT_EQ(index.findSeries(axial.seriesUid, &ambiguous), nullptr);
  EXPECT_TRUE(ambiguous);
  Expected<DicomConversion> sag = convertDicomSeries(index, *all[0]);
  ASSERT_TRUE(sag) << sag.message();
  EXPECT_EQ(sag->series.sliceCount, 3);
  // The sagittal normal points along -x: the slice at x = 6 mm comes first.
  EXPECT_EQ(sag->series.image(0)[0], 52);
  EXPECT_EQ(sag->series.image(2)[0], 50);
  Expected<DicomConversion> ax = convertDicomSeries(index, *all[1]);
  ASSERT_TRUE(ax) << ax.message();
  expectSeriesValues(ax->series, 2, 1);
}

TEST(DicomConvert, EnhancedMultiFrameImagesGoFrameByFrame) {
  TempDir dir;
  MrImage common;
  std::vector<test::EnhancedFrame> frames;
  // Two positions x three time points, stored interleaved and out of time order.
  const int timeOrder[3] = {2, 0, 1};
  // Frames are written in time order 2, 0, 1 and, within each time, slice 1 before slice 0, so the
  // conversion must sort by FrameAcquisitionDateTime and by position.
  for (int t : timeOrder) {
    for (int s = 1; s >= 0; --s) {
      test::EnhancedFrame f;
      f.position = {0, 0, 6.0 * s};
      // The seconds field comes out as 500 + t, so t = 2 gives 13:05:02.
      f.acquisitionDateTime = "20241224130" + std::to_string(500 + t) + ".000000";
      std::vector<int32_t> px(16);
      for (int i = 0; i < 16; ++i) px[std::size_t(i)] = valueOf(s, t, i);
      f.pixels = px;
      frames.push_back(f);
    }
  }
  test::writeEnhancedMr(dir.file("enhanced.dcm"), common, frames);
  const Series s = convertOnly(dir);
  expectSeriesValues(s, 2, 3);
  EXPECT_FLOAT_EQ(s.repetitionTime, 3000.0f);
  EXPECT_FLOAT_EQ(s.spacingX, 0.8f);
  // Frames sit 6 mm apart along z, so the slice spacing comes from the per-frame positions.
  EXPECT_NEAR(s.spacingZ, 6.0f, 1e-5);
}

TEST(DicomConvert, SquaresImagesAndAppliesRescaleOrScaling) {
  {
    // 2 rows x 4 columns: one blank row above and below; slope 2, intercept -100.
    TempDir dir;
    MrImage im;
    im.rows = 2;
    im.columns = 4;
    im.slope = "2";
    im.intercept = "-100";
    im.pixels = {100, 101, 102, 103, 104, 105, 106, 107};
    test::writeMrImage(dir.file("a"), im);
    const Series s = convertOnly(dir);
    ASSERT_EQ(s.matrixSize, 4);
    // Each stored value v becomes 2v - 100, so 100 gives 100 and 107 gives 114, in the middle two
    // rows of the 4 x 4 tile.
    const std::vector<int16_t> expected = {0, 0, 0, 0, 100, 102, 104, 106, 108, 110, 112, 114, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<int16_t>(s.pixels.begin(), s.pixels.begin() + 16), expected);
  }
  {
    // Unsigned values up to 60000 do not fit: scaled by 10000 / (60000 - 0).
    TempDir dir;
    MrImage im;
    im.pixels = std::vector<int32_t>(16, 0);
    im.pixels[3] = 60000;
    im.pixels[4] = 30000;
    test::writeMrImage(dir.file("a"), im);
    const Series s = convertOnly(dir);
    // 60000 * 10000 / 60000 = 10000 and 30000 gives 5000.
    EXPECT_EQ(s.pixels[3], 10000);
    EXPECT_EQ(s.pixels[4], 5000);
  }
  {
    // 12 stored bits, signed: sign-extended.
    TempDir dir;
    MrImage im;
    im.bitsStored = 12;
    im.isSigned = true;
    // 0xffe is 4094 unsigned; with 12 stored bits and the sign bit set it reads as 4094 - 4096 =
    // -2.
    im.pixels = std::vector<int32_t>(16, 0xffe);  // -2 in 12 bits
    test::writeMrImage(dir.file("a"), im);
    EXPECT_EQ(convertOnly(dir).pixels[0], -2);
  }
}

TEST(DicomConvert, DamagedFilesNeverCrashOrOverAllocate) {
  TempDir dir;
  MrImage im;
  im.rows = 64;
  im.columns = 64;
  im.pixels = test::ramp(64 * 64, 0);
  test::writeMrImage(dir.file("whole"), im);
  std::vector<uint8_t> bytes = test::readBytes(dir.file("whole"));

  // Pixel data cut short: indexed, but the conversion refuses it.
  TempDir cut;
  // Cutting 3000 bytes leaves the header whole but the 8192 pixel bytes short, so indexing accepts
  // the file and only conversion finds the damage.
  test::writeBytes(cut.file("cut"), std::vector<uint8_t>(bytes.begin(), bytes.end() - 3000));
  DicomIndex index = indexOf(cut);
  ASSERT_EQ(index.allSeries().size(), 1u);
  Expected<DicomConversion> r = convertDicomSeries(index, *index.allSeries().front());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message(), "The DICOM file " + cut.file("cut") + " is truncated or damaged.");

  // Every shorter prefix, and a claim of a million frames, are skipped or refused.
  TempDir many;
  // Prefixes of 0, 37, 74 up to 999 bytes, 28 files, cut through the preamble, meta header and
  // data set.
  for (std::size_t len = 0; len < 1000 && len < bytes.size(); len += 37) {
    test::writeBytes(many.file("p" + std::to_string(len)), std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(len)));
  }
  MrImage frames = im;
  frames.seriesUid += ".2";
  test::writeMrImage(many.file("frames"), frames);
  {
    DcmFileFormat f;
    ASSERT_TRUE(f.loadFile(many.file("frames").c_str()).good());
    // A million frames of 64 x 64 16-bit pixels claims far more pixel data than the file holds.
    f.getDataset()->putAndInsertString(DCM_NumberOfFrames, "1000000");
    ASSERT_TRUE(f.saveFile(many.file("frames").c_str()).good());
  }
  index = indexOf(many);
  // Prefixes may be skipped at indexing; any series that is indexed must still fail conversion
  // rather than succeed or crash.
  for (const DicomSeriesEntry* s : index.allSeries()) EXPECT_FALSE(convertDicomSeries(index, *s));
}

TEST(DicomIndex, StopsWhenAsked) {
  TempDir dir;
  writeSeries(dir, "s", MrImage{}, 2, 2);
  std::atomic<bool> stop{false};
  int64_t calls = 0;
  Expected<DicomIndex> index = indexDicomFolder(
      dir.path().string(),
      [&](int64_t done, int64_t total) {
        ++calls;
        EXPECT_EQ(total, 4);
        // Setting the flag after the second file must stop the walk before a third progress call,
        // as the count of 2 checks.
        if (done == 2) stop = true;
      },
      &stop);
  ASSERT_TRUE(index);
  EXPECT_TRUE(index->cancelled);
  EXPECT_EQ(calls, 2);
  // A folder that does not exist fails instead of giving an empty index.
  EXPECT_FALSE(indexDicomFolder(dir.file("missing")));
}

TEST(DicomConvert, OutputNamesNeverReplaceAnotherSeries) {
  TempDir dir;
  writeSeries(dir, "s", MrImage{}, 1, 1);
  DicomIndex index = indexOf(dir);
  const DicomSeriesEntry& series = *index.allSeries().front();
  const DicomPatientEntry& patient = *index.patientOf(series);
  // The name joins patient name, series number and description, with carets and spaces turned into
  // underscores.
  EXPECT_EQ(dicomSeriesFileName(patient, series), "Doe_Jane-7-cest_offsets.img");
  TempDir out;
  const std::string first = dicomSeriesOutputPath(out.path().string(), patient, series);
  EXPECT_EQ(first, out.file("Doe_Jane-7-cest_offsets.img"));
  Expected<DicomConversion> c = convertDicomSeries(index, series);
  ASSERT_TRUE(c);
  ASSERT_TRUE(writeDicomConversion(first, *c));
  EXPECT_TRUE(readSeriesFile(first));
  // The same series again goes to the same file; a foreign file of that name is kept.
  EXPECT_EQ(dicomSeriesOutputPath(out.path().string(), patient, series), first);
  fs::remove(dicomSourcePath(first));
  EXPECT_EQ(dicomSeriesOutputPath(out.path().string(), patient, series), out.file("Doe_Jane-7-cest_offsets-2.img"));
}

}  // namespace
}  // namespace vorn
