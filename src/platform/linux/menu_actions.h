// A popup menu as Qt shows it: the visible items in order as actions of a QMenu, for the menu
// opened at the pointer and for the copy a desktop's tray draws from what is exported.
#pragma once

#include <map>
#include <vector>

#include "platform/menu.h"

class QAction;
class QMenu;

namespace zin::linux {

// Adds the visible items of `items` (separators, submenus, check marks, disabled items and
// the default item) to `target`; `commands` maps each action that carries out an item to
// the item's command. With `enabled` false every item is shown disabled.
void addMenuActions(QMenu& target, const std::vector<ui::MenuItem*>& items, bool enabled,
                    std::map<QAction*, int>& commands);

}  // namespace zin::linux
