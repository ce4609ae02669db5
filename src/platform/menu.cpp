/*
 * Builds a popup menu's item tree, giving each item its command id from one counter, and routes a
 * command the back-end reports back to its item's click. The click only runs when the menu
 * actually offers the item.
 */
#include "platform/menu.h"

#include "platform/application.h"

namespace zin::ui {

void MenuItem::click() {
  if (autoCheck) checked = !checked;
  if (onClick) onClick();
}

MenuItem* PopupMenu::add(const std::string& name, const std::string& caption, MenuItem* parent) {
  auto* item = new MenuItem(this);
  item->setName(name);
  item->caption = caption;
  // Ids come from one counter shared by every submenu, so each item's id is unique in the menu,
  // and 0 never names an item because the counter starts above it.
  item->command_ = nextCommand_++;
  item->parent_ = parent;
  (parent ? parent->items_ : items_).push_back(item);
  return item;
}

MenuItem* PopupMenu::findCommand(int command) const {
  for (int i = 0; i < componentCount(); ++i) {
    auto* item = static_cast<MenuItem*>(component(i));
    if (item->command() == command) return item;
  }
  return nullptr;
}

void PopupMenu::popup(int x, int y, WindowId owner) {
  choose(platform().trackPopupMenu(*this, x, y, owner));
}

void PopupMenu::choose(int command) {
  MenuItem* item = findCommand(command);
  if (!item || item->isSeparator() || !item->items().empty()) return;
  // Walks up through the parent items, so a hidden or disabled submenu entry blocks every item
  // beneath it, however deep.
  for (const MenuItem* shown = item; shown; shown = shown->parent()) {
    if (!shown->visible || !shown->enabled) return;
  }
  if (application) {
    application->guarded([item] { item->click(); });
  } else {
    item->click();
  }
}

}  // namespace zin::ui
