#pragma once
// Every output of a CEST map run in one table: the name its file gets beside the source
// series, how its 16-bit map series stores the values, and the words its float NIfTI map
// and a figure panel use for it. The writers of the maps, the list of maps opened after a
// run, the B0 map reader and `vorn-cli figure` (which reads the names back) all take names
// and scales from here, so a map is renamed or rescaled in one place.
//
// A file is the source path up to its last "." followed by "---", the output's name and
// an extension. Per-component outputs put the component's name before their own:
//   "%s---%s-ampl", "%s---%s-freq", "%s---%s-width" per component,
//   "%s---SumS", "%s---perc", "%s---B0shift", "%s---stop", "%s---res"
// followed by ".img" (map series), ".nii.gz" (float NIfTI map) or ".cfl" (results file).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cest/components.h"

namespace vorn {

enum class MapOutput { Amplitude, Frequency, Width, SumOfSquares, Asymmetry, B0Shift, StopReason, Results };

struct MapOutputInfo {
  MapOutput output;
  // The name after the component's name ("-ampl"), or the whole name ("SumS").
  const char* name;
  bool perComponent;
  // The 16-bit map series: stored value = value x seriesScale (truncated toward zero and
  // saturated), shown with the window 1 ... windowUpper, or 1 ... pyramidWindowUpper after
  // a pyramid run. A scale of 0: the output has no map series.
  double seriesScale;
  int16_t windowUpper;
  int16_t pyramidWindowUpper;
  // The float NIfTI map (values as they are, NaN where not fitted): its description after
  // "vorn CEST map: " and, per component, the component's name and a blank. Null: none.
  const char* niftiDescription;
  // The panel title of a figure, after the component's name and a blank. Null: the
  // figure shows the name part of the file as it is.
  const char* figureLabel;
};

inline constexpr char kMapNameMark[] = "---";
inline constexpr char kMapSeriesExtension[] = ".img";
inline constexpr char kMapNiftiExtension[] = ".nii.gz";
inline constexpr char kResultsExtension[] = ".cfl";

// In the order the files are written. The three per-component outputs come first, in
// the order of a component's fitted parameters (amplitude, frequency, width).
inline constexpr std::array<MapOutputInfo, 8> kMapOutputs{{
    {MapOutput::Amplitude, "-ampl", true, 1000.0, 1000, 1000, "amplitude", "amplitude"},
    {MapOutput::Frequency, "-freq", true, 1000.0, 1000, 1000, "frequency ppm", "offset [ppm]"},
    {MapOutput::Width, "-width", true, 1000.0, 1000, 1000, "width ppm", "width [ppm]"},
    {MapOutput::SumOfSquares, "SumS", false, 100.0, 100, 100, "sum of squares", "sum of squares"},
    {MapOutput::Asymmetry, "perc", false, 1000.0, 1000, 10000, "asymmetry", "asymmetry"},
    {MapOutput::B0Shift, "B0shift", false, 0.0, 0, 0, "B0 shift ppm", nullptr},
    {MapOutput::StopReason, "stop", false, 0.0, 0, 0, "solver stop code", nullptr},
    {MapOutput::Results, "res", false, 0.0, 0, 0, nullptr, nullptr},
}};

// The per-component outputs in parameter order: block 3c + k of the parameter maps is
// output kParameterMapOutputs[k] of component c.
inline constexpr std::array<MapOutput, 3> kParameterMapOutputs{MapOutput::Amplitude, MapOutput::Frequency,
                                                               MapOutput::Width};

const MapOutputInfo& mapOutputInfo(MapOutput output);

// The name part after "---": "water-ampl", "SumS" (the component's name is ignored by
// outputs that are not per component).
std::string mapOutputName(MapOutput output, const std::string& componentName = std::string());
// The file of an output beside `sourcePath`, ending in `extension`.
std::string mapOutputPath(const std::string& sourcePath, MapOutput output, const std::string& componentName,
                          const std::string& extension);

// A name part read back: the output and, per component, the component's name. A name
// ending in a per-component suffix is that output of the component before it ("-ampl" of
// the component ""); otherwise the name must be one of the others exactly.
struct MapOutputName {
  MapOutput output = MapOutput::Amplitude;
  std::string componentName;
};
std::optional<MapOutputName> parseMapOutputName(std::string_view name);

// How a map is shown by default, from the name part of its file: the label ("water
// amplitude", "sum of squares"; the name part itself for names of no output with a
// figure label) and the factor from the values stored in its map series to values (1 for
// names of no output with a map series).
struct MapDisplay {
  std::string label;
  double valuePerStored = 1.0;
};
MapDisplay mapDisplay(std::string_view name);

// A value as the output's map series stores it, and a stored value as a value again
// (stored / scale). Only for outputs with a map series.
int16_t storedMapValue(MapOutput output, double value);
double mapValue(MapOutput output, int16_t stored);

// The files of a run beside `sourcePath`: per component, with `extension`.
struct ComponentMapNames {
  std::vector<std::string> amplitude, frequency, width;
};
ComponentMapNames componentMapNames(const std::string& sourcePath, const ComponentTable& table, int components,
                                    const std::string& extension);
// The map series and the results file.
struct MapOutputNames : ComponentMapNames {
  std::string sumOfSquares, asymmetry, results;
};
MapOutputNames mapOutputNames(const std::string& sourcePath, const ComponentTable& table, int components);
// The float NIfTI maps.
struct NiftiMapNames : ComponentMapNames {
  std::string sumOfSquares, asymmetry, b0Shift, stopReason;
};
NiftiMapNames niftiMapNames(const std::string& sourcePath, const ComponentTable& table, int components);

// The series to open after a run, in order: per component its amplitude, frequency and
// width maps as chosen, then the sum-of-squares map if chosen, then the source series.
std::vector<std::string> mapReopenList(const std::string& sourcePath, const ComponentTable& table, int components,
                                       bool amplitude, bool frequency, bool width, bool sumOfSquares);

}  // namespace vorn
