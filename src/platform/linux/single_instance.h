// One program per user and display: the first start listens on a socket in the user's
// runtime folder; a later start hands its command to that program and ends.
#pragma once

#include <QLocalServer>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "platform/linux/command_line.h"

namespace zin::x11 {

class SingleInstance {
 public:
  enum class HandOver { Taken, NoneRunning, NoAnswer };

  explicit SingleInstance(const std::string& display);
  ~SingleInstance();

  // Gives `command` to the program already running here.
  HandOver handOver(Command command);
  // This program is the running one from now on; commands that arrive go to `onCommand`.
  void listen(std::function<void(Command)> onCommand);
  void close();

  const QString& path() const { return path_; }

 private:
  QString path_;
  std::unique_ptr<QLocalServer> server_;
  std::function<void(Command)> onCommand_;
};

}  // namespace zin::x11
