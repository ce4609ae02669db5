// The notification-area icon through QSystemTrayIcon: the tray record of the seam (window,
// id, callback message, icon, tip) kept per icon, and the desktop tray's activations turned
// into the mouse messages the Windows shell posts to the icon's window.
#pragma once

#include <QIcon>
#include <QSystemTrayIcon>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "platform/linux/tray_clicks.h"
#include "platform/platform.h"

namespace zin::linux {

class TrayIcons {
 public:
  using Post = std::function<void(ui::WindowId window, std::uint32_t message, std::uintptr_t wParam,
                                  std::intptr_t lParam)>;
  // `blocked` says when the program takes no input (a modal box is open).
  TrayIcons(Post post, std::function<bool()> blocked, int doubleClickMs);
  ~TrayIcons();

  void apply(ui::TrayAction action, const ui::TrayIconData& data, const QIcon& icon);
  bool present(ui::WindowId window, std::uint32_t id) const;

 private:
  struct Icon {
    std::unique_ptr<QSystemTrayIcon> tray;
    ui::TrayIconData data;
    TrayClicks clicks;
  };
  void activated(Icon& icon, QSystemTrayIcon::ActivationReason reason);

  Post post_;
  std::function<bool()> blocked_;
  int doubleClickMs_;
  std::map<std::pair<ui::WindowId, std::uint32_t>, std::unique_ptr<Icon>> icons_;
};

}  // namespace zin::linux
