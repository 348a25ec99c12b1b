// The declared options of vorn-cli: the --help text, the refusals and the values read all
// come from one declaration per option, and shared option groups read the same everywhere.

#include <gtest/gtest.h>

#include <sstream>

#include "support/test_support.h"

namespace vorn {
namespace {

using test::runCli;
using test::TempDir;

// The lines of an option in a --help text: its own line and the indented lines after it.
std::string optionBlock(const std::string& help, const std::string& option) {
  const std::size_t at = help.find("\n  " + option + " ");
  if (at == std::string::npos) return "";
  std::size_t end = help.find('\n', at + 1);
  while (end != std::string::npos && help.compare(end + 1, 6, "      ") == 0) end = help.find('\n', end + 1);
  std::string block = help.substr(at + 1, end - at - 1);
  // Column widths differ between commands; the words must not.
  std::string words;
  std::istringstream in(block);
  for (std::string w; in >> w;) words += w + " ";
  return words;
}

TEST(CliOptions, EverySubcommandAnswersHelpWithItsUsageAndOptions) {
  const auto list = runCli({"--help"});
  ASSERT_EQ(list.exitCode, 0);
  std::istringstream lines(list.out.substr(list.out.find("Subcommands:\n") + 13));
  int commands = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    const auto help = runCli({name, "--help"});
    EXPECT_EQ(help.exitCode, 0) << name;
    EXPECT_EQ(help.out.rfind("Usage: vorn-cli " + name + " ", 0), 0u) << help.out;
    ++commands;
  }
  EXPECT_EQ(commands, 23);

  // Bounds and defaults in the help are the ones checked.
  const struct {
    std::vector<std::string> args;
    std::string text;
  } cases[] = {
      {{"render", "--help"}, "  --columns C   tiles per row (1 ... 1024)\n"},
      {{"cest-maps", "--help"}, "--threads K               threads to fit on (1 ... 256; default: every core)\n"},
      {{"make-sample", "--help"}, "--matrix N              matrix size (8 ... 1024; default: 64)\n"},
      {{"dicom-import", "--help"}, "  -o, --output OUT.img  the series file (default: named after patient"},
      {{"threshold", "--help"}, "Usage: vorn-cli threshold IN.img --lower L --upper U [--mask-first] -o OUT.img\n"},
      {{"cest-fit", "--help"}, "(--pixel SLICE ROW COLUMN | --ellipse SLICE X0 Y0 X1 Y1)"},
  };
  for (const auto& c : cases) EXPECT_NE(runCli(c.args).out.find(c.text), std::string::npos) << c.text;
}

TEST(CliOptions, SharedCestOptionsReadTheSameInEveryCommand) {
  const std::string fit = runCli({"cest-fit", "--help"}).out;
  const std::string maps = runCli({"cest-maps", "--help"}).out;
  for (const char* option :
       {"--components", "--range", "--no-freq-corr", "--b0-start", "--offsets", "--fit-range", "--m0"}) {
    const std::string block = optionBlock(fit, option);
    EXPECT_FALSE(block.empty()) << option;
    EXPECT_EQ(block, optionBlock(maps, option)) << option;
  }
}

TEST(CliOptions, RefusalsNameTheOptionAndItsBounds) {
  TempDir dir;
  const std::string s = dir.file("s.img");
  ASSERT_EQ(runCli({"make-sample", s, "--matrix", "8", "--slices", "1"}).exitCode, 0);
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"cest-maps", s, "--threads", "0"}, "vorn-cli cest-maps: --threads must be 1 ... 256\n"},
      {{"cest-maps", s, "--threads", "2x"}, "vorn-cli cest-maps: --threads: not an integer: 2x\n"},
      {{"cest-maps", s, "--b0-start", "lowest"}, "--b0-start: expected \"fixed\" or \"minimum\", found lowest\n"},
      {{"make-sample", dir.file("x.img"), "--drift", "0.5"}, "--drift must be above -0.5 and below 0.5\n"},
      {{"render", s, dir.file("x.png"), "--zoom", "0"}, "--zoom must be above 0 and at most 8\n"},
      {{"render", s, dir.file("x.png"), "--bogus"}, "vorn-cli render: unknown option --bogus\n"},
      {{"info", s, "b"}, "vorn-cli info: unexpected argument: b\n"},
      {{"gauss", s}, "vorn-cli gauss: expected -o OUT.img\nTry 'vorn-cli gauss --help'.\n"},
  };
  for (const auto& c : cases) {
    const auto r = runCli(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.img")));
}

TEST(CliOptions, ValuesAreReadInBaseTenAndTheLastUseWins) {
  TempDir dir;
  // "010" is ten, not an octal eight; a second --matrix replaces the first.
  auto r = runCli({"make-sample", dir.file("a.img"), "--matrix", "64", "--matrix", "010", "--slices", "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = runCli({"info", dir.file("a.img")});
  EXPECT_NE(r.out.find("matrixSize: 10\n"), std::string::npos) << r.out;
  // A value word is taken as it is, also one that starts with '-' ("-.5", "-x").
  r = runCli({"math", dir.file("a.img"), "--op", "add", "--scalar", "-.5", "-o", dir.file("b.img")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  r = runCli({"figure", dir.file("f.svg"), dir.file("a.img"), "--images", "0", "--label", "-x"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<uint8_t> svg = test::readBytes(dir.file("f.svg"));
  EXPECT_NE(std::string(svg.begin(), svg.end()).find(">-x<"), std::string::npos);
}

}  // namespace
}  // namespace vorn
