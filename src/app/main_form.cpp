/*
 * Builds the main form in code (its settings controls, the tray menu and the screen-saver input
 * timer) and carries out what the tray and the menu ask for. LoadSettingsAndStart lays the stored
 * settings over the constructor's defaults. In the desktop build it then adds the tray icon and
 * creates the configured number of flies; in the screen-saver build it acts on the command-line
 * argument instead. Fly windows are reached only through forEachFlyWindow, and LastFly just
 * remembers the newest. The icon's presence is tracked in trayIconShown_, so a failed save or a
 * session that goes on can put the icon back.
 */
#include "app/main_form.h"

#include "app/build_switch.h"
#include "app/fly.h"
#include "app/zintara.h"
#include "core/registry.h"
#include "core/settings.h"
#include "platform/application.h"

namespace zin {

TfrmMain* frmMain = nullptr;
TFlyForm* LastFly = nullptr;

namespace {

using ui::SW_SHOWMAXIMIZED;
using ui::WM_ENDSESSION;
using ui::WM_LBUTTONDBLCLK;
using ui::WM_NULL;
using ui::WM_RBUTTONUP;
// Range and default of the fly-count spin edit; the default stays in force when no count is
// stored.
constexpr int kMinFlies = 1;
constexpr int kMaxFlies = 99;
constexpr int kDefaultFlies = 5;
// Milliseconds between the screen saver's checks for input.
constexpr int kKeyWatchInterval = 500;

// Sets name, bounds and caption and returns the same pointer typed as T, so a control can be
// created, placed and assigned in one expression.
template <class T>
T* place(T* control, const char* name, int left, int top, int width, int height,
         const char* caption) {
  control->setName(name);
  control->setBounds(left, top, width, height);
  control->setCaption(caption);
  return control;
}

}  // namespace

TfrmMain::TfrmMain(ui::Component* owner) : ui::Form(owner) {
  setName("frmMain");
  setCaption("Zintara " ZIN_VERSION);
  setBorderStyle(ui::BorderStyle::Single);
  setLeft(527);
  setTop(339);
  setClientSize(280, 169);

  // Created in tab order: the hidden button first, then the group with its three controls,
  // then OK. The labels and the picture button take no focus.
  using ui::ControlKind;
  Button1 = place(new ui::Control(this, ControlKind::Button), "Button1", 8, 200, 41, 25, "Button1");
  Button1->tabStop = true;
  GroupBox1 = place(new ui::Control(this, ControlKind::GroupBox), "GroupBox1", 8, 4, 265, 125,
                    " Settings ");
  chbOnTop = place(new ui::CheckBox(this, GroupBox1), "chbOnTop", 16, 32, 97, 17, "Always on top");
  chbStartup =
      place(new ui::CheckBox(this, GroupBox1), "chbStartup", 16, 56, 105, 17, "Load on startup");
  Label1 = place(new ui::Control(this, ControlKind::Label, GroupBox1), "Label1", 16, 88, 105, 13,
                 "Number of flies at start");
  sedFly = place(new ui::SpinEdit(this, GroupBox1, kMinFlies, kMaxFlies, kDefaultFlies), "sedFly",
                 128, 80, 49, 22, "");
  lbHomePage = place(new ui::Control(this, ControlKind::Link), "lbHomePage", 8, 144, 112, 13,
                     "More fun program...");
  bLike = place(new ui::Control(this, ControlKind::SpeedButton), "bLike", 136, 136, 53, 25, "");
  bOK = place(new ui::Control(this, ControlKind::DefaultButton), "bOK", 198, 136, 75, 25, "OK");
  bOK->tabStop = true;
  // Both boxes start checked; LoadSettingsAndStart replaces these only where a stored value
  // exists.
  chbOnTop->setChecked(true);
  chbStartup->setChecked(true);

  Button1->onClick = [this] { Button1Click(); };
  lbHomePage->onClick = [this] { lbHomePageClick(); };
  bLike->onClick = [this] { bLikeClick(); };
  bOK->onClick = [this] { bOKClick(); };
  onShow = [this] { FormShow(); };
  onCloseQuery = [this](bool& canClose) { FormCloseQuery(canClose); };

  createMenu();
  // The tray's menu is also the settings window's context menu.
  setPopupMenu(PopupMenu);

  // Stays disabled until examineArgument starts a screen-saver run.
  TimerKeyb = new ui::Timer(this);
  TimerKeyb->setName("TimerKeyb");
  TimerKeyb->setEnabled(false);
  TimerKeyb->setInterval(kKeyWatchInterval);
  TimerKeyb->setOnTimer([this] { TimerKeybTimer(); });
}

void TfrmMain::createMenu() {
  PopupMenu = new ui::PopupMenu(this);
  PopupMenu->setName("PopupMenu");
  ui::PopupMenu& m = *PopupMenu;
  // The left double-click on the tray icon calls Settings1Click directly, the same handler as this
  // default item.
  Settings1 = m.add("Settings1", "Settings");
  Settings1->isDefault = true;
  Settings1->onClick = [this] { Settings1Click(); };
  // An advertisement for another product, kept in the menu but never shown.
  pmiDownload = m.add("pmiDownload", "Download");
  pmiDownload->visible = false;
  ui::MenuItem* software =
      m.add("Software1", std::string(22, ' ') + ">>> Software <<<", pmiDownload);
  software->enabled = false;
  m.add("N3", "-", pmiDownload);
  // Both items open the same page; the caption is chosen by the name's first letter, so Moths1
  // gets the moths caption.
  for (const char* name : {"Moths1", "DownloadMoths1"}) {
    ui::MenuItem* item =
        m.add(name, name[0] == 'M' ? "Moths on the desktop" : "Download Moths", pmiDownload);
    item->onClick = [this] { openWebPage(kOtherProductPage); };
  }
  N1 = m.add("N1", "-");
  N1->visible = false;
  // Hidden like N1 above it; pmiOnTopClick changes the main form's own z-order from this item's
  // checked state, not the flies'.
  pmiOnTop = m.add("pmiOnTop", "OnTop");
  pmiOnTop->visible = false;
  pmiOnTop->checked = true;
  pmiOnTop->autoCheck = true;
  pmiOnTop->onClick = [this] { pmiOnTopClick(); };
  pmiStartUp = m.add("pmiStartUp", "Load on startup");
  pmiStartUp->visible = false;
  pmiStartUp->checked = true;
  pmiStartUp->autoCheck = true;
  pmiStartUp->onClick = [this] { pmiStartUpClick(); };
  N2 = m.add("N2", "-");
  pmiAdd = m.add("pmiAdd", "Add fly");
  pmiAdd->onClick = [this] { pmiAddClick(); };
  Add5flies1 = m.add("Add5flies1", "Add 5 flies");
  Add5flies1->onClick = [this] { Add5flies1Click(); };
  Closeallflies1 = m.add("Closeallflies1", "Close all flies");
  Closeallflies1->onClick = [this] { Closeallflies1Click(); };
  N4 = m.add("N4", "-");
  pmiAbout = m.add("pmiAbout", "About...");
  pmiAbout->onClick = [this] { pmiAboutClick(); };
  pmiExit = m.add("pmiExit", "Exit");
  pmiExit->onClick = [this] { pmiExitClick(); };
}

ui::MenuItem* TfrmMain::menuItemOf(ProgramCommand command) const {
  switch (command) {
    case ProgramCommand::Settings:
      return Settings1;
    case ProgramCommand::AddFly:
      return pmiAdd;
    case ProgramCommand::AddFiveFlies:
      return Add5flies1;
    case ProgramCommand::CloseAllFlies:
      return Closeallflies1;
    case ProgramCommand::About:
      return pmiAbout;
    case ProgramCommand::Exit:
      return pmiExit;
  }
  // Reached only for a value outside the enum's named cases; it falls back to Settings instead of
  // null, so runProgramCommand can use the result without a check.
  return Settings1;
}

void TfrmMain::LoadSettingsAndStart() {
  {
    Registry registry(ui::platform().userStore());
    const StoredSettings stored = readStoredSettings(registry);
    // Each stored value is optional; a missing one keeps the constructor's default, so with no
    // stored count 5 flies are made.
    if (stored.startup) chbStartup->setChecked(*stored.startup);
    if (stored.onTop) chbOnTop->setChecked(*stored.onTop);
    if (stored.flies) sedFly->setValue(*stored.flies);
  }
  if constexpr (ScreenSaverMode) {
    examineArgument();
  } else {
    // Action 1 adds the icon and sets trayIconShown_.
    TrayIcon(1, ui::platform().smallIcon());
    createFlies(sedFly->value());
  }
}

void TfrmMain::examineArgument() {
  switch (saverAction(firstArgument(ui::platform().commandLine()))) {
    case SaverAction::Close:
      close();
      break;
    case SaverAction::Configure:
      show();
      break;
    case SaverAction::Run:
      // The start position is the reference TimerKeybTimer compares against, taken before any fly
      // appears.
      StartCursorPos = ui::platform().cursorPos();
      createFlies(sedFly->value());
      TimerKeyb->setEnabled(true);
      break;
    case SaverAction::Idle:
      break;
  }
}

void TfrmMain::createFlies(int count) {
  // A close that arrives while flies are still being made ends the start: flies made after
  // it would only flash up and vanish with the program.
  for (int i = 0; i < count && !ui::application->terminated(); ++i) {
    LastFly = new TFlyForm();
    LastFly->SetOnTop(chbOnTop->checked());
    // Running messages after each fly lets a queued close request end the loop. With 5 to make and
    // the close handled after the second, only 2 flies are made.
    ui::application->processMessages();
  }
}

void TfrmMain::SaveSettings() {
  Registry registry(ui::platform().userStore());
  writeSettings(registry, {chbOnTop->checked(), chbStartup->checked(), sedFly->value()});
  if constexpr (!ScreenSaverMode) {
    // The screen-saver build never writes the auto-start entry; FormShow hides its startup box
    // too.
    writeAutoStart(registry, chbStartup->checked(), ui::platform().modulePath());
  }
}

void TfrmMain::TrayIcon(int action, std::uintptr_t icon) {
  ui::TrayAction what;
  switch (action) {
    case 1:
      what = ui::TrayAction::Add;
      break;
    case 2:
      what = ui::TrayAction::Delete;
      break;
    case 3:
      what = ui::TrayAction::Modify;
      break;
    // Any other action returns before the platform is called and leaves trayIconShown_ unchanged.
    default:
      return;
  }
  ui::TrayIconData data;
  data.window = handle();
  // Id 1 names the single icon for add, delete and modify alike. The tray reports mouse events as
  // WM_TRAYNOTIFY, with the mouse message in lParam.
  data.id = 1;
  data.flags = ui::NIF_MESSAGE | ui::NIF_ICON | ui::NIF_TIP;
  data.callbackMessage = WM_TRAYNOTIFY;
  data.icon = icon;
  data.tip = "Zintara";
  ui::platform().notifyIcon(what, data);
  // Only add and delete change the flag; a modify leaves it as it was.
  if (what == ui::TrayAction::Add) trayIconShown_ = true;
  if (what == ui::TrayAction::Delete) trayIconShown_ = false;
}

template <class F>
void TfrmMain::withIconRestoredOnFailure(F&& work) {
  // For example, the icon is shown, the work deletes it, then SaveSettings throws: the icon is
  // added back and the exception still propagates.
  const bool hadIcon = trayIconShown_;
  try {
    work();
  } catch (...) {
    if (hadIcon && !trayIconShown_) TrayIcon(1, ui::platform().smallIcon());
    throw;
  }
}

// canClose is never changed here; an exception from the save leaves this handler with the icon
// already restored.
void TfrmMain::FormCloseQuery(bool&) {
  withIconRestoredOnFailure([this] {
    if constexpr (!ScreenSaverMode) TrayIcon(2, ui::platform().applicationIcon());
    SaveSettings();
  });
}

void TfrmMain::pmiExitClick() {
  try {
    withIconRestoredOnFailure([this] {
      if constexpr (!ScreenSaverMode) TrayIcon(2, ui::platform().applicationIcon());
      SaveSettings();
    });
  } catch (const std::exception& error) {
    // By default the failure propagates, halt is skipped, and the program keeps running with its
    // icon back. With exitDespiteFailedSave the error is reported and the program halts anyway.
    if (!programOptions.exitDespiteFailedSave) throw;
    ui::application->handleException(error);
  }
  ui::application->halt(255);
}

void TfrmMain::WMTrayNotify(std::intptr_t lParam) {
  // The menu opens where the cursor is when the notification is handled.
  const ScreenPoint cursor = ui::platform().cursorPos();
  if (lParam == WM_LBUTTONDBLCLK) {
    Settings1Click();
  } else if (lParam == WM_RBUTTONUP) {
    // The usual tray-menu steps: making the form foreground lets the menu close when the user
    // clicks elsewhere, and the posted null message follows the menu's return.
    ui::platform().setForegroundWindow(handle());
    PopupMenu->popup(cursor.x, cursor.y, handle());
    ui::platform().postMessage(handle(), WM_NULL, 0, 0);
  }
}

void TfrmMain::pmiAddClick() {
  // Flies added from the menu are always put on top, whatever the settings box says, unlike those
  // from createFlies.
  LastFly = new TFlyForm();
  LastFly->SetOnTop(true);
}

void TfrmMain::Add5flies1Click() {
  for (int i = 0; i < 5; ++i) pmiAddClick();
}

void TfrmMain::Closeallflies1Click() {
  CloseAllFlies();
}

void CloseAllFlies() {
  // forEachFlyWindow allows its visitor to free the form, so each fly window can be deleted while
  // the walk goes on.
  forEachFlyWindow([](ui::Form& form) { delete &form; });
}

void TfrmMain::pmiOnTopClick() {
  ui::platform().setWindowZOrder(handle(),
                                 pmiOnTop->checked ? ui::ZOrder::Topmost : ui::ZOrder::NotTopmost);
}

void TfrmMain::openWebPage(const char* address) {
  ui::platform().shellExecute("open", address, SW_SHOWMAXIMIZED);
}

void TfrmMain::FormShow() {
  ui::platform().setFocus(handle());
  if constexpr (ScreenSaverMode) chbStartup->setVisible(false);
}

void TfrmMain::bOKClick() {
  if constexpr (ScreenSaverMode) close();
  SetFliesOnTop(chbOnTop->checked());
  hide();
}

void TfrmMain::SetFliesOnTop(bool topmost) {
  ui::Platform& p = ui::platform();
  forEachFlyWindow([&](ui::Form& form) {
    const ui::WindowId window = form.handle();
    // Each fly window is first owned by the desktop window, then set on top or not according to
    // the box.
    p.setWindowOwner(window, p.desktopWindow());
    p.setWindowZOrder(window, topmost ? ui::ZOrder::Topmost : ui::ZOrder::NotTopmost);
  });
}

void TfrmMain::TimerKeybTimer() {
  const ScreenPoint now = ui::platform().cursorPos();
  const bool input = saverInputSeen(StartCursorPos, now,
                                    [](int key) { return ui::platform().asyncKeyState(key); });
  if (input) close();
}

bool TfrmMain::handleMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  switch (message) {
    case WM_TRAYNOTIFY:
      WMTrayNotify(lParam);
      // True marks the message as handled; false lets the form's default processing run.
      return true;
    case WM_CLOSEREQUEST:
      WMCloseRequest();
      return true;
    case WM_ENDSESSION:
      // The session goes on after all (another program refused to end it): the close query
      // already removed the icon, so put it back.
      if (wParam == 0 && !ScreenSaverMode && !trayIconShown_) {
        TrayIcon(1, ui::platform().smallIcon());
      }
      // Still false, so the default handling of the session end runs after the icon is restored.
      return false;
    default:
      return false;
  }
}

}  // namespace zin
