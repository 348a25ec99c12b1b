#pragma once
// The results file of a map run ("%s---res.cfl"): the component count C as a signed
// 32-bit value, then N*N*S rows of L = 2D + 3C - 2 doubles, all little-endian. Row w
// (w = slice*N*N + row*N + column) holds the D-1 offsets, the D-1 Z values and the 3C
// fitted parameters (amplitude, frequency, width per component) of pixel w.
// N, S and D are not stored: they come from the series the file belongs to.

#include <cstdint>
#include <string>
#include <vector>

#include "series/result.h"

namespace vorn {

// Doubles per row.
inline int64_t resultsRowLength(int32_t dynamicCount, int32_t componentCount) {
  return 2 * int64_t(dynamicCount) + 3 * int64_t(componentCount) - 2;
}
// Size in bytes of the file for a series of N, S, D and C components.
int64_t resultsFileSize(int32_t matrixSize, int32_t sliceCount, int32_t dynamicCount, int32_t componentCount);

struct ResultsTable {
  int32_t componentCount = 0;
  int32_t matrixSize = 0;
  int32_t sliceCount = 0;
  int32_t dynamicCount = 0;
  std::vector<double> values;  // rows of rowLength()

  int64_t rowLength() const { return resultsRowLength(dynamicCount, componentCount); }
  int64_t rowCount() const { return int64_t(matrixSize) * matrixSize * sliceCount; }
  const double* row(int64_t w) const { return values.data() + w * rowLength(); }
  double* row(int64_t w) { return values.data() + w * rowLength(); }
};

// "Failed to create results file %s" / "Failed to read results file %s"
std::string resultsCreateFailedText(const std::string& path);
std::string resultsReadFailedText(const std::string& path);

// Writes the count and the whole table (through a temporary file); the failure carries
// "Failed to create results file <path>".
Status writeResultsFile(const std::string& path, const ResultsTable& table);

// Reads a results file for a series of N, S, D. The file must hold a count of 1 ... 20
// and exactly the length the series requires for that count; anything else (a file of
// another series, a truncated file) is refused with "Failed to read results file <path>"
// before anything is allocated.
Expected<ResultsTable> readResultsFile(const std::string& path, int32_t matrixSize, int32_t sliceCount,
                                       int32_t dynamicCount);

}  // namespace vorn
