/*
 * Tests the threshold on a series, the document command that applies it, and the dialog model that
 * picks the bounds. applyThreshold reads the bounds and mask mode stored on the Series and keeps
 * only values strictly between the bounds. In mask mode only the first dynamic of each slice is
 * tested, and its zero pattern is copied onto that slice's later dynamics. The dialog tests cover
 * the bar ranges, the scroll steps and caps, and which buttons check the range and close the
 * window.
 */
#include "processing/threshold.h"
#include "app/threshold_dialog_model.h"

#include <gtest/gtest.h>

#include "app/processing_commands.h"
#include "app/scripted_prompts.h"
#include "support/change_recorder.h"
#include "support/test_support.h"

namespace vorn {
namespace {

using Scroll = ThresholdDialogModel::ScrollCode;

// Bounds are 32-bit, so they may lie beyond the int16 range. A value equal to either bound is
// zeroed, and an empty range (300, 300) or a reversed one (400, 300) zeroes everything, because
// applyThreshold does no range check of its own.
TEST(Threshold, KeepsOnlyValuesStrictlyBetweenTheBounds) {
  struct Case {
    int32_t lower, upper;
    int16_t value, expected;
  };
  const Case cases[] = {
      {0, 32767, 0, 0},          {0, 32767, -5, 0},     {0, 32767, 32767, 0}, {0, 32767, 1, 1},
      {0, 32767, 32766, 32766},  {100, 200, 100, 0},    {100, 200, 200, 0},   {100, 200, 101, 101},
      {100, 200, 199, 199},      {-50, 50, -49, -49},   {-50, 50, -50, 0},    {-32768, 32767, -32768, 0},
      {300, 300, 300, 0},        {400, 300, 350, 0},  // OK without the range check: everything goes
      {-100000, 100000, -32768, -32768}, {-100000, 100000, 32767, 32767},  // bounds beyond 16 bits
      {40000, 50000, 32767, 0},  {-50000, -40000, -32768, 0},
  };
  for (const Case& c : cases) {
    // A 2x2 single image: all four pixels get the case's value and pixel 3 is checked. With one
    // dynamic both mask modes must give the same result.
    Series s = test::makeSeries(2, 1, 1, [](int64_t) { return int16_t(0); });
    std::fill_n(s.pixels.begin(), 4, c.value);
    s.thresholdLower = c.lower;
    s.thresholdUpper = c.upper;
    for (int mode : {0, 1}) {
      Series t = s;
      t.thresholdMaskMode = mode;
      applyThreshold(t);
      EXPECT_EQ(t.pixels[3], c.expected) << c.lower << " < " << c.value << " < " << c.upper << " mode " << mode;
    }
  }
}

// Images are ordered slice by slice with the dynamic varying fastest, so images 0 to 2 are slice 0
// and images 3 to 5 are slice 1. A zero in the first dynamic, already there or made by the test,
// zeroes the same pixel in that slice's later dynamics.
TEST(Threshold, MaskModeCopiesTheFirstTimePointsZeroPattern) {
  // S = 2, D = 3, 2 x 2 images: image k pixel x holds 100*k + 10*x + 5, with a few
  // pixels placed out of bounds.
  Series s = test::makeSeries(2, 2, 3, [](int64_t i) { return int16_t(100 * (i / 4) + 10 * (i % 4) + 5); });
  s.pixels[0 * 4 + 1] = 0;      // image 0: already 0 -> masks images 1, 2
  s.pixels[0 * 4 + 2] = 9000;   // image 0: above the bound -> zeroed, masks 1, 2
  s.pixels[4 * 4 + 3] = 9000;   // image 4: outside, but image 3 keeps that pixel
  s.pixels[3 * 4 + 0] = -7;     // image 3: below -> zeroed, masks 4, 5
  s.thresholdLower = 0;
  s.thresholdUpper = 5000;
  s.thresholdMaskMode = 1;
  applyThreshold(s);
  const std::vector<int16_t> expected = {
      5,   0,   0,   35,     // image 0
      105, 0,   0,   135,    // image 1
      205, 0,   0,   235,    // image 2
      0,   315, 325, 335,    // image 3
      0,   415, 425, 9000,   // image 4: not tested itself
      0,   515, 525, 535,    // image 5
  };
  EXPECT_EQ(std::vector<int16_t>(s.pixels.begin(), s.pixels.begin() + 24), expected);

  // Without the mask mode the 9000 of image 4 goes, and images 1 and 2 are tested alone.
  Series plain = test::makeSeries(2, 2, 3, [](int64_t i) { return int16_t(100 * (i / 4) + 10 * (i % 4) + 5); });
  plain.pixels[0 * 4 + 1] = 0;
  plain.pixels[4 * 4 + 3] = 9000;
  plain.thresholdLower = 0;
  plain.thresholdUpper = 5000;
  applyThreshold(plain);
  EXPECT_EQ(plain.pixels[4 * 4 + 3], 0);
  EXPECT_EQ(plain.pixels[1 * 4 + 1], 115);
}

TEST(Threshold, MaskModeWithOneDynamicOnlyThresholds) {
  // Twelve values from -100 to 450 in steps of 50. With bounds 0 and 400, the values -100, -50 and
  // 0, and 400 and 450, are zeroed.
  Series s = test::makeSeries(2, 3, 1, [](int64_t i) { return int16_t(i * 50 - 100); });
  s.thresholdLower = 0;
  s.thresholdUpper = 400;
  s.thresholdMaskMode = 1;
  applyThreshold(s);
  const std::vector<int16_t> expected = {0, 0, 0, 50, 100, 150, 200, 250, 300, 350, 0, 0};
  EXPECT_EQ(std::vector<int16_t>(s.pixels.begin(), s.pixels.begin() + 12), expected);
}

TEST(ThresholdCommand, HandsTheWindowsValuesToTheDocument) {
  CVelmorDoc doc;
  doc.series = test::makeSeries(1, 2, 2, [](int64_t i) {
    const int16_t v[] = {150, 250, 90, 120};
    return v[i];
  });
  ScriptedPrompts prompts;
  test::ChangeRecorder changes(doc);
  // Passing true for the last argument is stored as mask mode 1, and the bounds are stored on the
  // series unchanged.
  thresholdApplyCommand(doc, prompts, 100, 200, true);
  // Unlike the NLM and Gauss commands, this one only asks for a redraw and not for a full refresh.
  EXPECT_TRUE(changes.asksRedrawOnly());
  EXPECT_EQ(doc.series.thresholdLower, 100);
  EXPECT_EQ(doc.series.thresholdUpper, 200);
  EXPECT_EQ(doc.series.thresholdMaskMode, 1);
  // Slice 0: 150 stays and 250 survives beside it; slice 1: 90 goes and masks 120.
  EXPECT_EQ(std::vector<int16_t>(doc.series.pixels.begin(), doc.series.pixels.begin() + 4),
            (std::vector<int16_t>{150, 250, 0, 0}));
  EXPECT_TRUE(doc.IsModified());
  // A waitDepth of 0 means every wait state the command entered was left again.
  EXPECT_EQ(prompts.waitDepth, 0);
  EXPECT_TRUE(prompts.messages.empty());
}

// open() resets both bounds to 0 and 32767, whatever was edited before, but keeps the check box.
TEST(ThresholdDialog, StartsAtTheFullRangeAndKeepsTheCheckBox) {
  ThresholdDialogModel m;
  m.useFirstTimePoint = 1;
  m.lowerEdited(40);
  m.upperEdited(900);
  m.open();
  EXPECT_EQ(m.lowerBound, 0);
  EXPECT_EQ(m.upperBound, 32767);
  EXPECT_EQ(m.lowerBarPosition(), 0);
  EXPECT_EQ(m.upperBarPosition(), 32767);
  EXPECT_EQ(m.useFirstTimePoint, 1);
}

// From the table: the lower bar spans 0..1000 and moves 2 per line; the upper bar moves 50 per
// line and LineRight caps it at 4096, so 32767 and 4070 both end at 4096. LineLeft from 32767
// gives 32717 without the cap and stops at 0. ThumbPosition takes the thumb as given, even 20000,
// and any other code changes nothing.
TEST(ThresholdDialog, ScrollStepsAndCaps) {
  struct Case {
    bool upper;
    int start;  // bar position set through the edit
    Scroll code;
    int thumb;
    int expected;
  };
  const Case cases[] = {
      {false, 0, Scroll::LineLeft, 0, 0},        {false, 5, Scroll::LineLeft, 0, 3},
      {false, 5, Scroll::LineRight, 0, 7},       {false, 999, Scroll::LineRight, 0, 1000},
      {false, 5, Scroll::ThumbPosition, 640, 640}, {false, 5, Scroll::Other, 640, 5},
      {true, 32767, Scroll::LineRight, 0, 4096}, {true, 32767, Scroll::LineLeft, 0, 32717},
      {true, 30, Scroll::LineLeft, 0, 0},        {true, 4070, Scroll::LineRight, 0, 4096},
      {true, 1000, Scroll::LineRight, 0, 1050},  {true, 1000, Scroll::ThumbPosition, 20000, 20000},
      {true, 1000, Scroll::Other, 0, 1000},
  };
  for (const Case& c : cases) {
    ThresholdDialogModel m;
    m.open();
    if (c.upper) {
      m.upperEdited(int16_t(c.start));
      m.scrollUpper(c.code, c.thumb);
      EXPECT_EQ(m.upperBound, c.expected) << "upper from " << c.start;
      EXPECT_EQ(m.upperBarPosition(), c.expected);
    } else {
      m.lowerEdited(int16_t(c.start));
      m.scrollLower(c.code, c.thumb);
      EXPECT_EQ(m.lowerBound, c.expected) << "lower from " << c.start;
      EXPECT_EQ(m.lowerBarPosition(), c.expected);
    }
  }
}

// An edit outside the bar range keeps the typed bound but pins the bar to its end. The next line
// step starts from the bar, not the bound: 1000 - 2 = 998.
TEST(ThresholdDialog, EditsOutsideTheBarRangeMoveTheBarToItsEnd) {
  ThresholdDialogModel m;
  m.open();
  m.lowerEdited(5000);
  EXPECT_EQ(m.lowerBound, 5000);
  EXPECT_EQ(m.lowerBarPosition(), 1000);
  m.scrollLower(Scroll::LineLeft);
  EXPECT_EQ(m.lowerBound, 998);
  m.upperEdited(-20);
  EXPECT_EQ(m.upperBound, -20);
  EXPECT_EQ(m.upperBarPosition(), 0);
}

// Apply checks that lower < upper and keeps the window open; on equal bounds it shows the message
// and posts nothing. OK posts without checking and closes, and Cancel closes without posting.
TEST(ThresholdDialog, ApplyChecksTheRangeOkDoesNot) {
  ThresholdDialogModel m;
  m.open();
  auto a = m.apply();
  EXPECT_TRUE(a.postApply);
  EXPECT_FALSE(a.closeWindow);
  EXPECT_EQ(a.message, "");

  m.lowerEdited(300);
  m.upperEdited(300);
  a = m.apply();
  EXPECT_FALSE(a.postApply);
  EXPECT_FALSE(a.closeWindow);
  EXPECT_EQ(a.message, "calculation range error!");

  a = m.ok();
  EXPECT_TRUE(a.postApply);
  EXPECT_TRUE(a.closeWindow);
  EXPECT_EQ(a.message, "");

  a = m.cancel();
  EXPECT_FALSE(a.postApply);
  EXPECT_TRUE(a.closeWindow);
}

}  // namespace
}  // namespace vorn
