// Popup menus: items with captions, default/checked/visible state and click handlers. The
// back-end shows the visible items and returns the chosen one's command id; a desktop that
// draws the menu itself (a StatusNotifierItem host) names the chosen item by that id too.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/platform.h"

namespace zin::ui {

class MenuItem : public Component {
 public:
  explicit MenuItem(Component* owner) : Component(owner) {}

  std::string caption;  // "-" makes a separator
  bool visible = true;
  bool enabled = true;
  bool checked = false;
  bool autoCheck = false;  // the check mark toggles itself when the item is chosen
  bool isDefault = false;  // drawn in bold
  std::function<void()> onClick;

  bool isSeparator() const { return caption == "-"; }
  int command() const { return command_; }
  const std::vector<MenuItem*>& items() const { return items_; }
  // The item whose submenu holds this one; null at the menu's top level.
  MenuItem* parent() const { return parent_; }

  // The item was chosen: toggles an automatic check mark, then runs the handler.
  void click();

 private:
  friend class PopupMenu;
  std::vector<MenuItem*> items_;
  MenuItem* parent_ = nullptr;
  int command_ = 0;
};

class PopupMenu : public Component {
 public:
  explicit PopupMenu(Component* owner) : Component(owner) {}

  // Adds an item at the end of the menu, or of `parent`'s submenu.
  MenuItem* add(const std::string& name, const std::string& caption, MenuItem* parent = nullptr);
  const std::vector<MenuItem*>& items() const { return items_; }
  MenuItem* findCommand(int command) const;

  // Opens the menu at a screen point and returns when it has closed; the chosen item is
  // then chosen (below), once the menu is gone.
  void popup(int x, int y, WindowId owner);
  // The user chose the item with `command`, from this menu at the pointer or from a copy
  // that a desktop drew: its click runs, and an error it raises is reported as a message's
  // is. What the menu does not offer (no such item, a hidden or disabled one or one in such
  // a submenu, a separator, a submenu's own entry) does nothing.
  void choose(int command);

 private:
  std::vector<MenuItem*> items_;
  int nextCommand_ = 1;
};

}  // namespace zin::ui
