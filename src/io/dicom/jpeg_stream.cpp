#include "io/dicom/jpeg_stream.h"

namespace vorn::dicom {

namespace {

constexpr uint8_t kSoi = 0xd8;
constexpr uint8_t kEoi = 0xd9;
constexpr uint8_t kSos = 0xda;
constexpr uint8_t kSofLs = 0xf7;

bool isRestart(uint8_t m) { return m >= 0xd0 && m <= 0xd7; }

// Frame headers of the DCT and lossless processes: C0-CF without DHT (C4), JPG (C8)
// and DAC (CC).
bool isJpegFrameHeader(uint8_t m) { return m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc; }

// The fragments read as one run of bytes; positions are indices into that run.
class Reader {
 public:
  explicit Reader(const std::vector<JpegFragment>& fragments) : fragments_(fragments) {
    std::size_t at = 0;
    for (const JpegFragment& f : fragments) {
      starts_.push_back(at);
      at += f.size;
    }
    size_ = at;
  }
  std::size_t size() const { return size_; }
  std::size_t fragmentCount() const { return fragments_.size(); }
  std::size_t fragmentStart(std::size_t f) const { return starts_[f]; }
  std::size_t fragmentEnd(std::size_t f) const { return starts_[f] + fragments_[f].size; }

  uint8_t at(std::size_t pos) {
    // Reads go forward nearly always: keep the fragment of the last read.
    if (pos < starts_[current_] || pos >= fragmentEnd(current_)) {
      current_ = 0;
      while (pos >= fragmentEnd(current_)) ++current_;
    }
    return fragments_[current_].data[pos - starts_[current_]];
  }

  // "byte 20 of fragment 1" (fragments counted from 1, bytes from 0).
  std::string where(std::size_t pos) const {
    std::size_t f = 0;
    while (f + 1 < fragments_.size() && pos >= starts_[f + 1]) ++f;
    return "byte " + std::to_string(pos - starts_[f]) + " of fragment " + std::to_string(f + 1);
  }

 private:
  const std::vector<JpegFragment>& fragments_;
  std::vector<std::size_t> starts_;
  std::size_t size_ = 0;
  std::size_t current_ = 0;
};

class Walker {
 public:
  Walker(Reader& in, JpegFamily family) : in_(in), family_(family) {}

  // Walks the stream that starts at `pos`; on success `pos` is just after its EOI.
  std::string stream(std::size_t& pos) {
    if (pos + 2 > in_.size() || in_.at(pos) != 0xff || in_.at(pos + 1) != kSoi) {
      return "no start-of-image marker at " + in_.where(pos);
    }
    pos += 2;
    bool frameSeen = false;
    bool scanSeen = false;
    for (;;) {
      if (pos >= in_.size()) return "no end-of-image marker";
      if (in_.at(pos) != 0xff) return "no marker at " + in_.where(pos);
      if (pos + 1 >= in_.size()) return "a marker cut off by the end of the data";
      if (in_.at(pos + 1) == 0xff) {
        // Fill bytes: encoders write them after image data (before EOI); before the first
        // scan they are where the toolkit's scan for the bit depth goes astray.
        if (!scanSeen) return "fill bytes before a marker at " + in_.where(pos);
        while (pos + 1 < in_.size() && in_.at(pos + 1) == 0xff) ++pos;
        if (pos + 1 >= in_.size()) return "a marker cut off by the end of the data";
      }
      const uint8_t marker = in_.at(pos + 1);
      const std::size_t markerAt = pos;
      pos += 2;
      if (marker == kEoi) {
        if (!frameSeen) return "no frame header (SOF) before the end of the image";
        if (!scanSeen) return "no image data before the end of the image";
        return {};
      }
      if (marker == kSoi) return "a second start-of-image marker at " + in_.where(markerAt);
      if (marker == 0x00) return "a stuffed zero byte outside the image data at " + in_.where(markerAt);
      // TEM (0x01) stands alone in the standard, but the toolkit's scan for the bit depth
      // never moves past it; no encoder writes it into an image.
      if (marker == 0x01) return "a TEM marker at " + in_.where(markerAt);
      if (isRestart(marker)) continue;  // a marker without a segment

      if (pos + 2 > in_.size()) return "a segment length cut off by the end of the data";
      const std::size_t length = std::size_t(in_.at(pos)) << 8 | in_.at(pos + 1);
      if (length < 2) return "a segment length of " + std::to_string(length) + " at " + in_.where(markerAt);
      if (length > in_.size() - pos) return "a segment at " + in_.where(markerAt) + " running past the end of the data";
      const std::size_t body = pos + 2;
      const std::size_t end = pos + length;

      const bool frameHeader = family_ == JpegFamily::jpegLs ? marker == kSofLs : isJpegFrameHeader(marker);
      if (frameHeader) {
        if (frameSeen) return "a second frame header at " + in_.where(markerAt);
        if (std::string e = frame(body, end, markerAt); !e.empty()) return e;
        frameSeen = true;
      } else if (marker == kSos) {
        if (!frameSeen) return "image data before the frame header (SOF) at " + in_.where(markerAt);
        if (std::string e = scanHeader(body, end, markerAt); !e.empty()) return e;
        scanSeen = true;
        pos = end;
        if (std::string e = entropyData(pos); !e.empty()) return e;
        continue;
      } else if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xcc) {
        return "a frame header of another JPEG process at " + in_.where(markerAt);
      } else if (marker == kSofLs) {
        return "a JPEG-LS frame header in a JPEG image at " + in_.where(markerAt);
      }
      pos = end;
    }
  }

 private:
  // Precision, lines, samples per line and the components, each with 3 bytes.
  std::string frame(std::size_t body, std::size_t end, std::size_t markerAt) {
    if (end - body < 6) return "a frame header too short at " + in_.where(markerAt);
    const int precision = in_.at(body);
    const int lines = in_.at(body + 1) << 8 | in_.at(body + 2);
    const int samples = in_.at(body + 3) << 8 | in_.at(body + 4);
    const std::size_t components = in_.at(body + 5);
    if (precision < 2 || precision > 16) {
      return "a sample precision of " + std::to_string(precision) + " bits at " + in_.where(markerAt);
    }
    if (lines == 0 || samples == 0) return "an image of 0 lines or columns at " + in_.where(markerAt);
    if (components == 0 || end - body != 6 + 3 * components) {
      return "a frame header whose length does not match its components at " + in_.where(markerAt);
    }
    return {};
  }

  // The component count, two bytes per component and three bytes of parameters.
  std::string scanHeader(std::size_t body, std::size_t end, std::size_t markerAt) {
    if (end - body < 1) return "a scan header too short at " + in_.where(markerAt);
    const std::size_t components = in_.at(body);
    if (components == 0 || end - body != 4 + 2 * components) {
      return "a scan header whose length does not match its components at " + in_.where(markerAt);
    }
    return {};
  }

  // Entropy-coded data up to the next marker (left at `pos`). In JPEG a 0xFF byte of data
  // is followed by a stuffed 0; in JPEG-LS by a byte below 0x80. Restart markers belong
  // to the data.
  std::string entropyData(std::size_t& pos) {
    const std::size_t size = in_.size();
    while (pos < size) {
      if (in_.at(pos) != 0xff) {
        ++pos;
        continue;
      }
      if (pos + 1 >= size) break;
      const uint8_t next = in_.at(pos + 1);
      const bool data = family_ == JpegFamily::jpegLs ? next < 0x80 : next == 0x00;
      if (data || isRestart(next)) {
        pos += 2;
        continue;
      }
      return {};  // a marker (fill bytes are caught by the caller)
    }
    return "image data cut off by the end of the data";
  }

  Reader& in_;
  JpegFamily family_;
};

}  // namespace

std::string checkJpegStreams(const std::vector<JpegFragment>& fragments, JpegFamily family) {
  Reader in(fragments);
  Walker walker(in, family);
  if (in.size() == 0) return "no image data";
  std::size_t pos = 0;
  for (std::size_t f = 0; f < in.fragmentCount(); ++f) {
    // A fragment the previous stream ran into (the rest after its EOI is padding), or an
    // empty one, starts nothing.
    if (in.fragmentStart(f) < pos || in.fragmentStart(f) == in.fragmentEnd(f)) continue;
    pos = in.fragmentStart(f);
    if (std::string e = walker.stream(pos); !e.empty()) return e;
  }
  return {};
}

}  // namespace vorn::dicom
