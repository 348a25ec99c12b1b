// The table of map outputs: every file name read back gives its output and component,
// every stored value reads back as its value, and what a figure and a B0 map make of them.

#include "cest/map_outputs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

#include "cest/cest_nifti_maps.h"
#include "series/series_file.h"
#include "support/test_support.h"

namespace vorn {
namespace {

// The name part of a map file as a reader finds it: after the last "---", without the
// extension.
std::string namePart(const std::string& path, const std::string& extension) {
  const std::size_t marks = path.rfind(kMapNameMark);
  const std::size_t start = marks + std::string(kMapNameMark).size();
  return path.substr(start, path.size() - extension.size() - start);
}

TEST(MapOutputs, EveryNameRoundTripsThroughItsFile) {
  struct Case {
    MapOutput output;
    const char* component;
    const char* extension;
    const char* file;
  };
  const Case cases[] = {
      {MapOutput::Amplitude, "water", kMapSeriesExtension, "/d/scan---water-ampl.img"},
      {MapOutput::Frequency, "MT", kMapNiftiExtension, "/d/scan---MT-freq.nii.gz"},
      {MapOutput::Width, "NOE", kMapSeriesExtension, "/d/scan---NOE-width.img"},
      {MapOutput::SumOfSquares, "", kMapSeriesExtension, "/d/scan---SumS.img"},
      {MapOutput::Asymmetry, "", kMapNiftiExtension, "/d/scan---perc.nii.gz"},
      {MapOutput::B0Shift, "", kMapNiftiExtension, "/d/scan---B0shift.nii.gz"},
      {MapOutput::StopReason, "", kMapNiftiExtension, "/d/scan---stop.nii.gz"},
      {MapOutput::Results, "", kResultsExtension, "/d/scan---res.cfl"},
      {MapOutput::WasabiB0, "", kMapSeriesExtension, "/d/scan---wasabi-B0.img"},
      {MapOutput::WasabiRB1, "", kMapNiftiExtension, "/d/scan---wasabi-rB1.nii.gz"},
      {MapOutput::WasabiC, "", kMapNiftiExtension, "/d/scan---wasabi-c.nii.gz"},
      {MapOutput::WasabiD, "", kMapNiftiExtension, "/d/scan---wasabi-d.nii.gz"},
      {MapOutput::WasabiSumOfSquares, "", kMapNiftiExtension, "/d/scan---wasabi-SumS.nii.gz"},
      {MapOutput::MTRasym, "3.5", kMapNiftiExtension, "/d/scan---MTRasym_3.5ppm.nii.gz"},
      {MapOutput::OffsetZ, "-0.25", kMapNiftiExtension, "/d/scan---Z_-0.25ppm.nii.gz"},
      {MapOutput::B0Spline, "", kMapNiftiExtension, "/d/scan---B0spline.nii.gz"},
      {MapOutput::CorrectedZ, "", kMapNiftiExtension, "/d/scan---Zcorr.nii.gz"},
  };
  ASSERT_EQ(std::size(cases), kMapOutputs.size());
  for (const Case& c : cases) {
    const std::string path = mapOutputPath("/d/scan.img", c.output, c.component, c.extension);
    EXPECT_EQ(path, c.file);
    EXPECT_EQ(mapOutputInfo(c.output).output, c.output);
    const std::optional<MapOutputName> back = parseMapOutputName(namePart(path, c.extension));
    ASSERT_TRUE(back) << path;
    EXPECT_EQ(back->output, c.output) << path;
    EXPECT_EQ(back->componentName, c.component) << path;
  }

  // Component names that look like suffixes or are empty stay the component's.
  for (const char* component : {"", "x-ampl", "SumS", "a---b"}) {
    const std::optional<MapOutputName> back = parseMapOutputName(mapOutputName(MapOutput::Width, component));
    ASSERT_TRUE(back) << component;
    EXPECT_EQ(back->output, MapOutput::Width);
    EXPECT_EQ(back->componentName, component);
  }
  // Outputs of the whole run ignore a component's name; other names are no output's.
  EXPECT_EQ(mapOutputName(MapOutput::SumOfSquares, "water"), "SumS");
  EXPECT_EQ(mapOutputName(MapOutput::OffsetZ, offsetNameText(-0.0)), "Z_0ppm");
  for (const char* other : {"", "SumSx", "ampl", "water-amp", "res.cfl", "B0", "MTRasym_ppm", "Z_3.5", "Z_x3ppm",
                            "MTRasym_3.5ppmx", "Z_nanppm"})
    EXPECT_FALSE(parseMapOutputName(other)) << other;
}

TEST(MapOutputs, StoredValuesReadBackAndFiguresShowThem) {
  for (const MapOutputInfo& info : kMapOutputs) {
    if (info.seriesScale == 0.0) continue;
    const std::string name = mapOutputName(info.output, "water");
    const MapDisplay shown = mapDisplay(name);
    EXPECT_GE(info.windowUpper, 1) << name;
    EXPECT_GE(info.pyramidWindowUpper, info.windowUpper) << name;
    for (const double value : {0.8123, -2.4567, 0.0004, 12.3456}) {
      const int16_t stored = storedMapValue(info.output, value);
      const double back = mapValue(info.output, stored);
      // Truncated toward zero: at most one step of the scale below the value's size.
      EXPECT_LE(std::abs(back), std::abs(value)) << name << " " << value;
      EXPECT_LT(std::abs(value - back), 1.0 / info.seriesScale) << name << " " << value;
      // A figure of the map series shows the same value.
      EXPECT_NEAR(stored * shown.valuePerStored, back, 1e-12) << name;
    }
  }
  EXPECT_EQ(storedMapValue(MapOutput::Amplitude, 40.0), 32767);  // saturated, not wrapped
  EXPECT_EQ(storedMapValue(MapOutput::Asymmetry, std::nan("")), 0);

  struct Case {
    const char* name;
    const char* label;
    double valuePerStored;
  };
  const Case cases[] = {
      {"water-ampl", "water amplitude", 0.001},
      {"MT-freq", "MT offset [ppm]", 0.001},
      {"-width", " width [ppm]", 0.001},
      {"SumS", "sum of squares", 0.01},
      {"perc", "asymmetry", 0.001},
      {"perc-ampl", "perc amplitude", 0.001},
      {"B0shift", "B0shift", 1.0},
      {"stop", "stop", 1.0},
      {"res", "res", 1.0},
      {"T2map", "T2map", 1.0},
      {"MTRasym_3.5ppm", "MTRasym 3.5 ppm", 1.0},
      {"Z_-3.5ppm", "Z -3.5 ppm", 1.0},
      {"Zcorr", "Zcorr", 1.0},
  };
  for (const Case& c : cases) {
    const MapDisplay shown = mapDisplay(c.name);
    EXPECT_EQ(shown.label, c.label) << c.name;
    EXPECT_EQ(shown.valuePerStored, c.valuePerStored) << c.name;
  }
}

// A frequency map series given as a B0 map reads back in ppm on the series' pixels.
TEST(MapOutputs, AFrequencyMapSeriesIsReadAsAB0MapInPpm) {
  test::TempDir dir;
  const Series cest = test::makeSeries(3, 2, 7);
  Series map = test::makeSeries(3, 2, 2);
  const double ppm[] = {0.4321, -1.25, 0.0, 2.5, -0.0015, 0.75, 1.999, -3.1, 0.05};
  for (int64_t slice = 0; slice < 2; ++slice)
    for (int64_t i = 0; i < 9; ++i) {
      map.pixels[std::size_t((slice * 2) * 9 + i)] = storedMapValue(MapOutput::Frequency, ppm[i] * (slice + 1));
      map.pixels[std::size_t((slice * 2 + 1) * 9 + i)] = 1234;  // a second dynamic is not read
    }
  map.recomputeRange();
  const std::string path = mapOutputPath(dir.file("scan.img"), MapOutput::Frequency, "water", kMapSeriesExtension);
  ASSERT_TRUE(writeSeriesFile(path, map));

  const Expected<std::vector<double>> b0 = readB0Map(path, cest);
  ASSERT_TRUE(b0) << b0.message();
  ASSERT_EQ(b0->size(), 18u);
  for (int64_t slice = 0; slice < 2; ++slice)
    for (int64_t i = 0; i < 9; ++i) {
      const double value = (*b0)[std::size_t(slice * 9 + i)];
      EXPECT_EQ(value, mapValue(MapOutput::Frequency, map.pixels[std::size_t((slice * 2) * 9 + i)]));
      EXPECT_NEAR(value, ppm[i] * (slice + 1), 1e-3);
    }

  const Series other = test::makeSeries(4, 2, 7);
  EXPECT_EQ(readB0Map(path, other).message(),
            "The B0 map " + path + " does not match the matrix and slices of the series");
}

}  // namespace
}  // namespace vorn
