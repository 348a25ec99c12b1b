// vorn-cli nlm: the non-local-means filter over every image of a series.

#include "cli/cli.h"
#include "processing/nlm_filter.h"

namespace vorn::cli {
namespace {

const char kUsage[] =
    "Usage: vorn-cli nlm IN.img --strength H -o OUT.img\n\n"
    "Denoises every image on its own with OpenCV's non-local-means filter (template\n"
    "window 7, search window 21, L1 norm) at strength H (the desktop proposes 2), the\n"
    "signed values handed over as unsigned 16-bit bit patterns, and writes OUT.img.\n"
    "H is passed on unchanged, whatever its value.\n";

int run(const std::vector<std::string>& args) {
  std::string output;
  bool haveStrength = false;
  float strength = 0.0f;
  const std::string input = scanSingleArg(args, [&](const std::string& opt, ArgReader& in) {
    if (opt == "-o") {
      output = in.value(opt);
    } else if (opt == "--strength") {
      strength = in.floatValue(opt);
      haveStrength = true;
    } else {
      return false;
    }
    return true;
  });
  if (input.empty()) throw UsageError("expected a series file");
  if (!haveStrength) throw UsageError("expected --strength H");
  if (output.empty()) throw UsageError("expected -o OUT.img");
  Series s = loadSeries(input);
  if (const Status st = nlmFilterSeries(s, strength); !st) throw Failure(st.message);
  saveSeries(output, s);
  return 0;
}

const CliRegistration reg({"nlm", "denoise every image with the non-local-means filter", kUsage, run});

}  // namespace
}  // namespace vorn::cli
