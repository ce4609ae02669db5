// Whether the pixel passes of a draw use SSE2: wherever the target has it, unless
// ZIN_PLAIN_PIXELS asks for the plain code that other targets run (the unit tests build both).
#pragma once

#if defined(__SSE2__) && !defined(ZIN_PLAIN_PIXELS)
#define ZIN_SSE2 1
#include <emmintrin.h>
#else
#define ZIN_SSE2 0
#endif

#include <cstdint>
#include <cstring>

namespace zin {

// Unaligned loads and stores of a whole word of pixel bytes, in the machine's byte order.
template <typename Word>
inline Word loadWord(const std::uint8_t* p) {
  Word v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename Word>
inline void storeWord(std::uint8_t* p, Word v) {
  std::memcpy(p, &v, sizeof v);
}

}  // namespace zin
