/*
 * Tests three derivations of a series: the maximum intensity projection over slices, b0 extraction
 * (keeping the first image of each group of four slices), and the unsigned correction that halves
 * values. Each is checked first on a bare Series and then through the command that applies it to
 * an open document. The commands get their save answers from scripted prompts, which also record
 * dialogs and messages. They get an open callback that records paths instead of opening them. The
 * fixture writes a series file and opens it, so each test can check the derived file, the
 * document's path and modified flag, and its pixels.
 */
#include "processing/derived_series.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/processing_commands.h"
#include "app/scripted_prompts.h"
#include "series/series_file.h"
#include "support/test_support.h"

namespace vorn {
namespace {

// Position 1 is -32768 in every slice yet comes out -32767, so the maximum starts from -32767
// rather than from the lowest int16 value. Position 2 takes 300 out of 100, 300 and 200.
TEST(Mip, TakesTheMaximumOverTheSlicesFromMinus32767) {
  // S = 3, D = 1, 2 x 2: position 0 holds 5, -2, 9; position 1 is -32768 everywhere.
  Series s = test::makeSeries(2, 3, 1, [](int64_t i) {
    const int16_t v[] = {5, -32768, 100, -7, -2, -32768, 300, -9, 9, -32768, 200, -8};
    return v[i];
  });
  maximumIntensityProjection(s);
  EXPECT_EQ(s.sliceCount, 1);
  EXPECT_EQ(s.dynamicCount, 1);
  EXPECT_EQ(std::vector<int16_t>(s.pixels.begin(), s.pixels.begin() + 4), (std::vector<int16_t>{9, -32767, 300, -7}));
}

// The two dynamics of a slice are adjacent images, and the result keeps one 1 x 1 image per
// dynamic, in dynamic order.
TEST(Mip, ProjectsEachDynamicOverTheSlices) {
  // S = 2, D = 2, 1 x 1: slice 0 = {10, 40}, slice 1 = {30, 20}: dynamic 0 -> 30, 1 -> 40.
  Series s = test::makeSeries(1, 2, 2, [](int64_t i) {
    const int16_t v[] = {10, 40, 30, 20};
    return v[i];
  });
  maximumIntensityProjection(s);
  EXPECT_EQ(s.sliceCount, 1);
  EXPECT_EQ(s.dynamicCount, 2);
  EXPECT_EQ(s.pixels[0], 30);
  EXPECT_EQ(s.pixels[1], 40);
}

// Each 4 x 4 image holds 100 plus its index. Only complete groups of four count: 6 slices keep
// image 0 alone, and 9 slices keep images 0 and 4.
TEST(B0, KeepsTheFirstImageOfEachGroupOfFour) {
  struct Case {
    int32_t slices;
    std::vector<int16_t> kept;  // image k holds 100 + k everywhere
  };
  const Case cases[] = {{12, {100, 104, 108}}, {6, {100}}, {4, {100}}, {9, {100, 104}}};
  for (const Case& c : cases) {
    Series s = test::makeSeries(4, c.slices, 1, [](int64_t i) { return int16_t(100 + i / 16); });
    ASSERT_TRUE(extractB0(s)) << c.slices;
    ASSERT_EQ(s.sliceCount, int32_t(c.kept.size()));
    for (size_t k = 0; k < c.kept.size(); ++k) EXPECT_EQ(s.image(int64_t(k))[5], c.kept[k]);
    EXPECT_EQ(s.colourTableIndex, 1);
    EXPECT_EQ(s.windowLower, 0);
    EXPECT_EQ(s.windowUpper, 400);  // 4 x centralMean of image 0
    EXPECT_EQ(s.firstImage, 0);
  }
}

// Forty-eight slices leave twelve, which are laid out as 4 columns by 3 rows.
TEST(B0, SetsTheLayoutAndCapsTheWindow) {
  Series s = test::makeSeries(256, 48, 1, [](int64_t) { return int16_t(9000); });
  ASSERT_TRUE(extractB0(s));
  EXPECT_EQ(s.sliceCount, 12);
  EXPECT_EQ(s.mosaicColumns, 4);
  EXPECT_EQ(s.mosaicRows, 3);
  EXPECT_EQ(s.windowUpper, 32767);  // 4 x 9000 does not fit in 16 bits
}

// Each refused case leaves the pixels and the slice count as they were. A series is refused when
// it has more than one dynamic or fewer than four slices.
TEST(B0, RefusesMultiDynamicAndTooShortSeries) {
  for (auto [slices, dynamics] : {std::pair{8, 2}, std::pair{3, 1}, std::pair{1, 1}}) {
    Series s = test::makeSeries(2, slices, dynamics);
    const Series before = s;
    const Status st = extractB0(s);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.message, "Active document seems not to be DWI data!\nAbort!");
    EXPECT_EQ(s.pixels, before.pixels);
    EXPECT_EQ(s.sliceCount, slices);
  }
}

// Each value is read as unsigned 16-bit and halved, rounding down. For example, -1 is 65535 and
// gives 32767, -32768 is 32768 and gives 16384, and 999 gives 499.
TEST(UnsignedCorrection, HalvesTheUnsignedReading) {
  Series s = test::makeSeries(2, 1, 2, [](int64_t i) {
    const int16_t v[] = {-1, -32768, 1000, 1, 0, 32767, -2, 999};
    return v[i];
  });
  correctUnsigned(s);
  EXPECT_EQ(std::vector<int16_t>(s.pixels.begin(), s.pixels.begin() + 8),
            (std::vector<int16_t>{32767, 16384, 500, 0, 0, 16383, 32767, 499}));
}

class DerivedCommandTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  CVelmorDoc doc;
  ScriptedPrompts prompts;
  std::vector<std::string> opened;
  OpenDocumentFn open = [this](const std::string& path) { opened.push_back(path); };
  std::string source;

  void load(Series s) {
    source = dir.file("scan.v1.img");
    ASSERT_TRUE(writeSeriesFile(source, s));
    ASSERT_TRUE(doc.OnOpenDocument(source, prompts));
  }
};

// The values are 3i - 4, so the last slice (values 8 to 11) holds the maxima 20, 23, 26 and 29.
// The derived name puts ---MIP before the final extension. The command asks nothing, closes the
// document and leaves the source bytes untouched.
TEST_F(DerivedCommandTest, MipSavesSilentlyClosesAndReopens) {
  load(test::makeSeries(2, 3, 1, [](int64_t i) { return int16_t(i * 3 - 4); }));
  const auto sourceBytes = test::readBytes(source);
  EXPECT_TRUE(mipCommand(doc, prompts, open));
  const std::string derived = dir.file("scan.v1---MIP.img");
  EXPECT_EQ(opened, std::vector<std::string>{derived});
  EXPECT_TRUE(prompts.dialogs.empty());
  EXPECT_TRUE(prompts.confirmations.empty());
  EXPECT_TRUE(doc.series.pixels.empty());  // closed
  const auto mip = readSeriesFile(derived);
  ASSERT_TRUE(mip);
  EXPECT_EQ(mip->sliceCount, 1);
  EXPECT_EQ(std::vector<int16_t>(mip->pixels.begin(), mip->pixels.begin() + 4), (std::vector<int16_t>{20, 23, 26, 29}));
  EXPECT_EQ(test::readBytes(source), sourceBytes);
}

// A directory at the derived path makes the save fail. The document then keeps the projected,
// still modified series, and nothing is opened.
TEST_F(DerivedCommandTest, MipKeepsTheDocumentWhenTheSaveFails) {
  load(test::makeSeries(2, 3, 1));
  std::filesystem::create_directory(dir.file("scan.v1---MIP.img"));  // cannot be written
  EXPECT_FALSE(mipCommand(doc, prompts, open));
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(doc.series.sliceCount, 1);
  EXPECT_FALSE(doc.series.pixels.empty());
  EXPECT_TRUE(doc.IsModified());
}

// Image k holds 10k + 1, so the kept images 0 and 4 hold 1 and 41. The window upper bound is 4 x 1
// = 4.
TEST_F(DerivedCommandTest, B0OffersSaveAsThenReopensTheSavedFile) {
  load(test::makeSeries(4, 8, 1, [](int64_t i) { return int16_t(10 * (i / 16) + 1); }));
  const std::string derived = dir.file("scan.v1---B0.img");
  prompts.answerSave(derived);
  prompts.answerConfirm(true);
  EXPECT_TRUE(b0ExtractionCommand(doc, prompts, open));
  ASSERT_EQ(prompts.dialogs.size(), 1u);
  EXPECT_EQ(prompts.dialogs[0].fileName, derived);
  EXPECT_EQ(opened, std::vector<std::string>{derived});
  const auto b0 = readSeriesFile(derived);
  ASSERT_TRUE(b0);
  EXPECT_EQ(b0->sliceCount, 2);
  EXPECT_EQ(b0->pixels[0], 1);
  EXPECT_EQ(b0->pixels[16], 41);
  EXPECT_EQ(b0->windowUpper, 4);
}

// The file that gets reopened is the one the user chose in Save As, not the proposed name.
TEST_F(DerivedCommandTest, B0SavedElsewhereOpensWhatWasSaved) {
  load(test::makeSeries(4, 4, 1));
  const std::string chosen = dir.file("my-b0.img");
  prompts.answerSave(chosen);
  prompts.answerConfirm(true);
  EXPECT_TRUE(b0ExtractionCommand(doc, prompts, open));
  EXPECT_EQ(opened, std::vector<std::string>{chosen});
  EXPECT_TRUE(std::filesystem::exists(chosen));
}

// After a cancelled Save As the command returns false. The document keeps the two-slice result
// under the proposed name, modified, and no file has been written.
TEST_F(DerivedCommandTest, B0CancelledKeepsTheResultOpen) {
  load(test::makeSeries(4, 8, 1));
  prompts.cancelNextSave();
  EXPECT_FALSE(b0ExtractionCommand(doc, prompts, open));
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(doc.series.sliceCount, 2);
  EXPECT_EQ(doc.GetPathName(), dir.file("scan.v1---B0.img"));
  EXPECT_TRUE(doc.IsModified());
  EXPECT_FALSE(std::filesystem::exists(dir.file("scan.v1---B0.img")));
}

// The refusal message comes before any rename or dialog, so the document keeps its path, its eight
// slices and its unmodified state.
TEST_F(DerivedCommandTest, B0RefusalChangesNothing) {
  load(test::makeSeries(4, 8, 2));
  EXPECT_FALSE(b0ExtractionCommand(doc, prompts, open));
  EXPECT_EQ(prompts.messages, std::vector<std::string>{"Active document seems not to be DWI data!\nAbort!"});
  EXPECT_EQ(doc.GetPathName(), source);
  EXPECT_EQ(doc.series.sliceCount, 8);
  EXPECT_TRUE(prompts.dialogs.empty());
  EXPECT_FALSE(doc.IsModified());
}

// The first run cancels Save As but leaves the corrected pixels and the ---corr name in place. A
// second run appends ---corr again to that name. Saving under another name clears the modified
// flag and adopts that path. The saved value 16383 is 32767 halved.
TEST_F(DerivedCommandTest, CorrectionRenamesAndStaysOpen) {
  load(test::makeSeries(2, 1, 1, [](int64_t i) { return int16_t(i == 0 ? -1 : 1000); }));
  prompts.cancelNextSave();
  unsignedCorrectionCommand(doc, prompts);
  EXPECT_EQ(doc.series.pixels[0], 32767);
  EXPECT_EQ(doc.series.pixels[1], 500);
  EXPECT_EQ(doc.GetPathName(), dir.file("scan.v1---corr.img"));
  ASSERT_EQ(prompts.dialogs.size(), 1u);
  EXPECT_EQ(prompts.dialogs[0].fileName, dir.file("scan.v1---corr.img"));
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(prompts.waitDepth, 0);

  prompts.answerSave(dir.file("again.img"));
  prompts.answerConfirm(true);
  unsignedCorrectionCommand(doc, prompts);  // halves again
  EXPECT_EQ(prompts.dialogs[1].fileName, dir.file("scan.v1---corr---corr.img"));
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(doc.GetPathName(), dir.file("again.img"));
  const auto saved = readSeriesFile(dir.file("again.img"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->pixels[0], 16383);
}

// With no dot in the name, the proposed path is the bare suffix plus .img; the old name is dropped
// completely.
TEST_F(DerivedCommandTest, PathWithoutADotGivesTheBareSuffix) {
  load(test::makeSeries(2, 2, 1));
  doc.renameSeries("scan");
  prompts.cancelNextSave();
  unsignedCorrectionCommand(doc, prompts);
  EXPECT_EQ(doc.GetPathName(), "---corr.img");
}

}  // namespace
}  // namespace vorn
