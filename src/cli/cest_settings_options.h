#pragma once
// The component settings options shared by the CEST subcommands, declared once here:
// --components FILE.ini, --range START END, --no-freq-corr and --b0-start fixed|minimum.

#include <string>

#include "cest/cest_analysis.h"
#include "cli/cli.h"
#include "cli/options.h"

namespace vorn::cli {

struct CestSettingsOptions {
  std::string componentsPath;  // empty: Cest.ini beside the program
  bool haveRange = false;
  double rangeStart = 0.0;
  double rangeEnd = 0.0;
  bool frequencyCorrection = true;
  bool b0StartAtMinimum = false;

  // Declares the four options on the command, in the group "Component settings".
  void declare(CLI::App& app);
  // Reads the settings file into the analysis (Failure with its message), then applies
  // the range and the frequency-correction choice given on the command line.
  void applyTo(CestAnalysis& analysis) const;
};

}  // namespace vorn::cli
