#include "cli/cest_settings_options.h"

#include "app/cest_commands.h"
#include "cest/components.h"

namespace vorn::cli {

bool CestSettingsOptions::take(const std::string& option, ArgReader& in) {
  if (option == "--components") {
    componentsPath = in.value(option);
  } else if (option == "--range") {
    rangeStart = in.doubleValue(option);
    rangeEnd = in.doubleValue(option);
    haveRange = true;
  } else if (option == "--no-freq-corr") {
    frequencyCorrection = false;
  } else if (option == "--b0-start") {
    const std::string mode = in.value(option);
    if (mode != "fixed" && mode != "minimum") throw UsageError("--b0-start must be fixed or minimum");
    b0StartAtMinimum = mode == "minimum";
  } else {
    return false;
  }
  return true;
}

void CestSettingsOptions::applyTo(CestAnalysis& analysis) const {
  if (Status st = readRunSettings(componentsPath, currentProgramPath(), analysis); !st) throw Failure(st.message);
  if (haveRange) {
    analysis.rangeStart = rangeStart;
    analysis.rangeEnd = rangeEnd;
  }
  analysis.frequencyCorrection = frequencyCorrection ? 1 : 0;
  analysis.b0StartAtMinimum = b0StartAtMinimum ? 1 : 0;
}

}  // namespace vorn::cli
