/*
 * Implements the platform calls over an in-memory table of window records keyed by id, where id 0
 * means none. The table holds the application window, a window of another program, each form and
 * one record per control; a destroyed window's records stay, marked, so alive() rejects them. A
 * z-order list with the front first, a focus id, a queue of posted messages and input, and timers
 * on a clock moved only by advance() hold the rest of the state. Public logs such as log, boxes,
 * posted, trayCalls and shellCalls record what the program asked for, and flags such as
 * refuseWindow, failTimers or failExStyle make calls fail.
 */
#include "platform/headless/headless_platform.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/application.h"
#include "platform/controls.h"
#include "platform/form.h"
#include "platform/form_rules.h"
#include "platform/messages.h"
#include "platform/timer.h"

namespace zin::headless {
namespace {

// A draw that leaves a pixel of the shared bitmap unwritten shows it in this colour.
constexpr std::uint8_t kUnwrittenPixel = 0xCD;

}  // namespace

// Both windows take the first ids; setPlatform makes this object the platform ui calls reach until
// the destructor clears it.
HeadlessPlatform::HeadlessPlatform(std::string resourceDir) : resourceDir_(std::move(resourceDir)) {
  appWindow_ = nextWindow_++;
  windows_[appWindow_].className = "TApplication";
  zOrder_.push_back(appWindow_);
  // Another program's window, so that ours can be found behind it or in front of it.
  otherProgram_ = nextWindow_++;
  WindowRecord& other = windows_[otherProgram_];
  other.className = "OtherProgram";
  other.visible = true;
  zOrder_.push_back(otherProgram_);
  ui::setPlatform(this);
}

HeadlessPlatform::~HeadlessPlatform() {
  ui::setPlatform(nullptr);
}

void HeadlessPlatform::setApplicationTitle(const std::string& title) {
  windows_[appWindow_].text = title;
}

ui::WindowId HeadlessPlatform::createWindow(ui::Form& form) {
  // A refused window throws before an id is taken, so Form::handle() keeps its handle at 0 and
  // tries again on its next call.
  if (refuseWindow && refuseWindow(form)) throw std::runtime_error("Error creating window");
  const ui::WindowId id = nextWindow_++;
  WindowRecord& w = windows_[id];
  w.form = &form;
  w.className = form.className();
  w.text = form.caption();
  w.bounds = form.bounds();
  w.owner = appWindow_;
  log.push_back("create " + w.className);
  raise(id);
  // The form is raised to the front, below any topmost window, before its controls are made; the
  // controls take the ids after the form's.
  createControls(form, id);
  return id;
}

// As the Windows build makes them: one child window per control, in the order the controls
// were made, each in its group box when it has one.
void HeadlessPlatform::createControls(ui::Form& form, ui::WindowId formWindow) {
  for (ui::Control* control : ui::controlsOf(form)) {
    const ui::WindowId id = nextWindow_++;
    WindowRecord& c = windows_[id];
    c.control = control;
    // A group's handle is read here, so a group box must be made before the controls in it or they
    // get parent 0.
    c.parent = control->parent() ? control->parent()->handle() : formWindow;
    c.root = formWindow;
    c.bounds = control->bounds();
    c.visible = control->visible();
    c.exStyle = 0;
    // Spin edits become an "Edit" holding the spin's text; labels, links and speed buttons become
    // "Static"; group boxes, check boxes and buttons fall to "Button".
    switch (control->kind()) {
      case ui::ControlKind::SpinEdit:
        c.className = "Edit";
        c.text = static_cast<ui::SpinEdit*>(control)->text();
        break;
      case ui::ControlKind::Label:
      case ui::ControlKind::Link:
      case ui::ControlKind::SpeedButton:
        c.className = "Static";
        c.text = control->caption();
        break;
      default:
        c.className = "Button";
        c.text = control->caption();
        break;
    }
    if (control->kind() == ui::ControlKind::CheckBox) {
      c.checked = static_cast<ui::CheckBox*>(control)->checked();
    }
    control->attachNative(id);
  }
}

void HeadlessPlatform::destroyWindow(ui::WindowId window) {
  // at() throws for an unknown id before anything is marked.
  log.push_back("destroy " + windows_.at(window).text);
  // The form's record and every control whose root it is are marked rather than erased, so their
  // ids are not reused; clearing the pointers keeps later lookups from reaching freed objects.
  for (auto& [id, w] : windows_) {
    if (id != window && w.root != window) continue;
    w.destroyed = true;
    w.visible = false;
    w.form = nullptr;
    w.control = nullptr;
  }
  // The focus goes to 0 without a focus-lost call, so a spin edit that had it is not settled.
  dropFocusFrom(window);
  zOrder_.erase(std::remove(zOrder_.begin(), zOrder_.end(), window), zOrder_.end());
}

void HeadlessPlatform::releaseControl(ui::WindowId control) {
  // Unlike most calls here an unknown id is ignored; the record stays but no longer points at its
  // control.
  if (auto it = windows_.find(control); it != windows_.end()) it->second.control = nullptr;
}

void HeadlessPlatform::setControlChecked(ui::WindowId control, bool checked) {
  windows_.at(control).checked = checked;
}

bool HeadlessPlatform::controlChecked(ui::WindowId control) {
  return windows_.at(control).checked;
}

void HeadlessPlatform::setWindowBounds(ui::WindowId window, const ui::Rect& bounds) {
  windows_.at(window).bounds = bounds;
}

void HeadlessPlatform::setWindowText(ui::WindowId window, const std::string& text) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  it->second.text = text;
  // A new text puts an edit field's caret at its start, with nothing selected.
  it->second.anchor = it->second.caret = 0;
}

void HeadlessPlatform::showWindow(ui::WindowId window, ui::ShowCommand command) {
  WindowRecord& w = windows_.at(window);
  w.visible = command != ui::ShowCommand::Hide;
  if (w.root) return;  // a control: neither z-order nor activation
  if (command == ui::ShowCommand::Hide) {
    dropFocusFrom(window);
  } else {
    // Showing activates: the window comes to the front and takes the focus itself.
    raise(window);
    // The focus goes to the form's own record, which is not a control, so a spin edit that had the
    // focus is not settled by this.
    moveFocus(window);
  }
}

void HeadlessPlatform::raise(ui::WindowId window) {
  // Example: z-order [T topmost, A, B] and raise(B) give [T, B, A]; a topmost window is put first.
  zOrder_.erase(std::remove(zOrder_.begin(), zOrder_.end(), window), zOrder_.end());
  auto at = zOrder_.begin();
  if (!windows_.at(window).topmost) {
    while (at != zOrder_.end() && windows_.at(*at).topmost) ++at;
  }
  zOrder_.insert(at, window);
}

bool HeadlessPlatform::inFront(ui::WindowId a, ui::WindowId b) const {
  const auto ia = std::find(zOrder_.begin(), zOrder_.end(), a);
  const auto ib = std::find(zOrder_.begin(), zOrder_.end(), b);
  // False when either window is not in the z-order, as after destroyWindow.
  return ia != zOrder_.end() && ib != zOrder_.end() && ia < ib;
}

void HeadlessPlatform::moveFocus(ui::WindowId to) {
  const ui::WindowId from = focus_;
  if (from == to) return;
  focus_ = to;
  // The fly count's field settles its value only when the focus moves on to another control
  // of its own window; not when the window loses the activation or hides.
  const WindowRecord* left = alive(from);
  const WindowRecord* entered = alive(to);
  if (!left || !entered || !left->control || !entered->control || left->root != entered->root) {
    return;
  }
  if (left->control->kind() != ui::ControlKind::SpinEdit) return;
  auto* spin = static_cast<ui::SpinEdit*>(left->control);
  // Without an application nativeFocusLost is not called.
  if (ui::application) ui::application->guarded([&] { spin->nativeFocusLost(); });
}

void HeadlessPlatform::dropFocusFrom(ui::WindowId window) {
  auto focused = windows_.find(focus_);
  // Clears the focus when it is on the window itself or on one of its controls.
  if (focus_ == window || (focused != windows_.end() && focused->second.root == window)) focus_ = 0;
}

ui::Control* HeadlessPlatform::focusedControl() const {
  auto it = windows_.find(focus_);
  return it != windows_.end() && !it->second.destroyed ? it->second.control : nullptr;
}

WindowRecord* HeadlessPlatform::alive(ui::WindowId id) {
  auto it = windows_.find(id);
  return it != windows_.end() && !it->second.destroyed ? &it->second : nullptr;
}

std::uint32_t HeadlessPlatform::windowExStyle(ui::WindowId window) {
  return windows_.at(window).exStyle;
}

std::uint32_t HeadlessPlatform::setWindowExStyle(ui::WindowId window, std::uint32_t exStyle) {
  // With failExStyle the call returns 0 and the style is unchanged; otherwise the previous style
  // is returned.
  if (failExStyle) return 0;
  WindowRecord& w = windows_.at(window);
  const std::uint32_t previous = w.exStyle;
  w.exStyle = exStyle;
  return previous;
}

void HeadlessPlatform::setWindowOwner(ui::WindowId window, ui::WindowId owner) {
  windows_.at(window).owner = owner;
}

void HeadlessPlatform::setWindowZOrder(ui::WindowId window, ui::ZOrder order) {
  WindowRecord& w = windows_.at(window);
  const bool topmost = order == ui::ZOrder::Topmost;
  // Not topmost places a topmost window above all the others; one that is not topmost
  // already stays where it is.
  if (!topmost && !w.topmost) return;
  // Becoming topmost raises the window to the very front; dropping topmost raises it in front of
  // every window that is not topmost.
  w.topmost = topmost;
  raise(window);
}

void HeadlessPlatform::postMessage(ui::WindowId window, std::uint32_t message,
                                   std::uintptr_t wParam, std::intptr_t lParam) {
  const MessageRecord record{window, message, wParam, lParam};
  // Unlike queued input, a posted message is not handled at once: it waits for the next
  // processMessages, from advance, runMessageLoop or input.
  posted.push_back(record);
  queue_.push_back({record, nullptr});
}

std::unique_ptr<ui::Bitmap> HeadlessPlatform::createBitmap() {
  return std::make_unique<ui::MemoryBitmap>(kUnwrittenPixel);
}

ui::DrawContext HeadlessPlatform::acquireDrawContext(ui::Bitmap& bitmap) {
  return contexts_.acquire(bitmap);
}

bool HeadlessPlatform::updateLayeredWindow(ui::WindowId window, const ui::DrawContext& dc, int x,
                                           int y, int width, int height,
                                           const ui::BlendFunction& blend) {
  // The record is untouched when the update fails.
  if (failLayeredUpdate) return false;
  WindowRecord& w = windows_.at(window);
  ui::Bitmap* source = contexts_.bitmapOf(dc);
  if (!source) throw std::logic_error("a layered update without a draw context");
  const BitmapView src = source->pixels();
  // The image is width × height pixels of 4 bytes, zeroed first; what the source does not cover
  // stays zero, so hits() treats it as not hit. Example: a 100 × 100 update from an 80 × 90 bitmap
  // copies 320 bytes into each of rows 0 to 89.
  w.image.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
  for (int r = 0; r < height && r < src.height; ++r) {
    std::copy_n(src.row(r), std::min(width, src.width) * 4,
                w.image.begin() + static_cast<std::ptrdiff_t>(r) * width * 4);
  }
  w.imageWidth = width;
  w.imageHeight = height;
  w.layeredX = x;
  w.layeredY = y;
  w.blend = blend;
  ++w.layeredUpdates;
  return true;
}

void HeadlessPlatform::releaseDrawContext(const ui::DrawContext& dc) {
  contexts_.release(dc);
}

bool HeadlessPlatform::startTimer(ui::Timer& timer, int intervalMs) {
  if (failTimers) return false;
  // Due one interval from now; a restart replaces the entry and gives it a later order, which
  // breaks ties between timers due at the same moment.
  timers_[&timer] = {intervalMs, now_ + static_cast<std::uint64_t>(intervalMs), timerOrder_++};
  return true;
}

void HeadlessPlatform::stopTimer(ui::Timer& timer) {
  timers_.erase(&timer);
}

int HeadlessPlatform::timerCount() const {
  return static_cast<int>(timers_.size());
}

std::optional<int> HeadlessPlatform::timerInterval(const ui::Timer& timer) const {
  // The map's key is a non-const Timer*, hence the cast for the lookup.
  auto it = timers_.find(const_cast<ui::Timer*>(&timer));
  if (it == timers_.end()) return std::nullopt;
  return it->second.interval;
}

void HeadlessPlatform::advance(std::uint64_t ms) {
  const std::uint64_t target = now_ + ms;
  for (;;) {
    auto next = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      // Picks the earliest timer due by the target, the one started first on a tie.
      if (it->second.due > target) continue;
      if (next == timers_.end() || it->second.due < next->second.due ||
          (it->second.due == next->second.due && it->second.order < next->second.order)) {
        next = it;
      }
    }
    if (next == timers_.end()) break;
    now_ = std::max(now_, next->second.due);
    ui::Timer* timer = next->first;
    // Rescheduled before fire(), which may stop the timer and erase this entry; an interval below
    // 1 counts as 1 so a zero interval cannot fire forever at one moment. Example: timers of 100
    // and 250 ms and advance(300) fire at 100, 200, 250 and 300.
    next->second.due = now_ + static_cast<std::uint64_t>(std::max(1, next->second.interval));
    timer->fire();
    // Messages and input queued by the tick are handled before the next timer is chosen.
    processMessages();
  }
  now_ = target;
}

void HeadlessPlatform::processMessages() {
  while (!queue_.empty()) {
    // Copied and popped before it runs, so input that queues more work extends this same loop.
    const Queued next = queue_.front();
    queue_.pop_front();
    if (!next.input) {
      deliver(next.message);
      continue;
    }
    // What escapes a handler is reported as the Windows build's window procedures do.
    try {
      next.input();
    } catch (const std::exception& error) {
      // Only std::exception is caught, and only around input; posted messages are delivered
      // without a catch, and without an application the error is dropped.
      if (ui::application) ui::application->handleException(error);
    }
  }
}

// As the Windows build routes them: the application window takes only its close; a form
// takes its close, the end of the session and the private messages; the rest, WM_NULL among
// them, goes to the system's default.
void HeadlessPlatform::deliver(const MessageRecord& message) {
  if (message.window == appWindow_) {
    if (message.message == ui::WM_CLOSE && ui::application) {
      ui::application->nativeCloseRequest();
    }
    return;
  }
  const WindowRecord* w = alive(message.window);
  // Control records have no form, so messages to them are dropped, as are those to destroyed
  // windows.
  if (!w || !w->form) return;
  if (message.message == ui::WM_CLOSE) {
    w->form->nativeCloseRequest();
  } else if (message.message == ui::WM_ENDSESSION || message.message >= ui::WM_USER) {
    w->form->nativeMessage(message.message, message.wParam, message.lParam);
  }
}

void HeadlessPlatform::runMessageLoop() {
  // Nothing blocks here: pending messages are handled and the loop returns, whether or not
  // the program asked to end. Tests drive time themselves.
  processMessages();
}

void HeadlessPlatform::exitProcess(int code) {
  // The throw unwinds out of the caller with the exit code instead of ending the process.
  throw HeadlessExit{code};
}

void HeadlessPlatform::messageBox(const std::string& text, const std::string& caption,
                                  ui::MessageKind kind) {
  boxes.push_back({text, caption, kind});
  log.push_back("box " + text);
  // onBox runs after the box is recorded and before messageBox returns, the point where a modal
  // box would run its own loop.
  if (onBox) onBox(boxes.back());
}

int HeadlessPlatform::trackPopupMenu(ui::PopupMenu& menu, int x, int y, ui::WindowId) {
  // Returns 0 when no chooser is set.
  return menuChooser ? menuChooser(menu, x, y) : 0;
}

std::uint16_t HeadlessPlatform::asyncKeyState(int virtualKey) {
  auto it = keyStates.find(virtualKey);
  if (it == keyStates.end()) return 0;
  const std::uint16_t state = it->second;
  // Example: a stored 0x8001 is returned once and then reads 0x8000.
  it->second &= 0x8000;  // the pressed-since bit is cleared by the query
  return state;
}

std::optional<std::span<const std::uint8_t>> HeadlessPlatform::findResource(
    const std::string& name) {
  // Every lookup is recorded, found or not; a name in missingResources is refused even if
  // resources holds it, and resources win over files.
  resourceLookups.push_back(name);
  if (std::find(missingResources.begin(), missingResources.end(), name) != missingResources.end()) {
    return std::nullopt;
  }
  if (auto it = resources.find(name); it != resources.end()) {
    return std::span<const std::uint8_t>(it->second);
  }
  if (auto it = loaded_.find(name); it != loaded_.end()) {
    return std::span<const std::uint8_t>(it->second);
  }
  // A file is read from resourceDir_ as the name plus ".png" once and kept in loaded_; one that
  // cannot be opened is not cached and is looked for again next time.
  if (resourceDir_.empty()) return std::nullopt;
  std::ifstream file(resourceDir_ + "/" + name + ".png", std::ios::binary);
  if (!file) return std::nullopt;
  auto& bytes = loaded_[name];
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return std::span<const std::uint8_t>(bytes);
}

void HeadlessPlatform::notifyIcon(ui::TrayAction action, const ui::TrayIconData& data) {
  trayCalls.push_back({action, data});
  log.push_back(action == ui::TrayAction::Add      ? "tray add"
                : action == ui::TrayAction::Delete ? "tray delete"
                                                   : "tray modify");
}

bool HeadlessPlatform::trayIconPresent() const {
  bool present = false;
  // Replays the calls: the last Add or Delete decides and Modify changes nothing. Example: Add,
  // Modify, Delete give false.
  for (const TrayRecord& call : trayCalls) {
    if (call.action == ui::TrayAction::Add) present = true;
    if (call.action == ui::TrayAction::Delete) present = false;
  }
  return present;
}

void HeadlessPlatform::shellExecute(const std::string& verb, const std::string& file,
                                    int showCommand) {
  // Only recorded; nothing is started.
  shellCalls.push_back({verb, file, showCommand});
}

std::vector<ui::WindowId> HeadlessPlatform::windowsOfClass(const std::string& className) const {
  std::vector<ui::WindowId> ids;
  for (const auto& [id, w] : windows_) {
    // Only live top-level windows, those with no root; the application window and the other
    // program's window count when their class matches.
    if (!w.destroyed && !w.root && w.className == className) ids.push_back(id);
  }
  return ids;
}

std::vector<ui::WindowId> HeadlessPlatform::windowsNamed(const std::string& prefix) const {
  std::vector<ui::WindowId> ids;
  for (const auto& [id, w] : windows_) {
    // rfind at position 0 matches only at the start, so this selects windows whose text begins
    // with prefix.
    if (!w.destroyed && !w.root && w.text.rfind(prefix, 0) == 0) ids.push_back(id);
  }
  return ids;
}

}  // namespace zin::headless
