// One registry key with its typed values as a text file, in the syntax the Windows registry
// editor exports (REGEDIT4: one byte per character, the values' bytes as an ANSI read of
// the registry returns them):
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\ZintaraPro]
//   "OnTop"=dword:00000001
//   "Name"="text"              REG_SZ; its data is the text and a terminating zero byte
//   "Data"=hex:01,02           REG_BINARY
//   "More"=hex(b):05,00,...    any other type by its number; a long list goes on in the
//                              next line after a backslash
//
// Reading is strict: anything the writer would not produce, apart from comments, blank
// lines, surrounding blanks, CRLF line ends, a UTF-8 byte-order mark and dwords of fewer
// than eight digits, makes the whole text damaged.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zin {

struct RegFileValue {
  std::string name;  // "" is the key's default value, written @
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  friend bool operator==(const RegFileValue&, const RegFileValue&) = default;
};

struct RegFileParse {
  std::vector<RegFileValue> values;  // in the file's order
  std::string error;                 // empty when the text was read; else what is wrong
  bool ok() const { return error.empty(); }
};

// Reads the text of the key `keyPath` under HKEY_CURRENT_USER. A text with no line but
// blanks and comments is an empty key; so is the header without a key line. Any other key,
// a second key line, two values whose names differ only in case, text that is not UTF-8 or
// holds control characters, or a line the syntax does not allow make it damaged.
RegFileParse parseRegFile(std::string_view text, std::string_view keyPath);

// Whether `name` can be written: UTF-8 without control characters.
bool regFileNameFits(std::string_view name);

// The text for `values`, which must have names that fit and that differ other than in case.
std::string formatRegFile(std::string_view keyPath, std::span<const RegFileValue> values);

// ASCII letters to lower case, everything else kept: how names and key paths are matched.
std::string foldCase(std::string_view text);

}  // namespace zin
