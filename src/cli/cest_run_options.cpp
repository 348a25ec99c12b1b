#include "cli/cest_run_options.h"

#include <unistd.h>

#include "cest/cest_nifti_maps.h"
#include "cli/cli.h"

namespace vorn::cli {

CLI::Option* addFitMaskOption(CLI::App& app, std::string& path) {
  return addText(app, "--mask", "FILE",
                 "fit only the pixels where this NIfTI volume is non-zero (the series' slices; its matrix as the "
                 "maps have it: as acquired, or the full square)",
                 path, true)
      ->group("B0 and mask");
}

std::shared_ptr<const std::vector<uint8_t>> loadFitMask(const std::string& maskPath, const Series& series,
                                                        const std::string& seriesPath) {
  if (maskPath.empty()) return nullptr;
  Expected<std::vector<uint8_t>> mask = readFitMask(maskPath, series, seriesPath);
  if (!mask) throw Failure(mask.message());
  return std::make_shared<const std::vector<uint8_t>>(std::move(mask.value()));
}

void CestMaskOptions::declare(CLI::App& app) {
  const std::string group = "B0 and mask";
  addText(app, "--b0-map", "FILE",
          "measured B0 shift per pixel in ppm (NIfTI, or a series stored as ppm x 1000), used instead of the "
          "per-pixel frequency correction",
          b0Path, true)
      ->group(group);
  addNumber(app, "--mask-s0", "F", "leave out pixels whose M0 is below F times the slice's mean M0",
            Bounds::aboveAtMost(0, 10), "", maskS0)
      ->group(group);
  addFitMaskOption(app, maskPath);
}

void CestThreadOptions::declare(CLI::App& app) {
  const std::string group = "Run";
  progress = ::isatty(2) != 0;
  addInt(app, "--threads", "K", "threads to fit on", Bounds::closed(1, 256), "every core", threads)->group(group);
  addProgressFlag(app, "progress bar on stderr", progress)->group(group);
}

}  // namespace vorn::cli
