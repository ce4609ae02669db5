// Checks on text that goes into files other programs read as UTF-8.
#pragma once

#include <string_view>

namespace zin {

// Well-formed UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool isUtf8(std::string_view text);

// An ASCII control character (0-31 or 127).
constexpr bool isControl(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

// UTF-8 without control characters: text that fits on one line of a text file.
bool isPlainUtf8(std::string_view text);

}  // namespace zin
