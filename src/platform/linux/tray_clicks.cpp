/*
 * Turns each activation a desktop's tray reports into the mouse messages for the icon's window,
 * remembering when the last single left click and the last double click happened so that one
 * double click is sent however the tray reports it.
 */
#include "platform/linux/tray_clicks.h"

#include "platform/messages.h"

namespace zin::linux {

std::vector<std::intptr_t> TrayClicks::messages(TrayActivation activation, std::int64_t nowMs) {
  // True only when a time was recorded and `nowMs` is at most `doubleClickMs_` after it: with 500,
  // a Trigger at 1000 pairs with one at 1400 but not with one at 1600.
  const auto within = [&](const std::optional<std::int64_t>& then) {
    return then && nowMs - *then <= doubleClickMs_;
  };
  // This path keeps no state.
  if (kind_ == TrayKind::StatusNotifier) {
    switch (activation) {
      case TrayActivation::Trigger:
      case TrayActivation::DoubleClick:
        return {ui::WM_LBUTTONDBLCLK, ui::WM_LBUTTONUP};
      case TrayActivation::Context:
        return {ui::WM_RBUTTONDOWN, ui::WM_RBUTTONUP};
      case TrayActivation::Middle:
        return {};
    }
    return {};
  }
  switch (activation) {
    case TrayActivation::Trigger:
      // Clearing `lastTrigger_` stops a third quick Trigger from making a second double click.
      if (within(lastTrigger_)) {
        lastTrigger_.reset();
        lastDouble_ = nowMs;
        return {ui::WM_LBUTTONDBLCLK, ui::WM_LBUTTONUP};
      }
      // The Trigger a tray may send with the second click of a double click it reported.
      if (within(lastDouble_)) return {};
      lastTrigger_ = nowMs;
      return {ui::WM_LBUTTONDOWN, ui::WM_LBUTTONUP};
    case TrayActivation::DoubleClick:
      if (within(lastDouble_)) return {};
      lastTrigger_.reset();
      lastDouble_ = nowMs;
      return {ui::WM_LBUTTONDBLCLK, ui::WM_LBUTTONUP};
    case TrayActivation::Context:
      // Forgotten so that a left click just after a right click starts a fresh pair.
      lastTrigger_.reset();
      return {ui::WM_RBUTTONDOWN, ui::WM_RBUTTONUP};
    case TrayActivation::Middle:
      return {};
  }
  return {};
}

}  // namespace zin::linux
