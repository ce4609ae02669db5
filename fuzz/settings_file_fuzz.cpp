// The settings file reader on any text, and the auto-start entry's quoting on any path. A
// text that reads is written back and must read as the same values, the writing must be a
// fixed point, and neither may grow beyond a small multiple of the input; a text that does
// not read gives no values and says at which line. The same bytes as a program path must
// come back out of the entry written for them, or be refused for a stated reason.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/desktop_entry.h"
#include "core/reg_file.h"
#include "core/settings.h"
#include "core/utf8.h"
#include "fuzz_input.h"

namespace {

void settingsFile(std::string_view text) {
  const zin::RegFileParse parsed = zin::parseRegFile(text, zin::kSettingsKey);
  if (!parsed.ok()) {
    CHECK(parsed.values.empty());
    CHECK(parsed.error.starts_with("line "));
    return;
  }
  std::set<std::string> names;
  std::size_t bytes = 0;
  for (const zin::RegFileValue& v : parsed.values) {
    CHECK(zin::regFileNameFits(v.name));
    CHECK(names.insert(zin::foldCase(v.name)).second);
    bytes += v.name.size() + v.data.size();
  }
  CHECK(bytes <= text.size());

  const std::string written = zin::formatRegFile(zin::kSettingsKey, parsed.values);
  CHECK(written.size() <= 2 * text.size() + 128);
  const zin::RegFileParse again = zin::parseRegFile(written, zin::kSettingsKey);
  CHECK(again.ok());
  CHECK(again.values == parsed.values);
  CHECK(zin::formatRegFile(zin::kSettingsKey, again.values) == written);
}

void programPath(std::string_view path) {
  for (const zin::AutostartSwitches switches :
       {zin::AutostartSwitches{}, zin::AutostartSwitches{true, false},
        zin::AutostartSwitches{false, true}, zin::AutostartSwitches{true, true}}) {
    const std::optional<std::string> entry = zin::autostartEntry(path, switches);
    if (!entry) {
      CHECK(path.empty() || !zin::isPlainUtf8(path));
      continue;
    }
    CHECK(zin::autostartProgram(*entry) == path);
    CHECK(zin::autostartSwitches(*entry) == switches);
    // One line per key: the path brought no line break or other control character along.
    CHECK(std::count(entry->begin(), entry->end(), '\n') == (switches.hidden ? 10 : 9));
    CHECK(zin::isUtf8(*entry));
  }
  // Whatever reads as one program is written back as a value that reads the same.
  if (const std::optional<std::string> program = zin::desktopExecProgram(path)) {
    const std::optional<std::string> value = zin::desktopExecValue(*program);
    CHECK(value && zin::desktopExecProgram(*value) == program);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  settingsFile(text);
  programPath(text);
  return 0;
}
