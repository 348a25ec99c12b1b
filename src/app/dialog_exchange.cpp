/*
 * Converts dialog field values to and from edit-control text: floats print with %.6g and integers
 * with to_string. Each parse trims blanks, requires the whole remaining text to be consumed, and
 * checks the range of the target type before narrowing. It returns no value on any failure.
 */
#include "app/dialog_exchange.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace vorn {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The text without its surrounding blanks.
std::string trimmed(const std::string& text) {
  // All-blank text leaves begin equal to end and yields an empty string, which every parser
  // refuses.
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Reads base 10 into long long, then applies the field's bounds. "3.5" stops at the dot and is
// refused, and "40000" is refused for a 16-bit field by range.
std::optional<long long> parseInteger(const std::string& text, long long lowest, long long highest) {
  const std::string t = trimmed(text);
  if (t.empty()) return std::nullopt;
  // Reset first, because strtoll sets errno only on overflow and a stale ERANGE would refuse valid
  // text.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(t.c_str(), &end, 10);
  if (errno == ERANGE || end != t.c_str() + t.size()) return std::nullopt;
  if (v < lowest || v > highest) return std::nullopt;
  return v;
}

}  // namespace

std::string formatFloatField(float value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6g", double(value));
  return buffer;
}

std::string formatIntField(int64_t value) { return std::to_string(value); }

std::optional<float> parseFloatField(const std::string& text) {
  const std::string t = trimmed(text);
  if (t.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  // errno is not consulted here. A tiny value such as 1e-50 passes the finite and range test and
  // becomes 0 as a float.
  if (end != t.c_str() + t.size()) return std::nullopt;
  // Infinity and NaN spelt out, and values beyond single precision, are not numbers
  // the fields can hold.
  if (!std::isfinite(v) || std::fabs(v) > double(std::numeric_limits<float>::max())) return std::nullopt;
  return static_cast<float>(v);
}

std::optional<int32_t> parseIntField(const std::string& text) {
  const auto v = parseInteger(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  if (!v) return std::nullopt;
  return static_cast<int32_t>(*v);
}

std::optional<int16_t> parseInt16Field(const std::string& text) {
  const auto v = parseInteger(text, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max());
  if (!v) return std::nullopt;
  return static_cast<int16_t>(*v);
}

}  // namespace vorn
