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
// The WASABI fit (cest/wasabi.h) writes "%s---wasabi-B0", "-rB1", "-c", "-d" and
// "-SumS" as float NIfTI maps and the first two also as map series.
// The MTRasym and Z maps of cest-asym are outputs of their own, per offset a: the name
// holds the offset ("%s---MTRasym_%gppm", "%s---Z_%gppm"), next to "%s---B0spline" and the
// corrected Z stack "%s---Zcorr", all float NIfTI maps.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cest/components.h"

namespace vorn {

enum class MapOutput {
  Amplitude,
  Frequency,
  Width,
  SumOfSquares,
  Asymmetry,
  B0Shift,
  StopReason,
  Results,
  WasabiB0,
  WasabiRB1,
  WasabiC,
  WasabiD,
  WasabiSumOfSquares,
  MTRasym,
  OffsetZ,
  B0Spline,
  CorrectedZ
};

struct MapOutputInfo {
  MapOutput output;
  // The name after the component's name ("-ampl"), the whole name ("SumS"), or the name
  // before the offset of a per-offset output ("MTRasym_", followed by the offset and "ppm").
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
  // The panel title of a figure, after the component's name and a blank (before a blank
  // and the offset in ppm for a per-offset output). Null: the figure shows the name part
  // of the file as it is.
  const char* figureLabel;
  // One map per offset a (ppm), its name holding a as "%g" (see offsetNameText).
  bool perOffset;
};

inline constexpr char kMapNameMark[] = "---";
inline constexpr char kMapSeriesExtension[] = ".img";
inline constexpr char kMapNiftiExtension[] = ".nii.gz";
inline constexpr char kResultsExtension[] = ".cfl";

// In the order the files are written. The three per-component outputs come first, in
// the order of a component's fitted parameters (amplitude, frequency, width).
inline constexpr std::array<MapOutputInfo, 17> kMapOutputs{{
    {MapOutput::Amplitude, "-ampl", true, 1000.0, 1000, 1000, "amplitude", "amplitude", false},
    {MapOutput::Frequency, "-freq", true, 1000.0, 1000, 1000, "frequency ppm", "offset [ppm]", false},
    {MapOutput::Width, "-width", true, 1000.0, 1000, 1000, "width ppm", "width [ppm]", false},
    {MapOutput::SumOfSquares, "SumS", false, 100.0, 100, 100, "sum of squares", "sum of squares", false},
    {MapOutput::Asymmetry, "perc", false, 1000.0, 1000, 10000, "asymmetry", "asymmetry", false},
    {MapOutput::B0Shift, "B0shift", false, 0.0, 0, 0, "B0 shift ppm", nullptr, false},
    {MapOutput::StopReason, "stop", false, 0.0, 0, 0, "solver stop code", nullptr, false},
    {MapOutput::Results, "res", false, 0.0, 0, 0, nullptr, nullptr, false},
    // The WASABI maps: B0 in ppm stored as the frequency maps store ppm (so that the
    // series is a B0 map for cest-maps), rB1 x 1000.
    {MapOutput::WasabiB0, "wasabi-B0", false, 1000.0, 1000, 1000, "WASABI B0 ppm", "B0 [ppm]", false},
    {MapOutput::WasabiRB1, "wasabi-rB1", false, 1000.0, 2000, 2000, "WASABI rB1", "relative B1", false},
    {MapOutput::WasabiC, "wasabi-c", false, 0.0, 0, 0, "WASABI c", "WASABI c", false},
    {MapOutput::WasabiD, "wasabi-d", false, 0.0, 0, 0, "WASABI d", "WASABI d", false},
    {MapOutput::WasabiSumOfSquares, "wasabi-SumS", false, 0.0, 0, 0, "WASABI sum of squares", "WASABI sum of squares",
     false},
    // The maps of cest-asym (float NIfTI only).
    {MapOutput::MTRasym, "MTRasym_", false, 0.0, 0, 0, "MTRasym", "MTRasym", true},
    {MapOutput::OffsetZ, "Z_", false, 0.0, 0, 0, "Z", "Z", true},
    {MapOutput::B0Spline, "B0spline", false, 0.0, 0, 0, "B0 shift ppm", nullptr, false},
    {MapOutput::CorrectedZ, "Zcorr", false, 0.0, 0, 0, "Z B0-corrected", nullptr, false},
}};

// The per-component outputs in parameter order: block 3c + k of the parameter maps is
// output kParameterMapOutputs[k] of component c.
inline constexpr std::array<MapOutput, 3> kParameterMapOutputs{MapOutput::Amplitude, MapOutput::Frequency,
                                                               MapOutput::Width};

const MapOutputInfo& mapOutputInfo(MapOutput output);

// The name part after "---": "water-ampl", "SumS", "MTRasym_3.5ppm" (`componentName` is
// the component's name of a per-component output, the offset text of a per-offset one,
// and ignored by the others).
std::string mapOutputName(MapOutput output, const std::string& componentName = std::string());
// The offset as per-offset names hold it: "%g" ("3.5", "-3.5", "2"; never "-0").
std::string offsetNameText(double ppm);
// The file of an output beside `sourcePath`, ending in `extension`.
std::string mapOutputPath(const std::string& sourcePath, MapOutput output, const std::string& componentName,
                          const std::string& extension);

// A name part read back: the output and, per component, the component's name (per
// offset, the offset text). A name ending in a per-component suffix is that output of the
// component before it ("-ampl" of the component ""); a per-offset name holds a number
// between its start and "ppm"; otherwise the name must be one of the others exactly.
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
