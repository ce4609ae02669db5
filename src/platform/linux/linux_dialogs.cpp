// Message boxes and popup menus: modal to the whole program, the menu at a point of the seam.
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "platform/linux/linux_platform.h"
#include "platform/linux/menu_actions.h"
#include "platform/linux/tray.h"
#include "platform/menu.h"

namespace zin::linux {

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
  // Modal to the whole program: its other windows take no input while the box is open, and
  // the tray's menu that a desktop draws offers nothing meanwhile.
  box.setWindowModality(Qt::ApplicationModal);
  if (tray_) tray_->refresh();
  box.exec();
  // What came in while the box was open runs now, in the order it came (or waits for the
  // next box to close, when this one was opened inside another).
  for (std::function<void()>& work : std::exchange(afterBox_, {})) post(std::move(work));
  if (tray_) tray_->refreshLater();
}

int LinuxPlatform::trackPopupMenu(ui::PopupMenu& menu, int x, int y, ui::WindowId) {
  flushMoves();
  flies_->flush();
  QMenu native;
  std::map<QAction*, int> commands;
  addMenuActions(native, menu.items(), true, commands);
  QAction* chosen = native.exec(screens_.toQt(x, y));
  auto it = commands.find(chosen);
  return it == commands.end() ? 0 : it->second;
}

void LinuxPlatform::beep() {
  QApplication::beep();
}

}  // namespace zin::linux
