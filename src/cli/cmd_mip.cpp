// vorn-cli mip: the maximum intensity projection over the slices, written beside the input.

#include "cli/cli.h"
#include "processing/derived_series.h"

namespace vorn::cli {
namespace {

const char kUsage[] =
    "Usage: vorn-cli mip IN.img\n\n"
    "Projects the maximum over the slices (per dynamic, starting from -32767) into a\n"
    "series of one slice and writes it as IN---MIP.img (IN up to its last '.'),\n"
    "replacing a file of that name. Prints the path written.\n";

int run(const std::vector<std::string>& args) {
  return writeDerivedSeries(args, maximumIntensityProjection, kMipSuffix);
}

const CliRegistration reg({"mip", "maximum intensity projection over the slices", kUsage, run});

}  // namespace
}  // namespace vorn::cli
