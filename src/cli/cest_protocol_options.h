#pragma once
// The acquisition protocol options shared by cest-fit and cest-maps, declared once here:
// --offsets FILE, --fit-range A B and --m0 mean. Without them (and without NAME.offsets or
// NAME.seq beside the series) the even grid of the settings is used exactly as before.

#include <string>

#include "cest/cest_analysis.h"
#include "cest/offset_list.h"
#include "cli/cli.h"
#include "cli/options.h"

namespace vorn::cli {

struct CestProtocolOptions {
  ProtocolChoice choice;

  // Declares the three options on the command, in the group "Protocol".
  void declare(CLI::App& app);
  // Sets the analysis' protocol for the series (Failure with the message of a refused
  // offset list) and says on stderr which one it is; the range of the settings must
  // already be in the analysis.
  void applyTo(CestAnalysis& analysis, const std::string& seriesPath, const Series& series) const;
};

}  // namespace vorn::cli
