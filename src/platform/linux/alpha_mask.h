// A frame's alpha in the two classes a fly window's shapes are cut from, and the rows of
// pixels of a class as rectangles for the X server. Platform-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zin::linux {

// Per pixel: kVisible where alpha > 0 (the pointer reaches the pixel), and kSolid (which
// includes kVisible) where alpha >= 128: kept in the window's outline without a compositor,
// where a half-transparent pixel would show opaque in its premultiplied colour.
inline constexpr std::uint8_t kVisible = 1;
inline constexpr std::uint8_t kSolid = 3;

struct AlphaMask {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> classes;  // rows from the top

  friend bool operator==(const AlphaMask&, const AlphaMask&) = default;
  friend auto operator<=>(const AlphaMask&, const AlphaMask&) = default;
};

// Classifies premultiplied BGRA pixels into `mask`, reusing its storage.
void classifyAlpha(const std::uint8_t* pixels, int width, int height, std::ptrdiff_t stride,
                   AlphaMask& mask);

// A run of pixels of one row, x to x + width - 1.
struct PixelRun {
  int x = 0;
  int y = 0;
  int width = 0;
  friend bool operator==(const PixelRun&, const PixelRun&) = default;
};

// The maximal runs of pixels that have every bit of `wanted`, row by row from the top.
std::vector<PixelRun> runsOf(const AlphaMask& mask, std::uint8_t wanted);

}  // namespace zin::linux
