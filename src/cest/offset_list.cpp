/*
 * Turns offset lists into the CestProtocol a fit uses. parseOffsetList reads text into per-dynamic
 * offsets, M0 flags and source line numbers. readOffsetList limits the file size before parsing,
 * and sends ".seq" paths to the sequence protocol reader. checkOffsetListLength compares a list
 * with the series' dynamic count, using the stored line numbers in its messages. makeProtocol
 * keeps the saturated dynamics inside the fit range and gives each its surrounding M0 images and
 * an interpolation weight. protocolFor picks a list (given, or found beside the series), the even
 * grid, or no protocol at all, which is a null pointer.
 */
#include "cest/offset_list.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "cest/protocol.h"
#include "series/derived_path.h"

namespace vorn {

namespace {

// Capping a list at 2000 entries also keeps its M0 count within the 2000-value buffer of
// CestProtocol::normalise.
constexpr int32_t kMaxListDynamics = 2000;
// The byte limit is checked before the read buffer is allocated.
constexpr std::uintmax_t kMaxListBytes = 1 << 20;

// Newlines never reach here because getline strips them. A line of blanks only gives an empty
// string, which the parser skips.
std::string trimmed(const std::string& s) {
  const std::size_t first = s.find_first_not_of(" \t\r\f\v");
  if (first == std::string::npos) return {};
  const std::size_t last = s.find_last_not_of(" \t\r\f\v");
  return s.substr(first, last - first + 1);
}

std::string where(const std::string& path, int line) {
  return "Offset list " + path + ", line " + std::to_string(line) + ": ";
}

// A shortened copy of a line for a message.
std::string shown(const std::string& text) {
  // Text is cut to 40 characters plus "...", and control bytes become '?'. This keeps a binary or
  // garbled file from putting raw bytes into a message.
  std::string s = text.size() > 40 ? text.substr(0, 40) + "..." : text;
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return s;
}

}  // namespace

std::string offsetListPath(const std::string& seriesPath) { return derivedPath(seriesPath, ".offsets"); }

int32_t OffsetList::m0Count() const { return int32_t(std::count(m0.begin(), m0.end(), true)); }

std::string OffsetList::label() const { return (sequenceFile ? "Protocol file " : "Offset list ") + path; }

Expected<OffsetList> parseOffsetList(const std::string& text, const std::string& path) {
  OffsetList list;
  list.path = path;
  std::istringstream in(text);
  std::string raw;
  int line = 0;
  while (std::getline(in, raw)) {
    ++line;
    // A comment runs from the first '#' to the end of the line, so "  3.5 # amide" yields the
    // entry "3.5".
    const std::size_t hash = raw.find('#');
    const std::string entry = trimmed(hash == std::string::npos ? raw : raw.substr(0, hash));
    if (entry.empty()) continue;
    // The check comes before the new entry is appended, so entry 2000 is accepted and entry 2001
    // is refused, naming its line.
    if (list.size() >= kMaxListDynamics)
      return Expected<OffsetList>::failure(where(path, line) + "more than 2000 dynamics");
    if (entry == "M0" || entry == "m0") {
      list.offsets.push_back(std::numeric_limits<double>::quiet_NaN());
      list.m0.push_back(true);
    } else {
      // errno is reset so that ERANGE can only come from this strtod. Together the tests refuse
      // text with no number, trailing text such as "3.5ppm", overflow, and "inf" or "nan", which
      // strtod would otherwise accept.
      errno = 0;
      char* end = nullptr;
      const double v = std::strtod(entry.c_str(), &end);
      if (end == entry.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(v))
        return Expected<OffsetList>::failure(where(path, line) + "expected an offset in ppm or M0, found \"" +
                                             shown(entry) + "\"");
      list.offsets.push_back(v);
      list.m0.push_back(false);
    }
    // The line numbers let checkOffsetListLength point at the exact entry that is one too many, or
    // at the last one.
    list.lines.push_back(line);
  }
  if (list.size() == 0) return Expected<OffsetList>::failure("Offset list " + path + " holds no offset");
  if (std::none_of(list.m0.begin(), list.m0.end(), [](bool b) { return b; }))
    return Expected<OffsetList>::failure("Offset list " + path +
                                         " has no M0 line: an unsaturated image is needed to normalise the spectrum");
  if (std::all_of(list.m0.begin(), list.m0.end(), [](bool b) { return b; }))
    return Expected<OffsetList>::failure("Offset list " + path + " has no saturation offset");
  return list;
}

Expected<OffsetList> readOffsetList(const std::string& path) {
  if (isSequenceProtocolPath(path)) return readSequenceProtocol(path);
  const Expected<OffsetList> unreadable = Expected<OffsetList>::failure("Cannot read offset list " + path);
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  // A missing path, or one that is not a regular file, gets the plain "Cannot read" message.
  if (ec || !std::filesystem::is_regular_file(path, ec)) return unreadable;
  if (size > kMaxListBytes) return Expected<OffsetList>::failure("Offset list " + path + " is too long");
  std::ifstream file(path, std::ios::binary);
  if (!file) return unreadable;
  std::string text(static_cast<std::size_t>(size), '\0');
  file.read(text.data(), std::streamsize(size));
  // A short read counts as unreadable, so a truncated buffer is never parsed.
  if (file.gcount() != std::streamsize(size)) return unreadable;
  return parseOffsetList(text, path);
}

Status checkOffsetListLength(const OffsetList& list, int32_t dynamicCount) {
  if (list.size() == dynamicCount) return Status::success();
  // For an over-long list, the message cites lines[D], the first surplus entry. With D = 5 and six
  // entries, that is the line of the sixth entry.
  if (list.size() > dynamicCount) {
    const std::string what =
        list.sequenceFile ? std::to_string(list.size()) + " offsets, more than the " : "more entries than the ";
    return Status::failure(list.label() + ", line " + std::to_string(list.lines[std::size_t(dynamicCount)]) + ": " +
                           what + std::to_string(dynamicCount) + " dynamics per slice of the series");
  }
  if (list.sequenceFile)
    return Status::failure(list.label() + ", line " + std::to_string(list.lines.back()) + ": " +
                           std::to_string(list.size()) + " offsets, but the series has " +
                           std::to_string(dynamicCount) + " dynamics per slice");
  return Status::failure("Offset list " + list.path + " ends at line " + std::to_string(list.lines.back()) +
                         " with " + std::to_string(list.size()) + " entries, but the series has " +
                         std::to_string(dynamicCount) + " dynamics per slice");
}

OffsetList evenOffsetList(int32_t dynamicCount, double rangeStart, double rangeEnd) {
  OffsetList list;
  list.path = "(even offsets)";
  // The D-1 saturated dynamics span the range in D-2 steps. For D = 6 over -5 ... 5 the step is
  // 2.5, giving NaN, -5, -2.5, 0, 2.5, 5. With D <= 2 the step is 0, so dynamic 1 sits at
  // rangeStart.
  const double step = dynamicCount > 2 ? (rangeEnd - rangeStart) / (dynamicCount - 2) : 0.0;
  // x starts one step below rangeStart, so the first increment at k = 1 lands exactly on
  // rangeStart.
  double x = rangeStart - step;
  for (int32_t k = 0; k < dynamicCount; ++k) {
    // The running sum of computeZSpectrum, so both give the same offsets.
    if (k > 0) x += step;
    list.offsets.push_back(k == 0 ? std::numeric_limits<double>::quiet_NaN() : x);
    list.m0.push_back(k == 0);
    list.lines.push_back(k + 1);
  }
  return list;
}

Expected<CestProtocol> makeProtocol(const OffsetList& list, std::optional<std::pair<double, double>> fitRange,
                                    bool m0Mean) {
  CestProtocol p;
  p.dynamicCount = list.size();
  for (int32_t k = 0; k < list.size(); ++k)
    if (list.m0[std::size_t(k)]) p.m0Dynamics.push_back(k);
  if (p.m0Dynamics.empty())
    return Expected<CestProtocol>::failure(list.label() + " has no M0 image");
  // The even grid's marker path stands for "no file", so sourcePath stays empty.
  p.sourcePath = list.path == "(even offsets)" ? std::string() : list.path;
  p.sequenceFile = list.sequenceFile;
  p.saturation = list.saturation;
  p.m0Mean = m0Mean || p.m0Dynamics.size() == 1;
  p.firstSaturated = -1;
  // The fit range may be given in either order. Without a range, the bounds are infinite and every
  // saturated offset is kept.
  const double low = fitRange ? std::min(fitRange->first, fitRange->second) : -INFINITY;
  const double high = fitRange ? std::max(fitRange->first, fitRange->second) : INFINITY;
  for (int32_t k = 0; k < list.size(); ++k) {
    if (list.m0[std::size_t(k)]) continue;
    // firstSaturated is taken before the fit-range filter, so it is the first saturated dynamic of
    // the whole list.
    if (p.firstSaturated < 0) p.firstSaturated = k;
    const double x = list.offsets[std::size_t(k)];
    if (x < low || x > high) continue;
    p.pointDynamics.push_back(k);
    p.pointOffsets.push_back(x);
    // The M0 images around k in acquisition order.
    const auto after = std::upper_bound(p.m0Dynamics.begin(), p.m0Dynamics.end(), k);
    int32_t b = int32_t(after - p.m0Dynamics.begin());
    int32_t a = b - 1;
    double t = 0.0;
    if (a < 0) {
      a = b = 0;
    } else if (b >= int32_t(p.m0Dynamics.size())) {
      b = a;
    } else {
      t = double(k - p.m0Dynamics[std::size_t(a)]) /
          double(p.m0Dynamics[std::size_t(b)] - p.m0Dynamics[std::size_t(a)]);
    }
    p.m0Before.push_back(a);
    p.m0After.push_back(b);
    p.m0Weight.push_back(t);
  }
  if (p.firstSaturated < 0)
    return Expected<CestProtocol>::failure(list.label() + " has no saturation offset");
  if (p.pointDynamics.empty()) {
    // snprintf cuts a long path to fit the 160-byte message instead of overrunning it.
    char text[160];
    std::snprintf(text, sizeof text, "No offset of %s lies in the fit range %g ... %g ppm", list.path.c_str(), low,
                  high);
    return Expected<CestProtocol>::failure(text);
  }
  return p;
}

Expected<std::shared_ptr<const CestProtocol>> protocolFor(const ProtocolChoice& choice, const std::string& seriesPath,
                                                          int32_t dynamicCount, double rangeStart, double rangeEnd) {
  using Result = Expected<std::shared_ptr<const CestProtocol>>;
  std::optional<OffsetList> list;
  std::string path = choice.offsetsPath;
  // A search beside the series happens only when no path was given and a series path is known.
  if (path.empty() && !seriesPath.empty()) path = findProtocolFile(seriesPath);
  if (!path.empty()) {
    Expected<OffsetList> read = readOffsetList(path);
    if (!read) return Result::failure(read.message());
    // A list whose length does not match D is refused here, before any protocol is built from it.
    if (Status st = checkOffsetListLength(read.value(), dynamicCount); !st) return Result::failure(st.message);
    list = std::move(read.value());
  } else if (choice.fitRange || choice.m0Mean) {
    list = evenOffsetList(dynamicCount, rangeStart, rangeEnd);
  } else {
    // The null pointer tells callers to use the seed's even grid unchanged.
    return std::shared_ptr<const CestProtocol>();
  }
  Expected<CestProtocol> protocol = makeProtocol(*list, choice.fitRange, choice.m0Mean);
  if (!protocol) return Result::failure(protocol.message());
  return std::shared_ptr<const CestProtocol>(std::make_shared<CestProtocol>(std::move(protocol.value())));
}

}  // namespace vorn
