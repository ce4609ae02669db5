// The platform layer's own rules, on the headless back-end: timers, ownership and names,
// closing forms, ticks held back while a box is open, choosing from a popup menu and a
// form's context menu; and the rules every back-end shares: held moves, memory drawing, a
// form's controls, its tab order and its font.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/error.h"
#include "platform/application.h"
#include "platform/controls.h"
#include "platform/form.h"
#include "platform/form_rules.h"
#include "platform/headless/headless_platform.h"
#include "platform/held_moves.h"
#include "platform/memory_drawing.h"
#include "platform/menu.h"
#include "platform/timer.h"

namespace zin::ui {
namespace {

class PlatformLayer : public ::testing::Test {
 protected:
  headless::HeadlessPlatform p;
  Application app;

  Timer* countingTimer(Component* owner, int interval, std::vector<std::uint64_t>& fired) {
    auto* t = new Timer(owner);
    t->setInterval(interval);
    t->setOnTimer([&fired, this] { fired.push_back(p.now()); });
    return t;
  }
};

TEST_F(PlatformLayer, TimerRestartsOnlyWhenItsSettingsChange) {
  std::vector<std::uint64_t> fired;
  Timer* t = countingTimer(&app, 100, fired);
  p.advance(60);
  t->setInterval(50);  // a new value: the count starts again from now
  p.advance(30);
  t->setInterval(50);  // the same value: nothing happens
  p.advance(30);
  EXPECT_EQ(fired, (std::vector<std::uint64_t>{110}));
  t->setEnabled(false);
  p.advance(500);
  t->setInterval(20);  // while disabled, nothing starts
  p.advance(500);
  EXPECT_EQ(fired.size(), 1u);
  t->setEnabled(true);  // counts from the moment it is enabled
  p.advance(45);
  EXPECT_EQ(fired, (std::vector<std::uint64_t>{110, 1140, 1160}));
}

TEST_F(PlatformLayer, NoTimerLeftIsAnErrorAndTheTimerStaysSilent) {
  std::vector<std::uint64_t> fired;
  Timer* t = countingTimer(&app, 100, fired);
  p.failTimers = true;
  try {
    t->setInterval(10);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Not enough timers available");
  }
  p.failTimers = false;
  p.advance(1000);
  EXPECT_TRUE(fired.empty());
  EXPECT_TRUE(t->enabled());
  t->setInterval(20);
  p.advance(20);
  EXPECT_EQ(fired.size(), 1u);
}

TEST_F(PlatformLayer, TicksWaitWhileABoxIsOpen) {
  std::vector<std::uint64_t> fired;
  countingTimer(&app, 10, fired);
  p.onBox = [&](const headless::BoxRecord&) { p.advance(100); };
  app.messageBox("reading", MessageKind::Plain);
  EXPECT_TRUE(fired.empty());
  p.onBox = nullptr;
  p.advance(10);
  EXPECT_EQ(fired.size(), 1u);
}

TEST_F(PlatformLayer, NamesAreUniqueWithoutRegardToCase) {
  auto* a = new Form(&app);
  a->setName("frmPngFly1");
  auto* b = new Form(&app);
  try {
    b->setName("FRMPNGFLY1");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "A component named FRMPNGFLY1 already exists");
  }
  EXPECT_EQ(b->name(), "");
  a->setName("frmPngFly1");  // its own name again is no clash
  b->setName("frmPngFly2");
  EXPECT_EQ(b->caption(), "frmPngFly2");  // an untitled form takes its name as caption
}

TEST_F(PlatformLayer, AnOwnerFreesWhatItOwnsNewestFirst) {
  auto* owner = new Form(&app);
  for (const char* name : {"first", "second", "third"}) {
    auto* f = new Form(owner);
    f->setName(name);
    f->handle();
  }
  auto* timer = new Timer(owner);
  timer->setInterval(10);
  timer->setOnTimer([] {});
  EXPECT_EQ(p.timerCount(), 1);
  delete owner->component(1);  // freeing one leaves the others in order
  EXPECT_EQ(owner->componentCount(), 3);
  EXPECT_EQ(owner->component(1)->name(), "third");
  delete owner;
  std::vector<std::string> freed;
  for (const std::string& line : p.log) {
    if (line.rfind("destroy ", 0) == 0) freed.push_back(line.substr(8));
  }
  EXPECT_EQ(freed, (std::vector<std::string>{"second", "third", "first"}));
  EXPECT_EQ(p.timerCount(), 0);
  EXPECT_EQ(app.componentCount(), 0);
}

TEST_F(PlatformLayer, ClosingHidesAFormButEndsTheApplicationForTheMainForm) {
  auto* main = app.createForm<Form>();
  auto* other = app.createForm<Form>();
  other->show();
  other->close();
  EXPECT_FALSE(other->visible());
  EXPECT_FALSE(app.terminated());

  bool allowed = false;
  main->onCloseQuery = [&](bool& canClose) { canClose = allowed; };
  main->close();
  EXPECT_FALSE(app.terminated());
  allowed = true;
  main->close();
  EXPECT_TRUE(app.terminated());
  EXPECT_TRUE(p.quitRequested());
}

TEST_F(PlatformLayer, ShowRunsOnShowBeforeTheWindowIsVisibleAndReportsItsErrors) {
  auto* form = new Form(&app);
  bool visibleDuringShow = true;
  form->onShow = [&] {
    visibleDuringShow = p.window(form->handle()).visible;
    throw Error("broken show");
  };
  form->show();
  EXPECT_FALSE(visibleDuringShow);
  EXPECT_TRUE(p.window(form->handle()).visible);
  ASSERT_EQ(p.boxes.size(), 1u);
  EXPECT_EQ(p.boxes[0].text, "broken show");
}

// Items of every kind a menu holds, each recording its click.
struct ChoiceMenu {
  explicit ChoiceMenu(Component* owner) : menu(new PopupMenu(owner)) {
    shown = item("shown", "Shown");
    hidden = item("hidden", "Hidden");
    hidden->visible = false;
    disabled = item("disabled", "Disabled");
    disabled->enabled = false;
    separator = item("separator", "-");
    sub = item("sub", "Submenu");
    inSub = item("inSub", "In the submenu", sub);
    hiddenSub = item("hiddenSub", "Hidden submenu");
    hiddenSub->visible = false;
    inHiddenSub = item("inHiddenSub", "In the hidden submenu", hiddenSub);
    disabledSub = item("disabledSub", "Disabled submenu");
    disabledSub->enabled = false;
    inDisabledSub = item("inDisabledSub", "In the disabled submenu", disabledSub);
    toggle = item("toggle", "Toggles");
    toggle->autoCheck = true;
  }
  MenuItem* item(const char* name, const char* caption, MenuItem* parent = nullptr) {
    MenuItem* made = menu->add(name, caption, parent);
    made->onClick = [this, name] { clicked.push_back(name); };
    return made;
  }

  PopupMenu* menu;
  std::vector<std::string> clicked;
  MenuItem *shown, *hidden, *disabled, *separator, *sub, *inSub, *hiddenSub, *inHiddenSub,
      *disabledSub, *inDisabledSub, *toggle;
};

// The same rule whether the item was chosen from the menu at the pointer or from a copy a
// desktop drew: only what the menu offers runs.
TEST_F(PlatformLayer, ChoosingRunsOnlyAnItemTheMenuOffers) {
  ChoiceMenu m(&app);
  const struct Road {
    const char* name;
    std::function<void(int command)> choose;
  } roads[] = {
      {"choose", [&](int command) { m.menu->choose(command); }},
      {"popup",
       [&](int command) {
         p.menuChooser = [command](PopupMenu&, int, int) { return command; };
         m.menu->popup(10, 20, 0);
       }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    m.clicked.clear();
    m.toggle->checked = false;
    for (MenuItem* item : {m.shown, m.hidden, m.disabled, m.separator, m.sub, m.inSub, m.hiddenSub,
                           m.inHiddenSub, m.disabledSub, m.inDisabledSub, m.toggle}) {
      road.choose(item->command());
    }
    road.choose(0);  // nothing chosen
    road.choose(m.toggle->command() + 1);
    EXPECT_EQ(m.clicked, (std::vector<std::string>{"shown", "inSub", "toggle"}));
    EXPECT_TRUE(m.toggle->checked);
    EXPECT_TRUE(p.boxes.empty());
  }
}

TEST_F(PlatformLayer, AChosenItemsErrorIsReportedAndTheProgramGoesOn) {
  app.setTitle("Zintara");
  auto* menu = new PopupMenu(&app);
  MenuItem* broken = menu->add("broken", "Broken");
  broken->onClick = [] { throw Error("the command broke"); };
  menu->choose(broken->command());
  p.menuChooser = [broken](PopupMenu&, int, int) { return broken->command(); };
  bool returned = false;
  app.guarded([&] {
    menu->popup(0, 0, 0);
    returned = true;  // what the caller does once the menu has closed still happens
  });
  EXPECT_TRUE(returned);
  ASSERT_EQ(p.boxes.size(), 2u);
  for (const auto& box : p.boxes) {
    EXPECT_EQ(box.text, "the command broke");
    EXPECT_EQ(box.caption, "Zintara");
    EXPECT_EQ(box.kind, MessageKind::Error);
  }
}

TEST_F(PlatformLayer, AFormsPopupMenuOpensAtARightClickUntilItIsFreed) {
  auto* form = new Form(&app);
  form->setLeft(100);
  form->setTop(50);
  form->show();
  int opened = 0;
  int x = 0, y = 0;
  p.menuChooser = [&](PopupMenu&, int mx, int my) {
    ++opened;
    x = mx;
    y = my;
    return 0;
  };
  p.rightClick(form->handle(), 30, 40);
  EXPECT_EQ(opened, 0);  // a form has no context menu of its own

  ChoiceMenu m(form);
  form->setPopupMenu(m.menu);
  EXPECT_EQ(form->popupMenu(), m.menu);
  p.menuChooser = [&](PopupMenu& menu, int mx, int my) {
    EXPECT_EQ(&menu, m.menu);
    ++opened;
    x = mx;
    y = my;
    return m.shown->command();
  };
  p.rightClick(form->handle(), 30, 40);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(x, 130);
  EXPECT_EQ(y, 90);
  EXPECT_EQ(m.clicked, std::vector<std::string>{"shown"});

  delete m.menu;
  EXPECT_EQ(form->popupMenu(), nullptr);
  p.rightClick(form->handle(), 30, 40);
  EXPECT_EQ(opened, 1);
}

// A fly's tick sets its window's left, then its top, then draws: the two moves wait for the
// draw, which places the window anyway. Other moves go out at once, or at the message's end.
TEST(HeldMoves, ALayeredWindowKeepingItsSizeWaitsForItsUpdate) {
  constexpr WindowId kFly = 7;
  constexpr WindowId kOther = 9;
  using Move = std::tuple<WindowId, int, int>;
  struct Step {
    const char* what;
    WindowId window;
    Rect bounds;
    bool layered;
    bool held;
  } steps[] = {
      {"never updated: nothing known of its size", kFly, {10, 10, 70, 70}, true, false},
      {"a window that is not layered moves now", kOther, {0, 0, 60, 60}, false, false},
      {"same size: held", kFly, {12, 10, 72, 70}, true, true},
      {"again: the later place wins", kFly, {12, 14, 72, 74}, true, true},
      {"a new size goes now, dropping the held move", kFly, {12, 14, 82, 84}, true, false},
      {"the new size is the one kept", kFly, {13, 14, 83, 84}, true, true},
  };
  HeldMoves moves;
  for (const Step& s : steps) {
    EXPECT_EQ(moves.hold(s.window, s.bounds, s.layered), s.held) << s.what;
  }
  std::vector<Move> made;
  moves.flush([&](WindowId w, int x, int y) { made.emplace_back(w, x, y); });
  EXPECT_EQ(made, (std::vector<Move>{{kFly, 13, 14}}));
  EXPECT_TRUE(moves.empty());

  // An update settles what was held; a window forgotten holds nothing.
  EXPECT_TRUE(moves.hold(kFly, {20, 20, 90, 90}, true));
  moves.placed(kFly, {25, 25, 95, 95});
  EXPECT_TRUE(moves.empty());
  EXPECT_TRUE(moves.hold(kFly, {30, 30, 100, 100}, true));
  moves.forget(kFly);
  EXPECT_TRUE(moves.empty());
  EXPECT_FALSE(moves.hold(kFly, {30, 30, 100, 100}, true));
}

TEST(MemoryDrawing, ContextsMapToTheirBitmapUntilGivenBack) {
  MemoryBitmap a, b;
  MemoryDrawContexts contexts(0x100);
  const DrawContext first = contexts.acquire(a);
  const DrawContext second = contexts.acquire(b);
  EXPECT_EQ(first.screenDC, 0x100u);
  EXPECT_NE(first.memDC, second.memDC);
  EXPECT_EQ(contexts.bitmapOf(first), &a);
  EXPECT_EQ(contexts.bitmapOf(second), &b);
  EXPECT_EQ(contexts.open(), 2);
  contexts.release(first);
  EXPECT_EQ(contexts.bitmapOf(first), nullptr);
  EXPECT_EQ(contexts.bitmapOf(second), &b);
  EXPECT_EQ(contexts.open(), 1);
}

TEST(MemoryDrawing, APoisonedBitmapShowsWhatADrawLeftUnwritten) {
  MemoryBitmap poisoned(0xCD), plain;
  for (MemoryBitmap* bitmap : {&poisoned, &plain}) {
    bitmap->setSize(3, 2);
    const BitmapView v = bitmap->pixels();
    EXPECT_EQ(v.width, 3);
    EXPECT_EQ(v.height, 2);
    EXPECT_EQ(v.stride, 12);
    v.bits[0] = 1;
    bitmap->setSize(3, 2);
  }
  EXPECT_EQ(poisoned.pixels().bits[0], 0xCD);
  EXPECT_EQ(poisoned.pixels().bits[23], 0xCD);
  // Plain memory keeps its pixels while the size stays.
  EXPECT_EQ(plain.pixels().bits[0], 1);
  plain.setSize(2, 2);
  EXPECT_EQ(plain.pixels().bits[0], 0);
}

// A dialog like the settings window, made in tab order with controls that take no focus
// among them.
class FormRules : public ::testing::Test {
 protected:
  FormRules() {
    form = new Form(&app);
    first = add(ControlKind::Button, "first", nullptr, 40);
    first->tabStop = true;
    group = add(ControlKind::GroupBox, "group", nullptr, 200);
    check = add(ControlKind::CheckBox, "check", group, 60);
    label = add(ControlKind::Label, "a label", group, 50);
    nested = add(ControlKind::GroupBox, "nested", group, 100);
    inner = add(ControlKind::CheckBox, "inner", nested, 60);
    link = add(ControlKind::Link, "link", nullptr, 40);
    last = add(ControlKind::DefaultButton, "OK", nullptr, 75);
    last->tabStop = true;
  }
  Control* add(ControlKind kind, const std::string& caption, Control* parent, int width) {
    Control* c = kind == ControlKind::CheckBox ? new CheckBox(form, parent)
                                               : new Control(form, kind, parent);
    c->setCaption(caption);
    c->setBounds(0, 0, width, 20);
    return c;
  }

  headless::HeadlessPlatform p;
  Application app;
  Form* form;
  Control *first, *group, *check, *label, *nested, *inner, *link, *last;
};

TEST_F(FormRules, ControlsAndTabOrderFollowTheOrderTheyWereMade) {
  EXPECT_EQ(controlsOf(*form),
            (std::vector<Control*>{first, group, check, label, nested, inner, link, last}));
  EXPECT_TRUE(hasControls(*form));
  EXPECT_FALSE(hasControls(*new Form(&app)));
  // Only tab stops, a group's own where the group is, however deep.
  EXPECT_EQ(tabOrder(*form), (std::vector<Control*>{first, check, inner, last}));
}

TEST_F(FormRules, TheFontShrinksUntilEveryCaptionFitsButNoFurther) {
  // Captions four pixels wide per character at height 11, a pixel less per step down.
  const auto width = [](const Control& c, int height) {
    return static_cast<int>(c.caption().size()) * (height - 7);
  };
  const auto room = [](const Control& c) { return c.bounds().width(); };
  EXPECT_EQ(fittingFontHeight(*form, 11, width, room), 11);
  std::set<std::string> measured;
  const auto counting = [&](const Control& c, int height) {
    measured.insert(c.caption());
    return width(c, height);
  };
  // "a label" (7 characters) gets 25 pixels: 3 a character, so height 10; the button's
  // caption and the group boxes' titles are not measured.
  label->setBounds(0, 0, 25, 20);
  EXPECT_EQ(fittingFontHeight(*form, 11, counting, room), 10);
  EXPECT_EQ(measured, (std::set<std::string>{"check", "a label", "inner", "link"}));
  // Nothing fits: never below three quarters of the design, nor below 7.
  label->setBounds(0, 0, 1, 20);
  EXPECT_EQ(fittingFontHeight(*form, 11, width, room), 8);
  EXPECT_EQ(fittingFontHeight(*form, 8, width, room), 7);
  EXPECT_EQ(fittingFontHeight(*form, 22, width, room), 16);
  EXPECT_TRUE(showsCaptionText(ControlKind::CheckBox));
  EXPECT_FALSE(showsCaptionText(ControlKind::GroupBox));
  EXPECT_FALSE(showsCaptionText(ControlKind::DefaultButton));
}

}  // namespace
}  // namespace zin::ui
