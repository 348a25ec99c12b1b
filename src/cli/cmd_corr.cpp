// vorn-cli corr: the correction of values stored as unsigned 16-bit numbers.

#include <cstdio>

#include "cli/cli.h"
#include "processing/derived_series.h"
#include "series/derived_path.h"

namespace vorn::cli {
namespace {

const char kUsage[] =
    "Usage: vorn-cli corr IN.img\n\n"
    "Reads every value as an unsigned 16-bit number and halves it (-1 -> 32767,\n"
    "1000 -> 500), and writes IN---corr.img (IN up to its last '.'). Prints the path\n"
    "written.\n";

int run(const std::vector<std::string>& args) {
  ArgReader in(args);
  if (in.done() || in.atOption()) throw UsageError("expected a series file");
  const std::string input = in.next();
  if (!in.done()) throw UsageError("unexpected argument: " + in.peek());
  Series s = loadSeries(input);
  correctUnsigned(s);
  const std::string output = derivedPath(input, kCorrectionSuffix);
  saveSeries(output, s);
  std::printf("%s\n", output.c_str());
  return 0;
}

const CliRegistration reg({"corr", "correct values stored as unsigned numbers", kUsage, run});

}  // namespace
}  // namespace vorn::cli
