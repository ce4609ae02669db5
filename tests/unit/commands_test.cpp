// The tray menu, its commands and the settings window, driven as a user would on the
// headless back-end.
#include <gtest/gtest.h>

#include "app/zintara.h"
#include "app_fixture.h"
#include "platform/timer.h"

namespace zin {
namespace {

using headless::HeadlessExit;
using headless::Key;
using test::AppFixture;

constexpr char kSettings[] = "Software\\ZintaraPro";

std::vector<std::string> visibleCaptions(const ui::PopupMenu& menu) {
  std::vector<std::string> captions;
  for (const ui::MenuItem* item : menu.items()) {
    if (item->visible) captions.push_back(item->caption + (item->isDefault ? " (bold)" : ""));
  }
  return captions;
}

class Commands : public AppFixture {
 protected:
  Commands() {
    createMain()->LoadSettingsAndStart();
    p.log.clear();
  }
};

TEST_F(Commands, RightClickOpensTheMenuAtTheCursorAndPostsTheNullMessageOnceItHasClosed) {
  p.cursor = {1250, 790};
  std::vector<std::string> seen;
  int x = 0, y = 0;
  ui::WindowId foregroundWhileOpen = 0;
  const std::size_t postedBefore = p.posted.size();
  std::size_t postedWhileOpen = 0;
  p.menuChooser = [&](ui::PopupMenu& menu, int mx, int my) {
    seen = visibleCaptions(menu);
    x = mx;
    y = my;
    foregroundWhileOpen = p.foreground();
    postedWhileOpen = p.posted.size();
    return 0;
  };
  p.trayEvent(ui::WM_RBUTTONUP);
  EXPECT_EQ(seen, (std::vector<std::string>{"Settings (bold)", "-", "Add fly", "Add 5 flies",
                                            "Close all flies", "-", "About...", "Exit"}));
  EXPECT_EQ(x, 1250);
  EXPECT_EQ(y, 790);
  EXPECT_EQ(foregroundWhileOpen, mainWindow());
  // Once the menu has closed, and only then, the null message goes to the main form.
  EXPECT_EQ(postedWhileOpen, postedBefore);
  ASSERT_EQ(p.posted.size(), postedBefore + 1);
  const headless::MessageRecord& null = p.posted.back();
  EXPECT_EQ(null.window, mainWindow());
  EXPECT_EQ(null.message, 0u);
  EXPECT_EQ(null.wParam, 0u);
  EXPECT_EQ(null.lParam, 0);
  EXPECT_EQ(flyWindows().size(), 5u);
}

// The chosen command is one piece of work: its error is reported, and the menu's caller
// finishes as it would have.
TEST_F(Commands, AChosenCommandsErrorIsReportedAndTheNullMessageStillFollows) {
  p.failTimers = true;
  const std::size_t postedBefore = p.posted.size();
  trayMenu("Add fly");
  ASSERT_EQ(p.boxes.size(), 1u);
  EXPECT_EQ(p.boxes[0].text, "Not enough timers available");
  EXPECT_EQ(p.boxes[0].caption, "Zintara");
  ASSERT_EQ(p.posted.size(), postedBefore + 1);
  EXPECT_EQ(p.posted.back().window, mainWindow());
  EXPECT_EQ(p.posted.back().message, 0u);
  p.failTimers = false;
  const std::size_t flies = flyWindows().size();
  trayMenu("Add fly");
  EXPECT_EQ(flyWindows().size(), flies + 1);
}

TEST_F(Commands, OnlyTheDoubleClickAndTheRightButtonDoAnything) {
  p.menuChooser = [](ui::PopupMenu&, int, int) -> int {
    ADD_FAILURE() << "menu opened";
    return 0;
  };
  for (std::intptr_t event : {ui::WM_MOUSEMOVE, ui::WM_LBUTTONDOWN, ui::WM_LBUTTONUP,
                              ui::WM_RBUTTONDOWN, std::intptr_t{0x206}, std::intptr_t{0x207}}) {
    p.trayEvent(event);
  }
  EXPECT_FALSE(win(mainWindow()).visible);
  EXPECT_TRUE(p.posted.empty());
  openSettings();
  EXPECT_TRUE(win(mainWindow()).visible);
  EXPECT_EQ(p.focus(), mainWindow());
}

TEST_F(Commands, ShowingTheSettingsWindowAgainBringsItToTheFront) {
  openSettings();
  const struct {
    const char* road;
    std::function<void()> show;
  } roads[] = {
      {"double click", [&] { openSettings(); }},
      {"Settings", [&] { trayMenu("Settings"); }},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.road);
    p.activateOtherProgram();
    ASSERT_TRUE(p.inFront(p.otherProgramWindow(), mainWindow()));
    road.show();
    EXPECT_TRUE(win(mainWindow()).visible);
    EXPECT_TRUE(p.inFront(mainWindow(), p.otherProgramWindow()));
  }
}

TEST_F(Commands, MenuAddsTopmostFliesWhateverTheSettingAndOkAppliesItToAll) {
  openSettings();
  click(frmMain->chbOnTop);  // off, and not yet applied
  trayMenu("Add fly");
  for (int i = 0; i < 5; ++i) trayMenu("Add 5 flies");
  ASSERT_EQ(flyWindows().size(), 5u + 1 + 25);
  EXPECT_EQ(LastFly->Form->handle(), flyWindows().back());
  EXPECT_EQ(topmostFlags(), std::vector<bool>(31, true));

  // A hidden fly is reached too, and stays hidden; every fly is owned by the desktop again,
  // whatever owned it meanwhile.
  const ui::WindowId hidden = flyWindows()[2];
  p.doubleClick(hidden, test::kBodyX, test::kBodyY);
  ASSERT_FALSE(win(hidden).visible);
  for (ui::WindowId id : flyWindows()) p.window(id).owner = 0;
  click(frmMain->bOK);
  EXPECT_FALSE(win(mainWindow()).visible);
  EXPECT_EQ(topmostFlags(), std::vector<bool>(31, false));
  EXPECT_FALSE(win(hidden).visible);
  for (ui::WindowId id : flyWindows()) EXPECT_EQ(win(id).owner, p.desktopWindow());

  openSettings();
  press(Key::Tab, 2);
  ASSERT_EQ(p.focusedControl(), frmMain->chbOnTop);
  p.press(Key::Space);
  p.press(Key::Enter);  // the default button: OK
  EXPECT_FALSE(win(mainWindow()).visible);
  EXPECT_EQ(topmostFlags(), std::vector<bool>(31, true));
  // OK writes nothing and neither adds nor removes flies.
  EXPECT_FALSE(p.store.value(kSettings, "OnTop"));
  EXPECT_EQ(flyWindows().size(), 31u);
}

TEST_F(Commands, CloseAllFliesFreesEveryFlyWindowAndNothingElse) {
  p.doubleClick(flyWindows()[1], test::kBodyX, test::kBodyY);  // hidden flies go too
  ASSERT_FALSE(win(flyWindows()[1]).visible);
  (new ui::Form(app.get()))->setName("frmPngFlyNotAFly");  // a form with the prefix is one
  (new ui::Timer(app.get()))->setName("frmPngFly7");       // not a form
  (new ui::Form(app.get()))->setName("xfrmPngFly8");       // the prefix must open the name
  (new ui::Form(app.get()))->setName("FRMPNGFLY9");        // compared with case
  trayMenu("Close all flies");
  EXPECT_TRUE(flyWindows().empty());
  EXPECT_EQ(flyComponents(), 0);
  std::vector<std::string> left;
  for (int i = 0; i < app->componentCount(); ++i) left.push_back(app->component(i)->name());
  EXPECT_EQ(left, (std::vector<std::string>{"frmMain", "frmPngFly7", "xfrmPngFly8", "FRMPNGFLY9"}));
  EXPECT_EQ(p.timerCount(), 0);
  EXPECT_TRUE(p.trayIconPresent());
  trayMenu("Close all flies");  // none left: nothing happens
  EXPECT_EQ(app->componentCount(), 4);
  trayMenu("Add fly");
  ASSERT_EQ(flyWindows().size(), 1u);
  p.advance(7000);
  EXPECT_GT(win(flyWindows()[0]).layeredUpdates, 1);
}

// An error while Add 5 flies is making them ends the command: the flies made stay, and one
// box tells why.
TEST_F(Commands, AFlyThatCannotBeMadeEndsAddFiveFliesKeepingTheOnesMade) {
  trayMenu("Close all flies");
  // The clock stands still within the command, and from the third fly on the generator answers
  // only the first fly's part: that fly's name cannot be made free.
  rng.byRange = [names = 0](int n) mutable {
    if (n != 9999) return 1;
    return names++ == 1 ? 12 : 11;
  };
  trayMenu("Add 5 flies");
  ASSERT_EQ(p.boxes.size(), 1u);
  EXPECT_EQ(p.boxes[0].text,
            "A component named frmPngFly" + std::to_string(p.tickCount()) + "11 already exists");
  EXPECT_EQ(p.boxes[0].caption, "Zintara");
  ASSERT_EQ(flyWindows().size(), 2u);
  for (ui::WindowId id : flyWindows()) {
    EXPECT_TRUE(win(id).visible);
    EXPECT_TRUE(win(id).topmost);
  }
  EXPECT_EQ(flyComponents(), 2);
}

// A fly's own draw opens a box; the user chooses Close all flies from the tray while it is
// open. Whatever road the fly was on, it finishes without touching its freed window or timer
// (the sanitizer suite runs this), and the program goes on.
struct FreedRoad {
  const char* name;
  // Brings a fly made by `addFly` to the road and breaks what its box will report.
  std::function<void(headless::HeadlessPlatform&, test::QueueRandom&,
                     const std::function<void()>& addFly)>
      run;
};

// The draws of a new fly: its name, then heading 4, no idle (or `idle` ticks), 10 steps in
// direction 4, starting 1 ms after the show.
std::deque<int> newFly(int idle = 0) {
  if (idle == 0) return {7, 3, 1, 0, 1, 1, 0};
  return {7, 3, 0, idle, 0, 1, 1, 0};
}

const FreedRoad kFreedRoads[] = {
    {"AWalkingStep",
     [](auto& p, auto& rng, const auto& addFly) {
       rng.scripted = newFly();
       addFly();
       p.failLayeredUpdate = true;
       p.advance(1);
     }},
    {"TheLastStepOfAWalk",
     [](auto& p, auto& rng, const auto& addFly) {
       rng.scripted = newFly();
       addFly();
       p.advance(1 + 8 * 10);  // nine of its ten steps
       p.failLayeredUpdate = true;
       p.advance(10);
     }},
    {"AnIdleTick",
     [](auto& p, auto& rng, const auto& addFly) {
       rng.scripted = newFly(20);
       addFly();
       p.failLayeredUpdate = true;
       p.advance(1);
     }},
    {"TheLastIdleTick",
     [](auto& p, auto& rng, const auto& addFly) {
       rng.scripted = newFly(1);
       addFly();
       p.failLayeredUpdate = true;
       p.advance(1);
     }},
    // A bounce draws nothing; its box is the report of the new start delay that found no
    // timer, shown once the tick has unwound.
    {"ABounceThatFindsNoTimer",
     [](auto& p, auto& rng, const auto& addFly) {
       p.work = {0, 0, p.screenW / 2 + 44, p.screenH};  // room for one step to the right
       rng.scripted = newFly();
       addFly();
       p.advance(1);
       p.failTimers = true;
       p.advance(10);
     }},
    {"TheFirstShow",
     [](auto& p, auto&, const auto& addFly) {
       p.failLayeredUpdate = true;
       addFly();
     }},
};

class FreedDuringItsOwnBox : public Commands, public ::testing::WithParamInterface<FreedRoad> {};

TEST_P(FreedDuringItsOwnBox, FinishesWithoutTouchingWhatWasFreed) {
  trayMenu("Close all flies");
  p.onBox = [&](const headless::BoxRecord&) { trayMenu("Close all flies"); };
  GetParam().run(p, rng, [&] { trayMenu("Add fly"); });
  ASSERT_EQ(p.boxes.size(), 1u);
  EXPECT_EQ(p.boxes[0].caption, "Zintara");
  EXPECT_TRUE(flyWindows().empty());
  EXPECT_EQ(flyComponents(), 0);
  EXPECT_EQ(p.timerCount(), 0);
  EXPECT_EQ(p.openDrawContexts(), 0);

  p.onBox = nullptr;
  p.failLayeredUpdate = false;
  p.failTimers = false;
  p.work = {0, 0, p.screenW, p.screenH};
  trayMenu("Add fly");
  ASSERT_EQ(flyWindows().size(), 1u);
  const int drawn = win(flyWindows()[0]).layeredUpdates;
  p.advance(7000);
  EXPECT_GT(win(flyWindows()[0]).layeredUpdates, drawn);
}

INSTANTIATE_TEST_SUITE_P(Roads, FreedDuringItsOwnBox, ::testing::ValuesIn(kFreedRoads),
                         [](const auto& road) { return std::string(road.param.name); });

TEST_F(Commands, WebPagesOpenMaximizedInTheDefaultBrowser) {
  trayMenu("About...");
  openSettings();
  click(frmMain->lbHomePage);
  click(frmMain->bLike);
  ASSERT_EQ(p.shellCalls.size(), 3u);
  for (const auto& call : p.shellCalls) {
    EXPECT_EQ(call.verb, "open");
    EXPECT_EQ(call.showCommand, 3);
    EXPECT_EQ(call.file.rfind("http://", 0), 0u);
  }
  EXPECT_EQ(p.shellCalls[0].file, p.shellCalls[1].file);
  const auto endsWith = [](const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  };
  EXPECT_TRUE(endsWith(p.shellCalls[0].file, "/rj/")) << p.shellCalls[0].file;
  EXPECT_TRUE(endsWith(p.shellCalls[2].file, "/rj/zintaralikeit.html")) << p.shellCalls[2].file;
}

// What the world outside the program's windows asks for (a command line, a desktop entry's
// action, another copy of the program) is the menu item of the same name, as choosing it.
TEST_F(Commands, EachProgramCommandIsTheMenuItemItNames) {
  std::vector<std::string> names;
  for (const ProgramCommandInfo& info : programCommands()) {
    const ui::MenuItem* item = frmMain->menuItemOf(info.command);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->visible) << info.name;
    EXPECT_EQ(item->caption, info.name);
    names.push_back(item->caption);
  }
  // Every command the user sees in the menu is there, in the menu's order.
  std::vector<std::string> shown;
  for (const ui::MenuItem* item : frmMain->PopupMenu->items()) {
    if (item->visible && !item->isSeparator()) shown.push_back(item->caption);
  }
  EXPECT_EQ(names, shown);

  const auto run = [&](ProgramCommand command) {
    runProgramCommand(command);
    p.processMessages();
  };
  run(ProgramCommand::AddFly);
  EXPECT_EQ(flyWindows().size(), 6u);
  EXPECT_TRUE(win(flyWindows().front()).topmost);
  run(ProgramCommand::AddFiveFlies);
  EXPECT_EQ(flyWindows().size(), 11u);
  run(ProgramCommand::CloseAllFlies);
  EXPECT_TRUE(flyWindows().empty());
  run(ProgramCommand::Settings);
  EXPECT_TRUE(win(mainWindow()).visible);
  run(ProgramCommand::About);
  ASSERT_EQ(p.shellCalls.size(), 1u);
  EXPECT_EQ(p.shellCalls[0].file, kHomePage);
  try {
    run(ProgramCommand::Exit);
    ADD_FAILURE() << "Exit did not end the program";
  } catch (const HeadlessExit& exit) {
    EXPECT_EQ(exit.code, 255);
  }
}

// A signal, the session's end or another copy's --exit ends the program: no one may be
// there to answer a box, so a save that fails ends it too (on stderr, exit code 1).
struct EndCase {
  const char* name;
  EndRoad road;
  bool refused;
  int exitCode;  // 0: the loop ends as after the private close message
};

class EndFromOutside : public AppFixture, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndFromOutside, AlwaysEnds) {
  const EndCase& c = GetParam();
  createMain()->LoadSettingsAndStart();
  if (c.refused) p.store.refuseWrites("Flies");
  int code = 0;
  try {
    requestProgramEnd(c.road);
  } catch (const HeadlessExit& exit) {
    code = exit.code;
  }
  EXPECT_EQ(code, c.exitCode);
  EXPECT_EQ(app->terminated(), c.exitCode == 0);
  EXPECT_TRUE(p.boxes.empty());
  if (c.exitCode == 0) {
    EXPECT_FALSE(p.trayIconPresent());
  }
  EXPECT_TRUE(p.store.value(kSettings, "OnTop"));
  EXPECT_EQ(p.store.value(kSettings, "Flies").has_value(), !c.refused);
}

INSTANTIATE_TEST_SUITE_P(Roads, EndFromOutside,
                         ::testing::Values(EndCase{"Close", EndRoad::Close, false, 0},
                                           EndCase{"CloseRefused", EndRoad::Close, true, 1},
                                           EndCase{"Exit", EndRoad::Exit, false, 255},
                                           EndCase{"ExitRefused", EndRoad::Exit, true, 1}),
                         [](const auto& road) { return std::string(road.param.name); });

// The program a desktop session runs: its menu's Exit ends it even when the save fails,
// after the one box that says so.
TEST_F(Commands, ExitDespiteAFailedSaveWhereTheEntryAsksForIt) {
  programOptions.exitDespiteFailedSave = true;
  p.store.refuseWrites("Startup");
  int code = 0;
  try {
    trayMenu("Exit");
  } catch (const HeadlessExit& exit) {
    code = exit.code;
  }
  programOptions = {};
  EXPECT_EQ(code, 255);
  ASSERT_EQ(p.boxes.size(), 1u);
  EXPECT_EQ(p.boxes[0].text, "Failed to set data for 'Startup'");
}

// The hidden items cannot be reached from the menu the user sees; their commands still
// follow their own rules.
TEST_F(Commands, HiddenItemsToggleTheirMarksOnly) {
  frmMain->pmiOnTop->click();
  EXPECT_FALSE(frmMain->pmiOnTop->checked);
  EXPECT_FALSE(win(mainWindow()).topmost);
  frmMain->pmiOnTop->click();
  EXPECT_TRUE(win(mainWindow()).topmost);
  frmMain->pmiStartUp->click();
  EXPECT_FALSE(frmMain->pmiStartUp->checked);
  EXPECT_TRUE(frmMain->chbStartup->checked());  // no tie to the setting of the same name
}

class CommandsDuringStart : public AppFixture {};

TEST_F(CommandsDuringStart, ExitChosenWhileFliesAppearEndsBeforeTheRest) {
  p.store.setDword(kSettings, "Flies", 99);
  createMain();
  // The shell's callback for a right click, waiting for the start to process messages.
  answerMenu("Exit");
  p.postMessage(mainWindow(), 1025, 1, ui::WM_RBUTTONUP);
  try {
    frmMain->LoadSettingsAndStart();
    FAIL() << "all flies made";
  } catch (const HeadlessExit& e) {
    EXPECT_EQ(e.code, 255);
  }
  EXPECT_EQ(p.windowsOfClass("TForm").size(), 0u);  // the one fly made is gone with the rest
  EXPECT_EQ(std::count(p.log.begin(), p.log.end(), "create TForm"), 1);
  EXPECT_FALSE(p.trayIconPresent());
  EXPECT_TRUE(p.store.value(kSettings, "OnTop"));  // saved on the way out
}

}  // namespace
}  // namespace zin
