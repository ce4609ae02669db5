// What the Windows shell would tell the tray icon's owner for each activation a desktop's
// tray reports. An XEmbed tray reports a double click as Trigger then DoubleClick; a
// StatusNotifierItem host as two Triggers: both become one WM_LBUTTONDBLCLK.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace zin::linux {

enum class TrayActivation { Trigger, DoubleClick, Context, Middle };

class TrayClicks {
 public:
  explicit TrayClicks(int doubleClickMs) : doubleClickMs_(doubleClickMs) {}

  // The mouse messages, in order, for one activation at `nowMs`.
  std::vector<std::intptr_t> messages(TrayActivation activation, std::int64_t nowMs);

 private:
  int doubleClickMs_;
  std::optional<std::int64_t> lastTrigger_;
  std::optional<std::int64_t> lastDouble_;
};

}  // namespace zin::linux
