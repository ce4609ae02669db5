// The Linux back-end's platform-free rules: timers on the Windows tick, the tray's
// activations as the shell's mouse messages, double clicks on a fly, a frame's alpha as the
// rectangles of its shapes, a fly's input region near and far from the pointer, and the
// command line.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/alpha_mask.h"
#include "platform/linux/command_line.h"
#include "platform/linux/double_clicks.h"
#include "platform/linux/input_regions.h"
#include "platform/linux/timer_grid.h"
#include "platform/linux/tray_clicks.h"
#include "platform/messages.h"

namespace zin::linux {
namespace {

constexpr std::int64_t kMs = 1'000'000;
// A stock Windows machine's clock ticks 64 times a second.
constexpr std::int64_t kWindowsTick = 15'625'000;

// Runs the grid from `startNs` until `endNs`, waking exactly at each tick it asks for;
// returns when each key fired.
std::vector<std::pair<const void*, std::int64_t>> run(TimerGrid& grid, std::int64_t endNs) {
  std::vector<std::pair<const void*, std::int64_t>> fired;
  while (auto tick = grid.nextTick()) {
    if (*tick > endNs) break;
    for (const TimerGrid::Due& due : grid.takeDue(*tick)) {
      if (grid.current(due)) fired.emplace_back(due.key, *tick);
    }
  }
  return fired;
}

TEST(TimerGrid, FiresOnTheWindowsTickAtWindowsRates) {
  struct Case {
    int intervalMs;
    int firesPerSecond;  // the ticks of one second that reach the interval after the last
  } cases[] = {
      {10, 64},   // a walking fly: every tick
      {15, 64},   // still below one tick
      {16, 32},   // just over one tick: every second tick
      {30, 32},   // the shortest idle frame
      {32, 21},   // just over two ticks: every third
      {109, 9},   // the longest idle frame: just under seven ticks, so every seventh
      {1000, 1},  // a start delay of a second lands on a tick exactly
  };
  for (const Case& c : cases) {
    TimerGrid grid;
    int key = 0;
    grid.start(&key, c.intervalMs, 0);
    const auto fired = run(grid, 1000 * kMs);
    EXPECT_EQ(static_cast<int>(fired.size()), c.firesPerSecond) << c.intervalMs << " ms";
    for (const auto& [k, at] : fired) {
      EXPECT_EQ(at % kWindowsTick, 0) << "fired between ticks at " << at;
    }
  }
}

TEST(TimerGrid, FirstTickIsTheFirstGridTickAtOrAfterTheDueTime) {
  struct Case {
    std::int64_t startNs;
    int intervalMs;
    std::int64_t firstNs;
  } cases[] = {
      {3 * kMs, 10, kWindowsTick},      // due at 13 ms
      {6 * kMs, 10, 2 * kWindowsTick},  // due at 16 ms, just past the first tick
      {5'625'000, 10, kWindowsTick},    // due exactly on a tick
      {-20 * kMs, 10, 0},               // before the grid's origin: due at -10 ms
  };
  for (const Case& c : cases) {
    TimerGrid grid;
    int key = 0;
    grid.start(&key, c.intervalMs, c.startNs);
    ASSERT_TRUE(grid.nextTick().has_value());
    EXPECT_EQ(*grid.nextTick(), c.firstNs) << c.startNs << " + " << c.intervalMs;
  }
}

TEST(TimerGrid, ALateWakeFiresOnceAndCountsTheIntervalFromThatTick) {
  TimerGrid grid;
  int key = 0;
  grid.start(&key, 10, 0);
  // The program was busy for ten ticks: one tick, not ten.
  const std::int64_t late = 10 * kWindowsTick;
  const auto due = grid.takeDue(late);
  ASSERT_EQ(due.size(), 1u);
  EXPECT_TRUE(grid.takeDue(late).empty());
  EXPECT_EQ(grid.nextTick(), late + kWindowsTick);
}

TEST(TimerGrid, RestartAndStopInsideARoundAreHonoured) {
  TimerGrid grid;
  int a = 0, b = 0, c = 0;
  grid.start(&b, 10, 1 * kMs);
  grid.start(&a, 10, 0);
  grid.start(&c, 10, 2 * kMs);
  const auto due = grid.takeDue(kWindowsTick);
  ASSERT_EQ(due.size(), 3u);
  // Earliest due first.
  EXPECT_EQ(due[0].key, &a);
  EXPECT_EQ(due[1].key, &b);
  EXPECT_EQ(due[2].key, &c);
  // a's handler restarts b with a new interval and stops c: neither fires in this round.
  grid.start(&b, 50, kWindowsTick);
  grid.stop(&c);
  EXPECT_TRUE(grid.current(due[0]));
  EXPECT_FALSE(grid.current(due[1]));
  EXPECT_FALSE(grid.current(due[2]));
  EXPECT_FALSE(grid.running(&c));
  // b now waits its new 50 ms: the fourth tick after the restart.
  const auto fired = run(grid, 6 * kWindowsTick);
  std::vector<std::int64_t> bTicks;
  for (const auto& [key, at] : fired) {
    if (key == &b) bTicks.push_back(at);
  }
  ASSERT_FALSE(bTicks.empty());
  EXPECT_EQ(bTicks.front(), 5 * kWindowsTick);
}

TEST(TrayClicks, ActivationsBecomeTheShellsMouseMessages) {
  constexpr std::intptr_t down = ui::WM_LBUTTONDOWN, up = ui::WM_LBUTTONUP;
  constexpr std::intptr_t dbl = 0x203, rdown = ui::WM_RBUTTONDOWN, rup = 0x205;
  using A = TrayActivation;
  constexpr TrayKind xembed = TrayKind::XEmbed, sni = TrayKind::StatusNotifier;
  struct Step {
    A activation;
    std::int64_t atMs;
  };
  struct Case {
    const char* what;
    TrayKind kind;
    std::vector<Step> steps;
    std::vector<std::intptr_t> messages;
  } cases[] = {
      {"a single click", xembed, {{A::Trigger, 0}}, {down, up}},
      {"XEmbed double click",
       xembed,
       {{A::Trigger, 0}, {A::DoubleClick, 200}},
       {down, up, dbl, up}},
      {"XEmbed double click with a second Trigger",
       xembed,
       {{A::Trigger, 0}, {A::DoubleClick, 200}, {A::Trigger, 210}},
       {down, up, dbl, up}},
      {"a tray that reports a double click as two Triggers",
       xembed,
       {{A::Trigger, 0}, {A::Trigger, 300}},
       {down, up, dbl, up}},
      {"two clicks too far apart",
       xembed,
       {{A::Trigger, 0}, {A::Trigger, 501}},
       {down, up, down, up}},
      {"three quick clicks: a double click, then a click",
       xembed,
       {{A::Trigger, 0}, {A::Trigger, 200}, {A::Trigger, 750}},
       {down, up, dbl, up, down, up}},
      {"a right click", xembed, {{A::Context, 0}}, {rdown, rup}},
      {"a right click between two clicks breaks the pair",
       xembed,
       {{A::Trigger, 0}, {A::Context, 100}, {A::Trigger, 200}},
       {down, up, rdown, rup, down, up}},
      {"the middle button", xembed, {{A::Middle, 0}}, {}},
      // A StatusNotifierItem host delivers no double click: its activation is one.
      {"StatusNotifierItem activation", sni, {{A::Trigger, 0}}, {dbl, up}},
      {"two activations, however close",
       sni,
       {{A::Trigger, 0}, {A::Trigger, 100}, {A::Trigger, 2000}},
       {dbl, up, dbl, up, dbl, up}},
      {"StatusNotifierItem double click", sni, {{A::DoubleClick, 0}}, {dbl, up}},
      {"a host that cannot draw the exported menu asks for one",
       sni,
       {{A::Trigger, 0}, {A::Context, 100}},
       {dbl, up, rdown, rup}},
      {"StatusNotifierItem secondary activation", sni, {{A::Middle, 0}}, {}},
  };
  for (const Case& c : cases) {
    TrayClicks clicks(c.kind, 500);
    std::vector<std::intptr_t> seen;
    for (const Step& s : c.steps) {
      for (std::intptr_t m : clicks.messages(s.activation, s.atMs)) seen.push_back(m);
    }
    EXPECT_EQ(seen, c.messages) << c.what;
  }
}

// The words are what desktop entries, scripts and users type: they must not change unseen.
TEST(CommandLine, OptionsNameTheProgramsCommands) {
  const struct Case {
    const char* option;
    ProgramCommand command;
  } cases[] = {
      {"--settings", ProgramCommand::Settings},
      {"--add-fly", ProgramCommand::AddFly},
      {"--add-5-flies", ProgramCommand::AddFiveFlies},
      {"--close-all-flies", ProgramCommand::CloseAllFlies},
      {"--about", ProgramCommand::About},
      {"--exit", ProgramCommand::Exit},
  };
  ASSERT_EQ(programCommands().size(), std::size(cases));
  const std::string usage = usageText();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    const ParsedCommandLine parsed = parseCommandLine({c.option});
    EXPECT_TRUE(parsed.error.empty()) << parsed.error;
    EXPECT_FALSE(parsed.help || parsed.version);
    ASSERT_NE(parsed.command, nullptr);
    EXPECT_EQ(parsed.command->command, c.command);
    EXPECT_EQ(programCommand(c.command).option, c.option);
    EXPECT_NE(usage.find(std::string("\n  ") + c.option + " "), std::string::npos) << usage;
  }
  const ParsedCommandLine plain = parseCommandLine({});
  EXPECT_EQ(plain.command, nullptr);
  EXPECT_TRUE(plain.error.empty() && !plain.help && !plain.version);
}

TEST(CommandLine, HelpVersionAndMistakes) {
  EXPECT_TRUE(parseCommandLine({"--help"}).help);
  EXPECT_TRUE(parseCommandLine({"-h"}).help);
  EXPECT_TRUE(parseCommandLine({"--version"}).version);
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--add"},
                                              {"settings"},
                                              {"--exit", "--about"},
                                              {""},
                                              {"/s"},
                                              {"--version", "--help"}}) {
    const ParsedCommandLine parsed = parseCommandLine(bad);
    EXPECT_FALSE(parsed.error.empty()) << bad.front();
    EXPECT_FALSE(parsed.help || parsed.version);
    EXPECT_EQ(parsed.command, nullptr);
  }
  EXPECT_EQ(findProgramCommand(""), nullptr);
  // The usage names both of the options that need no program.
  for (const char* option : {"--help", "--version"}) {
    EXPECT_NE(usageText().find(option), std::string::npos) << option;
  }
}

// The pointer reaches every pixel of alpha above 0 (a wing, the faintest shadow); without a
// compositor the outline keeps those of alpha 128 and more.
TEST(AlphaMask, ClassesAndRunsCutAtZeroAndAt128) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> alphas;  // rows of `width`
    int width;
    std::vector<std::uint8_t> classes;
    std::vector<PixelRun> visible;
    std::vector<PixelRun> solid;
  } cases[] = {
      {"the edges of both classes",
       {0, 1, 127, 128, 255, 0},
       6,
       {0, 1, 1, 3, 3, 0},
       {{1, 0, 4}},
       {{3, 0, 2}}},
      {"runs end at a row's end and start again on the next",
       {255, 255, 0, 9},
       2,
       {3, 3, 0, 1},
       {{0, 0, 2}, {1, 1, 1}},
       {{0, 0, 2}}},
      {"a gap splits a run",
       {200, 0, 200, 5},
       4,
       {3, 0, 3, 1},
       {{0, 0, 1}, {2, 0, 2}},
       {{0, 0, 1}, {2, 0, 1}}},
      {"nothing seen", {0, 0, 0}, 3, {0, 0, 0}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int height = static_cast<int>(c.alphas.size()) / c.width;
    // Premultiplied BGRA with a stride wider than the row: only alpha counts.
    const std::ptrdiff_t stride = c.width * 4 + 8;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride * height), 0x77);
    for (int i = 0; i < static_cast<int>(c.alphas.size()); ++i) {
      pixels[static_cast<std::size_t>((i / c.width) * stride + (i % c.width) * 4 + 3)] =
          c.alphas[static_cast<std::size_t>(i)];
    }
    AlphaMask mask;
    classifyAlpha(pixels.data(), c.width, height, stride, mask);
    EXPECT_EQ(mask.width, c.width);
    EXPECT_EQ(mask.height, height);
    EXPECT_EQ(mask.classes, c.classes);
    EXPECT_EQ(runsOf(mask, kVisible), c.visible);
    EXPECT_EQ(runsOf(mask, kSolid), c.solid);
  }
}

TEST(DoubleClicks, ASecondPressNearAndSoonInTheSameWindow) {
  struct Press {
    std::uint32_t window;
    std::uint32_t time;
    int x, y;
    bool doubleClick;
  };
  struct Case {
    const char* what;
    std::vector<Press> presses;
  } cases[] = {
      {"in time and place", {{5, 1000, 10, 10, false}, {5, 1500, 14, 6, true}}},
      {"a third press starts a new pair",
       {{5, 0, 1, 1, false}, {5, 10, 1, 1, true}, {5, 20, 1, 1, false}, {5, 30, 1, 1, true}}},
      {"too late", {{5, 1000, 10, 10, false}, {5, 1501, 10, 10, false}}},
      {"too far", {{5, 0, 10, 10, false}, {5, 10, 15, 10, false}, {5, 20, 15, 14, true}}},
      {"another window", {{5, 0, 1, 1, false}, {6, 10, 1, 1, false}, {6, 20, 1, 1, true}}},
      {"the server's clock wraps", {{5, 0xFFFFFF00u, 1, 1, false}, {5, 0x10, 1, 1, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoubleClicks clicks(500, 4);
    for (const Press& p : c.presses) {
      EXPECT_EQ(clicks.press(p.window, p.time, p.x, p.y), p.doubleClick) << p.time;
    }
  }
  // A window that goes takes its first press with it.
  DoubleClicks clicks(500, 4);
  EXPECT_FALSE(clicks.press(5, 0, 1, 1));
  clicks.forget(5);
  EXPECT_FALSE(clicks.press(5, 10, 1, 1));
}

TEST(InputRegions, ExactNearThePointerUntouchedOrEmptyElsewhereWholeWithoutCompositor) {
  using enum InputRegion;
  struct Case {
    const char* what;
    bool compositing, near;
    InputRegion current;
    bool currentIsShown;
    InputRegion wanted;
  } cases[] = {
      {"no compositor: the outline bounds the input", false, true, Frame, true, Whole},
      {"no compositor, far", false, false, Empty, false, Whole},
      {"no compositor, already whole", false, false, Whole, false, Whole},
      {"near, the shown frame's region", true, true, Frame, true, Frame},
      {"near, an older frame's region", true, true, Frame, false, Frame},
      {"near, emptied while far", true, true, Empty, false, Frame},
      {"near, whole since the compositor came", true, true, Whole, false, Frame},
      {"far, the shown frame's region is kept", true, false, Frame, true, Frame},
      {"far, an older frame's region is emptied", true, false, Frame, false, Empty},
      {"far, empty stays empty", true, false, Empty, false, Empty},
      {"far, whole since the compositor came", true, false, Whole, false, Empty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(wantedInputRegion(c.compositing, c.near, c.current, c.currentIsShown), c.wanted);
  }
}

TEST(InputRegions, ThePointerMayReachAWindowWithinWhatBothMoveMeanwhile) {
  const PixelRect fly{100, 200, 160, 260};
  const int perTick = kFlyStepPerTick + kPointerStepPerTick;
  struct Case {
    const char* what;
    int x, y, ticksOld;
    bool reach;
  } cases[] = {
      {"over the window", 130, 230, 0, true},
      {"on its top-left pixel", 100, 200, 0, true},
      {"just left of the reach", 100 - perTick - 1, 230, 0, false},
      {"at the left edge of the reach", 100 - perTick, 230, 0, true},
      {"at the right edge of the reach", 160 + perTick - 1, 230, 0, true},
      {"just right of the reach", 160 + perTick, 230, 0, false},
      {"just above the reach", 130, 200 - perTick - 1, 0, false},
      {"just below the reach", 130, 260 + perTick, 0, false},
      {"a corner within both reaches", 100 - perTick, 260 + perTick - 1, 0, true},
      {"an older reading reaches further", 100 - 2 * perTick, 230, 1, true},
      {"but not without end", 100 - 2 * perTick - 1, 230, 1, false},
      {"far away", 1000, 700, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pointerMayReach(fly, c.x, c.y, c.ticksOld), c.reach);
  }
}

}  // namespace
}  // namespace zin::linux
