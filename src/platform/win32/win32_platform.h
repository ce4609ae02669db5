// The Win32 back-end: the real program.
//
// Implements: the application window ("TApplication"), form windows of their own class
// names with the VCL's styles, their events (mouse, double-click, close, end of session,
// private messages), layered drawing through a 32-bit DIB section, window timers, the
// message loop, message boxes, popup menus, the tray icon, ShellExecute, screen metrics,
// the raw-data resources of the module and the registry of the current user.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/held_moves.h"
#include "platform/platform.h"

namespace zin::ui {
// Declared ahead so that buildMenu can take a vector of MenuItem pointers without this header
// including the menu header.
class MenuItem;
}

namespace zin::win32 {

// The UserStore over the registry; each call is a thin pass-through with no state of its own.
class RegistryStore final : public UserStore {
 public:
  Key createKey(const std::string& path) override;
  void closeKey(Key key) override;
  Value queryValue(Key key, const std::string& name, std::size_t capacity) override;
  bool setValue(Key key, const std::string& name, std::uint32_t type,
                std::span<const std::uint8_t> data) override;
  bool deleteValue(Key key, const std::string& name) override;
};

// Every ui::WindowId it hands out or takes is a raw HWND cast with id() and hwnd(), so ids and
// handles convert both ways with no lookup table.
class Win32Platform final : public ui::Platform {
 public:
  explicit Win32Platform(HINSTANCE instance);
  ~Win32Platform() override;

  // Before the application window is created, appWindow_ is null, so this returns the id of a null
  // handle.
  ui::WindowId applicationWindow() override { return id(appWindow_); }
  void setApplicationTitle(const std::string& title) override;
  ui::WindowId createWindow(ui::Form& form) override;
  void destroyWindow(ui::WindowId window) override;
  void setWindowBounds(ui::WindowId window, const ui::Rect& bounds) override;
  void setWindowText(ui::WindowId window, const std::string& text) override;
  void showWindow(ui::WindowId window, ui::ShowCommand command) override;
  void bringToFront(ui::WindowId window) override;
  std::uint32_t windowExStyle(ui::WindowId window) override;
  std::uint32_t setWindowExStyle(ui::WindowId window, std::uint32_t exStyle) override;
  void setWindowOwner(ui::WindowId window, ui::WindowId owner) override;
  ui::WindowId desktopWindow() override { return id(GetDesktopWindow()); }
  void setWindowZOrder(ui::WindowId window, ui::ZOrder order) override;
  void setFocus(ui::WindowId window) override { SetFocus(hwnd(window)); }
  void setForegroundWindow(ui::WindowId window) override { SetForegroundWindow(hwnd(window)); }
  void postMessage(ui::WindowId window, std::uint32_t message, std::uintptr_t wParam,
                   std::intptr_t lParam) override;
  std::string lastErrorText() override;
  // Clearing the window's user data to 0 means any later read of that slot for the control finds
  // nothing attached.
  void releaseControl(ui::WindowId control) override {
    SetWindowLongPtrA(hwnd(control), GWLP_USERDATA, 0);
  }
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
  // Marked noreturn, so code after a call to it is unreachable.
  [[noreturn]] void exitProcess(int code) override;
  void messageBox(const std::string& text, const std::string& caption,
                  ui::MessageKind kind) override;
  int trackPopupMenu(ui::PopupMenu& menu, int x, int y, ui::WindowId owner) override;
  void beep() override { MessageBeep(0); }
  // These give the primary screen's size only, not the virtual screen that spans every monitor.
  int screenWidth() override { return GetSystemMetrics(SM_CXSCREEN); }
  int screenHeight() override { return GetSystemMetrics(SM_CYSCREEN); }
  ui::Rect workArea() override;
  ScreenPoint cursorPos() override;
  // GetAsyncKeyState returns a signed short; the cast keeps its bits, so a key held down gives
  // 0x8000 in place of -32768.
  std::uint16_t asyncKeyState(int virtualKey) override {
    return static_cast<std::uint16_t>(GetAsyncKeyState(virtualKey));
  }
  // GetTickCount wraps to zero after about 49.7 days; differences taken with unsigned subtraction
  // stay right across the wrap.
  std::uint32_t tickCount() override { return GetTickCount(); }
  std::uint64_t performanceCounter() override;
  std::string modulePath() override;
  // The whole command line, including the program's own path as the first item.
  std::string commandLine() override { return GetCommandLineA(); }
  std::optional<std::span<const std::uint8_t>> findResource(const std::string& name) override;
  // These are zero until the icon members are set.
  std::uintptr_t applicationIcon() override { return reinterpret_cast<std::uintptr_t>(appIcon_); }
  std::uintptr_t smallIcon() override { return reinterpret_cast<std::uintptr_t>(smallIcon_); }
  void notifyIcon(ui::TrayAction action, const ui::TrayIconData& data) override;
  void shellExecute(const std::string& verb, const std::string& file, int showCommand) override;
  // A reference to a member, valid only while this platform object lives.
  UserStore& userStore() override { return store_; }

  // The two casts are exact inverses, so hwnd(id(h)) == h for any handle.
  static HWND hwnd(ui::WindowId id) { return reinterpret_cast<HWND>(id); }
  static ui::WindowId id(HWND hwnd) { return reinterpret_cast<ui::WindowId>(hwnd); }

 private:
  // Static because Win32 window procedures must be plain functions; the work on a form is done in
  // formMessage.
  static LRESULT CALLBACK appProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK formProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT formMessage(ui::Form& form, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void registerFormClass(const std::string& name);
  bool dispatch(MSG& msg);
  // Makes the moves held for layered windows, at the end of the message in hand.
  void flushMoves();

  // Controls (win32_controls.cpp).
  int scaled(int value) const;
  void createFonts();
  void fitFonts(ui::Form& form);
  void createControls(ui::Form& form, HWND formWindow);
  bool controlMessage(HWND formWindow, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  void drawPictureButton(const DRAWITEMSTRUCT& item);
  HMENU buildMenu(const std::vector<ui::MenuItem*>& items);

  HINSTANCE instance_;
  HWND appWindow_ = nullptr;
  HICON appIcon_ = nullptr;
  HICON smallIcon_ = nullptr;
  bool quit_ = false;
  // Holds the atom of each form class name passed to registerFormClass.
  std::map<std::string, ATOM> classes_;
  // timers_ and timerIds_ hold the same pairs indexed both ways, so they must always change
  // together.
  std::map<UINT_PTR, ui::Timer*> timers_;
  std::map<ui::Timer*, UINT_PTR> timerIds_;
  // Ids are handed out from 1 upward.
  UINT_PTR nextTimerId_ = 1;
  RegistryStore store_;
  // 96 is Windows' unscaled DPI.
  int dpi_ = 96;
  HFONT font_ = nullptr;
  HFONT linkFont_ = nullptr;
  HBITMAP likeBitmap_ = nullptr;
  std::map<HWND, int> defaultButtons_;  // form window to its default button's id
  std::set<HWND> dialogForms_;          // forms with controls: Tab, Enter and arrows work
  // Moves for layered windows wait here until flushMoves makes them.
  ui::HeldMoves moves_;
};

}  // namespace zin::win32
