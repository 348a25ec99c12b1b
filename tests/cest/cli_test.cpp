// vorn-cli cest-maps, cest-fit and cest-show on the embedded sample (a reduced one, to
// keep the runs short).

#include <gtest/gtest.h>

#include <filesystem>

#include "cest/cest_maps.h"
#include "cest/lorentz_model.h"
#include "cest/results_file.h"
#include "support/test_support.h"

namespace vorn {
namespace {

struct Sample {
  test::TempDir dir;
  std::string series, components;
  Sample() {
    series = dir.file("s.img");
    components = dir.file("s-components.ini");
    const test::CliResult r = test::runCli({"make-sample", series, "--matrix", "16", "--slices", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
};

TEST(CestCli, MapsWriteTheRunsFilesAndListThem) {
  Sample s;
  const test::CliResult r = test::runCli({"cest-maps", s.series, "--components", s.components, "--no-freq-corr",
                                          "--threads", "2", "--progress", "--range", "-5", "5"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string expected;
  for (const char* pool : {"water", "amide", "amine", "NOE", "MT"})
    for (const char* kind : {"ampl", "freq", "width"}) expected += s.dir.file("s---") + pool + "-" + kind + ".img\n";
  expected += s.dir.file("s---SumS.img") + "\n" + s.dir.file("s---perc.img") + "\n" + s.dir.file("s---res.cfl") + "\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_NE(r.err.find("100.0%"), std::string::npos);  // the progress bar
  EXPECT_EQ(int64_t(std::filesystem::file_size(s.dir.file("s---res.cfl"))), resultsFileSize(16, 1, 52, 5));

  // The same run as a pyramid; bad step counts and options are refused.
  const test::CliResult p = test::runCli({"cest-maps", s.series, "--components", s.components, "--no-freq-corr",
                                          "--pyramid", "3", "--tolerance", "0.2"});
  EXPECT_EQ(p.exitCode, 0) << p.err;
  // No bar (stderr is not a terminal), only the protocol used.
  EXPECT_EQ(p.err, "Protocol: even grid -5 \u2026 5 ppm, no " + s.dir.file("s.offsets") + " or " + s.dir.file("s.seq") +
                       " found\n");
  const test::CliResult steps = test::runCli({"cest-maps", s.series, "--components", s.components, "--pyramid", "6"});
  EXPECT_EQ(steps.exitCode, 1);
  EXPECT_NE(steps.err.find("Too many pyramid steps"), std::string::npos);
  EXPECT_EQ(test::runCli({"cest-maps", s.series, "--tolerance", "0.2"}).exitCode, 2);
  EXPECT_EQ(test::runCli({"cest-maps", s.series, "--threads", "0"}).exitCode, 2);
  const test::CliResult missing = test::runCli({"cest-maps", s.series, "--components", s.dir.file("none.ini")});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("No file selected!"), std::string::npos);
}

TEST(CestCli, CtrlCStopsAMapRunCleanlyAndWritesNothing) {
  test::TempDir dir;
  const std::string series = dir.file("big.img");
  ASSERT_EQ(test::runCli({"make-sample", series, "--matrix", "128", "--slices", "2"}).exitCode, 0);
  // A run of many seconds on one thread, interrupted at its first progress report.
  const test::CliResult r = test::runCliInterrupted(
      {"cest-maps", series, "--components", dir.file("big-components.ini"), "--threads", "1", "--progress"},
      "running...");
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find(kMapRunStopped), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty());
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().string().find("---"), std::string::npos) << entry.path();
}

TEST(CestCli, FitPrintsTheSumOfSquaresAndResultsText) {
  Sample s;
  // The centre of the "grey" disc of slice 0 at matrix 16: row 5, column 5.
  const test::CliResult r =
      test::runCli({"cest-fit", s.series, "--pixel", "0", "5", "5", "--components", s.components, "--no-freq-corr"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(r.out.rfind("Sum of squares: 0.0", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\nwater:\tampl=0.8"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\r\nMT:\tampl="), std::string::npos);

  const test::CliResult e = test::runCli({"cest-fit", s.series, "--ellipse", "0", "2", "2", "9", "9", "--components",
                                          s.components});
  ASSERT_EQ(e.exitCode, 0) << e.err;
  // The region mean is nearly noise-free: the water pool comes out as built, its centre
  // at 0 ppm after the correction (printed as 0.00 or -0.00).
  EXPECT_NE(e.out.find("water:\tampl=0.80\tfreq="), std::string::npos) << e.out;
  EXPECT_NE(e.out.find("0.00\twidth=1.40 \r\namide:\tampl=0.05\tfreq=3.50"), std::string::npos) << e.out;

  // The opt-in start of the frequency correction at the spectrum's minimum finds the same
  // centre on this region; an unknown start is refused.
  const test::CliResult m = test::runCli({"cest-fit", s.series, "--ellipse", "0", "2", "2", "9", "9", "--components",
                                          s.components, "--b0-start", "minimum"});
  ASSERT_EQ(m.exitCode, 0) << m.err;
  EXPECT_NE(m.out.find("0.00\twidth=1.40 \r\namide:\tampl=0.05\tfreq=3.50"), std::string::npos) << m.out;
  EXPECT_EQ(test::runCli({"cest-fit", s.series, "--pixel", "0", "5", "5", "--b0-start", "lowest"}).exitCode, 2);
  EXPECT_EQ(test::runCli({"cest-fit", s.series, "--components", s.components}).exitCode, 2);
  EXPECT_EQ(test::runCli({"cest-fit", s.series, "--pixel", "0", "16", "0", "--components", s.components}).exitCode, 1);
  // A background pixel has no reference: no spectrum to fit.
  const test::CliResult bg = test::runCli({"cest-fit", s.series, "--pixel", "0", "0", "0", "--components", s.components});
  EXPECT_EQ(bg.exitCode, 0);
}

TEST(CestCli, ShowPrintsTheStoredFit) {
  Sample s;
  ASSERT_EQ(test::runCli({"cest-maps", s.series, "--components", s.components, "--no-freq-corr"}).exitCode, 0);
  const test::CliResult r = test::runCli({"cest-show", s.dir.file("s---res.cfl"), s.series, "--pixel", "0", "5", "5"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Sum of squares: 0.0", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("water:\tampl=0.8"), std::string::npos) << r.out;  // names from the shipped Cest.ini
  EXPECT_NE(r.out.find("\n-5.000000\t"), std::string::npos);
  // A series of another geometry does not fit the file.
  ASSERT_EQ(test::runCli({"make-sample", s.dir.file("o.img"), "--matrix", "8", "--slices", "1"}).exitCode, 0);
  const test::CliResult bad = test::runCli({"cest-show", s.dir.file("s---res.cfl"), s.dir.file("o.img"), "--pixel",
                                            "0", "1", "1"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("Failed to read results file"), std::string::npos);
}

}  // namespace
}  // namespace vorn
