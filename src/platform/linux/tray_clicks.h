// What the Windows shell would tell the tray icon's owner for each activation a desktop's
// tray reports.
//
// An XEmbed tray (tint2, older panels) reports clicks on the icon: a double click as Trigger
// then DoubleClick, or as two Triggers from a tray that sends no DoubleClick; both become
// one WM_LBUTTONDBLCLK, and a right click opens the program's own menu. A StatusNotifierItem
// host (KDE Plasma, GNOME's AppIndicator extension, XFCE, waybar) draws the exported menu
// itself and delivers no double click: its activation (a left click) is the double click
// that shows the settings window; the host asks for a context menu only when it cannot draw
// the exported one, and then the program's own is the right answer.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace zin::linux {

enum class TrayActivation { Trigger, DoubleClick, Context, Middle };

enum class TrayKind { XEmbed, StatusNotifier };

class TrayClicks {
 public:
  TrayClicks(TrayKind kind, int doubleClickMs) : kind_(kind), doubleClickMs_(doubleClickMs) {}

  TrayKind kind() const { return kind_; }
  // The mouse messages, in order, for one activation at `nowMs`.
  std::vector<std::intptr_t> messages(TrayActivation activation, std::int64_t nowMs);

 private:
  TrayKind kind_;
  int doubleClickMs_;
  std::optional<std::int64_t> lastTrigger_;
  std::optional<std::int64_t> lastDouble_;
};

}  // namespace zin::linux
