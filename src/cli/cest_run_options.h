#pragma once
// The map-run options of the CEST subcommands, declared once here: the measured B0 map
// and the M0 mask (--b0-map FILE, --mask-s0 F), and how the run goes (--threads K,
// --progress).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/options.h"
#include "series/series.h"

namespace vorn::cli {

struct CestMaskOptions {
  std::string b0Path;   // empty: the per-pixel frequency correction finds B0
  double maskS0 = 0.0;  // 0: every pixel is fitted
  std::string maskPath;  // empty: no mask file

  // Declares --b0-map, --mask-s0 and --mask in the group "B0 and mask".
  void declare(CLI::App& app);
};

// Declares --mask FILE (a NIfTI volume, non-zero: fit) in the group "B0 and mask"; one
// text for every CEST command that takes it.
CLI::Option* addFitMaskOption(CLI::App& app, std::string& path);

// The pixels to fit of `series` from the --mask file; null without one. Throws Failure
// with the reader's message.
std::shared_ptr<const std::vector<uint8_t>> loadFitMask(const std::string& maskPath, const Series& series,
                                                        const std::string& seriesPath);

struct CestThreadOptions {
  int threads = 0;  // 0: every core
  bool progress = false;

  // Declares --threads and --progress in the group "Run"; the progress bar starts on when
  // stderr is a terminal.
  void declare(CLI::App& app);
};

}  // namespace vorn::cli
