#pragma once
// The component table of the CEST analysis and its settings files: the count of
// Lorentzian components, the frequency range and, per component, a one-word name and
// the guess and bounds of amplitude, frequency and width.
//
// File layout (8-bit text, LF line ends, numbers as "%f"):
//   "%d - No. of Lorentzian components (max = 20)"
//   "%f ! %f  - frequency range"
//   then per component n = 1 ... C three lines
//   "%f ! %f ! %f ! lower bound, amplitude, upper bound of #%d = %s"
//   "%f ! %f ! %f ! lower bound, frequeny, upper bound of #%d = %s"
//   "%f ! %f ! %f ! lower bound, width, upper bound of #%d = %s"
// The reader uses only the first number of a line, the '!' and '=' marks and the line
// ends, so the descriptive words may say anything.

#include <array>
#include <string>
#include <string_view>

#include "series/result.h"

namespace vorn {

inline constexpr int kMaxComponents = 20;

// Per-component fields, indexed by component (0-based).
struct ComponentTable {
  std::array<std::string, kMaxComponents> componentName{};
  std::array<double, kMaxComponents> amplitude{};
  std::array<double, kMaxComponents> amplitudeLower{};
  std::array<double, kMaxComponents> amplitudeUpper{};
  std::array<double, kMaxComponents> frequency{};
  std::array<double, kMaxComponents> frequencyLower{};
  std::array<double, kMaxComponents> frequencyUpper{};
  std::array<double, kMaxComponents> width{};
  std::array<double, kMaxComponents> widthLower{};
  std::array<double, kMaxComponents> widthUpper{};

  // Starting point of a fit with `count` components: (amplitude, frequency, width) per
  // component, 3*count values.
  void startingPoint(int count, double* x) const;
  // Bounds of a fit: (lower, upper) per parameter in parameter order, 6*count values.
  void bounds(int count, double* b) const;
  // Takes fitted (amplitude, frequency, width) triples back as the next guesses.
  void takeFitted(int count, const double* x);
};

// What a settings file holds: the table, the count and the frequency range.
struct ComponentSettings : ComponentTable {
  int componentCount = 3;
  double rangeStart = 0.0;
  double rangeEnd = 0.0;

  // The initial table of a new analysis: water-like, 1.4 ppm and broad components.
  ComponentSettings();
};

// Parses settings text into `settings`. Fields whose number is missing or malformed keep
// their values; a count above 20 is taken as 20 and a negative count as 0. Components
// from the count on get all nine numbers zeroed (names stay). Never reads past the text.
void parseComponents(std::string_view text, ComponentSettings& settings);

// The settings text for the current count, range and table.
std::string formatComponents(const ComponentSettings& settings);

// Reads a settings file into `settings`; a file that cannot be opened leaves `settings`
// untouched and fails (the caller shows its own message).
Status readComponentsFile(const std::string& path, ComponentSettings& settings);
// Writes a settings file (through a temporary file, so a failure keeps the old one).
Status writeComponentsFile(const std::string& path, const ComponentSettings& settings);

// The installation's default settings file in the folder of the program `programPath`.
std::string cestIniPath(const std::string& programPath);
// The path of the running program (empty if unknown).
std::string currentProgramPath();

// Messages of the settings commands.
inline constexpr char kNoFileSelected[] = "No file selected!";
inline constexpr char kSavingAborted[] = "Saving aborted!";
inline constexpr char kCestIniMissing[] = "Cest.ini not available...";

}  // namespace vorn
