#include "core/png_rows.h"

#include <cstdlib>
#include <cstring>

#include "core/pixel_simd.h"

namespace zin::png {
namespace {

// Byte lanes in a word, each added modulo 256: a whole RGBA pixel, or eight bytes, per step,
// whatever the byte order.
template <typename Word>
Word addLanes(Word a, Word b) {
  constexpr Word low7 = static_cast<Word>(0x7F7F7F7F7F7F7F7Full);
  constexpr Word high = static_cast<Word>(0x8080808080808080ull);
  return ((a & low7) + (b & low7)) ^ ((a ^ b) & high);
}

// (a + b) >> 1 in each byte lane, without the ninth bit the sum would need.
std::uint32_t averageLanes(std::uint32_t a, std::uint32_t b) {
  return (a & b) + (((a ^ b) & 0xFEFEFEFEu) >> 1);
}

std::uint8_t paeth(int a, int b, int c) {
  // For p = a + b - c: |p - a| = |b - c|, |p - b| = |a - c|, |p - c| = |(b - c) + (a - c)|;
  // only selects follow, which the compiler can keep free of jumps.
  const int toA = b - c;
  const int toB = a - c;
  const int pa = std::abs(toA);
  const int pb = std::abs(toB);
  const int pc = std::abs(toA + toB);
  const int bc = pb <= pc ? b : c;
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : bc);
}

#if ZIN_SSE2

__m128i loadu(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

void storeu(std::uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// One pixel of four bytes, widened to 16-bit lanes.
__m128i loadPixel16(const std::uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(loadWord<std::uint32_t>(p))),
                           _mm_setzero_si128());
}

__m128i abs16(__m128i v) {
  return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

__m128i select(__m128i mask, __m128i ifSet, __m128i ifClear) {
  return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

void upRow(std::uint8_t* cur, const std::uint8_t* prev, std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) storeu(cur + i, _mm_add_epi8(loadu(cur + i), loadu(prev + i)));
  for (; i < n; ++i) cur[i] = static_cast<std::uint8_t>(cur[i] + prev[i]);
}

// Four pixels per step as a running sum: each pixel adds the ones before it in the step, then
// the last pixel of the step before.
void subRow4(std::uint8_t* cur, std::size_t n) {
  __m128i left = _mm_setzero_si128();
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i x = loadu(cur + i);
    x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
    x = _mm_add_epi8(x, left);
    storeu(cur + i, x);
    left = _mm_shuffle_epi32(x, 0xFF);
  }
  auto last = static_cast<std::uint32_t>(_mm_cvtsi128_si32(left));
  for (; i < n; i += 4) {
    last = addLanes(loadWord<std::uint32_t>(cur + i), last);
    storeWord<std::uint32_t>(cur + i, last);
  }
}

// A pixel at a time (each needs the one before), its four bytes side by side in 16-bit lanes,
// with the same choice as paeth(): a on a tie with anything, then b.
void paethRow4(std::uint8_t* cur, const std::uint8_t* prev, std::size_t n) {
  const __m128i lowByte = _mm_set1_epi16(0xFF);
  __m128i a = _mm_setzero_si128();
  __m128i c = _mm_setzero_si128();
  for (std::size_t i = 0; i < n; i += 4) {
    const __m128i b = loadPixel16(prev + i);
    const __m128i toA = _mm_sub_epi16(b, c);
    const __m128i toB = _mm_sub_epi16(a, c);
    const __m128i pa = abs16(toA);
    const __m128i pb = abs16(toB);
    const __m128i pc = abs16(_mm_add_epi16(toA, toB));
    const __m128i smallest = _mm_min_epi16(_mm_min_epi16(pa, pb), pc);
    const __m128i bc = select(_mm_cmpeq_epi16(smallest, pb), b, c);
    const __m128i predicted = select(_mm_cmpeq_epi16(smallest, pa), a, bc);
    a = _mm_and_si128(_mm_add_epi16(loadPixel16(cur + i), predicted), lowByte);
    storeWord<std::uint32_t>(cur + i,
                             static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(a, a))));
    c = b;
  }
}

#endif

template <int Bpp>
void unfilter(std::uint8_t filter, std::uint8_t* cur, const std::uint8_t* prev, std::size_t n) {
  switch (filter) {
    case 0:
      break;
    case 1:
      if constexpr (Bpp == 4) {
#if ZIN_SSE2
        subRow4(cur, n);
#else
        std::uint32_t left = loadWord<std::uint32_t>(cur);
        for (std::size_t i = 4; i < n; i += 4) {
          left = addLanes(loadWord<std::uint32_t>(cur + i), left);
          storeWord<std::uint32_t>(cur + i, left);
        }
#endif
      } else {
        for (std::size_t i = Bpp; i < n; ++i) {
          cur[i] = static_cast<std::uint8_t>(cur[i] + cur[i - Bpp]);
        }
      }
      break;
    case 2:
      if (prev) {
#if ZIN_SSE2
        upRow(cur, prev, n);
#else
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8)
          storeWord<std::uint64_t>(cur + i, addLanes(loadWord<std::uint64_t>(cur + i),
                                                     loadWord<std::uint64_t>(prev + i)));
        for (; i < n; ++i) cur[i] = static_cast<std::uint8_t>(cur[i] + prev[i]);
#endif
      }
      break;
    case 3:
      if constexpr (Bpp == 4) {
        // Without a row above, the average is of the left neighbour and zero.
        std::uint32_t left = 0;
        for (std::size_t i = 0; i < n; i += 4) {
          left = addLanes(loadWord<std::uint32_t>(cur + i),
                          averageLanes(left, prev ? loadWord<std::uint32_t>(prev + i) : 0));
          storeWord<std::uint32_t>(cur + i, left);
        }
      } else if (prev) {
        for (std::size_t i = 0; i < Bpp; ++i) {
          cur[i] = static_cast<std::uint8_t>(cur[i] + (prev[i] >> 1));
        }
        for (std::size_t i = Bpp; i < n; ++i) {
          cur[i] = static_cast<std::uint8_t>(cur[i] + ((cur[i - Bpp] + prev[i]) >> 1));
        }
      } else {
        for (std::size_t i = Bpp; i < n; ++i) {
          cur[i] = static_cast<std::uint8_t>(cur[i] + (cur[i - Bpp] >> 1));
        }
      }
      break;
    case 4:
      if (!prev) {
        // Without a row above, Paeth always picks the left neighbour.
        unfilter<Bpp>(1, cur, nullptr, n);
        break;
      }
#if ZIN_SSE2
      if constexpr (Bpp == 4) {
        paethRow4(cur, prev, n);
        break;
      }
#endif
      for (std::size_t i = 0; i < Bpp; ++i) cur[i] = static_cast<std::uint8_t>(cur[i] + prev[i]);
      for (std::size_t i = Bpp; i < n; ++i) {
        cur[i] = static_cast<std::uint8_t>(cur[i] + paeth(cur[i - Bpp], prev[i], prev[i - Bpp]));
      }
      break;
  }
}

}  // namespace

void unfilterRow(std::uint8_t filter, std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
                 int bpp) {
  switch (bpp) {
    case 1:
      unfilter<1>(filter, cur, prev, n);
      break;
    case 2:
      unfilter<2>(filter, cur, prev, n);
      break;
    case 3:
      unfilter<3>(filter, cur, prev, n);
      break;
    default:
      unfilter<4>(filter, cur, prev, n);
      break;
  }
}

void splitRgba(const std::uint8_t* rgba, std::size_t width, std::uint8_t* rgb,
               std::uint8_t* alpha) {
  std::size_t x = 0;
#if ZIN_SSE2
  // Of four pixels, the colours of the first and second in each 8-byte half are packed to six
  // bytes, and the two halves stored six bytes apart.
  const __m128i first = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const __m128i second = _mm_set_epi32(0x00FFFFFF, 0, 0x00FFFFFF, 0);
  const auto colours = [&](__m128i v, std::uint8_t* out) {
    const __m128i packed =
        _mm_or_si128(_mm_and_si128(v, first), _mm_srli_epi64(_mm_and_si128(v, second), 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 6), _mm_srli_si128(packed, 8));
  };
  for (; x + 16 <= width; x += 16) {
    __m128i a[4];
    for (std::size_t k = 0; k < 4; ++k) {
      const __m128i v = loadu(rgba + 4 * (x + 4 * k));
      colours(v, rgb + 3 * (x + 4 * k));
      a[k] = _mm_srli_epi32(v, 24);
    }
    storeu(alpha + x, _mm_packus_epi16(_mm_packs_epi32(a[0], a[1]), _mm_packs_epi32(a[2], a[3])));
  }
  for (; x + 4 <= width; x += 4) {
    const __m128i v = loadu(rgba + 4 * x);
    colours(v, rgb + 3 * x);
    const __m128i a = _mm_packs_epi32(_mm_srli_epi32(v, 24), _mm_setzero_si128());
    storeWord<std::uint32_t>(alpha + x,
                             static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(a, a))));
  }
#endif
  for (; x < width; ++x) {
    std::memcpy(rgb + 3 * x, rgba + 4 * x, 3);
    alpha[x] = rgba[4 * x + 3];
  }
}

}  // namespace zin::png
