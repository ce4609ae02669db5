// What asks the program to end from outside its windows: SIGTERM, SIGINT and SIGHUP (through
// a self-pipe, from the handler to the event loop) and the session manager's save before a
// log-out. SIGUSR1 asks for a status line (the frames drawn so far; the figures script
// reads it).
#pragma once

#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace zin::linux {

class EndRequests {
 public:
  EndRequests(std::function<void()> onEnd, std::function<void()> onStatus);
  ~EndRequests();
  EndRequests(const EndRequests&) = delete;
  EndRequests& operator=(const EndRequests&) = delete;

 private:
  std::function<void()> onEnd_;
  std::function<void()> onStatus_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace zin::linux
