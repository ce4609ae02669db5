// The per-user store of the Linux program: files under the user's configuration folder
// (POSIX only, no toolkit).
//
//   key "Software\ZintaraPro"             <config>/zintara/settings.reg, every value in the
//                                         registry editor's export syntax (core/reg_file.h)
//   key "Software\Microsoft\Windows\      only its value "ZintaraPro": the auto-start entry
//        CurrentVersion\Run"              <config>/autostart/zintara.desktop
//
// Any other key cannot be opened: nothing could keep its values past the run. Each write
// replaces its file atomically before it reports success. A settings file that cannot be
// read, or read as that syntax, makes its key impossible to open and is never written over.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "core/registry.h"

namespace zin::linux {

// $XDG_CONFIG_HOME, or $HOME/.config when that is unset, empty or not absolute; empty when
// neither gives an absolute folder.
std::string configHome();

class XdgUserStore final : public UserStore {
 public:
  // A file longer than this is not read, nor written.
  static constexpr std::size_t kMaxFileBytes = 1 << 20;

  // `configHome`: the folder configHome() names; a relative or empty one opens no key.
  explicit XdgUserStore(std::string configHome);

  const std::string& settingsFile() const { return settingsFile_; }
  // Why the settings file cannot be used ("line 3: a value before the key line", "no
  // permission to read it"); empty when it can, or when there is none.
  std::string settingsProblem() const;
  const std::string& autostartFile() const { return autostartFile_; }

  Key createKey(const std::string& path) override;
  void closeKey(Key key) override;
  Value queryValue(Key key, const std::string& name, std::size_t capacity) override;
  bool setValue(Key key, const std::string& name, std::uint32_t type,
                std::span<const std::uint8_t> data) override;
  bool deleteValue(Key key, const std::string& name) override;

 private:
  enum class Kind { Settings, Run };

  const Kind* kindOf(Key key) const;
  Value querySettings(const std::string& name, std::size_t capacity) const;
  Value queryRun(const std::string& name, std::size_t capacity) const;
  bool setSetting(const std::string& name, std::uint32_t type, std::span<const std::uint8_t> data);
  bool setRun(const std::string& name, std::uint32_t type, std::span<const std::uint8_t> data);
  bool deleteSetting(const std::string& name);

  std::string configHome_;
  std::string settingsFile_;
  std::string autostartFile_;
  std::map<Key, Kind> open_;
  Key nextKey_ = 1;
};

}  // namespace zin::linux
