// vorn-cli corr: the correction of values stored as unsigned 16-bit numbers.

#include "cli/cli.h"
#include "processing/derived_series.h"

namespace vorn::cli {
namespace {

const char kUsage[] =
    "Usage: vorn-cli corr IN.img\n\n"
    "Reads every value as an unsigned 16-bit number and halves it (-1 -> 32767,\n"
    "1000 -> 500), and writes IN---corr.img (IN up to its last '.'). Prints the path\n"
    "written.\n";

int run(const std::vector<std::string>& args) { return writeDerivedSeries(args, correctUnsigned, kCorrectionSuffix); }

const CliRegistration reg({"corr", "correct values stored as unsigned numbers", kUsage, run});

}  // namespace
}  // namespace vorn::cli
