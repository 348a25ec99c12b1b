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

#include <cstdint>
#include <string>
#include <vector>

#include "cest/cest_maps.h"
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

}  // namespace vorn
