/*
 * Exercises readStoredSettings, writeSettings, writeAutoStart and Registry against an in-memory
 * store wrapped in LoggingStore, which records every value query, write and delete by name before
 * passing it on. Tests check four things: which values come back, the exact Error text thrown on
 * failure, the order of the calls in the log, and that openKeyCount is back to zero afterwards,
 * even after a throw. Most cases build a fresh MemoryUserStore and Registry so that nothing
 * carries over between them.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/registry.h"
#include "platform/headless/memory_store.h"

namespace zin {
namespace {

using headless::MemoryUserStore;
using Bytes = std::vector<std::uint8_t>;

constexpr char kSettings[] = "Software\\ZintaraPro";
// The Run key, where writeAutoStart places or removes the "ZintaraPro" entry.
constexpr char kRun[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Passes everything on to the memory store and notes which values were asked for or written.
class LoggingStore final : public UserStore {
 public:
  // Holds a reference only; the fixture declares the memory store first, so the store is built
  // before the wrapper and outlives it.
  explicit LoggingStore(MemoryUserStore& inner) : inner_(inner) {}
  // One entry per value call, "query NAME", "set NAME" or "delete NAME", in call order; opening
  // and closing keys are not logged.
  std::vector<std::string> log;

  Key createKey(const std::string& path) override { return inner_.createKey(path); }
  void closeKey(Key key) override { inner_.closeKey(key); }
  Value queryValue(Key key, const std::string& name, std::size_t capacity) override {
    log.push_back("query " + name);
    return inner_.queryValue(key, name, capacity);
  }
  bool setValue(Key key, const std::string& name, std::uint32_t type,
                std::span<const std::uint8_t> data) override {
    log.push_back("set " + name);
    return inner_.setValue(key, name, type, data);
  }
  bool deleteValue(Key key, const std::string& name) override {
    log.push_back("delete " + name);
    return inner_.deleteValue(key, name);
  }

 private:
  MemoryUserStore& inner_;
};

struct Seed {
  std::string name;
  std::uint32_t type;
  Bytes data;
};

// Little-endian, as the store keeps a REG_DWORD. For example, -2 becomes 0xFFFFFFFE and then the
// bytes FE FF FF FF.
Seed dword(std::string name, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  return {std::move(name),
          kRegDword,
          {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
           static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)}};
}

// The text's bytes plus a terminating zero, so "1" is stored as two bytes and "True" as five.
Seed ansiString(std::string name, const std::string& text) {
  Bytes data(text.begin(), text.end());
  data.push_back(0);
  return {std::move(name), kRegSz, data};
}

class SettingsStore : public ::testing::Test {
 protected:
  // Writes straight to the memory store, past the logger, so the log holds only the calls made by
  // the code under test.
  void seed(const std::vector<Seed>& seeds) {
    for (const Seed& s : seeds) store.set(kSettings, s.name, s.type, s.data);
  }
  // Returns what() of a thrown Error, or "no error" when nothing is thrown; exceptions of any
  // other type pass through.
  std::string errorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const Error& e) {
      return e.what();
    }
    return "no error";
  }

  MemoryUserStore store;
  LoggingStore logging{store};
  // Declared last because members are built in declaration order: the registry needs the logger,
  // and the logger needs the store.
  Registry registry{logging};
};

// Reading creates the missing key, finds none of the three values and leaves no key open.
TEST_F(SettingsStore, AMissingKeyIsCreatedAndGivesNoValues) {
  const StoredSettings stored = readStoredSettings(registry);
  EXPECT_FALSE(stored.startup || stored.onTop || stored.flies);
  EXPECT_TRUE(store.keyExists(kSettings));
  EXPECT_EQ(store.openKeyCount(), 0u);
}

// Values come back as stored: any nonzero dword reads as true, and a count outside 1..99 is not
// clamped here. A two-byte REG_DWORD {0x34, 0x12} reads as 0x1234.
TEST_F(SettingsStore, ReadsTheStoredValuesRaw) {
  struct Case {
    const char* name;
    std::vector<Seed> seeds;
    std::optional<bool> startup, onTop;
    std::optional<std::int32_t> flies;
  } cases[] = {
      {"none", {}, {}, {}, {}},
      {"StartUp 0", {dword("StartUp", 0)}, false, {}, {}},
      {"StartUp 1", {dword("StartUp", 1)}, true, {}, {}},
      {"OnTop 2", {dword("OnTop", 2)}, {}, true, {}},
      {"OnTop -1", {dword("OnTop", -1)}, {}, true, {}},
      {"Flies 0", {dword("Flies", 0)}, {}, {}, 0},
      {"Flies -7", {dword("Flies", -7)}, {}, {}, -7},
      {"Flies 150", {dword("Flies", 150)}, {}, {}, 150},
      {"Flies INT_MIN", {dword("Flies", INT_MIN)}, {}, {}, INT_MIN},
      {"short REG_DWORD", {{"Flies", kRegDword, {0x34, 0x12}}}, {}, {}, 0x1234},
      {"all three", {dword("StartUp", 0), dword("OnTop", 0), dword("Flies", 42)}, false, false, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryUserStore fresh;
    Registry reg(fresh);
    for (const Seed& s : c.seeds) fresh.set(kSettings, s.name, s.type, s.data);

    const StoredSettings stored = readStoredSettings(reg);

    EXPECT_EQ(stored.startup, c.startup);
    EXPECT_EQ(stored.onTop, c.onTop);
    EXPECT_EQ(stored.flies, c.flies);
  }
}

// The size decides which message appears. Data longer than four bytes fails as "Failed to get
// data", whatever its type. Data of four bytes or fewer in a type other than REG_DWORD fails as
// "Invalid data type". The key is closed either way.
TEST_F(SettingsStore, AValueOfTheWrongTypeStopsTheRead) {
  struct Case {
    const char* name;
    Seed bad;
    std::string message;
  } cases[] = {
      {"REG_SZ \"1\"", ansiString("StartUp", "1"), "Invalid data type for 'StartUp'"},
      {"REG_SZ \"True\"", ansiString("StartUp", "True"), "Failed to get data for 'StartUp'"},
      {"REG_BINARY of 4", {"StartUp", kRegBinary, {1, 0, 0, 0}}, "Invalid data type for 'StartUp'"},
      {"REG_BINARY of 5",
       {"StartUp", kRegBinary, {1, 0, 0, 0, 0}},
       "Failed to get data for 'StartUp'"},
      {"REG_QWORD", {"StartUp", kRegQword, Bytes(8, 0)}, "Failed to get data for 'StartUp'"},
      {"REG_NONE", {"StartUp", kRegNone, {}}, "Invalid data type for 'StartUp'"},
      {"big-endian",
       {"StartUp", kRegDwordBigEndian, {0, 0, 0, 1}},
       "Invalid data type for 'StartUp'"},
      {"long REG_DWORD", {"StartUp", kRegDword, Bytes(5, 0)}, "Failed to get data for 'StartUp'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryUserStore fresh;
    Registry reg(fresh);
    fresh.set(kSettings, c.bad.name, c.bad.type, c.bad.data);
    EXPECT_EQ(errorOf([&] { readStoredSettings(reg); }), c.message);
    EXPECT_EQ(fresh.openKeyCount(), 0u);
  }
}

// Each value is queried twice, in the order StartUp, OnTop, Flies. The bad OnTop stops the read,
// so Flies is never queried.
TEST_F(SettingsStore, NothingAfterTheBadValueIsRead) {
  seed({dword("StartUp", 1), ansiString("OnTop", "1"), dword("Flies", 9)});
  EXPECT_EQ(errorOf([&] { readStoredSettings(registry); }), "Invalid data type for 'OnTop'");
  EXPECT_EQ(logging.log, (std::vector<std::string>{"query StartUp", "query StartUp", "query OnTop",
                                                   "query OnTop"}));
}

// Reading matches any spelling of StartUp. Writing "Startup" afterwards overwrites the entry under
// its stored spelling instead of adding a fourth name.
TEST_F(SettingsStore, NamesAreMatchedWithoutRegardToCase) {
  for (const char* spelling : {"STARTUP", "startup"}) {
    SCOPED_TRACE(spelling);
    MemoryUserStore fresh;
    Registry reg(fresh);
    fresh.setDword(kSettings, spelling, 0);

    EXPECT_EQ(readStoredSettings(reg).startup, false);
    writeSettings(reg, Settings{true, true, 5});

    const auto names = fresh.valueNames(kSettings);
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(std::count(names.begin(), names.end(), spelling), 1);
    EXPECT_EQ(fresh.value(kSettings, spelling)->data, dword("", 1).data);
  }
}

// The values are written in the order OnTop, Startup, Flies. Settings{false, true, -2} yields
// OnTop 0, Startup 1 and Flies FE FF FF FF; the count is not clamped on write.
TEST_F(SettingsStore, WritesTheThreeValuesInOrderAsDwords) {
  writeSettings(registry, Settings{false, true, -2});

  EXPECT_EQ(logging.log, (std::vector<std::string>{"set OnTop", "set Startup", "set Flies"}));
  for (const Seed& expected : {dword("OnTop", 0), dword("Startup", 1), dword("Flies", -2)}) {
    const auto stored = store.value(kSettings, expected.name);
    ASSERT_TRUE(stored) << expected.name;
    EXPECT_EQ(stored->type, kRegDword) << expected.name;
    EXPECT_EQ(stored->data, expected.data) << expected.name;
  }
  EXPECT_EQ(store.openKeyCount(), 0u);
}

// OnTop, written before the refused value, stays; Flies is never attempted; the key is still
// closed after the throw.
TEST_F(SettingsStore, ARefusedWriteStopsTheSaveAndClosesTheKey) {
  store.refuseWrites("Startup");
  EXPECT_EQ(errorOf([&] { writeSettings(registry, Settings{}); }),
            "Failed to set data for 'Startup'");
  EXPECT_TRUE(store.value(kSettings, "OnTop"));
  EXPECT_FALSE(store.value(kSettings, "Flies"));
  EXPECT_EQ(store.openKeyCount(), 0u);
}

// When the key cannot be created, reading gives no values and no error, but writing throws at the
// first value, and the key is never made.
TEST_F(SettingsStore, AKeyThatCannotBeOpenedHasNoValuesAndTakesNoWrites) {
  store.failCreate(kSettings);

  const StoredSettings stored = readStoredSettings(registry);
  EXPECT_FALSE(stored.startup || stored.onTop || stored.flies);
  EXPECT_EQ(errorOf([&] { writeSettings(registry, Settings{}); }),
            "Failed to set data for 'OnTop'");
  EXPECT_FALSE(store.keyExists(kSettings));
}

// The entry is REG_SZ with a terminating zero. Deleting an entry that is already gone does not
// throw.
TEST_F(SettingsStore, AutoStartWritesThePathWithItsTerminatorOrDeletesIt) {
  const std::string path = "C:\\Program Files\\Zintara\\Zintara.exe";
  writeAutoStart(registry, true, path);
  const auto entry = store.value(kRun, "ZintaraPro");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->type, kRegSz);
  EXPECT_EQ(entry->data, ansiString("", path).data);

  writeAutoStart(registry, false, path);
  EXPECT_FALSE(store.value(kRun, "ZintaraPro"));
  EXPECT_NO_THROW(writeAutoStart(registry, false, path));
  EXPECT_EQ(store.openKeyCount(), 0u);
}

// Only adding the entry reports the unopenable key; removing it then does not throw.
TEST_F(SettingsStore, AnUnopenableRunKeyFailsOnlyTheWrite) {
  store.failCreate(kRun);
  EXPECT_EQ(errorOf([&] { writeAutoStart(registry, true, "x.exe"); }),
            "Failed to set data for 'ZintaraPro'");
  EXPECT_NO_THROW(writeAutoStart(registry, false, "x.exe"));
}

// Registry holds one key at a time: opening a second one closes the first, so the store counts one
// open key.
TEST_F(SettingsStore, ReopeningTheRegistryClosesTheKeyItHeld) {
  EXPECT_TRUE(registry.openKey(kSettings));
  EXPECT_TRUE(registry.openKey(kRun));
  EXPECT_EQ(store.openKeyCount(), 1u);
  registry.closeKey();
  EXPECT_EQ(store.openKeyCount(), 0u);
}

}  // namespace
}  // namespace zin
