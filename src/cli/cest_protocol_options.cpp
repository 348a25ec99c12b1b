#include "cli/cest_protocol_options.h"

#include <cstdio>

#include "cest/protocol.h"

namespace vorn::cli {

bool CestProtocolOptions::take(const std::string& option, ArgReader& in) {
  if (option == "--offsets") {
    choice.offsetsPath = in.value(option);
    if (choice.offsetsPath.empty()) throw UsageError("--offsets needs a file name");
  } else if (option == "--fit-range") {
    const double a = in.doubleValue(option);
    const double b = in.doubleValue(option);
    choice.fitRange = std::make_pair(a, b);
  } else if (option == "--m0") {
    const std::string how = in.value(option);
    if (how != "mean") throw UsageError("--m0: expected \"mean\", found " + how);
    choice.m0Mean = true;
  } else {
    return false;
  }
  return true;
}

void CestProtocolOptions::applyTo(CestAnalysis& analysis, const std::string& seriesPath, const Series& series) const {
  Expected<std::shared_ptr<const CestProtocol>> protocol =
      protocolFor(choice, seriesPath, series.dynamicCount, analysis.rangeStart, analysis.rangeEnd);
  if (!protocol) throw Failure(protocol.message());
  analysis.protocol = protocol.value();
  // Which protocol the fit uses, so that a missing protocol file is never silent.
  std::fprintf(stderr, "Protocol: %s\n",
               protocolDescription(analysis.protocol.get(), seriesPath, analysis.rangeStart, analysis.rangeEnd).c_str());
}

}  // namespace vorn::cli
