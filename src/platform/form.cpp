/*
 * Implements the top-level window: the form keeps its caption, bounds and visibility itself and
 * passes a change to the native window only once one exists, which handle() creates on first call.
 * Showing and the native event entry points run the program's handlers through the application's
 * guarded calls. The form's own lifetime token is held across onShow, and the popup menu's token
 * is checked before use, so neither a freed form nor a freed menu is touched.
 */
#include "platform/form.h"

#include "platform/application.h"
#include "platform/menu.h"

namespace zin::ui {

Form::Form(Component* owner) : Component(owner) {}

// Owned components are freed while the form's window still exists. handle_ is zeroed before the
// back-end call, so the form holds no id of a window that is being destroyed.
Form::~Form() {
  destroyComponents();
  if (handle_) {
    const WindowId window = handle_;
    handle_ = 0;
    platform().destroyWindow(window);
  }
}

void Form::setName(const std::string& name) {
  // Decided before the rename, because name() returns the new name afterwards. A taken name throws
  // from Component::setName and leaves the caption as it was. Example: a form named and captioned
  // "Form1" and renamed "Main" gets caption "Main"; a caption "Flies" stays.
  const bool captionFollows = caption_.empty() || caption_ == this->name();
  Component::setName(name);
  if (captionFollows) setCaption(name);
}

void Form::setCaption(const std::string& caption) {
  caption_ = caption;
  if (handle_) platform().setWindowText(handle_, caption_);
}

void Form::setLeft(int left) {
  if (left == bounds_.left) return;
  // Keeps the width: bounds {10, 20, 330, 260} with setLeft(50) become {50, 20, 370, 260}.
  bounds_ = {left, bounds_.top, left + bounds_.width(), bounds_.bottom};
  applyBounds();
}

void Form::setTop(int top) {
  if (top == bounds_.top) return;
  bounds_ = {bounds_.left, top, bounds_.right, top + bounds_.height()};
  applyBounds();
}

void Form::setWidth(int width) {
  if (width == bounds_.width()) return;
  bounds_.right = bounds_.left + width;
  applyBounds();
}

void Form::setHeight(int height) {
  if (height == bounds_.height()) return;
  bounds_.bottom = bounds_.top + height;
  applyBounds();
}

void Form::applyBounds() {
  if (handle_) platform().setWindowBounds(handle_, bounds_);
}

void Form::setPopupMenu(PopupMenu* menu) {
  popupMenu_ = menu;
  popupMenuAlive_ = menu ? menu->lifetime() : std::weak_ptr<const void>();
}

WindowId Form::handle() {
  if (!handle_) handle_ = platform().createWindow(*this);
  return handle_;
}

void Form::show() {
  if (visible_) {
    platform().bringToFront(handle());
    return;
  }
  // The window is made before onShow, so the handler can use it; visible_ is set only afterwards,
  // so onShow still sees visible() false.
  const WindowId window = handle();
  const auto alive = lifetime();
  if (application) application->formShown();
  if (onShow) {
    if (application) {
      application->guardedOnce([&] { onShow(); });
    } else {
      onShow();
    }
    // onShow may have freed this form in a box's loop; then no member may be touched.
    if (alive.expired()) return;
  }
  visible_ = true;
  platform().showWindow(window, ShowCommand::ShowNormal);
  platform().bringToFront(window);
}

void Form::hide() {
  if (!visible_) return;
  visible_ = false;
  if (handle_) platform().showWindow(handle_, ShowCommand::Hide);
}

bool Form::closeQuery() {
  bool canClose = true;
  if (onCloseQuery) onCloseQuery(canClose);
  return canClose;
}

void Form::close() {
  if (!closeQuery()) return;
  if (application && application->mainForm() == this) {
    application->terminate();
  } else {
    hide();
  }
}

void Form::nativeMouseMove(int x, int y) {
  if (onMouseMove) application->guarded([&] { onMouseMove(x, y); });
}

void Form::nativeDblClick() {
  if (onDblClick) application->guarded([&] { onDblClick(); });
}

void Form::nativeRightClick(int screenX, int screenY) {
  application->guarded([&] {
    if (PopupMenu* menu = popupMenu()) menu->popup(screenX, screenY, handle());
  });
}

void Form::nativeCloseRequest() {
  application->guarded([&] { close(); });
}

bool Form::nativeQueryEndSession() {
  bool answer = true;
  // answer stays true unless closeQuery runs and returns false.
  application->guarded([&] { answer = closeQuery(); });
  return answer;
}

bool Form::nativeMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  bool handled = false;
  application->guarded([&] { handled = handleMessage(message, wParam, lParam); });
  return handled;
}

bool Form::handleMessage(std::uint32_t, std::uintptr_t, std::intptr_t) {
  return false;
}

}  // namespace zin::ui
