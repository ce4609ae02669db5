// A session manager for the end-to-end tests: it speaks XSMP (libSM) to the one client that
// connects, and is driven through its standard input. It prints what happens, one line each:
//
//   SESSION_MANAGER=<address>     once listening (give it to the client's environment)
//   registered                    the client registered
//   property <name> <value>       a property the client set (CARD8 values as numbers)
//   save-done <0|1>               the client finished a save
//   closed                        the client closed its connection
//
// and takes, one a line: "checkpoint" (a save that is not a log-out), "shutdown" (the save
// before a log-out), "die" (the end of the session), "quit".
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

SmsConn client = nullptr;
IceConn clientIce = nullptr;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

Status registerClient(SmsConn conn, SmPointer, char* previousId) {
  char* id = SmsGenerateClientID(conn);
  SmsRegisterClientReply(conn, id);
  std::free(id);
  if (previousId) std::free(previousId);
  say("registered");
  return 1;
}

void interactRequest(SmsConn conn, SmPointer, int) {
  SmsInteract(conn);
}

void interactDone(SmsConn, SmPointer, Bool) {}

void saveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}

void saveYourselfPhase2Request(SmsConn conn, SmPointer) {
  SmsSaveYourselfPhase2(conn);
}

void saveYourselfDone(SmsConn, SmPointer, Bool success) {
  say(std::string("save-done ") + (success ? "1" : "0"));
}

void closeConnection(SmsConn conn, SmPointer, int count, char** reasons) {
  SmFreeReasons(count, reasons);
  SmsCleanUp(conn);
  client = nullptr;
  say("closed");
}

void setProperties(SmsConn, SmPointer, int count, SmProp** properties) {
  for (int i = 0; i < count; ++i) {
    const SmProp* p = properties[i];
    std::string value;
    if (std::strcmp(p->type, SmCARD8) == 0 && p->num_vals > 0 && p->vals[0].length > 0) {
      value = std::to_string(*static_cast<unsigned char*>(p->vals[0].value));
    } else {
      for (int v = 0; v < p->num_vals; ++v) {
        if (v) value += ' ';
        value.append(static_cast<const char*>(p->vals[v].value),
                     static_cast<std::size_t>(p->vals[v].length));
      }
    }
    say(std::string("property ") + p->name + " " + value);
    SmFreeProperty(properties[i]);
  }
  std::free(properties);
}

void deleteProperties(SmsConn, SmPointer, int count, char** names) {
  for (int i = 0; i < count; ++i) std::free(names[i]);
  std::free(names);
}

void getProperties(SmsConn conn, SmPointer) {
  SmsReturnProperties(conn, 0, nullptr);
}

Status newClient(SmsConn conn, SmPointer, unsigned long* mask, SmsCallbacks* callbacks,
                 char** failureReason) {
  if (client) {
    *failureReason = strdup("this session manager takes one client");
    return 0;
  }
  client = conn;
  *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
          SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
          SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask |
          SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
  callbacks->register_client.callback = registerClient;
  callbacks->interact_request.callback = interactRequest;
  callbacks->interact_done.callback = interactDone;
  callbacks->save_yourself_request.callback = saveYourselfRequest;
  callbacks->save_yourself_phase2_request.callback = saveYourselfPhase2Request;
  callbacks->save_yourself_done.callback = saveYourselfDone;
  callbacks->close_connection.callback = closeConnection;
  callbacks->set_properties.callback = setProperties;
  callbacks->delete_properties.callback = deleteProperties;
  callbacks->get_properties.callback = getProperties;
  return 1;
}

// The test's own session: any client of this machine may connect.
Bool anyHost(char*) {
  return True;
}

// A client that goes away is news to print, not a reason for the session manager to end.
void ignoreIoError(IceConn) {}

}  // namespace

int main() {
  IceSetIOErrorHandler(ignoreIoError);
  char error[256] = "";
  if (!SmsInitialize("zintara-test", "1.0", newClient, nullptr, anyHost, sizeof error, error)) {
    std::fprintf(stderr, "fake_session_manager: %s\n", error);
    return 1;
  }
  int count = 0;
  IceListenObj* listeners = nullptr;
  if (!IceListenForConnections(&count, &listeners, sizeof error, error)) {
    std::fprintf(stderr, "fake_session_manager: %s\n", error);
    return 1;
  }
  for (int i = 0; i < count; ++i) IceSetHostBasedAuthProc(listeners[i], anyHost);
  char* address = IceComposeNetworkIdList(count, listeners);
  say(std::string("SESSION_MANAGER=") + address);
  std::free(address);

  std::string input;
  for (;;) {
    std::vector<pollfd> fds{{STDIN_FILENO, POLLIN, 0}};
    for (int i = 0; i < count; ++i) {
      fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
    }
    // The client's connection as it was when the poll began (accepting one changes it).
    IceConn polled = clientIce;
    if (polled) fds.push_back({IceConnectionNumber(polled), POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if (polled && (fds.back().revents & (POLLIN | POLLHUP)) &&
        IceProcessMessages(polled, nullptr, nullptr) == IceProcessMessagesIOError) {
      IceSetShutdownNegotiation(polled, False);
      IceCloseConnection(polled);
      clientIce = nullptr;
      if (client) say("closed");
      client = nullptr;
    }
    for (int i = 0; i < count; ++i) {
      if (!(fds[static_cast<std::size_t>(i) + 1].revents & POLLIN)) continue;
      IceAcceptStatus status;
      IceConn conn = IceAcceptConnection(listeners[i], &status);
      if (!conn || status != IceAcceptSuccess) continue;
      // The connection's setup and the protocol's start come as messages of their own.
      IceConnectStatus state = IceConnectPending;
      while (state == IceConnectPending) {
        if (IceProcessMessages(conn, nullptr, nullptr) == IceProcessMessagesIOError) break;
        state = IceConnectionStatus(conn);
      }
      if (state == IceConnectAccepted) clientIce = conn;
    }
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      char buffer[256];
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) return 0;
      input.append(buffer, static_cast<std::size_t>(n));
      for (std::size_t end; (end = input.find('\n')) != std::string::npos;) {
        const std::string command = input.substr(0, end);
        input.erase(0, end + 1);
        if (command == "quit") return 0;
        if (!client) {
          say("no client");
          continue;
        }
        if (command == "checkpoint") {
          SmsSaveYourself(client, SmSaveBoth, False, SmInteractStyleNone, False);
        } else if (command == "shutdown") {
          SmsSaveYourself(client, SmSaveBoth, True, SmInteractStyleNone, False);
        } else if (command == "die") {
          SmsDie(client);
        }
      }
    }
  }
}
