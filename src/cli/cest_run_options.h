#pragma once
// The map-run options of the CEST subcommands, declared once here: the measured B0 map
// and the M0 mask (--b0-map FILE, --mask-s0 F), and how the run goes (--threads K,
// --progress).

#include <string>

#include "cli/options.h"

namespace vorn::cli {

struct CestMaskOptions {
  std::string b0Path;   // empty: the per-pixel frequency correction finds B0
  double maskS0 = 0.0;  // 0: every pixel is fitted

  // Declares --b0-map and --mask-s0 in the group "B0 and mask".
  void declare(CLI::App& app);
};

struct CestThreadOptions {
  int threads = 0;  // 0: every core
  bool progress = false;

  // Declares --threads and --progress in the group "Run"; the progress bar starts on when
  // stderr is a terminal.
  void declare(CLI::App& app);
};

}  // namespace vorn::cli
