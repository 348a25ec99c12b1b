// Fuzz harness: a CEST results file ("Load results") and the stored-fit display of one
// pixel (the Y key). Input: 4 bytes choosing the series the file is read for, then the
// file itself:
//   byte 0: matrix size N = 1 + b % 4      byte 1: slices S = 1 + b % 2
//   byte 2: dynamics D = 1 + b % 24        byte 3: the pixel (bit 7 set: a raw online
//   pixel index b & 0x3f - 8, which may lie outside the table; otherwise slice and
//   position from b & 0x3f; bit 6 also draws the components)
// The series' pixels are not read by either step, only its counts.

#include "app/cest_dialog_state.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace vorn;
  using namespace vorn::fuzz;
  if (size < 4) return 0;
  Series series;
  series.matrixSize = 1 + data[0] % 4;
  series.sliceCount = 1 + data[1] % 2;
  series.dynamicCount = 1 + data[2] % 24;
  series.pixels.assign(std::size_t(series.valueCount()) + 2, 0);
  series.recomputeRange();
  const std::string path = scratchFile("results.cfl");
  writeFile(path, data + 4, size - 4);

  CestDialogState analysis;
  analysis.open(series);
  analysis.cestDocument = &series;
  if (const Status st = analysis.loadResults(path, series); !st) {
    note("  refused: %s", st.message.c_str());
    return 0;
  }
  const int64_t area = int64_t(series.matrixSize) * series.matrixSize;
  const int pick = data[3] & 0x3f;
  if (data[3] & 0x80) {
    analysis.onlinePixel = pick - 8;
  } else {
    const int64_t slice = pick % series.sliceCount;
    analysis.onlinePixel = slice * series.dynamicCount * area + (pick / series.sliceCount) % area;
  }
  analysis.showComponents = (data[3] & 0x40) != 0;
  const Status shown = analysis.keyY(&series);
  note("  N %d S %d D %d C %d pixel %lld: %s", series.matrixSize, series.sliceCount, series.dynamicCount,
       analysis.componentCount, (long long)analysis.onlinePixel,
       shown ? analysis.fitSummary.c_str() : shown.message.c_str());
  return 0;
}
