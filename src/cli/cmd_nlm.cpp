// vorn-cli nlm: the non-local-means filter over every image of a series.

#include <memory>
#include <optional>

#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "processing/nlm_filter.h"

namespace vorn::cli {
namespace {

struct NlmOptions {
  std::string input, output;
  std::optional<float> strength;
};

// The series is written only when the filter succeeds. A failed status becomes a Failure and
// nothing is saved.
int runNlm(const NlmOptions& o) {
  if (o.input.empty()) throw UsageError("expected a series file");
  Series s = loadSeries(o.input);
  // The strength is dereferenced directly; --strength is among the options in c.needed.
  if (const Status st = nlmFilterSeries(s, *o.strength); !st) throw Failure(st.message);
  saveSeries(o.output, s);
  return 0;
}

}  // namespace

void addNlmCommand(CommandTable& table) {
  Subcommand& c = table.add("nlm", "denoise every image with the non-local-means filter",
                            "Denoises every image on its own with OpenCV's non-local-means filter (template\n"
                            "window 7, search window 21, L1 norm) at strength H (the desktop proposes 2), the\n"
                            "signed values handed over as unsigned 16-bit bit patterns, and writes OUT.img.\n"
                            "H is passed on unchanged, whatever its value.");
  auto o = std::make_shared<NlmOptions>();
  addArgument(*c.app, "IN.img", o->input);
  // Both --strength and -o are pushed onto c.needed alongside the input argument.
  c.needed.push_back(addFloat(*c.app, "--strength", "H", "filter strength (single precision)", o->strength));
  c.needed.push_back(addText(*c.app, "-o", "OUT.img", "the filtered series", o->output));
  c.run = [o] { return runNlm(*o); };
}

}  // namespace vorn::cli
