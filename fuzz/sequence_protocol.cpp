// Fuzz harness: a Pulseq protocol file (.seq) given as --offsets or found beside a
// series. The input is the whole file. What the reader accepts must make a protocol
// for a series of its own length, with and without a fit range, and a description; when
// it gives B1, tp and FREQ, they and its offsets drive a WASABI fit of a fixed curve.

#include <cmath>

#include "cest/offset_list.h"
#include "cest/protocol.h"
#include "cest/wasabi.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace vorn;
  using namespace vorn::fuzz;
  const std::string path = scratchFile("protocol.seq");
  writeFile(path, data, size);
  const Expected<OffsetList> list = readOffsetList(path);
  if (!list) {
    note("  refused: %s", list.message().c_str());
    return 0;
  }
  const OffsetList& l = list.value();
  if (l.size() < 2 || l.size() > 2000 || l.m0Count() < 1 || l.m0Count() >= l.size())
    fail("accepted a protocol without M0 or saturated dynamics, or with too many");
  if (int32_t(l.lines.size()) != l.size() || int32_t(l.m0.size()) != l.size()) fail("per-dynamic arrays differ");
  if (!checkOffsetListLength(l, l.size())) fail("the protocol does not fit its own length");
  if (checkOffsetListLength(l, l.size() + 1)) fail("a longer series was accepted");
  for (int32_t k = 0; k < l.size(); ++k)
    if (!l.m0[std::size_t(k)] && !std::isfinite(l.offsets[std::size_t(k)])) fail("a saturated offset is not finite");

  const Expected<CestProtocol> all = makeProtocol(l, std::nullopt, false);
  if (!all) fail("no protocol from an accepted file");
  if (all->pointCount() + int32_t(all->m0Dynamics.size()) != l.size()) fail("dynamics lost");
  const Expected<CestProtocol> part = makeProtocol(l, std::make_pair(-1.0, 1.0), true);
  note("  %d dynamics, %d M0; fit range -1 ... 1: %s; %s", l.size(), l.m0Count(),
       part ? std::to_string(part->pointCount()).c_str() : part.message().c_str(),
       protocolDescription(&all.value(), scratchFile("protocol.img"), 0.0, 0.0).c_str());

  const WasabiSaturation saturation{l.saturation.b1, l.saturation.tp, l.saturation.freq};
  if (!checkWasabiSaturation(saturation) || all->pointCount() < 4) return 0;
  const WasabiFitter fitter(all->pointOffsets, saturation);
  const double truth[4] = {1.0, 0.1, 0.95, 1.8};
  std::vector<double> z;
  for (double x : fitter.offsets()) z.push_back(wasabiModel(x, truth, saturation));
  WasabiFitter::Scratch scratch;
  WasabiFit fit;
  if (fitter.fit(z.data(), fit, scratch)) {
    const double* b = fitter.bounds();
    for (int k = 0; k < 4; ++k)
      if (!(fit.parameters[k] >= b[2 * k] && fit.parameters[k] <= b[2 * k + 1])) fail("a WASABI fit left its box");
    note("  WASABI: rB1 %g, B0 %g ppm, SumS %g", fit.parameters[0], fit.parameters[1], fit.sumOfSquares);
  }
  return 0;
}
