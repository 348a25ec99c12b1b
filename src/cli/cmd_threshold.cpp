// vorn-cli threshold: the global threshold over a series.

#include "cli/cli.h"
#include "processing/threshold.h"

namespace vorn::cli {
namespace {

const char kUsage[] =
    "Usage: vorn-cli threshold IN.img --lower L --upper U [--mask-first] -o OUT.img\n\n"
    "Sets to 0 every pixel that is not strictly between L and U (signed 16-bit values)\n"
    "and writes OUT.img. With --mask-first only each slice's first time point is\n"
    "tested, and its zero pattern is copied onto the later time points of the slice.\n"
    "L must be below U (\"calculation range error!\" otherwise), as with Apply.\n";

int16_t bound(ArgReader& in, const std::string& opt) {
  const int v = in.intValue(opt);
  if (v < -32768 || v > 32767) throw UsageError(opt + " must be -32768 ... 32767");
  return int16_t(v);
}

int run(const std::vector<std::string>& args) {
  std::string output;
  bool haveLower = false, haveUpper = false, maskFirst = false;
  int16_t lower = 0, upper = 0;
  const std::string input = scanSingleArg(args, [&](const std::string& opt, ArgReader& in) {
    if (opt == "-o") {
      output = in.value(opt);
    } else if (opt == "--lower") {
      lower = bound(in, opt);
      haveLower = true;
    } else if (opt == "--upper") {
      upper = bound(in, opt);
      haveUpper = true;
    } else if (opt == "--mask-first") {
      maskFirst = true;
    } else {
      return false;
    }
    return true;
  });
  if (input.empty()) throw UsageError("expected a series file");
  if (!haveLower || !haveUpper) throw UsageError("expected --lower L and --upper U");
  if (output.empty()) throw UsageError("expected -o OUT.img");
  if (lower >= upper) throw Failure(kThresholdRangeError);
  Series s = loadSeries(input);
  s.thresholdLower = lower;
  s.thresholdUpper = upper;
  s.thresholdMaskMode = maskFirst ? 1 : 0;
  applyThreshold(s);
  saveSeries(output, s);
  return 0;
}

const CliRegistration reg({"threshold", "zero every pixel outside two bounds", kUsage, run});

}  // namespace
}  // namespace vorn::cli
