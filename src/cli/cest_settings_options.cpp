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
}

}  // namespace vorn::cli
