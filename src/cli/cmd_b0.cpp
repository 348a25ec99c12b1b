// vorn-cli b0: the b = 0 images of a diffusion-weighted series, written beside the input.

#include <memory>

#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "processing/derived_series.h"

namespace vorn::cli {

void addB0Command(CommandTable& table) {
  Subcommand& c = table.add("b0", "extract the b = 0 images of a diffusion series",
                            "Keeps the first image of every group of four (images 0, 4, 8, ...) of a series\n"
                            "with one dynamic, sets the grayscale table, a fitted mosaic and the window 0 to\n"
                            "4 x the central mean, and writes IN---B0.img (IN up to its last '.'). Series\n"
                            "with more than one dynamic or fewer than four images are refused. Prints the\n"
                            "path written.");
  // The path is held by a shared_ptr so that the run lambda, which outlives this function, reads
  // the value the parser stored.
  auto input = std::make_shared<std::string>();
  addArgument(*c.app, "IN.img", *input);
  // The series is changed in place by extractB0, saved under the path derived with kB0Suffix, and
  // that path is printed.
  c.run = [input] { return writeDerivedSeries(*input, extractB0, kB0Suffix); };
}

}  // namespace vorn::cli
