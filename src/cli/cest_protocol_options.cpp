/*
 * Declares the shared protocol options and turns the chosen protocol into the analysis' protocol.
 * declare binds --offsets, --fit-range and --m0 to the ProtocolChoice. applyTo needs the range
 * already stored in the analysis, because protocolFor builds the protocol from rangeStart and
 * rangeEnd.
 */
#include "cli/cest_protocol_options.h"

#include <cstdio>

#include "cest/protocol.h"

namespace vorn::cli {

void CestProtocolOptions::declare(CLI::App& app) {
  const std::string group = "Protocol";
  addText(app, "--offsets", "FILE",
          "the protocol: an offset list (one line per dynamic, an offset in ppm or M0) or a Pulseq-CEST .seq file "
          "(its offsets_ppm; |offset| >= |M0_offset| marks an M0 image); default: SERIES.offsets, else SERIES.seq "
          "when one exists, else dynamic 0 is S0 and dynamics 1 ... D-1 lie evenly over the range",
          choice.offsetsPath, true)
      ->group(group);
  addNumberPair(app, "--fit-range", "A B", "fit only the offsets from A to B ppm", choice.fitRange)->group(group);
  // The choice list holds only "mean", so the callback ignores the index it gets.
  addChoice(app, "--m0", {"mean"},
            "normalise by the mean of the M0 images instead of the M0 interpolated between the images around each "
            "offset",
            [this](std::size_t) { choice.m0Mean = true; })
      ->group(group);
}

void CestProtocolOptions::applyTo(CestAnalysis& analysis, const std::string& seriesPath, const Series& series) const {
  Expected<std::shared_ptr<const CestProtocol>> protocol =
      protocolFor(choice, seriesPath, series.dynamicCount, analysis.rangeStart, analysis.rangeEnd);
  // A protocol that is refused becomes a Failure, so the command exits with 1 and the reader's
  // message.
  if (!protocol) throw Failure(protocol.message());
  analysis.protocol = protocol.value();
  // Which protocol the fit uses, so that a missing protocol file is never silent.
  std::fprintf(
      stderr, "Protocol: %s\n",
      protocolDescription(analysis.protocol.get(), seriesPath, analysis.rangeStart, analysis.rangeEnd).c_str());
}

}  // namespace vorn::cli
