/*
 * Tests the series file: a 623-byte header followed by 16-bit little-endian pixels, one
 * matrix-by-matrix image after another, slice by slice with the dynamic varying fastest. The
 * header is checked byte by byte against the encoder, and a read series is checked for identical
 * re-encoding, with padding ignored. The reader is fed damaged files and must refuse each with a
 * message that names the file, except for a missing file, which fails silently. A failed write
 * must leave any earlier file intact and leave no temporary file behind, and readSeriesHeader
 * needs neither the signature nor the pixels.
 */
#include "series/series_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "support/test_support.h"

namespace vorn {
namespace {

using test::readBytes;
using test::TempDir;
using test::writeBytes;

// Assembles the value byte by byte, so the checks read little-endian whatever the host's byte
// order.
int32_t i32At(const std::vector<uint8_t>& b, size_t off) {
  return int32_t(uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 |
                 uint32_t(b[off + 3]) << 24);
}
int16_t i16At(const std::vector<uint8_t>& b, size_t off) { return int16_t(uint16_t(b[off] | b[off + 1] << 8)); }
// Copies the 32 bits into a float with memcpy to read a stored IEEE single.
float f32At(const std::vector<uint8_t>& b, size_t off) {
  uint32_t u = uint32_t(i32At(b, off));
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
// Little-endian writer used to damage single header fields.
void putI32(std::vector<uint8_t>& b, size_t off, int32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = uint8_t(uint32_t(v) >> (8 * i));
}

// Only the first valueCount pixels are compared, because a read series holds spare values past
// them; the headers are compared in encoded form.
void expectSameSeries(const Series& a, const Series& b) {
  EXPECT_EQ(a.matrixSize, b.matrixSize);
  EXPECT_EQ(a.sliceCount, b.sliceCount);
  EXPECT_EQ(a.dynamicCount, b.dynamicCount);
  ASSERT_GE(a.pixels.size(), size_t(a.valueCount()));
  ASSERT_GE(b.pixels.size(), size_t(b.valueCount()));
  EXPECT_TRUE(std::equal(a.pixels.begin(), a.pixels.begin() + a.valueCount(), b.pixels.begin()));
  EXPECT_EQ(encodeSeriesHeader(a), encodeSeriesHeader(b));
  EXPECT_EQ(a.seriesMinimum, b.seriesMinimum);
  EXPECT_EQ(a.seriesMaximum, b.seriesMaximum);
}

TEST(SeriesFile, EveryFieldAtItsOffset) {
  TempDir dir;
  Series s = test::makeSeries(4, 3, 5);
  const std::string path = dir.file("s.img");
  ASSERT_TRUE(writeSeriesFile(path, s));
  const auto b = readBytes(path);
  // 623 header bytes plus 4*4*3*5 = 240 values at 2 bytes each gives 1103 bytes.
  ASSERT_EQ(b.size(), 623u + 4 * 4 * 3 * 5 * 2);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 10), "vorn__file");
  // Bytes 10 to 477 are padding, written as the character '0' and not as zero bytes.
  EXPECT_EQ(std::string(b.begin() + 10, b.begin() + 478), std::string(468, '0'));
  EXPECT_EQ(f32At(b, 478), 0.75f);
  EXPECT_EQ(i32At(b, 482), 5);
  EXPECT_EQ(i32At(b, 486), -6);
  EXPECT_EQ(f32At(b, 490), 0.012f);
  EXPECT_EQ(f32At(b, 494), 2.5f);
  EXPECT_EQ(f32At(b, 498), 1.25f);
  EXPECT_EQ(f32At(b, 502), 1.5f);
  EXPECT_EQ(f32At(b, 506), 4.0f);
  // A null-terminated text field starting at 510.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[510])), "Test^Patient");
  EXPECT_EQ(i32At(b, 535), 7);
  EXPECT_EQ(i32At(b, 539), 11);
  EXPECT_EQ(i32At(b, 543), 2026);
  EXPECT_EQ(i32At(b, 547), 14);
  EXPECT_EQ(i32At(b, 551), 7);
  EXPECT_EQ(i32At(b, 555), 33);
  EXPECT_EQ(i32At(b, 559), 1971);
  EXPECT_EQ(i32At(b, 563), 3);
  EXPECT_EQ(i32At(b, 567), 24);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[571]), 3), "xyz");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[578]), 5), "abcde");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[583]), 3), "4.5");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[590]), 3), "230");
  EXPECT_EQ(i32At(b, 593), 3);  // slices
  EXPECT_EQ(i32At(b, 597), 5);  // dynamics
  EXPECT_EQ(i32At(b, 601), 4);  // matrix
  EXPECT_EQ(i16At(b, 605), 3);  // colour table
  EXPECT_EQ(i32At(b, 607), 3);  // rows before columns
  EXPECT_EQ(i32At(b, 611), 4);
  EXPECT_EQ(i32At(b, 615), 2);
  EXPECT_EQ(i16At(b, 619), -20);
  EXPECT_EQ(i16At(b, 621), 1900);
  // Image k = 7 (slice 1, dynamic 2) starts at 623 + 7*16*2 = 847.
  EXPECT_EQ(i16At(b, 847), s.pixels[7 * 16]);
  EXPECT_EQ(i16At(b, 847 + 2 * 5), s.pixels[7 * 16 + 5]);
}

// A 2x2 single image takes 623 + 4*2 = 631 bytes. The values go row by row, and the minimum and
// maximum come from the pixels.
TEST(SeriesFile, TwoByTwoIsA631ByteFileInRowOrder) {
  TempDir dir;
  Series s = test::makeSeries(2, 1, 1, [](int64_t i) { return int16_t(std::array<int16_t, 4>{-300, 301, 1302, -1303}[i]); });
  const std::string path = dir.file("tiny.img");
  ASSERT_TRUE(writeSeriesFile(path, s));
  const auto b = readBytes(path);
  ASSERT_EQ(b.size(), 631u);
  EXPECT_EQ(i16At(b, 623), -300);   // (0,0)
  EXPECT_EQ(i16At(b, 625), 301);    // (0,1)
  EXPECT_EQ(i16At(b, 627), 1302);   // (1,0)
  EXPECT_EQ(i16At(b, 629), -1303);  // (1,1)
  EXPECT_EQ(s.seriesMinimum, -1303);
  EXPECT_EQ(s.seriesMaximum, 1302);
}

// The reader allocates two values beyond the count: 6*6*2*3 = 216, so 218. Writing the read series
// again must give the same bytes.
TEST(SeriesFile, RoundTripIsIdenticalAndHasTwoSpareValues) {
  TempDir dir;
  Series s = test::makeSeries(6, 2, 3);
  const std::string a = dir.file("a.img"), b = dir.file("b.img");
  ASSERT_TRUE(writeSeriesFile(a, s));
  Expected<Series> back = readSeriesFile(a);
  ASSERT_TRUE(back) << back.message();
  EXPECT_EQ(back->pixels.size(), size_t(6 * 6 * 2 * 3 + 2));
  expectSameSeries(s, *back);
  EXPECT_EQ(fieldText(back->seriesSignature), "vorn__file");
  ASSERT_TRUE(writeSeriesFile(b, back.value()));
  EXPECT_EQ(readBytes(a), readBytes(b));
}

// The padding is never read, and the writer always fills it with '0' characters, so zero-filled
// and junk-filled padding read the same and are written back as the original bytes.
TEST(SeriesFile, PaddingContentIsIgnoredAndRewrittenAsZeroCharacters) {
  TempDir dir;
  Series s = test::makeSeries(3, 1, 2);
  const std::string path = dir.file("p.img");
  ASSERT_TRUE(writeSeriesFile(path, s));
  auto bytes = readBytes(path);
  auto zeroPadded = bytes;
  std::fill(zeroPadded.begin() + 10, zeroPadded.begin() + 478, 0);
  auto junkPadded = bytes;
  for (size_t i = 10; i < 478; ++i) junkPadded[i] = uint8_t(i * 7);
  writeBytes(dir.file("z.img"), zeroPadded);
  writeBytes(dir.file("j.img"), junkPadded);
  auto z = readSeriesFile(dir.file("z.img"));
  auto j = readSeriesFile(dir.file("j.img"));
  ASSERT_TRUE(z);
  ASSERT_TRUE(j);
  expectSameSeries(*z, *j);
  ASSERT_TRUE(writeSeriesFile(dir.file("again.img"), z.value()));
  EXPECT_EQ(readBytes(dir.file("again.img")), bytes);
}

// The zero-padded encoder writes zero bytes from 10 through 481, which includes the float at 478
// that the full header sets to 0.75. From 482 on both encoders agree.
TEST(SeriesFile, DirectWriterHeaderHasZeroPaddingAndZeroExtraFloat) {
  Series s = test::makeSeries(2, 1, 1);
  const auto h = encodeSeriesHeaderZeroPadded(s);
  ASSERT_EQ(h.size(), 623u);
  EXPECT_TRUE(std::all_of(h.begin() + 10, h.begin() + 482, [](uint8_t v) { return v == 0; }));
  const auto full = encodeSeriesHeader(s);
  EXPECT_TRUE(std::equal(h.begin() + 482, h.end(), full.begin() + 482));
}

// One damaged-file case: a name for failure output, a change to the bytes of a good file, whether
// the failure must be silent, and a text the message must contain.
struct BadFile {
  const char* name;
  void (*mutate)(std::vector<uint8_t>&);
  bool silent;
  const char* mentions;
};

// The 12-byte text file is also shorter than a header but is reported as not a series file, while
// the 622-byte file keeps a valid signature and is reported as short, so a wrong signature is
// reported ahead of the length. In the 2 GB case, 40000*40000*2 slices*1000 dynamics*2 bytes is
// far beyond int32.
TEST(SeriesFile, BadFilesAreRefusedWithoutASeries) {
  const BadFile cases[] = {
      {"empty", [](std::vector<uint8_t>& b) { b.clear(); }, false, "shorter than a series header"},
      {"622 bytes", [](std::vector<uint8_t>& b) { b.resize(622); }, false, "shorter than a series header"},
      {"tenth signature byte differs", [](std::vector<uint8_t>& b) { b[9] = 'E'; }, false, "is not a vorn series file."},
      {"foreign file", [](std::vector<uint8_t>& b) { std::memcpy(b.data(), "\x5c\x01\0\0nifti", 10); }, false,
       "is not a vorn series file."},
      {"short text file", [](std::vector<uint8_t>& b) { b.assign({'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}); },
       false, "is not a vorn series file."},
      {"zero slices", [](std::vector<uint8_t>& b) { putI32(b, 593, 0); }, false, "positive"},
      {"negative dynamics", [](std::vector<uint8_t>& b) { putI32(b, 597, -2); }, false, "positive"},
      {"zero matrix", [](std::vector<uint8_t>& b) { putI32(b, 601, 0); }, false, "positive"},
      {"byte count beyond int32", [](std::vector<uint8_t>& b) { putI32(b, 601, 40000); putI32(b, 597, 1000); },
       false, "larger than 2 GB"},
      {"pixel block one byte short", [](std::vector<uint8_t>& b) { b.pop_back(); }, false, "shorter than announced"},
      {"header only", [](std::vector<uint8_t>& b) { b.resize(623); }, false, "shorter than announced"},
  };
  TempDir dir;
  Series s = test::makeSeries(4, 2, 3);
  const std::string good = dir.file("good.img");
  ASSERT_TRUE(writeSeriesFile(good, s));
  const auto bytes = readBytes(good);
  for (const BadFile& c : cases) {
    auto b = bytes;
    c.mutate(b);
    const std::string path = dir.file("bad.img");
    writeBytes(path, b);
    Expected<Series> r = readSeriesFile(path);
    EXPECT_FALSE(r) << c.name;
    EXPECT_EQ(r.silent(), c.silent) << c.name;
    EXPECT_NE(r.message().find(c.mentions), std::string::npos) << c.name << ": " << r.message();
    // Every failure that shows a message must name the file it concerns.
    if (!c.silent) {
      EXPECT_NE(r.message().find(path), std::string::npos) << c.name << ": the message names the file";
    }
  }
}

// A missing file fails silently, with no message to show; a folder path fails as well.
TEST(SeriesFile, MissingFileFailsSilently) {
  TempDir dir;
  Expected<Series> r = readSeriesFile(dir.file("nothing.img"));
  EXPECT_FALSE(r);
  EXPECT_TRUE(r.silent());
  EXPECT_FALSE(readSeriesFile(dir.path().string()));  // a folder is not a series
}

// Bytes after the announced pixel block are ignored, not refused.
TEST(SeriesFile, BytesAfterThePixelBlockAreIgnored) {
  TempDir dir;
  Series s = test::makeSeries(3, 1, 1);
  ASSERT_TRUE(writeSeriesFile(dir.file("s.img"), s));
  auto b = readBytes(dir.file("s.img"));
  b.insert(b.end(), {1, 2, 3});
  writeBytes(dir.file("t.img"), b);
  auto r = readSeriesFile(dir.file("t.img"));
  ASSERT_TRUE(r);
  expectSameSeries(s, *r);
}

TEST(SeriesFile, FailedWriteLeavesThePreviousFileIntact) {
  TempDir dir;
  Series s = test::makeSeries(4, 1, 2);
  const std::string path = dir.file("keep.img");
  ASSERT_TRUE(writeSeriesFile(path, s));
  const auto before = readBytes(path);

  // Five values where 4*4*2 = 32 are needed: the write fails and the earlier file keeps its bytes.
  Series incomplete = s;
  incomplete.pixels.resize(5);
  Status st = writeSeriesFile(path, incomplete);
  EXPECT_FALSE(st);
  EXPECT_EQ(readBytes(path), before);

  // A folder that cannot be written to: the old file stays and no temporary is left.
  if (::geteuid() != 0) {
    ::chmod(dir.path().c_str(), 0555);
    Series other = test::makeSeries(4, 1, 2, [](int64_t) { return int16_t(9); });
    st = writeSeriesFile(path, other);
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_FALSE(st);
    EXPECT_NE(st.message.find(path), std::string::npos);
    EXPECT_EQ(readBytes(path), before);
  }
  // A target that is a folder cannot be replaced; nothing is left behind.
  std::filesystem::create_directory(dir.file("sub.img"));
  st = writeSeriesFile(dir.file("sub.img"), s);
  EXPECT_FALSE(st);
  size_t entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  // Only keep.img and the sub.img folder remain, so the failed write left no temporary file.
  EXPECT_EQ(entries, 2u);
}

// readSeriesHeader reads just the 623 header bytes: it accepts a file whose first byte is changed
// and which has no pixels, and refuses one cut to 600 bytes.
TEST(SeriesFile, ReadHeaderDoesNotNeedTheSignatureOrPixels) {
  TempDir dir;
  Series s = test::makeSeries(5, 2, 3);
  ASSERT_TRUE(writeSeriesFile(dir.file("h.img"), s));
  auto b = readBytes(dir.file("h.img"));
  b.resize(623);
  b[0] = 'X';
  writeBytes(dir.file("h2.img"), b);
  auto h = readSeriesHeader(dir.file("h2.img"));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->matrixSize, 5);
  EXPECT_EQ(h->sliceCount, 2);
  EXPECT_EQ(h->dynamicCount, 3);
  b.resize(600);
  writeBytes(dir.file("h3.img"), b);
  EXPECT_FALSE(readSeriesHeader(dir.file("h3.img")));
}

}  // namespace
}  // namespace vorn
