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
#include "platform/linux/instance_place.h"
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
  // The claim comes first: a second start needs no Qt, and the first listens at once.
  SingleInstance instance(canonicalDisplay(displayName()));
  // With no program running there are no flies to close and nothing to end.
  const bool onlyForARunningProgram =
      parsed.command && (parsed.command->command == zin::ProgramCommand::Exit ||
                         parsed.command->command == zin::ProgramCommand::CloseAllFlies);
  switch (instance.claim(parsed.command)) {
    case SingleInstance::Outcome::Ours:
      if (onlyForARunningProgram) return 0;
      break;
    case SingleInstance::Outcome::Unreachable:
      if (onlyForARunningProgram) {
        std::fprintf(stderr, "zintara: %s: a running program cannot be reached\n",
                     instance.problem().c_str());
        return 1;
      }
      std::fprintf(stderr, "zintara: %s: other starts of zintara cannot reach this program%s\n",
                   instance.problem().c_str(),
                   instance.holdsClaim() ? "" : ", nor keep another from running beside it");
      break;
    case SingleInstance::Outcome::Done:
      return 0;
    case SingleInstance::Outcome::Ended:
      std::printf("zintara: the running program has ended\n");
      return 0;
    case SingleInstance::Outcome::NotEnded:
      std::fprintf(stderr, "zintara: the running program has not ended in %d seconds\n",
                   SingleInstance::kEndSeconds);
      return 1;
    case SingleInstance::Outcome::Unknown:
      std::fprintf(stderr, "zintara: the running program does not know %s\n",
                   std::string(parsed.command ? parsed.command->option : "").c_str());
      return 1;
    case SingleInstance::Outcome::NoAnswer:
      std::fprintf(stderr, "zintara: the running program does not answer (%s)\n",
                   instance.socketPath().c_str());
      return 1;
  }

  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication qtApp(argc, argv);
  // The program ends by its own roads only, never because its last window closed.
  QApplication::setQuitOnLastWindowClosed(false);
  QGuiApplication::setDesktopFileName(QStringLiteral("zintara"));
  // Requests that come meanwhile wait for the program, through a box about the settings too.
  instance.acceptRequests();

  try {
    auto store = std::make_unique<zin::linux::XdgUserStore>(zin::linux::configHome());
    reportUnusableSettings(*store);
    LinuxPlatform platform(std::move(store), [] { zin::requestProgramEnd(); });
    zin::programOptions.exitDespiteFailedSave = true;
    // Qt ends the process when its display goes away: the settings are saved first.
    std::atexit(zin::saveSettingsBeforeAbruptEnd);
    // A command, this start's or another's, is one message of the program's loop; its `done`
    // goes once what it did is on the display. A plain start shows the settings window.
    // --exit ends the program even while a box is open (no one may be there to answer it);
    // its answer is the program's end, when the connection closes with the process.
    const auto carryOut = [&platform](zin::ProgramCommand command, SingleInstance::Done done) {
      if (command == zin::ProgramCommand::Exit) {
        platform.post([done = std::move(done)] { zin::requestProgramEnd(zin::EndRoad::Exit); },
                      LinuxPlatform::WhileBoxOpen::Run);
        return;
      }
      platform.post([&platform, command, done = std::move(done)] {
        zin::runProgramCommand(command);
        platform.settle();
        done();
      });
    };
    platform.beforeExit = [&instance] { instance.close(); };
    if (parsed.command) carryOut(parsed.command->command, [] {});
    instance.serve([&carryOut](SingleInstance::Request request, SingleInstance::Done done) {
      carryOut(request ? request->command : zin::ProgramCommand::Settings, std::move(done));
    });
    const int code = zin::ZintaraMain();
    instance.close();
    return code;
  } catch (const std::exception& error) {
    instance.close();
    std::fprintf(stderr, "zintara: Application Error: %s\n", error.what());
    QMessageBox::critical(nullptr, QStringLiteral("Application Error"),
                          QString::fromStdString(error.what()));
    return 1;
  }
}
