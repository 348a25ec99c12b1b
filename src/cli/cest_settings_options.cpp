/*
 * Declares the component settings options and applies them to an analysis. applyTo reads the
 * settings file first, so the range and the two correction choices given on the command line
 * overwrite the file's values.
 */
#include "cli/cest_settings_options.h"

#include "app/cest_commands.h"
#include "cest/components.h"

namespace vorn::cli {

void CestSettingsOptions::declare(CLI::App& app) {
  const std::string group = "Component settings";
  addText(app, "--components", "FILE", "component settings (default: Cest.ini beside the program)", componentsPath)
      ->group(group);
  addValues(app, "--range", "START END", "frequency range of dynamics 1 ... D-1 in ppm (default: the file's)",
            [this](const std::vector<std::string>& v) {
              // parseDouble throws UsageError for text that is not a number. The range counts as
              // given only after both values have parsed.
              rangeStart = parseDouble(v[0], "--range");
              rangeEnd = parseDouble(v[1], "--range");
              haveRange = true;
            })
      ->group(group);
  addFlag(app, "--no-freq-corr", "no frequency correction before the fit",
          [this] { frequencyCorrection = false; })
      ->group(group);
  addChoice(app, "--b0-start", {"fixed", "minimum"},
            "start of the frequency correction's six-line fit: fixed (default) or minimum (also from the "
            "spectrum's minimum, the better fit wins; finds B0 shifts of half a ppm and more, at about twice the "
            "time)",
            [this](std::size_t choice) { b0StartAtMinimum = choice == 1; })
      ->group(group);
}

void CestSettingsOptions::applyTo(CestAnalysis& analysis) const {
  // A missing or refused settings file becomes a Failure before any option is applied.
  if (Status st = readRunSettings(componentsPath, currentProgramPath(), analysis); !st) throw Failure(st.message);
  if (haveRange) {
    analysis.rangeStart = rangeStart;
    analysis.rangeEnd = rangeEnd;
  }
  // The analysis stores both choices as the integers 0 or 1.
  analysis.frequencyCorrection = frequencyCorrection ? 1 : 0;
  analysis.b0StartAtMinimum = b0StartAtMinimum ? 1 : 0;
}

}  // namespace vorn::cli
