/*
 * Passes one-line requests and answers between processes over a local socket. The client side,
 * SendLocalRequest, blocks on its own socket; the listening side runs from Qt signals, where each
 * new connection gets a readyRead handler that feeds complete lines to the stored handler and
 * writes the answer back on the same socket. Server and handler live together in Impl, and Listen
 * closes the previous server before it replaces the handler.
 */
#include "platform/LocalListener.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace platform {

std::string RuntimeSocketPath(const std::string& name, const std::string& fallbackDirectory) {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  const QString dir = !runtime.isEmpty() && QFileInfo(runtime).isDir() ? runtime
                                                                        : QString::fromStdString(fallbackDirectory);
  return QDir(QDir(dir).absolutePath()).filePath(QString::fromStdString(name)).toStdString();
}

bool SendLocalRequest(const std::string& path, const std::string& request, int timeoutMs, std::string& answer) {
  // One budget covers connecting, writing and reading: with 1000 ms given and 300 spent
  // connecting, the write may take at most 700.
  QDeadlineTimer deadline(timeoutMs);
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(path));
  if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) return false;
  // The newline ends the request, so the request must hold none of its own: the listener would
  // take it as two.
  socket.write(QByteArray::fromStdString(request) + "\n");
  if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) return false;
  while (!socket.canReadLine()) {
    if (deadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) return false;
  }
  answer = socket.readLine().trimmed().toStdString();
  return true;
}

struct LocalListener::Impl {
  QLocalServer server;
  Handler handler;
};

LocalListener::LocalListener() : impl(std::make_unique<Impl>()) {}
LocalListener::~LocalListener() { Close(); }

bool LocalListener::Listen(const std::string& name, Handler handler) {
  Close();
  impl->handler = std::move(handler);
  impl->server.setSocketOptions(QLocalServer::UserAccessOption);
  // A socket file left by a process that died would make listen() fail.
  QLocalServer::removeServer(QString::fromStdString(name));
  if (!impl->server.listen(QString::fromStdString(name))) return false;
  QObject::connect(&impl->server, &QLocalServer::newConnection, &impl->server, [this] {
    while (QLocalSocket* client = impl->server.nextPendingConnection()) {
      QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
      QObject::connect(client, &QLocalSocket::readyRead, client, [this, client] {
        // One signal can bring several lines or part of one; an unfinished line stays buffered
        // until the rest arrives.
        while (client->canReadLine()) {
          QByteArray line = client->readLine().trimmed();
          std::string answer = impl->handler ? impl->handler(line.toStdString()) : std::string();
          client->write(QByteArray::fromStdString(answer) + "\n");
          client->flush();
        }
      });
    }
  });
  return true;
}

void LocalListener::Close() {
  if (impl->server.isListening()) impl->server.close();
}

}  // namespace platform
