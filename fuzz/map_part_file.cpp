// Fuzz harness: a map part file of a run split over slices (vorn-cli merge-maps), of
// cest-maps (version 1) or of wasabi and cest-asym (version 2). Input: the file itself. A
// part that reads must write back to the same bytes (the format has one form per content),
// and joining it with a series of its counts must either refuse it by name or give a whole
// run of the series' size; a version 2 part is also turned into the run of its kind, which
// refuses values that run cannot have.

#include <cstring>
#include <optional>

#include "cest/map_run_part.h"
#include "fuzz_support.h"

namespace {

// A series of N, S and D with every pixel 0, or nothing when it would be large.
std::optional<vorn::Series> zeroSeries(int32_t n, int32_t s, int32_t d) {
  if (int64_t(n) * n * s * d > (1 << 22)) return std::nullopt;
  vorn::Series series;
  series.matrixSize = n;
  series.sliceCount = s;
  series.dynamicCount = d;
  series.pixels.assign(std::size_t(series.valueCount()), 0);
  return series;
}

int otherRunPart(const std::string& path, const uint8_t* data, std::size_t size) {
  using namespace vorn;
  using namespace vorn::fuzz;
  Expected<SlicePart> part = readSlicePart(path);
  if (!part) {
    note("  refused: %s", part.message().c_str());
    return 0;
  }
  note("  %s N %d S %d first %d slices %d blocks %lld", part->kind.c_str(), part->matrixSize, part->sliceTotal,
       part->firstSlice, part->sliceCount, static_cast<long long>(part->blockCount()));
  const std::string again = scratchFile("again.part");
  if (!writeSlicePart(again, *part)) fail("a part that was read could not be written");
  const std::vector<uint8_t> back = readFile(again);
  if (back.size() != size || std::memcmp(back.data(), data, size) != 0) fail("a part did not write back unchanged");

  // The part alone is the run of its slices.
  if (part->kind == kWasabiPartKind) {
    Expected<WasabiMaps> maps = wasabiMapsFromPart(*part);
    note("  WASABI maps: %s", maps ? "read" : maps.message().c_str());
    if (maps && int64_t(maps->b0.size()) != part->pixelCount()) fail("WASABI maps of another size than the part");
  } else if (part->kind == kAsymmetryPartKind) {
    Expected<AsymmetryPartResult> r = asymmetryResultFromPart(*part);
    note("  MTRasym results: %s", r ? "read" : r.message().c_str());
    if (r && int64_t(r->result.zCorrected.size()) != part->pixelCount() * int64_t(r->result.pointOffsets.size()))
      fail("MTRasym results of another size than the part");
  }

  const std::optional<Series> series = zeroSeries(part->matrixSize, part->sliceTotal, 3);
  if (!series) return 0;
  part->fingerprint = seriesFingerprint(*series);
  Expected<SlicePart> joined = joinSliceParts(*series, {*part}, {"in.part"});
  if (!joined) {
    if (joined.message().find("slice") == std::string::npos && joined.message().find("in.part") == std::string::npos)
      fail("a refused join does not say why");
    return 0;
  }
  if (joined->sliceCount != series->sliceCount || joined->blockCount() != part->blockCount())
    fail("the join has another size than the series");
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace vorn;
  using namespace vorn::fuzz;
  const std::string path = scratchFile("in.part");
  writeFile(path, data, size);
  Expected<MapRunPart> part = readMapRunPart(path);
  if (!part) {
    note("  refused: %s", part.message().c_str());
    return otherRunPart(path, data, size);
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
