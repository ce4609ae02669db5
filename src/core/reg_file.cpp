/*
 * Reads and writes the REGEDIT4 text of one key under HKEY_CURRENT_USER. parseRegFile hands the
 * text to a Parser, which first splits it into lines and rejects control characters or non-UTF-8.
 * It then walks the lines in three states (header, the one key line, value lines), and valueLine
 * decodes each value line into a name, a type number and bytes. Any failure clears the values and
 * records the 1-based line and a reason. formatRegFile goes the other way, choosing text, dword or
 * hex form for each value and breaking long hex lists in the backslash form the parser joins
 * again.
 */
#include "core/reg_file.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

#include "core/utf8.h"

namespace zin {

namespace {

constexpr std::string_view kHeader = "REGEDIT4";
constexpr std::string_view kRoot = "HKEY_CURRENT_USER\\";
// Registry type numbers: REG_SZ is 1, REG_BINARY 3, REG_DWORD 4; any other type is kept only as
// its number.
constexpr std::uint32_t kSz = 1;
constexpr std::uint32_t kBinary = 3;
constexpr std::uint32_t kDword = 4;
// A list line is broken after the byte that takes it past this many columns, as the
// registry editor breaks its lines.
constexpr std::size_t kListColumns = 75;

// Only space and tab count as blanks; a CR at a line end is removed in splitLines instead.
std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One to eight hex digits and nothing else.
std::optional<std::uint32_t> hexNumber(std::string_view s) {
  if (s.empty() || s.size() > 8) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : s) {
    const int d = hexDigit(c);
    if (d < 0) return std::nullopt;
    v = v << 4 | static_cast<std::uint32_t>(d);
  }
  return v;
}

// A quoted string starting at s[at]; at is left after the closing quote. Only \\ and \"
// are escapes; an empty result with `error` set means it is malformed.
std::optional<std::string> quoted(std::string_view s, std::size_t& at, std::string& error) {
  std::string out;
  for (++at; at < s.size(); ++at) {
    const char c = s[at];
    if (c == '"') {
      ++at;
      return out;
    }
    if (isControl(c)) {
      error = "a control character inside quotes";
      return std::nullopt;
    }
    if (c == '\\') {
      if (at + 1 >= s.size() || (s[at + 1] != '\\' && s[at + 1] != '"')) {
        error = "a backslash that escapes neither \\ nor \"";
        return std::nullopt;
      }
      ++at;
    }
    out += s[at];
  }
  error = "a quote that is not closed";
  return std::nullopt;
}

// Two-digit hex bytes separated by commas, with blanks allowed around each: " 01, ff " gives
// {0x01, 0xFF}. A blank list gives no bytes, while a trailing comma leaves an empty item and
// fails.
std::optional<std::vector<std::uint8_t>> byteList(std::string_view list, std::string& error) {
  std::vector<std::uint8_t> bytes;
  list = trim(list);
  if (list.empty()) return bytes;
  while (true) {
    const auto comma = list.find(',');
    const std::string_view item = trim(list.substr(0, comma));
    if (item.size() != 2 || hexDigit(item[0]) < 0 || hexDigit(item[1]) < 0) {
      error = "a byte that is not two hex digits";
      return std::nullopt;
    }
    bytes.push_back(static_cast<std::uint8_t>(hexDigit(item[0]) << 4 | hexDigit(item[1])));
    if (comma == std::string_view::npos) return bytes;
    list.remove_prefix(comma + 1);
  }
}

// The lines are views into the caller's text, so the text must outlive the Parser. line_ is
// shared: run steps it, valueLine advances it over continuation lines, and fail reports it.
class Parser {
 public:
  Parser(std::string_view text, std::string_view keyPath)
      : keyLine_(foldCase("[" + std::string(kRoot) + std::string(keyPath) + "]")) {
    // A UTF-8 byte-order mark is skipped before any line is split.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    text_ = text;
  }

  RegFileParse run() {
    splitLines();
    if (!result_.ok()) return result_;
    // A text of only blanks and comments never leaves Header, and a header with no key line stays
    // in Key; both end the loop with no error and no values.
    enum class Expect { Header, Key, Values } expect = Expect::Header;
    std::set<std::string> names;
    for (line_ = 0; line_ < lines_.size(); ++line_) {
      const std::string_view t = trim(lines_[line_]);
      if (t.empty() || t.front() == ';') continue;
      if (expect == Expect::Header) {
        if (t != kHeader) return fail("the first line is not " + std::string(kHeader));
        expect = Expect::Key;
      } else if (t.front() == '[') {
        if (expect == Expect::Values) return fail("a second key");
        // The trimmed line is compared with its brackets, so "[hkey_current_user\x]" matches a key
        // path of "X".
        if (foldCase(t) != keyLine_) return fail("another key");
        expect = Expect::Values;
      } else if (expect == Expect::Key) {
        return fail("a value before the key line");
      } else {
        // valueLine may advance line_ past continuation lines, so the loop goes on after the last
        // of them.
        std::optional<RegFileValue> value = valueLine(t);
        if (!value) return fail(error_);
        // Names are compared folded, so "A" and "a" clash; the default value's empty name is
        // tracked the same way.
        if (!names.insert(foldCase(value->name)).second) {
          return fail("a second value named \"" + value->name + "\"");
        }
        result_.values.push_back(std::move(*value));
      }
    }
    return result_;
  }

 private:
  // Values are cleared so a damaged text never yields part of its values; line_ + 1 turns the
  // index into a 1-based line number.
  RegFileParse fail(const std::string& what) {
    result_.values.clear();
    result_.error = "line " + std::to_string(line_ + 1) + ": " + what;
    return result_;
  }

  void splitLines() {
    std::string_view rest = text_;
    while (!rest.empty()) {
      const auto end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      // line_ is set before the checks so an error here names the line being split.
      line_ = lines_.size();
      // Tabs are let through because trim treats them as blanks; any other control character
      // damages the whole text.
      if (std::any_of(line.begin(), line.end(), [](char c) { return c != '\t' && isControl(c); })) {
        fail("a control character");
        return;
      }
      if (!isUtf8(line)) {
        fail("bytes that are not UTF-8");
        return;
      }
      lines_.push_back(line);
    }
  }

  // `t` is trimmed, non-empty, and starts with neither ';' nor '['.
  std::optional<RegFileValue> valueLine(std::string_view t) {
    RegFileValue v;
    std::size_t at = 0;
    if (t.front() == '@') {
      at = 1;
    } else if (t.front() == '"') {
      std::optional<std::string> name = quoted(t, at, error_);
      if (!name) return std::nullopt;
      v.name = std::move(*name);
    } else {
      error_ = "a line that is neither a key nor a value";
      return std::nullopt;
    }
    std::string_view rest = trim(t.substr(at));
    if (!rest.starts_with('=')) {
      error_ = "no = after the value's name";
      return std::nullopt;
    }
    rest = trim(rest.substr(1));
    if (rest.starts_with('"')) {
      std::size_t end = 0;
      std::optional<std::string> text = quoted(rest, end, error_);
      if (!text) return std::nullopt;
      if (end != rest.size()) {
        error_ = "text after the closing quote";
        return std::nullopt;
      }
      // Text data gets a terminating zero byte: "ab" becomes 61 62 00.
      v.type = kSz;
      v.data.assign(text->begin(), text->end());
      v.data.push_back(0);
      return v;
    }
    if (rest.starts_with("dword:")) {
      const std::optional<std::uint32_t> n = hexNumber(rest.substr(6));
      if (!n) {
        error_ = "a dword that is not one to eight hex digits";
        return std::nullopt;
      }
      v.type = kDword;
      // Stored low byte first: dword:00000102 gives 02 01 00 00, the reverse of how formatRegFile
      // prints it.
      v.data = {static_cast<std::uint8_t>(*n), static_cast<std::uint8_t>(*n >> 8),
                static_cast<std::uint8_t>(*n >> 16), static_cast<std::uint8_t>(*n >> 24)};
      return v;
    }
    if (rest.starts_with("hex:")) {
      v.type = kBinary;
      rest.remove_prefix(4);
    } else if (rest.starts_with("hex(")) {
      // The type's digits lie between "hex(" and "):", so "hex(b):" gives type 11; close + 2 then
      // skips the "):".
      const auto close = rest.find("):");
      const std::optional<std::uint32_t> type =
          close == std::string_view::npos ? std::nullopt : hexNumber(rest.substr(4, close - 4));
      if (!type) {
        error_ = "a type that is not hex(one to eight hex digits):";
        return std::nullopt;
      }
      v.type = *type;
      rest.remove_prefix(close + 2);
    } else {
      error_ = "data that is neither \"text\", dword: nor hex:";
      return std::nullopt;
    }
    // A list ending in a backslash goes on in the next line.
    std::string list(rest);
    // Each joined line is trimmed, which drops the two-blank indent appendList writes; the next
    // line is joined whatever it holds.
    while (!list.empty() && list.back() == '\\') {
      list.pop_back();
      if (line_ + 1 >= lines_.size()) {
        error_ = "a list that breaks off at the end";
        return std::nullopt;
      }
      list += trim(lines_[++line_]);
    }
    std::optional<std::vector<std::uint8_t>> bytes = byteList(list, error_);
    if (!bytes) return std::nullopt;
    v.data = std::move(*bytes);
    return v;
  }

  std::string_view text_;
  std::string keyLine_;
  std::vector<std::string_view> lines_;
  std::size_t line_ = 0;
  std::string error_;
  RegFileParse result_;
};

// A REG_SZ is written as text when reading that text back gives the same bytes.
bool writtenAsText(const RegFileValue& v) {
  if (v.type != kSz || v.data.empty() || v.data.back() != 0) return false;
  const std::string_view text(reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1);
  return text.find('\0') == std::string_view::npos && isPlainUtf8(text);
}

// The inverse of quoted(): only backslash and quote are escaped.
std::string quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// lineStart marks where the current output line begins. A break comes after the comma that takes
// the line past kListColumns; lineStart is then set two before the end so the indent counts. The
// last byte gets neither a comma nor a break, so a list never ends in a backslash.
void appendList(std::string& out, std::size_t lineStart, std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
    out += hex;
    if (i + 1 == bytes.size()) break;
    out += ',';
    if (out.size() - lineStart > kListColumns) {
      out += "\\\n  ";
      lineStart = out.size() - 2;
    }
  }
}

}  // namespace

// Only ASCII bytes change; UTF-8 sequences, whose bytes are all 0x80 or above, pass untouched.
std::string foldCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

RegFileParse parseRegFile(std::string_view text, std::string_view keyPath) {
  return Parser(text, keyPath).run();
}

bool regFileNameFits(std::string_view name) {
  return isPlainUtf8(name);
}

std::string formatRegFile(std::string_view keyPath, std::span<const RegFileValue> values) {
  std::string out =
      std::string(kHeader) + "\n\n[" + std::string(kRoot) + std::string(keyPath) + "]\n";
  for (const RegFileValue& v : values) {
    // Columns are counted from the start of the value's line, so the name and type prefix count
    // toward the first break.
    const std::size_t lineStart = out.size();
    out += v.name.empty() ? "@" : quote(v.name);
    out += '=';
    if (writtenAsText(v)) {
      out += quote({reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1});
    } else if (v.type == kDword && v.data.size() == 4) {
      char dword[16];
      std::snprintf(dword, sizeof dword, "dword:%02x%02x%02x%02x", v.data[3], v.data[2], v.data[1],
                    v.data[0]);
      out += dword;
    } else {
      char prefix[16];
      if (v.type == kBinary) {
        std::snprintf(prefix, sizeof prefix, "hex:");
      } else {
        // The type is printed in lower-case hex without leading zeros, e.g. 11 as "hex(b):", which
        // hexNumber reads back.
        std::snprintf(prefix, sizeof prefix, "hex(%x):", v.type);
      }
      out += prefix;
      appendList(out, lineStart, v.data);
    }
    out += '\n';
  }
  return out + "\n";
}

}  // namespace zin
