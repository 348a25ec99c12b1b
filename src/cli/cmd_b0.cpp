// vorn-cli b0: the b = 0 images of a diffusion-weighted series, written beside the input.

#include "cli/cli.h"
#include "processing/derived_series.h"

namespace vorn::cli {
namespace {

const char kUsage[] =
    "Usage: vorn-cli b0 IN.img\n\n"
    "Keeps the first image of every group of four (images 0, 4, 8, ...) of a series\n"
    "with one dynamic, sets the grayscale table, a fitted mosaic and the window 0 to\n"
    "4 x the central mean, and writes IN---B0.img (IN up to its last '.'). Series\n"
    "with more than one dynamic or fewer than four images are refused. Prints the\n"
    "path written.\n";

int run(const std::vector<std::string>& args) { return writeDerivedSeries(args, extractB0, kB0Suffix); }

const CliRegistration reg({"b0", "extract the b = 0 images of a diffusion series", kUsage, run});

}  // namespace
}  // namespace vorn::cli
