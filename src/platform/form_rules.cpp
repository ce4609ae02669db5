/*
 * Derives the control rules from the form's owned components in creation order, skipping those
 * that are not controls by dynamic_cast. Tab order and font fitting both work on that list.
 */
#include "platform/form_rules.h"

#include <algorithm>

#include "platform/form.h"

namespace zin::ui {

std::vector<Control*> controlsOf(const Form& form) {
  std::vector<Control*> controls;
  for (int i = 0; i < form.componentCount(); ++i) {
    if (auto* control = dynamic_cast<Control*>(form.component(i))) controls.push_back(control);
  }
  return controls;
}

bool hasControls(const Form& form) {
  for (int i = 0; i < form.componentCount(); ++i) {
    if (dynamic_cast<const Control*>(form.component(i))) return true;
  }
  return false;
}

bool showsCaptionText(ControlKind kind) {
  return kind == ControlKind::Label || kind == ControlKind::Link || kind == ControlKind::CheckBox;
}

std::vector<Control*> tabOrder(const Form& form) {
  const std::vector<Control*> controls = controlsOf(form);
  std::vector<Control*> order;
  // Depth first, each container's children in creation order, a group's children right after the
  // group whether or not it is a tab stop. Example: check A, group G holding B, then C give A, B,
  // C.
  const std::function<void(const Control*)> walk = [&](const Control* container) {
    for (Control* control : controls) {
      if (control->parent() != container) continue;
      if (control->tabStop) order.push_back(control);
      if (control->kind() == ControlKind::GroupBox) walk(control);
    }
  };
  walk(nullptr);
  return order;
}

int fittingFontHeight(const Form& form, int designed,
                      const std::function<int(const Control&, int height)>& captionWidth,
                      const std::function<int(const Control&)>& room) {
  // Example: designed 11 tries 11, 10, 9, 8 and returns 8 even if captions still overflow;
  // designed 6 returns 6, the first try already at or below the floor of 7.
  const int smallest = std::max(7, designed * 3 / 4);
  const std::vector<Control*> controls = controlsOf(form);
  int height = designed;
  for (;; --height) {
    const bool fits = std::all_of(controls.begin(), controls.end(), [&](const Control* control) {
      return !showsCaptionText(control->kind()) || captionWidth(*control, height) <= room(*control);
    });
    if (fits || height <= smallest) break;
  }
  return height;
}

}  // namespace zin::ui
