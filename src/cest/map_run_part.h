#pragma once
// A map run split over slices: each part fits a range of slices of one series (possibly
// on another machine) and stores its buffers in a part file; the parts of every slice
// joined give the buffers of one whole run, so the outputs written from them are the
// same, byte for byte, as those of a run over the whole series.
//
// Part file (little endian): "VORNPART", version 1, N, S, first slice, slices of the
// part, D, C, pyramid flag, point count (int32 each), the series fingerprint (uint64),
// the run description and the C component names (each a uint32 length and its bytes),
// then for the part's N*N*s pixels: 3C parameter blocks, the sums of squares and C
// asymmetry blocks (int16), the results rows (double), the fitted flags (uint8), the B0
// shifts (double), the stop codes (int16), and the solver run count (int64).
//
// The other per-pixel runs (wasabi, cest-asym) split the same way into a part file of
// version 2 (little endian): "VORNPART", version 2, N, S, first slice, slices of the part,
// B, K, T (int32 each), the series fingerprint (uint64), the kind of run and the run
// description (each a uint32 length and its bytes), then K constants, T totals and B
// blocks of the part's N*N*s pixels (double each: every value these runs keep, integers
// and floats alike, is a double exactly). The join places the blocks, checks that the
// constants are equal and adds the totals.

#include <cstdint>
#include <string>
#include <vector>

#include "cest/asymmetry_maps.h"
#include "cest/cest_maps.h"
#include "cest/wasabi.h"
#include "series/result.h"
#include "series/series.h"

namespace vorn {

// A slice range "A:B": slices A to B of the series, both included, numbered from 0.
struct SliceRange {
  int32_t first = 0;
  int32_t last = 0;
  int32_t count() const { return last - first + 1; }
};
// Reads "A:B" (or "A" for one slice); refuses anything else, A > B, or a range that
// does not lie within the S slices of the series.
Expected<SliceRange> parseSliceRange(const std::string& text, int32_t sliceCount);

// The series of the slices in `range` only (every dynamic of each); the header stays.
Series seriesSlices(const Series& series, SliceRange range);
// The values of `range` from N*N*S per-pixel values (a B0 map).
std::vector<double> pixelSlices(const std::vector<double>& values, int32_t matrixSize, SliceRange range);
std::vector<uint8_t> pixelSlices(const std::vector<uint8_t>& values, int32_t matrixSize, SliceRange range);

// Identifies the pixels of a series (FNV-1a over N, S, D and every value), so that parts
// of another series or of an edited one are refused.
uint64_t seriesFingerprint(const Series& series);

// What a run fits with, as the parts of one run must share it: a short summary and a
// fingerprint of every setting that changes a fit (component table and range, kind of
// run, frequency correction or spline B0, protocol, the whole B0 map, M0 mask); not the
// threads.
std::string mapRunDescription(const MapRunSettings& run);

struct MapRunPart {
  int32_t sliceTotal = 0;  // S of the whole series
  int32_t firstSlice = 0;
  uint64_t fingerprint = 0;
  // What the part was fitted with (options that change the fit); every part of a join
  // must carry the same text.
  std::string description;
  std::vector<std::string> componentNames;
  MapRunResult result;  // of the part's slices only (sliceCount = slices of the part)
};

// The part file name beside the series: "%s---slices-A-B.part".
std::string mapRunPartPath(const std::string& seriesPath, SliceRange range);

Status writeMapRunPart(const std::string& path, const MapRunPart& part);
// Refuses a file that is not a part file or whose counts do not add up to its size,
// before anything large is allocated; the message names the file.
Expected<MapRunPart> readMapRunPart(const std::string& path);

// The whole run from parts of `series`: every slice exactly once, every part of this
// series (fingerprint, N, S, D) and of one run (description, components, pyramid, points),
// in any order. The message names the first fault (a missing or doubled slice, a part of
// another series or run).
Expected<MapRunResult> joinMapRunParts(const Series& series, const std::vector<MapRunPart>& parts,
                                       const std::vector<std::string>& partNames);

// A part of a per-pixel run other than the Lorentzian maps (see the top of this file).
struct SlicePart {
  std::string kind;  // the subcommand that wrote it: "wasabi", "cest-asym"
  int32_t matrixSize = 0;
  int32_t sliceTotal = 0;  // S of the whole series
  int32_t firstSlice = 0;
  int32_t sliceCount = 0;  // slices of the part
  uint64_t fingerprint = 0;
  std::string description;
  std::vector<double> constants;  // the same in every part of a run (offsets of the maps)
  std::vector<double> totals;     // summed over the parts (counts of fitted pixels)
  std::vector<double> blocks;     // blockCount() blocks of N*N*sliceCount values

  int64_t pixelCount() const { return int64_t(matrixSize) * matrixSize * sliceCount; }
  int64_t blockCount() const { return pixelCount() > 0 ? int64_t(blocks.size()) / pixelCount() : 0; }
};

inline constexpr char kWasabiPartKind[] = "wasabi";
inline constexpr char kAsymmetryPartKind[] = "cest-asym";

// The part file name of a run of `kind` beside the series: "%s---KIND-slices-A-B.part", so
// that the parts of several kinds of run on one series do not overwrite each other.
std::string slicePartPath(const std::string& seriesPath, const std::string& kind, SliceRange range);

// The version of a part file, 1 (cest-maps) or 2 (SlicePart), or a failure naming the
// file when it is not a part file.
Expected<int> partFileVersion(const std::string& path);

Status writeSlicePart(const std::string& path, const SlicePart& part);
// Refuses a file that is not a version 2 part file or whose counts do not add up to its
// size, before anything large is allocated; the message names the file.
Expected<SlicePart> readSlicePart(const std::string& path);
// The whole run from parts of `series`, under the same conditions as joinMapRunParts: every
// slice exactly once, every part of this series and of one run (kind, description, constants
// and block count).
Expected<SlicePart> joinSliceParts(const Series& series, const std::vector<SlicePart>& parts,
                                   const std::vector<std::string>& partNames);

// What a WASABI run fits with: the protocol's offsets and M0s, the saturation and the M0 mask.
std::string wasabiRunDescription(const CestProtocol& protocol, const WasabiSaturation& saturation,
                                 const WasabiRunOptions& options);
// The maps of a WASABI run as a part (blocks B0, rB1, c, d, sum of squares, stop code; the
// count of fitted pixels as a total), and back; the way back refuses a part of another kind.
SlicePart wasabiPart(const WasabiMaps& maps);
Expected<WasabiMaps> wasabiMapsFromPart(const SlicePart& part);

// What an asymmetry run fits with: the protocol, the offsets, where B0 comes from (the
// whole map), the search grid and the M0 mask.
std::string asymmetryRunDescription(const CestProtocol& protocol, const AsymmetryOptions& options);
// The result of an asymmetry run as a part (constants: the offsets A, the saturated offsets
// and whether the spline estimated B0; blocks: evaluated, B0, Z_corr per saturated offset,
// MTRasym, Z(-a), Z(+a) per offset a), and back.
SlicePart asymmetryPart(const AsymmetryResult& result, bool splineShift);
struct AsymmetryPartResult {
  AsymmetryResult result;
  bool splineShift = false;
};
Expected<AsymmetryPartResult> asymmetryResultFromPart(const SlicePart& part);

}  // namespace vorn
