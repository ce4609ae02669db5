// A program on the headless back-end: the application object, the shared fly objects with a
// generator whose draws a test can script, and the real sprites. Tests drive it as a user
// would: through the tray icon, its menu, the settings window's controls and keys, and the
// mouse over the flies.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/fly.h"
#include "app/main_form.h"
#include "core/random.h"
#include "platform/application.h"
#include "platform/form.h"
#include "platform/headless/headless_platform.h"
#include "platform/messages.h"

namespace zin::test {

// Scripted draws first, then `byRange` when a test sets it (the answer for R(n)), then a
// fixed generator; every answer must lie in 0..n-1. Reseeds are recorded.
class QueueRandom final : public RandomSource {
 public:
  std::deque<int> scripted;
  std::function<int(int n)> byRange;
  std::vector<std::uint32_t> seeds;

  int next(int n) override {
    int v;
    if (!scripted.empty()) {
      v = scripted.front();
      scripted.pop_front();
    } else if (byRange) {
      v = byRange(n);
    } else {
      return fallback_.next(n);
    }
    EXPECT_TRUE(v >= 0 && v < n) << v << " for R(" << n << ")";
    return v;
  }
  void reseed(std::uint32_t seed) override {
    seeds.push_back(seed);
    fallback_.reseed(seed);
  }

 private:
  LcgRandom fallback_{42};
};

// Draws that make every new activity a walk of 109 steps in `direction` (its heading too),
// starting 1 ms later.
inline std::function<int(int)> walkingOn(int direction) {
  return [direction, names = 0](int n) mutable {
    switch (n) {
      case 8:
        return direction - 1;  // the heading; then, for the idle draw, 0 only on heading 1
      case 100:
        return 99;
      case 3:
        return 1;  // no wandering
      case 10:
        return 1;  // a short delay...
      case 9999:
        return names++;  // flies made within one millisecond keep apart
      default:
        return 0;  // ...of 1 ms; and a walk after an R(140) of 0
    }
  };
}

// A point on a fly's opaque body, in its window.
inline constexpr int kBodyX = 28;
inline constexpr int kBodyY = 28;

class AppFixture : public ::testing::Test {
 protected:
  AppFixture() : p(ZIN_RESOURCES_DIR "/sprites") {
    initializeFlyUnit();
    flyUnit().random = &rng;
    app = std::make_unique<ui::Application>();
    app->setTitle("Zintara");
  }
  ~AppFixture() override {
    app.reset();
    frmMain = nullptr;
    LastFly = nullptr;
    finalizeFlyUnit();
  }

  // As the entry makes it: hidden, its window there from the start.
  TfrmMain* createMain() {
    frmMain = app->createForm<TfrmMain>();
    frmMain->handle();
    app->showMainForm = false;
    return frmMain;
  }
  ui::WindowId mainWindow() const {
    const auto windows = p.windowsOfClass("TfrmMain");
    return windows.empty() ? 0 : windows.front();
  }

  std::vector<ui::WindowId> flyWindows() const { return p.windowsNamed("frmPngFly"); }
  const headless::WindowRecord& win(ui::WindowId id) const { return p.window(id); }
  int flyComponents() const {
    int n = 0;
    forEachFlyWindow([&](ui::Form&) { ++n; });
    return n;
  }
  std::vector<bool> topmostFlags() const {
    std::vector<bool> flags;
    for (ui::WindowId id : flyWindows()) flags.push_back(win(id).topmost);
    return flags;
  }

  // The user's side.
  void click(const ui::Control* control) { p.click(control->handle()); }
  void press(headless::Key key, int times = 1) {
    for (int i = 0; i < times; ++i) p.press(key);
  }
  // What the settings window's fly count field shows.
  std::string fieldText() const { return win(frmMain->sedFly->handle()).text; }
  void openSettings() { p.trayEvent(ui::WM_LBUTTONDBLCLK); }
  // Answers the next popup menu with its visible item `caption` ("": a click elsewhere).
  void answerMenu(const std::string& caption) {
    p.menuChooser = [caption](ui::PopupMenu& menu, int, int) {
      if (caption.empty()) return 0;
      for (const ui::MenuItem* item : menu.items()) {
        if (item->visible && item->caption == caption) return item->command();
      }
      ADD_FAILURE() << "the menu shows no " << caption;
      return 0;
    };
  }
  // A right click on the tray icon and a click on an item of its menu.
  void trayMenu(const std::string& caption) {
    answerMenu(caption);
    p.trayEvent(ui::WM_RBUTTONUP);
  }

  headless::HeadlessPlatform p;
  QueueRandom rng;
  std::unique_ptr<ui::Application> app;
};

}  // namespace zin::test
