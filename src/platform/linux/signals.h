// SIGTERM, SIGINT and SIGHUP end the program in order: a self-pipe carries them from the
// handler to the event loop, where they become the private close message.
#pragma once

#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace zin::x11 {

class SignalWatch {
 public:
  explicit SignalWatch(std::function<void()> onSignal);
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  std::function<void()> onSignal_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace zin::x11
