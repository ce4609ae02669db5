/*
 * Walks the item tree depth first and turns each visible item into an action of `target`:
 * separators stay separators, items with children become submenus filled by the same call with the
 * same `enabled` flag and map, and only leaf actions are entered in `commands`, so a submenu's own
 * action never maps to a command.
 */
#include "platform/linux/menu_actions.h"

#include <QAction>
#include <QMenu>

namespace zin::linux {

void addMenuActions(QMenu& target, const std::vector<ui::MenuItem*>& items, bool enabled,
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
      addMenuActions(*sub, item->items(), enabled, commands);
      action = sub->menuAction();
    } else {
      action = target.addAction(caption);
      commands[action] = item->command();
    }
    // A submenu's action takes the same rule as a leaf, so the item's own `enabled` flag holds for
    // submenus too.
    action->setEnabled(enabled && item->enabled);
    if (item->checked) {
      action->setCheckable(true);
      action->setChecked(true);
    }
    if (item->isDefault) target.setDefaultAction(action);
  }
}

}  // namespace zin::linux
