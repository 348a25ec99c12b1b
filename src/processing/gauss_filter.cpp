#include "processing/gauss_filter.h"

#include <algorithm>
#include <opencv2/core.hpp>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorn {

namespace {

// Division by 16 truncating toward zero.
inline int32_t divide16(int32_t t) { return t >= 0 ? (t >> 4) : -((-t) >> 4); }

// The pass over G images of the same size at once. Within one image every pixel
// waits for the new value of its left neighbour, so the pass is one long serial chain;
// sweeping G images side by side gives the processor G independent chains to overlap.
// The result for each image is exactly that of the pass over it alone.
template <int G>
void filterImages(int16_t* const* images, int32_t n, std::vector<int32_t>& partial) {
  if (n < 3) return;
  partial.resize(std::size_t(G) * std::size_t(n));
  const int64_t last = int64_t(n) * n - n - 2;  // last linear index that is filtered
  for (int32_t r = 1; r <= n - 2; ++r) {
    const int64_t rowStart = int64_t(r) * n;
    const int64_t begin = r == 1 ? rowStart + 1 : rowStart;
    const int64_t end = r == n - 2 ? last + 1 : rowStart + n;  // one past the last index
    int32_t* c[G];
    int16_t* p[G];
    int16_t firstBefore[G];
    int32_t left[G];
    for (int g = 0; g < G; ++g) {
      p[g] = images[g];
      c[g] = partial.data() + std::size_t(g) * std::size_t(n) - begin;
      // Nearly every term except 2 * p[k-1] is fixed while this row is filtered: the
      // row above (and the last pixel two rows up) already holds new values, p[k+1]
      // and the row below still hold old ones. Summing them first keeps the serial
      // chain short and lets this loop vectorise.
      const int16_t* up = p[g] - n;
      const int16_t* mid = p[g];
      const int16_t* down = p[g] + n;
      int32_t* cg = c[g];
      for (int64_t k = begin; k < end; ++k) {
        cg[k] = int32_t(up[k - 1]) + 2 * int32_t(up[k]) + int32_t(up[k + 1]) + 4 * int32_t(mid[k]) +
                2 * int32_t(mid[k + 1]) + int32_t(down[k - 1]) + 2 * int32_t(down[k]) + int32_t(down[k + 1]);
      }
      // The up-right linear neighbour of the last column is the first pixel of this
      // same row, which the sweep renews before it gets there.
      firstBefore[g] = p[g][rowStart];
      // The linear neighbour to the left holds its new value: for column 0 it is the
      // last pixel of the row above.
      left[g] = p[g][begin - 1];
    }
    const bool lastColumn = end == rowStart + n;
    const int64_t sweepEnd = lastColumn ? end - 1 : end;
    for (int64_t k = begin; k < sweepEnd; ++k) {
      for (int g = 0; g < G; ++g) {
        left[g] = divide16(2 * left[g] + c[g][k]);
        p[g][k] = int16_t(left[g]);
      }
    }
    if (lastColumn) {
      for (int g = 0; g < G; ++g) {
        left[g] = divide16(2 * left[g] + c[g][sweepEnd] + (int32_t(p[g][rowStart]) - firstBefore[g]));
        p[g][sweepEnd] = int16_t(left[g]);
      }
    }
  }
}

#if defined(__SSE2__)
// 8 x 8 transpose of 16-bit values: row i of the input becomes column i. Its own
// inverse.
inline void transpose8x8(__m128i r[8]) {
  const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  r[0] = _mm_unpacklo_epi64(b0, b4);
  r[1] = _mm_unpackhi_epi64(b0, b4);
  r[2] = _mm_unpacklo_epi64(b1, b5);
  r[3] = _mm_unpackhi_epi64(b1, b5);
  r[4] = _mm_unpacklo_epi64(b2, b6);
  r[5] = _mm_unpackhi_epi64(b2, b6);
  r[6] = _mm_unpacklo_epi64(b3, b7);
  r[7] = _mm_unpackhi_epi64(b3, b7);
}

inline __m128i load(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store(uint16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Interleaves eight images into `z` (value k of image g at k*8 + g). Returns whether
// every value lies in 0 ... 4095.
bool interleaveEight(int16_t* const* images, int64_t count, uint16_t* zp) {
  __m128i seen = _mm_setzero_si128();
  int64_t k = 0;
  for (; k + 8 <= count; k += 8) {
    __m128i r[8];
    for (int g = 0; g < 8; ++g) {
      r[g] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(images[g] + k));
      seen = _mm_or_si128(seen, r[g]);
    }
    transpose8x8(r);
    for (int i = 0; i < 8; ++i) store(zp + (k + i) * 8, r[i]);
  }
  uint16_t seenTail = 0;
  for (; k < count; ++k) {
    for (int g = 0; g < 8; ++g) {
      const auto v = static_cast<uint16_t>(images[g][k]);
      zp[k * 8 + g] = v;
      seenTail = uint16_t(seenTail | v);
    }
  }
  const __m128i high =
      _mm_and_si128(_mm_or_si128(seen, _mm_set1_epi16(int16_t(seenTail))), _mm_set1_epi16(int16_t(0xF000)));
  return _mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF;
}

void deinterleaveEight(const uint16_t* zp, int64_t count, int16_t* const* images) {
  int64_t k = 0;
  for (; k + 8 <= count; k += 8) {
    __m128i r[8];
    for (int i = 0; i < 8; ++i) r[i] = load(zp + (k + i) * 8);
    transpose8x8(r);
    for (int g = 0; g < 8; ++g) _mm_storeu_si128(reinterpret_cast<__m128i*>(images[g] + k), r[g]);
  }
  for (; k < count; ++k)
    for (int g = 0; g < 8; ++g) images[g][k] = static_cast<int16_t>(zp[k * 8 + g]);
}

// In both passes below the nine neighbours of step k are those of step k - 1 moved
// one place along, so only the three rightmost are loaded anew; none of the others is
// written in between (a step writes only its own value, which the next step holds as
// `left`). Each is the linear in-place pass over eight interleaved images, lane g
// being image g.

// For 12-bit values (0 ... 4095) in 16-bit lanes: every weighted sum is at most
// 16 * 4095 = 65520 and fits unsigned 16 bits, and truncation is a plain shift.
void passTwelveBit(uint16_t* zp, int32_t n) {
  const int64_t last = int64_t(n) * n - n - 2;
  const int64_t up = -int64_t(n) * 8, down = int64_t(n) * 8;
  int64_t k = int64_t(n) + 1;
  const uint16_t* q0 = zp + k * 8;
  __m128i left = load(q0 - 8);
  __m128i upLeft = load(q0 + up - 8), upMid = load(q0 + up), downLeft = load(q0 + down - 8),
          downMid = load(q0 + down), mid = load(q0);
  for (; k <= last; ++k) {
    uint16_t* q = zp + k * 8;
    const __m128i upRight = load(q + up + 8), right = load(q + 8), downRight = load(q + down + 8);
    const __m128i corners = _mm_add_epi16(_mm_add_epi16(upLeft, upRight), _mm_add_epi16(downLeft, downRight));
    const __m128i edges = _mm_add_epi16(_mm_add_epi16(upMid, right), downMid);
    const __m128i fixed = _mm_add_epi16(_mm_add_epi16(corners, _mm_slli_epi16(edges, 1)), _mm_slli_epi16(mid, 2));
    left = _mm_srli_epi16(_mm_add_epi16(fixed, _mm_slli_epi16(left, 1)), 4);
    store(q, left);
    upLeft = upMid;
    upMid = upRight;
    downLeft = downMid;
    downMid = downRight;
    mid = right;
  }
}

// Any 16-bit values, in 32-bit lanes: two vectors of four images each.
struct Wide {
  __m128i lo, hi;  // images 0-3, images 4-7
};
inline Wide widen(__m128i v) {
  return {_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16), _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16)};
}
inline __m128i add32(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
// The weighted sum (without the left neighbour) and the step of the chain for four lanes.
inline __m128i step32(__m128i left, __m128i ul, __m128i um, __m128i ur, __m128i m, __m128i r, __m128i dl,
                      __m128i dm, __m128i dr) {
  const __m128i corners = add32(add32(ul, ur), add32(dl, dr));
  const __m128i edges = add32(add32(um, r), dm);
  const __m128i fixed = add32(add32(corners, _mm_slli_epi32(edges, 1)), _mm_slli_epi32(m, 2));
  const __m128i t = add32(fixed, _mm_slli_epi32(left, 1));
  // Division by 16 truncating toward zero: negative sums are raised by 15 first.
  return _mm_srai_epi32(add32(t, _mm_and_si128(_mm_srai_epi32(t, 31), _mm_set1_epi32(15))), 4);
}

void passAnyValues(uint16_t* zp, int32_t n) {
  const int64_t last = int64_t(n) * n - n - 2;
  const int64_t up = -int64_t(n) * 8, down = int64_t(n) * 8;
  int64_t k = int64_t(n) + 1;
  const uint16_t* q0 = zp + k * 8;
  Wide left = widen(load(q0 - 8));
  Wide upLeft = widen(load(q0 + up - 8)), upMid = widen(load(q0 + up)), downLeft = widen(load(q0 + down - 8)),
       downMid = widen(load(q0 + down)), mid = widen(load(q0));
  for (; k <= last; ++k) {
    uint16_t* q = zp + k * 8;
    const Wide upRight = widen(load(q + up + 8)), right = widen(load(q + 8)), downRight = widen(load(q + down + 8));
    left.lo = step32(left.lo, upLeft.lo, upMid.lo, upRight.lo, mid.lo, right.lo, downLeft.lo, downMid.lo, downRight.lo);
    left.hi = step32(left.hi, upLeft.hi, upMid.hi, upRight.hi, mid.hi, right.hi, downLeft.hi, downMid.hi, downRight.hi);
    // The quotients are weighted means of 16-bit values and fit 16 bits.
    store(q, _mm_packs_epi32(left.lo, left.hi));
    upLeft = upMid;
    upMid = upRight;
    downLeft = downMid;
    downMid = downRight;
    mid = right;
  }
}

// The pass over eight images at once, one image per lane: the images are interleaved,
// the linear in-place pass runs over the interleaved store exactly as over one image,
// and the result is copied back.
void filterEightImages(int16_t* const* images, int32_t n, std::vector<uint16_t>& z) {
  const int64_t count = int64_t(n) * n;
  z.resize(std::size_t(count) * 8);
  if (interleaveEight(images, count, z.data())) {
    passTwelveBit(z.data(), n);
  } else {
    passAnyValues(z.data(), n);
  }
  deinterleaveEight(z.data(), count, images);
}
#endif

constexpr int kImagesSideBySide = 4;

}  // namespace

void gaussFilterImage(int16_t* p, int32_t n) {
  std::vector<int32_t> partial;
  filterImages<1>(&p, n, partial);
}

void gaussFilterSeries(Series& series) {
  const int64_t images = series.imageCount();
  const int32_t n = series.matrixSize;
  if (images <= 0 || n < 3 || int64_t(series.pixels.size()) < series.valueCount()) return;
  // Work is handed out in blocks of eight images; blocks are independent.
  constexpr int kBlock = 8;
  const int64_t blocks = (images + kBlock - 1) / kBlock;
  cv::parallel_for_(cv::Range(0, int(blocks)), [&](const cv::Range& range) {
    std::vector<int32_t> partial;
    std::vector<uint16_t> interleaved;
    for (int block = range.start; block < range.end; ++block) {
      const int64_t first = int64_t(block) * kBlock;
      const int64_t count = std::min<int64_t>(kBlock, images - first);
      int16_t* p[kBlock];
      for (int64_t g = 0; g < count; ++g) p[g] = series.image(first + g);
#if defined(__SSE2__)
      if (count == kBlock) {
        filterEightImages(p, n, interleaved);
        continue;
      }
#endif
      int64_t g = 0;
      for (; g + kImagesSideBySide <= count; g += kImagesSideBySide) filterImages<kImagesSideBySide>(p + g, n, partial);
      for (; g < count; ++g) filterImages<1>(p + g, n, partial);
    }
  });
}

}  // namespace vorn
