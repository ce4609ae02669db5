#include "platform/linux/single_instance.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace zin::linux {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A start that holds the lock listens before it does anything else; one that does not by then
// is not going to.
constexpr auto kHolderListens = 10s;
// The running program says something at least every second while a request waits; this much
// silence means it does not answer.
constexpr auto kSilence = 10s;
// How long --exit waits for the program to save its settings and end.
constexpr std::chrono::seconds kEnd{SingleInstance::kEndSeconds};
constexpr int kBeatMs = 1000;
// A start sends its line at once; one silent this many beats is let go.
constexpr int kSilentBeats = 5;
// A request whose program ends before it answers goes to whichever runs next, this many times.
constexpr int kTries = 3;
constexpr std::size_t kLineMax = 256;

sockaddr_un addressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The place's paths fit sun_path with their terminator.
  std::memcpy(address.sun_path, path.c_str(), std::min(path.size() + 1, sizeof address.sun_path));
  return address;
}

int connectTo(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  const sockaddr_un address = addressOf(path);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The process at the other end, when it is the user's own.
bool peerOfOurs(int fd, ucred& peer) {
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

void sendLine(int fd, const char* line) {
  // A start that has gone is no one's concern: the answer is lost with it.
  [[maybe_unused]] const ssize_t sent = ::send(fd, line, std::strlen(line), MSG_NOSIGNAL);
}

// Whether the process has ended: gone, or a zombie its parent has not collected yet.
bool processEnded(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const auto name = stat.rfind(')');
  if (name == std::string::npos || name + 2 >= stat.size()) return true;
  const char state = stat[name + 2];
  return state == 'Z' || state == 'X';
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

enum class Heard { Done, Ended, NotEnded, Unknown, NoAnswer, Vanished };

// Gives the request to the program at the other end of `fd` and waits for what becomes of it.
Heard talk(int fd, SingleInstance::Request request) {
  ucred peer{};
  if (!peerOfOurs(fd, peer)) return Heard::NoAnswer;
  std::string line(request ? request->option : std::string_view());
  line += '\n';
  if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
    return Heard::Vanished;
  }
  const bool exiting = request && request->command == ProgramCommand::Exit;
  const auto end = Clock::now() + kEnd;
  auto silentUntil = Clock::now() + kSilence;
  bool open = true;
  bool toldBox = false;
  std::string received;
  for (;;) {
    // The end of --exit is the process's, not its connection's: the settings are saved by then.
    if (exiting && (peer.pid > 0 ? processEnded(peer.pid) : !open)) return Heard::Ended;
    const auto now = Clock::now();
    if (exiting ? now >= end : now >= silentUntil) {
      return exiting ? Heard::NotEnded : Heard::NoAnswer;
    }
    if (!open) {
      std::this_thread::sleep_for(20ms);
      continue;
    }
    pollfd readable{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(silentUntil - now);
    if (::poll(&readable, 1, exiting ? 20 : static_cast<int>(left.count()) + 1) <= 0) continue;
    char buffer[256];
    const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (count <= 0) {
      // The program ended before it answered (or, for --exit, is ending).
      if (!exiting) return Heard::Vanished;
      open = false;
      continue;
    }
    received.append(buffer, static_cast<std::size_t>(count));
    for (auto newline = received.find('\n'); newline != std::string::npos;
         newline = received.find('\n')) {
      const std::string answer = received.substr(0, newline);
      received.erase(0, newline + 1);
      if (answer == "unknown") return Heard::Unknown;
      if (answer == "ok" && !exiting) return Heard::Done;
      if (answer.rfind("wait", 0) == 0) {
        silentUntil = Clock::now() + kSilence;
        if (answer == "wait box" && !exiting && !toldBox) {
          std::fputs("zintara: waiting for the running program's message box to be closed\n",
                     stderr);
          toldBox = true;
        }
      }
    }
  }
}

}  // namespace

// One start's connection to this program.
struct SingleInstance::Call {
  explicit Call(int socket)
      : fd(socket),
        notifier(new QSocketNotifier(socket, QSocketNotifier::Read)),
        beat(new QTimer) {}
  ~Call() {
    // Its own signals may be what ends it: the Qt objects go once they have returned.
    notifier->setEnabled(false);
    notifier->deleteLater();
    beat->stop();
    beat->deleteLater();
    ::close(fd);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  int fd;
  QSocketNotifier* notifier;
  QTimer* beat;
  std::string received;
  Request request = nullptr;
  bool asked = false;   // its line has come
  bool handed = false;  // it has gone to the program
  int silentBeats = 0;
};

// A request's Done: answers "ok" when called; dropped uncalled, closes the connection.
struct SingleInstance::Ticket {
  Ticket(SingleInstance* owner, std::weak_ptr<Call> of) : instance(owner), call(std::move(of)) {}
  ~Ticket() { end(nullptr); }
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;
  void end(const char* answer) {
    // A call that is still there keeps its instance: only the instance holds calls.
    if (const std::shared_ptr<Call> alive = call.lock()) instance->finish(alive, answer);
    call.reset();
  }

  SingleInstance* instance;
  std::weak_ptr<Call> call;
};

SingleInstance::SingleInstance(const std::string& display)
    : place_(instancePlace(usableRuntimeFolder(std::getenv("XDG_RUNTIME_DIR")),
                           temporaryFolder(std::getenv("TMPDIR")), display, ::getuid())) {
  if (place_.privateFolder) {
    const std::string problem = readyPrivateFolder(place_.folder, ::getuid());
    if (!problem.empty()) problem_ = place_.folder + ": " + problem;
  }
}

SingleInstance::~SingleInstance() {
  close();
}

SingleInstance::Outcome SingleInstance::claim(Request request) {
  if (!problem_.empty()) return Outcome::Unreachable;
  auto deadline = Clock::now() + kHolderListens;
  for (int tries = 0;;) {
    int fd = -1;
    switch (lock_.take(place_.lock)) {
      case InstanceLock::Result::Failed:
        problem_ = place_.lock + ": " + lock_.problem();
        return Outcome::Unreachable;
      case InstanceLock::Result::Taken:
        // A socket that answers while no one holds the lock is a program's that takes no
        // lock (an older version's): it runs. Only one that does not answer is taken over.
        fd = connectTo(place_.socket);
        if (fd < 0) return startListening() ? Outcome::Ours : Outcome::Unreachable;
        lock_.release();
        break;
      case InstanceLock::Result::Held:
        fd = connectTo(place_.socket);
        break;
    }
    if (fd < 0) {
      // The holder is starting and not listening yet, or ending.
      if (Clock::now() >= deadline) return Outcome::NoAnswer;
      std::this_thread::sleep_for(50ms);
      continue;
    }
    const Heard heard = talk(fd, request);
    ::close(fd);
    switch (heard) {
      case Heard::Done:
        return Outcome::Done;
      case Heard::Ended:
        return Outcome::Ended;
      case Heard::NotEnded:
        return Outcome::NotEnded;
      case Heard::Unknown:
        return Outcome::Unknown;
      case Heard::NoAnswer:
        return Outcome::NoAnswer;
      case Heard::Vanished:
        if (++tries == kTries) return Outcome::NoAnswer;
        deadline = Clock::now() + kHolderListens;
        break;
    }
  }
}

bool SingleInstance::startListening() {
  // What is there was left by a program that ended without removing it.
  ::unlink(place_.socket.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const sockaddr_un address = addressOf(place_.socket);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(place_.socket.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
    problem_ = place_.socket + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  listener_ = fd;
  return true;
}

void SingleInstance::acceptRequests() {
  if (listener_ < 0 || acceptor_) return;
  acceptor_ = std::make_unique<QSocketNotifier>(listener_, QSocketNotifier::Read);
  QObject::connect(acceptor_.get(), &QSocketNotifier::activated, [this] { accept(); });
}

void SingleInstance::accept() {
  for (;;) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    ucred peer{};
    if (!peerOfOurs(fd, peer)) {
      ::close(fd);
      continue;
    }
    const auto call = std::make_shared<Call>(fd);
    calls_.push_back(call);
    const std::weak_ptr<Call> weak = call;
    QObject::connect(call->notifier, &QSocketNotifier::activated, [this, weak] {
      if (const std::shared_ptr<Call> alive = weak.lock()) read(alive);
    });
    QObject::connect(call->beat, &QTimer::timeout, [this, weak] {
      if (const std::shared_ptr<Call> alive = weak.lock()) beat(alive);
    });
    call->beat->start(kBeatMs);
  }
}

void SingleInstance::read(const std::shared_ptr<Call>& call) {
  char buffer[256];
  const ssize_t count = ::recv(call->fd, buffer, sizeof buffer, 0);
  if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (count <= 0) {
    // The start has gone: a request already handed on still runs, one kept is dropped.
    finish(call, nullptr);
    return;
  }
  if (call->asked) return;
  call->received.append(buffer, static_cast<std::size_t>(count));
  const auto newline = call->received.find('\n');
  if (newline == std::string::npos) {
    if (call->received.size() > kLineMax) finish(call, "unknown\n");
    return;
  }
  const std::string option = trimmed(call->received.substr(0, newline));
  call->request = findProgramCommand(option);
  if (!option.empty() && !call->request) {
    finish(call, "unknown\n");
    return;
  }
  call->asked = true;
  if (onRequest_) hand(call);
}

void SingleInstance::beat(const std::shared_ptr<Call>& call) {
  if (!call->asked) {
    if (++call->silentBeats >= kSilentBeats) finish(call, nullptr);
    return;
  }
  sendLine(call->fd, QApplication::activeModalWidget() ? "wait box\n" : "wait\n");
}

void SingleInstance::hand(const std::shared_ptr<Call>& call) {
  call->handed = true;
  auto ticket = std::make_shared<Ticket>(this, call);
  onRequest_(call->request, [ticket] { ticket->end("ok\n"); });
}

void SingleInstance::serve(std::function<void(Request, Done)> onRequest) {
  onRequest_ = std::move(onRequest);
  const auto calls = calls_;
  for (const std::shared_ptr<Call>& call : calls) {
    if (call->asked && !call->handed) hand(call);
  }
}

void SingleInstance::finish(const std::shared_ptr<Call>& call, const char* answer) {
  if (answer) sendLine(call->fd, answer);
  const std::shared_ptr<Call> keep = call;
  calls_.remove(keep);
}

void SingleInstance::close() {
  onRequest_ = nullptr;
  acceptor_.reset();
  if (listener_ >= 0) {
    ::unlink(place_.socket.c_str());
    ::close(listener_);
    listener_ = -1;
  }
  calls_.clear();
}

}  // namespace zin::linux
