// Registry values as their bytes, for tests of the settings file and the stores that keep it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zin::test {

using Bytes = std::vector<std::uint8_t>;

// The settings key's opening lines as the settings file writes them.
inline const std::string kRegFileTop = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\ZintaraPro]\n";

// A REG_DWORD's four bytes, least significant first.
inline Bytes le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// A REG_SZ's bytes as an ANSI read returns them: the text and its terminating zero.
inline Bytes sz(const std::string& text) {
  Bytes b(text.begin(), text.end());
  b.push_back(0);
  return b;
}

}  // namespace zin::test
