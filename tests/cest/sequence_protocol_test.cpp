// Pulseq protocol files: the [DEFINITIONS] they give, the M0 rule, refusals naming file
// and line, the lookup beside a series and the description every command prints.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "cest/offset_list.h"
#include "cest/protocol.h"
#include "support/test_support.h"

namespace vorn {
namespace {

const char kWasabiSeq[] =
    "# Pulseq sequence file\n"
    "[VERSION]\nmajor 1\nminor 4\nrevision 1\n\n"
    "[DEFINITIONS]\n"
    "B0 3\r\n"
    "B1 3.7\n"
    "FREQ 127.7292\n"
    "M0_offset -300\n"
    "Name wasabi\n"
    "offsets_ppm -300 -2 -1 0 1.5 2 300\n"
    "tp 0.005\n"
    "\n[BLOCKS]\n 1 1 0 0 0 0 0 0\n[DEFINITIONS]\noffsets_ppm 1 2\n";

// With M0_offset -300, both -300 and +300 reach |M0_offset| = 300 ppm, so the first and last of
// the seven offsets are flagged M0 and the other five are saturation offsets.
TEST(SequenceProtocol, ReadsDefinitionsAndMarksM0ByTheM0Offset) {
  const Expected<OffsetList> list = parseSequenceProtocol(kWasabiSeq, "w.seq");
  ASSERT_TRUE(list) << list.message();
  ASSERT_EQ(list->size(), 7);  // the second [DEFINITIONS] after the blocks is never read
  EXPECT_EQ(list->m0, (std::vector<bool>{true, false, false, false, false, false, true}));
  EXPECT_EQ(list->offsets[1], -2.0);
  EXPECT_EQ(list->offsets[4], 1.5);
  // Each offset keeps the line it came from; here that is the offsets_ppm line, 13.
  EXPECT_EQ(list->lines[3], 13);
  EXPECT_EQ(list->saturation.b1, 3.7);
  EXPECT_EQ(list->saturation.tp, 0.005);
  EXPECT_EQ(list->saturation.freq, 127.7292);
  // The value 3 is still read although its line ends in CR LF.
  EXPECT_EQ(list->saturation.b0, 3.0);
  EXPECT_EQ(list->saturation.m0Offset, -300.0);

  // The M0 flags turn into dynamic indices {0, 6}, and the remaining offsets keep their order as
  // the point offsets.
  const CestProtocol p = makeProtocol(list.value(), std::nullopt, false).value();
  EXPECT_EQ(p.m0Dynamics, (std::vector<int32_t>{0, 6}));
  EXPECT_EQ(p.pointOffsets, (std::vector<double>{-2, -1, 0, 1.5, 2}));
  EXPECT_EQ(p.saturation.b1, 3.7);
  // The frequency is printed to six significant digits, 127.7292 giving 127.729.
  EXPECT_EQ(protocolDescription(&p, "x.img", 0, 0),
            "w.seq: 5 saturated and 2 M0 images (B1 3.7 uT, tp 0.005 s, FREQ 127.729 MHz, B0 3 T)");
  // With no protocol, the description gives the even grid and names both files it looked for,
  // built from the series path with its extension replaced.
  EXPECT_EQ(protocolDescription(nullptr, "d/x.img", -5, 5),
            "even grid -5 \u2026 5 ppm, no d/x.offsets or d/x.seq found");
}

// Each message names the file and, where there is one, the line at fault; "no offset reaches M0"
// also names the M0_offset line.
TEST(SequenceProtocol, RefusesNamingFileAndLine) {
  struct Case {
    const char* name;
    const char* text;
    const char* message;
  } cases[] = {
      {"no definitions", "[VERSION]\nmajor 1\n", "Protocol file p.seq has no [DEFINITIONS] section"},
      {"no offsets", "[VERSION]\n[DEFINITIONS]\nB1 2\n",
       "Protocol file p.seq, line 2: [DEFINITIONS] lists no offsets_ppm"},
      {"no M0 offset", "[DEFINITIONS]\nB1 2\noffsets_ppm 1 2\n",
       "Protocol file p.seq, line 3: no M0 image: M0_offset is not defined (an unsaturated image is needed to "
       "normalise the spectrum)"},
      {"no offset reaches M0", "[DEFINITIONS]\nM0_offset 300\noffsets_ppm 1 -299\n",
       "Protocol file p.seq, line 3: no M0 image: no offset reaches |M0_offset| = 300 ppm (line 2)"},
      {"only M0", "[DEFINITIONS]\nM0_offset -300\noffsets_ppm 300 -300\n",
       "Protocol file p.seq, line 3: no saturation offset: every offset reaches |M0_offset| = 300 ppm"},
      {"bad offset", "[DEFINITIONS]\nM0_offset -300\noffsets_ppm -300 1 x2\n",
       "Protocol file p.seq, line 3: expected an offset in ppm, found \"x2\""},
      {"not finite", "[DEFINITIONS]\noffsets_ppm -300 nan\n",
       "Protocol file p.seq, line 2: expected an offset in ppm, found \"nan\""},
      {"empty offsets", "[DEFINITIONS]\noffsets_ppm\n", "Protocol file p.seq, line 2: offsets_ppm lists no offset"},
      {"twice", "[DEFINITIONS]\noffsets_ppm 1\noffsets_ppm 2\n",
       "Protocol file p.seq, line 3: offsets_ppm given twice"},
      {"two values", "[DEFINITIONS]\nB1 1 2\n",
       "Protocol file p.seq, line 2: expected one number after B1, found \"1 2\""},
      {"no value", "[DEFINITIONS]\ntp\n", "Protocol file p.seq, line 2: expected one number after tp, found \"\""},
  };
  // Messages are compared in full, and the case name is shown when one differs.
  for (const Case& c : cases) EXPECT_EQ(parseSequenceProtocol(c.text, "p.seq").message(), c.message) << c.name;

  // 300 plus 2000 ones makes 2001 offsets, one more than the limit.
  std::string many = "[DEFINITIONS]\nM0_offset 300\noffsets_ppm 300";
  for (int i = 0; i < 2000; ++i) many += " 1";
  EXPECT_EQ(parseSequenceProtocol(many, "p.seq").message(), "Protocol file p.seq, line 3: more than 2000 offsets");

  // The count must match the series, naming the offsets line.
  const OffsetList list = parseSequenceProtocol(kWasabiSeq, "w.seq").value();
  // A series with more dynamics than offsets and one with fewer get different messages, both
  // naming the offsets_ppm line.
  EXPECT_EQ(checkOffsetListLength(list, 8).message,
            "Protocol file w.seq, line 13: 7 offsets, but the series has 8 dynamics per slice");
  EXPECT_EQ(checkOffsetListLength(list, 6).message,
            "Protocol file w.seq, line 13: 7 offsets, more than the 6 dynamics per slice of the series");
}

// findProtocolFile returns an empty string while neither s.offsets nor s.seq exists, and it
// prefers s.offsets once both are present.
TEST(SequenceProtocol, FoundBesideTheSeriesAfterTheOffsetList) {
  test::TempDir dir;
  const std::string series = dir.file("s.img");
  EXPECT_EQ(findProtocolFile(series), "");
  std::ofstream(dir.file("s.seq")) << kWasabiSeq;
  EXPECT_EQ(findProtocolFile(series), dir.file("s.seq"));
  std::ofstream(dir.file("s.offsets")) << "M0\n1\n";
  EXPECT_EQ(findProtocolFile(series), dir.file("s.offsets"));

  // readOffsetList takes a .seq path, so every --offsets FILE may be one.
  const Expected<OffsetList> read = readOffsetList(dir.file("s.seq"));
  ASSERT_TRUE(read) << read.message();
  EXPECT_TRUE(read->sequenceFile);
  // The upper-case extension is still treated as a protocol file, which the message shows.
  EXPECT_EQ(readOffsetList(dir.file("none.SEQ")).message(), "Cannot read protocol file " + dir.file("none.SEQ"));

  // A long sequence file: only its head up to the blocks is read.
  std::string big = kWasabiSeq;
  // The 5 MB of spaces come after [BLOCKS], so the read succeeds: the padding lies beyond the head
  // that is parsed.
  big += std::string(std::size_t(5) << 20, ' ') + "\n";
  std::ofstream(dir.file("big.seq")) << big;
  EXPECT_TRUE(readSequenceProtocol(dir.file("big.seq")));
  // Here the 5 MB of '#' lie inside [DEFINITIONS] with no [BLOCKS] after them, so the section
  // itself passes the 4 MB limit and is refused.
  std::ofstream(dir.file("open.seq")) << "[DEFINITIONS]\nM0_offset 300\noffsets_ppm 300 1\n"
                                      << std::string(std::size_t(5) << 20, '#') << "\n";
  EXPECT_EQ(readSequenceProtocol(dir.file("open.seq")).message(),
            "Protocol file " + dir.file("open.seq") + ": the [DEFINITIONS] section is longer than 4 MB");
}

}  // namespace
}  // namespace vorn
