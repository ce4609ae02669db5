// The entry of the native Linux program: Qt on X11 (XWayland under Wayland, which lets no
// program place its windows), one program per user and display, then the program itself.
#include <xcb/xcb.h>

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "app/zintara.h"
#include "platform/linux/command_line.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/single_instance.h"
#include "platform/linux/xdg_store.h"

namespace {

// Qt connects to $DISPLAY; one program runs per display.
std::string displayName() {
  return qEnvironmentVariable("DISPLAY").toStdString();
}

// Qt aborts where it finds no display; a desktop program says why and ends.
bool displayReachable() {
  xcb_connection_t* probe = xcb_connect(nullptr, nullptr);
  const bool reachable = xcb_connection_has_error(probe) == 0;
  xcb_disconnect(probe);
  return reachable;
}

// A settings file the program cannot read is left as it is; the user hears why, and that
// the defaults are in force until it is mended.
void reportUnusableSettings(const zin::linux::XdgUserStore& store) {
  const std::string problem = store.settingsProblem();
  if (problem.empty()) return;
  const std::string text = "The settings file " + store.settingsFile() + " cannot be used (" +
                           problem +
                           "). Zintara starts with its default settings, leaves the file as "
                           "it is and cannot save its settings until the file is mended.";
  std::fprintf(stderr, "zintara: %s\n", text.c_str());
  QMessageBox::warning(nullptr, QStringLiteral("Zintara"), QString::fromStdString(text));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zin::linux;
  // What needs no display is answered before Qt looks for one.
  const ParsedCommandLine parsed =
      parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.help) {
    std::fputs(usageText().c_str(), stdout);
    return 0;
  }
  if (parsed.version) {
    std::printf("zintara %s\n", ZIN_VERSION);
    return 0;
  }
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "zintara: %s\n%s", parsed.error.c_str(), usageText().c_str());
    return 2;
  }

  if (!displayReachable()) {
    const std::string display = displayName();
    std::fprintf(stderr, "zintara: cannot open display %s\n",
                 display.empty() ? "(DISPLAY is not set)" : display.c_str());
    return 1;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication qtApp(argc, argv);
  // The program ends by its own roads only, never because its last window closed.
  QApplication::setQuitOnLastWindowClosed(false);
  QGuiApplication::setDesktopFileName(QStringLiteral("zintara"));

  SingleInstance instance(displayName());
  switch (instance.handOver(parsed.command)) {
    case SingleInstance::HandOver::Taken:
      return 0;
    case SingleInstance::HandOver::NoAnswer:
      std::fprintf(stderr, "zintara: the running program does not answer (%s)\n",
                   instance.path().toLocal8Bit().constData());
      return 1;
    case SingleInstance::HandOver::NoneRunning:
      break;
  }
  // With no program running there are no flies to close and nothing to end.
  if (parsed.command && (parsed.command->command == zin::ProgramCommand::Exit ||
                         parsed.command->command == zin::ProgramCommand::CloseAllFlies)) {
    return 0;
  }

  try {
    auto store = std::make_unique<zin::linux::XdgUserStore>(zin::linux::configHome());
    reportUnusableSettings(*store);
    LinuxPlatform platform(std::move(store), [] { zin::requestProgramEnd(); });
    zin::programOptions.exitDespiteFailedSave = true;
    // Qt ends the process when its display goes away: the settings are saved first.
    std::atexit(zin::saveSettingsBeforeAbruptEnd);
    // A plain start while the program runs shows its settings window; --exit ends it even
    // when no one is there to answer a box.
    const auto run = [&platform](SingleInstance::Request request) {
      const zin::ProgramCommand command =
          request ? request->command : zin::ProgramCommand::Settings;
      if (command == zin::ProgramCommand::Exit) {
        platform.post([] { zin::requestProgramEnd(zin::EndRoad::Exit); },
                      LinuxPlatform::WhileBoxOpen::Run);
      } else {
        platform.post([command] { zin::runProgramCommand(command); });
      }
    };
    instance.listen(run);
    platform.beforeExit = [&instance] { instance.close(); };
    if (parsed.command) run(parsed.command);
    const int code = zin::ZintaraMain();
    instance.close();
    return code;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zintara: Application Error: %s\n", error.what());
    QMessageBox::critical(nullptr, QStringLiteral("Application Error"),
                          QString::fromStdString(error.what()));
    return 1;
  }
}
