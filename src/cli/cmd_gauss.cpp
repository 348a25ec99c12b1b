// vorn-cli gauss: the 3x3 Gauss filter over every image of a series.

#include <memory>

#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "processing/gauss_filter.h"

namespace vorn::cli {
namespace {

struct GaussOptions {
  std::string input, output;
};

// Loads the series, filters it in place and saves it. Only the input is checked here, because -o
// is made compulsory where the command is registered.
int runGauss(const GaussOptions& o) {
  if (o.input.empty()) throw UsageError("expected a series file");
  Series s = loadSeries(o.input);
  gaussFilterSeries(s);
  saveSeries(o.output, s);
  return 0;
}

}  // namespace

void addGaussCommand(CommandTable& table) {
  Subcommand& c = table.add("gauss", "smooth every image with the 3x3 Gauss filter",
                            "Smooths every image with the 3x3 binomial kernel (1 2 1 / 2 4 2 / 1 2 1, divided by\n"
                            "16 and truncated toward zero) in one in-place linear pass per image, as the \"Gauss\n"
                            "filter\" command does, and writes the result to OUT.img.");
  auto o = std::make_shared<GaussOptions>();
  addArgument(*c.app, "IN.img", o->input);
  // Adding the option to c.needed makes -o required.
  c.needed.push_back(addText(*c.app, "-o", "OUT.img", "the filtered series", o->output));
  c.run = [o] { return runGauss(*o); };
}

}  // namespace vorn::cli
