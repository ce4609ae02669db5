// What asks the program to end from outside its windows: SIGTERM, SIGINT and SIGHUP (through
// a self-pipe, from the handler to the event loop) and the session manager's end of the
// session (its "die" after the save, which Qt turns into a quit). A save of the session that
// is only a checkpoint ends nothing; every save tells the session manager not to start the
// program again with the session: its auto-start entry starts it. SIGUSR1 asks for a status
// line (the frames drawn so far; the figures script reads it).
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace zin::linux {

class EndRequests : private QObject {
 public:
  EndRequests(std::function<void()> onEnd, std::function<void()> onStatus);
  ~EndRequests();
  EndRequests(const EndRequests&) = delete;
  EndRequests& operator=(const EndRequests&) = delete;

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;

  std::function<void()> onEnd_;
  std::function<void()> onStatus_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace zin::linux
