// A map run split over slice ranges: the joined parts are the whole run's buffers, part
// files keep them exactly, and damaged or mismatched parts are refused by name.

#include "cest/map_run_part.h"

#include <gtest/gtest.h>

#include <cstring>

#include "cest/sample_series.h"
#include "support/test_support.h"

namespace vorn {
namespace {

struct Sample {
  Series series;
  ComponentSettings settings;
  Sample() {
    SampleOptions o;
    o.matrixSize = 16;
    o.sliceCount = 3;
    const SampleTruth truth = sampleTruth(o);
    series = makeSampleSeries(truth);
    parseComponents(sampleComponentsText(truth), settings);
  }
};

MapRunResult run(const Series& series, const ComponentSettings& settings, int steps,
                 const std::vector<double>* b0 = nullptr) {
  MapRunOptions options;
  options.threads = 2;
  if (b0) options.b0Map = std::make_shared<const std::vector<double>>(*b0);
  Expected<MapRunResult> r =
      steps > 0 ? runPyramidMaps(series, settings, steps, 0.1, options) : runParameterMaps(series, settings, options);
  EXPECT_TRUE(r.ok()) << r.message();
  return std::move(r.value());
}

MapRunPart partOf(const Sample& s, SliceRange range, int steps, const std::vector<double>* b0 = nullptr) {
  MapRunPart part;
  part.sliceTotal = s.series.sliceCount;
  part.firstSlice = range.first;
  part.fingerprint = seriesFingerprint(s.series);
  part.description = "steps " + std::to_string(steps);
  for (int c = 0; c < s.settings.componentCount; ++c) part.componentNames.push_back(s.settings.componentName[c]);
  std::vector<double> b0Part;
  if (b0) b0Part = pixelSlices(*b0, s.series.matrixSize, range);
  part.result = run(seriesSlices(s.series, range), s.settings, steps, b0 ? &b0Part : nullptr);
  return part;
}

void expectSameBuffers(const MapRunResult& a, const MapRunResult& b) {
  EXPECT_EQ(a.matrixSize, b.matrixSize);
  EXPECT_EQ(a.sliceCount, b.sliceCount);
  EXPECT_EQ(a.pyramid, b.pyramid);
  EXPECT_EQ(a.pointCount, b.pointCount);
  EXPECT_TRUE(a.parameterMaps == b.parameterMaps);
  EXPECT_TRUE(a.sumOfSquaresMap == b.sumOfSquaresMap);
  EXPECT_TRUE(a.asymmetryMaps == b.asymmetryMaps);
  EXPECT_TRUE(a.fitted == b.fitted);
  EXPECT_TRUE(a.stopReason == b.stopReason);
  // Bit for bit, NaN padding of the results rows included.
  ASSERT_EQ(a.resultsTable.values.size(), b.resultsTable.values.size());
  EXPECT_EQ(0, std::memcmp(a.resultsTable.values.data(), b.resultsTable.values.data(),
                           a.resultsTable.values.size() * sizeof(double)));
  ASSERT_EQ(a.b0Shift.size(), b.b0Shift.size());
  EXPECT_EQ(0, std::memcmp(a.b0Shift.data(), b.b0Shift.data(), a.b0Shift.size() * sizeof(double)));
}

TEST(MapRunPart, PartsOverSliceRangesJoinToTheWholeRun) {
  const Sample s;
  std::vector<double> b0(std::size_t(16 * 16 * 3));
  for (std::size_t i = 0; i < b0.size(); ++i) b0[i] = 0.001 * double(i % 97) - 0.05;
  const struct {
    const char* what;
    int steps;
    bool b0;
  } cases[] = {{"plain, frequency correction", 0, false}, {"pyramid of 3 levels", 3, false}, {"B0 map", 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const MapRunResult whole = run(s.series, s.settings, c.steps, c.b0 ? &b0 : nullptr);
    // Given out of order: the join places each part by its first slice.
    const std::vector<MapRunPart> parts = {partOf(s, {1, 2}, c.steps, c.b0 ? &b0 : nullptr),
                                           partOf(s, {0, 0}, c.steps, c.b0 ? &b0 : nullptr)};
    Expected<MapRunResult> joined = joinMapRunParts(s.series, parts, {"b", "a"});
    ASSERT_TRUE(joined.ok()) << joined.message();
    expectSameBuffers(whole, joined.value());
  }
}

TEST(MapRunPart, APartFileKeepsEveryBuffer) {
  const Sample s;
  test::TempDir dir;
  const MapRunPart part = partOf(s, {1, 2}, 0);
  ASSERT_TRUE(writeMapRunPart(dir.file("p.part"), part));
  Expected<MapRunPart> back = readMapRunPart(dir.file("p.part"));
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(back->firstSlice, 1);
  EXPECT_EQ(back->sliceTotal, 3);
  EXPECT_EQ(back->fingerprint, part.fingerprint);
  EXPECT_EQ(back->description, part.description);
  EXPECT_EQ(back->componentNames, part.componentNames);
  expectSameBuffers(part.result, back->result);
  EXPECT_EQ(back->result.pixelFits, part.result.pixelFits);
}

TEST(MapRunPart, DamagedPartFilesAreRefused) {
  const Sample s;
  test::TempDir dir;
  ASSERT_TRUE(writeMapRunPart(dir.file("p.part"), partOf(s, {2, 2}, 0)));
  const std::vector<uint8_t> good = test::readBytes(dir.file("p.part"));
  const auto set32 = [](std::vector<uint8_t> b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    return b;
  };
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"another magic",
       [&] {
         auto b = good;
         b[0] = 'X';
         return b;
       }()},
      {"truncated by a byte", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"a byte too many",
       [&] {
         auto b = good;
         b.push_back(0);
         return b;
       }()},
      {"more slices than the file holds", set32(good, 24, 2)},
      {"first slice beyond the series", set32(good, 20, 3)},
      {"a huge matrix", set32(good, 12, 0x7fffffff)},
      {"a component name longer than the file", set32(good, 52 + 4 + 7, 0xfffffff0)},
  };
  for (const auto& c : cases) {
    test::writeBytes(dir.file("bad.part"), c.bytes);
    const Expected<MapRunPart> r = readMapRunPart(dir.file("bad.part"));
    EXPECT_FALSE(r.ok()) << c.what;
    EXPECT_NE(r.message().find("bad.part"), std::string::npos) << c.what << ": " << r.message();
  }
  EXPECT_FALSE(readMapRunPart(dir.file("absent.part")).ok());
}

TEST(MapRunPart, MismatchedPartsAreRefusedByName) {
  const Sample s;
  const MapRunPart a = partOf(s, {0, 1}, 0), b = partOf(s, {2, 2}, 0), overlap = partOf(s, {1, 2}, 0);
  MapRunPart otherRun = b;
  otherRun.description = "steps 3";
  Series edited = s.series;
  edited.pixels[5] += 1;
  const struct {
    const char* what;
    const Series* series;
    std::vector<MapRunPart> parts;
    const char* message;
  } cases[] = {
      {"a slice missing", &s.series, {a}, "No part holds slice 2"},
      {"a slice twice", &s.series, {a, overlap}, "Slice 1 is in both first and second"},
      {"another run", &s.series, {a, otherRun}, "second was fitted with other settings than first"},
      {"an edited series", &edited, {a, b}, "first is a part of another series"},
      {"nothing", &s.series, {}, "No map parts to join"},
  };
  for (const auto& c : cases) {
    const Expected<MapRunResult> r = joinMapRunParts(*c.series, c.parts, {"first", "second"});
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_NE(r.message().find(c.message), std::string::npos) << c.what << ": " << r.message();
  }
}

TEST(MapRunPart, SliceRangesAreReadStrictly) {
  const struct {
    const char* text;
    int32_t first, last;  // -1: refused
  } cases[] = {{"0:2", 0, 2},    {"3", 3, 3},     {"1:1", 1, 1},  {"2:1", -1, -1}, {"0:4", -1, -1},
               {"-1:2", -1, -1}, {"a:b", -1, -1}, {"1:", -1, -1}, {"", -1, -1},    {"1:2:3", -1, -1}};
  for (const auto& c : cases) {
    const Expected<SliceRange> r = parseSliceRange(c.text, 4);
    if (c.first < 0) {
      EXPECT_FALSE(r.ok()) << c.text;
    } else {
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.message();
      EXPECT_EQ(r->first, c.first) << c.text;
      EXPECT_EQ(r->last, c.last) << c.text;
    }
  }
}

}  // namespace
}  // namespace vorn
