// vorn-cli cest-maps, wasabi and cest-asym --slices and merge-maps, driven as a workflow
// would: a series fitted in slice ranges by separate commands and joined gives the files of
// one whole run, byte for byte; wrong ranges and parts that do not add up are refused
// without writing.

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
  // Only the whole folder gets a sample; every file it holds is then copied into the split folder,
  // so both runs start from identical inputs and their outputs can be compared byte for byte.
  explicit SplitRun(const std::vector<std::string>& sampleOptions) {
    fs::create_directory(dir.path() / "whole");
    fs::create_directory(dir.path() / "split");
    // The caller's sample options come after the fixed ones, so a case can add for example
    // "--protocol wasabi" or "--uneven" to the three-slice, 24-pixel series.
    std::vector<std::string> make = {"make-sample", dir.file("whole/s.img"), "--matrix", "24", "--slices", "3"};
    make.insert(make.end(), sampleOptions.begin(), sampleOptions.end());
    const auto made = runCli(make);
    // EXPECT rather than ASSERT, since a constructor cannot return early; a failed sample shows up
    // again in the later commands.
    EXPECT_EQ(made.exitCode, 0) << made.err;
    for (const auto& entry : fs::directory_iterator(dir.path() / "whole"))
      fs::copy_file(entry.path(), dir.path() / "split" / entry.path().filename());
    whole = dir.file("whole/s.img");
    split = dir.file("split/s.img");
  }
  // Fit options with the component file of the folder of `series`.
  static std::vector<std::string> fit(const std::string& series, const std::vector<std::string>& options) {
    // The component file is taken from the series' own folder, e.g. ".../split/s.img" gives
    // ".../split/s-components.ini", so each run reads its own copy.
    std::vector<std::string> args = {"cest-maps",    series,
                                     "--components", (fs::path(series).parent_path() / "s-components.ini").string(),
                                     "--threads",    "2"};
    args.insert(args.end(), options.begin(), options.end());
    return args;
  }
};

// Takes `a` by value, so the caller's vector is left alone; returns `a` followed by `b`.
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
    // Replaces the placeholder with the B0 map in the folder of the given series, so the whole and
    // split runs each read their own copy.
    const auto options = [&](const std::string& series) {
      std::vector<std::string> o = c.options;
      for (std::string& word : o)
        if (word == "{B0}") word = (fs::path(series).parent_path() / "s-b0.nii.gz").string();
      return o;
    };
    // Only the whole run gets --nifti; a fit with --slices refuses it (checked below), and the
    // merge takes it instead.
    const auto whole = runCli(SplitRun::fit(run.whole, with(options(run.whole), {"--nifti"})));
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    // The ranges are fitted out of order, last slice first; each part is named after its range,
    // e.g. "0:1" gives "s---slices-0-1.part".
    for (const char* range : {"2:2", "0:1"}) {
      const auto part = runCli(SplitRun::fit(run.split, with(options(run.split), {"--slices", range})));
      ASSERT_EQ(part.exitCode, 0) << part.err;
    }
    const auto merged = runCli({"merge-maps", run.split, run.dir.file("split/s---slices-0-1.part"),
                                run.dir.file("split/s---slices-2-2.part"), "--nifti"});
    ASSERT_EQ(merged.exitCode, 0) << merged.err;
    // The same names printed in the same order, and the same bytes in every file.
    std::string expected = whole.out;
    // Each "/whole/" (7 characters) becomes "/split/", e.g. ".../whole/s---x" becomes
    // ".../split/s---x", so the paths the whole run printed are what the merge must print.
    for (std::size_t at; (at = expected.find("/whole/")) != std::string::npos;) expected.replace(at, 7, "/split/");
    EXPECT_EQ(merged.out, expected);
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(run.dir.path() / "whole")) {
      const std::string name = entry.path().filename().string();
      // Only outputs carry "---"; the copied inputs are skipped, and the part files exist only in
      // the split folder, so this loop never reaches them.
      if (name.find("---") == std::string::npos) continue;
      EXPECT_TRUE(test::readBytes(entry.path().string()) == test::readBytes(run.dir.file("split/" + name))) << name;
      ++compared;
    }
    // A lower bound, so the comparison cannot pass by matching few or no files.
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
  // A merge with no parts at all is a usage error as well.
  EXPECT_EQ(runCli({"merge-maps", run.split}).exitCode, 2);

  // Slices 0:1 and 1:2 overlap on slice 1, and the 2:2 part uses --no-freq-corr, so its settings
  // differ from the other two.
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
    // The water amplitude map is among the files a successful merge writes; its absence shows a
    // refused merge wrote nothing.
    EXPECT_FALSE(fs::exists(run.dir.file("split/s---water-ampl.img"))) << c.what;
  }
}

// Every "---" output of the whole folder has the same bytes in the split folder; returns
// how many were compared.
int compareOutputs(const SplitRun& run) {
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(run.dir.path() / "whole")) {
    const std::string name = entry.path().filename().string();
    if (name.find("---") == std::string::npos) continue;
    // Compares the two files' whole contents; on failure the file name is printed.
    EXPECT_TRUE(test::readBytes(entry.path().string()) == test::readBytes(run.dir.file("split/" + name))) << name;
    ++compared;
  }
  return compared;
}

TEST(CliSplitMaps, WasabiAndAsymmetryPartsJoinToTheFilesOfOneWholeRun) {
  const struct {
    const char* what;
    const char* protocol;
    std::vector<std::string> command;  // {S} stands for the series, {B0} for the sample's B0 map
    int outputs;
  } cases[] = {
      {"wasabi", "wasabi", {"wasabi", "{S}"}, 7},
      {"wasabi, M0 mask", "wasabi", {"wasabi", "{S}", "--mask-s0", "0.5"}, 7},
      {"cest-asym, spline B0, two offsets", "aptw", {"cest-asym", "{S}", "--at", "3.5", "--at", "2"}, 8},
      {"cest-asym, B0 map, M0 mask",
       "aptw",
       {"cest-asym", "{S}", "--at", "3.5", "--b0-map", "{B0}", "--mask-s0", "0.3"},
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The protocol option goes to make-sample, so the series suits the command under test.
    SplitRun run({"--protocol", c.protocol});
    const auto command = [&](const std::string& series, const std::vector<std::string>& more) {
      std::vector<std::string> args = c.command;
      for (std::string& word : args)
        if (word == "{S}")
          word = series;
        else if (word == "{B0}")
          word = (fs::path(series).parent_path() / "s-b0.nii.gz").string();
      // The thread count comes before the per-run extras, which add only --slices here.
      args.insert(args.end(), {"--threads", "2"});
      return with(args, more);
    };
    const auto whole = runCli(command(run.whole, {}));
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    // A single number is a one-slice range; "0" yields the part name "...-slices-0-0.part", used
    // in the merge below.
    for (const char* range : {"1:2", "0"}) {
      const auto part = runCli(command(run.split, {"--slices", range}));
      ASSERT_EQ(part.exitCode, 0) << part.err;
      // The printed part name carries the command, e.g. "---wasabi-slices-" or
      // "---cest-asym-slices-".
      EXPECT_NE(part.out.find("---" + c.command.front() + "-slices-"), std::string::npos) << part.out;
    }
    // Only the part files so far.
    EXPECT_FALSE(fs::exists(run.dir.file("split/s---wasabi-B0.nii.gz")));
    EXPECT_FALSE(fs::exists(run.dir.file("split/s---MTRasym_3.5ppm.nii.gz")));
    const std::string kind = c.command.front();
    const auto merged = runCli({"merge-maps", run.split, run.dir.file("split/s---" + kind + "-slices-1-2.part"),
                                run.dir.file("split/s---" + kind + "-slices-0-0.part")});
    ASSERT_EQ(merged.exitCode, 0) << merged.err;
    std::string expected = whole.out;
    for (std::size_t at; (at = expected.find("/whole/")) != std::string::npos;) expected.replace(at, 7, "/split/");
    EXPECT_EQ(merged.out, expected);
    // An exact count per case, so a merge that writes a map too few or too many fails here.
    EXPECT_EQ(compareOutputs(run), c.outputs);
  }
}

TEST(CliSplitMaps, PartsOfAnotherKindOrRunAreRefused) {
  SplitRun run({"--protocol", "aptw"});
  const std::string series = run.split;
  // Parts of one slice range from several runs, each moved to its own name: cest-asym at
  // 3.5 ppm and at 2 ppm, wasabi and cest-maps of the same series.
  const auto keep = [&](const std::vector<std::string>& args, const std::string& name) {
    const auto r = runCli(args);
    EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err;
    // The first stdout line is the written part; renaming it away from the range pattern means
    // merge-maps gets each part only by the path given.
    fs::rename(r.out.substr(0, r.out.find('\n')), run.dir.file("split/" + name));
    return run.dir.file("split/" + name);
  };
  const std::string aPart = keep({"cest-asym", series, "--at", "3.5", "--slices", "0:1"}, "asym-0-1.part");
  // The single number "2" is the range 2:2, as in the other parts of the last slice.
  const std::string atPart = keep({"cest-asym", series, "--at", "2", "--slices", "2"}, "asym-2-2-at-2.part");
  const std::string wPart = keep({"wasabi", series, "--slices", "2"}, "wasabi-2-2.part");
  const std::string mPart = keep(SplitRun::fit(series, {"--slices", "2:2"}), "maps-2-2.part");
  // A series with other pixels.
  SplitRun other({"--protocol", "wasabi"});
  const struct {
    const char* what;
    std::string series;
    std::vector<std::string> parts;
    std::string message;
  } cases[] = {
      {"a slice missing", series, {aPart}, "No part holds slice 2"},
      {"other offsets", series, {aPart, atPart}, atPart + " was fitted with other settings than " + aPart},
      {"a wasabi part", series, {aPart, wPart}, wPart + " is a part of a wasabi run, " + aPart + " of a cest-asym run"},
      {"a cest-maps part", series, {aPart, mPart}, mPart + " is a part of another kind of run than " + aPart},
      {"another series", other.split, {aPart, atPart}, aPart + " is a part of another series"},
      {"not a part", series, {aPart, series}, "Not a map part file"},
      {"no such file", series, {aPart, run.dir.file("split/none.part")}, "Cannot read the part"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"merge-maps", c.series};
    args.insert(args.end(), c.parts.begin(), c.parts.end());
    const auto r = runCli(args);
    EXPECT_EQ(r.exitCode, 1) << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    // The 3.5 ppm asymmetry map is what a successful cest-asym merge would write; none may appear
    // after a refusal.
    EXPECT_FALSE(fs::exists(run.dir.file("split/s---MTRasym_3.5ppm.nii.gz"))) << c.what;
  }
  // Usage errors of the range, as for cest-maps.
  for (const char* range : {"0:3", "2:1", "x"}) {
    // Each range the cest-maps test refused is also refused by cest-asym, with exit code 2 and the
    // option named.
    const auto r = runCli({"cest-asym", series, "--at", "3.5", "--slices", range});
    EXPECT_EQ(r.exitCode, 2) << range;
    EXPECT_NE(r.err.find("--slices"), std::string::npos) << range << ": " << r.err;
  }
}

}  // namespace
}  // namespace vorn
