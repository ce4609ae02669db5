// The settings file's text: what reads as values, what is damaged, and the exact text written.
#include "core/reg_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/registry.h"
#include "reg_bytes.h"

namespace zin {
namespace {

using test::Bytes;

// The key path given to both the parser and the formatter; it is written under HKEY_CURRENT_USER,
// and the read tests accept it in any letter case but reject any other key or hive.
constexpr char kKey[] = "Software\\ZintaraPro";
const std::string& kTop = test::kRegFileTop;
using test::le32;
using test::sz;

// Each text must parse with no error and give its values in file order. Dword digits are hex, so
// dword:63 gives 99 and 00aB gives 0xAB. A hex(N) list keeps its type and bytes exactly as
// written, even a two-byte hex(4) or the type ffffffff.
TEST(RegFileRead, TextsThatReadAsValues) {
  struct Case {
    const char* name;
    std::string text;
    // The expected values, in the order they appear in the text; sz adds the terminating zero byte
    // that a quoted string gains when read.
    std::vector<RegFileValue> values;
  } cases[] = {
      {"empty", "", {}},
      {"blank lines and a comment", "\n  \n; nothing yet\n", {}},
      {"header only", "REGEDIT4\n", {}},
      {"key without values", kTop, {}},
      {"the three settings",
       kTop + "\"OnTop\"=dword:00000001\n\"Startup\"=dword:00000001\n\"Flies\"=dword:00000005\n",
       {{"OnTop", kRegDword, le32(1)},
        {"Startup", kRegDword, le32(1)},
        {"Flies", kRegDword, le32(5)}}},
      {"edited on Windows: byte-order mark, CRLF, comments, blanks, lower-case key",
       "\xEF\xBB\xBFREGEDIT4\r\n\r\n; mine\r\n[hkey_current_user\\software\\zintarapro]\r\n"
       "  \"Flies\" = dword:63\t\r\n",
       {{"Flies", kRegDword, le32(99)}}},
      {"dwords of any one to eight digits in either case",
       kTop + "\"A\"=dword:0\n\"B\"=dword:FFFFFFFF\n\"C\"=dword:00aB\n",
       {{"A", kRegDword, le32(0)},
        {"B", kRegDword, le32(0xFFFFFFFF)},
        {"C", kRegDword, le32(0xAB)}}},
      {"strings carry their zero byte and lose their escapes",
       kTop + "\"StartUp\"=\"1\"\n\"Path\"=\"C:\\\\Program Files\\\\\\\"Z\\\"\"\n\"E\"=\"\"\n",
       {{"StartUp", kRegSz, sz("1")},
        {"Path", kRegSz, sz("C:\\Program Files\\\"Z\"")},
        {"E", kRegSz, sz("")}}},
      {"the default value and escapes in names",
       kTop + "@=\"x\"\n\"a\\\"b\\\\\"=dword:1\n",
       {{"", kRegSz, sz("x")}, {"a\"b\\", kRegDword, le32(1)}}},
      {"UTF-8 names and strings", kTop + "\"Grüße\"=\"día\"\n", {{"Grüße", kRegSz, sz("día")}}},
      {"every hex form",
       kTop +
           "\"Bin\"=hex:de,AD\n\"None\"=hex(0):\n\"Exp\"=hex(2):25,00\n\"Multi\"=hex(7):61,00,00\n"
           "\"Short\"=hex(4):34,12\n\"Big\"=hex(5):00,00,00,01\n\"Odd\"=hex(ffffffff):07\n"
           "\"Q\"=hex(b):01,00,00,00,00,00,00,00\n\"NoBytes\"=hex:\n",
       {{"Bin", kRegBinary, {0xDE, 0xAD}},
        {"None", kRegNone, {}},
        {"Exp", kRegExpandSz, {0x25, 0}},
        {"Multi", kRegMultiSz, {0x61, 0, 0}},
        {"Short", kRegDword, {0x34, 0x12}},
        {"Big", kRegDwordBigEndian, {0, 0, 0, 1}},
        {"Odd", 0xFFFFFFFF, {7}},
        {"Q", kRegQword, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"NoBytes", kRegBinary, {}}}},
      {"a list continued over lines, blanks around its bytes",
       kTop + "\"Bin\"=hex: 00 ,01,\\\n  02,\\\r\n\t03\n\"After\"=dword:2\n",
       {{"Bin", kRegBinary, {0, 1, 2, 3}}, {"After", kRegDword, le32(2)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every call here uses the same key, so these cases differ only in their text.
    const RegFileParse parsed = parseRegFile(c.text, kKey);
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.values, c.values);
  }
}

TEST(RegFileRead, DamagedTextsGiveNoValuesAndSayWhere) {
  struct Case {
    const char* name;
    std::string text;
    // The 1-based line number the error message must name.
    int line;
  } cases[] = {
      {"the Unicode export's header", "Windows Registry Editor Version 5.00\n\n", 1},
      {"no header", "[HKEY_CURRENT_USER\\Software\\ZintaraPro]\n\"A\"=dword:1\n", 1},
      {"a value before the key", "REGEDIT4\n\"A\"=dword:1\n", 2},
      {"another key", "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Other]\n", 2},
      {"another hive", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\ZintaraPro]\n", 2},
      {"a second key line", kTop + "\"A\"=dword:1\n[HKEY_CURRENT_USER\\Software\\ZintaraPro]\n", 5},
      {"two values whose names differ in case", kTop + "\"OnTop\"=dword:1\n\"ONTOP\"=dword:0\n", 5},
      {"a deletion", kTop + "\"A\"=-\n", 4},
      {"no =", kTop + "\"A\" dword:1\n", 4},
      {"an unquoted name", kTop + "A=dword:1\n", 4},
      {"nine digits", kTop + "\"A\"=dword:000000001\n", 4},
      {"no digits", kTop + "\"A\"=dword:\n", 4},
      {"not hex", kTop + "\"A\"=dword:1g\n", 4},
      {"a keyword in capitals", kTop + "\"A\"=DWORD:1\n", 4},
      {"an unknown keyword", kTop + "\"A\"=qword:1\n", 4},
      {"a byte of one digit", kTop + "\"A\"=hex:1\n", 4},
      {"a trailing comma", kTop + "\"A\"=hex:01,\n", 4},
      {"an empty byte", kTop + "\"A\"=hex:01,,02\n", 4},
      {"bytes run together", kTop + "\"A\"=hex:01,02\\\n03\n", 5},
      {"a list that breaks off", kTop + "\"A\"=hex:01,\\\n", 4},
      {"an empty type", kTop + "\"A\"=hex():01\n", 4},
      {"a type of nine digits", kTop + "\"A\"=hex(000000001):01\n", 4},
      {"no colon after the type", kTop + "\"A\"=hex(2)01\n", 4},
      {"an open quote", kTop + "\"A=dword:1\n", 4},
      {"an escape other than \\\\ and \\\"", kTop + "\"A\"=\"a\\nb\"\n", 4},
      {"a tab inside quotes", kTop + "\"A\"=\"a\tb\"\n", 4},
      {"text after the string", kTop + "\"A\"=\"x\" y\n", 4},
      {"bytes that are not UTF-8", kTop + "\"A\"=\"\xFF\"\n", 4},
      {"an overlong form", kTop + "\"A\"=\"\xC0\xAF\"\n", 4},
      {"a zero byte", kTop + std::string("\"A\"=\"a\0b\"\n", 11), 4},
      {"a lone carriage return", kTop + "\"A\"=dword:1\r\"B\"=dword:2\n", 4},
      {"the Unicode export itself", std::string("\xFF\xFER\0E\0G\0", 8), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RegFileParse parsed = parseRegFile(c.text, kKey);
    // Both a failed flag and an empty value list are required: a damaged file must not yield the
    // values read before the damage.
    EXPECT_FALSE(parsed.ok());
    EXPECT_TRUE(parsed.values.empty());
    // Compares the text before the first colon; if the message had no colon, find returns npos and
    // the whole message is compared, so the check still fails.
    EXPECT_EQ(parsed.error.substr(0, parsed.error.find(':')), "line " + std::to_string(c.line))
        << parsed.error;
  }
}

// The expected text is a header, a blank line, the key line, then each dword as eight lower-case
// hex digits in the order given, and a closing blank line.
TEST(RegFileWrite, TheThreeSettingsAsTheRegistryEditorExportsThem) {
  const std::vector<RegFileValue> values = {{"OnTop", kRegDword, le32(1)},
                                            {"Startup", kRegDword, le32(0)},
                                            {"Flies", kRegDword, le32(5)}};
  EXPECT_EQ(formatRegFile(kKey, values),
            "REGEDIT4\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\ZintaraPro]\n"
            "\"OnTop\"=dword:00000001\n"
            "\"Startup\"=dword:00000000\n"
            "\"Flies\"=dword:00000005\n"
            "\n");
  // An empty list still writes the header and the key line, followed only by the closing blank
  // line.
  EXPECT_EQ(formatRegFile(kKey, {}), kTop + "\n");
}

// Each value written alone, and read back to the same name, type and bytes.
TEST(RegFileWrite, EveryTypeHasALineThatReadsBackTheSame) {
  // The single line expected between kTop and the closing blank line. Strings that text cannot
  // hold exactly fall back to hex(1) bytes. An empty name is written as @, while a real name "@"
  // stays quoted.
  struct Case {
    RegFileValue value;
    std::string line;
  } cases[] = {
      {{"N", kRegDword, le32(0xFFFFFFFE)}, "\"N\"=dword:fffffffe"},
      {{"S", kRegSz, sz("C:\\a \"b\"")}, "\"S\"=\"C:\\\\a \\\"b\\\"\""},
      {{"S", kRegSz, sz("")}, "\"S\"=\"\""},
      {{"S", kRegSz, sz("día")}, "\"S\"=\"día\""},
      // Strings that text cannot carry exactly go as bytes.
      {{"S", kRegSz, sz("a\nb")}, "\"S\"=hex(1):61,0a,62,00"},
      {{"S", kRegSz, {'a', 'b'}}, "\"S\"=hex(1):61,62"},
      {{"S", kRegSz, {'a', 0, 'b', 0}}, "\"S\"=hex(1):61,00,62,00"},
      {{"S", kRegSz, {0xFF, 0}}, "\"S\"=hex(1):ff,00"},
      {{"S", kRegSz, {}}, "\"S\"=hex(1):"},
      {{"D", kRegDword, {0x34, 0x12}}, "\"D\"=hex(4):34,12"},
      {{"B", kRegBinary, {0xDE, 0xAD}}, "\"B\"=hex:de,ad"},
      {{"B", kRegBinary, {}}, "\"B\"=hex:"},
      {{"E", kRegExpandSz, {0x25, 0}}, "\"E\"=hex(2):25,00"},
      {{"M", kRegMultiSz, {0x61, 0, 0}}, "\"M\"=hex(7):61,00,00"},
      {{"Q", kRegQword, {1, 0, 0, 0, 0, 0, 0, 0}}, "\"Q\"=hex(b):01,00,00,00,00,00,00,00"},
      {{"Z", kRegNone, {}}, "\"Z\"=hex(0):"},
      {{"X", 0x12345, {7}}, "\"X\"=hex(12345):07"},
      {{"", kRegSz, sz("d")}, "@=\"d\""},
      {{"@", kRegDword, le32(3)}, "\"@\"=dword:00000003"},
      {{"a\\\"b", kRegDword, le32(3)}, "\"a\\\\\\\"b\"=dword:00000003"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string text = formatRegFile(kKey, std::vector<RegFileValue>{c.value});
    // Two newlines: the value line's own newline and the closing blank line.
    EXPECT_EQ(text, kTop + c.line + "\n\n");
    const RegFileParse back = parseRegFile(text, kKey);
    EXPECT_EQ(back.error, "");
    // Reading back must restore name, type and bytes exactly, including the hex(1) fallbacks,
    // whose bytes may lack a terminator or hold several.
    EXPECT_EQ(back.values, std::vector<RegFileValue>{c.value});
  }
}

// The first line holds 22 bytes: 10 characters for the name and keyword, 66 for the bytes, then a
// backslash, 77 in all. Each continuation is indented two spaces and holds 25 bytes, 78 in all.
// One more byte would take either line past 79 characters. So 60 bytes split as 22, 25 and 13, and
// only the last line has no trailing comma.
TEST(RegFileWrite, LongListsBreakBeforeTheEightiethColumn) {
  Bytes bytes;
  for (int i = 0; i < 60; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
  const std::vector<RegFileValue> values = {{"Bin", kRegBinary, bytes}};
  const std::string text = formatRegFile(kKey, values);
  EXPECT_EQ(text, kTop +
                      "\"Bin\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,"
                      "14,15,\\\n"
                      "  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,"
                      "2d,2e,\\\n"
                      "  2f,30,31,32,33,34,35,36,37,38,39,3a,3b\n"
                      "\n");
  // The wrapped text must also read back, so that the continuation syntax written here is the same
  // one the parser accepts.
  EXPECT_EQ(parseRegFile(text, kKey).values, values);
}

// Names with quotes, backslashes, non-ASCII UTF-8 or no characters at all fit, because the writer
// escapes them or uses @. Control characters, including tab and DEL, and byte sequences that are
// not valid UTF-8 do not fit.
TEST(RegFileWrite, OnlyPlainUtf8NamesFit) {
  EXPECT_TRUE(regFileNameFits("OnTop"));
  EXPECT_TRUE(regFileNameFits(""));
  EXPECT_TRUE(regFileNameFits("Grüße \"x\" \\"));
  EXPECT_FALSE(regFileNameFits("a\nb"));
  EXPECT_FALSE(regFileNameFits("a\tb"));
  EXPECT_FALSE(regFileNameFits("\x7F"));
  EXPECT_FALSE(regFileNameFits("\xFF"));
  EXPECT_FALSE(regFileNameFits("\xED\xA0\x80"));  // a surrogate
}

}  // namespace
}  // namespace zin
