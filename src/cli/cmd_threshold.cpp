// vorn-cli threshold: the global threshold over a series.

#include <memory>
#include <optional>

#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "processing/threshold.h"

namespace vorn::cli {
namespace {

// Values read from the command line; the option callbacks declared in addThresholdCommand write
// straight into these fields.
struct ThresholdOptions {
  std::string input, output;
  std::optional<int> lower, upper;
  bool maskFirst = false;
};

// Runs after a parse that succeeded. --lower and --upper are both in `needed`, so parseAndRun has
// already checked that each was given, and dereferencing them here is fine.
int runThreshold(const ThresholdOptions& o) {
  if (o.input.empty()) throw UsageError("expected a series file");
  // Both bounds were checked against -32768 ... 32767 when parsed, so narrowing them to int16_t
  // keeps their value.
  const int16_t lower = int16_t(*o.lower), upper = int16_t(*o.upper);
  // Equal bounds count as an error too: L=100, U=100 leaves no value strictly between them.
  if (lower >= upper) throw Failure(kThresholdRangeError);
  Series s = loadSeries(o.input);
  s.thresholdLower = lower;
  s.thresholdUpper = upper;
  // Mode 1 tests only each slice's first time point; mode 0 tests every pixel.
  s.thresholdMaskMode = o.maskFirst ? 1 : 0;
  applyThreshold(s);
  saveSeries(o.output, s);
  return 0;
}

}  // namespace

void addThresholdCommand(CommandTable& table) {
  Subcommand& c = table.add("threshold", "zero every pixel outside two bounds",
                            "Sets to 0 every pixel that is not strictly between L and U (signed 16-bit values)\n"
                            "and writes OUT.img. With --mask-first only each slice's first time point is\n"
                            "tested, and its zero pattern is copied onto the later time points of the slice.\n"
                            "L must be below U (\"calculation range error!\" otherwise), as with Apply.");
  auto o = std::make_shared<ThresholdOptions>();
  addArgument(*c.app, "IN.img", o->input);
  const Bounds pixel = Bounds::closed(-32768, 32767);
  c.needed.push_back(addInt(*c.app, "--lower", "L", "lower bound", pixel, o->lower));
  c.needed.push_back(addInt(*c.app, "--upper", "U", "upper bound", pixel, o->upper));
  addFlag(*c.app, "--mask-first", "test each slice's first time point only", o->maskFirst);
  c.needed.push_back(addText(*c.app, "-o", "OUT.img", "the series written", o->output));
  // The lambda holds the shared_ptr, so the options struct that the callbacks write into stays
  // alive for as long as the command can run.
  c.run = [o] { return runThreshold(*o); };
}

}  // namespace vorn::cli
