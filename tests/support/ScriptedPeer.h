#pragma once
#include <QByteArray>
#include <QObject>
#include <QTcpServer>

#include <functional>
#include <memory>
#include <vector>

class QTcpSocket;

namespace testpeers {

// Runs the event loop until `done` holds or `milliseconds` passed; returns
// whether it holds. For waiting on loopback traffic, not on time-outs.
bool RunUntil(const std::function<bool()>& done, int milliseconds = 10000);

// One step of what a scripted server does on a connection.
struct PeerStep {
  enum Kind { Send, Await, Pause, Close, Reset, Trickle } kind;
  QByteArray bytes;  // Send: what to send; Await: what must arrive
  int milliseconds = 0;
};
PeerStep Send(const QByteArray& bytes);
// Waits until these bytes arrived (after what earlier Awaits consumed).
PeerStep Await(const QByteArray& bytes);
// Lets the bytes sent so far reach the client on their own.
PeerStep Pause(int milliseconds = 50);
PeerStep Close();  // orderly close once everything sent has gone out
PeerStep Reset();  // abortive close: the client sees a reset
// From here on the connection sends these bytes at every Tick() of the
// peer and nothing else: a response that keeps trickling, paced by the
// test's own tick.
PeerStep Trickle(const QByteArray& bytes);

// A server on a loopback port that plays exact bytes and silences: each
// accepted connection runs a script (the n-th connection the n-th script,
// later ones the last). A script that ends leaves the connection open and
// silent. Everything the client sent is kept per connection.
class ScriptedPeer : public QObject {
public:
  ScriptedPeer();
  ~ScriptedPeer() override;
  int Port() const { return port; }

  void AddScript(std::vector<PeerStep> steps);
  int Connections() const { return static_cast<int>(connections.size()); }
  QByteArray Received(int connection = 0) const;
  // The connection's script ran to its end.
  bool Finished(int connection = 0) const;
  // The client closed the connection.
  bool ClientClosed(int connection = 0) const;
  // One drip on every connection that has reached a Trickle step.
  void Tick();

private:
  struct Connection;
  void Accept();
  void Advance(Connection& c);

  QTcpServer server;
  int port = 0;
  std::vector<std::vector<PeerStep>> scripts;
  std::vector<std::unique_ptr<Connection>> connections;
};

}  // namespace testpeers
