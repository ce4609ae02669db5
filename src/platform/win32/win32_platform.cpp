/*
 * Implements the platform interface on Win32. A hidden application window receives the timer ticks
 * and the taskbar's close, form windows route their messages through formProc to the Form stored
 * in GWLP_USERDATA, and layered drawing goes through a 32-bit DIB section. The constructor
 * installs the instance as the platform and in the file-wide self pointer, which the static window
 * procedures depend on. The instance must therefore be made before any window and outlive them
 * all. Each message the loops dispatch is followed by a flush of held window moves, and exceptions
 * from handlers are caught in guardedCall before control returns to the system.
 */
#include "platform/win32/win32_platform.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cstdlib>
#include <exception>

#include "platform/application.h"
#include "platform/controls.h"
#include "platform/form.h"
#include "platform/form_rules.h"
#include "platform/menu.h"
#include "platform/timer.h"

namespace zin::win32 {
namespace {

constexpr char kAppClass[] = "TApplication";
// Set by the constructor and cleared by the destructor. While it is null, the timer branch of
// appProc and all of formProc skip the program's handlers.
Win32Platform* self = nullptr;

// A 32-bit top-down DIB section; rows are addressed directly.
class DibBitmap final : public ui::Bitmap {
 public:
  ~DibBitmap() override { release(); }

  void setSize(int width, int height) override {
    // Asking for the current size keeps the existing section and its pixels. Any other size, or
    // the first call, makes a new section, whose content is undefined.
    if (bitmap_ && width == width_ && height == height_) return;
    release();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, so row 0 of bits_ is the top of the image, which
    // is the order pixels() hands out.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    // On failure the old section is already gone, because release() ran first.
    if (!bitmap_) throw std::bad_alloc();
    width_ = width;
    height_ = height;
  }

  BitmapView pixels() override {
    // The stride is width times 4 bytes, and 32-bit rows need no padding: 50 pixels wide gives 200
    // bytes per row.
    return {static_cast<std::uint8_t*>(bits_), width_, height_, width_ * 4};
  }

  HBITMAP handle() const { return bitmap_; }

 private:
  void release() {
    if (bitmap_) DeleteObject(bitmap_);
    bitmap_ = nullptr;
    bits_ = nullptr;
  }

  HBITMAP bitmap_ = nullptr;
  void* bits_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

// What escapes a handler must not unwind through the system's frames.
template <class F>
LRESULT guardedCall(F&& work) {
  try {
    // The work must yield the message result itself; the caller gets 0 only when it throws.
    return work();
  } catch (const std::exception& error) {
    // A std::exception goes to the application's handler when there is one. Anything else is
    // dropped without a report. In both cases the result is 0.
    if (ui::application) ui::application->handleException(error);
  } catch (...) {
  }
  return 0;
}

}  // namespace

Win32Platform::Win32Platform(HINSTANCE instance) : instance_(instance) {
  self = this;
  // From here on, platform() returns this instance.
  ui::setPlatform(this);
  // Aware of the display's DPI: the settings window is laid out for it, and the flies stay
  // crisp instead of being stretched by the system.
  if (HMODULE user32 = GetModuleHandleA("user32.dll")) {
    using SetAware = BOOL(WINAPI*)();
    // The function is looked up by name rather than linked, so the program still starts when
    // user32 does not export it. It runs before the DPI is read below, so the read sees the
    // display's real value.
    if (auto setAware = reinterpret_cast<SetAware>(
            reinterpret_cast<void (*)()>(GetProcAddress(user32, "SetProcessDPIAware")))) {
      setAware();
    }
  }
  if (HDC screen = GetDC(nullptr)) {
    dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
  }
  // The fallback when no screen DC is obtained or the value is not positive. scaled() and the font
  // heights multiply by dpi_, so it must not stay 0.
  if (dpi_ <= 0) dpi_ = 96;
  // Registers the up-down class that the spin edits' buttons use. It must happen before any form
  // with controls is created.
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_UPDOWN_CLASS};
  InitCommonControlsEx(&controls);
  // The font heights derive from dpi_, so this has to follow the DPI read.
  createFonts();
  appIcon_ = LoadIconA(instance_, "MAINICON");
  smallIcon_ = static_cast<HICON>(LoadImageA(instance_, "SETTINGSICON", IMAGE_ICON, 16, 16, 0));
  // When the 16×16 settings icon is missing, the main icon stands in, so smallIcon_ is not left
  // empty merely for lack of that resource.
  if (!smallIcon_) smallIcon_ = appIcon_;

  WNDCLASSA wc{};
  // appProc serves both the timers, which startTimer sets on this window, and the taskbar's close.
  wc.lpfnWndProc = appProc;
  wc.hInstance = instance_;
  wc.hIcon = appIcon_;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = kAppClass;
  RegisterClassA(&wc);
  // As the VCL makes it: a captioned popup of no size at the screen centre, never shown
  // unless a form becomes visible.
  appWindow_ = CreateWindowExA(
      0, kAppClass, "", WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
      GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr, nullptr,
      instance_, nullptr);
}

Win32Platform::~Win32Platform() {
  // Destroying the application window also destroys every form it owns. The fonts and the bitmap
  // are deleted only after that.
  if (appWindow_) DestroyWindow(appWindow_);
  if (font_) DeleteObject(font_);
  if (linkFont_) DeleteObject(linkFont_);
  if (likeBitmap_) DeleteObject(likeBitmap_);
  ui::setPlatform(nullptr);
  self = nullptr;
}

void Win32Platform::setApplicationTitle(const std::string& title) {
  SetWindowTextA(appWindow_, title.c_str());
}

void Win32Platform::registerFormClass(const std::string& name) {
  // Each class name is registered once per instance. The map keeps whatever atom RegisterClassA
  // returned, 0 included, so a name that failed is not tried again.
  if (classes_.count(name)) return;
  WNDCLASSA wc{};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = formProc;
  wc.hInstance = instance_;
  wc.hIcon = appIcon_;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  // A system colour index plus one is how a window class names a system colour as its background
  // brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = name.c_str();
  classes_[name] = RegisterClassA(&wc);
}

ui::WindowId Win32Platform::createWindow(ui::Form& form) {
  const std::string className = form.className();
  registerFormClass(className);
  DWORD style = WS_CLIPSIBLINGS;
  const DWORD exStyle = WS_EX_CONTROLPARENT;
  if (form.borderStyle() == ui::BorderStyle::None) {
    style |= WS_POPUP;
  } else {
    style |= WS_CAPTION | WS_BORDER;
  }
  ui::Rect r = form.bounds();
  // A client size is the designed 96-DPI inner area. It is scaled, grown by the frame the style
  // adds, and written back to the form before creation. For example, 200×100 at 144 DPI becomes a
  // 300×150 client area plus the caption and borders.
  if (form.clientSize()) {
    RECT wanted{0, 0, scaled(form.clientSize()->width()), scaled(form.clientSize()->height())};
    AdjustWindowRectEx(&wanted, style, FALSE, exStyle);
    r.right = r.left + (wanted.right - wanted.left);
    r.bottom = r.top + (wanted.bottom - wanted.top);
    form.nativeBoundsChanged(r);
  }
  // The form's address is the creation parameter that formProc stores at WM_NCCREATE, so messages
  // sent during creation already reach the form. The application window is the owner.
  HWND window =
      CreateWindowExA(exStyle, className.c_str(), form.caption().c_str(), style, r.left, r.top,
                      r.width(), r.height(), appWindow_, nullptr, instance_, &form);
  if (!window) throw std::runtime_error("Error creating window");
  // Only forms with controls get dialog-style keyboard handling: dispatch offers their messages to
  // IsDialogMessageA.
  if (ui::hasControls(form)) {
    createControls(form, window);
    dialogForms_.insert(window);
  }
  return id(window);
}

void Win32Platform::destroyWindow(ui::WindowId window) {
  // Cleared first so that the messages DestroyWindow sends, WM_NCDESTROY included, find no form
  // and go to the default procedure. As a result, nativeDestroyed is not called on this path.
  SetWindowLongPtrA(hwnd(window), GWLP_USERDATA, 0);
  dialogForms_.erase(hwnd(window));
  moves_.forget(window);
  defaultButtons_.erase(hwnd(window));
  DestroyWindow(hwnd(window));
}

void Win32Platform::setWindowBounds(ui::WindowId window, const ui::Rect& b) {
  const HWND h = hwnd(window);
  // When the held-moves record takes the change, told whether the window is layered, nothing moves
  // now. flushMoves applies it later.
  if (moves_.hold(window, b, GetWindowLongA(h, GWL_EXSTYLE) & WS_EX_LAYERED)) return;
  SetWindowPos(h, nullptr, b.left, b.top, b.width(), b.height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Platform::flushMoves() {
  // Held moves are applied as positions only; size and z-order stay as they are.
  moves_.flush([](ui::WindowId window, int x, int y) {
    SetWindowPos(hwnd(window), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  });
}

void Win32Platform::setWindowText(ui::WindowId window, const std::string& text) {
  SetWindowTextA(hwnd(window), text.c_str());
}

void Win32Platform::showWindow(ui::WindowId window, ui::ShowCommand command) {
  int cmd = SW_HIDE;
  if (command == ui::ShowCommand::ShowNormal) cmd = SW_SHOWNORMAL;
  if (command == ui::ShowCommand::Show) cmd = SW_SHOW;
  ShowWindow(hwnd(window), cmd);
}

void Win32Platform::bringToFront(ui::WindowId window) {
  SetWindowPos(hwnd(window), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

std::uint32_t Win32Platform::windowExStyle(ui::WindowId window) {
  return static_cast<std::uint32_t>(GetWindowLongA(hwnd(window), GWL_EXSTYLE));
}

std::uint32_t Win32Platform::setWindowExStyle(ui::WindowId window, std::uint32_t exStyle) {
  return static_cast<std::uint32_t>(
      SetWindowLongA(hwnd(window), GWL_EXSTYLE, static_cast<LONG>(exStyle)));
}

void Win32Platform::setWindowOwner(ui::WindowId window, ui::WindowId owner) {
  SetWindowLongPtrA(hwnd(window), GWLP_HWNDPARENT, static_cast<LONG_PTR>(owner));
}

void Win32Platform::setWindowZOrder(ui::WindowId window, ui::ZOrder order) {
  SetWindowPos(hwnd(window), order == ui::ZOrder::Topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0,
               0, SWP_NOMOVE | SWP_NOSIZE);
}

void Win32Platform::postMessage(ui::WindowId window, std::uint32_t message, std::uintptr_t wParam,
                                std::intptr_t lParam) {
  PostMessageA(hwnd(window), message, wParam, lParam);
}

std::string Win32Platform::lastErrorText() {
  const DWORD code = GetLastError();
  char* buffer = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  // The system allocates the buffer. It is freed with LocalFree whether or not any text came back.
  std::string text = length ? std::string(buffer, length) : std::string();
  if (buffer) LocalFree(buffer);
  // Trims trailing spaces, line breaks and full stops so the text can sit inside a sentence. For
  // example, "Access is denied.\r\n" becomes "Access is denied".
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.')) {
    text.pop_back();
  }
  // A code with no system text still yields a message, such as "System error 1234".
  if (text.empty()) text = "System error " + std::to_string(code);
  return text;
}

void Win32Platform::setControlChecked(ui::WindowId control, bool checked) {
  SendMessageA(hwnd(control), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool Win32Platform::controlChecked(ui::WindowId control) {
  return SendMessageA(hwnd(control), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

std::unique_ptr<ui::Bitmap> Win32Platform::createBitmap() {
  return std::make_unique<DibBitmap>();
}

ui::DrawContext Win32Platform::acquireDrawContext(ui::Bitmap& bitmap) {
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  // Only bitmaps made by createBitmap may be passed. The previous selection is kept so that
  // releaseDrawContext can put it back.
  HGDIOBJ old = SelectObject(mem, static_cast<DibBitmap&>(bitmap).handle());
  return {reinterpret_cast<std::uintptr_t>(screen), reinterpret_cast<std::uintptr_t>(mem),
          reinterpret_cast<std::uintptr_t>(old)};
}

bool Win32Platform::updateLayeredWindow(ui::WindowId window, const ui::DrawContext& dc, int x,
                                        int y, int width, int height,
                                        const ui::BlendFunction& blend) {
  const HWND h = hwnd(window);
  // UpdateLayeredWindow moves the window itself, so the held-moves record is told where the window
  // now is.
  moves_.placed(window, {x, y, x + width, y + height});
  POINT destination{x, y};
  SIZE size{width, height};
  POINT source{0, 0};
  BLENDFUNCTION bf{blend.blendOp, blend.blendFlags, blend.sourceConstantAlpha, blend.alphaFormat};
  if (UpdateLayeredWindow(h, reinterpret_cast<HDC>(dc.screenDC), &destination, &size,
                          reinterpret_cast<HDC>(dc.memDC), &source, 0, &bf, ULW_ALPHA)) {
    return true;
  }
  // The update would have placed the window; without it, the move it carried is made here,
  // so the window still ends where the form says.
  const DWORD error = GetLastError();
  SetWindowPos(h, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  // SetWindowPos may overwrite the thread's error code. Restoring the update's code lets a
  // caller's lastErrorText() describe the failed update.
  SetLastError(error);
  return false;
}

void Win32Platform::releaseDrawContext(const ui::DrawContext& dc) {
  // The old bitmap is selected back before the memory DC is deleted, and the screen DC is released
  // last, the reverse of acquireDrawContext.
  SelectObject(reinterpret_cast<HDC>(dc.memDC), reinterpret_cast<HGDIOBJ>(dc.oldBitmap));
  DeleteDC(reinterpret_cast<HDC>(dc.memDC));
  ReleaseDC(nullptr, reinterpret_cast<HDC>(dc.screenDC));
}

bool Win32Platform::startTimer(ui::Timer& timer, int intervalMs) {
  UINT_PTR timerId;
  // A timer that is started again keeps its id, so SetTimer replaces its running timer instead of
  // adding a second. A new timer takes the next number.
  if (auto it = timerIds_.find(&timer); it != timerIds_.end()) {
    timerId = it->second;
  } else {
    timerId = nextTimerId_++;
  }
  // On failure neither map changes, so a new timer gets no entry, though its number is used up.
  if (!SetTimer(appWindow_, timerId, static_cast<UINT>(intervalMs), nullptr)) return false;
  // Both directions are kept: appProc finds the timer by its id, while stopTimer and a restart
  // find the id by the timer.
  timers_[timerId] = &timer;
  timerIds_[&timer] = timerId;
  return true;
}

void Win32Platform::stopTimer(ui::Timer& timer) {
  auto it = timerIds_.find(&timer);
  // Stopping a timer that is not running does nothing.
  if (it == timerIds_.end()) return;
  KillTimer(appWindow_, it->second);
  timers_.erase(it->second);
  timerIds_.erase(it);
}

bool Win32Platform::dispatch(MSG& msg) {
  if (msg.message == WM_QUIT) {
    // quit_ is what runMessageLoop tests. A quit that processMessages meets therefore makes the
    // main loop return at once.
    quit_ = true;
    return false;
  }
  if (!dialogForms_.empty()) {
    HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    // A message that the dialog manager consumes (Tab, Enter and the like) is neither translated
    // nor dispatched again.
    if (root && dialogForms_.count(root) && IsDialogMessageA(root, &msg)) {
      flushMoves();
      return true;
    }
  }
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
  flushMoves();
  return true;
}

void Win32Platform::processMessages() {
  // Pending means queued before this call: a message stamped later is handled and ends the
  // round. With many flies whose ticks cost more than their interval (a slow display), the
  // queue never runs dry, and the start must still get on with the next fly.
  const DWORD start = GetTickCount();
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // The signed difference of the tick stamps survives the 32-bit wrap. With start at 0xFFFFFFF0
    // and msg.time at 0x10, the difference is +32, so the message counts as later.
    const bool later = static_cast<LONG>(msg.time - start) > 0;
    if (!dispatch(msg) || later) break;
  }
}

void Win32Platform::runMessageLoop() {
  MSG msg;
  while (!quit_) {
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    // GetMessageA returns 0 for WM_QUIT without handing it to dispatch, so quit_ is set here. A
    // negative result is an error; it ends the loop without setting quit_.
    if (got == 0) {
      quit_ = true;
      break;
    }
    if (got < 0) break;
    dispatch(msg);
  }
}

void Win32Platform::quitMessageLoop() {
  // Posts WM_QUIT, which takes effect when runMessageLoop or processMessages retrieves it.
  PostQuitMessage(0);
}

void Win32Platform::exitProcess(int code) {
  ExitProcess(static_cast<UINT>(code));
}

void Win32Platform::messageBox(const std::string& text, const std::string& caption,
                               ui::MessageKind kind) {
  // The box runs its own modal loop, which bypasses dispatch, so held moves are applied before it
  // opens.
  flushMoves();
  // Task-modal with no owner: the system disables every window of this thread while the box
  // is open, so no fly, settings window or the application's window takes input meanwhile.
  UINT flags = MB_OK | MB_SETFOREGROUND | MB_TASKMODAL;
  if (kind == ui::MessageKind::Error) flags |= MB_ICONERROR;
  MessageBoxA(nullptr, text.c_str(), caption.c_str(), flags);
}

ui::Rect Win32Platform::workArea() {
  RECT r{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &r, 0);
  return {r.left, r.top, r.right, r.bottom};
}

ScreenPoint Win32Platform::cursorPos() {
  POINT p{};
  GetCursorPos(&p);
  return {p.x, p.y};
}

std::uint64_t Win32Platform::performanceCounter() {
  LARGE_INTEGER counter{};
  if (!QueryPerformanceCounter(&counter)) return 0;
  return static_cast<std::uint64_t>(counter.QuadPart);
}

std::string Win32Platform::modulePath() {
  char path[MAX_PATH + 1] = {};
  // At most MAX_PATH characters are read, and the returned length, not a terminator, sizes the
  // string.
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, length);
}

std::optional<std::span<const std::uint8_t>> Win32Platform::findResource(const std::string& name) {
  // Type 10 is RT_RCDATA, the raw-data resource type.
  HRSRC info = FindResourceA(instance_, name.c_str(), MAKEINTRESOURCEA(10));
  if (!info) return std::nullopt;
  HGLOBAL loaded = LoadResource(instance_, info);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return std::nullopt;
  // Resource data stays mapped as long as the module is loaded, so the span needs no release.
  return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data),
                                       SizeofResource(instance_, info));
}

void Win32Platform::notifyIcon(ui::TrayAction action, const ui::TrayIconData& data) {
  NOTIFYICONDATAA record{};
  // With the first-version record size, the shell reads only the original fields, including the
  // 64-byte tip. lstrcpynA copies at most 63 characters plus the terminator.
  record.cbSize = NOTIFYICONDATAA_V1_SIZE;
  record.hWnd = hwnd(data.window);
  record.uID = data.id;
  record.uFlags = data.flags;
  record.uCallbackMessage = data.callbackMessage;
  record.hIcon = reinterpret_cast<HICON>(data.icon);
  lstrcpynA(record.szTip, data.tip.c_str(), 64);
  DWORD message = NIM_ADD;
  if (action == ui::TrayAction::Modify) message = NIM_MODIFY;
  if (action == ui::TrayAction::Delete) message = NIM_DELETE;
  Shell_NotifyIconA(message, &record);
}

void Win32Platform::shellExecute(const std::string& verb, const std::string& file,
                                 int showCommand) {
  ShellExecuteA(nullptr, verb.c_str(), file.c_str(), nullptr, nullptr, showCommand);
}

LRESULT CALLBACK Win32Platform::appProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER && self) {
    // The id is the one SetTimer was given. A tick for an id no longer in the map, such as a timer
    // just stopped, is answered with 0.
    auto it = self->timers_.find(wParam);
    if (it != self->timers_.end()) {
      ui::Timer* timer = it->second;
      const LRESULT result = guardedCall([&] {
        timer->fire();
        return LRESULT{0};
      });
      // Ticks also arrive through loops that are not ours (an open popup menu's).
      self->flushMoves();
      return result;
    }
    return 0;
  }
  if (message == WM_CLOSE) {
    // A close on the taskbar button: left to the default, it would destroy this window and
    // with it every form it owns, stranding the process. It is the main form's close.
    if (ui::application) ui::application->nativeCloseRequest();
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK Win32Platform::formProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    // The creation parameter is the Form passed by createWindow. Once it is stored, the lookup
    // below finds the form for this message and every later one.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* form = reinterpret_cast<ui::Form*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (!form || !self) return DefWindowProcA(hwnd, message, wParam, lParam);
  return guardedCall([&] { return self->formMessage(*form, hwnd, message, wParam, lParam); });
}

LRESULT Win32Platform::formMessage(ui::Form& form, HWND hwnd, UINT message, WPARAM wParam,
                                   LPARAM lParam) {
  // Control notifications are offered first; only what controlMessage leaves goes on to the form.
  if (LRESULT result = 0; controlMessage(hwnd, message, wParam, lParam, result)) return result;
  switch (message) {
    case WM_MOUSEMOVE:
      // The coordinates are signed 16-bit client positions, so the casts keep points left of or
      // above the window negative.
      form.nativeMouseMove(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
      return 0;
    case WM_LBUTTONDBLCLK:
      form.nativeDblClick();
      return 0;
    case WM_CONTEXTMENU: {
      POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      // (-1, -1) marks a context menu asked for from the keyboard, with no pointer position, so
      // the cursor's position is used instead.
      if (p.x == -1 && p.y == -1) GetCursorPos(&p);  // from the keyboard
      form.nativeRightClick(p.x, p.y);
      return 0;
    }
    case WM_CLOSE:
      form.nativeCloseRequest();
      return 0;
    case WM_QUERYENDSESSION:
      return form.nativeQueryEndSession() ? TRUE : FALSE;
    case WM_ENDSESSION:
      form.nativeMessage(message, wParam, lParam);
      return 0;
    case WM_MOVE: {
      RECT r;
      GetWindowRect(hwnd, &r);
      form.nativeBoundsChanged({r.left, r.top, r.right, r.bottom});
      // The form records its new bounds, and the default procedure then still handles the move.
      break;
    }
    case WM_NCDESTROY:
      // The form is detached before it is told, so any message that follows goes to the default
      // procedure.
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
      form.nativeDestroyed();
      break;
    default:
      // Private messages from WM_USER up are offered to the form; those it does not claim fall to
      // the default procedure.
      if (message >= WM_USER && form.nativeMessage(message, wParam, lParam)) return 0;
      break;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace zin::win32
