// The settings window driven from the keyboard and the mouse on the headless back-end: the
// tab order, the default button, the hidden button and the fly count's field.
#include <gtest/gtest.h>

#include "app_fixture.h"

namespace zin {
namespace {

using headless::Key;
using test::AppFixture;

constexpr char kSettings[] = "Software\\ZintaraPro";

class SettingsWindow : public AppFixture {
 protected:
  SettingsWindow() {
    createMain()->LoadSettingsAndStart();
    openSettings();
  }
  void showAgain() {
    if (!win(mainWindow()).visible) openSettings();
  }
  // The fly count typed afresh, as a person would: a click into the field, the old text
  // taken back with Backspace, the new one typed.
  void retype(const std::string& text) {
    showAgain();
    click(frmMain->sedFly);
    p.type(std::string(fieldText().size(), '\b') + text);
  }
  // What a save writes for the count now (the session's end is asked, then called off).
  std::int32_t savedCount() {
    p.queryEndSession();
    p.endSession(false);
    const auto v = p.store.value(kSettings, "Flies");
    if (!v || v->data.size() != 4) {
      ADD_FAILURE() << "no count saved";
      return 0;
    }
    return static_cast<std::int32_t>(v->data[0] | v->data[1] << 8 | v->data[2] << 16 |
                                     v->data[3] << 24);
  }
};

TEST_F(SettingsWindow, FirstShownWithBothBoxesCheckedAndTheCountFive) {
  EXPECT_TRUE(win(frmMain->chbOnTop->handle()).checked);
  EXPECT_TRUE(win(frmMain->chbStartup->handle()).checked);
  EXPECT_EQ(fieldText(), "5");
  EXPECT_EQ(p.focus(), mainWindow());
}

TEST_F(SettingsWindow, TheHiddenButtonTakesTheKeyboardOnlyAndAddsATopmostFly) {
  click(frmMain->Button1);  // below the client area: the mouse cannot reach it
  EXPECT_EQ(flyWindows().size(), 5u);
  p.press(Key::Tab);
  ASSERT_EQ(p.focusedControl(), frmMain->Button1);
  p.press(Key::Enter);  // the focused button, not the default one
  ASSERT_EQ(flyWindows().size(), 6u);
  EXPECT_TRUE(win(flyWindows().back()).topmost);
  EXPECT_TRUE(win(mainWindow()).visible);
  // A right click on the settings window opens the tray menu.
  answerMenu("Add fly");
  p.rightClick(mainWindow(), 130, 150);
  EXPECT_EQ(flyWindows().size(), 7u);
}

TEST_F(SettingsWindow, TabGoesFromTheHiddenButtonThroughTheGroupToOkAndRound) {
  std::vector<const ui::Control*> forward, backward;
  for (int i = 0; i < 6; ++i) {
    p.press(Key::Tab);
    forward.push_back(p.focusedControl());
  }
  for (int i = 0; i < 5; ++i) {
    p.press(Key::Tab, true);
    backward.push_back(p.focusedControl());
  }
  const TfrmMain& f = *frmMain;
  EXPECT_EQ(forward, (std::vector<const ui::Control*>{f.Button1, f.chbOnTop, f.chbStartup, f.sedFly,
                                                      f.bOK, f.Button1}));
  EXPECT_EQ(backward, (std::vector<const ui::Control*>{f.bOK, f.sedFly, f.chbStartup, f.chbOnTop,
                                                       f.Button1}));
}

// Enter presses OK wherever the focus is in the window, except on the hidden button, which it
// presses instead.
TEST_F(SettingsWindow, EnterPressesOkUnlessTheFocusIsOnTheHiddenButton) {
  const struct {
    const char* focus;
    int tabs;
    bool hidden;
    std::size_t flies;
  } cases[] = {
      {"the window", 0, true, 5}, {"Button1", 1, false, 6}, {"chbOnTop", 2, true, 6},
      {"chbStartup", 3, true, 6}, {"sedFly", 4, true, 6},   {"bOK", 5, true, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.focus);
    if (win(mainWindow()).visible) click(frmMain->bOK);
    openSettings();
    press(Key::Tab, c.tabs);
    p.press(Key::Enter);
    EXPECT_EQ(!win(mainWindow()).visible, c.hidden);
    EXPECT_EQ(flyWindows().size(), c.flies);
  }
}

TEST_F(SettingsWindow, ArrowKeysAndSpinButtonsStepTheCountWithinOneToNinetyNine) {
  const struct {
    const char* typed;
    int delta;
    const char* shown;
  } cases[] = {
      {"5", 1, "6"},     {"5", -1, "4"}, {"99", 1, "99"}, {"1", -1, "1"},
      {"150", -1, "99"}, {"0", 1, "1"},  {"", 1, "2"},    {"-7", 1, "1"},
  };
  for (const bool buttons : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(buttons ? "button " : "key ") + c.typed + " " +
                   std::to_string(c.delta));
      retype(c.typed);
      ASSERT_EQ(fieldText(), c.typed);
      if (buttons) {
        p.activateOtherProgram();  // the buttons take the focus back to their field
        p.spinButton(frmMain->sedFly->handle(), c.delta);
      } else {
        p.press(c.delta > 0 ? Key::Up : Key::Down);
      }
      EXPECT_EQ(fieldText(), c.shown);
      EXPECT_EQ(p.focusedControl(), frmMain->sedFly);
      EXPECT_EQ(savedCount(), std::stoi(c.shown));
    }
  }
}

TEST_F(SettingsWindow, TheFieldTakesDigitsSignsTheSeparatorAndControlCharactersOnly) {
  const struct {
    char separator;
    const char* typed;
    const char* shown;
    int beeps;
  } cases[] = {
      {'.', "1x5", "15", 1},  {'.', "12.5", "12.5", 0}, {',', "1.5", "15", 1},
      {',', "1,5", "1,5", 0}, {'.', "+7", "+7", 0},     {'.', "-3", "-3", 0},
      {'.', "4\r", "4", 1},   {'.', "42\b", "4", 0},    {'.', "a b", "", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    p.decimalSeparator = c.separator;
    retype("");
    const int before = p.beeps;
    p.type(c.typed);
    EXPECT_EQ(fieldText(), c.shown);
    EXPECT_EQ(p.beeps - before, c.beeps);
  }
}

// A count outside 1..99 is settled when the focus moves to another control of the window,
// not when the window hides or another program takes the activation: what was typed is then
// what a save writes.
TEST_F(SettingsWindow, TheCountSettlesOnlyWhenTheFocusMovesWithinTheWindow) {
  const struct {
    const char* road;
    const char* typed;
    std::function<void()> leave;
    const char* shown;
    std::int32_t saved;
  } cases[] = {
      {"Tab", "0", [&] { p.press(Key::Tab); }, "1", 1},
      {"Shift+Tab", "150", [&] { p.press(Key::Tab, true); }, "99", 99},
      {"a click on a check box", "150", [&] { click(frmMain->chbStartup); }, "99", 99},
      {"a click on OK", "150", [&] { click(frmMain->bOK); }, "99", 99},
      {"Enter", "150", [&] { p.press(Key::Enter); }, "150", 150},
      {"another program", "150", [&] { p.activateOtherProgram(); }, "150", 150},
      {"Tab from an empty field", "", [&] { p.press(Key::Tab); }, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.road);
    retype(c.typed);
    c.leave();
    EXPECT_EQ(fieldText(), c.shown);
    EXPECT_EQ(savedCount(), c.saved);
  }
}

}  // namespace
}  // namespace zin
