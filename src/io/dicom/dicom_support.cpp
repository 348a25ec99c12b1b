#include "io/dicom/dicom_support.h"

#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/oflog/oflog.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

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
