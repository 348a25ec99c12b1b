/*
 * Declares the B0-map, M0-mask, thread and progress options of the CEST map commands, each in its
 * help group.
 */
#include "cli/cest_run_options.h"

#include <unistd.h>

namespace vorn::cli {

void CestMaskOptions::declare(CLI::App& app) {
  const std::string group = "B0 and mask";
  addText(app, "--b0-map", "FILE",
          "measured B0 shift per pixel in ppm (NIfTI, or a series stored as ppm x 1000), used instead of the "
          "per-pixel frequency correction",
          b0Path, true)
      ->group(group);
  // The fraction must be above 0 and at most 10; when the option is left out, maskS0 stays 0.
  addNumber(app, "--mask-s0", "F", "leave out pixels whose M0 is below F times the slice's mean M0",
            Bounds::aboveAtMost(0, 10), "", maskS0)
      ->group(group);
}

void CestThreadOptions::declare(CLI::App& app) {
  const std::string group = "Run";
  // File descriptor 2 is stderr, where the progress bar is drawn.
  progress = ::isatty(2) != 0;
  addInt(app, "--threads", "K", "threads to fit on", Bounds::closed(1, 256), "every core", threads)->group(group);
  addProgressFlag(app, "progress bar on stderr", progress)->group(group);
}

}  // namespace vorn::cli
