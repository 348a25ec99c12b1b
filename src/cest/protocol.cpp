/*
 * Finds and parses the protocol of a CEST series and formats one-line summaries of it. Sequence
 * files go through parseDefinitions, which reads only the [DEFINITIONS] section into an
 * OffsetList. readSequenceProtocol caps how much of the file it reads and uses the parser's closed
 * flag to tell whether the section ended inside that head. readProtocolCopy parses through
 * readOffsetList and then keeps the raw bytes. windowProtocol chooses a fit range only when a
 * protocol file exists, and leaves the rest to protocolFor.
 */
#include "cest/protocol.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "series/derived_path.h"

namespace vorn {

namespace {

// Limits on offsets per offsets_ppm line, on the head bytes read from a sequence file (4 MiB) and
// on the size of a protocol copy (64 MiB).
constexpr int32_t kMaxDynamics = 2000;
constexpr std::size_t kMaxHeadBytes = std::size_t(4) << 20;
constexpr std::uintmax_t kMaxCopyBytes = std::uintmax_t(64) << 20;

std::string trimmed(const std::string& s) {
  const std::size_t first = s.find_first_not_of(" \t\r\f\v");
  if (first == std::string::npos) return {};
  const std::size_t last = s.find_last_not_of(" \t\r\f\v");
  return s.substr(first, last - first + 1);
}

// Cuts a token to 40 characters plus "..." and turns control and non-ASCII bytes into '?', so a
// message quoting file content stays one printable line.
std::string shown(const std::string& text) {
  std::string s = text.size() > 40 ? text.substr(0, 40) + "..." : text;
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
  return s;
}

std::string at(const std::string& path, int line) {
  return "Protocol file " + path + ", line " + std::to_string(line) + ": ";
}

// errno is cleared first because strtod only sets it on error. A token is accepted only if it was
// consumed whole, did not overflow and is finite, so "3ppm", "", "1e999", "nan" and "inf" all
// fail.
bool parseNumber(const std::string& token, double& value) {
  errno = 0;
  char* end = nullptr;
  value = std::strtod(token.c_str(), &end);
  return end != token.c_str() && *end == '\0' && errno != ERANGE && std::isfinite(value);
}

// %g keeps six significant digits, e.g. 3.5 prints as "3.5" and 250 as "250".
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace

std::string sequenceProtocolPath(const std::string& seriesPath) { return derivedPath(seriesPath, ".seq"); }

// The offset list wins when both files exist; an error from exists counts as absence, since ec is
// never inspected.
std::string findProtocolFile(const std::string& seriesPath) {
  std::error_code ec;
  const std::string offsets = offsetListPath(seriesPath);
  if (std::filesystem::exists(offsets, ec)) return offsets;
  const std::string sequence = sequenceProtocolPath(seriesPath);
  if (std::filesystem::exists(sequence, ec)) return sequence;
  return {};
}

// Only the last four characters are lowercased, so "scan.SEQ" matches.
bool isSequenceProtocolPath(const std::string& path) {
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return end == ".seq";
}

namespace {

// The parser; `closed` (if not null) tells whether a section followed [DEFINITIONS].
Expected<OffsetList> parseDefinitions(const std::string& text, const std::string& path, bool* closed) {
  using Result = Expected<OffsetList>;
  OffsetList list;
  list.path = path;
  list.sequenceFile = true;
  std::istringstream in(text);
  std::string raw;
  int line = 0;
  int definitionsLine = 0;  // the [DEFINITIONS] header, 0 before it
  bool inDefinitions = false;
  int offsetsLine = 0, m0Line = 0;
  std::vector<double> offsets;
  struct Scalar {
    const char* key;
    double* value;
    int line;
  };
  // Each entry binds a key to its destination field and records the line where it appeared, so one
  // loop handles all five scalar keys and detects repeats.
  Scalar scalars[] = {{"M0_offset", &list.saturation.m0Offset, 0},
                      {"B1", &list.saturation.b1, 0},
                      {"tp", &list.saturation.tp, 0},
                      {"FREQ", &list.saturation.freq, 0},
                      {"B0", &list.saturation.b0, 0}};
  while (std::getline(in, raw)) {
    ++line;
    const std::string entry = trimmed(raw);
    // Blank lines and '#' lines are skipped everywhere, including inside the section.
    if (entry.empty() || entry[0] == '#') continue;
    // Headers before [DEFINITIONS] and the lines under them are passed over; the first header
    // after [DEFINITIONS] ends parsing.
    if (entry[0] == '[') {
      if (inDefinitions) {  // the section after [DEFINITIONS]: nothing more to read
        if (closed) *closed = true;
        break;
      }
      if (entry == "[DEFINITIONS]") {
        inDefinitions = true;
        definitionsLine = line;
      }
      continue;
    }
    if (!inDefinitions) continue;
    std::istringstream words(entry);
    std::string key;
    words >> key;
    if (key == "offsets_ppm") {
      if (offsetsLine > 0) return Result::failure(at(path, line) + "offsets_ppm given twice");
      offsetsLine = line;
      std::string token;
      while (words >> token) {
        // The check runs before each push, so 2000 values are accepted and a 2001st fails.
        if (int32_t(offsets.size()) >= kMaxDynamics) return Result::failure(at(path, line) + "more than 2000 offsets");
        double v = 0.0;
        if (!parseNumber(token, v))
          return Result::failure(at(path, line) + "expected an offset in ppm, found \"" + shown(token) + "\"");
        offsets.push_back(v);
      }
      if (offsets.empty()) return Result::failure(at(path, line) + "offsets_ppm lists no offset");
      continue;
    }
    // An unknown key matches no entry and is ignored. A repeated key fails even when both values
    // agree.
    for (Scalar& s : scalars) {
      if (key != s.key) continue;
      if (s.line > 0) return Result::failure(at(path, line) + key + " given twice");
      s.line = line;
      std::string token, extra;
      double v = 0.0;
      // Exactly one number must follow the key: "B1 2" passes, while "B1", "B1 2 3" and "B1 two"
      // fail, quoting the rest of the line after the key.
      if (!(words >> token) || (words >> extra) || !parseNumber(token, v))
        return Result::failure(at(path, line) + "expected one number after " + key + ", found \"" +
                               shown(trimmed(entry.substr(key.size()))) + "\"");
      *s.value = v;
      // M0_offset's line is tracked separately because it is the only scalar the checks after the
      // loop require.
      if (s.value == &list.saturation.m0Offset) m0Line = line;
    }
  }
  if (definitionsLine == 0) return Result::failure("Protocol file " + path + " has no [DEFINITIONS] section");
  if (offsetsLine == 0) return Result::failure(at(path, definitionsLine) + "[DEFINITIONS] lists no offsets_ppm");
  if (m0Line == 0)
    return Result::failure(at(path, offsetsLine) +
                           "no M0 image: M0_offset is not defined (an unsaturated image is needed to normalise "
                           "the spectrum)");
  // Classification compares magnitudes. With M0_offset -300, both 300 and -300 become M0 (stored
  // as NaN) while -3.5 stays saturated. A zero M0_offset makes every offset M0, which the check
  // below refuses.
  const double threshold = std::fabs(list.saturation.m0Offset);
  for (double x : offsets) {
    const bool m0 = std::fabs(x) >= threshold;
    list.offsets.push_back(m0 ? std::numeric_limits<double>::quiet_NaN() : x);
    list.m0.push_back(m0);
    list.lines.push_back(offsetsLine);
  }
  // Both an all-saturated and an all-M0 list are refused, so a successful result holds at least
  // one of each.
  if (list.m0Count() == 0)
    return Result::failure(at(path, offsetsLine) + "no M0 image: no offset reaches |M0_offset| = " + number(threshold) +
                           " ppm (line " + std::to_string(m0Line) + ")");
  if (list.m0Count() == list.size())
    return Result::failure(at(path, offsetsLine) +
                           "no saturation offset: every offset reaches |M0_offset| = " + number(threshold) + " ppm");
  return list;
}

}  // namespace

Expected<OffsetList> parseSequenceProtocol(const std::string& text, const std::string& path) {
  return parseDefinitions(text, path, nullptr);
}

Expected<OffsetList> readSequenceProtocol(const std::string& path) {
  using Result = Expected<OffsetList>;
  // Every filesystem or stream failure before parsing reports this same message, built once.
  const Result unreadable = Result::failure("Cannot read protocol file " + path);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return unreadable;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return unreadable;
  std::ifstream file(path, std::ios::binary);
  if (!file) return unreadable;
  // Read the head of the file; [DEFINITIONS] comes before the sequence blocks.
  const std::size_t want = std::size_t(std::min<std::uintmax_t>(size, kMaxHeadBytes));
  std::string text(want, '\0');
  file.read(text.data(), std::streamsize(want));
  // gcount must equal want, so a file that shrank after file_size was taken fails.
  if (file.gcount() != std::streamsize(want)) return unreadable;
  if (want < size) {
    // Only whole lines of the head; the definitions must end within it.
    const std::size_t lastNewline = text.rfind('\n');
    // Cutting after the last newline drops a partial final line. A head without any newline
    // becomes empty and then fails for lacking [DEFINITIONS].
    text.resize(lastNewline == std::string::npos ? 0 : lastNewline + 1);
    bool closed = false;
    Result list = parseDefinitions(text, path, &closed);
    // A successful parse that never reached a later section may have lost definitions beyond the
    // head, so it is refused; a failed parse keeps its own message.
    if (list && !closed)
      return Result::failure("Protocol file " + path + ": the [DEFINITIONS] section is longer than 4 MB");
    return list;
  }
  return parseSequenceProtocol(text, path);
}

Expected<ProtocolCopy> readProtocolCopy(const std::string& path) {
  using Result = Expected<ProtocolCopy>;
  // Parsing comes first, so the size check and byte read happen only for a valid protocol, and the
  // message names a sequence file or offset list according to that parse.
  Expected<OffsetList> list = readOffsetList(path);
  if (!list) return Result::failure(list.message());
  const std::string unreadable =
      (list->sequenceFile ? "Cannot read protocol file " : "Cannot read offset list ") + path;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return Result::failure(unreadable);
  if (size > kMaxCopyBytes) return Result::failure("Protocol file " + path + " is too long to copy (above 64 MB)");
  std::ifstream file(path, std::ios::binary);
  ProtocolCopy copy;
  copy.text.resize(std::size_t(size));
  file.read(copy.text.data(), std::streamsize(size));
  // The read must deliver exactly the measured size; a file changed between the two steps fails.
  if (!file || file.gcount() != std::streamsize(size)) return Result::failure(unreadable);
  copy.list = std::move(list.value());
  return copy;
}

std::string protocolPathBeside(const OffsetList& list, const std::string& seriesPath) {
  return list.sequenceFile ? sequenceProtocolPath(seriesPath) : offsetListPath(seriesPath);
}

std::string protocolDescription(const CestProtocol* protocol, const std::string& seriesPath, double rangeStart,
                                double rangeEnd) {
  if (!protocol || protocol->sourcePath.empty())
    return "even grid " + number(rangeStart) + " \u2026 " + number(rangeEnd) + " ppm, no " +
           offsetListPath(seriesPath) + " or " + sequenceProtocolPath(seriesPath) + " found";
  // Example: 40 dynamics, 2 M0 and 30 points in range give "...: 38 saturated and 2 M0 images, 30
  // in the fit range".
  const int32_t saturated = protocol->dynamicCount - int32_t(protocol->m0Dynamics.size());
  std::string text = protocol->sourcePath + ": " + std::to_string(saturated) + " saturated and " +
                     std::to_string(protocol->m0Dynamics.size()) + " M0 images";
  if (protocol->pointCount() != saturated) text += ", " + std::to_string(protocol->pointCount()) + " in the fit range";
  const SaturationParameters& s = protocol->saturation;
  std::string settings;
  // Non-finite settings are left out, and when none remain the parentheses are omitted too.
  auto add = [&settings](const char* name, double v, const char* unit) {
    if (!std::isfinite(v)) return;
    settings += (settings.empty() ? "" : ", ") + std::string(name) + " " + number(v) + unit;
  };
  add("B1", s.b1, " uT");
  add("tp", s.tp, " s");
  add("FREQ", s.freq, " MHz");
  add("B0", s.b0, " T");
  if (!settings.empty()) text += " (" + settings + ")";
  return text;
}

namespace {

// "%g" with a minus sign (U+2212) for negative numbers, for text read by people.
std::string signedNumber(double v) {
  const std::string text = number(v);
  // Only a leading '-' is replaced, so -2.5 becomes "−2.5" while the exponent sign in "1e-05"
  // stays ASCII.
  return text[0] == '-' ? "\u2212" + text.substr(1) : text;
}

}  // namespace

std::string protocolLine(const CestProtocol* protocol, double rangeStart, double rangeEnd) {
  if (!protocol || protocol->sourcePath.empty())
    return "even grid " + signedNumber(rangeStart) + " \u2026 " + signedNumber(rangeEnd) + " ppm";
  const int32_t m0 = int32_t(protocol->m0Dynamics.size());
  const int32_t saturated = protocol->dynamicCount - m0;
  std::string text = "protocol: " + std::filesystem::path(protocol->sourcePath).filename().string() + " \u2014 " +
                     std::to_string(saturated) + " offsets, " + std::to_string(m0) + " M0";
  if (protocol->pointCount() != saturated)
    text += ", " + std::to_string(protocol->pointCount()) + " in the fit range " + signedNumber(rangeStart) +
            " \u2026 " + signedNumber(rangeEnd) + " ppm";
  return text;
}

Expected<std::shared_ptr<const CestProtocol>> windowProtocol(const std::string& seriesPath, int32_t dynamicCount,
                                                             double rangeStart, double rangeEnd) {
  ProtocolChoice choice;
  // The range is ordered low to high only when a protocol file exists; otherwise choice keeps its
  // default fitRange and protocolFor gets rangeStart and rangeEnd as given.
  if (!seriesPath.empty() && !findProtocolFile(seriesPath).empty())
    choice.fitRange = std::pair(std::min(rangeStart, rangeEnd), std::max(rangeStart, rangeEnd));
  return protocolFor(choice, seriesPath, dynamicCount, rangeStart, rangeEnd);
}

}  // namespace vorn
