#include "platform/LocalListener.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace platform {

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
  QLocalServer::removeServer(QString::fromStdString(name));
  if (!impl->server.listen(QString::fromStdString(name))) return false;
  QObject::connect(&impl->server, &QLocalServer::newConnection, &impl->server, [this] {
    while (QLocalSocket* client = impl->server.nextPendingConnection()) {
      QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
      QObject::connect(client, &QLocalSocket::readyRead, client, [this, client] {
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
