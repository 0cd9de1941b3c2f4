/*
 * Plays a scripted TCP server inside the test's own Qt event loop. Accept gives each connection
 * its script, and Advance runs the steps until one has to wait; arriving data or a pause timer
 * then calls Advance again, which goes on from the stored step. Nothing moves unless events are
 * processed, which is what RunUntil does while a test waits. Scripts have to be added before the
 * connection they are meant for is accepted.
 */
#include "tests/support/ScriptedPeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

namespace testpeers {

bool RunUntil(const std::function<bool()>& done, int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  QTimer wake;  // so that waiting for events never outlasts the limit
  wake.start(5);
  while (!done()) {
    if (clock.elapsed() > milliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

PeerStep Send(const QByteArray& bytes) { return {PeerStep::Send, bytes}; }
PeerStep Await(const QByteArray& bytes) { return {PeerStep::Await, bytes}; }
PeerStep Pause(int milliseconds) { return {PeerStep::Pause, {}, milliseconds}; }
PeerStep Close() { return {PeerStep::Close, {}}; }
PeerStep Reset() { return {PeerStep::Reset, {}}; }
PeerStep Trickle(const QByteArray& bytes) { return {PeerStep::Trickle, bytes}; }

struct ScriptedPeer::Connection {
  QTcpSocket* socket = nullptr;
  std::vector<PeerStep> steps;
  size_t next = 0;
  QByteArray received;
  qsizetype consumed = 0;  // bytes of `received` that earlier Awaits matched
  bool pausing = false;
  bool clientClosed = false;
};

ScriptedPeer::ScriptedPeer() {
  server.listen(QHostAddress::LocalHost, 0);
  port = server.serverPort();
  QObject::connect(&server, &QTcpServer::newConnection, this, [this] { Accept(); });
}

// Aborting emits `disconnected`, whose handler writes into the Connection, so it is done while
// those records still exist.
ScriptedPeer::~ScriptedPeer() {
  for (auto& c : connections)
    if (c->socket) c->socket->abort();
}

void ScriptedPeer::AddScript(std::vector<PeerStep> steps) { scripts.push_back(std::move(steps)); }

QByteArray ScriptedPeer::Received(int connection) const {
  return connection < Connections() ? connections[connection]->received : QByteArray();
}

bool ScriptedPeer::Finished(int connection) const {
  // A connection without a script is finished at once. One that reached a Trickle step stays
  // unfinished, as that step is not passed.
  return connection < Connections() && connections[connection]->next >= connections[connection]->steps.size();
}

bool ScriptedPeer::ClientClosed(int connection) const {
  return connection < Connections() && connections[connection]->clientClosed;
}

void ScriptedPeer::Tick() {
  for (auto& c : connections)
    if (c->socket && !c->clientClosed && c->next < c->steps.size() && c->steps[c->next].kind == PeerStep::Trickle) {
      // `next` stays where it is, so the same bytes go out again at the following Tick.
      c->socket->write(c->steps[c->next].bytes);
      c->socket->flush();
    }
}

void ScriptedPeer::Accept() {
  while (QTcpSocket* socket = server.nextPendingConnection()) {
    auto c = std::make_unique<Connection>();
    c->socket = socket;
    socket->setParent(this);
    // The size is taken before this connection is added, so it is its index. With two scripts the
    // third connection gets min(2, 1) = 1, the last script.
    if (!scripts.empty()) c->steps = scripts[std::min(connections.size(), scripts.size() - 1)];
    // The handlers keep this pointer. It stays valid when the vector grows, because only the
    // unique_ptr moves, not the Connection.
    Connection* raw = c.get();
    connections.push_back(std::move(c));
    QObject::connect(socket, &QTcpSocket::readyRead, this, [this, raw] {
      raw->received += raw->socket->readAll();
      Advance(*raw);
    });
    QObject::connect(socket, &QTcpSocket::disconnected, this, [raw] { raw->clientClosed = true; });
    // Lets a script that begins with Send speak before the client does.
    Advance(*raw);
  }
}

void ScriptedPeer::Advance(Connection& c) {
  while (!c.pausing && c.next < c.steps.size() && c.socket) {
    const PeerStep& step = c.steps[c.next];
    switch (step.kind) {
      case PeerStep::Send:
        c.socket->write(step.bytes);
        c.socket->flush();
        break;
      case PeerStep::Await: {
        qsizetype at = c.received.indexOf(step.bytes, c.consumed);
        // Without a match the step stays current and the next data tries again. On "EHLO
        // x\r\nQUIT\r\n" an Await of "\r\n" matches at 6 and sets `consumed` to 8, so a second one
        // finds the later line end.
        if (at < 0) return;
        c.consumed = at + step.bytes.size();
        break;
      }
      case PeerStep::Pause:
        c.pausing = true;
        // Moved on before returning, or the timer's Advance would start the same pause again.
        ++c.next;
        QTimer::singleShot(step.milliseconds, this, [this, &c] {
          c.pausing = false;
          Advance(c);
        });
        return;
      case PeerStep::Close:
        c.socket->disconnectFromHost();
        break;
      case PeerStep::Trickle:
        return;  // Tick() sends it
      case PeerStep::Reset: {
        c.socket->flush();
        // Lingering for zero seconds makes the close send a reset, so it must be set before
        // abort() closes the descriptor.
        linger hard{1, 0};
        setsockopt(static_cast<int>(c.socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        c.socket->abort();
        break;
      }
    }
    ++c.next;
  }
}

}  // namespace testpeers
