/*
 * Converts a ResultsTable to the results-file layout and back, keeping the file little-endian on
 * any host. Writing passes a callback to writeFileAtomically that emits the 4-byte count and then
 * every double. Reading checks the count and the exact file size against the series dimensions
 * before it sizes the table and reads all doubles in one block.
 */
#include "cest/results_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "cest/components.h"
#include "series/atomic_file.h"

namespace vorn {

namespace {

void putLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint32_t getLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

int64_t resultsFileSize(int32_t n, int32_t s, int32_t d, int32_t c) {
  // Example: N=2, S=1, D=3, C=1 gives rows of 2*3+3-2 = 7 doubles and 4 rows, so 4 + 8*7*4 = 228
  // bytes.
  return 4 + 8 * resultsRowLength(d, c) * int64_t(n) * n * s;
}

std::string resultsCreateFailedText(const std::string& path) { return "Failed to create results file " + path; }
std::string resultsReadFailedText(const std::string& path) { return "Failed to read results file " + path; }

Status writeResultsFile(const std::string& path, const ResultsTable& table) {
  const Status st = writeFileAtomically(path, [&](std::FILE* f) {
    uint8_t head[4];
    putLE32(head, uint32_t(table.componentCount));
    if (std::fwrite(head, 1, 4, f) != 4) return false;
    // On a little-endian host the doubles in memory already match the file and are written in one
    // call; otherwise each value's bits are emitted byte by byte in batches of 4096 values.
    if constexpr (std::endian::native == std::endian::little) {
      return std::fwrite(table.values.data(), sizeof(double), table.values.size(), f) == table.values.size();
    } else {
      std::vector<uint8_t> bytes(8 * 4096);
      for (std::size_t i = 0; i < table.values.size();) {
        const std::size_t chunk = std::min<std::size_t>(4096, table.values.size() - i);
        for (std::size_t k = 0; k < chunk; ++k) {
          const uint64_t v = std::bit_cast<uint64_t>(table.values[i + k]);
          for (int b = 0; b < 8; ++b) bytes[8 * k + b] = uint8_t(v >> (8 * b));
        }
        if (std::fwrite(bytes.data(), 8, chunk, f) != chunk) return false;
        i += chunk;
      }
      return true;
    }
  });
  // Any write failure is replaced by the fixed creation message, so callers see one text whatever
  // went wrong.
  if (!st) return Status::failure(resultsCreateFailedText(path));
  return st;
}

Expected<ResultsTable> readResultsFile(const std::string& path, int32_t n, int32_t s, int32_t d) {
  const auto fail = [&] { return Expected<ResultsTable>::failure(resultsReadFailedText(path)); };
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return fail();
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || n < 1 || s < 1 || d < 2) return fail();
  std::ifstream in(path, std::ios::binary);
  uint8_t head[4];
  if (!in.read(reinterpret_cast<char*>(head), 4)) return fail();
  const int32_t c = int32_t(getLE32(head));
  if (c < 1 || c > kMaxComponents) return fail();
  // The exact size check catches truncated files and files of another series before the table is
  // allocated.
  if (int64_t(size) != resultsFileSize(n, s, d, c)) return fail();

  ResultsTable table;
  table.componentCount = c;
  table.matrixSize = n;
  table.sliceCount = s;
  table.dynamicCount = d;
  const std::size_t count = std::size_t(table.rowLength() * table.rowCount());
  table.values.resize(count);
  if (!in.read(reinterpret_cast<char*>(table.values.data()), std::streamsize(count * sizeof(double)))) return fail();
  // On big-endian hosts each value's eight bytes are reversed in place after the raw read.
  if constexpr (std::endian::native != std::endian::little) {
    for (double& v : table.values) {
      uint64_t bits = std::bit_cast<uint64_t>(v);
      uint64_t swapped = 0;
      for (int b = 0; b < 8; ++b) swapped |= ((bits >> (8 * b)) & 0xff) << (8 * (7 - b));
      v = std::bit_cast<double>(swapped);
    }
  }
  return table;
}

}  // namespace vorn
