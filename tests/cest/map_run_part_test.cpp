// A map run split over slice ranges: the joined parts are the whole run's buffers, part
// files keep them exactly, and damaged or mismatched parts are refused by name; the same
// for the parts of the other per-pixel runs.

#include "cest/map_run_part.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "cest/sample_series.h"
#include "support/test_support.h"

namespace vorn {
namespace {

// Each test builds its own sample: a 16 x 16 series of 3 slices made from the sample truth, plus
// the component table parsed from that truth's text, so series and settings always belong
// together.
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

// Runs a pyramid of `steps` levels with tolerance 0.1 when steps > 0, and a plain parameter run
// otherwise, on 2 threads. EXPECT_TRUE is used instead of ASSERT_TRUE because gtest's ASSERT
// macros can only appear in functions that return void.
MapRunResult run(const Series& series, const ComponentSettings& settings, int steps,
                 const std::vector<double>* b0 = nullptr) {
  MapRunOptions options;
  options.threads = 2;
  // The B0 map is copied into a shared const vector, so the options own it after the caller's
  // vector goes away.
  if (b0) options.b0Map = std::make_shared<const std::vector<double>>(*b0);
  Expected<MapRunResult> r =
      steps > 0 ? runPyramidMaps(series, settings, steps, 0.1, options) : runParameterMaps(series, settings, options);
  EXPECT_TRUE(r.ok()) << r.message();
  return std::move(r.value());
}

// Fits only the slices in `range` but stamps the part with the whole series' slice count and
// fingerprint, so the join can check it against the full series. The description "steps N" is
// compared by the join, so changing it is enough to make a part count as "other settings" (see
// MismatchedPartsAreRefusedByName).
MapRunPart partOf(const Sample& s, SliceRange range, int steps, const std::vector<double>* b0 = nullptr) {
  MapRunPart part;
  part.sliceTotal = s.series.sliceCount;
  part.firstSlice = range.first;
  part.fingerprint = seriesFingerprint(s.series);
  part.description = "steps " + std::to_string(steps);
  for (int c = 0; c < s.settings.componentCount; ++c) part.componentNames.push_back(s.settings.componentName[c]);
  std::vector<double> b0Part;
  // The B0 map covers every slice, so it is cut to the part's slices; then pixel i of the part
  // gets the shift that belongs to that same pixel of the whole run.
  if (b0) b0Part = pixelSlices(*b0, s.series.matrixSize, range);
  part.result = run(seriesSlices(s.series, range), s.settings, steps, b0 ? &b0Part : nullptr);
  return part;
}

// Compares every buffer the join must rebuild. The results table and b0Shift are compared with
// memcmp rather than ==, because NaN never equals NaN. pixelFits is not compared here; the file
// round trip checks it separately.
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
  // One B0 value per pixel of the whole series: 16 * 16 pixels times 3 slices.
  std::vector<double> b0(std::size_t(16 * 16 * 3));
  // Values run from -0.05 to 0.046 in steps of 0.001 and repeat every 97 pixels, e.g. i = 100
  // gives 0.001 * 3 - 0.05 = -0.047, so neighbouring pixels get different shifts.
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
    // The names go to the parts by position and are used only in error messages.
    Expected<MapRunResult> joined = joinMapRunParts(s.series, parts, {"b", "a"});
    ASSERT_TRUE(joined.ok()) << joined.message();
    expectSameBuffers(whole, joined.value());
  }
}

TEST(MapRunPart, APartFileKeepsEveryBuffer) {
  const Sample s;
  test::TempDir dir;
  // A part of slices 1 and 2, so firstSlice and sliceTotal read back as values other than 0.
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
  // pixelFits is checked separately, since expectSameBuffers leaves it out.
  EXPECT_EQ(back->result.pixelFits, part.result.pixelFits);
}

TEST(MapRunPart, DamagedPartFilesAreRefused) {
  const Sample s;
  test::TempDir dir;
  // A one-slice part (slice 2 of 3); the damaged copies below are all made from its bytes.
  ASSERT_TRUE(writeMapRunPart(dir.file("p.part"), partOf(s, {2, 2}, 0)));
  const std::vector<uint8_t> good = test::readBytes(dir.file("p.part"));
  // Returns a changed copy (b is taken by value), with v written little-endian over 4 bytes at
  // `at`; v = 2 at offset 24 gives bytes 02 00 00 00 at 24..27.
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
  // Every case writes to the same file name, so each refusal must name "bad.part".
  for (const auto& c : cases) {
    test::writeBytes(dir.file("bad.part"), c.bytes);
    const Expected<MapRunPart> r = readMapRunPart(dir.file("bad.part"));
    EXPECT_FALSE(r.ok()) << c.what;
    EXPECT_NE(r.message().find("bad.part"), std::string::npos) << c.what << ": " << r.message();
  }
  // For a file that does not exist, only the failure is checked, not the message.
  EXPECT_FALSE(readMapRunPart(dir.file("absent.part")).ok());
}

TEST(MapRunPart, MismatchedPartsAreRefusedByName) {
  const Sample s;
  // a holds slices 0-1 and b holds slice 2, so together they cover the series; overlap (1-2)
  // shares slice 1 with a.
  const MapRunPart a = partOf(s, {0, 1}, 0), b = partOf(s, {2, 2}, 0), overlap = partOf(s, {1, 2}, 0);
  // Only the description differs from b, which is enough for the join to refuse it as fitted with
  // other settings.
  MapRunPart otherRun = b;
  otherRun.description = "steps 3";
  Series edited = s.series;
  // One changed pixel changes the series fingerprint, so parts made from the original no longer
  // match the series given to the join.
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
    // Names go to parts by position; the empty and one-part cases use only the first ones.
    const Expected<MapRunResult> r = joinMapRunParts(*c.series, c.parts, {"first", "second"});
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_NE(r.message().find(c.message), std::string::npos) << c.what << ": " << r.message();
  }
}

// With 4 slices, a range is "first:last" (inclusive) or one number. Refused: a reversed range, a
// last slice of 4 or more, a negative start, non-digits, an empty end, empty text, and a third
// field.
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

// The part of a small asymmetry run with two offsets over three saturated offsets: NaN
// where a pixel was left out, as the run writes them.
SlicePart smallAsymmetryPart(int32_t first, int32_t slices, int32_t total) {
  // A 2 x 2 matrix, so each slice has 4 pixels.
  AsymmetryResult r;
  r.matrixSize = 2;
  r.sliceCount = slices;
  // Two asymmetry offsets and three point offsets; the part keeps them as constants, which the
  // join compares (see otherOffsets below).
  r.at = {3.5, 2};
  r.pointOffsets = {-3.5, 0.25, 3.5};
  const std::size_t p = std::size_t(4 * slices);
  for (std::size_t i = 0; i < p; ++i) {
    // Every third pixel is left out: with 2 slices (p = 8), pixels 0, 3 and 6 have no values.
    const bool on = i % 3 != 0;
    r.evaluated.push_back(on ? 1 : 0);
    r.b0.push_back(on ? 0.01 * double(i) - 0.3 : std::nan(""));
  }
  // zCorrected holds 3 * p values, one block of p pixels for each point offset, so evaluated[i %
  // p] marks which pixel value i belongs to.
  for (std::size_t i = 0; i < 3 * p; ++i) r.zCorrected.push_back(r.evaluated[i % p] ? 0.1f * float(i) : NAN);
  // Three maps with one block of p pixels for each of the two offsets in `at`; the values 1 / (i +
  // 3) stay finite and differ from each other.
  for (auto* maps : {&r.mtrAsym, &r.zNegative, &r.zPositive})
    for (std::size_t i = 0; i < 2 * p; ++i) maps->push_back(r.evaluated[i % p] ? 1.0f / float(i + 3) : NAN);
  // The true passed here comes back as splineShift after a join (checked in
  // PartsOfOtherRunsJoinOnlyWithTheirOwnKind).
  SlicePart part = asymmetryPart(r, true);
  part.sliceTotal = total;
  part.firstSlice = first;
  // Fingerprint 77 matches no series; the join test stamps the real fingerprint, and a part that
  // keeps 77 is refused as part of another series.
  part.fingerprint = 77;
  part.description = "MTRasym run";
  return part;
}

TEST(MapRunPart, APartOfAnotherRunKeepsEveryValueAndDamagedOnesAreRefused) {
  test::TempDir dir;
  const SlicePart part = smallAsymmetryPart(1, 2, 3);
  ASSERT_TRUE(writeSlicePart(dir.file("p.part"), part));
  // The version number can be read on its own, without parsing the rest of the file; a slice part
  // reads as version 2.
  Expected<int> version = partFileVersion(dir.file("p.part"));
  ASSERT_TRUE(version.ok()) << version.message();
  EXPECT_EQ(*version, 2);
  Expected<SlicePart> back = readSlicePart(dir.file("p.part"));
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(back->kind, "cest-asym");
  EXPECT_EQ(back->firstSlice, 1);
  EXPECT_EQ(back->sliceTotal, 3);
  EXPECT_EQ(back->fingerprint, 77u);
  EXPECT_EQ(back->description, part.description);
  EXPECT_EQ(back->constants, part.constants);
  ASSERT_EQ(back->blocks.size(), part.blocks.size());
  // memcmp, because the blocks hold NaN for the pixels that were left out.
  EXPECT_EQ(0, std::memcmp(back->blocks.data(), part.blocks.data(), part.blocks.size() * sizeof(double)));
  // A cest-maps reader does not take it.
  EXPECT_FALSE(readMapRunPart(dir.file("p.part")).ok());

  // Damaged copies of the good file, made in the same way as for map parts.
  const std::vector<uint8_t> good = test::readBytes(dir.file("p.part"));
  const auto set32 = [](std::vector<uint8_t> b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    return b;
  };
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"truncated by a byte", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"a byte too many",
       [&] {
         auto b = good;
         b.push_back(0);
         return b;
       }()},
      {"version 3", set32(good, 8, 3)},
      {"more slices than the file holds", set32(good, 24, 3)},
      {"first slice beyond the series", set32(good, 20, 2)},
      {"a huge block count", set32(good, 28, 0x7fffffff)},
      {"a negative constant count", set32(good, 32, 0xffffffff)},
      {"a kind longer than the file", set32(good, 48, 0xfffffff0)},
  };
  // Each refusal must name the file, as for map parts.
  for (const auto& c : cases) {
    test::writeBytes(dir.file("bad.part"), c.bytes);
    const Expected<SlicePart> r = readSlicePart(dir.file("bad.part"));
    EXPECT_FALSE(r.ok()) << c.what;
    EXPECT_NE(r.message().find("bad.part"), std::string::npos) << c.what << ": " << r.message();
  }
  // partFileVersion also fails for a file that does not exist.
  EXPECT_FALSE(partFileVersion(dir.file("absent.part")).ok());
}

TEST(MapRunPart, PartsOfOtherRunsJoinOnlyWithTheirOwnKind) {
  Series series;
  series.matrixSize = 2;
  series.sliceCount = 3;
  series.dynamicCount = 4;
  // Every pixel is set to the same value, so the content matters only through the fingerprint.
  series.pixels.assign(std::size_t(series.valueCount()), 9);
  // Stamps a part with this series' fingerprint, so the join accepts it as part of `series`.
  const auto of = [&](SlicePart p) {
    p.fingerprint = seriesFingerprint(series);
    return p;
  };
  // Joined in any order, the parts give the run of the whole series.
  const SlicePart whole = of(smallAsymmetryPart(0, 3, 3)), a = of(smallAsymmetryPart(0, 1, 3)),
                  b = of(smallAsymmetryPart(1, 2, 3));
  // Given as b then a; the join orders parts by their first slice.
  Expected<SlicePart> joined = joinSliceParts(series, {b, a}, {"b", "a"});
  ASSERT_TRUE(joined.ok()) << joined.message();
  Expected<AsymmetryPartResult> result = asymmetryResultFromPart(*joined);
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_EQ(result->result.at, (std::vector<double>{3.5, 2}));
  EXPECT_EQ(result->result.pointOffsets, (std::vector<double>{-3.5, 0.25, 3.5}));
  EXPECT_TRUE(result->splineShift);
  // 3 point offsets times 12 pixels (2 x 2 pixels, 3 slices).
  EXPECT_EQ(result->result.zCorrected.size(), std::size_t(3 * 12));
  // Each part's pixels land on its own slices: slice 1 of the whole is slice 0 of b.
  EXPECT_EQ(0, std::memcmp(&joined->blocks[4], &b.blocks[0], 4 * sizeof(double)));

  SlicePart otherOffsets = b;
  // Changes one constant (the middle point offset, 0.25 -> 3.0), which the join counts as other
  // settings.
  otherOffsets.constants[1] = 3.0;
  WasabiMaps maps;
  maps.matrixSize = 2;
  maps.sliceCount = 2;
  // Five float maps and a stop code of 8 values each: 2 x 2 pixels times 2 slices.
  for (auto* v : {&maps.b0, &maps.rB1, &maps.c, &maps.d, &maps.sumOfSquares}) v->assign(8, 0.5);
  maps.stopCode.assign(8, 4);
  SlicePart wasabi = of(wasabiPart(maps));
  // Placed at slices 1-2 of 3, so it covers the same slices as b and the join must refuse it by
  // kind rather than by overlap.
  wasabi.firstSlice = 1;
  wasabi.sliceTotal = 3;
  const struct {
    const char* what;
    std::vector<SlicePart> parts;
    const char* message;
  } cases[] = {
      {"a slice twice", {a, b, whole}, "Slice 0 is in both first and third"},
      {"other offsets", {a, otherOffsets}, "second was fitted with other settings than first"},
      {"a wasabi part", {a, wasabi}, "second is a part of a wasabi run, first of a cest-asym run"},
      {"another series", {smallAsymmetryPart(0, 3, 3)}, "first is a part of another series"},
      {"nothing", {}, "No parts to join"},
  };
  for (const auto& c : cases) {
    const Expected<SlicePart> r = joinSliceParts(series, c.parts, {"first", "second", "third"});
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_NE(r.message().find(c.message), std::string::npos) << c.what << ": " << r.message();
  }

  // A part read from a file may hold values its run cannot have; the conversions refuse them.
  SlicePart badStop = wasabi;
  // Index 5 * 8 = 40 is the first value after five blocks of 8; as the name says, the conversion
  // takes it as a stop code, and 1.5 is not a whole number.
  badStop.blocks[5 * 8] = 1.5;
  SlicePart badFlag = b;
  // A flag value of 300, which the asymmetry conversion refuses.
  badFlag.blocks[0] = 300;
  SlicePart badCount = b;
  // constants[0] = 40 is a count the conversion refuses.
  badCount.constants[0] = 40;
  SlicePart hugeFloat = b;
  // 1e300 is far beyond the float range, and the last block belongs to a float map.
  hugeFloat.blocks.back() = 1e300;
  EXPECT_TRUE(wasabiMapsFromPart(wasabi).ok());
  EXPECT_FALSE(wasabiMapsFromPart(badStop).ok());
  // Each conversion refuses a part of the other kind.
  EXPECT_FALSE(wasabiMapsFromPart(b).ok());
  EXPECT_FALSE(asymmetryResultFromPart(wasabi).ok());
  for (const SlicePart* p : {&badFlag, &badCount, &hugeFloat}) EXPECT_FALSE(asymmetryResultFromPart(*p).ok());
}

}  // namespace
}  // namespace vorn
