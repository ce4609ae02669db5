// The notification-area icon through QSystemTrayIcon: the tray record of the seam (window,
// id, callback message, icon, tip) kept per icon, and the desktop tray's activations turned
// into the mouse messages the Windows shell posts to the icon's window.
//
// Where the desktop's tray is a StatusNotifierItem host, the icon's menu (the context menu
// of the icon's window's form) is exported over dbusmenu for the host to draw, built afresh
// from the program's menu whenever that changed; choosing an item there chooses it in the
// program's menu.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/tray_clicks.h"
#include "platform/menu.h"
#include "platform/platform.h"

namespace zin::linux {

class TrayIcons {
 public:
  using Post = std::function<void(ui::WindowId window, std::uint32_t message, std::uintptr_t wParam,
                                  std::intptr_t lParam)>;
  // Runs work as one message of the program's loop, as the program's input (it waits while
  // a box is open).
  using Run = std::function<void(std::function<void()> work)>;
  // The context menu of a window's form; null when it has none.
  using MenuOf = std::function<ui::PopupMenu*(ui::WindowId window)>;

  // `blocked` says when the program takes no input (a modal box is open).
  TrayIcons(Post post, Run run, MenuOf menuOf, std::function<bool()> blocked, int doubleClickMs);
  ~TrayIcons();

  void apply(ui::TrayAction action, const ui::TrayIconData& data, const QIcon& icon);
  bool present(ui::WindowId window, std::uint32_t id) const;

  // Brings the exported menus up to date with the program's menus and with whether it takes
  // input; a menu that has not changed is left as the desktop has it.
  void refresh();
  // The same, once what the program is doing now has finished.
  void refreshLater();

 private:
  // One entry of an exported menu, as it was built.
  struct Shown {
    int command;
    std::string caption;
    int depth;
    bool enabled;
    bool checked;
    bool operator==(const Shown&) const = default;
  };
  struct Icon {
    // Declared before the tray icon, which refers to it, so that it goes after the icon.
    std::unique_ptr<QMenu> exported;
    std::vector<Shown> shown;
    std::unique_ptr<QSystemTrayIcon> tray;
    ui::TrayIconData data;
    TrayClicks clicks;
  };
  void activated(Icon& icon, QSystemTrayIcon::ActivationReason reason);
  // Gives a new icon the window's menu when the desktop's tray draws menus itself.
  std::unique_ptr<QMenu> exportMenu(QSystemTrayIcon& tray, ui::WindowId window);
  void refresh(Icon& icon);
  static void collectShown(const std::vector<ui::MenuItem*>& items, bool enabled, int depth,
                           std::vector<Shown>& out);

  Post post_;
  Run run_;
  MenuOf menuOf_;
  std::function<bool()> blocked_;
  int doubleClickMs_;
  std::map<std::pair<ui::WindowId, std::uint32_t>, std::unique_ptr<Icon>> icons_;
  // Later refreshes are dropped once the icons are gone.
  QObject lifetime_;
};

}  // namespace zin::linux
