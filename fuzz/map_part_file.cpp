// Fuzz harness: a map part file of a run split over slices (vorn-cli merge-maps). Input:
// the file itself. A part that reads must write back to the same bytes (the format has
// one form per content), and joining it with a series of its counts must either refuse
// it by name or give a whole run of the series' size.

#include <cstring>

#include "cest/map_run_part.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace vorn;
  using namespace vorn::fuzz;
  const std::string path = scratchFile("in.part");
  writeFile(path, data, size);
  Expected<MapRunPart> part = readMapRunPart(path);
  if (!part) {
    note("  refused: %s", part.message().c_str());
    return 0;
  }
  const MapRunResult& r = part->result;
  note("  N %d S %d first %d slices %d D %d C %d", r.matrixSize, part->sliceTotal, part->firstSlice, r.sliceCount,
       r.dynamicCount, r.componentCount);
  const std::string again = scratchFile("again.part");
  if (!writeMapRunPart(again, *part)) fail("a part that was read could not be written");
  const std::vector<uint8_t> back = readFile(again);
  if (back.size() != size || std::memcmp(back.data(), data, size) != 0) fail("a part did not write back unchanged");

  // A series of the part's counts; the fingerprint only matches when the input was made
  // for it, so the join mostly refuses, which must name the part.
  if (int64_t(r.matrixSize) * r.matrixSize * part->sliceTotal * r.dynamicCount > (1 << 22)) return 0;
  Series series;
  series.matrixSize = r.matrixSize;
  series.sliceCount = part->sliceTotal;
  series.dynamicCount = r.dynamicCount;
  series.pixels.assign(std::size_t(series.valueCount()), 0);
  part->fingerprint = seriesFingerprint(series);
  std::vector<MapRunPart> parts{*part};
  Expected<MapRunResult> joined = joinMapRunParts(series, parts, {"in.part"});
  if (joined) {
    if (joined->sliceCount != series.sliceCount || joined->matrixSize != series.matrixSize)
      fail("the join has another size than the series");
  } else if (joined.message().find("slice") == std::string::npos &&
             joined.message().find("in.part") == std::string::npos) {
    fail("a refused join does not say why");
  }
  return 0;
}
