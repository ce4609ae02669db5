// The Linux back-end's core: the window table, posted messages and the message loop,
// layered updates with their held moves, timers on the tick grid, boxes and menus, the
// screen in physical pixels, resources, the shell and the ways the program ends.
#include "platform/linux/linux_platform.h"

#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSessionManager>
#include <QStyleHints>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/error.h"
#include "platform/application.h"
#include "platform/controls.h"
#include "platform/form.h"
#include "platform/linux/settings_widgets.h"
#include "platform/linux/signals.h"
#include "platform/linux/tray.h"
#include "platform/menu.h"
#include "platform/messages.h"
#include "platform/timer.h"

namespace zin::x11 {
namespace {

// The private close message other programs post to the window of class "TfrmMain".
constexpr std::uint32_t kCloseRequest = ui::WM_USER + 103;
constexpr char kMainFormClass[] = "TfrmMain";

class MemoryBitmap final : public ui::Bitmap {
 public:
  void setSize(int width, int height) override {
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
  }
  BitmapView pixels() override { return {pixels_.data(), width_, height_, width_ * 4}; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> pixels_;
};

// The screen of a display name such as ":0.1" (0 when it names none).
int screenNumber(const std::string& display) {
  const auto colon = display.rfind(':');
  const auto dot = display.find('.', colon == std::string::npos ? 0 : colon);
  if (dot == std::string::npos) return 0;
  return std::atoi(display.c_str() + dot + 1);
}

bool hasControls(const ui::Form& form) {
  for (int i = 0; i < form.componentCount(); ++i) {
    if (dynamic_cast<const ui::Control*>(form.component(i))) return true;
  }
  return false;
}

void addMenuItems(QMenu& target, const std::vector<ui::MenuItem*>& items,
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
      addMenuItems(*sub, item->items(), commands);
      action = sub->menuAction();
    } else {
      action = target.addAction(caption);
      commands[action] = item->command();
    }
    action->setEnabled(item->enabled);
    if (item->checked) {
      action->setCheckable(true);
      action->setChecked(true);
    }
    if (item->isDefault) target.setDefaultAction(action);
  }
}

}  // namespace

LinuxPlatform::LinuxPlatform(std::unique_ptr<UserStore> store) : store_(std::move(store)) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) throw Error("Zintara needs an X11 display");
  connection_ = x11->connection();
  const int screen = screenNumber(qEnvironmentVariable("DISPLAY").toStdString());
  const QStyleHints* hints = QGuiApplication::styleHints();
  flies_ = std::make_unique<FlyWindows>(
      connection_, screen, hints->mouseDoubleClickInterval(), hints->mouseDoubleClickDistance(),
      [this](const std::function<void()>& work) { dispatch(work); });
  qApp->installNativeEventFilter(this);

  gridTimer_.setSingleShot(true);
  gridTimer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&gridTimer_, &QTimer::timeout, [this] { timerTick(); });

  tray_ = std::make_unique<TrayIcons>(
      [this](ui::WindowId window, std::uint32_t message, std::uintptr_t wParam,
             std::intptr_t lParam) { postMessage(window, message, wParam, lParam); },
      [] {
        return (ui::application && ui::application->modalOpen()) ||
               QApplication::activeModalWidget() != nullptr;
      },
      hints->mouseDoubleClickInterval());
  // Signals and the session's end take the road of the private close message.
  signals_ = std::make_unique<SignalWatch>([this] { requestClose(); },
                                           [this] {
                                             std::fprintf(stderr, "zintara: frames drawn %llu\n",
                                                          static_cast<unsigned long long>(frames_));
                                           });
  QObject::connect(qApp, &QGuiApplication::commitDataRequest,
                   [this](QSessionManager&) { requestClose(); });
  // Every move of a fly needs the primary screen's corner: kept, and forgotten when the
  // screens change.
  const auto forgetOrigin = [this] { origin_.reset(); };
  QObject::connect(qApp, &QGuiApplication::primaryScreenChanged, forgetOrigin);
  QObject::connect(qApp, &QGuiApplication::screenAdded, forgetOrigin);
  QObject::connect(qApp, &QGuiApplication::screenRemoved, forgetOrigin);
  for (QScreen* each : QGuiApplication::screens()) {
    QObject::connect(each, &QScreen::geometryChanged, forgetOrigin);
  }
  ui::setPlatform(this);
}

LinuxPlatform::~LinuxPlatform() {
  qApp->removeNativeEventFilter(this);
  tray_.reset();
  signals_.reset();
  for (auto& [id, e] : windows_) delete e.dialog;
  windows_.clear();
  flies_.reset();
  ui::setPlatform(nullptr);
}

void LinuxPlatform::requestClose() {
  for (const auto& [id, e] : windows_) {
    if (e.form && e.form->className() == kMainFormClass) {
      postMessage(id, kCloseRequest, 0, 0);
      return;
    }
  }
  closePending_ = true;
}

LinuxPlatform::Entry* LinuxPlatform::entry(ui::WindowId window) {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : &it->second;
}

void LinuxPlatform::dispatch(const std::function<void()>& work, bool input) {
  if (input &&
      ((ui::application && ui::application->modalOpen()) || QApplication::activeModalWidget())) {
    return;
  }
  if (!ui::application) return;
  work();
  flushMoves();
  flies_->flush();
}

ui::WindowId LinuxPlatform::createWindow(ui::Form& form) {
  const ui::WindowId id = nextWindow_++;
  Entry e;
  e.form = &form;
  const QPoint origin = primaryOrigin();
  if (hasControls(form) || form.borderStyle() == ui::BorderStyle::Single) {
    auto* dialog = new FormDialog(
        form, [this](const std::function<void()>& work) { dispatch(work); },
        [this](ui::Control&, QWidget* widget) {
          const ui::WindowId control = nextWindow_++;
          windows_[control].control = widget;
          return control;
        },
        picture(":/like.bmp"));
    dialog->setWindowIcon(icon(kSmallIcon));
    dialog->placeAt(form.left(), form.top());
    e.dialog = dialog;
    if (form.clientSize()) {
      const double ratio = pixelRatio();
      const ui::Rect& client = *form.clientSize();
      form.nativeBoundsChanged(
          {form.left(), form.top(),
           form.left() + static_cast<int>(std::lround(client.width() * ratio)),
           form.top() + static_cast<int>(std::lround(client.height() * ratio))});
    }
  } else {
    ui::Rect b = form.bounds();
    b = {b.left + origin.x(), b.top + origin.y(), b.right + origin.x(), b.bottom + origin.y()};
    e.placed = form.bounds();
    e.fly = flies_->create(form, b, form.caption());
  }
  windows_[id] = e;
  if (closePending_ && form.className() == kMainFormClass) {
    closePending_ = false;
    postMessage(id, kCloseRequest, 0, 0);
  }
  return id;
}

void LinuxPlatform::destroyWindow(ui::WindowId window) {
  Entry* e = entry(window);
  if (!e) return;
  pendingMoves_.erase(window);
  if (e->fly) flies_->destroy(e->fly);
  if (e->dialog) {
    e->dialog->hide();
    delete e->dialog;
  }
  windows_.erase(window);
  flies_->flush();
}

void LinuxPlatform::setWindowBounds(ui::WindowId window, const ui::Rect& b) {
  Entry* e = entry(window);
  if (!e) return;
  if (e->dialog) {
    e->dialog->placeAt(b.left, b.top);
    return;
  }
  if (!e->fly) return;
  const QPoint origin = primaryOrigin();
  // A layered window's move waits for its next frame, which places it anyway: one trip to
  // the window system per fly tick.
  if ((e->exStyle & ui::kWsExLayered) && e->placed.width() == b.width() &&
      e->placed.height() == b.height()) {
    pendingMoves_[window] = {b.left, b.top};
    e->placed = b;
    return;
  }
  pendingMoves_.erase(window);
  e->placed = b;
  flies_->setGeometry(e->fly, {b.left + origin.x(), b.top + origin.y(), b.right + origin.x(),
                               b.bottom + origin.y()});
}

void LinuxPlatform::flushMoves() {
  if (pendingMoves_.empty()) return;
  const QPoint origin = primaryOrigin();
  for (const auto& [window, position] : pendingMoves_) {
    if (Entry* e = entry(window); e && e->fly) {
      flies_->move(e->fly, position.first + origin.x(), position.second + origin.y());
    }
  }
  pendingMoves_.clear();
}

void LinuxPlatform::setWindowText(ui::WindowId window, const std::string& text) {
  Entry* e = entry(window);
  if (!e) return;
  if (e->fly) flies_->setTitle(e->fly, text);
  if (e->dialog) e->dialog->setWindowTitle(QString::fromStdString(text));
  if (e->control) setControlText(e->control, text);
}

void LinuxPlatform::showWindow(ui::WindowId window, ui::ShowCommand command) {
  Entry* e = entry(window);
  if (!e) return;
  const bool visible = command != ui::ShowCommand::Hide;
  if (e->fly) {
    flushMoves();
    flies_->setVisible(e->fly, visible);
    flies_->flush();
  }
  if (e->dialog) e->dialog->setVisible(visible);
  if (e->control) e->control->setVisible(visible);
}

void LinuxPlatform::bringToFront(ui::WindowId window) {
  Entry* e = entry(window);
  if (!e) return;
  if (e->fly) flies_->raise(e->fly);
  if (e->dialog && e->dialog->isVisible()) {
    e->dialog->raise();
    e->dialog->activateWindow();
  }
}

std::uint32_t LinuxPlatform::windowExStyle(ui::WindowId window) {
  Entry* e = entry(window);
  return e ? e->exStyle : 0;
}

std::uint32_t LinuxPlatform::setWindowExStyle(ui::WindowId window, std::uint32_t exStyle) {
  Entry* e = entry(window);
  if (!e) return 0;
  const std::uint32_t previous = e->exStyle;
  e->exStyle = exStyle;
  return previous;
}

void LinuxPlatform::setWindowOwner(ui::WindowId window, ui::WindowId owner) {
  if (Entry* e = entry(window)) e->owner = owner;
}

void LinuxPlatform::setWindowZOrder(ui::WindowId window, ui::ZOrder order) {
  Entry* e = entry(window);
  if (!e) return;
  const bool above = order == ui::ZOrder::Topmost;
  if (e->fly) {
    flies_->setAbove(e->fly, above);
    flies_->flush();
  }
  if (e->dialog) {
    // Qt applies a changed flag by making the window again: show it again if it was shown.
    const bool shown = e->dialog->isVisible();
    e->dialog->setWindowFlag(Qt::WindowStaysOnTopHint, above);
    if (shown) e->dialog->show();
  }
}

void LinuxPlatform::setFocus(ui::WindowId window) {
  Entry* e = entry(window);
  if (!e || !e->dialog) return;
  e->dialog->activateWindow();
  e->dialog->setFocus(Qt::OtherFocusReason);
}

void LinuxPlatform::setForegroundWindow(ui::WindowId window) {
  Entry* e = entry(window);
  if (e && e->dialog && e->dialog->isVisible()) {
    e->dialog->raise();
    e->dialog->activateWindow();
  }
}

void LinuxPlatform::postMessage(ui::WindowId window, std::uint32_t message, std::uintptr_t wParam,
                                std::intptr_t lParam) {
  QMetaObject::invokeMethod(
      qApp, [this, window, message, wParam, lParam] { deliver(window, message, wParam, lParam); },
      Qt::QueuedConnection);
}

void LinuxPlatform::deliver(ui::WindowId window, std::uint32_t message, std::uintptr_t wParam,
                            std::intptr_t lParam) {
  if (window == kApplicationWindow) {
    // The application's window closing is the main form's close, the orderly end.
    if (message == ui::WM_CLOSE && ui::application) ui::application->nativeCloseRequest();
    return;
  }
  Entry* e = entry(window);
  if (!e || !e->form) return;
  ui::Form* form = e->form;
  dispatch(
      [&] {
        switch (message) {
          case ui::WM_CLOSE:
            form->nativeCloseRequest();
            break;
          case ui::WM_QUERYENDSESSION:
            form->nativeQueryEndSession();
            break;
          default:
            form->nativeMessage(message, wParam, lParam);
            break;
        }
      },
      false);
}

void LinuxPlatform::releaseControl(ui::WindowId control) {
  Entry* e = entry(control);
  if (!e || !e->control) return;
  e->control->setProperty("zinControl", QVariant::fromValue<void*>(nullptr));
  for (QObject* child : e->control->findChildren<QObject*>()) {
    child->setProperty("zinControl", QVariant::fromValue<void*>(nullptr));
  }
  windows_.erase(control);
}

void LinuxPlatform::setControlChecked(ui::WindowId control, bool checked) {
  if (Entry* e = entry(control); e && e->control) x11::setControlChecked(e->control, checked);
}

bool LinuxPlatform::controlChecked(ui::WindowId control) {
  Entry* e = entry(control);
  return e && e->control && x11::controlChecked(e->control);
}

std::unique_ptr<ui::Bitmap> LinuxPlatform::createBitmap() {
  return std::make_unique<MemoryBitmap>();
}

ui::DrawContext LinuxPlatform::acquireDrawContext(ui::Bitmap& bitmap) {
  const ui::DrawContext dc{nextContext_, nextContext_ + 1, nextContext_ + 2};
  nextContext_ += 3;
  contexts_[dc.memDC] = &bitmap;
  return dc;
}

bool LinuxPlatform::updateLayeredWindow(ui::WindowId window, const ui::DrawContext& dc, int x,
                                        int y, int width, int height,
                                        const ui::BlendFunction& blend) {
  Entry* e = entry(window);
  auto source = contexts_.find(dc.memDC);
  if (!e || !e->fly || source == contexts_.end() || width <= 0 || height <= 0) return false;
  pendingMoves_.erase(window);
  BitmapView view = source->second->pixels();
  view.width = std::min(view.width, width);
  view.height = std::min(view.height, height);
  e->placed = {x, y, x + width, y + height};
  const QPoint origin = primaryOrigin();
  const bool shown =
      flies_->present(e->fly, view, x + origin.x(), y + origin.y(), blend.sourceConstantAlpha);
  if (shown) {
    ++frames_;
  } else {
    // The window still goes where the form says, as the update would have placed it.
    flies_->setGeometry(
        e->fly, {x + origin.x(), y + origin.y(), x + origin.x() + width, y + origin.y() + height});
  }
  return shown;
}

void LinuxPlatform::releaseDrawContext(const ui::DrawContext& dc) {
  contexts_.erase(dc.memDC);
}

std::int64_t LinuxPlatform::nowNs() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool LinuxPlatform::startTimer(ui::Timer& timer, int intervalMs) {
  grid_.start(&timer, intervalMs, nowNs());
  armTimers();
  return true;
}

void LinuxPlatform::stopTimer(ui::Timer& timer) {
  grid_.stop(&timer);
}

void LinuxPlatform::armTimers() {
  const std::optional<std::int64_t> next = grid_.nextTick();
  if (!next) {
    gridTimer_.stop();
    armedTick_.reset();
    return;
  }
  if (armedTick_ && *armedTick_ <= *next && gridTimer_.isActive()) return;
  const std::int64_t waitNs = std::max<std::int64_t>(0, *next - nowNs());
  gridTimer_.start(static_cast<int>((waitNs + 999'999) / 1'000'000));
  armedTick_ = next;
}

void LinuxPlatform::timerTick() {
  armedTick_.reset();
  const std::int64_t tick = TimerGrid::tickAtOrBefore(nowNs());
  for (const TimerGrid::Due& due : grid_.takeDue(tick)) {
    if (!grid_.current(due)) continue;
    auto* timer = static_cast<ui::Timer*>(const_cast<void*>(due.key));
    try {
      timer->fire();
    } catch (...) {
      // Timer::fire reports what a handler raises; nothing else may unwind into Qt.
    }
    flushMoves();
  }
  flies_->flush();
  armTimers();
}

void LinuxPlatform::processMessages() {
  flushMoves();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  flushMoves();
  flies_->flush();
}

void LinuxPlatform::runMessageLoop() {
  // An end asked for before the loop runs (Qt ignores exit() then) ends it at once.
  if (quit_) return;
  ++inLoop_;
  QApplication::exec();
  --inLoop_;
}

void LinuxPlatform::quitMessageLoop() {
  quit_ = true;
  QCoreApplication::exit(0);
}

void LinuxPlatform::exitProcess(int code) {
  if (beforeExit) beforeExit();
  tray_.reset();
  flies_->flush();
  xcb_flush(connection_);
  std::fflush(nullptr);
  _exit(code);
}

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
  // Modal to the whole program: its other windows take no input while the box is open.
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

int LinuxPlatform::trackPopupMenu(ui::PopupMenu& menu, int x, int y, ui::WindowId) {
  flushMoves();
  flies_->flush();
  QMenu native;
  std::map<QAction*, int> commands;
  addMenuItems(native, menu.items(), commands);
  const double ratio = pixelRatio();
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QPoint origin = screen ? screen->geometry().topLeft() : QPoint();
  const QPoint at = origin + QPoint(static_cast<int>(std::lround(x / ratio)),
                                    static_cast<int>(std::lround(y / ratio)));
  QAction* chosen = native.exec(at);
  auto it = commands.find(chosen);
  return it == commands.end() ? 0 : it->second;
}

void LinuxPlatform::beep() {
  QApplication::beep();
}

void LinuxPlatform::postCommand(Command command) {
  const char* item = menuItemOf(command);
  QMetaObject::invokeMethod(
      qApp,
      [this, item] {
        ui::Form* main = ui::application ? ui::application->mainForm() : nullptr;
        if (!main) return;
        auto* menu = dynamic_cast<ui::PopupMenu*>(main->findComponent("PopupMenu"));
        if (!menu) return;
        ui::Component* found = menu->findComponent(item);
        auto* menuItem = dynamic_cast<ui::MenuItem*>(found);
        if (!menuItem) return;
        dispatch([menuItem] { ui::application->guarded([menuItem] { menuItem->click(); }); });
      },
      Qt::QueuedConnection);
}

bool LinuxPlatform::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t") return false;
  return flies_->handleEvent(static_cast<const xcb_generic_event_t*>(message));
}

}  // namespace zin::x11
