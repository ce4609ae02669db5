#include "platform/linux/single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QLocalSocket>

namespace zin::linux {
namespace {

constexpr int kAnswerMs = 5000;

// $XDG_RUNTIME_DIR is the user's own; without it, a folder of ours that only we may enter.
QString runtimeFolder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QDir(runtime).exists()) return runtime;
  const QString folder = QDir::tempPath() + QStringLiteral("/zintara-%1").arg(getuid());
  mkdir(QFile::encodeName(folder).constData(), 0700);
  return folder;
}

}  // namespace

SingleInstance::SingleInstance(const std::string& display) {
  QString name = QString::fromStdString(display);
  for (QChar& c : name) {
    if (!c.isLetterOrNumber() && c != '.' && c != '-') c = '_';
  }
  path_ = runtimeFolder() + QStringLiteral("/zintara-") + name + QStringLiteral(".socket");
}

SingleInstance::~SingleInstance() {
  close();
}

SingleInstance::HandOver SingleInstance::handOver(Request request) {
  QLocalSocket socket;
  socket.connectToServer(path_);
  if (!socket.waitForConnected(kAnswerMs)) return HandOver::NoneRunning;
  const std::string_view option = request ? request->option : std::string_view();
  socket.write(QByteArray(option.data(), static_cast<qsizetype>(option.size())) + '\n');
  socket.flush();
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(kAnswerMs)) {
      // Exit ends the running program before its answer may get out.
      const bool exiting = request && request->command == ProgramCommand::Exit;
      return exiting && socket.state() != QLocalSocket::ConnectedState ? HandOver::Taken
                                                                       : HandOver::NoAnswer;
    }
  }
  return socket.readLine().trimmed() == "ok" ? HandOver::Taken : HandOver::NoAnswer;
}

void SingleInstance::listen(std::function<void(Request)> onRequest) {
  onRequest_ = std::move(onRequest);
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(path_)) {
    // A socket left by a program that ended without removing it.
    QLocalServer::removeServer(path_);
    if (!server_->listen(path_)) return;
  }
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        if (!socket->canReadLine()) return;
        const std::string option = socket->readLine().trimmed().toStdString();
        const Request request = findProgramCommand(option);
        const bool known = option.empty() || request;
        socket->write(known ? "ok\n" : "unknown\n");
        socket->flush();
        socket->disconnectFromServer();
        if (known && onRequest_) onRequest_(request);
      });
    }
  });
}

void SingleInstance::close() {
  if (!server_) return;
  server_->close();
  server_.reset();
}

}  // namespace zin::linux
