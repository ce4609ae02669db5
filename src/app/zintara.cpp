#include "app/zintara.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

#include "app/fly.h"
#include "app/main_form.h"
#include "platform/application.h"

namespace zin {

ProgramOptions programOptions;

namespace {

std::optional<EndRoad> pendingEnd;

void tellOnStderr(const std::exception& error) {
  std::fprintf(stderr, "zintara: %s\n", error.what());
}

}  // namespace

void runProgramCommand(ProgramCommand command) {
  if (!frmMain || !ui::application) return;
  frmMain->PopupMenu->choose(frmMain->menuItemOf(command)->command());
}

void requestProgramEnd(EndRoad road) {
  if (!frmMain || !ui::application) {
    pendingEnd = road;
    return;
  }
  try {
    if (road == EndRoad::Close) {
      frmMain->close();
      return;
    }
    frmMain->TrayIcon(2, ui::platform().applicationIcon());
    frmMain->SaveSettings();
  } catch (const std::exception& error) {
    tellOnStderr(error);
    ui::application->halt(1);
  }
  ui::application->halt(255);
}

void saveSettingsBeforeAbruptEnd() {
  if (!frmMain || !ui::application || ui::application->terminated()) return;
  try {
    frmMain->SaveSettings();
  } catch (const std::exception& error) {
    tellOnStderr(error);
  }
}

int ZintaraMain() {
  initializeFlyUnit();
  int exitCode = 0;
  {
    ui::Application app;
    app.setTitle("Zintara");
    try {
      frmMain = app.createForm<TfrmMain>();
      // Its window exists from the start, shown or not: other programs find it by its class
      // to send the private close message, whatever the start went on to do.
      frmMain->handle();
      app.showMainForm = false;
      // After the settings are read, so that the end saves what the user had.
      if (std::exchange(pendingEnd, std::nullopt)) {
        ui::platform().postMessage(frmMain->handle(), WM_CLOSEREQUEST, 0, 0);
      }
      frmMain->LoadSettingsAndStart();
    } catch (const std::exception& error) {
      // The last-chance report. A start that fails after the tray icon was added must not
      // leave the icon behind in the notification area.
      if (frmMain && frmMain->trayIconShown()) {
        frmMain->TrayIcon(2, ui::platform().applicationIcon());
      }
      // Through the application, so that the flies made before the failure wait under it.
      app.messageBox(error.what(), "Application Error", ui::MessageKind::Error);
      exitCode = 1;
    }
    if (exitCode == 0) app.run();
    frmMain = nullptr;
    LastFly = nullptr;
  }
  finalizeFlyUnit();
  return exitCode;
}

}  // namespace zin
