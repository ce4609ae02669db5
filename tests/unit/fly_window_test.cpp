// A fly on the headless desktop: its window, its first frame, its draws and its failures.
#include <gtest/gtest.h>
#include <spng.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "app_fixture.h"
#include "core/error.h"
#include "platform/timer.h"
#include "sprite_names.h"

namespace zin {
namespace {

using test::AppFixture;

std::vector<std::uint8_t> spriteFile(const std::string& name) {
  std::ifstream in(std::string(ZIN_RESOURCES_DIR) + "/sprites/" + name + ".png", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// The premultiplied BGRA a layered window must receive for a sprite, worked out here from
// libspng's decode of the file and the plain formula, independently of the program's reader
// and of how its draw walks the pixels.
std::vector<std::uint8_t> expectedFrame(const std::string& name) {
  const auto file = spriteFile(name);
  const std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(0));
  std::size_t size = 0;
  if (!ctx || spng_set_png_buffer(ctx.get(), file.data(), file.size()) != 0 ||
      spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0) {
    ADD_FAILURE() << "libspng cannot read " << name;
    return {};
  }
  std::vector<std::uint8_t> rgba(size);
  if (spng_decode_image(ctx.get(), rgba.data(), size, SPNG_FMT_RGBA8, 0) != 0) {
    ADD_FAILURE() << "libspng cannot decode " << name;
    return {};
  }
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    out.push_back(static_cast<std::uint8_t>(rgba[i + 2] * a / 255));
    out.push_back(static_cast<std::uint8_t>(rgba[i + 1] * a / 255));
    out.push_back(static_cast<std::uint8_t>(rgba[i] * a / 255));
    out.push_back(static_cast<std::uint8_t>(a));
  }
  return out;
}

std::vector<std::string> allSpriteNames() {
  return {std::begin(kSpriteNames), std::end(kSpriteNames)};
}

class FlyWindow : public AppFixture {};

TEST_F(FlyWindow, NewFlyStandsAtTheScreenCentreShowingItsFirstFrame) {
  struct Case {
    int width, height, left, top;
  } cases[] = {{1920, 1080, 960, 540}, {1366, 768, 683, 384}, {1365, 768, 682, 384}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    p.screenW = c.width;
    p.screenH = c.height;
    p.resourceLookups.clear();
    auto* fly = new TFlyForm();
    const headless::WindowRecord& w = win(fly->Form->handle());
    EXPECT_EQ(w.bounds, (ui::Rect{c.left, c.top, c.left + 60, c.top + 60}));
    EXPECT_EQ(fly->state().posX, c.left);
    EXPECT_EQ(fly->state().posY, c.top);
    EXPECT_TRUE(w.visible);
    EXPECT_EQ(w.className, "TForm");
    EXPECT_EQ(w.owner, p.desktopWindow());
    EXPECT_EQ(w.exStyle, ui::kWsExControlParent | ui::kWsExLayered);
    EXPECT_EQ(p.resourceLookups, std::vector<std::string>{"1_1"});
    EXPECT_EQ(w.layeredX, c.left);
    EXPECT_EQ(w.layeredY, c.top);
    EXPECT_EQ(w.blend.sourceConstantAlpha, 255);
    EXPECT_EQ(w.blend.alphaFormat, 1);
    EXPECT_EQ(w.image, expectedFrame("1_1"));
    EXPECT_EQ(p.openDrawContexts(), 0);
    // Waiting out its first start delay (1 to 5999 ms), and off the taskbar.
    const std::optional<int> delay = p.timerInterval(*fly->Timer);
    ASSERT_TRUE(delay);
    EXPECT_GE(*delay, 1);
    EXPECT_LE(*delay, 5999);
    EXPECT_FALSE(win(app->handle()).visible);
  }
  ASSERT_EQ(rng.seeds.size(), 3u);
  EXPECT_EQ(rng.seeds.back(), static_cast<std::uint32_t>(p.counter));  // the last read
}

TEST_F(FlyWindow, EverySpriteIsDrawnExactlyAndZeroAlphaShowsNothing) {
  // Every sprite stores colours in its transparent pixels; premultiplied, they must vanish.
  auto* fly = new TFlyForm();
  for (const std::string& name : allSpriteNames()) {
    fly->state().spriteName = name;
    fly->DrawFrame();
    const auto& image = win(fly->Form->handle()).image;
    ASSERT_EQ(image, expectedFrame(name)) << name;
    int transparent = 0;
    for (std::size_t i = 0; i < image.size(); i += 4) {
      if (image[i + 3] == 0) {
        ++transparent;
        EXPECT_EQ(image[i] | image[i + 1] | image[i + 2], 0) << name << " pixel " << i / 4;
      }
    }
    EXPECT_GT(transparent, 1800) << name;
  }
}

TEST_F(FlyWindow, NameJoinsTheUnsignedTickCountAndTheRandomPart) {
  struct Case {
    std::uint32_t ticks;
    std::function<int(int)> part;  // the answer to the name's draw
    const char* name;
  } cases[] = {
      {812, [](int) { return 46; }, "frmPngFly81246"},
      // Past 2^31 the count must not turn negative; the random part reaches 9998.
      {2147483653u, [](int n) { return n - 1; }, "frmPngFly21474836539998"},
      {0, [](int) { return 0; }, "frmPngFly00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p.ticks = c.ticks;
    bool named = false;
    rng.byRange = [&](int n) {
      if (named) return 1;
      named = true;
      return c.part(n);
    };
    auto* fly = new TFlyForm();
    EXPECT_EQ(fly->Form->name(), c.name);
    EXPECT_EQ(win(fly->Form->handle()).text, c.name);
  }
  rng.byRange = nullptr;
}

// Flies made within one tick share its count; a random part that makes a taken name is drawn
// again, until the name is free.
TEST_F(FlyWindow, ATakenNameDrawsItsRandomPartAgain) {
  std::deque<int> parts;
  int partDraws = 0;
  rng.byRange = [&](int n) {
    if (n != 9999) return 0;
    ++partDraws;
    if (parts.empty()) {
      ADD_FAILURE() << "one name part more than expected";
      return 0;
    }
    const int part = parts.front();
    parts.pop_front();
    return part;
  };
  // Names are compared without regard to case.
  (new ui::Form(app.get()))->setName("FRMPNGFLY81249");
  struct Fly {
    std::uint32_t ticks;     // the clock stands still within each
    std::vector<int> parts;  // the answers to its draws R(9999), in order
    const char* name;
  } flies[] = {
      {812, {46}, "frmPngFly81246"},
      {812, {46, 46, 47}, "frmPngFly81247"},
      {812, {47, 46, 48}, "frmPngFly81248"},
      {812, {49, 50}, "frmPngFly81250"},
      // 8124 with 6 reads as 812 with 46.
      {8124, {6, 7, 8, 9, 1}, "frmPngFly81241"},
  };
  for (const Fly& f : flies) {
    SCOPED_TRACE(f.name);
    p.ticks = f.ticks;
    parts.assign(f.parts.begin(), f.parts.end());
    partDraws = 0;
    TFlyForm* fly = nullptr;
    ASSERT_NO_THROW(fly = new TFlyForm());
    EXPECT_EQ(fly->Form->name(), f.name);
    EXPECT_EQ(partDraws, static_cast<int>(f.parts.size()));
  }
  rng.byRange = nullptr;
  EXPECT_EQ(flyComponents(), 5);
  EXPECT_EQ(flyWindows().size(), 5u);
}

// A generator that keeps answering taken parts is given up on after as many draws as there
// are parts: the name's clash fails the creation then, with the platform's text.
TEST_F(FlyWindow, TakenNameFailsTheCreationAndLeavesNothingBehind) {
  p.ticks = 812;
  rng.scripted = {46};
  new TFlyForm();
  const int components = app->componentCount();
  const auto windows = flyWindows();
  // Names are compared without regard to case.
  (new ui::Form(app.get()))->setName("FRMPNGFLY81247");
  int partDraws = 0;
  rng.byRange = [&](int n) {
    if (n == 9999) ++partDraws;
    return 47;
  };
  try {
    new TFlyForm();
    FAIL() << "created";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "A component named frmPngFly81247 already exists");
  }
  rng.byRange = nullptr;
  EXPECT_EQ(partDraws, 9999);
  EXPECT_EQ(app->componentCount(), components + 1);
  EXPECT_EQ(flyWindows(), windows);
}

TEST_F(FlyWindow, SetOnTopOwnsByTheDesktopAndPicksTheZOrderGroup) {
  auto* fly = new TFlyForm();
  const ui::WindowId id = fly->Form->handle();
  p.setWindowOwner(id, 0);
  fly->SetOnTop(true);
  EXPECT_TRUE(win(id).topmost);
  EXPECT_EQ(win(id).owner, p.desktopWindow());
  const ui::Rect before = win(id).bounds;
  fly->SetOnTop(false);
  EXPECT_FALSE(win(id).topmost);
  EXPECT_EQ(win(id).bounds, before);
}

TEST_F(FlyWindow, WalksAfterItsStartDelayDrawingItsDirection) {
  // PickMove(true) at the show: heading 3, no idle, 10 steps, R(3) 1 keeps direction 3, a
  // short delay of 250 ms.
  rng.scripted = {0, 2, 5, 0, 1, 3, 249};
  auto* fly = new TFlyForm();
  const ui::WindowId id = fly->Form->handle();
  EXPECT_EQ(fly->state().direction, 3);
  p.resourceLookups.clear();
  p.advance(249);
  EXPECT_TRUE(p.resourceLookups.empty());
  p.advance(1);
  EXPECT_EQ(p.resourceLookups, std::vector<std::string>{"3_1"});
  EXPECT_EQ(win(id).bounds.left, 640);
  p.advance(10);
  ASSERT_EQ(p.resourceLookups.size(), 2u);
  EXPECT_EQ(p.resourceLookups.back(), "3_2");
  EXPECT_EQ(win(id).bounds.left, 643);
  EXPECT_EQ(win(id).bounds.top, 398);
  EXPECT_EQ(p.timerInterval(*fly->Timer), 10);
}

TEST_F(FlyWindow, MouseMoveFreezesAndDoubleClickOnlyHides) {
  rng.scripted = {0, 2, 5, 0, 1, 3, 0};
  auto* fly = new TFlyForm();
  const ui::WindowId id = fly->Form->handle();
  p.advance(1);  // the first step
  int draws = win(id).layeredUpdates;
  p.mouseMove(id, 0, 0);  // over a transparent pixel the mouse passes through
  p.advance(10);
  EXPECT_EQ(win(id).layeredUpdates, ++draws);
  p.mouseMove(id, test::kBodyX, test::kBodyY);
  p.advance(200 * 10);
  EXPECT_EQ(win(id).layeredUpdates, draws);
  p.advance(10);
  EXPECT_EQ(win(id).layeredUpdates, ++draws);

  p.doubleClick(id, test::kBodyX, test::kBodyY);
  EXPECT_FALSE(win(id).visible);
  EXPECT_FALSE(win(id).destroyed);
  EXPECT_EQ(flyComponents(), 1);
  p.advance(30);
  EXPECT_EQ(win(id).layeredUpdates, draws + 3);  // still walking, unseen
}

TEST_F(FlyWindow, DrawFailuresAreReportedOncePerCauseAndTheFlyGoesOn) {
  rng.byRange = test::walkingOn(4);
  auto* fly = new TFlyForm();
  const ui::WindowId id = fly->Form->handle();
  p.advance(1);  // walking from here, a step every 10 ms
  struct Case {
    const char* what;
    std::function<void()> breakIt;
    std::function<void()> mendIt;
    std::string text;
    ui::MessageKind kind;
    bool stillDrawn;
  } cases[] = {
      {"layered style refused", [&] { p.failExStyle = true; }, [&] { p.failExStyle = false; },
       p.lastError, ui::MessageKind::Plain, true},
      {"update refused", [&] { p.failLayeredUpdate = true; }, [&] { p.failLayeredUpdate = false; },
       "No!!!!!", ui::MessageKind::Plain, false},
      {"sprite missing", [&] { p.missingResources = allSpriteNames(); },
       [&] { p.missingResources.clear(); },
       "The png image could not be loaded from the resource ID.", ui::MessageKind::Error, false},
      {"sprite damaged",
       [&] {
         for (const auto& name : allSpriteNames()) p.resources[name] = {0x89, 'P', 'N', 'G'};
       },
       [&] { p.resources.clear(); }, "The data is not a PNG image (the PNG signature is missing)",
       ui::MessageKind::Error, false},
      {"sprite with one bit flipped",
       [&] {
         for (const auto& name : allSpriteNames()) {
           auto bytes = spriteFile(name);
           bytes[bytes.size() / 2] ^= 0x10;  // in the compressed image data
           p.resources[name] = bytes;
         }
       },
       [&] { p.resources.clear(); }, "The PNG image is damaged (CRC error in chunk IDAT)",
       ui::MessageKind::Error, false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    p.boxes.clear();
    c.breakIt();
    const int updates = win(id).layeredUpdates;
    p.advance(5 * 10);
    ASSERT_EQ(p.boxes.size(), 1u);
    EXPECT_EQ(p.boxes[0].text, c.text);
    EXPECT_EQ(p.boxes[0].caption, "Zintara");
    EXPECT_EQ(p.boxes[0].kind, c.kind);
    EXPECT_EQ(win(id).layeredUpdates > updates, c.stillDrawn);
    EXPECT_EQ(p.openDrawContexts(), 0);
    c.mendIt();
    const int mended = win(id).layeredUpdates;
    p.advance(10);
    EXPECT_EQ(win(id).layeredUpdates, mended + 1);
  }
}

TEST_F(FlyWindow, AFirstFrameThatCannotBeDrawnIsReportedOnceForAllFlies) {
  p.resources["1_1"] = {0x89, 'P', 'N', 'G'};
  p.store.setDword("Software\\ZintaraPro", "Flies", 99);
  createMain()->LoadSettingsAndStart();
  ASSERT_EQ(p.boxes.size(), 1u);
  EXPECT_EQ(p.boxes[0].caption, "Zintara");
  EXPECT_EQ(p.boxes[0].kind, ui::MessageKind::Error);
  // Each is shown all the same and goes on to its first move.
  const auto flies = flyWindows();
  ASSERT_EQ(flies.size(), 99u);
  for (ui::WindowId id : flies) EXPECT_TRUE(win(id).visible);
  p.resources.clear();
  p.advance(7000);
  for (ui::WindowId id : flies) EXPECT_GT(win(id).layeredUpdates, 0);
}

}  // namespace
}  // namespace zin
