// The entry of the native Linux program: Qt on X11 (XWayland under Wayland, which lets no
// program place its windows), one program per user and display, then the program itself.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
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
    LinuxPlatform platform(std::make_unique<zin::linux::XdgUserStore>(zin::linux::configHome()),
                           zin::requestProgramEnd);
    // A plain start while the program runs shows its settings window.
    const auto run = [&platform](SingleInstance::Request request) {
      const zin::ProgramCommand command =
          request ? request->command : zin::ProgramCommand::Settings;
      platform.post([command] { zin::runProgramCommand(command); });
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
