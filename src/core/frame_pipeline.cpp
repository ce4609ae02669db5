#include "core/frame_pipeline.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "core/pixel_simd.h"
#include "core/png_reader.h"

namespace zin {

namespace {

// A mismatch would read or write past one of the buffers.
void requireSameSize(const PngImage& sprite, const BitmapView& bitmap) {
  if (sprite.width() != bitmap.width || sprite.height() != bitmap.height) {
    throw std::invalid_argument("The sprite and the frame bitmap differ in size");
  }
}

// The pixels copyAlpha handles in one step.
constexpr int kAlphaStep = 16;

// Alpha bytes into the fourth bytes of kAlphaStep pixels.
void copyAlphaStep(std::uint8_t* bits, const std::uint8_t* alpha) {
#if ZIN_SSE2
  // Each alpha byte widened twice with zeros below it lands in the top byte of its pixel.
  const __m128i zero = _mm_setzero_si128();
  const __m128i colours = _mm_set1_epi32(0x00FFFFFF);
  const auto four = [&](__m128i tops, std::uint8_t* px) {
    auto* p = reinterpret_cast<__m128i*>(px);
    _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(p), colours), tops));
  };
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha));
  const __m128i low = _mm_unpacklo_epi8(zero, a);
  const __m128i high = _mm_unpackhi_epi8(zero, a);
  four(_mm_unpacklo_epi16(zero, low), bits);
  four(_mm_unpackhi_epi16(zero, low), bits + 16);
  four(_mm_unpacklo_epi16(zero, high), bits + 32);
  four(_mm_unpackhi_epi16(zero, high), bits + 48);
#else
  for (int i = 0; i < kAlphaStep; ++i) bits[4 * i + 3] = alpha[i];
#endif
}

void premultiplyPixel(std::uint8_t* px) {
  const unsigned a = px[3];
  for (int i = 0; i < 3; ++i) px[i] = static_cast<std::uint8_t>(px[i] * a / 255u);
}

}  // namespace

void copyColours(const PngImage& sprite, const BitmapView& bitmap) {
  requireSameSize(sprite, bitmap);
  for (int r = 0; r < bitmap.height; ++r) {
    const std::uint8_t* src = sprite.colourRow(r);
    std::uint8_t* dst = bitmap.row(r);
    const int width = bitmap.width;
    int c = 0;
    if constexpr (std::endian::native == std::endian::little) {
      // R G B and the next byte, read as one word and byte-swapped, is x R G B from the top;
      // shifted down a byte it is B G R 0 in memory. The row's last pixel has no next byte.
      const auto pixel = [](const std::uint8_t* from, std::uint8_t* to) {
        storeWord<std::uint32_t>(to, __builtin_bswap32(loadWord<std::uint32_t>(from)) >> 8);
      };
      for (; c + 4 < width; c += 4, src += 12, dst += 16) {
        pixel(src, dst);
        pixel(src + 3, dst + 4);
        pixel(src + 6, dst + 8);
        pixel(src + 9, dst + 12);
      }
      for (; c + 1 < width; ++c, src += 3, dst += 4) pixel(src, dst);
    }
    for (; c < width; ++c, src += 3, dst += 4) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
      dst[3] = 0;
    }
  }
}

void copyAlpha(const BitmapView& bitmap, const PngImage& sprite) {
  requireSameSize(sprite, bitmap);
  if (!sprite.hasAlpha()) throw std::invalid_argument("The sprite has no alpha channel");
  const int width = bitmap.width;
  const int height = bitmap.height;
  int column = 0;
  int row = 0;
  std::uint8_t* bits = nullptr;
  const std::uint8_t* alpha = nullptr;
  while (row < height) {
    if (column == 0) {
      bits = bitmap.row(row);
      alpha = sprite.alphaRow(row);
    }
    // kAlphaStep pixels per step, NextPixel going on from the last of them; a row's last step
    // ends at its last pixel and writes some of the step before again, which changes nothing.
    // Narrower rows go a pixel at a time.
    if (width >= kAlphaStep) {
      const int first = std::min(column, width - kAlphaStep);
      copyAlphaStep(bits + 4 * first, alpha + first);
      column = first + kAlphaStep - 1;
    } else {
      bits[4 * column + 3] = alpha[column];
    }
    nextPixel(column, row, width);
  }
}

void nextPixel(int& column, int& row, int width) {
  if (column < width - 1) {
    ++column;
  } else {
    ++row;
    column = 0;
  }
}

void premultiply(const BitmapView& bitmap) {
  const int width = bitmap.width;
  for (int r = 0; r < bitmap.height; ++r) {
    std::uint8_t* px = bitmap.row(r);
    int c = 0;
#if ZIN_SSE2
    // Four pixels per step in 16-bit lanes. For x = C × A (at most 65,025),
    // x div 255 = ((x + 1) × 257) >> 16 exactly; the alpha lane is multiplied by 255 and so
    // comes back unchanged.
    const __m128i zero = _mm_setzero_si128();
    const __m128i alphaLane = _mm_set_epi16(0xFF, 0, 0, 0, 0xFF, 0, 0, 0);
    const __m128i one = _mm_set1_epi16(1);
    const __m128i k257 = _mm_set1_epi16(257);
    const auto scale = [&](__m128i twoPixels) {
      const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(twoPixels, 0xFF), 0xFF);
      const __m128i product = _mm_mullo_epi16(twoPixels, _mm_or_si128(a, alphaLane));
      return _mm_mulhi_epu16(_mm_add_epi16(product, one), k257);
    };
    for (; c + 4 <= width; c += 4, px += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
      const __m128i low = scale(_mm_unpacklo_epi8(v, zero));
      const __m128i high = scale(_mm_unpackhi_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(px), _mm_packus_epi16(low, high));
    }
#endif
    for (; c < width; ++c, px += 4) premultiplyPixel(px);
  }
}

}  // namespace zin
