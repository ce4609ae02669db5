// One program per user and display. A start takes the lock beside the program's socket: the
// one that holds it is the program, listens, and keeps the lock until it ends. A start that
// finds the lock held hands its command to the holder once that listens, and learns when the
// command has run (or, for --exit, that the program has ended).
//
// What goes over the socket, a line each: the start sends its command's option (an empty line
// for a plain start); the program answers "ok" once the command has run, or "unknown", and
// meanwhile says "wait" every second ("wait box" while a message box holds the command back).
#pragma once

#include <QSocketNotifier>
#include <QTimer>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "platform/linux/command_line.h"
#include "platform/linux/instance_place.h"

namespace zin::linux {

class SingleInstance {
 public:
  // `display`: canonical. The runtime folder and the temporary one come from the environment.
  explicit SingleInstance(const std::string& display);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // A command for the running program: one of its table's, or null for a plain start.
  using Request = const ProgramCommandInfo*;

  enum class Outcome {
    Ours,         // no program runs: this one is it, and listens
    Unreachable,  // no folder for the socket can be used (problem()): no one can be reached
    Done,         // the running program has carried out the request
    Ended,        // the request was --exit, and the running program has ended
    NotEnded,     // it was --exit, and the program has not ended in time
    Unknown,      // the running program does not know the command
    NoAnswer,     // a program holds the claim but does not answer
  };
  // How long --exit waits for the running program to end.
  static constexpr int kEndSeconds = 15;
  // Becomes the program, or gives `request` to the one that is.
  Outcome claim(Request request);

  // Once there is a Qt application: takes the connections that come (requests are kept until
  // serve()). Nothing when the claim was not ours.
  void acceptRequests();
  // Ends a request: its answer goes out. A request whose Done is dropped without being called
  // is answered by closing its connection (its start tries again).
  using Done = std::function<void()>;
  // Hands the requests to `onRequest`, those kept so far first.
  void serve(std::function<void(Request, Done)> onRequest);
  // No more requests: the socket goes (the lock stays until the process ends).
  void close();

  const std::string& socketPath() const { return place_.socket; }
  // Why the socket's folder or lock cannot be used, when claim() says Unreachable.
  const std::string& problem() const { return problem_; }
  // Whether this program holds the claim (then no other start becomes a second program).
  bool holdsClaim() const { return lock_.held(); }

 private:
  struct Call;
  struct Ticket;

  bool startListening();
  void accept();
  void read(const std::shared_ptr<Call>& call);
  void beat(const std::shared_ptr<Call>& call);
  void hand(const std::shared_ptr<Call>& call);
  // Sends `answer` (when not null) and closes the connection.
  void finish(const std::shared_ptr<Call>& call, const char* answer);

  InstancePlace place_;
  std::string problem_;
  InstanceLock lock_;
  int listener_ = -1;
  std::unique_ptr<QSocketNotifier> acceptor_;
  std::list<std::shared_ptr<Call>> calls_;
  std::function<void(Request, Done)> onRequest_;
};

}  // namespace zin::linux
