#pragma once
#include <QObject>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/NetAddress.h"
#include "platform/DeflateStream.h"
#include "platform/TlsStream.h"

class QSocketNotifier;
class QTimer;

namespace platform {

class MessageTarget;
class TlsReadAhead;

// Socket events as the sessions know them: one bit each.
enum SocketEvent : int {
  kSocketRead = 1,
  kSocketWrite = 2,
  kSocketAccept = 8,
  kSocketConnect = 16,
  kSocketClose = 32,
  kSocketTls = 64,  // the TLS handshake ended: error 0, or a TlsError code
};

// The socket error codes the sessions' error table is keyed by. Platform
// errors are mapped onto them (ErrorFromErrno), so every code the sessions
// test for means the same on every platform.
enum SocketError : int {
  kErrInterrupted = 10004,
  kErrWouldBlock = 10035,
  kErrAlready = 10037,
  kErrNotSocket = 10038,
  kErrConnAborted = 10053,
  kErrConnReset = 10054,
  kErrNotConnected = 10057,
  kErrTimedOut = 10060,
  kErrConnRefused = 10061,
  kErrHostNotFound = 11001,
  kErrTryAgain = 11002,
  kErrNoRecovery = 11003,
  kErrNoData = 11004,
  kErrInflate = 12006,  // compressed data that does not inflate
};

// The error code for a POSIX errno value; values without a counterpart give
// 20000 + errno, which the error table shows as unknown.
int ErrorFromErrno(int error);

// A non-blocking stream socket (IPv4 or IPv6) that reports readiness as posted
// messages, the way the sessions were built to consume them: each event
// arrives at `sink` as `message` with wparam = Handle() and
// lparam = error << 16 | event.
//  - connect: once, when the connect completes or fails (error set); a
//    refusal always arrives this way, never as an immediate result;
//  - read: when bytes are waiting; not again until Receive() was called
//    (or Available() found nothing), and then again while bytes wait;
//  - write: after connecting, and when room is back after a send that
//    would block;
//  - close: the peer closed (error 0) or reset the connection (10054), seen
//    only once the bytes before it have been received.
//  - tls: once, when a handshake begun by StartTls ends; no read or write
//    event comes while it runs.
// Events still queued for a socket that was closed carry its old handle;
// handles are never reused, so receivers drop them by comparing.
// Once TLS (and then compression) is started, Receive and Send carry the
// plain bytes; everything else stays the same.
class AsyncSocket : public QObject {
public:
  AsyncSocket(MessageTarget& sink, unsigned message);
  ~AsyncSocket() override;
  AsyncSocket(const AsyncSocket&) = delete;
  AsyncSocket& operator=(const AsyncSocket&) = delete;

  // Creates the socket: 0 or an error code.
  int Open();
  bool IsOpen() const { return handle != 0; }
  // The open socket's handle (never 0), or 0 when closed.
  std::uintptr_t Handle() const { return handle; }
  int SetKeepAlive(bool on);

  // Starts connecting to an IPv4 address (host byte order). Returns
  // kErrWouldBlock when the attempt is under way (its result comes as the
  // connect event) or another error code when it cannot start.
  int Connect(std::uint32_t address, std::uint16_t port);
  // The same for several addresses of one name, tried in the order given:
  // the next starts when one fails, or when one has not answered within
  // kConnectStaggerMs; the first to connect is kept.
  int Connect(const std::vector<NetAddress>& addresses, std::uint16_t port);
  static constexpr int kConnectStaggerMs = 250;
  // The address the socket connected to.
  const NetAddress& PeerAddress() const { return peerAddress; }

  // Starts TLS on the connected socket: 0, or an error code; the result
  // comes as the tls event.
  int StartTls(const TlsOptions& options);
  // The TLS layer once started (its peer and failure), else null.
  const TlsStream* Tls() const { return tls.get(); }
  // Compresses both directions from now on (after the server agreed).
  int StartCompress();
  const DeflateStream* Compression() const { return deflate.get(); }
  // Bytes that can be received now, or -1 (LastError()).
  int Available();
  // Bytes received, 0 at the end of the stream, or -1 (LastError(),
  // kErrWouldBlock when nothing waits).
  int Receive(char* buffer, int length);
  // Bytes taken, or -1 (LastError(), kErrWouldBlock when there is no room:
  // a write event follows when there is).
  int Send(const char* data, int length);
  // Closes at once; no event of this socket follows.
  void Close();

  // Lends the receiving to another thread: while lent the socket watches
  // nothing and posts nothing; only the borrowing thread calls Receive,
  // and when it says kErrWouldBlock waits on LentFd() for LentEvents().
  // Return (on this socket's own thread) posts the close that a lent
  // receive met, else watches again (or posts a read when bytes wait inside
  // the TLS or compression layer).
  void Lend();
  void Return();
  // Over TLS a lend that runs long has its records decrypted ahead on a
  // thread of its own (TlsReadAhead): the borrower then waits on that one's fd.
  bool Lent() const { return lent; }
  int LentFd() const;
  short LentEvents() const { return lentEvents; }
  // A lent receive met the end of the stream or a reset: Return reports it.
  bool LentClosed() const { return lentClose; }
  int LastError() const { return lastError; }

private:
  struct Attempt;
  int Fail(int errnoValue);
  void MakeNotifiers();
  void DropNotifiers();
  void StartAttempt();
  void AttemptWritable(int attemptFd);
  void AttemptFailed(int attemptFd, int error);
  void CloseAttempts();
  void DriveHandshake();
  void AcknowledgeNow();
  int RawReceive(char* buffer, int length);
  int TlsReceive(char* buffer, int length, TlsStream::Result& result);
  bool TlsWaiting() const;
  int RawSend(const char* data, int length);
  bool FlushCompressed();
  void PostEvent(int event, int error = 0);
  void OnReadable();
  void OnWritable();
  void WatchRead(bool on);
  void WatchWrite(bool on);

  MessageTarget& sink;
  unsigned message;
  int fd = -1;
  std::uintptr_t handle = 0;
  int lastError = 0;
  bool connecting = false;
  bool closePosted = false;
  QSocketNotifier* readNotifier = nullptr;
  QSocketNotifier* writeNotifier = nullptr;
  bool keepAlive = false;

  // Connecting to several addresses.
  std::vector<NetAddress> addresses;
  std::size_t nextAddress = 0;
  std::uint16_t connectPort = 0;
  std::vector<Attempt> attempts;
  QTimer* stagger = nullptr;
  int lastConnectError = 0;
  NetAddress peerAddress;

  std::unique_ptr<TlsStream> tls;
  std::unique_ptr<TlsReadAhead> readAhead;  // made when a lend first runs long
  bool readingAhead = false;               // it decrypts for this lend
  std::int64_t lentReceived = 0;           // plain bytes of this lend so far
  bool handshaking = false;
  std::unique_ptr<DeflateStream> deflate;
  bool lent = false;
  short lentEvents = 0;
  bool lentClose = false;  // the end or an error met while lent, posted on return
  int lentCloseError = 0;
  std::string compressedOut;  // compressed bytes not yet sent
  std::size_t compressedSent = 0;
};

// IPv4 addresses in host byte order, as the sessions keep them.
// True when `text` is a dotted number ("a.b.c.d").
bool ParseDottedAddress(const char* text, std::uint32_t& address);
std::string DottedAddress(std::uint32_t address);

}  // namespace platform
