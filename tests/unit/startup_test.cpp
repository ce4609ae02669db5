// Start, settings and the two orderly ends of the tray program, on the headless back-end.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "app/zintara.h"
#include "app_fixture.h"
#include "core/error.h"
#include "core/settings.h"

namespace zin {
namespace {

using headless::HeadlessExit;
using headless::Key;
using test::AppFixture;

constexpr char kSettings[] = "Software\\ZintaraPro";
constexpr char kRun[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::optional<std::int32_t> dword(const headless::MemoryUserStore& store, const char* key,
                                  const char* name) {
  const auto v = store.value(key, name);
  if (!v || v->type != kRegDword || v->data.size() != 4) return std::nullopt;
  return static_cast<std::int32_t>(v->data[0] | v->data[1] << 8 | v->data[2] << 16 |
                                   v->data[3] << 24);
}

std::optional<std::string> runEntry(const headless::MemoryUserStore& store) {
  const auto v = store.value(kRun, "ZintaraPro");
  if (!v || v->type != kRegSz) return std::nullopt;
  return std::string(v->data.begin(), v->data.end());
}

class Startup : public AppFixture {};

TEST_F(Startup, FirstStartAddsTheTrayIconThenFiveTopmostFlies) {
  createMain()->LoadSettingsAndStart();
  EXPECT_TRUE(p.store.keyExists(kSettings));
  ASSERT_EQ(flyWindows().size(), 5u);
  for (ui::WindowId id : flyWindows()) {
    EXPECT_TRUE(win(id).topmost);
    EXPECT_TRUE(win(id).visible);
  }
  // The icon is there before the first fly.
  ASSERT_GE(p.log.size(), 3u);
  const std::vector<std::string> start(p.log.begin(), p.log.begin() + 3);
  EXPECT_EQ(start, (std::vector<std::string>{"create TfrmMain", "tray add", "create TForm"}));
  ASSERT_EQ(p.trayCalls.size(), 1u);
  const ui::TrayIconData& icon = p.trayCalls[0].data;
  EXPECT_EQ(icon.window, frmMain->handle());
  EXPECT_EQ(icon.id, 1u);
  EXPECT_EQ(icon.flags, 7u);
  EXPECT_EQ(icon.callbackMessage, 1025u);
  EXPECT_EQ(icon.icon, p.smallIcon());
  EXPECT_EQ(icon.tip, "Zintara");
  EXPECT_EQ(LastFly->Form->handle(), flyWindows().back());
  EXPECT_FALSE(win(frmMain->handle()).visible);
  EXPECT_EQ(win(frmMain->handle()).text, "Zintara 1.3");
  EXPECT_EQ(p.store.openKeyCount(), 0u);
}

TEST_F(Startup, StoredValuesSetTheControlsAndTheFlies) {
  struct Case {
    std::int32_t flies;
    std::int32_t onTop;
    std::size_t windows;
    int shown;
    bool topmost;
  } cases[] = {
      {0, 1, 1, 1, true}, {-3, 1, 1, 1, true},   {150, 0, 99, 99, false},
      {7, 2, 7, 7, true}, {99, 1, 99, 99, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flies);
    app = std::make_unique<ui::Application>();
    p.store.setDword(kSettings, "Flies", c.flies);
    p.store.setDword(kSettings, "OnTop", c.onTop);
    p.store.setDword(kSettings, "startup", 0);
    createMain()->LoadSettingsAndStart();
    EXPECT_EQ(flyWindows().size(), c.windows);
    EXPECT_EQ(fieldText(), std::to_string(c.shown));
    EXPECT_EQ(win(frmMain->chbOnTop->handle()).checked, c.onTop != 0);
    EXPECT_FALSE(win(frmMain->chbStartup->handle()).checked);
    EXPECT_EQ(topmostFlags(), std::vector<bool>(c.windows, c.topmost));
  }
}

TEST_F(Startup, ExitRemovesTheIconSavesAndEndsWith255) {
  createMain()->LoadSettingsAndStart();
  openSettings();
  click(frmMain->chbOnTop);
  press(Key::Tab, 2);
  p.type("150");  // typed over the selected count; the field keeps the focus
  try {
    trayMenu("Exit");
    FAIL() << "returned";
  } catch (const HeadlessExit& e) {
    EXPECT_EQ(e.code, 255);
  }
  EXPECT_FALSE(p.trayIconPresent());
  ASSERT_FALSE(p.trayCalls.empty());
  EXPECT_EQ(p.trayCalls.back().data.icon, p.applicationIcon());
  EXPECT_EQ(dword(p.store, kSettings, "OnTop"), 0);
  EXPECT_EQ(dword(p.store, kSettings, "Startup"), 1);
  EXPECT_EQ(dword(p.store, kSettings, "Flies"), 150);
  EXPECT_EQ(runEntry(p.store), p.exePath + std::string(1, '\0'));
  EXPECT_TRUE(flyWindows().empty());
  EXPECT_EQ(app->componentCount(), 0);
}

TEST_F(Startup, CloseRequestSavesAndEndsTheLoopWhateverItsParameters) {
  createMain()->LoadSettingsAndStart();
  openSettings();
  click(frmMain->chbStartup);
  p.store.setString(kRun, "ZintaraPro", "C:\\old\\Zintara.exe");
  p.postMessage(mainWindow(), 1127, 7, 9);
  p.processMessages();
  EXPECT_TRUE(app->terminated());
  EXPECT_TRUE(p.quitRequested());
  EXPECT_FALSE(p.trayIconPresent());
  EXPECT_EQ(dword(p.store, kSettings, "OnTop"), 1);
  EXPECT_EQ(dword(p.store, kSettings, "Startup"), 0);
  EXPECT_EQ(dword(p.store, kSettings, "Flies"), 5);
  EXPECT_FALSE(runEntry(p.store));
  EXPECT_TRUE(p.boxes.empty());
}

TEST_F(Startup, EndOfSessionRunsTheSameCloseQuery) {
  createMain()->LoadSettingsAndStart();
  EXPECT_TRUE(p.queryEndSession());
  EXPECT_FALSE(p.trayIconPresent());
  EXPECT_EQ(dword(p.store, kSettings, "Flies"), 5);
  EXPECT_FALSE(app->terminated());
  // Another program refused the end of the session: the icon comes back.
  p.endSession(false);
  EXPECT_TRUE(p.trayIconPresent());
}

TEST_F(Startup, RefusedSaveIsReportedAndTheProgramStaysReachable) {
  createMain()->LoadSettingsAndStart();
  p.store.refuseWrites("Startup");
  p.store.setDword(kSettings, "Flies", 42);
  p.postMessage(mainWindow(), 1127, 0, 0);
  p.processMessages();
  ASSERT_EQ(p.boxes.size(), 1u);
  EXPECT_EQ(p.boxes[0].text, "Failed to set data for 'Startup'");
  EXPECT_EQ(p.boxes[0].caption, "Zintara");
  EXPECT_EQ(p.boxes[0].kind, ui::MessageKind::Error);
  EXPECT_FALSE(app->terminated());
  EXPECT_TRUE(p.trayIconPresent());
  EXPECT_EQ(dword(p.store, kSettings, "OnTop"), 1);
  EXPECT_EQ(dword(p.store, kSettings, "Flies"), 42);  // not reached
  EXPECT_EQ(flyWindows().size(), 5u);
  // Exit fails the same way and ends nothing.
  trayMenu("Exit");
  ASSERT_EQ(p.boxes.size(), 2u);
  EXPECT_EQ(p.boxes[1].text, "Failed to set data for 'Startup'");
  EXPECT_TRUE(p.trayIconPresent());
  EXPECT_EQ(flyWindows().size(), 5u);
}

// Each show reseeds the generator from the performance counter; with the counter and the clock
// standing still, every fly draws the same name part first. All 99 start, each under a name of
// its own.
TEST_F(Startup, NinetyNineFliesMadeWithinOneTickAllStart) {
  p.counterStep = 0;
  p.store.setDword(kSettings, "Flies", 99);
  createMain()->LoadSettingsAndStart();
  const auto windows = flyWindows();
  ASSERT_EQ(windows.size(), 99u);
  std::set<std::string> names;
  for (ui::WindowId id : windows) {
    std::string name = win(id).text;
    EXPECT_EQ(name.rfind("frmPngFly" + std::to_string(p.tickCount()), 0), 0u) << name;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 99u);
  EXPECT_EQ(std::set<std::uint32_t>(rng.seeds.begin(), rng.seeds.end()).size(), 1u);
  EXPECT_TRUE(p.boxes.empty());
  EXPECT_TRUE(p.trayIconPresent());
  EXPECT_EQ(topmostFlags(), std::vector<bool>(99, true));
}

TEST_F(Startup, ACloseDuringTheStartStopsMakingFlies) {
  p.store.setDword(kSettings, "Flies", 99);
  createMain();
  p.postMessage(mainWindow(), 1127, 0, 0);
  frmMain->LoadSettingsAndStart();
  EXPECT_EQ(flyComponents(), 1);
  EXPECT_TRUE(app->terminated());
  EXPECT_EQ(dword(p.store, kSettings, "Flies"), 99);
}

// The start-up loop reads "Always on top" afresh for every fly: a change made between two
// flies applies to the flies still to come.
TEST_F(Startup, EveryStartFlyReadsAlwaysOnTopAfresh) {
  createMain();
  // While the first fly appears the user double-clicks the tray icon and unchecks the box.
  p.holdInput = true;
  p.postMessage(mainWindow(), 1025, 1, ui::WM_LBUTTONDBLCLK);
  click(frmMain->chbOnTop);
  frmMain->LoadSettingsAndStart();
  EXPECT_EQ(topmostFlags(), (std::vector<bool>{true, false, false, false, false}));
}

// The flies walk within the work area's size measured from the screen's origin: with a
// taskbar 40 pixels high at the top of a 1920 by 1080 screen, up to y = -20 (under the
// taskbar) and down to y = 1000; with a work area narrower than the screen, right to its
// width less 40.
TEST_F(Startup, FliesWalkWithinTheWorkAreasSizeFromTheScreensOrigin) {
  struct Case {
    const char* what;
    ui::Rect work;
    int direction;
    int edge;  // the farthest the fly's window gets on the axis it walks along
  } cases[] = {
      {"up, taskbar at the top", {0, 40, 1920, 1080}, 3, -20},
      {"down, taskbar at the top", {0, 40, 1920, 1080}, 6, 1000},
      {"right, a narrower work area", {0, 0, 1600, 1080}, 4, 1560},
  };
  p.screenW = 1920;
  p.screenH = 1080;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app = std::make_unique<ui::Application>();
    p.store.setDword(kSettings, "Flies", 1);
    p.work = c.work;
    rng.byRange = test::walkingOn(c.direction);
    createMain()->LoadSettingsAndStart();
    ASSERT_EQ(flyWindows().size(), 1u);
    const ui::WindowId fly = flyWindows()[0];
    int farthest = c.direction == 3 ? 1080 : 0;
    for (int ms = 0; ms < 4000; ++ms) {
      p.advance(1);
      const ui::Rect& r = win(fly).bounds;
      if (c.direction == 3) farthest = std::min(farthest, r.top);
      if (c.direction == 6) farthest = std::max(farthest, r.top);
      if (c.direction == 4) farthest = std::max(farthest, r.left);
    }
    EXPECT_EQ(farthest, c.edge);
  }
}

TEST(StartupFailure, WrongTypeEndsTheStartWithTheLastChanceReport) {
  struct Case {
    const char* what;
    std::function<void(headless::MemoryUserStore&)> seed;
    std::string text;
  } cases[] = {
      {"string of 2 bytes", [](auto& s) { s.setString(kSettings, "StartUp", "1"); },
       "Invalid data type for 'StartUp'"},
      {"string of 5 bytes", [](auto& s) { s.setString(kSettings, "StartUp", "True"); },
       "Failed to get data for 'StartUp'"},
      {"binary flies",
       [](auto& s) {
         s.set(kSettings, "FLIES", kRegBinary, {1, 0, 0, 0});
       },
       "Invalid data type for 'Flies'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    headless::HeadlessPlatform p(ZIN_RESOURCES_DIR "/sprites");
    c.seed(p.store);
    EXPECT_EQ(ZintaraMain(), 1);
    ASSERT_EQ(p.boxes.size(), 1u);
    EXPECT_EQ(p.boxes[0].text, c.text);
    EXPECT_EQ(p.boxes[0].caption, "Application Error");
    EXPECT_TRUE(p.trayCalls.empty());
    EXPECT_TRUE(p.windowsNamed("frmPngFly").empty());
  }
}

TEST(StartupFailure, AFlyThatCannotBeMadeLeavesNoTrayIconBehind) {
  headless::HeadlessPlatform p(ZIN_RESOURCES_DIR "/sprites");
  // The system refuses the second fly's window.
  int flies = 0;
  p.refuseWindow = [&](const ui::Form& form) {
    return form.className() == "TForm" && ++flies == 2;
  };
  // The fly made before the failure waits under the box like under any other: its start
  // delay (at most 5999 ms) runs out meanwhile, and its ticks must not draw.
  std::vector<int> drawsUnderTheBox;
  p.onBox = [&](const headless::BoxRecord&) {
    for (ui::WindowId fly : p.windowsNamed("frmPngFly")) {
      const int before = p.window(fly).layeredUpdates;
      p.advance(7000);
      drawsUnderTheBox.push_back(p.window(fly).layeredUpdates - before);
    }
  };
  EXPECT_EQ(ZintaraMain(), 1);
  ASSERT_EQ(p.boxes.size(), 1u);
  EXPECT_EQ(p.boxes[0].caption, "Application Error");
  EXPECT_EQ(p.boxes[0].text, "Error creating window");
  EXPECT_EQ(p.trayCalls.size(), 2u);
  EXPECT_FALSE(p.trayIconPresent());
  ASSERT_FALSE(drawsUnderTheBox.empty());
  for (int draws : drawsUnderTheBox) EXPECT_EQ(draws, 0);
}

}  // namespace
}  // namespace zin
