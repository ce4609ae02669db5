// The Linux back-end: the native program on an X11 desktop.
//
// Implements: fly windows as native ARGB X windows on Qt's connection (fly_window_x11),
// the settings window as Qt widgets (settings_widgets), timers on the Windows tick
// (timer_grid), the tray icon through QSystemTrayIcon (tray), posted messages and the
// message loop on Qt's event loop, modal message boxes, popup menus (linux_platform), screen
// metrics in physical pixels, embedded resources, web links (linux_system), signals and the
// session's end as the private close message (signals), and the per-user settings store.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

#include "core/registry.h"
#include "platform/linux/command_line.h"
#include "platform/linux/fly_window_x11.h"
#include "platform/linux/timer_grid.h"
#include "platform/platform.h"

class QWidget;

namespace zin::x11 {

class FormDialog;
class TrayIcons;
class SignalWatch;

class LinuxPlatform final : public ui::Platform, private QAbstractNativeEventFilter {
 public:
  // Needs the QApplication; `store` keeps the settings and the auto-start entry.
  explicit LinuxPlatform(std::unique_ptr<UserStore> store);
  ~LinuxPlatform() override;

  // Carries out a command of the tray menu once the message loop (or the start's message
  // processing) gets to it, as a click on the menu would.
  void postCommand(Command command);
  // Runs before the process ends by exitProcess (the single-instance socket goes).
  std::function<void()> beforeExit;

  ui::WindowId applicationWindow() override { return kApplicationWindow; }
  void setApplicationTitle(const std::string& title) override { title_ = title; }
  ui::WindowId createWindow(ui::Form& form) override;
  void destroyWindow(ui::WindowId window) override;
  void setWindowBounds(ui::WindowId window, const ui::Rect& bounds) override;
  void setWindowText(ui::WindowId window, const std::string& text) override;
  void showWindow(ui::WindowId window, ui::ShowCommand command) override;
  void bringToFront(ui::WindowId window) override;
  std::uint32_t windowExStyle(ui::WindowId window) override;
  std::uint32_t setWindowExStyle(ui::WindowId window, std::uint32_t exStyle) override;
  void setWindowOwner(ui::WindowId window, ui::WindowId owner) override;
  ui::WindowId desktopWindow() override { return kDesktopWindow; }
  void setWindowZOrder(ui::WindowId window, ui::ZOrder order) override;
  void setFocus(ui::WindowId window) override;
  void setForegroundWindow(ui::WindowId window) override;
  void postMessage(ui::WindowId window, std::uint32_t message, std::uintptr_t wParam,
                   std::intptr_t lParam) override;
  std::string lastErrorText() override { return "The window system refused the request"; }
  void releaseControl(ui::WindowId control) override;
  void setControlChecked(ui::WindowId control, bool checked) override;
  bool controlChecked(ui::WindowId control) override;
  std::unique_ptr<ui::Bitmap> createBitmap() override;
  ui::DrawContext acquireDrawContext(ui::Bitmap& bitmap) override;
  bool updateLayeredWindow(ui::WindowId window, const ui::DrawContext& dc, int x, int y, int width,
                           int height, const ui::BlendFunction& blend) override;
  void releaseDrawContext(const ui::DrawContext& dc) override;
  bool startTimer(ui::Timer& timer, int intervalMs) override;
  void stopTimer(ui::Timer& timer) override;
  void processMessages() override;
  void runMessageLoop() override;
  void quitMessageLoop() override;
  [[noreturn]] void exitProcess(int code) override;
  void messageBox(const std::string& text, const std::string& caption,
                  ui::MessageKind kind) override;
  int trackPopupMenu(ui::PopupMenu& menu, int x, int y, ui::WindowId owner) override;
  void beep() override;
  int screenWidth() override;
  int screenHeight() override;
  ui::Rect workArea() override;
  ScreenPoint cursorPos() override;
  // The screen saver is a Windows program; nothing here watches keys.
  std::uint16_t asyncKeyState(int) override { return 0; }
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
  static constexpr std::uintptr_t kApplicationIcon = 1;
  static constexpr std::uintptr_t kSmallIcon = 2;

  struct Entry {
    ui::Form* form = nullptr;
    xcb_window_t fly = 0;          // a layered form's X window
    FormDialog* dialog = nullptr;  // a form with controls
    QWidget* control = nullptr;    // a control
    std::uint32_t exStyle = ui::kWsExControlParent;
    ui::WindowId owner = 0;
    ui::Rect placed;  // a fly: where the window system has it, or will with the held move
  };

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
  Entry* entry(ui::WindowId window);
  // One message's work: nothing while a modal box is open (the program takes no input
  // then), held moves go out afterwards.
  void dispatch(const std::function<void()>& work, bool input = true);
  void deliver(ui::WindowId window, std::uint32_t message, std::uintptr_t wParam,
               std::intptr_t lParam);
  void flushMoves();
  void armTimers();
  void timerTick();
  std::int64_t nowNs() const;
  double pixelRatio() const;
  QPoint primaryOrigin() const;
  std::optional<std::span<const std::uint8_t>> lookUpResource(const std::string& name);
  QPixmap picture(const char* path) const;
  QIcon icon(std::uintptr_t handle) const;
  // Posts the private close message to the main form's window (or to the first one made).
  void requestClose();

  std::unique_ptr<UserStore> store_;
  std::string title_;
  xcb_connection_t* connection_ = nullptr;
  std::unique_ptr<FlyWindows> flies_;
  std::map<ui::WindowId, Entry> windows_;
  ui::WindowId nextWindow_ = 0x100;
  std::map<ui::WindowId, std::pair<int, int>> pendingMoves_;
  TimerGrid grid_;
  QTimer gridTimer_;
  std::unique_ptr<TrayIcons> tray_;
  std::unique_ptr<SignalWatch> signals_;
  std::map<std::uintptr_t, ui::Bitmap*> contexts_;
  std::uintptr_t nextContext_ = 0x1000;
  std::optional<std::int64_t> armedTick_;
  bool closePending_ = false;
  std::uint64_t frames_ = 0;
  mutable std::optional<QPoint> origin_;
  std::map<std::string, std::optional<std::span<const std::uint8_t>>> resources_;
  bool quit_ = false;
  int inLoop_ = 0;
};

}  // namespace zin::x11
