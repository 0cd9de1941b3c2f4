#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

// A TLS news server of the test's own on a loopback port, for the faults a
// real server does not make on request. It answers each connection in turn
// on a thread of its own and keeps the plain bytes every client sent.
namespace testpeers {

class TlsPeer {
public:
  enum Behaviour {
    kServe,             // greeting, 381/281 for AUTHINFO, 205 for QUIT, 500 for the rest
    kCloseInHandshake,  // reads the client's first bytes and closes
    kTruncateRecord,    // after the greeting, half a record and the close
    kRenegotiate,       // TLS 1.2; asks to renegotiate after the first command
    kLongBodies,        // as kServe, and BODY is answered with LongBody()
    kCutLongBody,       // BODY gets half of LongBody(), then the close without TLS's
  };
  // 12 MiB of numbered lines, long enough for the receiving side's longest path.
  static std::string LongBody();
  TlsPeer(const std::string& cert, const std::string& key, Behaviour behaviour);
  ~TlsPeer();
  TlsPeer(const TlsPeer&) = delete;
  TlsPeer& operator=(const TlsPeer&) = delete;

  int Port() const { return port; }
  std::string Received();
  int Handshakes() const { return handshakes; }

private:
  void Run();
  void Serve(int fd);

  std::string cert, key;
  Behaviour behaviour;
  int listenFd = -1;
  int port = 0;
  std::atomic<bool> stop{false};
  std::atomic<int> handshakes{0};
  std::mutex mutex;
  std::string received;
  std::thread thread;
};

}  // namespace testpeers
