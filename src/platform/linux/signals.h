// SIGTERM, SIGINT and SIGHUP end the program in order: a self-pipe carries them from the
// handler to the event loop, where they become the private close message. SIGUSR1 asks for
// a status line (the frames drawn so far), which the figures script reads.
#pragma once

#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace zin::x11 {

class SignalWatch {
 public:
  SignalWatch(std::function<void()> onEnd, std::function<void()> onStatus);
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  std::function<void()> onEnd_;
  std::function<void()> onStatus_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace zin::x11
