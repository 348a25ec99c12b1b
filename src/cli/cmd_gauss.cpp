// vorn-cli gauss: the 3x3 Gauss filter over every image of a series.

#include "cli/cli.h"
#include "processing/gauss_filter.h"

namespace vorn::cli {
namespace {

const char kUsage[] =
    "Usage: vorn-cli gauss IN.img -o OUT.img\n\n"
    "Smooths every image with the 3x3 binomial kernel (1 2 1 / 2 4 2 / 1 2 1, divided by\n"
    "16 and truncated toward zero) in one in-place linear pass per image, as the \"Gauss\n"
    "filter\" command does, and writes the result to OUT.img.\n";

int run(const std::vector<std::string>& args) {
  std::string output;
  const std::string input = scanSingleArg(args, [&](const std::string& opt, ArgReader& in) {
    if (opt == "-o") {
      output = in.value(opt);
    } else {
      return false;
    }
    return true;
  });
  if (input.empty()) throw UsageError("expected a series file");
  if (output.empty()) throw UsageError("expected -o OUT.img");
  Series s = loadSeries(input);
  gaussFilterSeries(s);
  saveSeries(output, s);
  return 0;
}

const CliRegistration reg({"gauss", "smooth every image with the 3x3 Gauss filter", kUsage, run});

}  // namespace
}  // namespace vorn::cli
