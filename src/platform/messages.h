// The Windows numbers the program and every back-end share. The program's own code speaks
// Windows messages (the tray's callback carries a mouse message in lParam, the private close
// message arrives like any other); a back-end without them emulates exactly these.
#pragma once

#include <cstdint>

namespace zin::ui {

// Window messages.
inline constexpr std::uint32_t WM_NULL = 0x0000;
inline constexpr std::uint32_t WM_CLOSE = 0x0010;
inline constexpr std::uint32_t WM_QUERYENDSESSION = 0x0011;
inline constexpr std::uint32_t WM_ENDSESSION = 0x0016;
inline constexpr std::uint32_t WM_USER = 0x0400;

// Mouse messages, as the tray's callback passes them in lParam.
inline constexpr std::intptr_t WM_MOUSEMOVE = 0x0200;
inline constexpr std::intptr_t WM_LBUTTONDOWN = 0x0201;
inline constexpr std::intptr_t WM_LBUTTONUP = 0x0202;
inline constexpr std::intptr_t WM_LBUTTONDBLCLK = 0x0203;
inline constexpr std::intptr_t WM_RBUTTONDOWN = 0x0204;
inline constexpr std::intptr_t WM_RBUTTONUP = 0x0205;

// The tray record's flags: which of its fields the shell reads.
inline constexpr std::uint32_t NIF_MESSAGE = 0x1;
inline constexpr std::uint32_t NIF_ICON = 0x2;
inline constexpr std::uint32_t NIF_TIP = 0x4;

// Show commands the program passes through (the web links open maximised).
inline constexpr int SW_SHOWMAXIMIZED = 3;

}  // namespace zin::ui
