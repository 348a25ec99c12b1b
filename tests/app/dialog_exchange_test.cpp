/*
 * Checks how dialog fields turn numbers into text and back, and how processing dialog models keep
 * their members when some text is refused. A read refuses the whole input and leaves every member
 * as it was if any field fails. The refusal names the control and the message to show.
 */
#include "app/dialog_exchange.h"

#include <gtest/gtest.h>

#include "app/processing_dialog_models.h"

namespace vorn {
namespace {

// Six significant digits as with printf's %g: for example, 1234567 becomes 1.23457e+06.
TEST(DialogExchange, FloatsShowSixSignificantDigits) {
  EXPECT_EQ(formatFloatField(2.0f), "2");
  EXPECT_EQ(formatFloatField(0.1f), "0.1");
  EXPECT_EQ(formatFloatField(-3.25f), "-3.25");
  EXPECT_EQ(formatFloatField(1234567.0f), "1.23457e+06");
  EXPECT_EQ(formatFloatField(0.000123456789f), "0.000123457");
}

struct ParseCase {
  const char* text;
  std::optional<float> asFloat;
  std::optional<int32_t> asInt;
  std::optional<int16_t> asInt16;
};

// For example, "40000" fits int32 but is above the int16 maximum of 32767, "3000000000" is above
// the int32 maximum, and "1e39" is beyond the float range. Surrounding spaces are allowed, but an
// inner space is not.
TEST(DialogExchange, TextIsReadOnlyWhenItIsWhollyAValueOfTheFieldsType) {
  const ParseCase cases[] = {
      {"2", 2.0f, 2, 2},
      {"  -17 ", -17.0f, -17, -17},
      {"3.5", 3.5f, std::nullopt, std::nullopt},
      {"1e3", 1000.0f, std::nullopt, std::nullopt},
      {"40000", 40000.0f, 40000, std::nullopt},
      {"-32768", -32768.0f, -32768, -32768},
      {"32768", 32768.0f, 32768, std::nullopt},
      {"3000000000", 3e9f, std::nullopt, std::nullopt},
      {"1e39", std::nullopt, std::nullopt, std::nullopt},
      {"inf", std::nullopt, std::nullopt, std::nullopt},
      {"nan", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt, std::nullopt},
      {"abc", std::nullopt, std::nullopt, std::nullopt},
      {"12abc", std::nullopt, std::nullopt, std::nullopt},
      {"1 2", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseFloatField(c.text), c.asFloat);
    EXPECT_EQ(parseIntField(c.text), c.asInt);
    EXPECT_EQ(parseInt16Field(c.text), c.asInt16);
  }
}

TEST(ProcessingDialogModels, RefusedTextKeepsEveryMember) {
  NlmFilterDialogModel nlm;
  nlm.strength = 2.0f;
  const auto refused = nlm.read("strong");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message, kEnterNumberMessage);
  EXPECT_EQ(nlm.strength, 2.0f);
  // A read with nothing refused returns an empty result and stores the value.
  EXPECT_FALSE(nlm.read("7.25"));
  EXPECT_EQ(nlm.strength, 7.25f);

  ThresholdDialogModel threshold;
  threshold.open();
  // Only the upper text is refused, yet lowerBound stays 0, so no member is written until every
  // field parses.
  const auto badUpper = readThresholdControls(threshold, "100", "40000", true);
  ASSERT_TRUE(badUpper);
  EXPECT_EQ(badUpper->controlId, CutNoiseControls::kUpperEdit);
  EXPECT_EQ(badUpper->message, kEnterIntegerMessage);
  EXPECT_EQ(threshold.lowerBound, 0);
  EXPECT_EQ(threshold.useFirstTimePoint, 0);

  ImageMathRequest initial;
  initial.lastImageNo = 5;
  ImageMathDialogModel math(initial);
  const auto badLast = math.read({"a.img", "2", "3", "1", "x"});
  ASSERT_TRUE(badLast);
  EXPECT_EQ(badLast->controlId, ImageMathDialogModel::kLastImageEdit);
  EXPECT_EQ(math.request.imageFileName, "Select image...");
  EXPECT_EQ(math.request.scaleFactor, 1.0f);
}

TEST(ProcessingDialogModels, EveryRadioButtonSelectsItsOwnOperationAndTheLastClickCounts) {
  ImageMathDialogModel math(ImageMathRequest{});
  EXPECT_EQ(math.selectedRadio(), 0);
  for (const ImageMathRadio& radio : kImageMathRadios) {
    math.selectRadio(radio.controlId);
    ASSERT_TRUE(math.request.selectedOperation);
    EXPECT_EQ(*math.request.selectedOperation, radio.operation) << radio.controlId;
    EXPECT_EQ(math.selectedRadio(), radio.controlId);
  }
  // Selecting 1079 and then 1073 leaves Add, so only the last click counts.
  math.selectRadio(1079);
  math.selectRadio(1073);
  EXPECT_EQ(*math.request.selectedOperation, MathOperation::Add);
}

}  // namespace
}  // namespace vorn
