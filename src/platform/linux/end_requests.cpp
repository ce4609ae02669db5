/*
 * Turns outside end and status requests into calls on the Qt event loop. A signal handler writes
 * one byte per signal into a non-blocking self-pipe: 'S' for SIGUSR1 and 'E' for the others. A
 * socket notifier on the read end drains the pipe and calls the status callback, then the end
 * callback. Qt's quit event on the application is swallowed and becomes the end callback, and
 * every session save sets the restart hint to never. The destructor undoes all of this: the
 * filter, the handlers, the notifier, then the pipe.
 */
#include "platform/linux/end_requests.h"

#include <fcntl.h>
#include <unistd.h>

#include <QEvent>
#include <QGuiApplication>
#include <QSessionManager>
#include <cerrno>
#include <csignal>

#include "core/error.h"

namespace zin::linux {
namespace {

int pipeFds[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGUSR1};

void onSignal(int sig) {
  // write may change errno under the code the signal interrupted, so the handler puts it back.
  const int saved = errno;
  const char byte = sig == SIGUSR1 ? 'S' : 'E';
  [[maybe_unused]] const ssize_t n = write(pipeFds[1], &byte, 1);
  errno = saved;
}

}  // namespace

EndRequests::EndRequests(std::function<void()> onEnd, std::function<void()> onStatus)
    : onEnd_(std::move(onEnd)), onStatus_(std::move(onStatus)) {
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
    throw Error("Zintara cannot watch for signals: no pipe");
  notifier_ = std::make_unique<QSocketNotifier>(pipeFds[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
    char buffer[64];
    bool end = false;
    bool status = false;
    ssize_t n;
    // Reads until the empty non-blocking pipe fails, so a burst of signals gives each callback at
    // most one call.
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
      for (ssize_t i = 0; i < n; ++i) (buffer[i] == 'S' ? status : end) = true;
    }
    if (status) onStatus_();
    if (end) onEnd_();
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int sig : kSignals) sigaction(sig, &action, nullptr);
  const auto neverRestart = [](QSessionManager& session) {
    session.setRestartHint(QSessionManager::RestartNever);
  };
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, this, neverRestart);
  QObject::connect(qApp, &QGuiApplication::saveStateRequest, this, neverRestart);
  qApp->installEventFilter(this);
}

bool EndRequests::eventFilter(QObject* watched, QEvent* event) {
  // Qt quits when the session ends; the program ends by its own road instead, saving.
  if (watched != qApp || event->type() != QEvent::Quit) return false;
  onEnd_();
  return true;
}

EndRequests::~EndRequests() {
  qApp->removeEventFilter(this);
  for (const int sig : kSignals) std::signal(sig, SIG_DFL);
  notifier_.reset();
  close(pipeFds[0]);
  close(pipeFds[1]);
  pipeFds[0] = pipeFds[1] = -1;
}

}  // namespace zin::linux
