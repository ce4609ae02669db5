// The PNG reader's work on pixel rows: undoing the row filters and spreading RGBA pixels into
// a colour and an alpha plane. SSE2 where the target has it (every x86 we build for), plain
// code elsewhere (core/pixel_simd.h); both give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zin::png {

// Bytes the colour plane must have to spare after its last pixel: splitRgba writes in 8-byte
// stores, each reaching up to 2 bytes past the pixels it carries (the next ones overwrite them).
inline constexpr std::size_t kColourSlack = 2;

// Undoes one row's filter in place. `cur` holds n bytes after the filter byte, which has been
// checked (0 to 4); `prev` is the unfiltered row above, or null for the first row; `bpp` is the
// bytes per pixel, 1 to 4.
void unfilterRow(std::uint8_t filter, std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
                 int bpp);

// Spreads `width` RGBA pixels into `width` RGB triples and `width` alpha bytes.
void splitRgba(const std::uint8_t* rgba, std::size_t width, std::uint8_t* rgb, std::uint8_t* alpha);

}  // namespace zin::png
