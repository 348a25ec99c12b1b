#pragma once
// How dialog fields travel between their members and the text of their edit controls:
// floats with 6 significant digits, integers as signed decimal numbers. Text that does
// not read as a value of the field's type is refused with the standard message and the
// member keeps its value.

#include <cstdint>
#include <optional>
#include <string>

namespace vorn {

inline constexpr char kEnterNumberMessage[] = "Please enter a number.";
inline constexpr char kEnterIntegerMessage[] = "Please enter an integer.";

// A float as its edit shows it: 6 significant digits, no trailing zeros (2 -> "2",
// 0.1 -> "0.1", 1234567 -> "1.23457e+06").
std::string formatFloatField(float value);
// An integer as its edit shows it.
std::string formatIntField(int64_t value);

// The value of an edit's text, surrounding blanks allowed; no value when the text is
// empty, holds anything else, or lies outside the field's type (a float beyond
// single precision, an integer beyond 16 or 32 bits).
std::optional<float> parseFloatField(const std::string& text);
std::optional<int32_t> parseIntField(const std::string& text);
std::optional<int16_t> parseInt16Field(const std::string& text);

}  // namespace vorn
