// Component settings files: the writer's exact text, the reader's scanning rules and
// its edge cases.

#include <gtest/gtest.h>

#include <string>

#include "cest/components.h"
#include "support/test_support.h"

namespace vorn {
namespace {

// Every value here survives six-decimal formatting, so the table serves as a known starting point.
// Tests can then see exactly which fields a parse changes and which it leaves alone.
ComponentSettings twoComponents() {
  ComponentSettings s;
  s.componentCount = 2;
  s.rangeStart = -6.25;
  s.rangeEnd = 5.5;
  s.componentName[0] = "water";
  s.amplitudeLower[0] = 0.5;
  s.amplitude[0] = 0.8125;
  s.amplitudeUpper[0] = 1.0;
  s.frequencyLower[0] = -1.0;
  s.frequency[0] = 0.0;
  s.frequencyUpper[0] = 1.0;
  s.widthLower[0] = 0.5;
  s.width[0] = 1.4;
  s.widthUpper[0] = 4.0;
  s.componentName[1] = "amide";
  s.amplitudeLower[1] = 0.0;
  s.amplitude[1] = 0.05;
  s.amplitudeUpper[1] = 0.3;
  s.frequencyLower[1] = 3.0;
  s.frequency[1] = 3.5;
  s.frequencyUpper[1] = 4.0;
  s.widthLower[1] = 0.5;
  s.width[1] = 1.2;
  s.widthUpper[1] = 3.0;
  return s;
}

TEST(ComponentsFile, WriterProducesTheExactLayout) {
  // The count line comes first, then the range with two spaces before "- frequency range". Each
  // component follows as three lines, amplitude, frequency and width, each "lower ! value ! upper
  // ! label" with six decimals and ending in "#k = name".
  const std::string expected =
      "2 - No. of Lorentzian components (max = 20)\n"
      "-6.250000 ! 5.500000  - frequency range\n"
      "0.500000 ! 0.812500 ! 1.000000 ! lower bound, amplitude, upper bound of #1 = water\n"
      "-1.000000 ! 0.000000 ! 1.000000 ! lower bound, frequeny, upper bound of #1 = water\n"
      "0.500000 ! 1.400000 ! 4.000000 ! lower bound, width, upper bound of #1 = water\n"
      "0.000000 ! 0.050000 ! 0.300000 ! lower bound, amplitude, upper bound of #2 = amide\n"
      "3.000000 ! 3.500000 ! 4.000000 ! lower bound, frequeny, upper bound of #2 = amide\n"
      "0.500000 ! 1.200000 ! 3.000000 ! lower bound, width, upper bound of #2 = amide\n";
  EXPECT_EQ(formatComponents(twoComponents()), expected);
}

TEST(ComponentsFile, RoundTripRestoresEveryValueToSixDecimals) {
  ComponentSettings written = twoComponents();
  // The writer's six decimals round this value to 0.123457, which is what comes back.
  written.amplitude[1] = 0.123456789;  // kept to six decimals
  ComponentSettings read;
  // Old names and a stray amplitude in slot 7 show which slots the parse resets and which it
  // keeps.
  for (std::string& n : read.componentName) n = "old";
  read.amplitude[7] = 9.0;
  parseComponents(formatComponents(written), read);
  EXPECT_EQ(read.componentCount, 2);
  EXPECT_DOUBLE_EQ(read.rangeStart, -6.25);
  EXPECT_DOUBLE_EQ(read.rangeEnd, 5.5);
  EXPECT_EQ(read.componentName[0], "water");
  EXPECT_EQ(read.componentName[1], "amide");
  EXPECT_DOUBLE_EQ(read.amplitude[0], 0.8125);
  EXPECT_DOUBLE_EQ(read.amplitude[1], 0.123457);
  EXPECT_DOUBLE_EQ(read.frequencyUpper[1], 4.0);
  EXPECT_DOUBLE_EQ(read.widthLower[0], 0.5);
  EXPECT_DOUBLE_EQ(read.width[0], 1.4);
  EXPECT_DOUBLE_EQ(read.widthUpper[1], 3.0);
  // Components beyond the count are zeroed; their names stay.
  EXPECT_EQ(read.amplitude[7], 0.0);
  EXPECT_EQ(read.amplitude[2], 0.0);
  EXPECT_EQ(read.componentName[2], "old");
}

TEST(ComponentsFile, NameWithSpaceIsReadUpToTheSpace) {
  ComponentSettings s = twoComponents();
  s.componentName[0] = "free water";
  const std::string text = formatComponents(s);
  EXPECT_NE(text.find("of #1 = free water\n"), std::string::npos);
  ComponentSettings read;
  parseComponents(text, read);
  // A name ends at the first whitespace, so "free water" comes back as "free".
  EXPECT_EQ(read.componentName[0], "free");
}

TEST(ComponentsFile, CountsAreClampedAndZeroCountReadsOnlyTheRange) {
  struct Case {
    const char* text;
    int count;
  };
  // A count of 25 is clamped to 20 and -3 to 0, and the range is still read in every case. With
  // count 0 the component line is not read, every slot's values are zeroed and the names stay.
  const Case cases[] = {
      {"0 - none\n-4.5 ! 4.5 - range\n1 ! 2 ! 3 ! x = a\n", 0},
      {"25 - too many\n-4.5 ! 4.5 - range\n", 20},
      {"-3 - negative\n-4.5 ! 4.5 - range\n", 0},
  };
  for (const Case& c : cases) {
    ComponentSettings s = twoComponents();
    parseComponents(c.text, s);
    EXPECT_EQ(s.componentCount, c.count) << c.text;
    EXPECT_DOUBLE_EQ(s.rangeStart, -4.5);
    EXPECT_DOUBLE_EQ(s.rangeEnd, 4.5);
    if (c.count == 0) {
      EXPECT_EQ(s.amplitude[0], 0.0);
      EXPECT_EQ(s.widthUpper[1], 0.0);
      EXPECT_EQ(s.componentName[0], "water");
    }
  }
}

TEST(ComponentsFile, CommentsAfterTheThirdMarkAndMalformedNumbers) {
  // Only the leading number of a line counts. "+3" parses as 3. Words between the third '!' and
  // '=', digits included, are skipped. The name is the first word after '='.
  const std::string text =
      "1 comment\n"
      "  -3 !  +3 whatever\n"
      "0.25 ! abc ! 0.75 ! any words here, even 12 ! = pool  trailing\n"
      "-1 ! 0.5 ! 1 ! freq\n"
      "0.1 ! 2 ! 9 ! width\n";
  ComponentSettings s = twoComponents();
  parseComponents(text, s);
  EXPECT_EQ(s.componentCount, 1);
  EXPECT_DOUBLE_EQ(s.rangeStart, -3.0);
  EXPECT_DOUBLE_EQ(s.rangeEnd, 3.0);
  EXPECT_DOUBLE_EQ(s.amplitudeLower[0], 0.25);
  EXPECT_DOUBLE_EQ(s.amplitude[0], 0.8125);  // "abc" leaves the field as it was
  EXPECT_DOUBLE_EQ(s.amplitudeUpper[0], 0.75);
  EXPECT_EQ(s.componentName[0], "pool");
  EXPECT_DOUBLE_EQ(s.frequency[0], 0.5);
  EXPECT_DOUBLE_EQ(s.width[0], 2.0);
  EXPECT_DOUBLE_EQ(s.widthUpper[0], 9.0);
}

TEST(ComponentsFile, ReaderStopsAtTheEndOfTheText) {
  // The view ends in the middle of the file; the digits after it must not be read.
  const std::string whole = formatComponents(twoComponents());
  // The view ends just after "0.050000 ! " on #2's amplitude line, so that value is read and the
  // upper bound is not.
  const std::size_t cut = whole.find("0.300000");  // the upper amplitude bound of #2
  ASSERT_NE(cut, std::string::npos);
  ComponentSettings s;
  s.amplitudeUpper[1] = 7.0;
  s.componentName[1] = "kept";
  parseComponents(std::string_view(whole.data(), cut), s);
  EXPECT_EQ(s.componentCount, 2);
  EXPECT_DOUBLE_EQ(s.amplitude[1], 0.05);
  EXPECT_DOUBLE_EQ(s.amplitudeUpper[1], 7.0);  // nothing left to read
  EXPECT_EQ(s.componentName[1], "kept");
  // s was default-built, so width[1] keeps the initial table's 1.0.
  EXPECT_DOUBLE_EQ(s.width[1], 1.0);  // the initial guess; nothing was read

  ComponentSettings empty = twoComponents();
  // An empty view changes nothing, not even the count.
  parseComponents(std::string_view(), empty);
  EXPECT_EQ(empty.componentCount, 2);
  EXPECT_DOUBLE_EQ(empty.amplitude[1], 0.05);
}

TEST(ComponentsFile, FilesAndTheDefaultPath) {
  test::TempDir dir;
  const std::string path = dir.file("cest-components.ini");
  ASSERT_TRUE(writeComponentsFile(path, twoComponents()));
  ComponentSettings read;
  ASSERT_TRUE(readComponentsFile(path, read));
  EXPECT_EQ(read.componentName[1], "amide");
  EXPECT_DOUBLE_EQ(read.frequency[1], 3.5);

  ComponentSettings untouched = twoComponents();
  EXPECT_FALSE(readComponentsFile(dir.file("missing.ini"), untouched));
  // Neither a missing file nor a folder is read. The table is left exactly as it was, checked
  // through its formatted text.
  EXPECT_FALSE(readComponentsFile(dir.path().string(), untouched));  // a folder
  EXPECT_EQ(formatComponents(untouched), formatComponents(twoComponents()));

  // A failed write leaves the previous file as it was.
  EXPECT_FALSE(writeComponentsFile(dir.file("no/such/folder/x.ini"), twoComponents()));

  // The last path part after '/' or '\' is replaced by Cest.ini. A bare program name gives just
  // "Cest.ini".
  EXPECT_EQ(cestIniPath("/opt/vorn/bin/vorn-cli"), "/opt/vorn/bin/Cest.ini");
  EXPECT_EQ(cestIniPath("C:\\vorn\\vorn.exe"), "C:\\vorn\\Cest.ini");
  EXPECT_EQ(cestIniPath("vorn"), "Cest.ini");
}

TEST(ComponentsFile, InitialTableAndShippedDefaults) {
  const ComponentSettings initial;
  // The default-built table has three components. The second and third start with the values
  // checked here, and the first has no name.
  EXPECT_EQ(initial.componentCount, 3);
  EXPECT_DOUBLE_EQ(initial.amplitude[1], 0.1);
  EXPECT_DOUBLE_EQ(initial.frequency[1], 1.4);
  EXPECT_DOUBLE_EQ(initial.frequency[2], -2.0);
  EXPECT_DOUBLE_EQ(initial.width[2], 8.0);
  EXPECT_TRUE(initial.componentName[0].empty());

  // The Cest.ini shipped beside the executables reads as five named pools.
  ComponentSettings shipped;
  // VORN_BIN_DIR is the folder the shipped Cest.ini is read from.
  ASSERT_TRUE(readComponentsFile(std::string(VORN_BIN_DIR) + "/Cest.ini", shipped));
  EXPECT_EQ(shipped.componentCount, 5);
  EXPECT_EQ(shipped.componentName[0], "water");
  EXPECT_EQ(shipped.componentName[4], "MT");
  // Each of the five pools must satisfy lower ≤ start ≤ upper for amplitude, frequency and width.
  for (int c = 0; c < shipped.componentCount; ++c) {
    EXPECT_LE(shipped.amplitudeLower[c], shipped.amplitude[c]);
    EXPECT_LE(shipped.amplitude[c], shipped.amplitudeUpper[c]);
    EXPECT_LE(shipped.frequencyLower[c], shipped.frequency[c]);
    EXPECT_LE(shipped.frequency[c], shipped.frequencyUpper[c]);
    EXPECT_LE(shipped.widthLower[c], shipped.width[c]);
    EXPECT_LE(shipped.width[c], shipped.widthUpper[c]);
  }
}

}  // namespace
}  // namespace vorn
