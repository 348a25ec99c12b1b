// vorn-cli mip: the maximum intensity projection over the slices, written beside the input.

#include <memory>

#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "processing/derived_series.h"

namespace vorn::cli {

// The series read from IN.img goes through maximumIntensityProjection and is written under
// kMipSuffix. The path lives in a shared string because the run lambda reads it after parsing.
void addMipCommand(CommandTable& table) {
  Subcommand& c = table.add("mip", "maximum intensity projection over the slices",
                            "Projects the maximum over the slices (per dynamic, starting from -32767) into a\n"
                            "series of one slice and writes it as IN---MIP.img (IN up to its last '.'),\n"
                            "replacing a file of that name. Prints the path written.");
  auto input = std::make_shared<std::string>();
  addArgument(*c.app, "IN.img", *input);
  c.run = [input] { return writeDerivedSeries(*input, maximumIntensityProjection, kMipSuffix); };
}

}  // namespace vorn::cli
