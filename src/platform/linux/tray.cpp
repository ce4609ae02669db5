#include "platform/linux/tray.h"

#include <QAction>
#include <QDateTime>

#include "platform/linux/menu_actions.h"
#include "platform/messages.h"

namespace zin::linux {

TrayIcons::TrayIcons(Post post, Run run, MenuOf menuOf, std::function<bool()> blocked,
                     int doubleClickMs)
    : post_(std::move(post)),
      run_(std::move(run)),
      menuOf_(std::move(menuOf)),
      blocked_(std::move(blocked)),
      doubleClickMs_(doubleClickMs) {}

TrayIcons::~TrayIcons() {
  for (auto& [key, icon] : icons_) icon->tray->hide();
}

bool TrayIcons::present(ui::WindowId window, std::uint32_t id) const {
  return icons_.count({window, id}) != 0;
}

void TrayIcons::apply(ui::TrayAction action, const ui::TrayIconData& data, const QIcon& icon) {
  const auto key = std::make_pair(data.window, data.id);
  auto it = icons_.find(key);
  switch (action) {
    case ui::TrayAction::Add: {
      // As the shell does, a second add of the same icon fails.
      if (it != icons_.end()) return;
      auto tray = std::make_unique<QSystemTrayIcon>();
      std::unique_ptr<QMenu> exported = exportMenu(*tray, data.window);
      const TrayKind kind = exported ? TrayKind::StatusNotifier : TrayKind::XEmbed;
      auto entry = std::make_unique<Icon>(
          Icon{std::move(exported), {}, std::move(tray), data, TrayClicks(kind, doubleClickMs_)});
      Icon* raw = entry.get();
      if (data.flags & ui::NIF_ICON) raw->tray->setIcon(icon);
      if (data.flags & ui::NIF_TIP)
        raw->tray->setToolTip(QString::fromStdString(data.tip.substr(0, 63)));
      QObject::connect(
          raw->tray.get(), &QSystemTrayIcon::activated, raw->tray.get(),
          [this, raw](QSystemTrayIcon::ActivationReason reason) { activated(*raw, reason); });
      if (raw->exported) {
        // A host asks for the menu's state before it shows the menu.
        QObject::connect(raw->exported.get(), &QMenu::aboutToShow, raw->exported.get(),
                         [this, raw] { refresh(*raw); });
        refresh(*raw);
      }
      // Where no tray exists yet, Qt shows the icon once one appears.
      raw->tray->show();
      icons_[key] = std::move(entry);
      return;
    }
    case ui::TrayAction::Modify:
      if (it == icons_.end()) return;
      if (data.flags & ui::NIF_ICON) it->second->tray->setIcon(icon);
      if (data.flags & ui::NIF_TIP) {
        it->second->tray->setToolTip(QString::fromStdString(data.tip.substr(0, 63)));
      }
      if (data.flags & ui::NIF_MESSAGE) it->second->data.callbackMessage = data.callbackMessage;
      return;
    case ui::TrayAction::Delete:
      if (it == icons_.end()) return;
      it->second->tray->hide();
      icons_.erase(it);
      return;
  }
}

std::unique_ptr<QMenu> TrayIcons::exportMenu(QSystemTrayIcon& tray, ui::WindowId window) {
  if (!menuOf_(window)) return nullptr;
  // Qt gives a tray icon's menu a native counterpart only where the desktop draws it: a
  // StatusNotifierItem host, which Qt looks for on the session bus (6.4 once, for the first
  // icon). An XEmbed tray gets none, and there the program opens its own menu at the pointer
  // (Qt would otherwise open this one too).
  auto menu = std::make_unique<QMenu>();
  tray.setContextMenu(menu.get());
  if (menu->platformMenu()) return menu;
  tray.setContextMenu(nullptr);
  return nullptr;
}

void TrayIcons::refresh() {
  for (auto& [key, icon] : icons_) refresh(*icon);
}

void TrayIcons::refreshLater() {
  QMetaObject::invokeMethod(
      &lifetime_, [this] { refresh(); }, Qt::QueuedConnection);
}

void TrayIcons::refresh(Icon& icon) {
  if (!icon.exported) return;
  ui::PopupMenu* menu = menuOf_(icon.data.window);
  const bool enabled = !blocked_();
  std::vector<Shown> shown;
  if (menu) collectShown(menu->items(), enabled, 0, shown);
  if (shown == icon.shown) return;
  icon.shown = std::move(shown);

  // Submenus are children of the menu, and go with their entries.
  icon.exported->clear();
  for (QMenu* sub : icon.exported->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) delete sub;
  if (!menu) return;
  std::map<QAction*, int> commands;
  addMenuActions(*icon.exported, menu->items(), enabled, commands);
  const ui::WindowId window = icon.data.window;
  for (const auto& [action, command] : commands) {
    // As a click on the program's own menu: taken only while the program takes input (a
    // host may send a click on an item it showed disabled), then one message of the
    // program's, with the menu as it is by then.
    QObject::connect(action, &QAction::triggered, action,
                     [run = run_, blocked = blocked_, menuOf = menuOf_, window, command = command] {
                       if (blocked()) return;
                       run([menuOf, window, command] {
                         if (ui::PopupMenu* current = menuOf(window)) current->choose(command);
                       });
                     });
  }
}

void TrayIcons::collectShown(const std::vector<ui::MenuItem*>& items, bool enabled, int depth,
                             std::vector<Shown>& out) {
  for (const ui::MenuItem* item : items) {
    if (!item->visible) continue;
    out.push_back({item->command(), item->caption, depth, enabled && item->enabled, item->checked});
    collectShown(item->items(), enabled, depth + 1, out);
  }
}

void TrayIcons::activated(Icon& icon, QSystemTrayIcon::ActivationReason reason) {
  if (blocked_()) return;
  TrayActivation activation = TrayActivation::Trigger;
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      activation = TrayActivation::Trigger;
      break;
    case QSystemTrayIcon::DoubleClick:
      activation = TrayActivation::DoubleClick;
      break;
    case QSystemTrayIcon::Context:
      activation = TrayActivation::Context;
      break;
    case QSystemTrayIcon::MiddleClick:
      activation = TrayActivation::Middle;
      break;
    case QSystemTrayIcon::Unknown:
      return;
  }
  if (!(icon.data.flags & ui::NIF_MESSAGE)) return;
  for (const std::intptr_t mouse :
       icon.clicks.messages(activation, QDateTime::currentMSecsSinceEpoch())) {
    post_(icon.data.window, icon.data.callbackMessage, icon.data.id, mouse);
  }
}

}  // namespace zin::linux
