// "Save DICOM": the export run's file names, ordering numbers, window and modes against a
// recording loader; the database's files validated by dciodvfy; the round trip.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctk.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/dicom_export.h"
#include "app/scripted_prompts.h"
#include "dicom_files.h"
#include "io/dicom/dicom_database.h"
#include "io/dicom/dicom_index.h"
#include "series/series_file.h"
#include "support/test_support.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::runCli;
using test::TempDir;

// Covers the pure helpers of the export. The patient name loses spaces, slashes and * ? " < > |,
// while commas stay. The time stamp after the dash ends with the image index.
TEST(DicomExportRules, FileNamesPathsOrderingAndWindow) {
  TextField<25> name{};
  setFieldText(name, "Ab, C/de Fg");
  std::tm when{};
  when.tm_year = 124;
  when.tm_mon = 11;
  when.tm_mday = 24;
  when.tm_hour = 13;
  when.tm_min = 5;
  when.tm_sec = 9;
  EXPECT_EQ(dicomExportFileName(name, when, 3), "Ab,CdeFg-1224241305093.dcm");
  setFieldText(name, "a*b?c\"d<e>f|g");
  EXPECT_EQ(dicomExportFileName(name, when, 0), "abcdefg-1224241305090.dcm");

  // The path is cut at the first "---" and keeps its extension, so p---x---SumS.img leads to
  // p.img. A name without "---" comes back unchanged.
  EXPECT_EQ(dicomSourceSeriesPath("C:\\data\\pat---B0.img"), "C:\\data\\pat.img");
  EXPECT_EQ(dicomSourceSeriesPath("C:\\data\\pat.img"), "C:\\data\\pat.img");
  EXPECT_EQ(dicomSourceSeriesPath("/d/p---x---SumS.img"), "/d/p.img");

  // With correction on, 2 slices and 3 dynamics, the numbers fit (k % 2) * 3 + k / 2; for example
  // k = 3 gives 3 + 1 = 4. Without correction, k itself is returned.
  DicomOrdering ordering;
  std::vector<int32_t> numbers;
  for (int32_t k = 0; k < 6; ++k) numbers.push_back(ordering.next16bit(k, 2, true, 3));
  EXPECT_EQ(numbers, (std::vector<int32_t>{0, 3, 1, 4, 2, 5}));
  EXPECT_EQ(DicomOrdering().next16bit(4, 2, false, 3), 4);
  // With correction the colour number is image times dynamics per slice, 2 * 50 = 100; without
  // correction it is the image, 2.
  EXPECT_EQ(DicomOrdering::colour(2, true, 50), 100);
  EXPECT_EQ(DicomOrdering::colour(2, false, 50), 2);

  // The centre is the lower bound plus half the span truncated toward zero, and the width is the
  // span: 0..4095 gives 0 + 2047 and 4095.
  EXPECT_EQ(dicomWindowCentre(0, 4095), 2047);
  EXPECT_EQ(dicomWindowWidth(0, 4095), 4095);
  EXPECT_EQ(dicomWindowCentre(-101, 0), -51);  // -101 + trunc(101 / 2)
}

TEST(DicomExportRules, DialogDefaultsAndTheCommandsValues) {
  SnapDicomSettings d;
  EXPECT_EQ(d.exportMode, -1);
  EXPECT_EQ(d.newSeriesNo, 0);
  EXPECT_EQ(d.seriesDescription, "PROCESSED SCAN");
  EXPECT_EQ(d.colourExport, 1);
  EXPECT_EQ(d.dynamicsPerSlice, 1);
  EXPECT_EQ(d.deleteTempFiles, 0);
  d.seriesDescription = "mine";
  // prepareForCommand overwrites mode, numbering, deletion and dynamics with the command's fixed
  // values, but keeps the description already set.
  d.prepareForCommand();
  EXPECT_EQ(d.newImageNo, 1);
  EXPECT_EQ(d.newSeriesNo, 1000);
  EXPECT_EQ(d.exportMode, 0);
  EXPECT_EQ(d.deleteTempFiles, 1);
  EXPECT_EQ(d.dynamicsPerSlice, 50);
  EXPECT_EQ(d.seriesDescription, "mine");
}

// Records the loader calls and writes the temporary file the program later deletes.
class RecordingLoader : public DicomLoaderCalls {
 public:
  // Each call appends one line holding its arguments, so a test can compare the whole call
  // sequence, order included, in one step.
  std::vector<std::string> calls;
  // When false, no temporary file appears, so the program's later deletion of it fails.
  bool writeTempFiles = true;
  void openDB() override { calls.push_back("OpenDB"); }
  void get16bitHandle(const int16_t* pixels, const std::string& source, const std::string& temp, int32_t correct,
                      int32_t ordering, int32_t imageNo, int32_t seriesNo, const std::string& description, int32_t n,
                      int16_t centre, int16_t width) override {
    char line[512];
    std::snprintf(line, sizeof line, "16bit %s %s %d %d %d %d %s %d %d %d first=%d", source.c_str(),
                  fs::path(temp).filename().c_str(), correct, ordering, imageNo, seriesNo, description.c_str(), n,
                  centre, width, pixels[0]);
    calls.push_back(line);
    // The program deletes this file after the call. Creating it here is what lets that deletion
    // succeed.
    if (writeTempFiles) std::ofstream(temp) << "x";
  }
  void getBitmapHandle(const uint8_t* dib, const std::string& source, const std::string& temp, int32_t correct,
                       int32_t ordering, int32_t imageNo, int32_t seriesNo, const std::string& description) override {
    // The bitmap is decoded with a size bound of 1 MiB so the line can show its dimensions. A DIB
    // that does not decode shows as -1x-1.
    Expected<RgbImage> image = decodeDib(dib, 1 << 20);
    char line[512];
    std::snprintf(line, sizeof line, "bitmap %s %s %d %d %d %d %s %dx%d", fs::path(source).filename().c_str(),
                  fs::path(temp).filename().c_str(), correct,
                  ordering, imageNo, seriesNo, description.c_str(), image ? image->width : -1,
                  image ? image->height : -1);
    calls.push_back(line);
    if (writeTempFiles) std::ofstream(temp) << "x";
  }
  void closeDB() override { calls.push_back("CloseDB"); }
};

// Owns one export's world: a document opened from a written series file, a view over it, and
// hooks. The hooks use a fixed clock, three dynamics per slice, deletion switched on, a status
// recorder, a finish counter and a screenshot that returns a uniform square of value 200 with the
// requested side.
struct ExportFixture {
  TempDir dir;
  CVelmorDoc doc;
  ViewState view;
  ScriptedPrompts prompts;
  RecordingLoader loader;
  DicomExportHooks hooks;
  std::vector<std::string> status;
  int finished = 0;

  ExportFixture() {
    // N = 8, S = 2, D = 3; pixel 0 of image k is 100 + k.
    Series s = test::makeSeries(8, 2, 3, [](int64_t i) { return int16_t(i % 64 == 0 ? 100 + i / 64 : 7); });
    setFieldText(s.patientName, "Doe Jane");
    s.windowLower = 0;
    s.windowUpper = 4095;
    // These layout values differ from the defaults, so the tests can check afterwards that the run
    // put them back.
    s.mosaicColumns = 3;
    s.mosaicRows = 2;
    s.firstImage = 2;
    // The "---B0" suffix makes the export name p.img as the source series.
    EXPECT_TRUE(writeSeriesFile(dir.file("p---B0.img"), s));
    EXPECT_TRUE(doc.OnOpenDocument(dir.file("p---B0.img"), prompts));
    view.initialUpdate(doc.series);
    view.windowLower = 0;
    view.windowUpper = 4095;
    hooks.loader = &loader;
    hooks.prompts = &prompts;
    hooks.tempFolder = dir.file("Temp-DICOM");
    hooks.dynamicsPerSlice = [] { return 3; };
    hooks.deleteTempFiles = [] { return true; };
    hooks.status = [this](const std::string& t) { status.push_back(t); };
    hooks.finished = [this] { ++finished; };
    hooks.now = [] {
      std::tm t{};
      t.tm_year = 124;
      t.tm_mon = 11;
      t.tm_mday = 24;
      t.tm_hour = 13;
      t.tm_min = 5;
      t.tm_sec = 9;
      return t;
    };
    hooks.screenshot = [](const ViewState&, const Series&, int side) -> std::optional<std::vector<uint8_t>> {
      std::vector<uint8_t> rgb(std::size_t(side * side * 3), 200);
      return packDib(side, side, rgb.data(), std::size_t(side) * 3);
    };
  }
};

// Six 16-bit images (2 slices x 3 dynamics) go out in storage order: first=100+k for call k. Each
// call carries ordering[k] and image number 5 + k, along with series 1000, matrix 8 and the window
// 0..4095 as centre 2047 and width 4095.
TEST(DicomExportRun, SeriesModeSixteenBitWithCorrection) {
  ExportFixture f;
  DicomExportArgs args;
  args.colourExport = 0;
  args.correctForDynamics = 1;
  args.newImageNo = 5;
  args.seriesDescription = "maps";
  const DicomExportOutcome out = exportDicom(f.view, f.doc, args, f.hooks);
  EXPECT_TRUE(out.completed);
  EXPECT_EQ(out.imagesExported, 6);
  const std::string src = f.dir.file("p.img");
  std::vector<std::string> expected = {"OpenDB"};
  const int ordering[6] = {0, 3, 1, 4, 2, 5};
  for (int k = 0; k < 6; ++k) {
    expected.push_back("16bit " + src + " DoeJane-122424130509" + std::to_string(k) + ".dcm 1 " +
                       std::to_string(ordering[k]) + " " + std::to_string(5 + k) + " 1000 maps 8 2047 4095 first=" +
                       std::to_string(100 + k));
  }
  expected.push_back("CloseDB");
  EXPECT_EQ(f.loader.calls, expected);
  // Layout back as before, temporary files gone, status and dialog as the run ends them.
  EXPECT_EQ(f.view.mosaicColumns, 3);
  EXPECT_EQ(f.view.mosaicRows, 2);
  EXPECT_EQ(f.view.firstImage, 2);
  // An empty temporary folder shows that every file the loader left was deleted.
  EXPECT_TRUE(fs::is_empty(f.dir.file("Temp-DICOM")));
  // Six images and the closing "Ready!" account for seven status lines.
  ASSERT_EQ(f.status.size(), 7u);
  EXPECT_EQ(f.status[0], "Processing: DoeJane-1224241305090.dcm ...");
  EXPECT_EQ(f.status.back(), "Ready!");
  EXPECT_EQ(f.finished, 1);
  // Every wait the run began has also been ended.
  EXPECT_EQ(f.prompts.waitDepth, 0);
}

TEST(DicomExportRun, SingleColourModeExportsTheTopLeftImageOnly) {
  ExportFixture f;
  DicomExportArgs args;
  // Mode 1 with the default colour setting sends one bitmap of the top-left image. That is image
  // 2, because firstImage is 2, so the name ends in 2 and the ordering is colour(2, true, 50) =
  // 100. The bitmap is 8x8 because the screenshot hook gets the matrix size as its side.
  args.exportMode = 1;
  args.correctForDynamics = 1;
  f.hooks.dynamicsPerSlice = [] { return 50; };
  f.hooks.deleteTempFiles = [] { return false; };
  const DicomExportOutcome out = exportDicom(f.view, f.doc, args, f.hooks);
  EXPECT_TRUE(out.completed);
  EXPECT_EQ(f.loader.calls,
            (std::vector<std::string>{"OpenDB", "bitmap p.img DoeJane-1224241305092.dcm 1 100 1 1000 PROCESSED SCAN 8x8",
                                      "CloseDB"}));
  EXPECT_EQ(f.view.firstImage, 2);
  EXPECT_EQ(f.view.mosaicColumns, 3);
  EXPECT_TRUE(fs::exists(f.dir.file("Temp-DICOM/DoeJane-1224241305092.dcm")));  // kept when not asked to delete
}

TEST(DicomExportRun, EveryWayOutClosesTheDatabaseAndRestoresTheView) {
  {
    // The loader left no file to delete: the file error ends the run.
    ExportFixture f;
    // Deleting the first image's file fails, so the run stops after one 16-bit call. OpenDB, that
    // call and CloseDB make three, and the run still restores the view, ends the wait and reports
    // finished.
    f.loader.writeTempFiles = false;
    DicomExportArgs args;
    args.colourExport = 0;
    const DicomExportOutcome out = exportDicom(f.view, f.doc, args, f.hooks);
    EXPECT_FALSE(out.completed);
    EXPECT_EQ(f.loader.calls.size(), 3u);
    EXPECT_EQ(f.loader.calls.back(), "CloseDB");
    ASSERT_EQ(f.prompts.messages.size(), 1u);
    EXPECT_EQ(f.prompts.messages[0].rfind("Cannot delete " + f.dir.file("Temp-DICOM/DoeJane-1224241305090.dcm"), 0),
              0u);
    EXPECT_EQ(f.view.firstImage, 2);
    EXPECT_EQ(f.prompts.waitDepth, 0);
    EXPECT_EQ(f.finished, 1);
  }
  {
    // The screenshot cannot be made.
    ExportFixture f;
    // Without a screenshot the run ends before any image call, but it still closes the database,
    // restores the layout and ends with "Ready!".
    f.hooks.screenshot = [](const ViewState&, const Series&, int) { return std::optional<std::vector<uint8_t>>(); };
    const DicomExportOutcome out = exportDicom(f.view, f.doc, DicomExportArgs{}, f.hooks);
    EXPECT_FALSE(out.completed);
    EXPECT_EQ(f.loader.calls, (std::vector<std::string>{"OpenDB", "CloseDB"}));
    EXPECT_EQ(f.view.mosaicRows, 2);
    EXPECT_EQ(f.status.back(), "Ready!");
  }
}

TEST(DicomDatabaseFiles, BitmapsDecodeAndDamagedOnesFail) {
  // Eighteen bytes make 3 x 2 RGB pixels at 9 bytes per row. The decoded image must give back the
  // same size and bytes.
  std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};  // 3 x 2
  const std::vector<uint8_t> dib = packDib(3, 2, rgb.data(), 9);
  Expected<RgbImage> image = decodeDib(dib.data(), dib.size());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 3);
  EXPECT_EQ(image->height, 2);
  EXPECT_EQ(image->rgb, rgb);
  // One byte short, a width overwritten with 0xff bytes, and a null pointer of length zero each
  // fail to decode.
  EXPECT_FALSE(decodeDib(dib.data(), dib.size() - 1));
  std::vector<uint8_t> bad = dib;
  bad[4] = 0xff;
  bad[5] = 0xff;
  bad[6] = 0xff;  // absurd width
  EXPECT_FALSE(decodeDib(bad.data(), bad.size()));
  EXPECT_FALSE(decodeDib(nullptr, 0));
}

// dciodvfy's verdict on a file: the lines that report errors.
std::vector<std::string> dciodvfyErrors(const std::string& path) {
  // The path is single-quoted for the shell, and 2>&1 merges the tool's diagnostics into the lines
  // read.
  const std::string command = "dciodvfy '" + path + "' 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {"cannot run dciodvfy"};
  std::vector<std::string> errors;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) {
    // Only lines beginning with "Error" count, so warnings do not fail a test.
    if (std::string(line).rfind("Error", 0) == 0) errors.emplace_back(line);
  }
  const int status = ::pclose(pipe);
  // The shell's 127 means the command was not found. It is turned into an error so a missing tool
  // cannot pass silently with no output.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) errors.emplace_back("dciodvfy is not installed");
  return errors;
}

// Each piece ending in a newline becomes one line. Text after the last newline is dropped, so a
// trailing newline adds no empty element.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    out.push_back(text.substr(start, nl - start));
  }
  return out;
}

TEST(DicomDatabaseFiles, RoundTripAndValidation) {
  TempDir dir;
  // The values (i * 37) % 5000 - 700 run from -700 upward, so both negative and positive values
  // make the round trip.
  Series s = test::makeSeries(12, 3, 4, [](int64_t i) { return int16_t((i * 37) % 5000 - 700); });
  setFieldText(s.patientName, "Roe Rick");
  ASSERT_TRUE(writeSeriesFile(dir.file("s.img"), s));

  auto r = runCli({"dicom-export", dir.file("s.img"), dir.file("db"), "--series-number", "42", "--description", "T2"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> files = linesOf(r.out);
  // One file per image: 3 slices x 4 dynamics give 12. The sixth file (files[5]) carries instance
  // number 6, so instance numbers start at 1.
  ASSERT_EQ(files.size(), 12u);
  for (const std::string& f : {files.front(), files.back()}) EXPECT_EQ(dciodvfyErrors(f), std::vector<std::string>{}) << f;
  {
    DcmFileFormat ff;
    ASSERT_TRUE(ff.loadFile(files[5].c_str()).good());
    OFString v;
    ff.getDataset()->findAndGetOFString(DCM_SeriesNumber, v);
    EXPECT_EQ(v, "42");
    ff.getDataset()->findAndGetOFString(DCM_InstanceNumber, v);
    EXPECT_EQ(v, "6");
    ff.getDataset()->findAndGetOFStringArray(DCM_ImageType, v);
    EXPECT_EQ(v, "DERIVED\\SECONDARY\\OTHER");
    ff.getDataset()->findAndGetOFString(DCM_PatientName, v);
    EXPECT_EQ(v, "Roe Rick");
  }

  r = runCli({"dicom-import", dir.file("db"), "-o", dir.file("back.img")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Expected<Series> back = readSeriesFile(dir.file("back.img"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->matrixSize, 12);
  EXPECT_EQ(back->sliceCount, 3);
  EXPECT_EQ(back->dynamicCount, 4);
  // Only the first valueCount() values are compared, the part of the buffer that holds the series.
  EXPECT_TRUE(std::equal(s.pixels.begin(), s.pixels.begin() + s.valueCount(), back->pixels.begin()));

  // A colour screenshot of the single top-left image, as a secondary capture.
  r = runCli({"dicom-export", dir.file("s.img"), dir.file("rgb"), "--single", "--rgb"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(linesOf(r.out).size(), 1u);
  EXPECT_EQ(dciodvfyErrors(linesOf(r.out)[0]), std::vector<std::string>{});
}

TEST(DicomDatabaseFiles, ASeriesFromDicomJoinsItsSourceStudy) {
  TempDir dir;
  fs::create_directories(dir.file("in"));
  test::MrImage im;
  im.rows = 4;
  im.columns = 6;
  for (int s = 0; s < 2; ++s) {
    im.position = {-10, -20, 3.0 * s};
    im.instanceNumber = s + 1;
    test::writeMrImage(dir.file("in/" + std::to_string(s)), im);
  }
  auto r = runCli({"dicom-import", dir.file("in"), "-o", dir.file("pat.img")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // A series derived from it exports into the source study, with the source geometry.
  fs::copy_file(dir.file("pat.img"), dir.file("pat---B0.img"));
  r = runCli({"dicom-export", dir.file("pat---B0.img"), dir.file("db")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> files = linesOf(r.out);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(dciodvfyErrors(files[1]), std::vector<std::string>{});
  DcmFileFormat ff;
  ASSERT_TRUE(ff.loadFile(files[1].c_str()).good());
  DcmDataset& ds = *ff.getDataset();
  OFString v;
  ds.findAndGetOFString(DCM_StudyInstanceUID, v);
  EXPECT_EQ(v, im.studyUid.c_str());
  ds.findAndGetOFString(DCM_PatientName, v);
  EXPECT_EQ(v, "Doe^Jane");
  ds.findAndGetOFString(DCM_SeriesInstanceUID, v);
  EXPECT_NE(v, im.seriesUid.c_str());
  // 4 rows in a 6 x 6 tile: the tile's first row lies one row (0.9 mm) above the image's.
  ds.findAndGetOFStringArray(DCM_ImagePositionPatient, v);
  EXPECT_EQ(v, "-10\\-20.9\\3");
}

TEST(DicomDatabaseFiles, AnAnonymisedSeriesWithEmptyUidsExportsIntoANewStudy) {
  // Study, series and frame of reference UIDs present but empty, as some anonymisers leave
  // them: the export must not copy the empty values over the new UIDs.
  TempDir dir;
  fs::create_directories(dir.file("in"));
  test::MrImage im;
  im.studyUid = "";
  im.seriesUid = "";
  test::writeMrImage(dir.file("in/0"), im);
  {
    DcmFileFormat f;
    ASSERT_TRUE(f.loadFile(dir.file("in/0").c_str()).good());
    // The file is read fully into memory before it is saved over itself.
    ASSERT_TRUE(f.loadAllDataIntoMemory().good());
    f.getDataset()->putAndInsertString(DCM_FrameOfReferenceUID, "");
    // The writer builds the SOP instance UID from the now-empty series UID, so a complete one is
    // put in its place.
    f.getDataset()->putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.9.7777.5");
    ASSERT_TRUE(f.saveFile(dir.file("in/0").c_str()).good());
  }
  auto r = runCli({"dicom-import", dir.file("in"), "-o", dir.file("anon.img")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = runCli({"dicom-export", dir.file("anon.img"), dir.file("db")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> files = linesOf(r.out);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(dciodvfyErrors(files[0]), std::vector<std::string>{});
  DcmFileFormat ff;
  ASSERT_TRUE(ff.loadFile(files[0].c_str()).good());
  // Each of the three UIDs must have received a new, non-empty value instead of the empty one
  // read.
  for (const DcmTagKey& tag : {DCM_StudyInstanceUID, DCM_SeriesInstanceUID, DCM_FrameOfReferenceUID}) {
    OFString v;
    ff.getDataset()->findAndGetOFString(tag, v);
    EXPECT_FALSE(v.empty()) << tag.toString();
  }
  OFString name;
  ff.getDataset()->findAndGetOFString(DCM_PatientName, name);
  EXPECT_EQ(name, "Doe^Jane");
}
}  // namespace
}  // namespace vorn
