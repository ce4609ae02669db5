/*
 * Drives flyTick, pickMove and freezeFly against RecordingHost, which answers every draw from a
 * script and writes every timer, window, work-area, draw and random request into one ordered log.
 * A tick works on the FlyState it is passed and calls back into the host, so the tests check both
 * the state it leaves and the exact order of those calls. The expected numbers pin down several
 * rules: the step per direction, the limits of -20 and of width or height minus 40, the push-back
 * of 3 pixels per crossed axis, and the order in which pickMove draws heading, idle, steps,
 * direction and delay. The tail of the file pins roundHalfEven, the sprite names and LcgRandom's
 * sequence.
 */
#include "core/fly_behaviour.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "core/random.h"

namespace zin {
namespace {

// Replays scripted draws and records everything the behaviour asks of its window, timer and
// work area, in one log so that the order of the calls can be checked.
class RecordingHost final : public FlyHost, public RandomSource {
 public:
  // Holds the fly by reference so drawFrame can record the sprite name the fly holds at the moment
  // of the draw; the fly must outlive the host.
  explicit RecordingHost(FlyState& fly) : fly_(fly) {}

  // Consumed from the front by next(); script() appends, so several script calls queue up in call
  // order.
  std::deque<int> draws;
  std::vector<int> ranges;  // the n of every R(n), in order
  std::vector<std::string> log;
  // The fly's spriteName at each drawFrame call, which shows what was drawn rather than what the
  // state holds after the tick.
  std::vector<std::string> drawn;
  // Every left passed to setWindowLeft, compared whole by the rounding test.
  std::vector<int> lefts;
  // With these defaults the right limit is 1880 and the bottom limit 1040, as the cases below use.
  int width = 1920;
  int height = 1080;
  int widthReads = 0;
  int heightReads = 0;

  void script(std::initializer_list<int> values) { draws.insert(draws.end(), values); }

  // Returns the next scripted value. An unscripted draw records a failure and returns 0 so the
  // test runs on, and the range check rejects a script no real R(n) could produce.
  int next(int n) override {
    ranges.push_back(n);
    if (draws.empty()) {
      ADD_FAILURE() << "unscripted draw R(" << n << ")";
      return 0;
    }
    const int v = draws.front();
    draws.pop_front();
    EXPECT_TRUE(v >= 0 && v < n) << "scripted " << v << " for R(" << n << ")";
    log.push_back("R" + std::to_string(n) + "=" + std::to_string(v));
    return v;
  }
  // Ignored, so the script alone decides every value.
  void reseed(std::uint32_t) override {}

  // Returns the host itself, so every draw the behaviour makes reaches next() and the log.
  RandomSource& random() override { return *this; }
  // Each read is logged as W or H, so a test can see which limit checks ran and in what order.
  int workAreaWidth() override {
    ++widthReads;
    log.push_back("W");
    return width;
  }
  int workAreaHeight() override {
    ++heightReads;
    log.push_back("H");
    return height;
  }
  void setTimerInterval(int ms) override { log.push_back("interval " + std::to_string(ms)); }
  void setTimerEnabled(bool enabled) override { log.push_back(enabled ? "enable" : "disable"); }
  void setWindowLeft(int left) override {
    lefts.push_back(left);
    log.push_back("left " + std::to_string(left));
  }
  void setWindowTop(int top) override { log.push_back("top " + std::to_string(top)); }
  void drawFrame() override {
    drawn.push_back(fly_.spriteName);
    log.push_back("draw " + fly_.spriteName);
  }

 private:
  FlyState& fly_;
};

// Heading and direction are set equal, as after a move that keeps its heading; the default of 50
// steps keeps multi-tick tests from ending a walk and asking for unscripted draws.
FlyState walkingFly(double x, double y, int direction, int stepsLeft = 50) {
  FlyState fly;
  fly.posX = x;
  fly.posY = y;
  fly.heading = direction;
  fly.direction = direction;
  fly.stepsLeft = stepsLeft;
  return fly;
}

// Draws for a PickMove that picks a walk of 10 steps along the heading after 1 ms.
void scriptPlainWalk(RecordingHost& host, bool newHeading, int heading = 1) {
  // R(8) yields 0 to 7 and the new heading is the draw plus one, so heading 1 is scripted as 0.
  if (newHeading) host.script({heading - 1});
  // R(8)=1 avoids the idle draw that only 0 brings, R(100)=0, R(3)=1 keeps the heading, R(10)=1
  // picks the short delay and R(1000)=0 makes it 1 ms.
  host.script({1, 0, 1, 1, 0});
}

TEST(FlyTick, BounceOffTheLeftEdgePushesBackAndPicksANewHeading) {
  FlyState fly = walkingFly(-19, 300, 8, 40);
  fly.frame = 2;
  RecordingHost host(fly);
  host.script({5, 1, 20, 2, 1, 99});  // heading 6, walk of 30 steps in direction 7, 100 ms

  flyTick(fly, host);

  // Direction 8 steps by (-3, -1.5), so x would reach -22, past the left limit of -20; the
  // push-back adds 3 to x only, giving -19 and 298.5.
  EXPECT_DOUBLE_EQ(fly.posX, -19);
  EXPECT_DOUBLE_EQ(fly.posY, 298.5);
  EXPECT_TRUE(host.drawn.empty());
  // The sprite name and frame advance even though nothing is drawn.
  EXPECT_EQ(fly.spriteName, "8_2");
  EXPECT_EQ(fly.frame, 3);
  EXPECT_EQ(fly.heading, 6);
  EXPECT_EQ(fly.direction, 7);
  EXPECT_EQ(fly.stepsLeft, 30);
  // The window is placed at the old position before the limit test, and the timer is disabled
  // before pickMove(true) draws and enables it again.
  const std::vector<std::string> expected = {
      "interval 10", "left -19", "top 300", "W",     "H",        "disable",      "R8=5",
      "R8=1",        "R100=20",  "R3=2",    "R10=1", "R1000=99", "interval 100", "enable"};
  EXPECT_EQ(host.log, expected);
}

// A step landing exactly on -20, width minus 40 or height minus 40 counts as inside and is drawn.
// Direction 3 steps by (+3, -2): 1877 reaches 1880, which is 1920 minus 40, while 1878 reaches
// 1881 and is pushed back to 1878. In the corner case both axes are past, so (-19, -19) plus
// (-1.5, -3) plus (3, 3) gives (-17.5, -19).
TEST(FlyTick, AStepEndingOnALimitIsInside) {
  struct Case {
    const char* name;
    double x, y;
    int direction;
    int width, height;
    bool drawn;
    double endX, endY;
  } cases[] = {
      {"left limit reached", -17, 500, 8, 1920, 1080, true, -20, 498.5},
      {"top limit reached", 500, -17, 1, 1920, 1080, true, 498.5, -20},
      {"right limit reached", 1877, 500, 3, 1920, 1080, true, 1880, 498},
      {"right limit passed", 1878, 500, 3, 1920, 1080, false, 1878, 498},
      {"bottom limit reached", 500, 997, 5, 1920, 1040, true, 502, 1000},
      {"bottom limit passed", 500, 998, 5, 1920, 1040, false, 502, 998},
      {"top-left corner passed", -19, -19, 1, 1920, 1080, false, -17.5, -19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlyState fly = walkingFly(c.x, c.y, c.direction);
    RecordingHost host(fly);
    host.width = c.width;
    host.height = c.height;
    // Only a fly that is pushed back picks a new move; the empty queue checked below proves it
    // took exactly those draws.
    if (!c.drawn) scriptPlainWalk(host, true);

    flyTick(fly, host);

    EXPECT_EQ(host.drawn.size(), c.drawn ? 1u : 0u);
    EXPECT_DOUBLE_EQ(fly.posX, c.endX);
    EXPECT_DOUBLE_EQ(fly.posY, c.endY);
    EXPECT_TRUE(host.draws.empty());
  }
}

// The left and top tests need no read, so a fly past them shows only the push-back's W and H; past
// the right the test's W comes first, and past the bottom the test's W and H.
TEST(FlyTick, ReadsTheWorkAreaOnlyWhereTheLimitTestGetsTo) {
  // The log shows which reads belong to the test and which to the push-back.
  struct Case {
    const char* name;
    double x, y;
    int direction;
    std::vector<std::string> reads;
  } cases[] = {
      {"inside", 500, 500, 4, {"W", "H", "draw 4_1"}},
      {"past the left limit", -19, 500, 8, {"W", "H", "disable"}},
      {"past the top limit", 500, -19, 1, {"W", "H", "disable"}},
      {"past the right limit", 1879, 500, 3, {"W", "W", "H", "disable"}},
      {"past the bottom limit", 500, 1039, 5, {"W", "H", "W", "H", "disable"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlyState fly = walkingFly(c.x, c.y, c.direction);
    RecordingHost host(fly);
    if (c.reads.back() == "disable") scriptPlainWalk(host, true);

    flyTick(fly, host);

    // The first three entries are always the interval and the window's left and top, which come
    // before any read.
    ASSERT_GE(host.log.size(), 3 + c.reads.size());
    const std::vector<std::string> afterMove(host.log.begin() + 3,
                                             host.log.begin() + 3 + c.reads.size());
    EXPECT_EQ(afterMove, c.reads);
  }
}

// Width 1800 puts the right limit at 1760. Each tick steps 1 to the right and is pushed back 3, a
// net 2 per tick: 1900, 1898, 1896, 1894.
TEST(FlyTick, AFlyLeftOutsideByAShrunkWorkAreaGainsThreePixelsPerAttempt) {
  FlyState fly = walkingFly(1900, 500, 2);
  RecordingHost host(fly);
  host.width = 1800;
  for (double expected : {1898.0, 1896.0, 1894.0}) {
    scriptPlainWalk(host, true, 2);  // keeps walking in direction 2, one pixel right per step
    flyTick(fly, host);
    EXPECT_DOUBLE_EQ(fly.posX, expected);
  }
  EXPECT_TRUE(host.drawn.empty());
}

TEST(FlyTick, WindowPositionsRoundHalvesToEven) {
  struct Case {
    int direction;
    std::vector<int> lefts;
  } cases[] = {
      {1, {100, 98, 97, 96, 94, 92, 91, 90, 88}},
      {4, {100, 102, 105, 108, 110, 112, 115, 118}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction);
    FlyState fly = walkingFly(100, 500, c.direction);
    RecordingHost host(fly);
    // These ticks stay within the 50 steps and the work area, so no move is picked and no draw is
    // scripted.
    for (std::size_t i = 0; i < c.lefts.size(); ++i) flyTick(fly, host);
    EXPECT_EQ(host.lefts, c.lefts);
  }
}

TEST(RoundHalfEven, GoesToTheEvenNeighbourOnAHalf) {
  const std::pair<double, int> cases[] = {{0.5, 0},   {1.5, 2},           {2.5, 2},  {-0.5, 0},
                                          {-1.5, -2}, {-2.5, -2},         {3.25, 3}, {-3.75, -4},
                                          {7.0, 7},   {1e300, 2147483647}};
  // 1e300 is clamped to the largest int.
  for (const auto& [v, expected] : cases) EXPECT_EQ(roundHalfEven(v), expected) << v;
}

// The first tick places the window at (100, 200) and draws, then steps by (+2.5, +1); the second
// places it at 102, half to even, and 201.
TEST(FlyTick, TheShownFrameTrailsThePositionByOneStep) {
  FlyState fly = walkingFly(100, 200, 4);
  RecordingHost host(fly);

  flyTick(fly, host);
  EXPECT_EQ(host.log,
            (std::vector<std::string>{"interval 10", "left 100", "top 200", "W", "H", "draw 4_1"}));
  EXPECT_DOUBLE_EQ(fly.posX, 102.5);
  EXPECT_DOUBLE_EQ(fly.posY, 201);

  host.log.clear();
  flyTick(fly, host);
  ASSERT_GE(host.log.size(), 3u);
  EXPECT_EQ(host.log[1], "left 102");
  EXPECT_EQ(host.log[2], "top 201");
}

// With one step left the tick still draws 3_6 and steps, and the frame wraps from 6 to 1. Then
// pickMove(false) keeps heading 2: R(3)=0 turns the direction to 1 and R(1000)=0 gives a 1 ms
// delay.
TEST(FlyTick, TheLastStepOfAWalkPicksTheNextMoveOnTheSameHeading) {
  FlyState fly = walkingFly(500, 500, 3, 1);
  fly.heading = 2;
  fly.frame = 6;
  RecordingHost host(fly);
  host.script({1, 0, 0, 1, 0});

  flyTick(fly, host);

  EXPECT_EQ(host.drawn, std::vector<std::string>{"3_6"});
  EXPECT_EQ(fly.frame, 1);
  EXPECT_EQ(fly.heading, 2);
  EXPECT_EQ(fly.direction, 1);
  ASSERT_GE(host.log.size(), 9u);
  const std::vector<std::string> tail(host.log.end() - 9, host.log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"draw 3_6", "disable", "R8=1", "R100=0", "R3=0",
                                            "R10=1", "R1000=0", "interval 1", "enable"}));
}

// Twelve idle ticks draw L5_1 to L5_3 and then nine standing 5_2 frames, never move the window,
// and set each interval to 30 plus R(80). When the idle ticks run out, pickMove(false) draws five
// values and the heading stays 5.
TEST(FlyTick, IdleAnimationEndsStandingAndKeepsTheHeading) {
  FlyState fly;
  fly.heading = 5;
  fly.direction = 5;
  fly.idleTicks = 12;
  fly.frame = 6;
  RecordingHost host(fly);
  std::vector<std::string> intervals;
  for (int i = 0; i < 12; ++i) {
    host.script({i * 6});
    intervals.push_back("interval " + std::to_string(30 + i * 6));
  }
  host.script({1, 0, 1, 1, 0});

  for (int i = 0; i < 12; ++i) flyTick(fly, host);

  std::vector<std::string> expected = {"L5_1", "L5_2", "L5_3"};
  expected.insert(expected.end(), 9, "5_2");
  EXPECT_EQ(host.drawn, expected);
  EXPECT_EQ(fly.frame, 3);
  EXPECT_EQ(fly.heading, 5);
  EXPECT_TRUE(host.lefts.empty());
  std::vector<std::string> shownIntervals;
  for (const auto& entry : host.log) {
    if (entry.rfind("interval", 0) == 0) shownIntervals.push_back(entry);
  }
  intervals.push_back("interval 1");  // the start delay of the next move
  EXPECT_EQ(shownIntervals, intervals);
  EXPECT_EQ(host.ranges.size(), 12u + 5u);  // no R(8) for a new heading
  EXPECT_TRUE(host.draws.empty());
}

TEST(FlyTick, ShortIdleAnimationsShowOnlyTheStandingFrame) {
  // With nine idle ticks or fewer, every tick shows the standing frame, the direction then 2.
  for (int ticks : {1, 5, 9}) {
    SCOPED_TRACE(ticks);
    FlyState fly;
    fly.heading = 3;
    fly.direction = 3;
    fly.idleTicks = ticks;
    RecordingHost host(fly);
    for (int i = 0; i < ticks; ++i) host.script({0});
    host.script({1, 0, 1, 1, 0});

    for (int i = 0; i < ticks; ++i) flyTick(fly, host);

    EXPECT_EQ(host.drawn, std::vector<std::string>(static_cast<std::size_t>(ticks), "3_2"));
  }
}

// Worked example: R(8)=3 is not 0, so no idle; R(100)=0 gives 10 steps; R(3)=2 turns heading 8 to
// 9, wrapped to 1; R(10)=4 is not 0, so the delay is R(1000)+1 = 500. R(10)=0 instead gives 1000 +
// R(5000), up to 5999. R(8)=0 brings R(140) as the idle count, and an idle move faces the heading
// whatever R(3) gave.
TEST(PickMove, DrawsInOrderAndInstallsTheMove) {
  struct Case {
    const char* name;
    int heading;
    bool newHeading;
    std::vector<int> draws;
    int endHeading, steps, direction, delay, idle;
  } cases[] = {
      {"worked example, wraps 9 to 1", 8, false, {3, 0, 2, 4, 499}, 8, 10, 1, 500, 0},
      {"wraps 0 to 8", 1, false, {1, 99, 0, 1, 999}, 1, 109, 8, 1000, 0},
      {"R(140) of 0 is a walk", 4, false, {0, 0, 5, 0, 3, 10}, 4, 15, 3, 11, 0},
      {"idle faces the heading", 6, false, {0, 7, 20, 2, 1, 0}, 6, 30, 6, 1, 7},
      {"longest idle", 6, false, {0, 139, 0, 0, 1, 0}, 6, 10, 6, 1, 139},
      {"new heading", 2, true, {4, 1, 0, 1, 1, 0}, 5, 10, 5, 1, 0},
      {"shortest long delay", 3, false, {1, 0, 1, 0, 0}, 3, 10, 3, 1000, 0},
      {"longest long delay", 3, false, {1, 0, 1, 0, 4999}, 3, 10, 3, 5999, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlyState fly;
    fly.heading = c.heading;
    RecordingHost host(fly);
    host.draws.assign(c.draws.begin(), c.draws.end());

    pickMove(fly, host, c.newHeading);

    EXPECT_EQ(fly.heading, c.endHeading);
    EXPECT_EQ(fly.stepsLeft, c.steps);
    EXPECT_EQ(fly.direction, c.direction);
    EXPECT_EQ(fly.idleTicks, c.idle);
    ASSERT_GE(host.log.size(), 2u);
    // pickMove ends by setting the interval and then enabling the timer.
    EXPECT_EQ(host.log.end()[-2], "interval " + std::to_string(c.delay));
    EXPECT_EQ(host.log.back(), "enable");
    EXPECT_TRUE(host.draws.empty());
  }
}

// A new heading adds a leading R(8), R(8)=0 adds R(140), and R(10)=0 replaces R(1000) with
// R(5000).
TEST(PickMove, AsksForTheRangesInOrder) {
  struct Case {
    bool newHeading;
    std::vector<int> draws;
    std::vector<int> ranges;
  } cases[] = {
      {true, {0, 0, 5, 0, 1, 0, 0}, {8, 8, 140, 100, 3, 10, 5000}},
      {false, {1, 0, 1, 1, 0}, {8, 100, 3, 10, 1000}},
  };
  for (const Case& c : cases) {
    FlyState fly;
    fly.heading = 1;
    RecordingHost host(fly);
    host.draws.assign(c.draws.begin(), c.draws.end());
    pickMove(fly, host, c.newHeading);
    EXPECT_EQ(host.ranges, c.ranges);
  }
}

TEST(FlyTick, AFrozenFlyOnlyCountsDown) {
  FlyState fly = walkingFly(500, 500, 4);
  fly.pauseTicks = 17;
  freezeFly(fly);  // 200 ticks, whatever was left
  EXPECT_EQ(fly.pauseTicks, 200);
  RecordingHost host(fly);

  for (int i = 0; i < 200; ++i) flyTick(fly, host);
  // A frozen walking tick logs only the 10 ms interval: no placement, read, draw or step.
  EXPECT_EQ(host.log, std::vector<std::string>(200, "interval 10"));
  EXPECT_DOUBLE_EQ(fly.posX, 500);

  // The 201st tick, the pause spent, draws again.
  flyTick(fly, host);
  EXPECT_EQ(host.drawn, std::vector<std::string>{"4_1"});
}

// Each frozen idle tick still sets 30 plus a fresh R(80), so 0, 40 and 79 give 30, 70 and 109,
// while idleTicks stays at 20.
TEST(FlyTick, AFrozenIdleAnimationDrawsAFreshIntervalEachTick) {
  FlyState fly;
  fly.direction = 2;
  fly.idleTicks = 20;
  fly.pauseTicks = 3;
  RecordingHost host(fly);
  host.script({0, 40, 79});

  for (int i = 0; i < 3; ++i) flyTick(fly, host);

  EXPECT_EQ(host.log, (std::vector<std::string>{"R80=0", "interval 30", "R80=40", "interval 70",
                                                "R80=79", "interval 109"}));
  EXPECT_EQ(fly.idleTicks, 20);
  EXPECT_EQ(fly.pauseTicks, 0);
}

TEST(SpriteNames, NameDirectionAndFrame) {
  EXPECT_EQ(walkingSpriteName(3, 5), "3_5");
  EXPECT_EQ(idleSpriteName(7, 2), "L7_2");
}

TEST(LcgRandom, FollowsTheClassicSequence) {
  // The first draws of R(100) from seed 0 of the generator this one reproduces.
  LcgRandom random;
  std::vector<int> draws;
  for (int i = 0; i < 10; ++i) draws.push_back(random.next(100));
  // Compared exactly, so any change in the generator's step or in how it reduces to a range shows
  // here.
  EXPECT_EQ(draws, (std::vector<int>{0, 3, 86, 20, 27, 67, 31, 16, 37, 42}));
}

TEST(LcgRandom, StaysInRangeAndReplaysAfterAReseed) {
  LcgRandom random(0xDEADBEEF);
  std::vector<int> first;
  for (int i = 0; i < 1000; ++i) {
    const int v = random.next(7);
    ASSERT_TRUE(v >= 0 && v < 7) << v;
    first.push_back(v);
  }
  // A range of 0 or less yields 0; the reseed that follows keeps these calls from affecting the
  // replay.
  EXPECT_EQ(random.next(0), 0);
  EXPECT_EQ(random.next(-5), 0);
  random.reseed(0xDEADBEEF);
  for (int expected : first) ASSERT_EQ(random.next(7), expected);
}

}  // namespace
}  // namespace zin
