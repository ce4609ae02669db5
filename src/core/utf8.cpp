/*
 * Validates UTF-8 by decoding each multi-byte sequence from its lead byte, checking every
 * continuation byte, then checking the decoded code point's range. isPlainUtf8 adds a ban on ASCII
 * control characters.
 */
#include "core/utf8.h"

#include <algorithm>
#include <cstdint>

namespace zin {

bool isUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    int extra = 0;
    std::uint32_t cp = 0;
    std::uint32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      cp = lead & 0x1F;
      least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      cp = lead & 0x0F;
      least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      cp = lead & 0x07;
      least = 0x10000;
    } else {
      return false;
    }
    // The lead needs `extra` more bytes: "\xE2\x82" has two bytes left and needs three, so it
    // fails.
    if (text.size() - i <= static_cast<std::size_t>(extra)) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = cp << 6 | (next & 0x3F);
    }
    // `least` rejects overlong forms: C0 80 decodes to 0, below 0x80.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

bool isPlainUtf8(std::string_view text) {
  return std::none_of(text.begin(), text.end(), isControl) && isUtf8(text);
}

}  // namespace zin
