/*
 * Converts a Series to and from the series file. Fixed-offset encoders and decoders move each
 * header field between bytes and the struct. readSeriesFile checks the signature, the length and
 * the counts before it allocates and reads the pixel block. The writers check the series, build
 * one of two header variants, and send header and pixels through writeFileAtomically. Pixels are
 * copied raw on little-endian hosts and converted value by value elsewhere, so the file's byte
 * order does not depend on the host.
 */
#include "series/series_file.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>

#include "series/atomic_file.h"

namespace vorn {

namespace {

// Low byte first, as every multi-byte field and pixel is stored: 0x01020304 becomes the bytes 04
// 03 02 01.
void putU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
// A signed value is stored as its two's-complement bits, so -1 becomes FF FF FF FF.
void putI32(uint8_t* p, int32_t v) { putU32(p, uint32_t(v)); }
void putI16(uint8_t* p, int16_t v) {
  p[0] = uint8_t(uint16_t(v));
  p[1] = uint8_t(uint16_t(v) >> 8);
}
// A float is stored as its raw 32-bit pattern, so getF32 gives back the same bits.
void putF32(uint8_t* p, float v) { putU32(p, std::bit_cast<uint32_t>(v)); }

uint32_t getU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
int32_t getI32(const uint8_t* p) { return int32_t(getU32(p)); }
// The bytes are joined in int and then cut to 16 bits, so FF 7F reads as 32767 and 00 80 as
// -32768.
int16_t getI16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }
float getF32(const uint8_t* p) { return std::bit_cast<float>(getU32(p)); }

template <std::size_t W>
void putText(uint8_t* p, const TextField<W>& t) {
  // Text is copied at full width, including bytes after the first NUL, so a decode followed by an
  // encode gives the field back byte for byte.
  std::memcpy(p, t.data(), W);
}
template <std::size_t W>
void getText(const uint8_t* p, TextField<W>& t) {
  std::memcpy(t.data(), p, W);
}

// Fields from offset 482 on (extraFloat at 478 is written by the caller).
void encodeFieldsFrom482(const Series& s, uint8_t* h) {
  namespace o = series_offset;
  putI32(h + o::extraInt1, s.extraInt1);
  putI32(h + o::extraInt2, s.extraInt2);
  putF32(h + o::echoTime, s.echoTime);
  putF32(h + o::repetitionTime, s.repetitionTime);
  putF32(h + o::spacingX, s.spacingX);
  putF32(h + o::spacingY, s.spacingY);
  putF32(h + o::spacingZ, s.spacingZ);
  putText(h + o::patientName, s.patientName);
  // Each date is three consecutive 4-byte integers: examDate fills 535 ... 546 and ends where
  // examHour begins.
  for (int i = 0; i < 3; ++i) putI32(h + o::examDate + 4 * i, s.examDate[i]);
  putI32(h + o::examHour, s.examHour);
  putI32(h + o::examMinute, s.examMinute);
  putI32(h + o::examTimeExtra, s.examTimeExtra);
  for (int i = 0; i < 3; ++i) putI32(h + o::birthDate + 4 * i, s.birthDate[i]);
  putText(h + o::extraText7, s.extraText7);
  putText(h + o::extraText5, s.extraText5);
  putText(h + o::slText, s.slText);
  putText(h + o::fovText, s.fovText);
  putI32(h + o::sliceCount, s.sliceCount);
  putI32(h + o::dynamicCount, s.dynamicCount);
  putI32(h + o::matrixSize, s.matrixSize);
  // colourTableIndex, windowLower and windowUpper are the only 2-byte fields; the other numbers
  // here take 4 bytes.
  putI16(h + o::colourTableIndex, s.colourTableIndex);
  putI32(h + o::mosaicRows, s.mosaicRows);
  putI32(h + o::mosaicColumns, s.mosaicColumns);
  putI32(h + o::firstImage, s.firstImage);
  putI16(h + o::windowLower, s.windowLower);
  putI16(h + o::windowUpper, s.windowUpper);
}

// The path goes on the first line and the reason on the second.
std::string unexpectedFormat(const std::string& path, const std::string& why) {
  return "Unexpected file format: " + path + "\n" + why;
}

// Lets FilePtr close the file on every return path of the readers.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Rewinds so that the header read that follows starts at byte 0. If a seek fails, this returns -1
// (ftell also gives -1 on failure), and readSeriesFile then reports a file shorter than a header.
int64_t fileSizeOf(std::FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(f);
  if (std::fseek(f, 0, SEEK_SET) != 0) return -1;
  return size;
}

}  // namespace

std::vector<uint8_t> encodeSeriesHeader(const Series& s) {
  std::vector<uint8_t> h(kSeriesHeaderSize, 0);
  std::memcpy(h.data(), kSeriesSignature, kSeriesSignatureSize);
  // Covers bytes 10 ... 477, the whole gap between the signature and extraFloat, with the
  // character '0'; the other bytes are all written below.
  std::memset(h.data() + series_offset::padding, '0', 468);
  putF32(h.data() + series_offset::extraFloat, s.extraFloat);
  encodeFieldsFrom482(s, h.data());
  return h;
}

// Differs from encodeSeriesHeader only in bytes 10 ... 481, which keep the zeros the vector starts
// with.
std::vector<uint8_t> encodeSeriesHeaderZeroPadded(const Series& s) {
  std::vector<uint8_t> h(kSeriesHeaderSize, 0);
  std::memcpy(h.data(), kSeriesSignature, kSeriesSignatureSize);
  encodeFieldsFrom482(s, h.data());
  return h;
}

void decodeSeriesHeader(const uint8_t* h, Series& s) {
  namespace o = series_offset;
  // The signature is copied without comparison; seriesSignature is exactly 10 bytes wide, so no
  // terminator is added.
  std::memcpy(s.seriesSignature.data(), h, kSeriesSignatureSize);
  s.extraFloat = getF32(h + o::extraFloat);
  s.extraInt1 = getI32(h + o::extraInt1);
  s.extraInt2 = getI32(h + o::extraInt2);
  s.echoTime = getF32(h + o::echoTime);
  s.repetitionTime = getF32(h + o::repetitionTime);
  s.spacingX = getF32(h + o::spacingX);
  s.spacingY = getF32(h + o::spacingY);
  s.spacingZ = getF32(h + o::spacingZ);
  getText(h + o::patientName, s.patientName);
  for (int i = 0; i < 3; ++i) s.examDate[i] = getI32(h + o::examDate + 4 * i);
  s.examHour = getI32(h + o::examHour);
  s.examMinute = getI32(h + o::examMinute);
  s.examTimeExtra = getI32(h + o::examTimeExtra);
  for (int i = 0; i < 3; ++i) s.birthDate[i] = getI32(h + o::birthDate + 4 * i);
  getText(h + o::extraText7, s.extraText7);
  getText(h + o::extraText5, s.extraText5);
  getText(h + o::slText, s.slText);
  getText(h + o::fovText, s.fovText);
  s.sliceCount = getI32(h + o::sliceCount);
  s.dynamicCount = getI32(h + o::dynamicCount);
  s.matrixSize = getI32(h + o::matrixSize);
  s.colourTableIndex = getI16(h + o::colourTableIndex);
  s.mosaicRows = getI32(h + o::mosaicRows);
  s.mosaicColumns = getI32(h + o::mosaicColumns);
  s.firstImage = getI32(h + o::firstImage);
  s.windowLower = getI16(h + o::windowLower);
  s.windowUpper = getI16(h + o::windowUpper);
}

Status checkSeriesCounts(int32_t n, int32_t s, int32_t d, int64_t fileSize, const std::string& path) {
  if (n <= 0 || s <= 0 || d <= 0) {
    return Status::failure(unexpectedFormat(
        path, "The header announces " + std::to_string(s) + " slices, " + std::to_string(d) +
                  " dynamics and a matrix of " + std::to_string(n) + "; all must be positive."));
  }
  // __int128 holds the product even at the largest int32 counts (below 2^125). For example, N =
  // 256, S = 20, D = 1 gives 2 621 440 bytes.
  const __int128 bytes = __int128(n) * n * s * d * 2;
  // The limit is 2^31 - 1 bytes, so at most 1 073 741 823 pixels.
  if (bytes > std::numeric_limits<int32_t>::max()) {
    return Status::failure(unexpectedFormat(path, "The announced pixel block is larger than 2 GB."));
  }
  // A negative fileSize skips this test. Otherwise the header and the block must fit: 623 + 2 621
  // 440 = 2 622 063 bytes at least. Longer files pass.
  if (fileSize >= 0 && int64_t(kSeriesHeaderSize) + int64_t(bytes) > fileSize) {
    return Status::failure(unexpectedFormat(
        path, "The pixel block is shorter than announced: " + std::to_string(int64_t(bytes)) +
                  " bytes expected, " + std::to_string(fileSize - int64_t(kSeriesHeaderSize)) +
                  " present."));
  }
  return Status::success();
}

void decodePixels(const uint8_t* bytes, std::size_t count, int16_t* values) {
  // On a little-endian host the file layout is the memory layout, so one copy of count * 2 bytes
  // does the conversion.
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(values, bytes, count * 2);
  } else {
    for (std::size_t i = 0; i < count; ++i) values[i] = getI16(bytes + 2 * i);
  }
}

void encodePixels(const int16_t* values, std::size_t count, uint8_t* bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes, values, count * 2);
  } else {
    for (std::size_t i = 0; i < count; ++i) putI16(bytes + 2 * i, values[i]);
  }
}

Expected<Series> readSeriesHeader(const std::string& path) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) return Expected<Series>::failure("Cannot open " + path, true);
  // A stack buffer: a header-only read allocates no pixels, and its counts are returned unchecked.
  uint8_t header[kSeriesHeaderSize];
  if (std::fread(header, 1, kSeriesHeaderSize, file.get()) != kSeriesHeaderSize) {
    return Expected<Series>::failure(
        unexpectedFormat(path, "The file is shorter than a series header (623 bytes)."));
  }
  Series s;
  decodeSeriesHeader(header, s);
  return s;
}

Expected<Series> readSeriesFile(const std::string& path) {
  std::error_code ec;
  // The error_code overload does not throw. A missing path or a directory both fail here.
  if (!std::filesystem::is_regular_file(path, ec)) {
    return Expected<Series>::failure("File not found: " + path, true);
  }
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) return Expected<Series>::failure("Cannot open " + path, false);
  const int64_t size = fileSizeOf(file.get());
  uint8_t header[kSeriesHeaderSize] = {};
  // Zero-initialised, so a short read leaves no indeterminate bytes for the signature test.
  const std::size_t headerRead = std::fread(header, 1, kSeriesHeaderSize, file.get());
  // A file that does not start with the signature (a text file named .img, a damaged
  // series) is told apart from a series cut short, and told to the user.
  if (headerRead >= kSeriesSignatureSize && std::memcmp(header, kSeriesSignature, kSeriesSignatureSize) != 0) {
    return Expected<Series>::failure(notSeriesFileText(path));
  }
  // Reached by files of under 10 bytes or with a matching signature; a short read and a reported
  // size below 623 both fail.
  if (size < int64_t(kSeriesHeaderSize) || headerRead != kSeriesHeaderSize) {
    return Expected<Series>::failure(
        unexpectedFormat(path, "The file is shorter than a series header (623 bytes)."));
  }
  Series s;
  decodeSeriesHeader(header, s);
  if (Status st = checkSeriesCounts(s.matrixSize, s.sliceCount, s.dynamicCount, size, path); !st) {
    return Expected<Series>::failure(st.message);
  }
  // Fits size_t: checkSeriesCounts has limited the byte count to 2^31 - 1.
  const std::size_t count = std::size_t(s.valueCount());
  // Two zero values follow the counted ones. recomputeRange and the writers use only valueCount
  // values.
  s.pixels.assign(count + 2, 0);
  if constexpr (std::endian::native == std::endian::little) {
    // fread counts whole 2-byte elements, so a file that ends inside a value is a read error too.
    if (std::fread(s.pixels.data(), 2, count, file.get()) != count) {
      return Expected<Series>::failure(unexpectedFormat(path, "Read error in the pixel block."));
    }
  } else {
    std::vector<uint8_t> bytes(count * 2);
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
      return Expected<Series>::failure(unexpectedFormat(path, "Read error in the pixel block."));
    }
    decodePixels(bytes.data(), count, s.pixels.data());
  }
  // Only the range is derived; the stored window and layout fields stay as the file gives them.
  s.recomputeRange();
  return s;
}

namespace {

// Writes `header` and the N*N*S*D pixels of `s` through a temporary file.
Status writeHeaderAndPixels(const std::string& path, const std::vector<uint8_t>& header, const Series& s) {
  const int64_t count = s.valueCount();
  // The lambda writes the header and then the pixels, and returns false on the first short write.
  return writeFileAtomically(path, [&](std::FILE* f) {
    if (std::fwrite(header.data(), 1, header.size(), f) != header.size()) return false;
    if constexpr (std::endian::native == std::endian::little) {
      // Exactly valueCount values are written, so the two spare values of a read series are never
      // saved.
      return std::fwrite(s.pixels.data(), 2, std::size_t(count), f) == std::size_t(count);
    } else {
      std::vector<uint8_t> bytes(std::size_t(count) * 2);
      encodePixels(s.pixels.data(), std::size_t(count), bytes.data());
      return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    }
  });
}

Status checkWritable(const std::string& path, const Series& s) {
  const int64_t count = s.valueCount();
  // pixels may hold more values than the counts (the two spares after a read), but not fewer.
  if (s.matrixSize <= 0 || s.sliceCount <= 0 || s.dynamicCount <= 0 || int64_t(s.pixels.size()) < count) {
    return Status::failure("Cannot write " + path + ": the series is empty or incomplete.");
  }
  // The same 2^31 - 1 byte limit that checkSeriesCounts applies when reading.
  if (count * 2 > std::numeric_limits<int32_t>::max()) {
    return Status::failure("Cannot write " + path + ": the series is larger than 2 GB.");
  }
  return Status::success();
}

}  // namespace

Status writeSeriesFile(const std::string& path, Series& s) {
  if (Status st = checkWritable(path, s); !st) return st;
  Status st = writeHeaderAndPixels(path, encodeSeriesHeader(s), s);
  // The range is recomputed only after a successful write. This is why the series is taken by
  // non-const reference.
  if (st) s.recomputeRange();
  return st;
}

Status writeSeriesFileZeroPadded(const std::string& path, const Series& s) {
  if (Status st = checkWritable(path, s); !st) return st;
  // The range is not updated, so the series can stay const.
  return writeHeaderAndPixels(path, encodeSeriesHeaderZeroPadded(s), s);
}

Series newSeries(int32_t matrixSize, int32_t sliceCount, int32_t dynamicCount) {
  Series s;
  s.matrixSize = matrixSize;
  s.sliceCount = sliceCount;
  s.dynamicCount = dynamicCount;
  s.ownsPixels = true;
  // 1 here, where a default Series holds 0.
  s.extraInt1 = 1;
  s.extraInt2 = 1;
  s.windowLower = 0;
  s.windowUpper = 4096;
  s.colourTableIndex = 1;
  s.firstImage = 0;
  s.mosaicColumns = 1;
  s.mosaicRows = 1;
  // The 10 signature bytes, without terminator, as readSeriesFile would fill them from a file.
  std::memcpy(s.seriesSignature.data(), kSeriesSignature, kSeriesSignatureSize);
  return s;
}

}  // namespace vorn
