/*
 * Builds, parses and displays the names of a fit's map files from the kMapOutputs table, whose
 * rows give each output's name, kind, figure label and storage scale. A name is per component
 * (component name then entry name), per offset (entry name, offset text, "ppm") or fixed.
 * parseMapOutputName reverses mapOutputName, and the list builders join names with the source path
 * into file paths.
 */
#include "cest/map_outputs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cest/lorentz_model.h"
#include "series/derived_path.h"

namespace vorn {

namespace {

constexpr char kOffsetNameEnd[] = "ppm";

// Checked at compile time so mapOutputInfo can index the table by the enumeration value directly.
constexpr bool rowsInOutputOrder() {
  for (std::size_t i = 0; i < kMapOutputs.size(); ++i)
    if (std::size_t(kMapOutputs[i].output) != i) return false;
  return true;
}
static_assert(rowsInOutputOrder(), "kMapOutputs has one row per MapOutput, in the order of the enumeration");

}  // namespace

const MapOutputInfo& mapOutputInfo(MapOutput output) { return kMapOutputs[std::size_t(output)]; }

std::string mapOutputName(MapOutput output, const std::string& componentName) {
  const MapOutputInfo& info = mapOutputInfo(output);
  // For per-offset outputs componentName carries the offset text, as from offsetNameText, giving
  // name, offset, "ppm".
  if (info.perOffset) return info.name + componentName + kOffsetNameEnd;
  return info.perComponent ? componentName + info.name : std::string(info.name);
}

std::string offsetNameText(double ppm) {
  char text[64];
  // A negative zero prints as "0", so it names the same file as zero; %g gives e.g. "3.5" and
  // "-1e-05".
  std::snprintf(text, sizeof text, "%g", ppm == 0.0 ? 0.0 : ppm);
  return text;
}

std::string mapOutputPath(const std::string& sourcePath, MapOutput output, const std::string& componentName,
                          const std::string& extension) {
  return derivedPath(sourcePath, kMapNameMark + mapOutputName(output, componentName) + extension);
}

std::optional<MapOutputName> parseMapOutputName(std::string_view name) {
  for (const MapOutputInfo& info : kMapOutputs) {
    // Per-component suffixes are tried first, so a name fitting both a suffix and a per-offset
    // pattern parses as per-component; the component part may be empty.
    if (info.perComponent && name.ends_with(info.name)) {
      const std::string_view component = name.substr(0, name.size() - std::string_view(info.name).size());
      return MapOutputName{info.output, std::string(component)};
    }
  }
  for (const MapOutputInfo& info : kMapOutputs) {
    if (!info.perOffset || !name.starts_with(info.name) || !name.ends_with(kOffsetNameEnd)) continue;
    const std::string_view offset =
        name.substr(std::strlen(info.name), name.size() - std::strlen(info.name) - std::strlen(kOffsetNameEnd));
    const std::string text(offset);
    char* end = nullptr;
    // The text between the prefix and "ppm" must be a finite number that strtod consumes
    // completely; the offset is kept as written, not reformatted.
    const double value = text.empty() ? NAN : std::strtod(text.c_str(), &end);
    if (std::isfinite(value) && end == text.c_str() + text.size()) return MapOutputName{info.output, text};
  }
  // Fixed names match only exactly and are tried last.
  for (const MapOutputInfo& info : kMapOutputs)
    if (!info.perComponent && !info.perOffset && name == info.name) return MapOutputName{info.output, std::string()};
  return std::nullopt;
}

MapDisplay mapDisplay(std::string_view name) {
  MapDisplay shown;
  shown.label = std::string(name);
  const std::optional<MapOutputName> parsed = parseMapOutputName(name);
  if (!parsed) return shown;
  const MapOutputInfo& info = mapOutputInfo(parsed->output);
  // Outputs without a figure label show the raw name and no value scale.
  if (!info.figureLabel) return shown;
  if (info.perOffset)
    shown.label = std::string(info.figureLabel) + " " + parsed->componentName + " ppm";
  else
    shown.label = info.perComponent ? parsed->componentName + " " + info.figureLabel : std::string(info.figureLabel);
  // valuePerStored turns a stored 16-bit value back into the computed one, and is set only for a
  // positive scale.
  if (info.seriesScale > 0.0) shown.valuePerStored = 1.0 / info.seriesScale;
  return shown;
}

int16_t storedMapValue(MapOutput output, double value) { return storedValue(value, mapOutputInfo(output).seriesScale); }

double mapValue(MapOutput output, int16_t stored) { return stored / mapOutputInfo(output).seriesScale; }

ComponentMapNames componentMapNames(const std::string& sourcePath, const ComponentTable& table, int components,
                                    const std::string& extension) {
  ComponentMapNames names;
  for (int c = 0; c < components; ++c) {
    const std::string& n = table.componentName[c];
    names.amplitude.push_back(mapOutputPath(sourcePath, MapOutput::Amplitude, n, extension));
    names.frequency.push_back(mapOutputPath(sourcePath, MapOutput::Frequency, n, extension));
    names.width.push_back(mapOutputPath(sourcePath, MapOutput::Width, n, extension));
  }
  return names;
}

MapOutputNames mapOutputNames(const std::string& sourcePath, const ComponentTable& table, int components) {
  MapOutputNames names;
  // Assigns only the base part, the three per-component vectors; the other paths are set below.
  static_cast<ComponentMapNames&>(names) = componentMapNames(sourcePath, table, components, kMapSeriesExtension);
  names.sumOfSquares = mapOutputPath(sourcePath, MapOutput::SumOfSquares, {}, kMapSeriesExtension);
  names.asymmetry = mapOutputPath(sourcePath, MapOutput::Asymmetry, {}, kMapSeriesExtension);
  names.results = mapOutputPath(sourcePath, MapOutput::Results, {}, kResultsExtension);
  return names;
}

NiftiMapNames niftiMapNames(const std::string& sourcePath, const ComponentTable& table, int components) {
  NiftiMapNames names;
  static_cast<ComponentMapNames&>(names) = componentMapNames(sourcePath, table, components, kMapNiftiExtension);
  names.sumOfSquares = mapOutputPath(sourcePath, MapOutput::SumOfSquares, {}, kMapNiftiExtension);
  names.asymmetry = mapOutputPath(sourcePath, MapOutput::Asymmetry, {}, kMapNiftiExtension);
  names.b0Shift = mapOutputPath(sourcePath, MapOutput::B0Shift, {}, kMapNiftiExtension);
  names.stopReason = mapOutputPath(sourcePath, MapOutput::StopReason, {}, kMapNiftiExtension);
  return names;
}

std::vector<std::string> mapReopenList(const std::string& sourcePath, const ComponentTable& table, int components,
                                       bool amplitude, bool frequency, bool width, bool sumOfSquares) {
  const MapOutputNames names = mapOutputNames(sourcePath, table, components);
  std::vector<std::string> list;
  // Order per component is amplitude, frequency, width; then the sum of squares, with the source
  // path always last.
  for (int c = 0; c < components; ++c) {
    if (amplitude) list.push_back(names.amplitude[c]);
    if (frequency) list.push_back(names.frequency[c]);
    if (width) list.push_back(names.width[c]);
  }
  if (sumOfSquares) list.push_back(names.sumOfSquares);
  list.push_back(sourcePath);
  return list;
}

}  // namespace vorn
