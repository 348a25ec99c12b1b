#include "processing/gauss_filter.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/test_support.h"

namespace vorn {
namespace {

// The pass written the plain way: one linear sweep, in place, C++ division.
void referencePass(std::vector<int16_t>& p, int n) {
  for (int k = n + 1; k <= n * n - n - 2; ++k) {
    const int sum = p[k - n - 1] + 2 * p[k - n] + p[k - n + 1] + 2 * p[k - 1] + 4 * p[k] + 2 * p[k + 1] +
                    p[k + n - 1] + 2 * p[k + n] + p[k + n + 1];
    p[k] = int16_t(sum / 16);
  }
}

// The plain pass over each of `images` consecutive images of `pixels`.
void referenceSeries(std::vector<int16_t>& pixels, int n, int images) {
  for (int k = 0; k < images; ++k) {
    int16_t* first = pixels.data() + ptrdiff_t(k) * n * n;
    std::vector<int16_t> image(first, first + ptrdiff_t(n) * n);
    referencePass(image, n);
    for (size_t i = 0; i < image.size(); ++i) first[i] = image[i];
  }
}

int16_t at(const std::vector<int16_t>& p, int n, int r, int c) { return p[size_t(r * n + c)]; }

TEST(GaussFilter, BrightPixelFollowsTheInPlaceOrder) {
  const int n = 8;
  std::vector<int16_t> p(n * n, 0);
  p[2 * n + 2] = 160;
  gaussFilterImage(p.data(), n);
  EXPECT_EQ(at(p, n, 1, 1), 10);
  EXPECT_EQ(at(p, n, 1, 2), 21);
  EXPECT_EQ(at(p, n, 1, 3), 12);
  EXPECT_EQ(at(p, n, 2, 1), 22);
  EXPECT_EQ(at(p, n, 2, 2), 46);
}

TEST(GaussFilter, TruncatesTowardZero) {
  // N = 3: only the centre (index 4) changes; the weights are 1 2 1 / 2 4 2 / 1 2 1.
  struct Case {
    std::vector<int16_t> image;
    int16_t expected;
  };
  const Case cases[] = {
      {{1, 0, 0, 0, -4, 0, 0, 0, 0}, 0},          // sum -15 -> 0, not -1
      {{1, 1, 0, 0, 7, 0, 0, 0, 0}, 1},           // sum 31 -> 1
      {{0, 0, 0, 0, -8, 0, 0, 0, -1}, -2},        // sum -33 -> -2, not -3
      {{0, 0, 0, -1, -4, 0, 0, 0, 0}, -1},        // sum -18 -> -1
      {{-16, 0, 0, 0, 0, 0, 0, 0, 0}, -1},        // sum -16 -> -1 exactly
      {std::vector<int16_t>(9, 32767), 32767},
      {std::vector<int16_t>(9, -32768), -32768},
  };
  for (const Case& c : cases) {
    std::vector<int16_t> p = c.image;
    gaussFilterImage(p.data(), 3);
    EXPECT_EQ(p[4], c.expected) << "centre " << c.image[4];
    for (int k : {0, 1, 2, 3, 5, 6, 7, 8}) EXPECT_EQ(p[size_t(k)], c.image[size_t(k)]);
  }
}

TEST(GaussFilter, SmallAndConstantImagesStayUnchanged) {
  for (int n : {1, 2}) {
    std::vector<int16_t> p(size_t(n * n));
    for (size_t i = 0; i < p.size(); ++i) p[i] = int16_t(100 * i - 77);
    const auto before = p;
    gaussFilterImage(p.data(), n);
    EXPECT_EQ(p, before) << "N = " << n;
  }
  std::vector<int16_t> constant(100, -1234);
  gaussFilterImage(constant.data(), 10);
  EXPECT_EQ(constant, std::vector<int16_t>(100, -1234));
}

TEST(GaussFilter, LinearNeighboursWrapAroundTheRows) {
  const int n = 5;
  // Left wrap: (1,4) is the linear left neighbour of (2,0). (1,3) reads the old 1600 to
  // its right (3200/16), (1,4) reads the new 200 to its left ((400 + 6400)/16), and
  // (2,0) reads the new 425 on its left ((2*425)/16).
  std::vector<int16_t> p(n * n, 0);
  p[1 * n + 4] = 1600;
  gaussFilterImage(p.data(), n);
  EXPECT_EQ(at(p, n, 1, 3), 200);
  EXPECT_EQ(at(p, n, 1, 4), 425);
  EXPECT_EQ(at(p, n, 2, 0), 53);
  EXPECT_EQ(at(p, n, 0, 4), 0);

  // Right wrap: the lower-right neighbour of (1,4) is linear index k + N + 1 = (3,0).
  std::vector<int16_t> q(n * n, 0);
  q[3 * n + 0] = 1600;
  gaussFilterImage(q.data(), n);
  EXPECT_EQ(at(q, n, 1, 4), 100);

  // Rows 0 and N-1, pixel k = N and pixel k = N*N-N-1 never change.
  std::vector<int16_t> r(n * n);
  for (int i = 0; i < n * n; ++i) r[size_t(i)] = int16_t(i * 97 % 251 - 60);
  const auto before = r;
  gaussFilterImage(r.data(), n);
  for (int c = 0; c < n; ++c) {
    EXPECT_EQ(at(r, n, 0, c), at(before, n, 0, c));
    EXPECT_EQ(at(r, n, n - 1, c), at(before, n, n - 1, c));
  }
  EXPECT_EQ(r[size_t(n)], before[size_t(n)]);
  EXPECT_EQ(r[size_t(n * n - n - 1)], before[size_t(n * n - n - 1)]);
  EXPECT_NE(r[size_t(n + 1)], before[size_t(n + 1)]);
}

TEST(GaussFilter, MatchesThePlainPassOnRandomImages) {
  std::mt19937 rng(20261213);
  for (int n : {3, 4, 7, 16, 33}) {
    for (int range : {200, 32767}) {
      std::uniform_int_distribution<int> value(-range - 1, range);
      std::vector<int16_t> p(size_t(n * n));
      for (auto& v : p) v = int16_t(value(rng));
      auto expected = p;
      referencePass(expected, n);
      gaussFilterImage(p.data(), n);
      EXPECT_EQ(p, expected) << "N = " << n << " range " << range;
    }
  }
}

TEST(GaussFilter, SeriesFiltersEveryImageOnItsOwnAndRepeats) {
  Series s = test::makeSeries(9, 3, 4, [](int64_t i) { return int16_t((i * 7919) % 4001 - 2000); });
  const int16_t minimum = s.seriesMinimum;
  auto expected = s.pixels;
  for (int pass = 0; pass < 2; ++pass) {
    referenceSeries(expected, 9, 12);
    gaussFilterSeries(s);
    EXPECT_EQ(s.pixels, expected) << "pass " << pass;
  }
  EXPECT_EQ(s.seriesMinimum, minimum);  // the stored range is left alone
}

TEST(GaussFilter, SeriesOf12BitImagesMatchesThePlainPass) {
  // Blocks of eight images whose values lie in 0 ... 4095 take a separate route; values
  // at both ends of that range, a matrix whose N*N is not a multiple of 8, a block with
  // one value outside the range, and a last block of fewer than eight images.
  std::mt19937 rng(99);
  for (int n : {9, 16}) {
    for (int outside : {-1, 4096, 0}) {
      Series s = test::makeSeries(n, 3, 6);  // 18 images: blocks of 8, 8 and 2
      std::uniform_int_distribution<int> value(0, 4095);
      for (int64_t i = 0; i < s.valueCount(); ++i) s.pixels[size_t(i)] = int16_t(value(rng));
      for (int64_t k = 0; k < s.imageCount(); k += 3) std::fill_n(s.image(k), n, int16_t(4095));
      if (outside != 0) s.image(9)[n * n / 2] = int16_t(outside);  // second block only
      auto expected = s.pixels;
      referenceSeries(expected, n, 18);
      gaussFilterSeries(s);
      EXPECT_EQ(s.pixels, expected) << "N = " << n << " outside value " << outside;
    }
  }
}

TEST(GaussFilter, SeriesOfFullRangeImagesMatchesThePlainPass) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> value(-32768, 32767);
  for (int n : {3, 10}) {
    Series s = test::makeSeries(n, 2, 8);  // two blocks of eight
    for (int64_t i = 0; i < s.valueCount(); ++i) s.pixels[size_t(i)] = int16_t(value(rng));
    std::fill_n(s.image(3), n * n, int16_t(-32768));
    std::fill_n(s.image(4), n * n, int16_t(32767));
    auto expected = s.pixels;
    referenceSeries(expected, n, 16);
    gaussFilterSeries(s);
    EXPECT_EQ(s.pixels, expected) << "N = " << n;
  }
}

}  // namespace
}  // namespace vorn
