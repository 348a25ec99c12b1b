// Fuzz harness: a Pulseq protocol file (.seq) given as --offsets or found beside a
// series. The input is the whole file. What the reader accepts must make a protocol
// for a series of its own length, with and without a fit range, and a description.

#include <cmath>

#include "cest/offset_list.h"
#include "cest/protocol.h"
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
  return 0;
}
