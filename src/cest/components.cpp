/*
 * Reads and writes the text settings of the Lorentzian component table, and moves the table in and
 * out of the flat vectors a fit uses. A scanner finds the '\n', '!' and '=' marks and reads an
 * integer, number or word after a position without leaving the text. parseComponents chains those
 * positions line by line, and formatComponents writes the layout the parser reads back. The file
 * functions wrap both around a whole-file read and an atomic write.
 */
#include "cest/components.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>

#include "series/atomic_file.h"

namespace vorn {

// Component c occupies x[3c] ... x[3c+2] as (amplitude, frequency, width); count must not exceed
// kMaxComponents and x must hold 3*count values.
void ComponentTable::startingPoint(int count, double* x) const {
  for (int c = 0; c < count; ++c) {
    x[3 * c] = amplitude[c];
    x[3 * c + 1] = frequency[c];
    x[3 * c + 2] = width[c];
  }
}

// Bound pairs follow the parameter order of startingPoint, so b[2k] and b[2k+1] bound x[k]; for
// example b[6c] and b[6c+1] bound x[3c].
void ComponentTable::bounds(int count, double* b) const {
  for (int c = 0; c < count; ++c) {
    b[6 * c] = amplitudeLower[c];
    b[6 * c + 1] = amplitudeUpper[c];
    b[6 * c + 2] = frequencyLower[c];
    b[6 * c + 3] = frequencyUpper[c];
    b[6 * c + 4] = widthLower[c];
    b[6 * c + 5] = widthUpper[c];
  }
}

void ComponentTable::takeFitted(int count, const double* x) {
  for (int c = 0; c < count; ++c) {
    amplitude[c] = x[3 * c];
    frequency[c] = x[3 * c + 1];
    width[c] = x[3 * c + 2];
  }
}

ComponentSettings::ComponentSettings() {
  amplitude[0] = 0.8;
  frequency[0] = 0.0;
  width[0] = 1.0;
  amplitude[1] = 0.1;
  frequency[1] = 1.4;
  width[1] = 1.0;
  amplitude[2] = 0.1;
  frequency[2] = -2.0;
  width[2] = 8.0;
}

namespace {

// Scanning of a text without a terminating zero. Positions at or past the end read
// nothing.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}
  std::size_t end() const { return text_.size(); }

  // The smallest position after `p` holding `c`, or the end.
  std::size_t next(std::size_t p, char c) const {
    // npos and positions at or past the end both map to the end, so callers can chain next and
    // read at its result plus 1 without checks.
    if (p == std::string_view::npos || p >= text_.size()) return text_.size();
    const std::size_t found = text_.find(c, p + 1);
    return found == std::string_view::npos ? text_.size() : found;
  }

  // The integer ("%d") at `p` after white space, if any.
  std::optional<long long> integerAt(std::size_t p) const {
    p = skipSpace(p);
    if (p >= text_.size()) return std::nullopt;
    bool negative = false;
    if (text_[p] == '+' || text_[p] == '-') {
      negative = text_[p] == '-';
      ++p;
    }
    std::size_t q = p;
    long long value = 0;
    while (q < text_.size() && text_[q] >= '0' && text_[q] <= '9') {
      // Once value reaches INT_MAX, further digits are consumed but not added, so the long long
      // cannot overflow; the caller clamps the count anyway.
      if (value < std::numeric_limits<int>::max()) value = value * 10 + (text_[q] - '0');
      ++q;
    }
    if (q == p) return std::nullopt;
    return negative ? -value : value;
  }

  // The floating-point number ("%lf") at `p` after white space, if any. Independent of
  // the process locale: the decimal mark is always '.'.
  std::optional<double> numberAt(std::size_t p) const {
    p = skipSpace(p);
    if (p >= text_.size()) return std::nullopt;
    // std::from_chars rejects a leading '+', so it is skipped here; a sign right after it makes
    // the number malformed.
    if (text_[p] == '+') {
      ++p;
      if (p >= text_.size() || text_[p] == '-' || text_[p] == '+') return std::nullopt;
    }
    double value = 0.0;
    const char* first = text_.data() + p;
    const char* last = text_.data() + text_.size();
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ptr == first) return std::nullopt;
    // The result is a signed zero unless the digits contain an exponent not followed by '-', which
    // gives an infinity: "1e999" reads as +inf and "-1e-999" as -0.0.
    if (ec == std::errc::result_out_of_range) {
      // Overflow reads as an infinity and underflow as zero, like the C library.
      const bool negative = *first == '-';
      bool tiny = true;
      for (const char* c = first; c < ptr && tiny; ++c) {
        if (*c == 'e' || *c == 'E') {
          tiny = (c + 1 < ptr && c[1] == '-');
          break;
        }
      }
      value = tiny ? (negative ? -0.0 : 0.0)
                   : (negative ? -std::numeric_limits<double>::infinity()
                               : std::numeric_limits<double>::infinity());
    }
    return value;
  }

  // The word ("%s") at `p` after white space, if any.
  std::optional<std::string> wordAt(std::size_t p) const {
    p = skipSpace(p);
    if (p >= text_.size()) return std::nullopt;
    std::size_t q = p;
    while (q < text_.size() && !isSpace(text_[q])) ++q;
    return std::string(text_.substr(p, q - p));
  }

 private:
  static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
  std::size_t skipSpace(std::size_t p) const {
    while (p < text_.size() && isSpace(text_[p])) ++p;
    return p;
  }
  std::string_view text_;
};

// When nothing was read the field stays as it was, so a missing or malformed number keeps the
// previous setting.
void readInto(const std::optional<double>& value, double& field) {
  if (value) field = *value;
}

// "%f" of the C locale, whatever the process locale is.
std::string fixed6(double value) {
  char buffer[400];
  const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  if (ec != std::errc()) return "0.000000";
  return std::string(buffer, ptr);
}

}  // namespace

void parseComponents(std::string_view text, ComponentSettings& settings) {
  const Scanner scan(text);
  // Without a leading integer, componentCount keeps its value; clamping to 0 ... kMaxComponents
  // keeps every later index inside the arrays.
  if (const auto count = scan.integerAt(0)) {
    long long c = *count;
    if (c > kMaxComponents) c = kMaxComponents;
    if (c < 0) c = 0;
    settings.componentCount = int(c);
  }
  // numberAt skips the '\n' itself as white space; the range end follows the first '!' after that
  // line end.
  std::size_t p = scan.next(0, '\n');
  readInto(scan.numberAt(p), settings.rangeStart);
  std::size_t q = scan.next(p, '!');
  readInto(scan.numberAt(q + 1), settings.rangeEnd);

  // One "lower ! value ! upper" line from its line end on; returns the second '!'.
  auto readBoundedLine = [&scan](std::size_t lineEnd, double& lower, double& value, double& upper) {
    // lineEnd is the '\n' before the line; e.g. "0.000000 ! 0.800000 ! 1.000000 ! ..." gives lower
    // 0, value 0.8 and upper 1.
    readInto(scan.numberAt(lineEnd), lower);
    std::size_t bang = scan.next(lineEnd, '!');
    readInto(scan.numberAt(bang + 1), value);
    bang = scan.next(bang, '!');
    readInto(scan.numberAt(bang + 1), upper);
    return bang;
  };
  // The name is read only from the amplitude line, as the word after the first '=' past its second
  // '!'. Each line starts at the first '\n' after the previous position, so q must end at the
  // width line's second '!'.
  for (int c = 0; c < settings.componentCount; ++c) {
    p = readBoundedLine(scan.next(q, '\n'), settings.amplitudeLower[c], settings.amplitude[c],
                        settings.amplitudeUpper[c]);
    p = scan.next(p, '=');
    if (auto name = scan.wordAt(p + 1)) settings.componentName[c] = std::move(*name);
    p = readBoundedLine(scan.next(p, '\n'), settings.frequencyLower[c], settings.frequency[c],
                        settings.frequencyUpper[c]);
    q = readBoundedLine(scan.next(p, '\n'), settings.widthLower[c], settings.width[c], settings.widthUpper[c]);
  }

  for (int c = settings.componentCount; c < kMaxComponents; ++c) {
    settings.amplitude[c] = settings.amplitudeLower[c] = settings.amplitudeUpper[c] = 0.0;
    settings.frequency[c] = settings.frequencyLower[c] = settings.frequencyUpper[c] = 0.0;
    settings.width[c] = settings.widthLower[c] = settings.widthUpper[c] = 0.0;
  }
}

std::string formatComponents(const ComponentSettings& s) {
  const int count = std::clamp(s.componentCount, 0, kMaxComponents);
  std::string text = std::to_string(s.componentCount) + " - No. of Lorentzian components (max = 20)\n";
  text += fixed6(s.rangeStart) + " ! " + fixed6(s.rangeEnd) + "  - frequency range\n";
  // Lower, value and upper go between '!' marks, then "= name": the shape readBoundedLine and the
  // name lookup expect.
  auto line = [&](double lower, double value, double upper, const char* what, int c) {
    text += fixed6(lower) + " ! " + fixed6(value) + " ! " + fixed6(upper) + " ! lower bound, " + what +
            ", upper bound of #" + std::to_string(c + 1) + " = " + s.componentName[c] + "\n";
  };
  for (int c = 0; c < count; ++c) {
    line(s.amplitudeLower[c], s.amplitude[c], s.amplitudeUpper[c], "amplitude", c);
    line(s.frequencyLower[c], s.frequency[c], s.frequencyUpper[c], "frequeny", c);
    line(s.widthLower[c], s.width[c], s.widthUpper[c], "width", c);
  }
  return text;
}

Status readComponentsFile(const std::string& path, ComponentSettings& settings) {
  std::error_code ec;
  // A missing path or a directory fails before any stream opens, leaving settings untouched.
  if (!std::filesystem::is_regular_file(path, ec)) return Status::failure("Cannot open " + path);
  // A '\r' kept by binary mode is white space to the scanner, so CRLF line ends parse too.
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::failure("Cannot open " + path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Status::failure("Cannot read " + path);
  parseComponents(text, settings);
  return Status::success();
}

Status writeComponentsFile(const std::string& path, const ComponentSettings& settings) {
  const std::string text = formatComponents(settings);
  return writeFileAtomically(path, text.data(), text.size());
}

std::string cestIniPath(const std::string& programPath) {
  // Both '/' and '\\' separate folders: "/opt/x/cest" gives "/opt/x/Cest.ini", and a bare "cest"
  // gives "Cest.ini" in the working directory.
  const std::size_t slash = programPath.find_last_of("/\\");
  if (slash == std::string::npos) return "Cest.ini";
  return programPath.substr(0, slash + 1) + "Cest.ini";
}

std::string currentProgramPath() {
  std::error_code ec;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

}  // namespace vorn
