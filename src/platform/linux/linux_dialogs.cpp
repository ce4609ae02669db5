// Message boxes and popup menus: modal to the whole program, the menu at a point of the seam.
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "platform/linux/linux_platform.h"
#include "platform/menu.h"

namespace zin::linux {
namespace {

void addMenuItems(QMenu& target, const std::vector<ui::MenuItem*>& items,
                  std::map<QAction*, int>& commands) {
  for (const ui::MenuItem* item : items) {
    if (!item->visible) continue;
    if (item->isSeparator()) {
      target.addSeparator();
      continue;
    }
    const QString caption = QString::fromStdString(item->caption);
    QAction* action = nullptr;
    if (!item->items().empty()) {
      QMenu* sub = target.addMenu(caption);
      addMenuItems(*sub, item->items(), commands);
      action = sub->menuAction();
    } else {
      action = target.addAction(caption);
      commands[action] = item->command();
    }
    action->setEnabled(item->enabled);
    if (item->checked) {
      action->setCheckable(true);
      action->setChecked(true);
    }
    if (item->isDefault) target.setDefaultAction(action);
  }
}

}  // namespace

void LinuxPlatform::messageBox(const std::string& text, const std::string& caption,
                               ui::MessageKind kind) {
  flushMoves();
  flies_->flush();
  // A terminal or the session's log keeps what went wrong after the box is gone.
  if (kind == ui::MessageKind::Error) {
    std::fprintf(stderr, "zintara: %s: %s\n", caption.c_str(), text.c_str());
  }
  QMessageBox box(kind == ui::MessageKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                  QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok);
  // Modal to the whole program: its other windows take no input while the box is open.
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
  // What came in while the box was open runs now, in the order it came (or waits for the
  // next box to close, when this one was opened inside another).
  for (std::function<void()>& work : std::exchange(afterBox_, {})) post(std::move(work));
}

int LinuxPlatform::trackPopupMenu(ui::PopupMenu& menu, int x, int y, ui::WindowId) {
  flushMoves();
  flies_->flush();
  QMenu native;
  std::map<QAction*, int> commands;
  addMenuItems(native, menu.items(), commands);
  QAction* chosen = native.exec(screens_.toQt(x, y));
  auto it = commands.find(chosen);
  return it == commands.end() ? 0 : it->second;
}

void LinuxPlatform::beep() {
  QApplication::beep();
}

}  // namespace zin::linux
