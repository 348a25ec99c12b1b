/*
 * Saves the results of per-pixel runs done on a range of slices and joins them into whole-series
 * results. A CEST map run is stored as a MapRunPart (version 1); WASABI and cest-asym runs are
 * stored as a SlicePart (version 2), which is a list of double blocks with one value per pixel
 * plus run constants and totals. Writers go through PartWriter, which writes little-endian
 * whatever the host's byte order. Readers first read the fixed header, check that its counts
 * predict the file's size, and only then read the whole file through the bounds-checked
 * PartReader. Each part carries a fingerprint of the source series and a hashed description of its
 * settings. The join functions refuse parts of another series or of other settings, require every
 * slice to be held exactly once, and copy each part's slices into place.
 */
#include "cest/map_run_part.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "cest/components.h"
#include "series/atomic_file.h"
#include "series/derived_path.h"

namespace vorn {

namespace {

// Both part formats begin with these bytes. The version that follows tells a map run part
// (kVersion) from a slice part (kSlicePartVersion), as partFileVersion reads it.
constexpr char kMagic[8] = {'V', 'O', 'R', 'N', 'P', 'A', 'R', 'T'};
constexpr uint32_t kVersion = 1;
// Caps every stored text at 64 KiB. The readers use the same cap to bound a file's size before
// they allocate anything.
constexpr uint32_t kMaxText = 1u << 16;
// Header counts above these limits are refused as corrupt before any size is computed from them.
constexpr int32_t kMaxMatrix = 4096;
constexpr int32_t kMaxSlices = 4096;

// Little-endian byte writer into a file.
class PartWriter {
 public:
  // The FILE stays owned by the caller. ok_ records the first failed write, and every later write
  // is skipped, so the caller checks ok() once at the end.
  explicit PartWriter(std::FILE* f) : f_(f) {}
  bool ok() const { return ok_; }
  void bytes(const void* p, std::size_t n) {
    if (ok_ && n > 0) ok_ = std::fwrite(p, 1, n, f_) == n;
  }
  // Writes the value's bit pattern lowest byte first, so a uint32_t 1 goes out as 01 00 00 00 on
  // any host.
  template <class T>
  void number(T v) {
    using U = std::make_unsigned_t<T>;
    const U u = std::bit_cast<U>(v);
    uint8_t b[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i) b[i] = uint8_t(u >> (8 * i));
    bytes(b, sizeof b);
  }
  // A double is stored as its 64-bit pattern, which PartReader::real turns back into the same
  // double.
  void number(double v) { number(std::bit_cast<int64_t>(v)); }
  // A text is a uint32_t length followed by its bytes, with no terminator.
  void text(const std::string& s) {
    number(uint32_t(s.size()));
    bytes(s.data(), s.size());
  }
  template <class T>
  void array(const std::vector<T>& values) {
    // On a little-endian host, the vector's memory already has the file's layout, so it goes out
    // in one write. vector<bool> is kept off this path because it has no data().
    if constexpr (std::endian::native == std::endian::little && !std::is_same_v<T, bool>) {
      bytes(values.data(), values.size() * sizeof(T));
    } else {
      for (const T& v : values) number(v);
    }
  }

 private:
  std::FILE* f_;
  bool ok_ = true;
};

// Little-endian reader of a whole part file held in memory; every read is bounds-checked.
class PartReader {
 public:
  // Only a reference is kept, so the vector must outlive the reader. Once a read fails, ok_ stays
  // false, number returns T{} and every later read fails too.
  explicit PartReader(const std::vector<uint8_t>& data) : data_(data) {}
  bool ok() const { return ok_; }
  std::size_t left() const { return data_.size() - at_; }
  bool bytes(void* p, std::size_t n) {
    // The length is checked before at_ moves, so at_ never passes the end of the data.
    if (!ok_ || n > left()) return ok_ = false;
    if (n > 0) std::memcpy(p, data_.data() + at_, n);
    at_ += n;
    return true;
  }
  template <class T>
  T number() {
    using U = std::make_unsigned_t<T>;
    uint8_t b[sizeof(T)] = {};
    if (!bytes(b, sizeof b)) return T{};
    U u = 0;
    // Rebuilds the value lowest byte first, the mirror of PartWriter::number.
    for (std::size_t i = 0; i < sizeof(T); ++i) u |= U(b[i]) << (8 * i);
    return std::bit_cast<T>(u);
  }
  double real() { return std::bit_cast<double>(number<int64_t>()); }
  bool text(std::string& s) {
    const uint32_t n = number<uint32_t>();
    // A corrupt length fails here, because it is checked against kMaxText and the bytes left
    // before any string is allocated.
    if (!ok_ || n > kMaxText || n > left()) return ok_ = false;
    s.assign(reinterpret_cast<const char*>(data_.data() + at_), n);
    at_ += n;
    return true;
  }
  template <class T>
  bool array(std::vector<T>& values, std::size_t count) {
    // The division avoids the overflow that count * sizeof(T) could cause, and the vector is
    // resized only after the check.
    if (!ok_ || count > left() / sizeof(T)) return ok_ = false;
    values.resize(count);
    if constexpr (std::endian::native == std::endian::little) {
      return bytes(values.data(), count * sizeof(T));
    } else {
      for (T& v : values) {
        if constexpr (std::is_same_v<T, double>)
          v = real();
        else
          v = number<T>();
      }
      return ok_;
    }
  }

 private:
  const std::vector<uint8_t>& data_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// Bytes of the per-pixel arrays of a part of P pixels, D dynamics and C components.
int64_t pixelBytes(int64_t pixels, int32_t d, int32_t c) {
  // The terms follow the arrays in the order writeMapRunPart writes them: 3C values of 2 bytes, 2,
  // C values of 2, a results row of 8-byte values, 1, 8 and 2 bytes per pixel. For example, C = 2
  // gives 29 + 8 × resultsRowLength bytes per pixel.
  return pixels * (2 * 3 * int64_t(c) + 2 + 2 * int64_t(c) + 8 * resultsRowLength(d, c) + 1 + 8 + 2);
}

// Copies `slices` slices of `blocks` blocks of a part (N*N*s each) into the whole
// (N*N*S each) from slice `first` on.
template <class T>
void placeBlocks(std::vector<T>& whole, const std::vector<T>& part, int64_t blocks, int64_t area, int32_t first,
                 int32_t slices, int32_t total, int64_t unit = 1) {
  // Each block is stored slice after slice, with area × unit values per slice. With area 4, a part
  // of 2 slices from slice 1, and 3 slices in total, the part's block 1 (values 8 to 15) lands at
  // 12 + 4 = 16 to 23 of the whole.
  const int64_t partBlock = area * slices * unit;
  const int64_t wholeBlock = area * total * unit;
  for (int64_t b = 0; b < blocks; ++b)
    std::copy_n(part.begin() + b * partBlock, partBlock, whole.begin() + b * wholeBlock + area * first * unit);
}

// Which part holds each slice of a join: refuses a slice held twice and, at the end, a
// slice held by no part.
class SliceCover {
 public:
  // -1 marks a slice no part holds yet, and a negative slice count gives an empty cover. add
  // indexes cover_ without a range check, so first + count must not pass the slice total. The
  // readers check this against sliceTotal, and the joins check that sliceTotal equals the series'
  // slice count before calling add.
  explicit SliceCover(int32_t slices) : cover_(std::size_t(std::max(slices, 0)), -1) {}
  template <class Name>
  Status add(int32_t first, int32_t count, std::size_t part, const Name& name) {
    for (int32_t k = first; k < first + count; ++k) {
      // A slice met twice names both the part that took it first and the part now claiming it.
      if (cover_[std::size_t(k)] >= 0)
        return Status::failure("Slice " + std::to_string(k) + " is in both " +
                               name(std::size_t(cover_[std::size_t(k)])) + " and " + name(part));
      cover_[std::size_t(k)] = int(part);
    }
    return {};
  }
  Status complete() const {
    for (std::size_t k = 0; k < cover_.size(); ++k)
      if (cover_[k] < 0) return Status::failure("No part holds slice " + std::to_string(k));
    return {};
  }

 private:
  std::vector<int> cover_;
};

}  // namespace

// Accepts "A:B", or "A" alone as A:A. For example, "2:5" gives slices 2 to 5 and "7" gives slice 7
// only. Only digits are accepted, so there is no sign. The limit of 9 digits keeps the value
// within int32_t.
Expected<SliceRange> parseSliceRange(const std::string& text, int32_t sliceCount) {
  using Result = Expected<SliceRange>;
  const auto parse = [](const std::string& word, int32_t& out) {
    if (word.empty() || word.size() > 9 || word.find_first_not_of("0123456789") != std::string::npos) return false;
    out = int32_t(std::strtol(word.c_str(), nullptr, 10));
    return true;
  };
  SliceRange range;
  const std::size_t colon = text.find(':');
  const bool ok = colon == std::string::npos
                      ? parse(text, range.first) && parse(text, range.last)
                      : parse(text.substr(0, colon), range.first) && parse(text.substr(colon + 1), range.last);
  if (!ok) return Result::failure("--slices needs A:B, the first and last slice numbered from 0: " + text);
  if (range.first > range.last) return Result::failure("--slices " + text + ": the first slice comes after the last");
  // With sliceCount 10, "3:10" is refused and the message lists slices 0 ... 9.
  if (range.last >= sliceCount)
    return Result::failure("--slices " + text + ": the series has slices 0 ... " + std::to_string(sliceCount - 1));
  return range;
}

// Pixels are stored slice after slice, perSlice values per slice. Range 2:3 keeps values 2 ×
// perSlice up to 4 × perSlice. tail counts the values stored beyond valueCount(), and they are
// copied unchanged to the end.
Series seriesSlices(const Series& series, SliceRange range) {
  Series part = series;
  const int64_t perSlice = series.pixelsPerImage() * series.dynamicCount;
  const int64_t tail = int64_t(series.pixels.size()) - series.valueCount();
  part.sliceCount = range.count();
  part.pixels.assign(series.pixels.begin() + perSlice * range.first,
                     series.pixels.begin() + perSlice * (range.last + 1));
  // A series read from a file carries two values after its pixels; keep them.
  if (tail > 0) part.pixels.insert(part.pixels.end(), series.pixels.end() - tail, series.pixels.end());
  return part;
}

namespace {

// One value per pixel, area values per slice. There is no bounds check, so the range must lie
// within the slices the vector holds.
template <typename T>
std::vector<T> slicesOf(const std::vector<T>& values, int32_t matrixSize, SliceRange range) {
  const int64_t area = int64_t(matrixSize) * matrixSize;
  return std::vector<T>(values.begin() + area * range.first, values.begin() + area * (range.last + 1));
}

}  // namespace

std::vector<double> pixelSlices(const std::vector<double>& values, int32_t matrixSize, SliceRange range) {
  return slicesOf(values, matrixSize, range);
}

std::vector<uint8_t> pixelSlices(const std::vector<uint8_t>& values, int32_t matrixSize, SliceRange range) {
  return slicesOf(values, matrixSize, range);
}

// The same FNV-1a steps as TextHash, run over the three dimensions (4 bytes each, lowest first)
// and then the low 16 bits of each pixel value. Only the first valueCount() values count, so any
// stored tail does not affect it. A join recomputes this from the series it is given, so changed
// dimensions or pixels make the parts refused.
uint64_t seriesFingerprint(const Series& series) {
  uint64_t h = 14695981039346656037ull;
  const auto mix = [&h](uint8_t b) {
    h ^= b;
    h *= 1099511628211ull;
  };
  for (int32_t v : {series.matrixSize, series.sliceCount, series.dynamicCount})
    for (int i = 0; i < 4; ++i) mix(uint8_t(uint32_t(v) >> (8 * i)));
  const int64_t count = std::min<int64_t>(series.valueCount(), int64_t(series.pixels.size()));
  for (int64_t i = 0; i < count; ++i) {
    const uint16_t v = uint16_t(series.pixels[std::size_t(i)]);
    mix(uint8_t(v));
    mix(uint8_t(v >> 8));
  }
  return h;
}

namespace {

// FNV-1a over text.
class TextHash {
 public:
  // The 0xff step ends each piece, so the pieces "ab","c" and "a","bc" feed different byte
  // sequences.
  void add(const std::string& text) {
    for (const char ch : text) {
      h_ ^= uint8_t(ch);
      h_ *= 1099511628211ull;
    }
    h_ ^= 0xff;  // separates one piece from the next
    h_ *= 1099511628211ull;
  }
  // A number goes in as "%.17g" text. That is enough digits for a double to be read back exactly,
  // so changing any value changes the hash, and the hash does not depend on byte order.
  void add(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    add(std::string(text));
  }
  // The length goes in first, so lists of different lengths with matching leading values still
  // hash differently.
  template <class T>
  void addAll(const std::vector<T>& values) {
    add(double(values.size()));
    for (const T& v : values) add(double(v));
  }
  uint64_t value() const { return h_; }

 private:
  uint64_t h_ = 14695981039346656037ull;
};

// Every setting of a protocol that changes a fit: its dynamics, offsets and M0 weighting.
void addProtocol(TextHash& h, const CestProtocol& p) {
  // M0 settings and point offsets are all hashed, so parts fitted with different offset lists or
  // M0 weights never join.
  h.add(double(p.dynamicCount));
  h.addAll(p.m0Dynamics);
  h.add(double(p.firstSaturated));
  h.addAll(p.pointDynamics);
  h.addAll(p.pointOffsets);
  h.addAll(p.m0Before);
  h.addAll(p.m0After);
  h.addAll(p.m0Weight);
  h.add(p.m0Mean ? 1.0 : 0.0);
}

// A pixel mask of the run (parts made with other masks must not be joined); nothing
// without one, so runs without a mask keep their descriptions.
void addFitMask(TextHash& h, const std::shared_ptr<const std::vector<uint8_t>>& mask) {
  // The mask's bytes go in as one piece, so a change to any one pixel of the mask changes the
  // hash.
  if (!mask) return;
  h.add("pixel mask");
  h.add(std::string(mask->begin(), mask->end()));
}

}  // namespace

// Hashes every setting that changes the fit, then writes a readable summary with the hash as 16
// hex digits. Joins compare descriptions as whole strings, so parts join only when all hashed
// settings match.
std::string mapRunDescription(const MapRunSettings& run) {
  const ComponentSettings& s = run.settings;
  const MapRunOptions& o = run.options;
  TextHash h;
  h.add(double(s.componentCount));
  h.add(s.rangeStart);
  h.add(s.rangeEnd);
  // Bounded by kMaxComponents as well, so a larger componentCount cannot read past the
  // per-component arrays.
  for (int c = 0; c < s.componentCount && c < kMaxComponents; ++c) {
    h.add(s.componentName[c]);
    for (double v : {s.amplitudeLower[c], s.amplitude[c], s.amplitudeUpper[c], s.frequencyLower[c], s.frequency[c],
                     s.frequencyUpper[c], s.widthLower[c], s.width[c], s.widthUpper[c]})
      h.add(v);
  }
  // Steps and tolerance are hashed as 0 when the run is not a pyramid, so leftover values in
  // unused settings do not split the descriptions.
  h.add(run.pyramid ? double(run.pyramidSteps) : 0.0);
  h.add(run.pyramid ? run.pyramidTolerance : 0.0);
  h.add(o.frequencyCorrection ? 1.0 : 0.0);
  h.add(double(int(o.b0Start)));
  h.add(o.maskS0Fraction);
  h.add(o.b0Spline ? 1.0 : 0.0);
  // The B0 search range is hashed only when the spline is used, for the same reason.
  if (o.b0Spline) {
    h.add(o.b0Search.from);
    h.add(o.b0Search.to);
    h.add(o.b0Search.step);
  }
  if (o.protocol) {
    addProtocol(h, *o.protocol);
  } else {
    h.add("even grid");
  }
  if (o.b0Map)
    h.addAll(*o.b0Map);
  else
    h.add("no B0 map");
  addFitMask(h, o.fitMask);
  if (!o.acquiredArea.empty())
    for (int32_t v : {o.acquiredArea.rowOffset, o.acquiredArea.columnOffset, o.acquiredArea.rows, o.acquiredArea.columns})
      h.add(double(v));

  // The longest summary the choices can give (about 90 characters with the hash) fits in 160.
  char text[160];
  std::snprintf(text, sizeof text, "%s run, %d components, %s, %s%s [%016llx]", run.pyramid ? "pyramid" : "plain",
                s.componentCount, o.protocol ? "offset list" : "even grid",
                o.b0Map      ? "B0 map"
                : o.b0Spline ? "spline B0"
                             : (o.frequencyCorrection ? "frequency correction" : "no frequency correction"),
                o.maskS0Fraction > 0 ? ", M0 mask" : "", static_cast<unsigned long long>(h.value()));
  return text;
}

// Range 0:3 gives the suffix "---slices-0-3.part" after derivedPath.
std::string mapRunPartPath(const std::string& seriesPath, SliceRange range) {
  return derivedPath(seriesPath,
                     "---slices-" + std::to_string(range.first) + "-" + std::to_string(range.last) + ".part");
}

// The array sizes are checked against the result's dimensions first, so the file has exactly the
// layout whose size readMapRunPart predicts.
Status writeMapRunPart(const std::string& path, const MapRunPart& part) {
  const MapRunResult& r = part.result;
  const std::size_t p = std::size_t(r.matrixSize) * std::size_t(r.matrixSize) * std::size_t(std::max(r.sliceCount, 0));
  const std::size_t c = std::size_t(std::max(r.componentCount, 0));
  if (r.parameterMaps.size() != 3 * c * p || r.sumOfSquaresMap.size() != p || r.asymmetryMaps.size() != c * p ||
      r.resultsTable.values.size() != p * std::size_t(resultsRowLength(r.dynamicCount, r.componentCount)) ||
      r.fitted.size() != p || r.b0Shift.size() != p || r.stopReason.size() != p)
    return Status::failure("Cannot write " + path + ": the map run is incomplete");
  // The header is 52 bytes: the magic (8), the version (4), eight int32_t values (32) and the
  // fingerprint (8). Then come the description and one text per component, with a missing name
  // written as an empty text, then the arrays and finally pixelFits.
  return writeFileAtomically(path, [&](std::FILE* f) {
    PartWriter out(f);
    out.bytes(kMagic, sizeof kMagic);
    out.number(kVersion);
    for (int32_t v : {r.matrixSize, part.sliceTotal, part.firstSlice, r.sliceCount, r.dynamicCount, r.componentCount,
                      int32_t(r.pyramid ? 1 : 0), r.pointCount})
      out.number(v);
    out.number(part.fingerprint);
    out.text(part.description);
    for (int c = 0; c < r.componentCount; ++c)
      out.text(c < int(part.componentNames.size()) ? part.componentNames[std::size_t(c)] : std::string());
    out.array(r.parameterMaps);
    out.array(r.sumOfSquaresMap);
    out.array(r.asymmetryMaps);
    out.array(r.resultsTable.values);
    out.array(r.fitted);
    out.array(r.b0Shift);
    out.array(r.stopReason);
    out.number(r.pixelFits);
    // A failed write anywhere in the lambda shows up here through the latched ok().
    return out.ok();
  });
}

// Reads a part in two passes. The first reads the header only and checks that its counts match the
// file's size. The second reads the whole file, and after the texts exactly the predicted number
// of array bytes must remain.
Expected<MapRunPart> readMapRunPart(const std::string& path) {
  using Result = Expected<MapRunPart>;
  const std::string bad = "Not a map part file of vorn-cli cest-maps --slices: " + path;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return Result::failure("Cannot read the map part " + path);
  const auto size = std::filesystem::file_size(path, ec);
  // The header is small; the counts it gives must account for the rest of the file exactly
  // before the whole file is read.
  std::ifstream in(path, std::ios::binary);
  // Reads at most 60 bytes. A file shorter than the 52-byte header runs out in PartReader and is
  // refused as not a part.
  std::vector<uint8_t> head(std::size_t(std::min<std::uintmax_t>(size, 60)));
  // ec also catches a failure of file_size above, whose result is then not used.
  if (ec || !in || !in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size())))
    return Result::failure("Cannot read the map part " + path);
  PartReader h(head);
  char magic[8] = {};
  h.bytes(magic, sizeof magic);
  if (!h.ok() || std::memcmp(magic, kMagic, sizeof magic) != 0 || h.number<uint32_t>() != kVersion)
    return Result::failure(bad);
  MapRunPart part;
  MapRunResult& r = part.result;
  r.matrixSize = h.number<int32_t>();
  part.sliceTotal = h.number<int32_t>();
  part.firstSlice = h.number<int32_t>();
  r.sliceCount = h.number<int32_t>();
  r.dynamicCount = h.number<int32_t>();
  r.componentCount = h.number<int32_t>();
  const int32_t pyramid = h.number<int32_t>();
  r.pointCount = h.number<int32_t>();
  part.fingerprint = h.number<uint64_t>();
  // Requires at least 3 dynamics and fewer points than dynamics. The first slice plus the slice
  // count must stay within sliceTotal, which SliceCover::add relies on when the part is joined.
  if (!h.ok() || r.matrixSize < 1 || r.matrixSize > kMaxMatrix || part.sliceTotal < 1 || part.sliceTotal > kMaxSlices ||
      r.sliceCount < 1 || part.firstSlice < 0 || part.firstSlice > part.sliceTotal - r.sliceCount ||
      r.dynamicCount < 3 || r.dynamicCount > kMaxDynamics || r.componentCount < 1 ||
      r.componentCount > kMaxComponents || (pyramid != 0 && pyramid != 1) || r.pointCount < 0 ||
      r.pointCount > r.dynamicCount - 1)
    return Result::failure(bad);
  r.pyramid = pyramid == 1;
  const int64_t pixels = int64_t(r.matrixSize) * r.matrixSize * r.sliceCount;
  // The + 8 is the pixelFits count that follows the arrays. With N = 64, 2 slices and C = 1,
  // pixels = 8192 and arrays = 8192 × (21 + 8 × row length) + 8.
  const int64_t arrays = pixelBytes(pixels, r.dynamicCount, r.componentCount) + 8;
  // Header and names take at most 56 + (C + 1) * (4 + 64 KiB); anything beyond the arrays
  // and that is not a part file.
  const int64_t textRoom = int64_t(r.componentCount + 1) * (4 + kMaxText);
  // The lower bound leaves no room for texts, so the exact check comes after the texts are read.
  if (int64_t(size) < 52 + arrays || int64_t(size) > 52 + arrays + textRoom) return Result::failure(bad);

  std::vector<uint8_t> data(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size())))
    return Result::failure("Cannot read the map part " + path);
  PartReader f(data);
  f.bytes(magic, sizeof magic);
  // Skips the version and the eight header values already checked: nine 4-byte numbers.
  for (int i = 0; i < 9; ++i) f.number<int32_t>();
  f.number<uint64_t>();
  f.text(part.description);
  part.componentNames.resize(std::size_t(r.componentCount));
  for (std::string& name : part.componentNames) f.text(name);
  // After the texts, the remaining bytes must equal the predicted array bytes exactly, which also
  // catches texts of the wrong length.
  if (!f.ok() || int64_t(f.left()) != arrays) return Result::failure(bad);
  const std::size_t p = std::size_t(pixels);
  r.resultsTable.componentCount = r.componentCount;
  r.resultsTable.matrixSize = r.matrixSize;
  r.resultsTable.sliceCount = r.sliceCount;
  r.resultsTable.dynamicCount = r.dynamicCount;
  f.array(r.parameterMaps, p * 3 * std::size_t(r.componentCount));
  f.array(r.sumOfSquaresMap, p);
  f.array(r.asymmetryMaps, p * std::size_t(r.componentCount));
  f.array(r.resultsTable.values, p * std::size_t(r.resultsTable.rowLength()));
  f.array(r.fitted, p);
  f.array(r.b0Shift, p);
  f.array(r.stopReason, p);
  r.pixelFits = f.number<int64_t>();
  // Any byte left over means the file does not match its header.
  if (!f.ok() || f.left() != 0) return Result::failure(bad);
  return part;
}

// Every part must match the series (fingerprint, slice total, dynamics, matrix) and the first part
// (description, component names, pyramid, point count, components). SliceCover then requires each
// slice to be held exactly once. Only after that are the whole arrays allocated, zeroed, and
// filled slice range by slice range.
Expected<MapRunResult> joinMapRunParts(const Series& series, const std::vector<MapRunPart>& parts,
                                       const std::vector<std::string>& partNames) {
  using Result = Expected<MapRunResult>;
  if (parts.empty()) return Result::failure("No map parts to join");
  const auto name = [&](std::size_t i) {
    // A part without a given name is called by its place, starting from 1.
    return i < partNames.size() ? partNames[i] : "part " + std::to_string(i + 1);
  };
  const int32_t s = series.sliceCount;
  const uint64_t fingerprint = seriesFingerprint(series);
  const MapRunPart& first = parts.front();
  SliceCover cover(s);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const MapRunPart& p = parts[i];
    const MapRunResult& r = p.result;
    if (p.fingerprint != fingerprint || p.sliceTotal != s || r.dynamicCount != series.dynamicCount ||
        r.matrixSize != series.matrixSize)
      return Result::failure(name(i) + " is a part of another series (or of this one before it changed)");
    if (p.description != first.description || p.componentNames != first.componentNames ||
        r.pyramid != first.result.pyramid || r.pointCount != first.result.pointCount ||
        r.matrixSize != first.result.matrixSize || r.componentCount != first.result.componentCount)
      return Result::failure(name(i) + " was fitted with other settings than " + name(0));
    if (Status st = cover.add(p.firstSlice, r.sliceCount, i, name); !st) return Result::failure(st.message);
  }
  if (Status st = cover.complete(); !st) return Result::failure(st.message);

  try {
    const int32_t n = first.result.matrixSize;
    const int32_t d = first.result.dynamicCount;
    const int32_t c = first.result.componentCount;
    const int64_t area = int64_t(n) * n;
    const std::size_t count = std::size_t(area * s);
    MapRunResult whole;
    whole.matrixSize = n;
    whole.sliceCount = s;
    whole.dynamicCount = d;
    whole.componentCount = c;
    whole.pyramid = first.result.pyramid;
    whole.pointCount = first.result.pointCount;
    whole.parameterMaps.assign(count * 3 * std::size_t(c), 0);
    whole.sumOfSquaresMap.assign(count, 0);
    whole.asymmetryMaps.assign(count * std::size_t(c), 0);
    whole.resultsTable.componentCount = c;
    whole.resultsTable.matrixSize = n;
    whole.resultsTable.sliceCount = s;
    whole.resultsTable.dynamicCount = d;
    const int64_t row = whole.resultsTable.rowLength();
    whole.resultsTable.values.assign(count * std::size_t(row), 0.0);
    whole.fitted.assign(count, 0);
    whole.b0Shift.assign(count, 0.0);
    whole.stopReason.assign(count, 0);
    for (const MapRunPart& p : parts) {
      const MapRunResult& r = p.result;
      const int32_t at = p.firstSlice, slices = r.sliceCount;
      placeBlocks(whole.parameterMaps, r.parameterMaps, 3 * c, area, at, slices, s);
      placeBlocks(whole.sumOfSquaresMap, r.sumOfSquaresMap, 1, area, at, slices, s);
      placeBlocks(whole.asymmetryMaps, r.asymmetryMaps, c, area, at, slices, s);
      // A results row has row values per pixel, so the unit passed makes whole rows move together.
      placeBlocks(whole.resultsTable.values, r.resultsTable.values, 1, area, at, slices, s, row);
      placeBlocks(whole.fitted, r.fitted, 1, area, at, slices, s);
      placeBlocks(whole.b0Shift, r.b0Shift, 1, area, at, slices, s);
      placeBlocks(whole.stopReason, r.stopReason, 1, area, at, slices, s);
      // Each pixel is fitted in exactly one part, so summing the parts' counts gives the count for
      // the whole series.
      whole.pixelFits += r.pixelFits;
    }
    return whole;
  } catch (const std::bad_alloc&) {
    return Result::failure(kNotEnoughMemory);
  }
}

// ---- parts of the other per-pixel runs ---------------------------------------------------

namespace {

// The slice part header is 48 bytes: the magic, the version, seven int32_t values and the
// fingerprint (kSlicePartHead). Blocks, constants and totals are stored as 8-byte values.
constexpr uint32_t kSlicePartVersion = 2;
constexpr int32_t kMaxBlocks = 1 << 16;
constexpr int32_t kMaxConstants = 1 << 16;
constexpr int32_t kMaxTotals = 64;
constexpr std::size_t kSlicePartHead = 8 + 4 + 7 * 4 + 8;

}  // namespace

// The kind goes into the name, so parts of different run kinds for the same range get different
// files.
std::string slicePartPath(const std::string& seriesPath, const std::string& kind, SliceRange range) {
  return derivedPath(
      seriesPath, "---" + kind + "-slices-" + std::to_string(range.first) + "-" + std::to_string(range.last) + ".part");
}

// Reads only the magic and the little-endian version, so the caller can choose between
// readMapRunPart and readSlicePart. A file shorter than 12 bytes fails the read.
Expected<int> partFileVersion(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return Expected<int>::failure("Cannot read the part " + path);
  std::ifstream in(path, std::ios::binary);
  uint8_t head[12] = {};
  if (!in || !in.read(reinterpret_cast<char*>(head), sizeof head) || std::memcmp(head, kMagic, sizeof kMagic) != 0)
    return Expected<int>::failure("Not a map part file of vorn-cli --slices: " + path);
  const uint32_t version =
      uint32_t(head[8]) | uint32_t(head[9]) << 8 | uint32_t(head[10]) << 16 | uint32_t(head[11]) << 24;
  if (version != kVersion && version != kSlicePartVersion)
    return Expected<int>::failure("Not a map part file of vorn-cli --slices: " + path);
  return int(version);
}

// The blocks must be a whole number of per-pixel blocks, and both texts must stay within kMaxText,
// the limit readSlicePart assumes when it bounds the file's size.
Status writeSlicePart(const std::string& path, const SlicePart& part) {
  const int64_t pixels = part.pixelCount();
  if (pixels <= 0 || int64_t(part.blocks.size()) % pixels != 0 || part.kind.size() > kMaxText ||
      part.description.size() > kMaxText)
    return Status::failure("Cannot write " + path + ": the run is incomplete");
  return writeFileAtomically(path, [&](std::FILE* f) {
    PartWriter out(f);
    out.bytes(kMagic, sizeof kMagic);
    out.number(kSlicePartVersion);
    for (int32_t v : {part.matrixSize, part.sliceTotal, part.firstSlice, part.sliceCount, int32_t(part.blockCount()),
                      int32_t(part.constants.size()), int32_t(part.totals.size())})
      out.number(v);
    out.number(part.fingerprint);
    out.text(part.kind);
    out.text(part.description);
    out.array(part.constants);
    out.array(part.totals);
    out.array(part.blocks);
    return out.ok();
  });
}

// Reads a part in the same two passes as readMapRunPart, using the 48-byte header.
Expected<SlicePart> readSlicePart(const std::string& path) {
  using Result = Expected<SlicePart>;
  const std::string bad = "Not a map part file of vorn-cli wasabi or cest-asym --slices: " + path;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return Result::failure("Cannot read the part " + path);
  const auto size = std::filesystem::file_size(path, ec);
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> head(std::size_t(std::min<std::uintmax_t>(size, kSlicePartHead)));
  if (ec || !in || !in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size())))
    return Result::failure("Cannot read the part " + path);
  PartReader h(head);
  char magic[8] = {};
  h.bytes(magic, sizeof magic);
  if (!h.ok() || std::memcmp(magic, kMagic, sizeof magic) != 0 || h.number<uint32_t>() != kSlicePartVersion)
    return Result::failure(bad);
  SlicePart part;
  part.matrixSize = h.number<int32_t>();
  part.sliceTotal = h.number<int32_t>();
  part.firstSlice = h.number<int32_t>();
  part.sliceCount = h.number<int32_t>();
  const int32_t blocks = h.number<int32_t>(), constants = h.number<int32_t>(), totals = h.number<int32_t>();
  part.fingerprint = h.number<uint64_t>();
  if (!h.ok() || part.matrixSize < 1 || part.matrixSize > kMaxMatrix || part.sliceTotal < 1 ||
      part.sliceTotal > kMaxSlices || part.sliceCount < 1 || part.firstSlice < 0 ||
      part.firstSlice > part.sliceTotal - part.sliceCount || blocks < 1 || blocks > kMaxBlocks || constants < 0 ||
      constants > kMaxConstants || totals < 0 || totals > kMaxTotals)
    return Result::failure(bad);
  // The counts must account for the file's size (up to the two texts) before it is read.
  const int64_t values = int64_t(blocks) * part.pixelCount() + constants + totals;
  const int64_t arrays = 8 * values;
  // The cap of 2^40 values keeps 8 × values from overflowing. The lower bound counts the two text
  // lengths (8 bytes) with empty texts, and the upper bound counts both texts at their longest.
  if (values > (int64_t(1) << 40) || int64_t(size) < int64_t(kSlicePartHead) + 8 + arrays ||
      int64_t(size) > int64_t(kSlicePartHead) + 2 * (4 + int64_t(kMaxText)) + arrays)
    return Result::failure(bad);
  // Allocating a buffer as large as the file may fail, so the allocation is reported as a failure
  // instead of escaping as an exception.
  try {
    std::vector<uint8_t> data(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size())))
      return Result::failure("Cannot read the part " + path);
    PartReader f(data);
    f.bytes(magic, sizeof magic);
    // Skips the version and the seven header values, eight 4-byte numbers in all.
    for (int i = 0; i < 8; ++i) f.number<int32_t>();
    f.number<uint64_t>();
    f.text(part.kind);
    f.text(part.description);
    if (!f.ok() || int64_t(f.left()) != arrays) return Result::failure(bad);
    f.array(part.constants, std::size_t(constants));
    f.array(part.totals, std::size_t(totals));
    f.array(part.blocks, std::size_t(blocks) * std::size_t(part.pixelCount()));
    if (!f.ok() || f.left() != 0) return Result::failure(bad);
  } catch (const std::bad_alloc&) {
    return Result::failure(kNotEnoughMemory);
  }
  return part;
}

// Checks each part as joinMapRunParts does, and in addition requires one run kind and identical
// constants. The joined part looks like a single part covering every slice: its first slice is 0
// and it carries the series' fingerprint. Its totals are the sums of the parts' totals.
Expected<SlicePart> joinSliceParts(const Series& series, const std::vector<SlicePart>& parts,
                                   const std::vector<std::string>& partNames) {
  using Result = Expected<SlicePart>;
  if (parts.empty()) return Result::failure("No parts to join");
  const auto name = [&](std::size_t i) {
    return i < partNames.size() ? partNames[i] : "part " + std::to_string(i + 1);
  };
  const int32_t s = series.sliceCount;
  const uint64_t fingerprint = seriesFingerprint(series);
  const SlicePart& first = parts.front();
  SliceCover cover(s);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const SlicePart& p = parts[i];
    if (p.fingerprint != fingerprint || p.sliceTotal != s || p.matrixSize != series.matrixSize)
      return Result::failure(name(i) + " is a part of another series (or of this one before it changed)");
    if (p.kind != first.kind)
      return Result::failure(name(i) + " is a part of a " + p.kind + " run, " + name(0) + " of a " + first.kind +
                             " run");
    if (p.description != first.description || p.constants != first.constants ||
        p.totals.size() != first.totals.size() || p.blockCount() != first.blockCount())
      return Result::failure(name(i) + " was fitted with other settings than " + name(0));
    if (Status st = cover.add(p.firstSlice, p.sliceCount, i, name); !st) return Result::failure(st.message);
  }
  if (Status st = cover.complete(); !st) return Result::failure(st.message);

  try {
    SlicePart whole;
    whole.kind = first.kind;
    whole.matrixSize = first.matrixSize;
    whole.sliceTotal = s;
    whole.firstSlice = 0;
    whole.sliceCount = s;
    whole.fingerprint = fingerprint;
    whole.description = first.description;
    whole.constants = first.constants;
    whole.totals.assign(first.totals.size(), 0.0);
    const int64_t blocks = first.blockCount();
    const int64_t area = int64_t(first.matrixSize) * first.matrixSize;
    whole.blocks.assign(std::size_t(blocks * area * s), 0.0);
    for (const SlicePart& p : parts) {
      placeBlocks(whole.blocks, p.blocks, blocks, area, p.firstSlice, p.sliceCount, s);
      // Totals are per-part counts, such as the WASABI fitted count, so the sum is the count for
      // the whole series.
      for (std::size_t t = 0; t < p.totals.size(); ++t) whole.totals[t] += p.totals[t];
    }
    return whole;
  } catch (const std::bad_alloc&) {
    return Result::failure(kNotEnoughMemory);
  }
}

namespace {

// Appends `values` to a part's blocks.
template <class T>
void appendBlocks(SlicePart& part, const std::vector<T>& values) {
  part.blocks.insert(part.blocks.end(), values.begin(), values.end());
}

// Blocks b ... b + count - 1 of a part as values of type T; false (and nothing usable) when
// a value is not one of T, as in a part file that was not written from such a run.
template <class T>
bool takeBlocks(const SlicePart& part, int64_t b, int64_t count, std::vector<T>& out) {
  const int64_t p = part.pixelCount();
  out.resize(std::size_t(p * count));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double v = part.blocks[std::size_t(b * p) + i];
    if constexpr (std::is_integral_v<T>) {
      // For an integer T, a value out of range, a fraction, or NaN (every comparison fails) is
      // refused. For int16_t, for example, 40000 and 3.5 fail, while -2 passes.
      if (!(v >= double(std::numeric_limits<T>::min()) && v <= double(std::numeric_limits<T>::max())) ||
          v != std::trunc(v))
        return false;
    } else if constexpr (std::is_same_v<T, float>) {
      // For a float T, only finite values too large for float are refused. NaN and infinities pass
      // unchanged.
      if (std::isfinite(v) && std::fabs(v) > double(std::numeric_limits<float>::max())) return false;
    }
    out[i] = T(v);
  }
  return true;
}

// Sets neither the fingerprint nor the description.
SlicePart emptyPart(const char* kind, int32_t matrixSize, int32_t sliceCount) {
  SlicePart part;
  part.kind = kind;
  part.matrixSize = matrixSize;
  part.sliceTotal = sliceCount;
  part.sliceCount = sliceCount;
  return part;
}

// Gives "what [hash]" with the hash as 16 hex digits, the same form as mapRunDescription's
// summary.
std::string describe(const char* what, const TextHash& h) {
  char text[200];
  std::snprintf(text, sizeof text, "%s [%016llx]", what, static_cast<unsigned long long>(h.value()));
  return text;
}

}  // namespace

// The WASABI fit is hashed through its protocol, its saturation values, its M0 fraction and its
// mask, so parts differing in any of these are not joined.
std::string wasabiRunDescription(const CestProtocol& protocol, const WasabiSaturation& saturation,
                                 const WasabiRunOptions& options) {
  TextHash h;
  addProtocol(h, protocol);
  h.add(saturation.b1);
  h.add(saturation.tp);
  h.add(saturation.freq);
  h.add(options.maskS0Fraction);
  addFitMask(h, options.fitMask);
  return describe(options.maskS0Fraction > 0 ? "WASABI run, M0 mask" : "WASABI run", h);
}

// Six blocks in a fixed order: b0, rB1, c, d, sum of squares, stop code. The fitted count is the
// only total, so joinSliceParts adds it up over the parts.
SlicePart wasabiPart(const WasabiMaps& maps) {
  SlicePart part = emptyPart(kWasabiPartKind, maps.matrixSize, maps.sliceCount);
  for (const std::vector<double>* values : {&maps.b0, &maps.rB1, &maps.c, &maps.d, &maps.sumOfSquares})
    appendBlocks(part, *values);
  appendBlocks(part, maps.stopCode);
  part.totals = {double(maps.fittedCount)};
  return part;
}

Expected<WasabiMaps> wasabiMapsFromPart(const SlicePart& part) {
  // Requires exactly six blocks, one total and no constants, which is the layout wasabiPart
  // produces.
  if (part.kind != kWasabiPartKind || part.blockCount() != 6 || int64_t(part.blocks.size()) != 6 * part.pixelCount() ||
      part.totals.size() != 1 || !part.constants.empty())
    return Expected<WasabiMaps>::failure("The parts are not of a WASABI run");
  WasabiMaps maps;
  maps.matrixSize = part.matrixSize;
  maps.sliceCount = part.sliceCount;
  if (!takeBlocks(part, 0, 1, maps.b0) || !takeBlocks(part, 1, 1, maps.rB1) || !takeBlocks(part, 2, 1, maps.c) ||
      !takeBlocks(part, 3, 1, maps.d) || !takeBlocks(part, 4, 1, maps.sumOfSquares) ||
      !takeBlocks(part, 5, 1, maps.stopCode) || !(part.totals[0] >= 0 && part.totals[0] <= double(part.pixelCount())))
    return Expected<WasabiMaps>::failure("The parts are not of a WASABI run");
  maps.fittedCount = int64_t(part.totals[0]);
  return maps;
}

// The B0 mode is hashed as its number. The search range is hashed only for the spline, and the B0
// map only in map mode with a map present.
std::string asymmetryRunDescription(const CestProtocol& protocol, const AsymmetryOptions& options) {
  TextHash h;
  addProtocol(h, protocol);
  h.addAll(options.at);
  h.add(double(int(options.b0)));
  if (options.b0 == AsymmetryB0::Spline) {
    h.add(options.search.from);
    h.add(options.search.to);
    h.add(options.search.step);
  }
  if (options.b0 == AsymmetryB0::Map && options.b0Map)
    h.addAll(*options.b0Map);
  else
    h.add("no B0 map");
  h.add(options.maskS0Fraction);
  addFitMask(h, options.fitMask);
  // Any mode other than Map and None is labelled as the spline.
  const char* b0 = options.b0 == AsymmetryB0::Map ? "B0 map" : options.b0 == AsymmetryB0::None ? "no B0" : "spline B0";
  return describe((std::string("MTRasym run, ") + b0 + (options.maskS0Fraction > 0 ? ", M0 mask" : "")).c_str(), h);
}

// The constants are laid out as [A, the A offsets of `at`, the point offsets, the spline flag].
// The blocks follow: evaluated, b0, then zCorrected, then mtrAsym, zNegative and zPositive.
// asymmetryResultFromPart expects 2 + points + 3A blocks.
SlicePart asymmetryPart(const AsymmetryResult& result, bool splineShift) {
  SlicePart part = emptyPart(kAsymmetryPartKind, result.matrixSize, result.sliceCount);
  part.constants.push_back(double(result.at.size()));
  part.constants.insert(part.constants.end(), result.at.begin(), result.at.end());
  part.constants.insert(part.constants.end(), result.pointOffsets.begin(), result.pointOffsets.end());
  part.constants.push_back(splineShift ? 1.0 : 0.0);
  appendBlocks(part, result.evaluated);
  appendBlocks(part, result.b0);
  appendBlocks(part, result.zCorrected);
  appendBlocks(part, result.mtrAsym);
  appendBlocks(part, result.zNegative);
  appendBlocks(part, result.zPositive);
  return part;
}

Expected<AsymmetryPartResult> asymmetryResultFromPart(const SlicePart& part) {
  using Result = Expected<AsymmetryPartResult>;
  const Result notAsymmetry = Result::failure("The parts are not of an MTRasym run");
  const std::vector<double>& k = part.constants;
  // k[0] is A. Requiring 1 ≤ A ≤ size - 2 leaves room for A offsets and the flag.
  if (part.kind != kAsymmetryPartKind || k.size() < 2 || !part.totals.empty() || !(k[0] >= 1.0) ||
      k[0] > double(k.size() - 2))
    return notAsymmetry;
  // Example: k = [2, 2.0, 3.5, -3.5, 0, 3.5, 1] gives a = 2 and points = 3, so 2 + 3 + 6 = 11
  // blocks are needed, and splineShift is true.
  const int64_t a = int64_t(k[0]), points = int64_t(k.size()) - 2 - a;
  // double(a) != k[0] refuses a fractional count such as 1.5. The flag must be exactly 0 or 1.
  if (double(a) != k[0] || points < 1 || (k.back() != 0.0 && k.back() != 1.0) ||
      part.blockCount() != 2 + points + 3 * a || int64_t(part.blocks.size()) != part.blockCount() * part.pixelCount())
    return notAsymmetry;
  AsymmetryPartResult out;
  AsymmetryResult& r = out.result;
  r.matrixSize = part.matrixSize;
  r.sliceCount = part.sliceCount;
  r.at.assign(k.begin() + 1, k.begin() + 1 + a);
  // The point offsets lie between the `at` list and the final flag.
  r.pointOffsets.assign(k.begin() + 1 + a, k.end() - 1);
  out.splineShift = k.back() == 1.0;
  if (!takeBlocks(part, 0, 1, r.evaluated) || !takeBlocks(part, 1, 1, r.b0) ||
      !takeBlocks(part, 2, points, r.zCorrected) || !takeBlocks(part, 2 + points, a, r.mtrAsym) ||
      !takeBlocks(part, 2 + points + a, a, r.zNegative) || !takeBlocks(part, 2 + points + 2 * a, a, r.zPositive))
    return notAsymmetry;
  return out;
}

}  // namespace vorn
