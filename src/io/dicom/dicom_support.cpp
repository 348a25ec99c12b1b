#include "io/dicom/dicom_support.h"

#include <dcmtk/dcmdata/dcistrmf.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/oflog/oflog.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string_view>
#include <vector>

namespace vorn::dicom {

void initialiseToolkit() {
  static std::once_flag once;
  std::call_once(once, [] {
    OFLog::configure(OFLogger::OFF_LOG_LEVEL);
    DcmRLEDecoderRegistration::registerCodecs();
    DJDecoderRegistration::registerCodecs();
    DJLSDecoderRegistration::registerCodecs();
  });
}

bool looksLikeDicom(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char head[132];
  const std::size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  if (got == sizeof head && std::memcmp(head + 128, "DICM", 4) == 0) return true;
  // A dataset without preamble and meta header: its first tag is in group 0008 (or
  // 0002), little endian, with a plausible element number.
  return got >= 8 && (head[0] == 0x08 || head[0] == 0x02) && head[1] == 0x00 && head[3] == 0x00;
}

namespace {

uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Value representations whose length field has 32 bits (after two reserved bytes).
bool longLength(const uint8_t* vr) {
  static const char* const kinds[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
  for (const char* k : kinds) {
    if (vr[0] == k[0] && vr[1] == k[1]) return true;
  }
  return false;
}

bool knownVr(const uint8_t* vr) {
  static const char* const kinds[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD", "IS", "LO", "LT", "PN",
                                      "SH", "SL", "SS", "ST", "TM", "UI", "UL", "US", "OB", "OD", "OF", "OL", "OV",
                                      "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
  for (const char* k : kinds) {
    if (vr[0] == k[0] && vr[1] == k[1]) return true;
  }
  return false;
}

constexpr uint32_t kUndefined = 0xffffffffu;

// Walks explicit little-endian elements in [at, end); an undefined-length item ends at
// its delimiter. Every defined length must fit the bytes around it. Returns the position
// after the walk, or npos when something does not fit.
std::size_t walkElements(const uint8_t* b, std::size_t at, std::size_t end, bool inUndefinedItem, int depth);

// Items of a sequence (elements inside) or, with `raw`, the fragments of encapsulated
// pixel data (bytes inside).
std::size_t walkItems(const uint8_t* b, std::size_t at, std::size_t end, bool undefinedSequence, bool raw,
                      int depth) {
  while (at + 8 <= end) {
    const uint16_t group = u16(b + at);
    const uint16_t element = u16(b + at + 2);
    const uint32_t length = u32(b + at + 4);
    at += 8;
    if (group != 0xfffe) return std::string::npos;
    if (element == 0xe0dd) return undefinedSequence ? at : std::string::npos;
    if (element != 0xe000) return std::string::npos;
    if (length == kUndefined) {
      if (raw) return std::string::npos;
      at = walkElements(b, at, end, true, depth + 1);
      if (at == std::string::npos) return at;
    } else {
      if (length > end - at) return std::string::npos;
      if (!raw && walkElements(b, at, at + length, false, depth + 1) == std::string::npos) return std::string::npos;
      at += length;
    }
  }
  return undefinedSequence ? std::string::npos : at;
}

std::size_t walkElements(const uint8_t* b, std::size_t at, std::size_t end, bool inUndefinedItem, int depth) {
  if (depth > 32) return std::string::npos;
  while (at + 8 <= end) {
    const uint16_t group = u16(b + at);
    const uint16_t element = u16(b + at + 2);
    if (group == 0xfffe) {
      if (element == 0xe00d && inUndefinedItem) return at + 8;
      return std::string::npos;
    }
    const uint8_t* vr = b + at + 4;
    if (!knownVr(vr)) return std::string::npos;
    uint32_t length = 0;
    if (longLength(vr)) {
      if (at + 12 > end) return std::string::npos;
      length = u32(b + at + 8);
      at += 12;
    } else {
      length = u16(b + at + 6);
      at += 8;
    }
    const bool sequence = vr[0] == 'S' && vr[1] == 'Q';
    if (length == kUndefined) {
      at = walkItems(b, at, end, true, !sequence, depth);
      if (at == std::string::npos) return at;
    } else {
      if (length > end - at) return std::string::npos;
      if (sequence && walkItems(b, at, at + length, false, false, depth) == std::string::npos) {
        return std::string::npos;
      }
      at += length;
    }
  }
  return inUndefinedItem ? std::string::npos : end;
}

// Inflates `compressed` (raw deflate, or a zlib stream with `windowBits` > 0), no further
// than deflate can expand it, and walks the elements of the data set it holds.
bool inflatedDatasetIsSound(std::vector<uint8_t>& compressed, int windowBits) {
  const std::size_t cap = std::min<std::size_t>(compressed.size() * 1032 + 65536, std::size_t(1) << 31);
  std::vector<uint8_t> data;
  z_stream z{};
  if (inflateInit2(&z, windowBits) != Z_OK) return false;
  z.next_in = compressed.data();
  z.avail_in = uInt(compressed.size());
  std::vector<uint8_t> chunk(1 << 16);
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = chunk.data();
    z.avail_out = uInt(chunk.size());
    status = inflate(&z, Z_NO_FLUSH);
    // What came out before a damaged part is what the toolkit's reader sees too.
    data.insert(data.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
    if (status != Z_OK && status != Z_STREAM_END) break;
    if (data.size() > cap) break;
    if (status == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;  // the stream ends early
  }
  inflateEnd(&z);
  return walkElements(data.data(), 0, data.size(), false, 0) != std::string::npos;
}

}  // namespace

bool deflatedDatasetIsSound(const std::string& path) {
  // The meta group read as the toolkit reads it before a data set (the same reader, so the
  // same transfer syntax and the same end, however odd the group is).
  DcmInputFileStream stream(path.c_str());
  if (!stream.good()) return true;  // the toolkit reports the unreadable file itself
  DcmMetaInfo meta;
  meta.transferInit();
  const OFCondition read = meta.read(stream, EXS_Unknown, EGL_noChange, 4096);
  meta.transferEnd();
  if (read.bad()) return true;  // the toolkit refuses the file itself
  if (DcmXfer(text(meta, DCM_TransferSyntaxUID).c_str()).getXfer() != EXS_DeflatedLittleEndianExplicit) return true;
  const offile_off_t at = stream.tell();

  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (at < 0 || std::streamoff(at) > size) return false;
  std::vector<uint8_t> compressed(std::size_t(size - std::streamoff(at)));
  in.seekg(std::streamoff(at));
  in.read(reinterpret_cast<char*>(compressed.data()), std::streamsize(compressed.size()));
  if (!in) return false;
  if (!inflatedDatasetIsSound(compressed, -MAX_WBITS)) return false;
  // A stream that starts like a zlib header may be taken as one: it must be sound that way too.
  const bool zlibHeader =
      compressed.size() >= 2 && (compressed[0] & 0x0f) == 8 && (unsigned(compressed[0]) << 8 | compressed[1]) % 31 == 0;
  return !zlibHeader || inflatedDatasetIsSound(compressed, MAX_WBITS);
}

std::string trim(const std::string& s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\0')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\0')) --e;
  return s.substr(b, e - b);
}

std::string text(DcmItem& item, const DcmTagKey& tag, unsigned long index, bool deep) {
  OFString value;
  if (item.findAndGetOFString(tag, value, index, deep ? OFTrue : OFFalse).bad()) return {};
  return trim(std::string(value.c_str(), value.length()));
}

std::vector<std::string> texts(DcmItem& item, const DcmTagKey& tag, bool deep) {
  OFString value;
  std::vector<std::string> out;
  if (item.findAndGetOFStringArray(tag, value, deep ? OFTrue : OFFalse).bad()) return out;
  const std::string all(value.c_str(), value.length());
  std::size_t start = 0;
  for (;;) {
    const std::size_t bs = all.find('\\', start);
    out.push_back(trim(all.substr(start, bs == std::string::npos ? std::string::npos : bs - start)));
    if (bs == std::string::npos) break;
    start = bs + 1;
  }
  return out;
}

namespace {
std::optional<double> parseNumber(const std::string& s) {
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (end == s.c_str() || *end != '\0') return std::nullopt;
  return v;
}
}  // namespace

std::optional<double> number(DcmItem& item, const DcmTagKey& tag, unsigned long index, bool deep) {
  return parseNumber(text(item, tag, index, deep));
}

std::optional<long> integer(DcmItem& item, const DcmTagKey& tag, unsigned long index, bool deep) {
  // IS and US/SS/UL values alike: take the text and parse it.
  const std::string s = text(item, tag, index, deep);
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (end == s.c_str() || *end != '\0') return std::nullopt;
  return v;
}

std::vector<double> numbers(DcmItem& item, const DcmTagKey& tag, std::size_t count, bool deep) {
  const std::vector<std::string> parts = texts(item, tag, deep);
  if (parts.size() != count) return {};
  std::vector<double> out;
  for (const std::string& p : parts) {
    const auto v = parseNumber(p);
    if (!v) return {};
    out.push_back(*v);
  }
  return out;
}

DcmItem* firstItem(DcmItem& item, const DcmTagKey& sequence) {
  DcmItem* found = nullptr;
  if (item.findAndGetSequenceItem(sequence, found, 0).bad()) return nullptr;
  return found;
}

double secondsOfDay(const std::string& time) {
  std::string digits;
  std::string fraction;
  bool inFraction = false;
  for (char c : time) {
    if (c == ':') continue;
    if (c == '.') {
      inFraction = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    (inFraction ? fraction : digits) += c;
  }
  if (digits.size() < 2) return -1.0;
  const auto two = [&](std::size_t at) { return at + 2 <= digits.size() ? std::atoi(digits.substr(at, 2).c_str()) : 0; };
  double seconds = two(0) * 3600.0 + two(2) * 60.0 + two(4);
  if (!fraction.empty()) seconds += std::atof(("0." + fraction).c_str());
  return seconds;
}

bool canDecode(E_TransferSyntax xfer) {
  switch (xfer) {
    case EXS_LittleEndianImplicit:
    case EXS_LittleEndianExplicit:
    case EXS_BigEndianExplicit:
    case EXS_BigEndianImplicit:
    case EXS_DeflatedLittleEndianExplicit:
    case EXS_RLELossless:
    case EXS_JPEGProcess1:
    case EXS_JPEGProcess2_4:
    case EXS_JPEGProcess14:
    case EXS_JPEGProcess14SV1:
    case EXS_JPEGLSLossless:
    case EXS_JPEGLSLossy:
      return true;
    default:
      return false;
  }
}

std::string unsupportedSyntaxText(const std::string& uid) {
  const DcmXfer xfer(uid.c_str());
  std::string name = xfer.getXfer() == EXS_Unknown ? std::string("unknown") : std::string(xfer.getXferName());
  return "The transfer syntax " + name + " (" + uid + ") is not supported.";
}

}  // namespace vorn::dicom
