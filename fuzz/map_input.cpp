// Fuzz harness: a NIfTI volume given to a CEST command as --b0-map FILE or --mask FILE.
// The first byte chooses the series the map must fit (bit 0: the map's own matrix is the
// acquired one of a squared series, else the series is its own square; bit 1: one slice
// more than the map has, which must be refused; bit 2: gzipped), the rest is the file.
// The series' matrix and slices come from the header's dimensions, so that most inputs
// reach the placement. An accepted map covers every pixel of the series exactly once;
// a mask holds only 0 and 1.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cest/cest_nifti_maps.h"
#include "fuzz_support.h"
#include "io/nifti/float_nifti.h"
#include "series/series_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace vorn;
  using namespace vorn::fuzz;
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  clearScratch();
  const std::string path = scratchFile((mode & 4) ? "map.nii.gz" : "map.nii");
  if (mode & 4) {
    const std::vector<uint8_t> packed = gzipBytes(data, size);
    writeFile(path, packed.data(), packed.size());
  } else {
    writeFile(path, data, size);
  }
  // dim[1 ... 3] of the header (little-endian; a swapped header simply gives other sizes).
  int16_t dim[4] = {1, 1, 1, 1};
  if (size >= 48) std::memcpy(dim, data + 40, sizeof dim);
  const int32_t nx = std::clamp<int32_t>(dim[1], 1, 128), ny = std::clamp<int32_t>(dim[2], 1, 128);
  const int32_t slices = std::clamp<int32_t>(dim[3], 1, 16) + ((mode & 2) ? 1 : 0);
  const int32_t n = std::max(nx, ny);
  const NiftiPlacement acquired = (mode & 1) ? NiftiPlacement::imported(nx, ny) : NiftiPlacement::square(n);

  const Expected<std::vector<double>> map = readNiftiOnSeriesPixels(path, n, slices, acquired, "The B0 map");
  if (!map) {
    if (map.message().empty()) fail("a refusal without a message");
    note("  refused: %s", map.message().c_str());
  } else {
    if (mode & 2) fail("a map of fewer slices than the series was accepted");
    if (map->size() != std::size_t(n) * n * slices) fail("the map does not cover the series");
    note("  %d x %d x %d read", n, n, slices);
  }

  // The same file as the mask of a square series of that size.
  Series series = newSeries(n, slices, 2);
  const Expected<std::vector<uint8_t>> mask = readFitMask(path, series, scratchFile("series.img"));
  if (mask) {
    if (mask->size() != std::size_t(n) * n * slices) fail("the mask does not cover the series");
    for (uint8_t v : *mask)
      if (v > 1) fail("a mask flag other than 0 and 1");
  }
  const Expected<std::vector<double>> b0 = readB0Map(path, series, scratchFile("series.img"));
  if (b0 && b0->size() != std::size_t(n) * n * slices) fail("the B0 map does not cover the series");
  return 0;
}
