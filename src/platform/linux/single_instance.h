// One program per user and display: the first start listens on a socket in the user's
// runtime folder; a later start hands its command to that program and ends.
#pragma once

#include <QLocalServer>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "platform/linux/command_line.h"

namespace zin::linux {

class SingleInstance {
 public:
  enum class HandOver { Taken, NoneRunning, NoAnswer };

  explicit SingleInstance(const std::string& display);
  ~SingleInstance();

  // A command for the running program: one of its table's, or null for a plain start.
  using Request = const ProgramCommandInfo*;

  // Gives `request` to the program already running here.
  HandOver handOver(Request request);
  // This program is the running one from now on; requests that arrive go to `onRequest`.
  void listen(std::function<void(Request)> onRequest);
  void close();

  const QString& path() const { return path_; }

 private:
  QString path_;
  std::unique_ptr<QLocalServer> server_;
  std::function<void(Request)> onRequest_;
};

}  // namespace zin::linux
