// The headless back-end: in-process and deterministic, for tests. It keeps the state a real
// desktop would (windows with bounds, styles, owner, z-order and the last layered image;
// the controls of a form with their text, check marks and the keyboard focus; timers; the
// tray; the store) and records what the program asked for. Time only moves when a test
// advances it.
//
// Implements: windows, layered drawing, timers on manual time, posted messages, message
// boxes (recorded, answered at once), popup menus (answered by a test-supplied chooser),
// screen and input (settable), the process (exit raises HeadlessExit), resources (the
// sprite files from a folder), the tray and shell (recorded), the store (in memory).
//
// The user's input arrives through the entry points a real back-end calls (headless_input.cpp),
// with the dialog navigation of the Windows build: Tab and Shift+Tab go through the visible
// tab stops in the order the controls were made (a group's controls where the group is);
// Enter presses the focused push button, else the form's default button; Space presses the
// focused button or check box; the up and down arrows and the spin buttons step the spin
// field; the spin field settles its value only when the focus moves to another control of
// the same window. Arrow keys outside the spin field move nothing here.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/headless/memory_store.h"
#include "platform/memory_drawing.h"
#include "platform/platform.h"

namespace zin::ui {
class Control;
}

namespace zin::headless {

// Thrown by exitProcess: a test catches it where the real process would have ended.
struct HeadlessExit {
  int code;
};

struct WindowRecord {
  ui::Form* form = nullptr;        // a top-level window's form
  ui::Control* control = nullptr;  // a control's object, while it lives
  ui::WindowId parent = 0;         // a control's parent: its form's window or its group
  ui::WindowId root = 0;           // a control's form window
  std::string className;
  std::string text;
  ui::Rect bounds;  // a control's: relative to its parent
  bool visible = false;
  std::uint32_t exStyle = ui::kWsExControlParent;
  ui::WindowId owner = 0;
  bool topmost = false;
  bool destroyed = false;
  bool checked = false;
  // An edit field's selection: from the anchor to the caret.
  std::size_t anchor = 0;
  std::size_t caret = 0;
  // The last layered update: premultiplied BGRA pixels, top row first.
  std::vector<std::uint8_t> image;
  int imageWidth = 0;
  int imageHeight = 0;
  int layeredX = 0;
  int layeredY = 0;
  ui::BlendFunction blend;
  int layeredUpdates = 0;
};

struct BoxRecord {
  std::string text;
  std::string caption;
  ui::MessageKind kind;
};

struct TrayRecord {
  ui::TrayAction action;
  ui::TrayIconData data;
};

struct ShellRecord {
  std::string verb;
  std::string file;
  int showCommand;
};

struct MessageRecord {
  ui::WindowId window;
  std::uint32_t message;
  std::uintptr_t wParam;
  std::intptr_t lParam;
};

enum class Key { Tab, Enter, Space, Up, Down, Home, End };

class HeadlessPlatform final : public ui::Platform {
 public:
  // `resourceDir` holds the sprites as <name>.png.
  explicit HeadlessPlatform(std::string resourceDir = "");
  ~HeadlessPlatform() override;

  // --- test controls
  // Moves time forward, firing due timers in order.
  void advance(std::uint64_t ms);
  std::uint64_t now() const { return now_; }
  int timerCount() const;
  // The timer's interval while it runs, nothing while it is stopped.
  std::optional<int> timerInterval(const ui::Timer& timer) const;

  const WindowRecord& window(ui::WindowId id) const { return windows_.at(id); }
  WindowRecord& window(ui::WindowId id) { return windows_.at(id); }
  // Top-level windows that still exist.
  std::vector<ui::WindowId> windowsOfClass(const std::string& className) const;
  std::vector<ui::WindowId> windowsNamed(const std::string& prefix) const;
  // Whether `a` lies in front of `b` on the desktop.
  bool inFront(ui::WindowId a, ui::WindowId b) const;

  // --- the user
  // Each is queued like the system's input and, unless `holdInput` is set, handled at once
  // with whatever else is pending; held input waits for the program's next processing of
  // messages. The pointer reaches a window only where it shows: a shown window, and over a
  // layered window only where the last image's alpha is not 0. Points are in the window's
  // own pixels, its top-left corner at (0, 0).
  bool holdInput = false;
  void mouseMove(ui::WindowId window, int x, int y);
  void doubleClick(ui::WindowId window, int x, int y);
  void rightClick(ui::WindowId window, int x, int y);
  // A left click on a control of a shown form, where it lies within the client area.
  void click(ui::WindowId control);
  // A click on the spin field's up (+1) or down (-1) button.
  void spinButton(ui::WindowId field, int delta);
  // Keys and typed characters go to the window that has the keyboard focus.
  void press(Key key, bool shift = false);
  void type(const std::string& characters);
  // The shell's callback for a mouse event on the tray icon, as its record asks for it.
  void trayEvent(std::intptr_t mouseMessage);
  // The user turns to another program's window: it comes to the front and takes the focus.
  void activateOtherProgram();
  ui::WindowId otherProgramWindow() const { return otherProgram_; }
  // The session asks every window whether it may end (true when all agree), then tells
  // them whether it ends.
  bool queryEndSession();
  void endSession(bool ending);
  char decimalSeparator = '.';

  MemoryUserStore store;
  std::vector<BoxRecord> boxes;
  std::vector<TrayRecord> trayCalls;
  std::vector<ShellRecord> shellCalls;
  std::vector<MessageRecord> posted;         // every message the program posted, in order
  std::vector<std::string> resourceLookups;  // names asked for, in order: the sprites drawn
  int beeps = 0;
  // One line per notable call, in order: "tray add", "create TForm", "box <text>", ...
  std::vector<std::string> log;

  int screenW = 1280;
  int screenH = 800;
  ui::Rect work{0, 0, 1280, 800};
  ScreenPoint cursor;
  std::map<int, std::uint16_t> keyStates;  // read and cleared like the pressed-since bit
  // The clocks: the tick count follows manual time from `ticks`; the performance counter
  // moves on by `counterStep` at every read, as a real one would between two reads.
  std::uint32_t ticks = 1000;
  std::uint64_t counter = 123456789;
  std::uint64_t counterStep = 1234567;
  std::string exePath = "C:\\Program Files\\Zintara\\Zintara.exe";
  std::string cmdLine = "Zintara.exe";
  std::map<std::string, std::vector<std::uint8_t>> resources;  // overrides and additions
  std::vector<std::string> missingResources;

  bool failTimers = false;
  bool failExStyle = false;
  bool failLayeredUpdate = false;
  // Asked before a form's window is made: true fails the creation, as the Windows back-end's
  // does when the system refuses the window ("Error creating window").
  std::function<bool(const ui::Form&)> refuseWindow;
  std::string lastError = "Access is denied";
  // Chooses a popup menu's item: returns its command id (0: none). Runs while the menu is
  // "open", so it may also post or deliver messages.
  std::function<int(ui::PopupMenu&, int x, int y)> menuChooser;
  // Called while a box is "open", before it is answered.
  std::function<void(const BoxRecord&)> onBox;

  // --- ui::Platform
  ui::WindowId applicationWindow() override { return appWindow_; }
  void setApplicationTitle(const std::string& title) override;
  ui::WindowId createWindow(ui::Form& form) override;
  void destroyWindow(ui::WindowId window) override;
  void setWindowBounds(ui::WindowId window, const ui::Rect& bounds) override;
  void setWindowText(ui::WindowId window, const std::string& text) override;
  void showWindow(ui::WindowId window, ui::ShowCommand command) override;
  void bringToFront(ui::WindowId window) override { raise(window); }
  std::uint32_t windowExStyle(ui::WindowId window) override;
  std::uint32_t setWindowExStyle(ui::WindowId window, std::uint32_t exStyle) override;
  void setWindowOwner(ui::WindowId window, ui::WindowId owner) override;
  ui::WindowId desktopWindow() override { return kDesktop; }
  void setWindowZOrder(ui::WindowId window, ui::ZOrder order) override;
  void setFocus(ui::WindowId window) override { moveFocus(window); }
  void setForegroundWindow(ui::WindowId window) override { foreground_ = window; }
  void postMessage(ui::WindowId window, std::uint32_t message, std::uintptr_t wParam,
                   std::intptr_t lParam) override;
  std::string lastErrorText() override { return lastError; }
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
  void quitMessageLoop() override { quit_ = true; }
  [[noreturn]] void exitProcess(int code) override;
  void messageBox(const std::string& text, const std::string& caption,
                  ui::MessageKind kind) override;
  int trackPopupMenu(ui::PopupMenu& menu, int x, int y, ui::WindowId owner) override;
  void beep() override { ++beeps; }
  int screenWidth() override { return screenW; }
  int screenHeight() override { return screenH; }
  ui::Rect workArea() override { return work; }
  ScreenPoint cursorPos() override { return cursor; }
  std::uint16_t asyncKeyState(int virtualKey) override;
  std::uint32_t tickCount() override { return ticks + static_cast<std::uint32_t>(now_); }
  std::uint64_t performanceCounter() override { return counter += counterStep; }
  std::string modulePath() override { return exePath; }
  std::string commandLine() override { return cmdLine; }
  std::optional<std::span<const std::uint8_t>> findResource(const std::string& name) override;
  std::uintptr_t applicationIcon() override { return kAppIcon; }
  std::uintptr_t smallIcon() override { return kSmallIcon; }
  void notifyIcon(ui::TrayAction action, const ui::TrayIconData& data) override;
  void shellExecute(const std::string& verb, const std::string& file, int showCommand) override;
  UserStore& userStore() override { return store; }

  static constexpr ui::WindowId kDesktop = 0x10010;
  static constexpr std::uintptr_t kAppIcon = 0x501;
  static constexpr std::uintptr_t kSmallIcon = 0x502;

  bool quitRequested() const { return quit_; }
  int openDrawContexts() const { return contexts_.open(); }
  ui::WindowId foreground() const { return foreground_; }
  // The window with the keyboard focus (0: another program's), and its control if any.
  ui::WindowId focus() const { return focus_; }
  ui::Control* focusedControl() const;
  // Whether the tray holds an icon for (window, id) now.
  bool trayIconPresent() const;

 private:
  struct TimerState {
    int interval;
    std::uint64_t due;
    std::uint64_t order;  // start order, to break ties the way a queue would
  };
  // One queue, handled in order: posted messages and the user's input.
  struct Queued {
    MessageRecord message;
    std::function<void()> input;
  };

  void deliver(const MessageRecord& message);
  void queueInput(std::function<void()> input);
  // The window, if it still exists.
  WindowRecord* alive(ui::WindowId id);
  void createControls(ui::Form& form, ui::WindowId formWindow);
  // Moves the window to the front of its group (the topmost windows above the others).
  void raise(ui::WindowId window);
  void moveFocus(ui::WindowId to);
  // The focus leaves a window that hides or goes, for another program's.
  void dropFocusFrom(ui::WindowId window);
  // Input handlers (headless_input.cpp).
  bool hits(const WindowRecord& w, int x, int y) const;
  bool clickable(const WindowRecord& control) const;
  void pressControl(ui::Control& control);
  void navigate(const ui::Form& form, bool backwards);
  void typeInto(WindowRecord& field, char c);
  std::vector<ui::WindowId> tabStops(const ui::Form& form) const;

  std::string resourceDir_;
  std::map<ui::WindowId, WindowRecord> windows_;
  ui::WindowId nextWindow_ = 0x20000;
  ui::WindowId appWindow_;
  ui::WindowId otherProgram_;
  std::vector<ui::WindowId> zOrder_;  // top-level windows, the front one first
  ui::WindowId foreground_ = 0;
  ui::WindowId focus_ = 0;
  std::map<ui::Timer*, TimerState> timers_;
  std::uint64_t timerOrder_ = 0;
  std::uint64_t now_ = 0;
  std::deque<Queued> queue_;
  bool quit_ = false;
  ui::MemoryDrawContexts contexts_{0x7000};
  std::map<std::string, std::vector<std::uint8_t>> loaded_;
};

}  // namespace zin::headless
