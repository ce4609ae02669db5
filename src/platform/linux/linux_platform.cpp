// The back-end's making and its message loop: posted messages on Qt's event loop, one
// message's work at a time, timers on the Windows tick, and the process's end.
#include "platform/linux/linux_platform.h"

#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QStyleHints>
#include <cstdio>
#include <cstdlib>

#include "core/error.h"
#include "platform/application.h"
#include "platform/form.h"
#include "platform/linux/end_requests.h"
#include "platform/linux/settings_widgets.h"
#include "platform/linux/tray.h"
#include "platform/messages.h"
#include "platform/timer.h"

namespace zin::linux {
namespace {

// The screen of a display name such as ":0.1" (0 when it names none).
int screenNumber(const std::string& display) {
  const auto colon = display.rfind(':');
  const auto dot = display.find('.', colon == std::string::npos ? 0 : colon);
  if (dot == std::string::npos) return 0;
  return std::atoi(display.c_str() + dot + 1);
}

xcb_connection_t* qtConnection() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) throw Error("Zintara needs an X11 display");
  return x11->connection();
}

}  // namespace

LinuxPlatform::LinuxPlatform(std::unique_ptr<UserStore> store, std::function<void()> endProgram)
    : store_(std::move(store)),
      connection_(qtConnection()),
      timers_([this](const void* key) { fireTimer(key); }, [this] { afterTick(); }) {
  const QStyleHints* hints = QGuiApplication::styleHints();
  flies_ = std::make_unique<FlyWindows>(
      connection_, screenNumber(qEnvironmentVariable("DISPLAY").toStdString()),
      hints->mouseDoubleClickInterval(), hints->mouseDoubleClickDistance(),
      [this](const std::function<void()>& work) { dispatch(work); });
  qApp->installNativeEventFilter(this);
  tray_ = std::make_unique<TrayIcons>(
      [this](ui::WindowId window, std::uint32_t message, std::uintptr_t wParam,
             std::intptr_t lParam) { postMessage(window, message, wParam, lParam); },
      [this](std::function<void()> work) { post(std::move(work)); },
      [this](ui::WindowId window) -> ui::PopupMenu* {
        auto it = windows_.find(window);
        return it == windows_.end() || !it->second.form ? nullptr : it->second.form->popupMenu();
      },
      [this] { return modal(); }, hints->mouseDoubleClickInterval());
  // The end is the program's work, as any message's; no box holds it back.
  endRequests_ =
      std::make_unique<EndRequests>([this, end = std::move(endProgram)] { dispatch(end, false); },
                                    [this] {
                                      std::fprintf(stderr, "zintara: frames drawn %llu\n",
                                                   static_cast<unsigned long long>(framesShown_));
                                    });
  ui::setPlatform(this);
}

LinuxPlatform::~LinuxPlatform() {
  qApp->removeNativeEventFilter(this);
  tray_.reset();
  endRequests_.reset();
  windows_.clear();
  flies_.reset();
  ui::setPlatform(nullptr);
}

bool LinuxPlatform::modal() const {
  return (ui::application && ui::application->modalOpen()) ||
         QApplication::activeModalWidget() != nullptr;
}

void LinuxPlatform::dispatch(const std::function<void()>& work, bool input) {
  if ((input && modal()) || !ui::application) return;
  work();
  flushMoves();
  flies_->flush();
  // The work may have changed the program's menus.
  if (tray_) tray_->refresh();
}

void LinuxPlatform::post(std::function<void()> work, WhileBoxOpen whileBoxOpen) {
  QMetaObject::invokeMethod(
      qApp,
      [this, whileBoxOpen, work = std::move(work)]() mutable {
        if (whileBoxOpen == WhileBoxOpen::Wait && modal()) {
          afterBox_.push_back(std::move(work));
          return;
        }
        dispatch(work, false);
      },
      Qt::QueuedConnection);
}

void LinuxPlatform::settle() {
  flushMoves();
  flies_->flush();
  // A round trip: the server answers only after the requests sent before it.
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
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
  auto it = windows_.find(window);
  if (it == windows_.end() || !it->second.form) return;
  ui::Form* form = it->second.form;
  // Posted messages are the program's own (and the shell's): a box does not hold them back.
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

bool LinuxPlatform::startTimer(ui::Timer& timer, int intervalMs) {
  timers_.start(&timer, intervalMs);
  return true;
}

void LinuxPlatform::stopTimer(ui::Timer& timer) {
  timers_.stop(&timer);
}

void LinuxPlatform::fireTimer(const void* key) {
  // The pointer's watch has its work at the round's end.
  if (key == &pointerWatch_) return;
  // Timer::fire reports what a handler raises.
  static_cast<ui::Timer*>(const_cast<void*>(key))->fire();
  flushMoves();
}

void LinuxPlatform::afterTick() {
  flies_->afterTick();
  // Rounds come only while timers are due; a fly that stands still far from the pointer may
  // need one meanwhile, when the pointer comes.
  const bool watch = flies_->watchingPointer();
  if (watch == pointerWatched_) return;
  pointerWatched_ = watch;
  if (watch) {
    timers_.start(&pointerWatch_, 10);
  } else {
    timers_.stop(&pointerWatch_);
  }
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
  QApplication::exec();
}

void LinuxPlatform::quitMessageLoop() {
  quit_ = true;
  QCoreApplication::exit(0);
}

void LinuxPlatform::exitProcess(int code) {
  if (beforeExit) beforeExit();
  tray_.reset();
  flies_->flush();
  std::fflush(nullptr);
  _exit(code);
}

bool LinuxPlatform::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  return eventType == "xcb_generic_event_t" &&
         flies_->handleEvent(static_cast<const xcb_generic_event_t*>(message));
}

}  // namespace zin::linux
