#pragma once
// The series file (".img", signature "vorn__file"): a fixed 623-byte little-endian
// header followed by the N*N*S*D signed 16-bit pixels.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "series/result.h"
#include "series/series.h"

namespace vorn {

inline constexpr std::size_t kSeriesHeaderSize = 623;
inline constexpr char kSeriesSignature[] = "vorn__file";  // 10 bytes, no terminator in files
inline constexpr std::size_t kSeriesSignatureSize = 10;
// The refusal of a file that does not start with the signature: "FILE is not a vorn
// series file." with the file's path.
inline std::string notSeriesFileText(const std::string& path) { return path + " is not a vorn series file."; }

// A series the program makes (an import, a conversion, the sample) before its pixels:
// the counts, the extra header integers 1 and 1, the series signature, owning its
// pixels, and the display state at its defaults (window 0 ... 4096, colour table 1, first
// image 0, a 1 x 1 mosaic). Callers set what their source knows and the layout they want.
Series newSeries(int32_t matrixSize, int32_t sliceCount, int32_t dynamicCount);

// Byte offsets of the header fields.
namespace series_offset {
inline constexpr std::size_t padding = 10;  // 468 bytes
inline constexpr std::size_t extraFloat = 478;
inline constexpr std::size_t extraInt1 = 482;
inline constexpr std::size_t extraInt2 = 486;
inline constexpr std::size_t echoTime = 490;
inline constexpr std::size_t repetitionTime = 494;
inline constexpr std::size_t spacingX = 498;
inline constexpr std::size_t spacingY = 502;
inline constexpr std::size_t spacingZ = 506;
inline constexpr std::size_t patientName = 510;
inline constexpr std::size_t examDate = 535;
inline constexpr std::size_t examHour = 547;
inline constexpr std::size_t examMinute = 551;
inline constexpr std::size_t examTimeExtra = 555;
inline constexpr std::size_t birthDate = 559;
inline constexpr std::size_t extraText7 = 571;
inline constexpr std::size_t extraText5 = 578;
inline constexpr std::size_t slText = 583;
inline constexpr std::size_t fovText = 590;
inline constexpr std::size_t sliceCount = 593;
inline constexpr std::size_t dynamicCount = 597;
inline constexpr std::size_t matrixSize = 601;
inline constexpr std::size_t colourTableIndex = 605;
inline constexpr std::size_t mosaicRows = 607;
inline constexpr std::size_t mosaicColumns = 611;
inline constexpr std::size_t firstImage = 615;
inline constexpr std::size_t windowLower = 619;
inline constexpr std::size_t windowUpper = 621;
inline constexpr std::size_t pixels = 623;
}  // namespace series_offset

// The header as written by a save: signature, 468 '0' characters, the fields.
std::vector<uint8_t> encodeSeriesHeader(const Series& series);
// The header as written by the direct writer of imports: signature, 472 zero bytes
// (so extraFloat is 0), then the fields from offset 482 on.
std::vector<uint8_t> encodeSeriesHeaderZeroPadded(const Series& series);

// Reads every header field (and the signature into seriesSignature) from 623 bytes.
// The padding is not examined and the counts are not checked.
void decodeSeriesHeader(const uint8_t* header, Series& series);

// Checks counts read from a header: all positive and N*N*S*D*2 within int32.
// `fileSize` (if not negative) must hold the whole pixel block.
Status checkSeriesCounts(int32_t matrixSize, int32_t sliceCount, int32_t dynamicCount,
                         int64_t fileSize, const std::string& path);

// Converts between the file's little-endian pixel bytes and values, on any host.
void decodePixels(const uint8_t* bytes, std::size_t count, int16_t* values);
void encodePixels(const int16_t* values, std::size_t count, uint8_t* bytes);

// Opens a series file: the file must exist (else a silent failure), hold a whole
// header, start with the signature (else a silent failure), announce positive counts
// whose byte count fits in int32, and hold the whole pixel block. Counts are checked
// against the file length before anything is allocated. The pixel store gets two
// spare values; the range is recomputed.
Expected<Series> readSeriesFile(const std::string& path);

// Only the header of a series file (signature not compared), for readers that need
// the counts first. Fails when the file is shorter than a header.
Expected<Series> readSeriesHeader(const std::string& path);

// Writes the whole series (header with '0' padding, then N*N*S*D pixels) through a
// temporary file, so a failed write leaves the previous file intact; on success the
// range is recomputed.
Status writeSeriesFile(const std::string& path, Series& series);

// The direct writer of imports: the same file with the zero-padded header of
// encodeSeriesHeaderZeroPadded, also through a temporary file; the range is not touched.
Status writeSeriesFileZeroPadded(const std::string& path, const Series& series);

}  // namespace vorn
