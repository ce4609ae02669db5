// The Linux back-end: the native program on an X11 desktop (XWayland in a Wayland session).
//
// Implements the seam with: the window table, layered drawing and held moves
// (linux_windows), posted messages, the message loop and the timers on the Windows tick
// (linux_loop, tick_timers), message boxes and popup menus (linux_dialogs), and the clock,
// resources, tray record and shell (linux_system). The pieces it stands on: the flies' X
// windows (fly_windows), the settings window in Qt widgets (settings_widgets), the screen's
// one coordinate conversion (screen_map), the tray (tray) and what asks the program to end
// from outside (end_requests).
#pragma once

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QIcon>
#include <QPixmap>
#include <functional>
#include <map>
#include <memory>
#include <variant>
#include <vector>

#include "core/registry.h"
#include "platform/held_moves.h"
#include "platform/linux/fly_windows.h"
#include "platform/linux/screen_map.h"
#include "platform/linux/settings_widgets.h"
#include "platform/linux/tick_timers.h"
#include "platform/memory_drawing.h"
#include "platform/platform.h"

class QWidget;

namespace zin::linux {

class EndRequests;
class TrayIcons;

class LinuxPlatform final : public ui::Platform, private QAbstractNativeEventFilter {
 public:
  // Needs the QApplication. `store` keeps the settings and the auto-start entry;
  // `endProgram` asks the program to end in order (a signal, the session's end).
  LinuxPlatform(std::unique_ptr<UserStore> store, std::function<void()> endProgram);
  ~LinuxPlatform() override;

  // Runs `work` as one message of the program's loop, after what is queued already. Work
  // that is the user's input waits while a box is open and runs once it has closed; an end
  // runs at once, box or not (no one may be there to answer it).
  enum class WhileBoxOpen { Wait, Run };
  void post(std::function<void()> work, WhileBoxOpen whileBoxOpen = WhileBoxOpen::Wait);
  // Returns once the X server has carried out all that was asked of it so far: what a command
  // did is on the display for any other program to see.
  void settle();
  // Runs before the process ends by exitProcess (the single-instance socket goes).
  std::function<void()> beforeExit;

  // --- windows and controls (linux_windows.cpp)
  ui::WindowId applicationWindow() override { return kApplicationWindow; }
  void setApplicationTitle(const std::string&) override {}
  ui::WindowId createWindow(ui::Form& form) override;
  void destroyWindow(ui::WindowId window) override;
  void setWindowBounds(ui::WindowId window, const ui::Rect& bounds) override;
  void setWindowText(ui::WindowId window, const std::string& text) override;
  void showWindow(ui::WindowId window, ui::ShowCommand command) override;
  void bringToFront(ui::WindowId window) override;
  std::uint32_t windowExStyle(ui::WindowId window) override;
  std::uint32_t setWindowExStyle(ui::WindowId window, std::uint32_t exStyle) override;
  // Only the flies are re-owned, and their owner changes nothing on X.
  void setWindowOwner(ui::WindowId, ui::WindowId) override {}
  ui::WindowId desktopWindow() override { return kDesktopWindow; }
  void setWindowZOrder(ui::WindowId window, ui::ZOrder order) override;
  void setFocus(ui::WindowId window) override;
  void setForegroundWindow(ui::WindowId window) override;
  void releaseControl(ui::WindowId control) override;
  void setControlChecked(ui::WindowId control, bool checked) override;
  bool controlChecked(ui::WindowId control) override;
  std::unique_ptr<ui::Bitmap> createBitmap() override;
  ui::DrawContext acquireDrawContext(ui::Bitmap& bitmap) override;
  bool updateLayeredWindow(ui::WindowId window, const ui::DrawContext& dc, int x, int y, int width,
                           int height, const ui::BlendFunction& blend) override;
  void releaseDrawContext(const ui::DrawContext& dc) override;

  // --- messages, the loop and timers (linux_loop.cpp)
  void postMessage(ui::WindowId window, std::uint32_t message, std::uintptr_t wParam,
                   std::intptr_t lParam) override;
  bool startTimer(ui::Timer& timer, int intervalMs) override;
  void stopTimer(ui::Timer& timer) override;
  void processMessages() override;
  void runMessageLoop() override;
  void quitMessageLoop() override;
  [[noreturn]] void exitProcess(int code) override;

  // --- boxes and menus (linux_dialogs.cpp)
  void messageBox(const std::string& text, const std::string& caption,
                  ui::MessageKind kind) override;
  int trackPopupMenu(ui::PopupMenu& menu, int x, int y, ui::WindowId owner) override;
  void beep() override;

  // --- screen, clock, process, resources, tray and shell (linux_system.cpp)
  int screenWidth() override { return screens_.primaryWidth(); }
  int screenHeight() override { return screens_.primaryHeight(); }
  ui::Rect workArea() override { return screens_.workArea(); }
  ScreenPoint cursorPos() override;
  // The screen saver is a Windows program; nothing here watches keys.
  std::uint16_t asyncKeyState(int) override { return 0; }
  std::string lastErrorText() override;
  std::uint32_t tickCount() override;
  std::uint64_t performanceCounter() override;
  std::string modulePath() override;
  std::string commandLine() override;
  std::optional<std::span<const std::uint8_t>> findResource(const std::string& name) override;
  std::uintptr_t applicationIcon() override { return kApplicationIcon; }
  std::uintptr_t smallIcon() override { return kSmallIcon; }
  void notifyIcon(ui::TrayAction action, const ui::TrayIconData& data) override;
  void shellExecute(const std::string& verb, const std::string& file, int showCommand) override;
  UserStore& userStore() override { return *store_; }

 private:
  static constexpr ui::WindowId kApplicationWindow = 1;
  static constexpr ui::WindowId kDesktopWindow = 2;
  static constexpr ui::WindowId kFirstWindow = 0x100;
  static constexpr std::uintptr_t kFirstDrawContext = 0x1000;
  static constexpr std::uintptr_t kApplicationIcon = 1;
  static constexpr std::uintptr_t kSmallIcon = 2;

  // What a window of the table is: a layered form's X window, a form with controls shown
  // as a dialog, or one control of such a form.
  struct FlyWindow {
    xcb_window_t window;
  };
  struct DialogWindow {
    std::unique_ptr<FormDialog> dialog;
  };
  struct ControlWidget {
    QWidget* widget;  // owned by its dialog
  };
  struct Entry {
    ui::Form* form = nullptr;  // null for a control
    std::uint32_t exStyle = ui::kWsExControlParent;
    std::variant<FlyWindow, DialogWindow, ControlWidget> native;
  };
  template <class Native>
  Native* find(ui::WindowId window) {
    auto it = windows_.find(window);
    return it == windows_.end() ? nullptr : std::get_if<Native>(&it->second.native);
  }
  FormDialog* dialogOf(ui::WindowId window);

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
  // While a box is open the program takes no input.
  bool modal() const;
  // One message's work; input is dropped while a box is open. The held moves go out after.
  void dispatch(const std::function<void()>& work, bool input = true);
  void deliver(ui::WindowId window, std::uint32_t message, std::uintptr_t wParam,
               std::intptr_t lParam);
  void flushMoves();
  void fireTimer(const void* key);
  void afterTick();
  QIcon icon(std::uintptr_t handle) const;

  std::unique_ptr<UserStore> store_;
  xcb_connection_t* connection_ = nullptr;
  ScreenMap screens_;
  std::unique_ptr<FlyWindows> flies_;
  std::map<ui::WindowId, Entry> windows_;
  ui::WindowId nextWindow_ = kFirstWindow;
  ui::HeldMoves moves_;
  ui::MemoryDrawContexts contexts_{kFirstDrawContext};
  TickTimers timers_;
  std::unique_ptr<TrayIcons> tray_;
  std::unique_ptr<EndRequests> endRequests_;
  std::uint64_t framesShown_ = 0;
  // A timer of every tick while a fly window needs the pointer looked at (its key).
  const char pointerWatch_ = 0;
  bool pointerWatched_ = false;
  std::vector<std::function<void()>> afterBox_;  // posted work waiting for a box to close
  std::map<std::string, std::optional<std::span<const std::uint8_t>>> resources_;
  bool quit_ = false;
};

}  // namespace zin::linux
