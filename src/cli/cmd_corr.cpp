// vorn-cli corr: the correction of values stored as unsigned 16-bit numbers.

#include <memory>

#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "processing/derived_series.h"

namespace vorn::cli {

// The input path lives in a shared_ptr owned by the run lambda. writeDerivedSeries reads IN.img,
// applies correctUnsigned and writes the result with kCorrectionSuffix.
void addCorrCommand(CommandTable& table) {
  Subcommand& c = table.add("corr", "correct values stored as unsigned numbers",
                            "Reads every value as an unsigned 16-bit number and halves it (-1 -> 32767,\n"
                            "1000 -> 500), and writes IN---corr.img (IN up to its last '.'). Prints the path\n"
                            "written.");
  auto input = std::make_shared<std::string>();
  addArgument(*c.app, "IN.img", *input);
  // The command's exit code is what writeDerivedSeries returns.
  c.run = [input] { return writeDerivedSeries(*input, correctUnsigned, kCorrectionSuffix); };
}

}  // namespace vorn::cli
