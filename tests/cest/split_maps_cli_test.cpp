// vorn-cli cest-maps --slices and merge-maps, driven as a workflow would: a series fitted
// in slice ranges by separate commands and joined gives the files of one whole run, byte
// for byte; wrong ranges and parts that do not add up are refused without writing.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::runCli;
using test::TempDir;

// The sample in two folders: one fitted whole, the other in parts.
struct SplitRun {
  TempDir dir;
  std::string whole, split;
  explicit SplitRun(const std::vector<std::string>& sampleOptions) {
    fs::create_directory(dir.path() / "whole");
    fs::create_directory(dir.path() / "split");
    std::vector<std::string> make = {"make-sample", dir.file("whole/s.img"), "--matrix", "24", "--slices", "3"};
    make.insert(make.end(), sampleOptions.begin(), sampleOptions.end());
    const auto made = runCli(make);
    EXPECT_EQ(made.exitCode, 0) << made.err;
    for (const auto& entry : fs::directory_iterator(dir.path() / "whole"))
      fs::copy_file(entry.path(), dir.path() / "split" / entry.path().filename());
    whole = dir.file("whole/s.img");
    split = dir.file("split/s.img");
  }
  // Fit options with the component file of the folder of `series`.
  static std::vector<std::string> fit(const std::string& series, const std::vector<std::string>& options) {
    std::vector<std::string> args = {"cest-maps",    series,
                                     "--components", (fs::path(series).parent_path() / "s-components.ini").string(),
                                     "--threads",    "2"};
    args.insert(args.end(), options.begin(), options.end());
    return args;
  }
};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(CliSplitMaps, PartsJoinToTheFilesOfOneWholeRun) {
  const struct {
    const char* what;
    std::vector<std::string> sample;
    std::vector<std::string> options;  // {B0} stands for the sample's B0 map
  } cases[] = {
      {"plain run", {}, {}},
      {"pyramid", {}, {"--pyramid", "2"}},
      {"offset list, B0 map, M0 mask", {"--uneven"}, {"--b0-map", "{B0}", "--mask-s0", "0.5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SplitRun run(c.sample);
    const auto options = [&](const std::string& series) {
      std::vector<std::string> o = c.options;
      for (std::string& word : o)
        if (word == "{B0}") word = (fs::path(series).parent_path() / "s-b0.nii.gz").string();
      return o;
    };
    const auto whole = runCli(SplitRun::fit(run.whole, with(options(run.whole), {"--nifti"})));
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    for (const char* range : {"2:2", "0:1"}) {
      const auto part = runCli(SplitRun::fit(run.split, with(options(run.split), {"--slices", range})));
      ASSERT_EQ(part.exitCode, 0) << part.err;
    }
    const auto merged = runCli({"merge-maps", run.split, run.dir.file("split/s---slices-0-1.part"),
                                run.dir.file("split/s---slices-2-2.part"), "--nifti"});
    ASSERT_EQ(merged.exitCode, 0) << merged.err;
    // The same names printed in the same order, and the same bytes in every file.
    std::string expected = whole.out;
    for (std::size_t at; (at = expected.find("/whole/")) != std::string::npos;) expected.replace(at, 7, "/split/");
    EXPECT_EQ(merged.out, expected);
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(run.dir.path() / "whole")) {
      const std::string name = entry.path().filename().string();
      if (name.find("---") == std::string::npos) continue;
      EXPECT_TRUE(test::readBytes(entry.path().string()) == test::readBytes(run.dir.file("split/" + name))) << name;
      ++compared;
    }
    EXPECT_GE(compared, 36);
  }
}

TEST(CliSplitMaps, WrongRangesAndIncompletePartsAreRefused) {
  SplitRun run({});
  // Usage errors: a range outside the series, backwards, not a range; --nifti belongs to the merge.
  for (const char* range : {"0:3", "2:1", "one", "1:"}) {
    const auto r = runCli(SplitRun::fit(run.split, {"--slices", range}));
    EXPECT_EQ(r.exitCode, 2) << range;
    EXPECT_NE(r.err.find("--slices"), std::string::npos) << range << ": " << r.err;
  }
  EXPECT_EQ(runCli(SplitRun::fit(run.split, {"--slices", "0:1", "--nifti"})).exitCode, 2);
  EXPECT_EQ(runCli({"merge-maps", run.split}).exitCode, 2);

  ASSERT_EQ(runCli(SplitRun::fit(run.split, {"--slices", "0:1"})).exitCode, 0);
  ASSERT_EQ(runCli(SplitRun::fit(run.split, {"--slices", "1:2"})).exitCode, 0);
  ASSERT_EQ(runCli(SplitRun::fit(run.split, {"--slices", "2:2", "--no-freq-corr"})).exitCode, 0);
  const std::string p01 = run.dir.file("split/s---slices-0-1.part"), p12 = run.dir.file("split/s---slices-1-2.part"),
                    p22 = run.dir.file("split/s---slices-2-2.part");
  const struct {
    const char* what;
    std::vector<std::string> parts;
    std::string message;
  } cases[] = {
      {"a slice missing", {p01}, "No part holds slice 2"},
      {"a slice twice", {p01, p12}, "Slice 1 is in both " + p01 + " and " + p12},
      {"other settings", {p01, p22}, p22 + " was fitted with other settings"},
      {"not a part", {p01, run.split}, "Not a map part file"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"merge-maps", run.split};
    args.insert(args.end(), c.parts.begin(), c.parts.end());
    const auto r = runCli(args);
    EXPECT_EQ(r.exitCode, 1) << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_FALSE(fs::exists(run.dir.file("split/s---water-ampl.img"))) << c.what;
  }
}

}  // namespace
}  // namespace vorn
