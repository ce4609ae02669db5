#include "platform/linux/tray.h"

#include <QDateTime>

#include "platform/messages.h"

namespace zin::linux {

TrayIcons::TrayIcons(Post post, std::function<bool()> blocked, int doubleClickMs)
    : post_(std::move(post)), blocked_(std::move(blocked)), doubleClickMs_(doubleClickMs) {}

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
      auto entry = std::make_unique<Icon>(
          Icon{std::make_unique<QSystemTrayIcon>(), data, TrayClicks(doubleClickMs_)});
      Icon* raw = entry.get();
      if (data.flags & ui::NIF_ICON) raw->tray->setIcon(icon);
      if (data.flags & ui::NIF_TIP)
        raw->tray->setToolTip(QString::fromStdString(data.tip.substr(0, 63)));
      QObject::connect(
          raw->tray.get(), &QSystemTrayIcon::activated, raw->tray.get(),
          [this, raw](QSystemTrayIcon::ActivationReason reason) { activated(*raw, reason); });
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
