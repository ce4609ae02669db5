// The user's input on the headless desktop: the pointer over windows and controls, keys and
// typed characters at the keyboard focus, the tray icon's callback, another program taking
// the activation. Each reaches the program through the entry points the Windows build calls.
#include <algorithm>

#include "platform/application.h"
#include "platform/controls.h"
#include "platform/form.h"
#include "platform/form_rules.h"
#include "platform/headless/headless_platform.h"
#include "platform/messages.h"

namespace zin::headless {
namespace {

bool isPushButton(const ui::Control& control) {
  return control.kind() == ui::ControlKind::Button ||
         control.kind() == ui::ControlKind::DefaultButton;
}

bool takesFocusOnClick(const ui::Control& control) {
  return isPushButton(control) || control.kind() == ui::ControlKind::CheckBox ||
         control.kind() == ui::ControlKind::SpinEdit;
}

}  // namespace

void HeadlessPlatform::queueInput(std::function<void()> input) {
  queue_.push_back({{}, std::move(input)});
  if (!holdInput) processMessages();
}

bool HeadlessPlatform::hits(const WindowRecord& w, int x, int y) const {
  if (w.destroyed || !w.visible || !w.form) return false;
  if (!(w.exStyle & ui::kWsExLayered)) {
    return x >= 0 && y >= 0 && x < w.bounds.width() && y < w.bounds.height();
  }
  if (x < 0 || y < 0 || x >= w.imageWidth || y >= w.imageHeight) return false;
  const std::size_t pixel = static_cast<std::size_t>(y) * static_cast<std::size_t>(w.imageWidth) +
                            static_cast<std::size_t>(x);
  return w.image[pixel * 4 + 3] != 0;
}

void HeadlessPlatform::mouseMove(ui::WindowId window, int x, int y) {
  queueInput([this, window, x, y] {
    if (const WindowRecord* w = alive(window); w && hits(*w, x, y)) w->form->nativeMouseMove(x, y);
  });
}

void HeadlessPlatform::doubleClick(ui::WindowId window, int x, int y) {
  queueInput([this, window, x, y] {
    if (const WindowRecord* w = alive(window); w && hits(*w, x, y)) w->form->nativeDblClick();
  });
}

void HeadlessPlatform::rightClick(ui::WindowId window, int x, int y) {
  queueInput([this, window, x, y] {
    const WindowRecord* w = alive(window);
    if (!w || !hits(*w, x, y)) return;
    w->form->nativeRightClick(w->bounds.left + x, w->bounds.top + y);
  });
}

// A control can be clicked where it shows: it and every window it sits in are visible, and
// it lies at least in part within its form's client area.
bool HeadlessPlatform::clickable(const WindowRecord& control) const {
  if (control.destroyed || !control.control) return false;
  ui::Rect r = control.bounds;
  const WindowRecord* w = &control;
  while (w->control) {
    if (!w->visible) return false;
    const WindowRecord& parent = windows_.at(w->parent);
    if (parent.control) {
      r = {r.left + parent.bounds.left, r.top + parent.bounds.top, r.right + parent.bounds.left,
           r.bottom + parent.bounds.top};
    }
    w = &parent;
  }
  if (w->destroyed || !w->visible || !w->form) return false;
  const ui::Form& form = *w->form;
  const ui::Rect client =
      form.clientSize() ? *form.clientSize() : ui::Rect{0, 0, form.width(), form.height()};
  return r.left < client.right && r.right > client.left && r.top < client.bottom &&
         r.bottom > client.top;
}

// A push button is pressed, a check box toggles; then the control reports its click.
void HeadlessPlatform::pressControl(ui::Control& control) {
  if (control.kind() == ui::ControlKind::CheckBox) {
    WindowRecord& box = windows_.at(control.handle());
    box.checked = !box.checked;
  }
  control.nativeClicked();
}

void HeadlessPlatform::click(ui::WindowId control) {
  queueInput([this, control] {
    WindowRecord* c = alive(control);
    if (!c || !clickable(*c)) return;
    ui::Control& target = *c->control;
    if (takesFocusOnClick(target)) {
      moveFocus(control);
      // The click lands after the text: the caret goes there, nothing is selected.
      if (WindowRecord* field = alive(control); field && field->className == "Edit") {
        field->anchor = field->caret = field->text.size();
      }
    }
    switch (target.kind()) {
      case ui::ControlKind::CheckBox:
      case ui::ControlKind::Button:
      case ui::ControlKind::DefaultButton:
      case ui::ControlKind::Link:
      case ui::ControlKind::SpeedButton:
        pressControl(target);
        break;
      default:
        break;
    }
  });
}

void HeadlessPlatform::spinButton(ui::WindowId field, int delta) {
  queueInput([this, field, delta] {
    WindowRecord* f = alive(field);
    if (!f || !clickable(*f) || f->control->kind() != ui::ControlKind::SpinEdit) return;
    // The spin buttons hand the focus to their field before they step it.
    moveFocus(field);
    if (f->control) static_cast<ui::SpinEdit*>(f->control)->nativeStep(delta > 0 ? 1 : -1);
  });
}

// The visible tab stops of a form, in tab order.
std::vector<ui::WindowId> HeadlessPlatform::tabStops(const ui::Form& form) const {
  std::vector<ui::WindowId> stops;
  for (const ui::Control* c : ui::tabOrder(form)) {
    if (!c->handle() || !windows_.at(c->handle()).visible) continue;
    // A hidden group hides what it holds.
    bool shown = true;
    for (const ui::Control* p = c->parent(); p && shown; p = p->parent()) {
      shown = p->handle() && windows_.at(p->handle()).visible;
    }
    if (shown) stops.push_back(c->handle());
  }
  return stops;
}

void HeadlessPlatform::navigate(const ui::Form& form, bool backwards) {
  const std::vector<ui::WindowId> stops = tabStops(form);
  if (stops.empty()) return;
  const auto at = std::find(stops.begin(), stops.end(), focus_);
  ui::WindowId next;
  if (at == stops.end()) {
    next = backwards ? stops.back() : stops.front();
  } else if (backwards) {
    next = at == stops.begin() ? stops.back() : *(at - 1);
  } else {
    next = at + 1 == stops.end() ? stops.front() : *(at + 1);
  }
  moveFocus(next);
  // Tabbing into an edit field selects its whole text.
  if (WindowRecord* field = alive(next); field && field->className == "Edit") {
    field->anchor = 0;
    field->caret = field->text.size();
  }
}

void HeadlessPlatform::press(Key key, bool shift) {
  queueInput([this, key, shift] {
    WindowRecord* focused = alive(focus_);
    if (!focused) return;
    WindowRecord* root = focused->control ? alive(focused->root) : focused;
    if (!root || !root->form) return;
    ui::Form& form = *root->form;
    ui::Control* control = focused->control;
    const bool dialog = !tabStops(form).empty();
    switch (key) {
      case Key::Tab:
        if (dialog) navigate(form, shift);
        break;
      case Key::Enter:
        // The focused push button, else the default button.
        if (control && isPushButton(*control)) {
          pressControl(*control);
        } else if (dialog) {
          for (ui::Control* c : ui::controlsOf(form)) {
            if (c->kind() == ui::ControlKind::DefaultButton) {
              pressControl(*c);
              break;
            }
          }
        }
        break;
      case Key::Space:
        if (control && (isPushButton(*control) || control->kind() == ui::ControlKind::CheckBox)) {
          pressControl(*control);
        }
        break;
      case Key::Up:
      case Key::Down:
        if (control && control->kind() == ui::ControlKind::SpinEdit) {
          static_cast<ui::SpinEdit*>(control)->nativeStep(key == Key::Up ? 1 : -1);
        }
        break;
      case Key::Home:
      case Key::End:
        if (control && control->kind() == ui::ControlKind::SpinEdit) {
          focused->caret = key == Key::Home ? 0 : focused->text.size();
          focused->anchor = focused->caret;
        }
        break;
    }
  });
}

// One character typed into an edit field: the field's rules decide (a refused one beeps);
// Backspace deletes the selection or the character before the caret, a printable character
// replaces the selection, other control characters change nothing.
void HeadlessPlatform::typeInto(WindowRecord& field, char c) {
  auto* spin = static_cast<ui::SpinEdit*>(field.control);
  if (!spin->nativeKeyTyped(c, decimalSeparator)) return;
  std::string text = field.text;
  std::size_t from = std::min(field.anchor, field.caret);
  std::size_t to = std::max(field.anchor, field.caret);
  if (c == '\b') {
    if (from == to && from > 0) --from;
    text.erase(from, to - from);
  } else if (static_cast<unsigned char>(c) >= 32) {
    text.replace(from, to - from, 1, c);
    ++from;
  } else {
    return;
  }
  field.anchor = field.caret = from;
  if (text == field.text) return;
  field.text = text;
  spin->nativeTextChanged(text);
}

void HeadlessPlatform::type(const std::string& characters) {
  for (const char c : characters) {
    queueInput([this, c] {
      WindowRecord* field = alive(focus_);
      if (field && field->control && field->control->kind() == ui::ControlKind::SpinEdit) {
        typeInto(*field, c);
      }
    });
  }
}

void HeadlessPlatform::trayEvent(std::intptr_t mouseMessage) {
  std::optional<ui::TrayIconData> icon;
  for (const TrayRecord& call : trayCalls) {
    if (call.action == ui::TrayAction::Delete) {
      icon.reset();
    } else {
      icon = call.data;
    }
  }
  if (!icon) return;
  queue_.push_back({{icon->window, icon->callbackMessage, icon->id, mouseMessage}, nullptr});
  if (!holdInput) processMessages();
}

void HeadlessPlatform::activateOtherProgram() {
  queueInput([this] {
    raise(otherProgram_);
    moveFocus(otherProgram_);
  });
}

bool HeadlessPlatform::queryEndSession() {
  bool agreed = true;
  for (const auto& [id, w] : windows_) {
    if (!w.destroyed && w.form) agreed = w.form->nativeQueryEndSession() && agreed;
  }
  return agreed;
}

void HeadlessPlatform::endSession(bool ending) {
  for (const auto& [id, w] : windows_) {
    if (!w.destroyed && w.form) w.form->nativeMessage(ui::WM_ENDSESSION, ending ? 1 : 0, 0);
  }
}

}  // namespace zin::headless
