// The window table: the program's forms as fly windows or dialogs and their controls as
// widgets, what the seam asks of each, and layered drawing with its held moves.
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "platform/form.h"
#include "platform/form_rules.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/settings_widgets.h"

namespace zin::linux {

// Null when the id is unknown or names a fly or a control, so callers can try each kind of window
// in turn.
FormDialog* LinuxPlatform::dialogOf(ui::WindowId window) {
  DialogWindow* shown = find<DialogWindow>(window);
  return shown ? shown->dialog.get() : nullptr;
}

// Forms and controls take ids from one counter that starts at kFirstWindow (0x100), so no id ever
// equals the application window (1) or the desktop (2).
ui::WindowId LinuxPlatform::createWindow(ui::Form& form) {
  const ui::WindowId id = nextWindow_++;
  // A form with controls, or with a border, is a dialog; a borderless one is drawn by the
  // program as a layered window: a fly.
  if (ui::hasControls(form) || form.borderStyle() == ui::BorderStyle::Single) {
    auto dialog = std::make_unique<FormDialog>(
        form, screens_, [this](const std::function<void()>& work) { dispatch(work); },
        [this](ui::Control&, QWidget* widget) {
          // Each control the dialog reports gets the next id from that counter and an entry of its
          // own.
          const ui::WindowId control = nextWindow_++;
          // A control's entry has no form and no extended style, and deliver ignores entries
          // without a form.
          windows_[control] = Entry{nullptr, 0, ControlWidget{widget}};
          return control;
        });
    dialog->setWindowIcon(icon(kSmallIcon));
    dialog->placeAt(form.left(), form.top());
    // The form is told its outer bounds from its client size scaled for the screen at its corner:
    // a 200 by 100 client at scale 1.5 at (10, 20) gives {10, 20, 310, 170}, with lround taking
    // 0.5 away from zero.
    if (form.clientSize()) {
      const double scale = screens_.scaleAt(form.left(), form.top());
      const ui::Rect& client = *form.clientSize();
      form.nativeBoundsChanged(
          {form.left(), form.top(),
           form.left() + static_cast<int>(std::lround(client.width() * scale)),
           form.top() + static_cast<int>(std::lround(client.height() * scale))});
    }
    windows_[id] = Entry{&form, ui::kWsExControlParent, DialogWindow{std::move(dialog)}};
  } else {
    // The form's bounds are turned into root coordinates before the X window is made.
    const xcb_window_t fly = flies_->create(form, screens_.toRoot(form.bounds()), form.caption());
    windows_[id] = Entry{&form, ui::kWsExControlParent, FlyWindow{fly}};
  }
  return id;
}

void LinuxPlatform::destroyWindow(ui::WindowId window) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  // The held move is dropped first, so that flushMoves never sends one for an id that is gone.
  moves_.forget(window);
  if (auto* fly = std::get_if<FlyWindow>(&it->second.native)) flies_->destroy(fly->window);
  // Erasing the entry below frees the dialog, and it is hidden before that.
  if (auto* dialog = std::get_if<DialogWindow>(&it->second.native)) dialog->dialog->hide();
  windows_.erase(it);
  // The fly's destruction is sent to the server now rather than at the next flush.
  flies_->flush();
}

void LinuxPlatform::setWindowBounds(ui::WindowId window, const ui::Rect& b) {
  // A dialog is only moved to the new corner; its size is left to the dialog.
  if (FormDialog* dialog = dialogOf(window)) {
    dialog->placeAt(b.left, b.top);
    return;
  }
  FlyWindow* fly = find<FlyWindow>(window);
  // When moves_ keeps the move (hold returns true), nothing is sent now and flushMoves sends it
  // later; unknown ids and non-flies stop here too.
  if (!fly || moves_.hold(window, b, windowExStyle(window) & ui::kWsExLayered)) return;
  flies_->setGeometry(fly->window, screens_.toRoot(b));
}

void LinuxPlatform::flushMoves() {
  // Only held moves of windows that are still flies are sent; any other id is skipped.
  moves_.flush([this](ui::WindowId window, int x, int y) {
    if (FlyWindow* fly = find<FlyWindow>(window)) {
      const QPoint at = screens_.toRoot(x, y);
      flies_->move(fly->window, at.x(), at.y());
    }
  });
}

void LinuxPlatform::setWindowText(ui::WindowId window, const std::string& text) {
  if (FlyWindow* fly = find<FlyWindow>(window)) flies_->setTitle(fly->window, text);
  if (FormDialog* dialog = dialogOf(window)) dialog->setWindowTitle(QString::fromStdString(text));
  if (ControlWidget* control = find<ControlWidget>(window)) setControlText(control->widget, text);
}

void LinuxPlatform::showWindow(ui::WindowId window, ui::ShowCommand command) {
  // Every command except Hide shows the window.
  const bool visible = command != ui::ShowCommand::Hide;
  if (FlyWindow* fly = find<FlyWindow>(window)) {
    // Held moves go out first, so the fly appears where it was last placed.
    flushMoves();
    // A window shown goes out with the next flush, once its creator has said whether it is on
    // top (always right after showing it).
    flies_->setVisible(fly->window, visible);
    // Hiding is sent at once, while showing waits for the next flush.
    if (!visible) flies_->flush();
  }
  if (FormDialog* dialog = dialogOf(window)) dialog->setVisible(visible);
  if (ControlWidget* control = find<ControlWidget>(window)) control->widget->setVisible(visible);
}

void LinuxPlatform::bringToFront(ui::WindowId window) {
  if (FlyWindow* fly = find<FlyWindow>(window)) flies_->raise(fly->window);
  // A dialog that is not visible is neither raised nor activated.
  if (FormDialog* dialog = dialogOf(window); dialog && dialog->isVisible()) {
    dialog->raise();
    dialog->activateWindow();
  }
}

std::uint32_t LinuxPlatform::windowExStyle(ui::WindowId window) {
  auto it = windows_.find(window);
  // An unknown id reports 0.
  return it == windows_.end() ? 0 : it->second.exStyle;
}

std::uint32_t LinuxPlatform::setWindowExStyle(ui::WindowId window, std::uint32_t exStyle) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return 0;
  // Returns the previous style. An unknown id returns 0 and keeps no style.
  return std::exchange(it->second.exStyle, exStyle);
}

void LinuxPlatform::setWindowZOrder(ui::WindowId window, ui::ZOrder order) {
  // Every order other than Topmost clears the stay-on-top state.
  const bool above = order == ui::ZOrder::Topmost;
  if (FlyWindow* fly = find<FlyWindow>(window)) {
    flies_->setAbove(fly->window, above);
    flies_->flush();
  }
  if (FormDialog* dialog = dialogOf(window)) {
    // Qt applies a changed flag by making the window again: show it again if it was shown.
    const bool shown = dialog->isVisible();
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint, above);
    if (shown) dialog->show();
  }
}

void LinuxPlatform::setFocus(ui::WindowId window) {
  if (FormDialog* dialog = dialogOf(window)) {
    dialog->activateWindow();
    dialog->setFocus(Qt::OtherFocusReason);
  }
}

void LinuxPlatform::setForegroundWindow(ui::WindowId window) {
  if (FormDialog* dialog = dialogOf(window); dialog && dialog->isVisible()) {
    dialog->raise();
    dialog->activateWindow();
  }
}

// The widget is detached before its entry goes; the widget itself belongs to its dialog.
void LinuxPlatform::releaseControl(ui::WindowId control) {
  ControlWidget* c = find<ControlWidget>(control);
  if (!c) return;
  detachControl(c->widget);
  windows_.erase(control);
}

void LinuxPlatform::setControlChecked(ui::WindowId control, bool checked) {
  if (ControlWidget* c = find<ControlWidget>(control)) linux::setControlChecked(c->widget, checked);
}

bool LinuxPlatform::controlChecked(ui::WindowId control) {
  ControlWidget* c = find<ControlWidget>(control);
  return c && linux::controlChecked(c->widget);
}

std::unique_ptr<ui::Bitmap> LinuxPlatform::createBitmap() {
  return std::make_unique<ui::MemoryBitmap>();
}

ui::DrawContext LinuxPlatform::acquireDrawContext(ui::Bitmap& bitmap) {
  return contexts_.acquire(bitmap);
}

bool LinuxPlatform::updateLayeredWindow(ui::WindowId window, const ui::DrawContext& dc, int x,
                                        int y, int width, int height,
                                        const ui::BlendFunction& blend) {
  FlyWindow* fly = find<FlyWindow>(window);
  ui::Bitmap* source = contexts_.bitmapOf(dc);
  // A rejected draw moves nothing and returns false.
  if (!fly || !source || width <= 0 || height <= 0) return false;
  const ui::Rect bounds{x, y, x + width, y + height};
  // moves_ learns the bounds the draw gives the window.
  moves_.placed(window, bounds);
  BitmapView view = source->pixels();
  // Only the overlap of the bitmap and the asked size is shown: a 64 by 64 bitmap drawn at width
  // 48 shows 48 columns.
  view.width = std::min(view.width, width);
  view.height = std::min(view.height, height);
  const QPoint at = screens_.toRoot(x, y);
  if (flies_->present(fly->window, view, at.x(), at.y(), blend.sourceConstantAlpha)) {
    // This count is what the end request prints as frames drawn.
    ++framesShown_;
    return true;
  }
  // The window still goes where the form says, as the update would have placed it.
  flies_->setGeometry(fly->window, screens_.toRoot(bounds));
  // False tells the caller the frame was not shown, even though the window was moved.
  return false;
}

void LinuxPlatform::releaseDrawContext(const ui::DrawContext& dc) {
  contexts_.release(dc);
}

}  // namespace zin::linux
