// Results files: layout, the length check of the loader, and the stored fit of a pixel.

#include <gtest/gtest.h>

#include <cstring>

#include "app/cest_dialog_state.h"
#include "cest/lorentz_model.h"
#include "cest/results_file.h"
#include "support/test_support.h"

namespace vorn {
namespace {

// A table for N = 3, S = 2, D = 5, C = 2 whose entries encode their own position.
ResultsTable numberedTable() {
  ResultsTable t;
  t.componentCount = 2;
  t.matrixSize = 3;
  t.sliceCount = 2;
  t.dynamicCount = 5;
  t.values.resize(std::size_t(t.rowLength() * t.rowCount()));
  for (std::size_t i = 0; i < t.values.size(); ++i) t.values[i] = 0.5 * double(i) - 3.25;
  return t;
}

TEST(ResultsFile, LayoutIsCountThenRowsOfLittleEndianDoubles) {
  test::TempDir dir;
  const ResultsTable t = numberedTable();
  EXPECT_EQ(t.rowLength(), 14);  // 2D + 3C - 2
  const std::string path = dir.file("x---res.cfl");
  ASSERT_TRUE(writeResultsFile(path, t));
  const std::vector<uint8_t> bytes = test::readBytes(path);
  ASSERT_EQ(int64_t(bytes.size()), resultsFileSize(3, 2, 5, 2));
  EXPECT_EQ(bytes.size(), 4u + 8u * 14 * 18);
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[1] | bytes[2] | bytes[3], 0);
  // Entry 3 of row 5: offset 4 + 8 (5 * 14 + 3); -3.25 + 0.5 * 73 = 33.25 = 0x4040A00000000000.
  const std::size_t at = 4 + 8 * (5 * 14 + 3);
  const uint8_t expected[8] = {0, 0, 0, 0, 0, 0xA0, 0x40, 0x40};
  EXPECT_EQ(std::memcmp(bytes.data() + at, expected, 8), 0);

  const Expected<ResultsTable> read = readResultsFile(path, 3, 2, 5);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->componentCount, 2);
  EXPECT_EQ(read->values, t.values);
}

TEST(ResultsFile, LoaderRefusesFilesThatDoNotFitTheSeries) {
  test::TempDir dir;
  const std::string path = dir.file("r.cfl");
  ASSERT_TRUE(writeResultsFile(path, numberedTable()));
  const std::string message = "Failed to read results file " + path;
  struct Case {
    int32_t n, s, d;
  };
  for (const Case c : {Case{3, 2, 6}, Case{4, 2, 5}, Case{3, 1, 5}, Case{3, 3, 5}}) {
    const Expected<ResultsTable> read = readResultsFile(path, c.n, c.s, c.d);
    EXPECT_FALSE(read);
    EXPECT_EQ(read.message(), message);
  }
  // A truncated file, a huge count, a missing file, an empty path.
  std::vector<uint8_t> bytes = test::readBytes(path);
  test::writeBytes(dir.file("short.cfl"), std::vector<uint8_t>(bytes.begin(), bytes.end() - 8));
  EXPECT_FALSE(readResultsFile(dir.file("short.cfl"), 3, 2, 5));
  bytes[3] = 0x7f;
  test::writeBytes(dir.file("count.cfl"), bytes);
  EXPECT_FALSE(readResultsFile(dir.file("count.cfl"), 3, 2, 5));
  EXPECT_FALSE(readResultsFile(dir.file("missing.cfl"), 3, 2, 5));
  EXPECT_EQ(readResultsFile("", 3, 2, 5).message(), "Failed to read results file ");
  // A failed write names the file.
  EXPECT_EQ(writeResultsFile(dir.file("none/r.cfl"), numberedTable()).message,
            "Failed to create results file " + dir.file("none/r.cfl"));
}

TEST(StoredFit, ShowsTheRowOfTheOnlinePixel) {
  test::TempDir dir;
  // N = 3, S = 2, D = 5, C = 2: row 1*9 + 7 gets a known spectrum and parameters.
  ResultsTable t = numberedTable();
  double* row = t.row(16);
  const double offsets[] = {-1.6, -0.6, 0.4, 1.4};  // as stored after a correction
  const double params[] = {0.6, 0.4, 1.2, 0.1, -1.0, 3.0};
  for (int i = 0; i < 4; ++i) {
    row[i] = offsets[i];
    row[4 + i] = lorentzModel(params, 2, offsets[i]) + (i == 2 ? 0.05 : 0.0);
  }
  std::copy(params, params + 6, row + 8);
  const std::string path = dir.file("r.cfl");
  ASSERT_TRUE(writeResultsFile(path, t));

  Series series = test::makeSeries(3, 2, 5);
  CestDialogState a;
  a.open(series);
  a.cestDocument = &series;
  a.componentName[0] = "water";
  a.componentName[1] = "MT";
  EXPECT_EQ(a.showStoredFit(&series).message, "Results file not loaded!\nAbort...");
  a.componentCount = 5;
  ASSERT_TRUE(a.loadResults(path, series));
  EXPECT_EQ(a.componentCount, 2);
  EXPECT_TRUE(a.resultsLoaded);
  EXPECT_EQ(a.onlineMode, 1);

  // Picked on dynamic 3 of slice 1 (image 8), position 7: row 1 * 9 + 7.
  a.onlinePixel = (1 * 5 + 3) * 9 + 7;
  ASSERT_TRUE(a.keyY(&series));
  EXPECT_DOUBLE_EQ(a.spectrumOffsets[0], -1.6);
  EXPECT_DOUBLE_EQ(a.amplitude[0], 0.6);
  EXPECT_DOUBLE_EQ(a.width[1], 3.0);
  EXPECT_EQ(a.fitSummary, "Sum of squares: 0.003");  // 0.05^2
  EXPECT_EQ(a.resultsText,
            "water:\tampl=0.60\tfreq=0.40\twidth=1.20 \r\n"
            "MT:\tampl=0.10\tfreq=-1.00\twidth=3.00 \r\n");
  ASSERT_EQ(a.chart.series.size(), 4u);
  EXPECT_EQ(a.chart.series[2].name, "fit");
  EXPECT_NEAR(a.chart.series[0].points[2].second, 1.0 - row[6], 1e-12);
  EXPECT_FALSE(a.hasSpectrum());  // showing a stored fit makes no spectrum of the analysis

  // Placement failures.
  Series flat = test::makeSeries(3, 2, 5);
  flat.matrixSize = 0;
  EXPECT_EQ(a.showStoredFit(&flat).message, "Can't get correct pixel placement.\nAbort...");
  a.onlinePixel = 10 * 45;  // beyond the last slice
  EXPECT_EQ(a.showStoredFit(&series).message, "Can't get correct pixel placement.\nAbort...");

  // A series with more dynamics than the spectrum holds is refused, not overrun.
  {
    Series many = test::makeSeries(1, 1, 2001);
    ResultsTable big;
    big.componentCount = 1;
    big.matrixSize = 1;
    big.sliceCount = 1;
    big.dynamicCount = 2001;
    big.values.assign(std::size_t(big.rowLength()), 0.5);
    ASSERT_TRUE(writeResultsFile(dir.file("big.cfl"), big));
    CestDialogState b;
    b.open(many);
    ASSERT_TRUE(b.loadResults(dir.file("big.cfl"), many));
    b.onlinePixel = 0;
    EXPECT_EQ(b.showStoredFit(&many).message, kTooManyDynamics);
  }

  // A refused load keeps the loaded table; closing the dialog releases it.
  EXPECT_FALSE(a.loadResults(dir.file("missing.cfl"), series));
  EXPECT_EQ(a.resultsTable.values.size(), t.values.size());
  a.closeDialog();
  EXPECT_TRUE(a.resultsTable.values.empty());
  EXPECT_EQ(a.keyY(&series).message, "Results file not loaded!\nAbort...");
  EXPECT_EQ(a.spectrumOffsets[0], 0.0);
}

}  // namespace
}  // namespace vorn
