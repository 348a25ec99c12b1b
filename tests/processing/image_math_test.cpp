/*
 * Tests the image-math operations. storePixel turns a computed double into a stored int16.
 * combinePixels and scalarPixel give per-pixel results for two-image and scalar operations.
 * applyScalar and timePointStandardDeviation act on a whole series. loadSecondImage reads the
 * second operand from a file and checks it against the active series. imageMathCommand runs all of
 * these on a document, using scripted prompts, while a ChangeRecorder records which redraw or
 * refresh the document requests.
 */
#include "processing/image_math.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/processing_commands.h"
#include "app/scripted_prompts.h"
#include "series/series_file.h"
#include "support/change_recorder.h"
#include "support/test_support.h"

namespace vorn {
namespace {

using Op = MathOperation;

// Values are truncated toward zero and only the low 16 bits are kept, in two's complement. For
// example, 40000 becomes 40000 - 65536 = -25536, and 2147483647 (all low bits set) becomes -1.
// NaN, the infinities and 2^31 all store 0, and -32769 wraps to 32767.
TEST(ImageMath, StoreTruncatesAndKeepsTheLow16Bits) {
  struct Case {
    double value;
    int16_t stored;
  };
  const Case cases[] = {
      {3.5, 3},           {-3.5, -3},        {40000.0, -25536},      {-40000.0, 25536},
      {65536.0 + 77, 77}, {2147483647.0, -1}, {2147483648.0, 0},     {-2147483648.0, 0},
      {-2147483647.9, 1}, {NAN, 0},          {INFINITY, 0},          {-INFINITY, 0},
      {32767.99, 32767},  {-32768.7, -32768}, {-32769.0, 32767},
  };
  for (const Case& c : cases) EXPECT_EQ(storePixel(c.value), c.stored) << c.value;
}

// Add and Subtract give f x (A ± B). Divide gives (f x A) / B, with B = 0 giving 0.
// StandardDeviation gives f x |A - B| / 2. T2Prime gives f / (1/B - 1/A), giving 0 when A equals B
// or either is 0. Mtr gives 100 x (A - B) / A: here 1.5 gives 99, that is 1.5 x 66, so the
// percentage is truncated before scaling. RealImage and ImaginaryImage multiply f x A by the
// cosine or sine of a phase taken from B.
TEST(ImageMath, TwoImageOperations) {
  struct Case {
    Op op;
    int16_t a, b;
    float f;
    int16_t expected;
  };
  const Case cases[] = {
      {Op::Add, 30000, 10000, 1.0f, -25536},  // 40000 wraps
      {Op::Add, 120, -20, 2.5f, 250},
      {Op::Subtract, -30000, 10000, 1.0f, 25536},
      {Op::Subtract, 700, 300, 0.5f, 200},
      {Op::Multiply, 300, 200, 1.0f, int16_t(60000 - 65536)},
      {Op::Multiply, 300, 200, 0.5f, 30000},
      {Op::Multiply, -32768, -32768, 1.0f, 0},  // 2^30 keeps no low bits
      {Op::Divide, 7, 2, 1.0f, 3},
      {Op::Divide, -7, 2, 1.0f, -3},
      {Op::Divide, 1234, 0, 3.0f, 0},
      {Op::Divide, 10, 4, 3.0f, 7},  // 30/4 = 7.5 in single precision
      {Op::StandardDeviation, 10, 4, 1.0f, 3},  // sqrt(0.5 * (116 - 98))
      {Op::StandardDeviation, 10, 4, 10.0f, 30},
      {Op::StandardDeviation, 4, 10, 1.0f, 3},
      {Op::StandardDeviation, 30000, 30000, 1.0f, 0},  // A + B beyond 46340: no overflow
      {Op::StandardDeviation, 30000, -30000, 1.0f, 30000},
      {Op::T2Prime, 100, 50, 1.0f, 100},
      {Op::T2Prime, 80, 80, 1.0f, 0},
      {Op::T2Prime, 0, 50, 1.0f, 0},
      {Op::T2Prime, 100, 0, 1.0f, 0},
      {Op::T2Prime, 60, 40, 2.0f, 239},  // 2/(1/40 - 1/60) comes out just below 240
      {Op::T2Prime, 40, 60, 1.0f, -119},
      {Op::Mtr, 1000, 333, 1.0f, 66},
      {Op::Mtr, 1000, 333, 1.5f, 99},
      {Op::Mtr, 0, 333, 1.0f, 0},
      {Op::Mtr, -1000, 333, 1.0f, 133},  // (100 * -1333) / -1000 = 133
      {Op::RealImage, 500, 2048, 1.0f, 500},  // phase exactly 0
      {Op::RealImage, 500, 0, 1.0f, -499},
      {Op::RealImage, 0, 2048, 1.0f, 0},
      {Op::RealImage, 1000, 1024, 1.0f, 0},  // cos(-pi/2 + tiny)
      {Op::ImaginaryImage, 1000, 1024, 1.0f, -999},  // sin(-1.5708) just above -1
      {Op::ImaginaryImage, 1000, 3072, 2.0f, 1999},
      {Op::ImaginaryImage, 0, 3072, 1.0f, 0},
  };
  // Each value passes through storePixel, so the expected numbers are the stored int16 values.
  for (const Case& c : cases) {
    EXPECT_EQ(storePixel(combinePixels(c.op, c.a, c.b, c.f)), c.expected)
        << "op " << int(c.op) << " A " << c.a << " B " << c.b << " f " << c.f;
  }
}

// Single precision is chosen for division and for the scalar add, subtract, multiply and divide.
// Double precision is chosen for the two-image add, subtract, multiply and MTR, for the real
// image, and for the square root.
TEST(ImageMath, EachOperationComputesInItsOwnPrecision) {
  // 0.7f is 0.69999998...: ten times it is 6.9999998 in double (stored 6) but rounds to
  // 7.0f in single precision (stored 7). Each case below gives a different pixel when
  // computed in the other precision.
  struct Case {
    Op op;
    int16_t a, b;
    float fc;  // scale factor or number
    int16_t expected;
  };
  const Case cases[] = {
      {Op::Add, 6, 4, 0.7f, 6},                 // double: f * (A + B)
      {Op::Subtract, 13, 3, 0.7f, 6},           // double
      {Op::Multiply, 5, 2, 0.7f, 6},            // double
      {Op::Mtr, 100, 90, 0.7f, 6},              // double: f * ((100 * 10) / 100)
      {Op::RealImage, 10, 2048, 0.7f, 6},       // double: f * A * cos(0)
      {Op::Divide, 10, 7, 0.7f, 1},             // single: (10 * 0.7f) / 7 = 1.0f
      {Op::ScalarMultiply, 10, 0, 0.7f, 7},     // single
      {Op::ScalarDivide, 3, 0, 0.3f, 10},       // single: 3 / 0.30000001 rounds to 10.0f
      {Op::ScalarAdd, 30000, 0, 0.9995f, 30001},        // single: 30000.9995 rounds up
      {Op::ScalarSubtract, 30000, 0, -0.9995f, 30001},  // single
      {Op::SquareRoot, 100, 0, 0.7f, 6},        // double: sqrt(A) * c
  };
  for (const Case& c : cases) {
    // Two-image operations take B from a second image. Scalar operations ignore B and take the
    // constant as their only operand.
    const double value = isTwoImageOperation(c.op) ? combinePixels(c.op, c.a, c.b, c.fc) : scalarPixel(c.op, c.a, c.fc);
    EXPECT_EQ(storePixel(value), c.expected) << "op " << int(c.op) << " A " << c.a << " B " << c.b;
  }
}

TEST(ImageMath, RealAndImaginaryUseTheWrittenConstants) {
  // With 6.2832 and 3.1416 (not 2*pi and pi) the phase of B = 2048 is 6.2832*0.5 -
  // 3.1416 = 0 exactly, and B = 4095 ends slightly below +pi.
  EXPECT_DOUBLE_EQ(combinePixels(Op::RealImage, 1, 2048, 1.0f), 1.0);
  // At B = 0 the phase is -3.1416, whose cosine is just above -1. That is why 30000 stores -29999
  // below rather than -30000.
  EXPECT_DOUBLE_EQ(combinePixels(Op::RealImage, 10000, 0, 1.0f), 10000.0 * std::cos(-3.1416));
  EXPECT_DOUBLE_EQ(combinePixels(Op::ImaginaryImage, 10000, 4095, 1.0f),
                   10000.0 * std::sin(4095 * 6.2832 / 4096 - 3.1416));
  EXPECT_EQ(storePixel(combinePixels(Op::RealImage, 30000, 0, 1.0f)), -29999);
}

// ScalarAdd -1 + -0.9 gives -1 because truncation goes toward zero. 32767 + 1 wraps to -32768. 300
// x 300 = 90000 wraps to 24464. The square root of a negative value gives 0, and sqrt(50) x 10 =
// 70.7 stores 70.
TEST(ImageMath, ScalarOperations) {
  struct Case {
    Op op;
    int16_t a;
    float c;
    int16_t expected;
  };
  const Case cases[] = {
      {Op::ScalarAdd, 1, 0.1f, 1},          {Op::ScalarAdd, -1, -0.9f, -1},   {Op::ScalarAdd, 32767, 1.0f, -32768},
      {Op::ScalarSubtract, 10, 0.5f, 9},    {Op::ScalarMultiply, 3, 2.5f, 7}, {Op::ScalarMultiply, 300, 300.0f, 24464},
      {Op::ScalarDivide, 7, 2.0f, 3},       {Op::ScalarDivide, -7, 2.0f, -3}, {Op::SquareRoot, 50, 1.0f, 7},
      {Op::SquareRoot, -4, 1.0f, 0},        {Op::SquareRoot, 50, 10.0f, 70},  {Op::SquareRoot, 0, 5.0f, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(storePixel(scalarPixel(c.op, c.a, c.c)), c.expected) << "op " << int(c.op) << " A " << c.a;
  // Single precision: 16777217 is not a float, so A + c is rounded there first.
  EXPECT_EQ(scalarPixel(Op::ScalarAdd, 1, 16777216.0f), 16777216.0);
}

// Division by zero is refused with a status, before any pixel is touched.
TEST(ImageMath, DivisionByZeroChangesNothing) {
  Series s = test::makeSeries(3, 1, 2);
  const auto before = s.pixels;
  const Status st = applyScalar(s, Op::ScalarDivide, 0.0f);
  EXPECT_FALSE(st);
  EXPECT_EQ(st.message, "Do not divide by 0!");
  EXPECT_EQ(s.pixels, before);
}

// The deviation is taken over dynamics first ... last, counted from 1, and divides by count - 1.
// For slice 0, the values 7, 7, 11 and 7 have mean 8 and squared deviations summing to 12, so the
// result is sqrt(12/3) = 2. The result has one dynamic per slice, a 1 x 1 mosaic, first image 0,
// and 2 slices x 4 pixels.
TEST(ImageMath, TimePointDeviationReshapesTheSeries) {
  // S = 2, D = 4, 2 x 2 images. Slice 1's images 4 ... 7 hold 10, 20, 30, 40 (+ x);
  // slice 0's images hold 7 except image 2 = 11, 9000 at x = 3 in image 3.
  Series s = test::makeSeries(2, 2, 4, [](int64_t i) {
    const int64_t k = i / 4, x = i % 4;
    if (k >= 4) return int16_t(10 * (k - 3) + x);
    if (k == 2) return int16_t(11);
    if (k == 3 && x == 3) return int16_t(9000);
    return int16_t(7);
  });
  s.firstImage = 5;
  ASSERT_TRUE(timePointStandardDeviation(s, 1, 4));
  EXPECT_EQ(s.dynamicCount, 1);
  EXPECT_EQ(s.sliceCount, 2);
  EXPECT_EQ(s.firstImage, 0);
  EXPECT_EQ(s.mosaicColumns, 1);
  EXPECT_EQ(s.mosaicRows, 1);
  EXPECT_EQ(s.valueCount(), 8);
  // Slice 0: {7, 7, 11, 7} -> sd 2; at x = 3 {7, 7, 11, 9000} -> 4495.5...
  // Slice 1: {10, 20, 30, 40} + x -> sd sqrt(500/3) = 12.9 -> 12.
  const double sd3 = std::sqrt(((7 - 2256.25) * (7 - 2256.25) * 2 + (11 - 2256.25) * (11 - 2256.25) +
                                (9000 - 2256.25) * (9000 - 2256.25)) / 3);
  const std::vector<int16_t> expected = {2, 2, 2, int16_t(sd3), 12, 12, 12, 12};
  EXPECT_EQ(std::vector<int16_t>(s.pixels.begin(), s.pixels.begin() + 8), expected);
}

// A first time point below 1, or a last time point beyond D, is refused with a counter error that
// leaves the series whole. A single time point, or a last point below the first, is accepted and
// stores 0.
TEST(ImageMath, TimePointDeviationRangeRules) {
  struct Case {
    int first, last;
    bool ok;
    int16_t slice1;  // result at slice 1, x = 0 (images 3..5 hold 100, 130, 190)
  };
  const Case cases[] = {
      {1, 3, true, 45},   // sd of 100, 130, 190 = sqrt(4200/2) = 45.8
      {2, 3, true, 42},   // 130, 190 -> 42.4
      {2, 2, true, 0},    // one time point: 0/0
      {3, 1, true, 0},    // last < first
      {5, 4, true, 0},    // last < first, even past D
      {1, 4, false, 0},   // beyond D
      {0, 2, false, 0},   // below the first time point
      {-3, -5, false, 0},
  };
  for (const Case& c : cases) {
    Series s = test::makeSeries(1, 2, 3, [](int64_t i) {
      const int16_t v[] = {1, 2, 3, 100, 130, 190};
      return v[i];
    });
    const auto before = s.pixels;
    const Status st = timePointStandardDeviation(s, c.first, c.last);
    EXPECT_EQ(bool(st), c.ok) << c.first << ".." << c.last;
    if (c.ok) {
      EXPECT_EQ(s.pixels[1], c.slice1) << c.first << ".." << c.last;
      EXPECT_EQ(s.dynamicCount, 1);
    } else {
      EXPECT_EQ(st.message, "Counter error... Abort!");
      EXPECT_EQ(s.pixels, before);
      EXPECT_EQ(s.dynamicCount, 3);
    }
  }
}

// The active series is 4 x 4 with 2 slices and 3 dynamics, 96 values in all. write() saves a
// series under the temporary directory and returns its path.
class SecondImageTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  Series active = test::makeSeries(4, 2, 3);

  std::string write(const std::string& name, Series s) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(writeSeriesFile(path, s));
    return path;
  }
};

// Overwriting the first byte shows that loading does not check the file's signature. The 96 values
// are returned as stored.
TEST_F(SecondImageTest, ReadsTheValuesOfAMatchingFile) {
  Series other = test::makeSeries(4, 2, 3, [](int64_t i) { return int16_t(5 * i - 31); });
  const std::string path = write("other.img", other);
  // The signature is not checked.
  auto bytes = test::readBytes(path);
  bytes[0] = 'X';
  test::writeBytes(path, bytes);
  const auto loaded = loadSecondImage(path, active);
  ASSERT_TRUE(loaded) << loaded.message();
  EXPECT_EQ(*loaded, std::vector<int16_t>(other.pixels.begin(), other.pixels.begin() + 96));
}

// A file whose counts differ from the active series gets the dimension message. A short file,
// missing file or unreadable file gets "Read failed!". Cutting 192 bytes removes all 96 two-byte
// values and leaves the header; cutting 400 more also removes part of the header.
TEST_F(SecondImageTest, RefusesWithTheSystemsMessages) {
  struct Case {
    const char* what;
    int n, s, d;
    int64_t cut;  // bytes removed from the end
    const char* message;
  };
  const Case cases[] = {
      {"more slices", 4, 3, 3, 0, "Image has wrong dimensions!"},
      {"fewer dynamics", 4, 2, 2, 0, "Image has wrong dimensions!"},
      {"larger matrix", 5, 2, 3, 0, "Image has wrong dimensions!"},
      {"slices and dynamics swapped", 4, 3, 2, 0, "Image has wrong dimensions!"},
      {"one value short", 4, 2, 3, 2, "Read failed!"},
      {"header only", 4, 2, 3, 192, "Read failed!"},
      {"half a header", 4, 2, 3, 192 + 400, "Read failed!"},
  };
  for (const Case& c : cases) {
    const std::string path = write("b.img", test::makeSeries(c.n, c.s, c.d));
    auto bytes = test::readBytes(path);
    bytes.resize(bytes.size() - size_t(c.cut));
    test::writeBytes(path, bytes);
    const auto loaded = loadSecondImage(path, active);
    ASSERT_FALSE(loaded) << c.what;
    EXPECT_EQ(loaded.message(), c.message) << c.what;
  }
  const auto missing = loadSecondImage(dir.file("missing.img"), active);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.message(), "Read failed!");
  // The window's placeholder name is treated like any path that cannot be read.
  const auto initialName = loadSecondImage("Select image...", active);
  EXPECT_EQ(initialName.message(), "Read failed!");
}

// The patched header matches the active counts of 8192 x 8192 with 15 slices, but the file holds
// only a few bytes, so the load fails with "Read failed!".
TEST_F(SecondImageTest, AHugeAnnouncedSizeIsRefusedBeforeAllocating) {
  // Counts that match an (absurd) active series but a file of a few bytes.
  Series big = test::makeSeries(2, 1, 1);
  big.matrixSize = 8192;
  big.sliceCount = 15;
  big.dynamicCount = 1;
  Series tiny = test::makeSeries(2, 1, 1);
  const std::string path = write("tiny.img", tiny);
  auto bytes = test::readBytes(path);
  bytes[593] = 15;  // slices
  bytes[601] = 0x00;
  bytes[602] = 0x20;  // matrix 8192
  test::writeBytes(path, bytes);
  const auto loaded = loadSecondImage(path, big);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.message(), "Read failed!");
}

// The document holds a 2 x 2 series with one slice and two dynamics, values 100 + 10i, named
// t2.series.img. request() starts from the window's initial request and sets only the operation.
class ImageMathCommandTest : public SecondImageTest {
 protected:
  CVelmorDoc doc;
  ScriptedPrompts prompts;
  void SetUp() override {
    doc.series = test::makeSeries(2, 1, 2, [](int64_t i) { return int16_t(100 + 10 * i); });
    doc.renameSeries(dir.file("t2.series.img"));
  }
  ImageMathRequest request(std::optional<Op> op) {
    ImageMathRequest r = initialImageMathRequest(doc);
    r.selectedOperation = op;
    return r;
  }
};

// The T2' operation alone renames the series, inserting ---T2' before the extension, and offers
// Save As. The test expects the document to stay modified even after the file is saved, and the
// wait indicator to be balanced.
TEST_F(ImageMathCommandTest, T2PrimeRenamesAndOffersSaveAs) {
  Series t2star = test::makeSeries(2, 1, 2, [](int64_t i) { return int16_t(50 + 5 * i); });
  ImageMathRequest r = request(Op::T2Prime);
  r.imageFileName = write("t2star.img", t2star);
  const std::string derived = dir.file("t2.series---T2'.img");
  prompts.answerSave(derived);
  prompts.answerConfirm(true);
  test::ChangeRecorder changes(doc);
  imageMathCommand(doc, prompts, r);
  EXPECT_TRUE(changes.asksRedrawOnly());
  EXPECT_EQ(doc.series.pixels[0], 100);  // 1/(1/50 - 1/100)
  EXPECT_EQ(doc.series.pixels[1], int16_t(1.0 / (1.0 / 55 - 1.0 / 110)));
  ASSERT_EQ(prompts.dialogs.size(), 1u);
  EXPECT_EQ(prompts.dialogs[0].fileName, derived);
  EXPECT_EQ(doc.GetPathName(), derived);
  const auto saved = readSeriesFile(derived);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->pixels[0], 100);
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(prompts.waitDepth, 0);
}

// Subtract with scale 2 gives 2 x (100 - 30) = 140 at pixel 0 and 2 x (170 - 30) = 280 at pixel 7.
// The name stays and no dialog appears.
TEST_F(ImageMathCommandTest, OtherOperationsKeepTheName) {
  Series other = test::makeSeries(2, 1, 2, [](int64_t) { return int16_t(30); });
  ImageMathRequest r = request(Op::Subtract);
  r.imageFileName = write("o.img", other);
  r.scaleFactor = 2.0f;
  test::ChangeRecorder changes(doc);
  imageMathCommand(doc, prompts, r);
  EXPECT_TRUE(changes.asksRedrawOnly());
  EXPECT_EQ(doc.series.pixels[0], 140);
  EXPECT_EQ(doc.series.pixels[7], 280);
  EXPECT_EQ(doc.GetPathName(), dir.file("t2.series.img"));
  EXPECT_TRUE(prompts.dialogs.empty());
  EXPECT_TRUE(doc.IsModified());
}

// A failed load changes no pixel, yet the command still requests a redraw and marks the document
// modified. This covers both an unreadable placeholder and a file whose dimensions do not match.
TEST_F(ImageMathCommandTest, FailedLoadsStillMarkModified) {
  // No operation chosen: the initial name is still loaded, "Read failed!", no pixel
  // changes, but the view redraws and the document is modified.
  const auto before = doc.series.pixels;
  test::ChangeRecorder changes(doc);
  imageMathCommand(doc, prompts, request(std::nullopt));
  EXPECT_TRUE(changes.asksRedrawOnly());
  EXPECT_EQ(prompts.messages, std::vector<std::string>{"Read failed!"});
  EXPECT_EQ(doc.series.pixels, before);
  EXPECT_TRUE(doc.IsModified());

  ScriptedPrompts second;
  CVelmorDoc other;
  other.series = doc.series;
  ImageMathRequest r = request(Op::Add);
  r.imageFileName = write("wrong.img", test::makeSeries(2, 2, 2));
  test::ChangeRecorder otherChanges(other);
  imageMathCommand(other, second, r);
  EXPECT_TRUE(otherChanges.asksRedrawOnly());
  EXPECT_EQ(second.messages, std::vector<std::string>{"Image has wrong dimensions!"});
  EXPECT_EQ(other.series.pixels, before);
  EXPECT_TRUE(other.IsModified());
}

// These checks run before anything else: a zero divisor, a last time point 3 beyond D = 2, and a
// first time point 0. Each refusal shows its message, sends no change notification and leaves the
// document unmodified.
TEST_F(ImageMathCommandTest, RefusalsEndWithoutAnyChange) {
  const auto before = doc.series.pixels;
  ImageMathRequest divide = request(Op::ScalarDivide);
  divide.scalarValue = 0.0f;
  test::ChangeRecorder changes(doc);
  imageMathCommand(doc, prompts, divide);
  ImageMathRequest counter = request(Op::TimeStandardDeviation);
  counter.lastImageNo = 3;
  imageMathCommand(doc, prompts, counter);
  counter.firstImageNo = 0;
  counter.lastImageNo = 2;
  imageMathCommand(doc, prompts, counter);
  EXPECT_TRUE(changes.silent());
  EXPECT_EQ(prompts.messages,
            (std::vector<std::string>{"Do not divide by 0!", "Counter error... Abort!", "Counter error... Abort!"}));
  EXPECT_EQ(doc.series.pixels, before);
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(prompts.waitDepth, 0);
}

// The default range 1 ... 2 covers both dynamics. The values 100 and 140 give sqrt(800) = 28.28,
// stored as 28. A full refresh is requested because the series changes shape.
TEST_F(ImageMathCommandTest, TimePointDeviationAsksForAFullRefresh) {
  test::ChangeRecorder changes(doc);
  imageMathCommand(doc, prompts, request(Op::TimeStandardDeviation));
  EXPECT_TRUE(changes.asksRefresh());
  EXPECT_EQ(doc.series.dynamicCount, 1);
  EXPECT_EQ(doc.series.pixels[0], 28);  // {100, 140}: sd = 28.28
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_TRUE(doc.IsModified());
}

// The initial request uses the placeholder file name, factors of 1, the range 1 ... D and no
// chosen operation.
TEST_F(ImageMathCommandTest, TheWindowStartsFromItsInitialValues) {
  doc.series.dynamicCount = 2;
  const ImageMathRequest r = initialImageMathRequest(doc);
  EXPECT_EQ(r.imageFileName, "Select image...");
  EXPECT_EQ(r.scaleFactor, 1.0f);
  EXPECT_EQ(r.scalarValue, 1.0f);
  EXPECT_EQ(r.firstImageNo, 1);
  EXPECT_EQ(r.lastImageNo, 2);
  EXPECT_FALSE(r.selectedOperation);
}

// selectMathImage opens the file dialog with the series filter and returns the chosen path, or
// nothing when the dialog is cancelled.
TEST_F(ImageMathCommandTest, SelectImageUsesTheSeriesFilter) {
  prompts.answerOpen({dir.file("x.img")});
  EXPECT_EQ(selectMathImage(prompts), dir.file("x.img"));
  ASSERT_EQ(prompts.dialogs.size(), 1u);
  EXPECT_EQ(prompts.dialogs[0].fileName, "*.img");
  EXPECT_EQ(prompts.dialogs[0].defaultExtension, "img");
  EXPECT_EQ(prompts.dialogs[0].filter, "vorn images (*.img) | *.img|all files (*.*)|*.*||");
  prompts.cancelNextOpen();
  EXPECT_FALSE(selectMathImage(prompts));
}

}  // namespace
}  // namespace vorn
