// The import and export commands: dialogs, merge question and merging, the messages of
// every failure, what is written and opened.

#include "app/nifti_commands.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/scripted_prompts.h"
#include "io/nifti/nifti_import.h"
#include "io/nifti/open_nifti.h"
#include "nifti_files.h"
#include "series/series_file.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::NiftiShape;
using test::TempDir;

// A 3-D or 4-D int16 volume whose voxel (x, y, z, t) is base + x + 10 y + 100 z + 1000 t.
std::string writeVolume(const TempDir& dir, const std::string& name, NiftiShape shape, int base) {
  // Voxels are pushed with x fastest, then y, z and t, which is the NIfTI storage order. Each
  // value therefore encodes its own coordinates: with base 300, voxel (3, 7, 0, 0) holds 373.
  std::vector<int16_t> v;
  for (int t = 0; t < shape.nt; ++t)
    for (int z = 0; z < shape.nz; ++z)
      for (int y = 0; y < shape.ny; ++y)
        for (int x = 0; x < shape.nx; ++x) v.push_back(int16_t(base + x + 10 * y + 100 * z + 1000 * t));
  // The callers pass datatype 4, which is NIfTI INT16, matching the int16 buffer.
  test::writeLibraryNifti(dir.file(name), shape, v.data());
  return dir.file(name);
}

// Pixel (row 0, column 3) of an image: voxel x = 3, y = ny - 1.
int16_t topRowValue(const Series& s, int64_t image) { return s.image(image)[3]; }

// Each test gets a fresh temporary folder, scripted dialog answers and an open callback that
// records every path it is given, in order, and reports success.
struct ImportFixture : ::testing::Test {
  TempDir dir;
  ScriptedPrompts prompts;
  std::vector<std::string> opened;
  OpenSeriesFile open = [this](const std::string& path) {
    opened.push_back(path);
    return true;
  };
};

TEST_F(ImportFixture, DialogChoicesAndCancel) {
  // 128 floats from 3.0 to 66.5 (3.0 + 0.5 × 127), written as FLOAT32.
  std::vector<float> floats(8 * 8 * 2);
  for (std::size_t i = 0; i < floats.size(); ++i) floats[i] = 3.0f + 0.5f * float(i);
  test::writeLibraryNifti(dir.file("a.nii"), {8, 8, 2, 1, 16}, floats.data());
  const std::string a = dir.file("a.nii");
  // A cancelled dialog writes nothing, but the dialog spec is still recorded so its text can be
  // checked.
  prompts.cancelNextOpen();
  EXPECT_TRUE(importNiftiCommand(prompts, open).written.empty());
  ASSERT_EQ(prompts.dialogs.size(), 1u);
  const FileDialogSpec& dialog = prompts.dialogs[0];
  EXPECT_EQ(dialog.defaultExtension, "nii");
  EXPECT_EQ(dialog.fileName, "*.nii");
  EXPECT_EQ(dialog.filter, "Nifti image file (*.nii) | *.nii|Analyze image file (*.hdr) | *.hdr|all files (*.*)|*.*||");
  EXPECT_TRUE(dialog.allowMultiple);
  ASSERT_EQ(dialog.checkBoxes.size(), 1u);
  EXPECT_EQ(dialog.checkBoxes[0].first, "Disable automatic scaling");
  EXPECT_FALSE(dialog.checkBoxes[0].second);

  // The second list gives the check-box states in dialog order; true ticks "Disable automatic
  // scaling".
  prompts.answerOpen({a}, {true});
  const NiftiImportOutcome outcome = importNiftiCommand(prompts, open);
  EXPECT_TRUE(outcome.completed);
  EXPECT_EQ(outcome.written, std::vector<std::string>{dir.file("a-vorn.img")});
  EXPECT_EQ(opened, outcome.written);
  EXPECT_TRUE(prompts.confirmations.empty());  // one file: no merge question
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_EQ(prompts.waitDepth, 0);
  Expected<Series> s = readSeriesFile(dir.file("a-vorn.img"));
  ASSERT_TRUE(s);
  EXPECT_EQ(fieldText(s->patientName), "scale = 1.000");  // "Disable automatic scaling" was checked
  EXPECT_EQ(s->seriesMaximum, 66);                       // 3.0 + 0.5 * 127, truncated

  // The same input again with scaling on: a-vorn.img is rewritten under the same name.
  prompts.answerOpen({a}, {false});
  ASSERT_TRUE(importNiftiCommand(prompts, open).completed);
  s = readSeriesFile(dir.file("a-vorn.img"));
  ASSERT_TRUE(s);
  EXPECT_EQ(fieldText(s->patientName), "scale = 157.480");  // 10000 / 63.5
}

// The offsets field of the import dialog: the file is read before anything is converted
// and copied beside every written series whose dynamics it fits, before it opens.
TEST_F(ImportFixture, TheOffsetsFieldCopiesTheProtocolBesideTheSeries) {
  // Four dynamics of int16, so a fitting offsets list must match four dynamics.
  const std::string a = writeVolume(dir, "a.nii", {8, 8, 1, 4, 4}, 300);
  const auto writeText = [&](const std::string& name, const std::string& text) {
    test::writeBytes(dir.file(name), std::vector<uint8_t>(text.begin(), text.end()));
    return dir.file(name);
  };
  // The fitting list has four lines like the four dynamics, the short one has two, and the broken
  // one has a line that is not a number.
  const std::string fits = writeText("p.offsets", "M0\n-3\n0\n3\n");
  const std::string tooShort = writeText("short.offsets", "M0\n1\n");
  const std::string broken = writeText("bad.offsets", "M0\n1\nwater\n2\n");
  // This run only inspects the dialog, which offers exactly one file field.
  prompts.cancelNextOpen();
  importNiftiCommand(prompts, open);
  ASSERT_EQ(prompts.dialogs.back().fileFields.size(), 1u);
  EXPECT_EQ(prompts.dialogs.back().fileFields[0].first, "Offsets file (.offsets or .seq):");

  // Opened after the copy: the open callback sees the file beside the series.
  bool besideWhenOpened = false;
  // This callback records whether the copy already exists when the series is opened, which shows
  // that the copy comes first.
  const OpenSeriesFile openAndLook = [&](const std::string& path) {
    besideWhenOpened = fs::exists(dir.file("a-vorn.offsets"));
    opened.push_back(path);
    return true;
  };
  // The path is padded with spaces, so the field text must be trimmed before the file is read.
  prompts.answerOpen({a}, {false}, {"  " + fits + " "});
  ASSERT_TRUE(importNiftiCommand(prompts, openAndLook).completed);
  EXPECT_TRUE(besideWhenOpened);
  // The list is copied byte for byte, under the series' base name with the .offsets extension.
  EXPECT_EQ(test::readBytes(dir.file("a-vorn.offsets")), test::readBytes(fits));
  EXPECT_TRUE(prompts.messages.empty());

  // A list that does not fit the series: the series is written and opened, the list not.
  fs::remove(dir.file("a-vorn.offsets"));
  // A list that is readable but does not fit leaves the series written and opened. Only the copy
  // is skipped, with one message naming the list.
  prompts.answerOpen({a}, {false}, {tooShort});
  ASSERT_TRUE(importNiftiCommand(prompts, open).completed);
  EXPECT_FALSE(fs::exists(dir.file("a-vorn.offsets")));
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_NE(prompts.messages[0].find("short.offsets"), std::string::npos) << prompts.messages[0];

  // A list that cannot be read, or no file at all: nothing is converted.
  for (const std::string& bad : {broken, dir.file("missing.offsets")}) {
    // The earlier output is removed so that its absence afterwards proves nothing was converted.
    fs::remove(dir.file("a-vorn.img"));
    prompts.messages.clear();
    opened.clear();
    prompts.answerOpen({a}, {false}, {bad});
    // The list is read before any conversion, so an unreadable or missing list ends the command
    // without writing a series or opening anything.
    EXPECT_FALSE(importNiftiCommand(prompts, open).completed);
    EXPECT_FALSE(fs::exists(dir.file("a-vorn.img")));
    EXPECT_TRUE(opened.empty());
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_NE(prompts.messages[0].find(fs::path(bad).filename().string()), std::string::npos) << prompts.messages[0];
  }
}

TEST_F(ImportFixture, TheSeriesFileIsReleasedBeforeItIsWrittenAndAKeptWindowEndsTheImport) {
  const std::vector<std::string> inputs = {writeVolume(dir, "a.nii", {8, 8, 2, 1, 4}, 300),
                                           writeVolume(dir, "b.nii", {8, 8, 2, 1, 4}, 500)};
  // A first import creates a-vorn.img, and its bytes are kept for comparison.
  ASSERT_TRUE(importNiftiFiles({inputs[0]}, false, prompts, open).completed);
  const auto before = test::readBytes(dir.file("a-vorn.img"));
  std::vector<std::string> released;
  bool keep = true;
  // The release callback is asked for the path before that file is overwritten. Returning false
  // (keep is true) means the window stays open, which ends the import.
  const ReleaseSeriesFile release = [&](const std::string& path) {
    released.push_back(path);
    return !keep;
  };
  opened.clear();
  // Alone (with the other scaling, which would change the file) and merged: the window
  // the user keeps stops the import before anything is written.
  EXPECT_FALSE(importNiftiFiles({inputs[0]}, true, prompts, open, release).completed);
  // Yes to the merge question; the merged output is also a-vorn.img, named after the first input.
  prompts.answerConfirm(true);  // merge
  EXPECT_FALSE(importNiftiFiles(inputs, true, prompts, open, release).completed);
  // Release was asked once for each import, both times for the same target, and the file stayed
  // byte-identical.
  EXPECT_EQ(released, (std::vector<std::string>{dir.file("a-vorn.img"), dir.file("a-vorn.img")}));
  EXPECT_EQ(test::readBytes(dir.file("a-vorn.img")), before);
  EXPECT_TRUE(opened.empty());

  // Now release succeeds. The input is rewritten with base 900, so the new series must differ from
  // the saved bytes.
  keep = false;
  writeVolume(dir, "a.nii", {8, 8, 2, 1, 4}, 900);
  EXPECT_TRUE(importNiftiFiles({inputs[0]}, true, prompts, open, release).completed);
  EXPECT_NE(test::readBytes(dir.file("a-vorn.img")), before);
  EXPECT_EQ(opened, std::vector<std::string>{dir.file("a-vorn.img")});
}

TEST_F(ImportFixture, CancelAtTheMergeQuestionGivesOneSeriesPerFile) {
  const std::vector<std::string> inputs = {writeVolume(dir, "a.nii", {8, 8, 2, 1, 4}, 300),
                                           writeVolume(dir, "b.nii", {8, 8, 2, 3, 4}, 500),
                                           writeVolume(dir, "c.nii", {6, 6, 2, 2, 4}, 700)};
  // The merge question is answered no, so each input is converted alone even though the shapes
  // differ (c is 6 × 6).
  prompts.answerConfirm(false);
  const NiftiImportOutcome outcome = importNiftiFiles(inputs, false, prompts, open);
  ASSERT_EQ(prompts.confirmations.size(), 1u);
  EXPECT_EQ(prompts.confirmations[0],
            "Attention:\nImage parameters of multiple files will not be checked for concordance!\n"
            "\nMerge selected Nifti's to single file?");
  EXPECT_TRUE(outcome.completed);
  const std::vector<std::string> expected = {dir.file("a-vorn.img"), dir.file("b-vorn.img"), dir.file("c-vorn.img")};
  EXPECT_EQ(outcome.written, expected);
  EXPECT_EQ(opened, expected);
  // Each series takes its dynamic count from its own input's t extent.
  const int dynamics[] = {1, 3, 2};
  for (int i = 0; i < 3; ++i) {
    Expected<Series> s = readSeriesFile(expected[i]);
    ASSERT_TRUE(s) << s.message();
    EXPECT_EQ(s->dynamicCount, dynamics[i]);
    EXPECT_EQ(test::readBytes(expected[i])[10], 0);  // the direct writer's zero padding
  }
}

TEST_F(ImportFixture, MergingThreeVolumesOfTwentySlicesInterleavesTheDynamics) {
  const std::vector<std::string> inputs = {writeVolume(dir, "r0.nii", {8, 8, 20, 1, 4}, 300),
                                           writeVolume(dir, "r1.nii", {8, 8, 20, 1, 4}, 5300),
                                           writeVolume(dir, "r2.nii", {8, 8, 20, 1, 4}, 10300)};
  // Bases 300, 5300 and 10300 make the files distinguishable: file d adds 5000 × d.
  prompts.answerConfirm(true);
  const NiftiImportOutcome outcome = importNiftiFiles(inputs, false, prompts, open);
  EXPECT_TRUE(outcome.completed);
  EXPECT_TRUE(prompts.messages.empty());
  // The merged series is named after the first input; the other inputs get no file of their own.
  const std::string merged = dir.file("r0-vorn.img");
  EXPECT_EQ(outcome.written, std::vector<std::string>{merged});
  EXPECT_EQ(opened, outcome.written);
  EXPECT_FALSE(fs::exists(dir.file("r1-vorn.img")));

  Expected<Series> s = readSeriesFile(merged);
  ASSERT_TRUE(s) << s.message();
  EXPECT_EQ(s->sliceCount, 20);
  EXPECT_EQ(s->dynamicCount, 3);
  // Merged images are slice-major with the files as the inner index. For example, slice 2 of file
  // 1 is image 7, and its top-row value is 300 + 5000 + 3 + 70 + 200 = 5573.
  for (int slice = 0; slice < 20; ++slice) {
    for (int file = 0; file < 3; ++file) {
      // Image s*3 + d is slice s of file d.
      EXPECT_EQ(topRowValue(*s, slice * 3 + file), 300 + 5000 * file + 3 + 70 + 100 * slice);
    }
  }
  // The merged series was saved like a document: '0' padding.
  EXPECT_EQ(test::readBytes(merged)[10], '0');
}

TEST_F(ImportFixture, AMergeRunsWithoutTheUserAndAStoppedOrFailedMergeWritesNothing) {
  const std::vector<std::string> inputs = {writeVolume(dir, "m0.nii", {8, 8, 4, 1, 4}, 10),
                                           writeVolume(dir, "m1.nii", {8, 8, 4, 1, 4}, 20),
                                           writeVolume(dir, "m2.nii", {8, 8, 4, 1, 4}, 30)};
  // Stopped after the second input: no series file, nothing to show.
  int read = 0;
  // The first callback runs once per input read and the second is polled for a stop. Here the stop
  // predicate turns true after the second read, so the run ends without writing.
  NiftiMergeRun run = mergeNiftiFiles(inputs, false, [&] { ++read; }, [&] { return read == 2; });
  EXPECT_TRUE(run.stopped);
  EXPECT_TRUE(run.written.empty());
  EXPECT_TRUE(run.messages.empty());
  EXPECT_FALSE(fs::exists(dir.file("m0-vorn.img")));

  // A broken input: its messages come back in order, and nothing is written or opened.
  std::vector<std::string> broken = inputs;
  broken[1] = dir.file("missing.nii");
  // Without callbacks the merge runs to the end or to the first failure.
  run = mergeNiftiFiles(broken, false);
  EXPECT_EQ(run.messages, std::vector<std::string>{"Nifti read error!\nAbort..."});
  // finishNiftiMerge passes the run's messages on to the prompts and opens nothing for a run that
  // wrote nothing.
  EXPECT_FALSE(finishNiftiMerge(run, prompts, open).completed);
  EXPECT_EQ(prompts.messages, run.messages);
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(fs::exists(dir.file("m0-vorn.img")));

  // Complete: every input counted, the merged file written and opened.
  read = 0;
  // The stop predicate is never true, so the progress callback is counted once for each of the
  // three inputs.
  run = mergeNiftiFiles(inputs, false, [&] { ++read; }, [] { return false; });
  EXPECT_EQ(read, 3);
  // A merge run reports one written path, not a list.
  EXPECT_EQ(run.written, dir.file("m0-vorn.img"));
  EXPECT_TRUE(finishNiftiMerge(run, prompts, open).completed);
  EXPECT_EQ(opened, std::vector<std::string>{dir.file("m0-vorn.img")});
  Expected<Series> s = readSeriesFile(run.written);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->dynamicCount, 3);
  EXPECT_EQ(topRowValue(*s, 1), 20 + 3 + 70);  // slice 0 of the second input
}

// Two dynamics from the first file and three from the second. Within each slice, file 0's t = 0, 1
// come before file 1's t = 0, 1, 2.
TEST_F(ImportFixture, MergingFourDimensionalVolumesKeepsEachSlicesDynamicsTogether) {
  const std::vector<std::string> inputs = {writeVolume(dir, "m0.nii", {8, 8, 3, 2, 4}, 300),
                                           writeVolume(dir, "m1.nii", {8, 8, 3, 3, 4}, 20300)};
  prompts.answerConfirm(true);
  ASSERT_TRUE(importNiftiFiles(inputs, true, prompts, open).completed);
  Expected<Series> s = readSeriesFile(dir.file("m0-vorn.img"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->dynamicCount, 5);
  const int base[] = {300, 300, 20300, 20300, 20300};
  const int t[] = {0, 1, 0, 1, 2};
  for (int slice = 0; slice < 3; ++slice)
    for (int d = 0; d < 5; ++d) EXPECT_EQ(topRowValue(*s, slice * 5 + d), base[d] + 73 + 100 * slice + 1000 * t[d]);
}

TEST_F(ImportFixture, MergedVolumesOfDifferentSizesThatDoNotFillTheLastHeaderAreRefused) {
  // 8 x 8 x 1 then 16 x 16 x 1: the last header announces 2 images of 16 x 16, the
  // block holds one and a quarter.
  const std::vector<std::string> inputs = {writeVolume(dir, "s0.nii", {8, 8, 1, 1, 4}, 300),
                                           writeVolume(dir, "s1.nii", {16, 16, 1, 1, 4}, 300)};
  prompts.answerConfirm(true);
  EXPECT_FALSE(importNiftiFiles(inputs, false, prompts, open).completed);
  ASSERT_EQ(prompts.messages.size(), 1u);
  // The one message names the merged target, which is not created, and nothing is opened.
  EXPECT_NE(prompts.messages[0].find("s0-vorn.img"), std::string::npos) << prompts.messages[0];
  EXPECT_FALSE(fs::exists(dir.file("s0-vorn.img")));
  EXPECT_TRUE(opened.empty());
}

TEST_F(ImportFixture, MergedVolumesOfDifferentSizesUseTheLastHeader) {
  // 16 x 16 x 2 then 8 x 8 x 2: read as 8 x 8 x 2 x 2 from the appended block.
  const std::vector<std::string> inputs = {writeVolume(dir, "s0.nii", {16, 16, 2, 1, 4}, 300),
                                           writeVolume(dir, "s1.nii", {8, 8, 2, 1, 4}, 300)};
  prompts.answerConfirm(true);
  EXPECT_TRUE(importNiftiFiles(inputs, false, prompts, open).completed);
  Expected<Series> s = readSeriesFile(dir.file("s0-vorn.img"));
  ASSERT_TRUE(s);
  // The last header wins: an 8 matrix with 2 dynamics, so 8 × 8 × 2 × 2 = 256 values.
  EXPECT_EQ(s->matrixSize, 8);
  EXPECT_EQ(s->dynamicCount, 2);
  EXPECT_EQ(s->valueCount(), 256);
  // Appended 8 x 8 image 1 (rows 4 ... 7 of file 0's first 16 x 16 image) is d = 0,
  // s = 1 and moves to 1 * 2 + 0; its first value is row 4, column 0: voxel (0, 11, 0).
  EXPECT_EQ(s->image(1 * 2 + 0)[0], 300 + 10 * 11);
}

// Every failure of the import: the messages in order, what stays on disk.
struct FailureCase {
  // Used as the parameterised test's name suffix.
  const char* name;
  // Writes the bad input into the given folder and returns its path.
  std::function<std::string(const TempDir&)> makeBadInput;
  // The messages the prompts must show, in order.
  std::vector<std::string> messages;
};

// Writes a hand-made header followed by dataBytes bytes of 0x11, gzipped on request, so the header
// can announce more data than the file holds.
std::string niftiWithHeader(const TempDir& dir, const std::string& name, nifti_1_header h, std::size_t dataBytes,
                            bool gz = false) {
  std::vector<uint8_t> data(dataBytes, 0x11);
  const auto bytes = test::handNiftiBytes(h, data.data(), data.size(), 1, false);
  if (gz) {
    test::writeGzip(dir.file(name), bytes);
  } else {
    test::writeBytes(dir.file(name), bytes);
  }
  return dir.file(name);
}

// The closing message that every failure case below ends with.
const std::string kReadError = "Nifti read error!\nAbort...";

class ImportFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ImportFailures, ReportAndStop) {
  TempDir dir;
  ScriptedPrompts prompts;
  std::vector<std::string> opened;
  auto open = [&](const std::string& p) {
    opened.push_back(p);
    return true;
  };
  // The bad input sits between two good files, so the test shows what happens before and after the
  // failure.
  const std::string good = writeVolume(dir, "good.nii", {8, 8, 2, 1, 4}, 300);
  const std::string bad = GetParam().makeBadInput(dir);
  const std::string after = writeVolume(dir, "after.nii", {8, 8, 2, 1, 4}, 300);

  // One series per file: the file before the bad one stays converted and opened.
  prompts.answerConfirm(false);
  NiftiImportOutcome outcome = importNiftiFiles({good, bad, after}, false, prompts, open);
  EXPECT_FALSE(outcome.completed);
  EXPECT_EQ(prompts.messages, GetParam().messages);
  // The file before the bad one is converted and opened; the file after it is never reached.
  EXPECT_EQ(opened, std::vector<std::string>{dir.file("good-vorn.img")});
  EXPECT_FALSE(fs::exists(dir.file("after-vorn.img")));
  EXPECT_EQ(prompts.waitDepth, 0);

  // Merge mode: nothing is written.
  fs::remove(dir.file("good-vorn.img"));
  prompts.messages.clear();
  opened.clear();
  prompts.answerConfirm(true);
  // With the merge accepted, the same failure must leave no merged file at all.
  outcome = importNiftiFiles({good, bad, after}, false, prompts, open);
  EXPECT_FALSE(outcome.completed);
  EXPECT_EQ(prompts.messages, GetParam().messages);
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(fs::exists(dir.file("good-vorn.img")));
  // Nothing with ".vorn" in its path may remain; outputs such as good-vorn.img use "-vorn", so
  // they do not match.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().string().find(".vorn"), std::string::npos) << "left behind: " << entry.path();
  }
}

// 8 × 8 × 2 int16, which needs 256 bytes of voxels.
const NiftiShape shape8{8, 8, 2, 1, 4};

INSTANTIATE_TEST_SUITE_P(
    Import, ImportFailures,
    ::testing::Values(
        FailureCase{"Missing", [](const TempDir& d) { return d.file("missing.nii"); }, {kReadError}},
        FailureCase{"NotNifti",
                    [](const TempDir& d) {
                      // 600 bytes of text: long enough for a header, but not a NIfTI file.
                      test::writeBytes(d.file("text.nii"), std::vector<uint8_t>(600, 'x'));
                      return d.file("text.nii");
                    },
                    {kReadError}},
        FailureCase{"ShortHeader",
                    [](const TempDir& d) {
                      // 100 bytes is shorter than the 348-byte NIfTI-1 header.
                      test::writeBytes(d.file("short.nii"), std::vector<uint8_t>(100, 0));
                      return d.file("short.nii");
                    },
                    {kReadError}},
        FailureCase{"TruncatedVoxels",
                    [](const TempDir& d) { return niftiWithHeader(d, "cut.nii", test::handHeader(shape8), 255); },
                    {kReadError}},
        FailureCase{"TruncatedGzip",
                    [](const TempDir& d) {
                      // 255 bytes is one short of the 256 the header announces; the shortage must
                      // also be caught inside gzip data.
                      return niftiWithHeader(d, "cut.nii.gz", test::handHeader(shape8), 255, true);
                    },
                    {kReadError}},
        FailureCase{"TruncatedAnalyzeImage",
                    [](const TempDir& d) {
                      std::vector<int16_t> v(8 * 8 * 2, 7);
                      test::writeLibraryNifti(d.file("pair.hdr"), shape8, v.data());
                      // The Analyze image file is cut to 200 of its 256 bytes while the header
                      // stays intact.
                      fs::resize_file(d.file("pair.img"), 200);
                      return d.file("pair.hdr");
                    },
                    {kReadError}},
        FailureCase{"AbsurdDimensions",
                    [](const TempDir& d) {
                      // 2 GB of voxels announced by a 416-byte file.
                      return niftiWithHeader(d, "huge.nii", test::handHeader({10000, 10000, 10, 1, 4}), 64);
                    },
                    {kReadError}},
        FailureCase{"AbsurdDimensionsGzipped",
                    [](const TempDir& d) {
                      // 4000 × 4000 × 30 int16 voxels is 960,000,000 bytes, announced by a small
                      // compressed file.
                      return niftiWithHeader(d, "huge.nii.gz", test::handHeader({4000, 4000, 30, 1, 4}), 64, true);
                    },
                    {kReadError}},
        FailureCase{"SquareTooLargeForASeriesFile",
                    [](const TempDir& d) {
                      // 20000 x 2 voxels, but a 20000 x 20000 square (800 MB per slice, 3 slices).
                      NiftiShape s{20000, 2, 3, 1, 2};
                      // One byte per voxel, so the data is complete and only the square series
                      // size is at fault.
                      return niftiWithHeader(d, "strip.nii", test::handHeader(s), 20000 * 2 * 3);
                    },
                    {kReadError}},
        FailureCase{"AbsurdVoxelOffset",
                    [](const TempDir& d) {
                      nifti_1_header h = test::handHeader(shape8);
                      // The voxel data offset points far beyond the end of the file.
                      h.vox_offset = 2e9f;
                      return niftiWithHeader(d, "offset.nii", h, 256);
                    },
                    {kReadError}},
        FailureCase{"NegativeDimension",
                    [](const TempDir& d) {
                      nifti_1_header h = test::handHeader(shape8);
                      // A negative y extent must be refused, not used as a size.
                      h.dim[2] = -8;
                      return niftiWithHeader(d, "neg.nii", h, 256);
                    },
                    {kReadError}},
        FailureCase{"Int64Data",
                    [](const TempDir& d) {
                      std::vector<int64_t> v(8 * 8 * 2, 35);
                      // INT64 gives the type message first, then the general read error.
                      test::writeLibraryNifti(d.file("long.nii"), {8, 8, 2, 1, 1024}, v.data());
                      return d.file("long.nii");
                    },
                    {"Error: Can only read Nifti with INT8, INT16, INT32, FLOAT32 data.", kReadError}},
        FailureCase{"ComplexData",
                    [](const TempDir& d) {
                      // Datatype 32 is NIfTI COMPLEX64; 1024 bytes is 128 voxels of 8 bytes.
                      return niftiWithHeader(d, "complex.nii", test::handHeader({8, 8, 2, 1, 32}), 1024);
                    },
                    {"Error: Can only read Nifti with INT8, INT16, INT32, FLOAT32 data.", kReadError}},
        FailureCase{"FiveDimensions",
                    [](const TempDir& d) {
                      nifti_1_header h = test::handHeader({8, 8, 2, 1, 4});
                      // Five dimensions with a fifth extent of 2 trigger the dimension message.
                      h.dim[0] = 5;
                      h.dim[5] = 2;
                      return niftiWithHeader(d, "five.nii", h, 512);
                    },
                    {"Error: Cannot read Nifti with more than 4 dimensions.", kReadError}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(ImportFixture, FiveDimensionsOfExtentOneAreAccepted) {
  // dim[0] says five dimensions, but the fifth extent is left as the header builder set it. The
  // data is exactly the 256 bytes of the 8 × 8 × 2 int16 volume.
  nifti_1_header h = test::handHeader({8, 8, 2, 1, 4});
  h.dim[0] = 5;
  const std::string path = niftiWithHeader(dir, "five.nii", h, 256);
  EXPECT_TRUE(importNiftiFiles({path}, false, prompts, open).completed);
  EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(ImportFixture, OutputThatCannotBeCreatedStopsTheImport) {
  const std::vector<std::string> inputs = {writeVolume(dir, "a.nii", {8, 8, 2, 1, 4}, 300),
                                           writeVolume(dir, "b.nii", {8, 8, 2, 1, 4}, 300),
                                           writeVolume(dir, "c.nii", {8, 8, 2, 1, 4}, 300)};
  // A directory at the output path makes the second file impossible to create, while a-vorn.img is
  // written and opened first.
  fs::create_directory(dir.file("b-vorn.img"));  // cannot be replaced by a file
  prompts.answerConfirm(false);
  EXPECT_FALSE(importNiftiFiles(inputs, false, prompts, open).completed);
  EXPECT_EQ(prompts.messages, std::vector<std::string>{"Failed to create " + dir.file("b-vorn.img") + "!"});
  EXPECT_EQ(opened, std::vector<std::string>{dir.file("a-vorn.img")});
  EXPECT_FALSE(fs::exists(dir.file("c-vorn.img")));

  fs::remove(dir.file("a-vorn.img"));
  // In merge mode the blocked path is the merged target itself, so nothing is opened.
  fs::create_directory(dir.file("a-vorn.img"));
  prompts.messages.clear();
  opened.clear();
  prompts.answerConfirm(true);
  EXPECT_FALSE(importNiftiFiles(inputs, false, prompts, open).completed);
  EXPECT_EQ(prompts.messages, std::vector<std::string>{"Failed to create " + dir.file("a-vorn.img") + "!"});
  EXPECT_TRUE(opened.empty());
}

// ---- Export ----

Series exportSeries(int n, int s, int d, const char* name) {
  // Values (i × 37) mod 20011 − 9000 span −9000 to 11010, inside int16, and include negatives.
  Series series = test::makeSeries(n, s, d, [](int64_t i) { return int16_t((i * 37) % 20011 - 9000); });
  setFieldText(series.patientName, name);
  // Spacings and repetition time are distinct, non-unit values, so the writer receives real header
  // fields.
  series.spacingX = 0.875f;
  series.spacingY = 0.925f;
  series.spacingZ = 3.5f;
  series.repetitionTime = 2750.0f;
  return series;
}

TEST(NiftiExportCommand, DialogChoicesReachTheWriter) {
  TempDir dir;
  ScriptedPrompts prompts;
  CVelmorDoc doc;
  doc.series = exportSeries(8, 2, 3, "patient");
  // Cancelling the save dialog writes nothing, and the dialog spec can still be inspected.
  prompts.cancelNextSave();
  EXPECT_FALSE(saveNiftiCommand(doc, prompts));
  ASSERT_EQ(prompts.dialogs.size(), 1u);
  const FileDialogSpec& dialog = prompts.dialogs[0];
  EXPECT_EQ(dialog.defaultExtension, "nii");
  EXPECT_EQ(dialog.fileName, "*.nii");
  EXPECT_EQ(dialog.filter, "Nifti image file (*.nii) | *.nii| Analyze image file (*.hdr) | *.hdr|all files (*.*)|*.*||");
  EXPECT_TRUE(dialog.overwritePrompt);
  ASSERT_EQ(dialog.checkBoxes.size(), 2u);
  EXPECT_EQ(dialog.checkBoxes[0], (std::pair<std::string, bool>{"Save dynamic scans in multiple files", false}));
  EXPECT_EQ(dialog.checkBoxes[1], (std::pair<std::string, bool>{"Save 32bit float Nifti", false}));
  EXPECT_TRUE(fs::is_empty(dir.path()));

  // Both boxes are ticked: per dynamic and float. The chosen p.nii becomes p_0.nii to p_2.nii, and
  // p.nii itself is not written.
  prompts.answerSave(dir.file("p.nii"), {true, true});
  EXPECT_TRUE(saveNiftiCommand(doc, prompts));
  EXPECT_TRUE(prompts.messages.empty());
  for (int i = 0; i < 3; ++i) {
    nifti_image* nim = nifti_image_read(dir.file("p_" + std::to_string(i) + ".nii").c_str(), 0);
    ASSERT_NE(nim, nullptr);
    // Datatype 16 is FLOAT32; nt is 1 because each file holds one dynamic.
    EXPECT_EQ(nim->datatype, 16);
    EXPECT_EQ(nim->nt, 1);
    nifti_image_free(nim);
  }
  EXPECT_FALSE(fs::exists(dir.file("p.nii")));

  // A series with a file proposes its own name with the NIfTI extension.
  doc.renameSeries(dir.file("scan---NLM.img"));
  prompts.cancelNextSave();
  EXPECT_FALSE(saveNiftiCommand(doc, prompts));
  EXPECT_EQ(prompts.dialogs.back().fileName, dir.file("scan---NLM.nii"));
}

TEST(NiftiExportCommand, OnePixelMatrixIsRefusedForEveryFile) {
  TempDir dir;
  ScriptedPrompts prompts;
  const Series series = exportSeries(1, 2, 3, "one");
  // A matrix of 1 is refused with the write error followed by the general save message.
  EXPECT_FALSE(exportNiftiFiles(series, dir.file("one.nii"), false, false, prompts));
  EXPECT_EQ(prompts.messages, (std::vector<std::string>{"Nifti write error!\nAbort...", "Error saving Nifti..."}));
  prompts.messages.clear();
  // Per dynamic, each of the 3 dynamics fails and reports its own pair, and nothing reaches the
  // folder.
  EXPECT_FALSE(exportNiftiFiles(series, dir.file("one.nii"), true, false, prompts));
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) {
    expected.push_back("Nifti write error!\nAbort...");
    expected.push_back("Error saving Nifti...");
  }
  EXPECT_EQ(prompts.messages, expected);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(NiftiExportCommand, UnwritableTargetIsReportedAndEndsTheExport) {
  TempDir dir;
  ScriptedPrompts prompts;
  const Series series = exportSeries(8, 2, 3, "x");
  const std::string target = dir.file("missing/folder/p.nii");
  // The first per-dynamic file cannot be created, so the export stops after reporting p_0.nii.
  EXPECT_FALSE(exportNiftiFiles(series, target, true, false, prompts));
  EXPECT_EQ(prompts.messages, (std::vector<std::string>{"Failed to create " + dir.file("missing/folder/p_0.nii") + "!",
                                                        "Error saving Nifti..."}));
  // A target that cannot be replaced keeps what was there.
  prompts.messages.clear();
  // A directory stands where the single output would go; it must survive untouched.
  fs::create_directory(dir.file("p.nii"));
  EXPECT_FALSE(exportNiftiFiles(series, dir.file("p.nii"), false, false, prompts));
  EXPECT_EQ(prompts.messages,
            (std::vector<std::string>{"Failed to create " + dir.file("p.nii") + "!", "Error saving Nifti..."}));
  EXPECT_TRUE(fs::is_directory(dir.file("p.nii")));
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    // No file whose name starts with ".vorn" may be left in the folder.
    EXPECT_EQ(entry.path().filename().string().rfind(".vorn", 0), std::string::npos) << entry.path();
  }
}

TEST(NiftiExportCommand, AnalyzeExportWarnsBeforeReplacingASeriesFile) {
  TempDir dir;
  ScriptedPrompts prompts;
  Series series = exportSeries(8, 2, 3, "x");
  const std::string seriesFile = dir.file("p.img");
  ASSERT_TRUE(writeSeriesFile(seriesFile, series));
  const auto before = test::readBytes(seriesFile);

  // The user declines the warning, so neither the series file nor the header is touched.
  prompts.answerConfirm(false);
  EXPECT_FALSE(exportNiftiFiles(series, dir.file("p.hdr"), false, false, prompts));
  ASSERT_EQ(prompts.confirmations.size(), 1u);
  EXPECT_NE(prompts.confirmations[0].find(seriesFile), std::string::npos);
  EXPECT_EQ(test::readBytes(seriesFile), before);
  EXPECT_FALSE(fs::exists(dir.file("p.hdr")));

  // A .nii export and a plain Analyze image file do not ask.
  EXPECT_TRUE(exportNiftiFiles(series, dir.file("p.nii"), false, false, prompts));
  EXPECT_TRUE(exportNiftiFiles(series, dir.file("q.hdr"), false, false, prompts));
  EXPECT_TRUE(exportNiftiFiles(series, dir.file("q.hdr"), false, false, prompts));
  EXPECT_EQ(prompts.confirmations.size(), 1u);

  // Per dynamic: p_1.img is a series file.
  ASSERT_TRUE(writeSeriesFile(dir.file("p_1.img"), series));
  prompts.answerConfirm(true);
  // The warning lists only p_1.img; p.img is not written in per-dynamic mode, so it is not named.
  EXPECT_TRUE(exportNiftiFiles(series, dir.file("p.hdr"), true, false, prompts));
  ASSERT_EQ(prompts.confirmations.size(), 2u);
  EXPECT_NE(prompts.confirmations[1].find(dir.file("p_1.img")), std::string::npos);
  EXPECT_EQ(prompts.confirmations[1].find(seriesFile + "\n"), std::string::npos);
  // After the yes, p_1.img holds an int16 Analyze image of 8 × 8 × 2 × 2 = 256 bytes.
  EXPECT_EQ(fs::file_size(dir.file("p_1.img")), 8u * 8 * 2 * 2);
  EXPECT_TRUE(prompts.messages.empty());
}

}  // namespace
}  // namespace vorn
