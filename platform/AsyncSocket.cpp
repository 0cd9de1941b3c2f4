#include "platform/AsyncSocket.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/MessageTarget.h"
#include "platform/TlsReadAhead.h"

namespace platform {
namespace {

std::uintptr_t nextHandle = 1;
// The read-ahead's hand-offs cost more than they give on a body of a few
// megabytes; past this in one lend the receiving thread is the limit.
constexpr std::int64_t kReadAheadAfter = 8 << 20;

}  // namespace

int ErrorFromErrno(int error) {
  switch (error) {
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE:
    case ENFILE: return 10024;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINPROGRESS: return 10035;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED:
    case EPIPE: return 10053;
    case ECONNRESET: return 10054;
    case ENOBUFS:
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    case ENOTEMPTY: return 10066;
    case EUSERS: return 10068;
    case EDQUOT: return 10069;
    case ESTALE: return 10070;
    case EREMOTE: return 10071;
    default: return 20000 + error;
  }
}

struct AsyncSocket::Attempt {
  int fd;
  QSocketNotifier* notifier;
};

AsyncSocket::AsyncSocket(MessageTarget& sink, unsigned message) : sink(sink), message(message) {}

AsyncSocket::~AsyncSocket() { Close(); }

int AsyncSocket::Fail(int errnoValue) {
  lastError = ErrorFromErrno(errnoValue);
  return lastError;
}

void AsyncSocket::MakeNotifiers() {
  readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  readNotifier->setEnabled(false);
  connect(readNotifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
  writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
  writeNotifier->setEnabled(false);
  connect(writeNotifier, &QSocketNotifier::activated, this, [this] { OnWritable(); });
}

void AsyncSocket::DropNotifiers() {
  delete readNotifier;
  delete writeNotifier;
  readNotifier = writeNotifier = nullptr;
}

int AsyncSocket::Open() {
  if (handle != 0) return lastError = 10056;
  fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(errno);
  handle = nextHandle++;
  connecting = closePosted = false;
  keepAlive = false;
  MakeNotifiers();
  lastError = 0;
  return 0;
}

int AsyncSocket::SetKeepAlive(bool on) {
  int value = on ? 1 : 0;
  if (handle == 0) return lastError = kErrNotSocket;
  keepAlive = on;
  if (fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &value, sizeof value) != 0) return Fail(errno);
  return 0;
}

void AsyncSocket::PostEvent(int event, int error) {
  if (lent) {
    // Another thread receives: only the end is kept, for the return.
    if (event == kSocketClose && !lentClose) {
      lentClose = true;
      lentCloseError = error;
    }
    return;
  }
  if (event == kSocketClose) {
    if (closePosted) return;
    closePosted = true;
    WatchRead(false);
    WatchWrite(false);
  }
  sink.Post(message, handle, static_cast<std::intptr_t>((error << 16) | event));
}

void AsyncSocket::WatchRead(bool on) {
  if (lent) {
    if (on) lentEvents = POLLIN;
    return;
  }
  if (readNotifier) readNotifier->setEnabled(on && !closePosted);
}

void AsyncSocket::WatchWrite(bool on) {
  if (lent) {
    if (on) lentEvents = POLLOUT;
    return;
  }
  if (writeNotifier) writeNotifier->setEnabled(on && !closePosted);
}

void AsyncSocket::Lend() {
  WatchRead(false);
  WatchWrite(false);
  lent = true;
  lentEvents = POLLIN;
  lentClose = false;
  lentReceived = 0;
}

int AsyncSocket::LentFd() const { return readingAhead ? readAhead->ReadyFd() : fd; }

void AsyncSocket::Return() {
  if (!lent) return;
  // From here on only this thread touches the TLS layer.
  if (readingAhead) readAhead->Pause();
  readingAhead = false;
  lent = false;
  if (lentClose) {
    lentClose = false;
    PostEvent(kSocketClose, lentCloseError);
  } else if (TlsWaiting() || (deflate && deflate->HasMore())) {
    PostEvent(kSocketRead);
  } else {
    WatchRead(true);
  }
}

int AsyncSocket::Connect(std::uint32_t address, std::uint16_t port) {
  return Connect(std::vector<NetAddress>{NetAddress::FromIPv4(address)}, port);
}

int AsyncSocket::Connect(const std::vector<NetAddress>& list, std::uint16_t port) {
  if (handle == 0) return lastError = kErrNotSocket;
  if (list.empty()) return lastError = kErrHostNotFound;
  // Each attempt has a socket of its own family; the winner becomes this one.
  DropNotifiers();
  if (fd >= 0) ::close(fd);
  fd = -1;
  CloseAttempts();
  addresses = list;
  nextAddress = 0;
  connectPort = port;
  lastConnectError = 0;
  connecting = true;
  if (!stagger) {
    stagger = new QTimer(this);
    stagger->setSingleShot(true);
    connect(stagger, &QTimer::timeout, this, [this] { StartAttempt(); });
  }
  StartAttempt();
  return lastError = kErrWouldBlock;
}

// Starts the next address; a refusal that comes at once moves on to the one after.
void AsyncSocket::StartAttempt() {
  while (connecting && nextAddress < addresses.size()) {
    const NetAddress& to = addresses[nextAddress++];
    int attemptFd = ::socket(to.v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (attemptFd < 0) {
      lastConnectError = ErrorFromErrno(errno);
      continue;
    }
    if (keepAlive) {
      int one = 1;
      ::setsockopt(attemptFd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    }
    sockaddr_storage storage{};
    socklen_t size = 0;
    if (to.v6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
      a->sin6_family = AF_INET6;
      a->sin6_port = htons(connectPort);
      std::memcpy(&a->sin6_addr, to.bytes, 16);
      size = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&storage);
      a->sin_family = AF_INET;
      a->sin_port = htons(connectPort);
      std::memcpy(&a->sin_addr, to.bytes, 4);
      size = sizeof *a;
    }
    if (::connect(attemptFd, reinterpret_cast<sockaddr*>(&storage), size) != 0 && errno != EINPROGRESS) {
      lastConnectError = ErrorFromErrno(errno);
      ::close(attemptFd);
      continue;
    }
    auto* notifier = new QSocketNotifier(attemptFd, QSocketNotifier::Write, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, attemptFd] { AttemptWritable(attemptFd); });
    attempts.push_back({attemptFd, notifier});
    peerAddress = to;
    if (nextAddress < addresses.size()) stagger->start(kConnectStaggerMs);
    return;
  }
  if (connecting && attempts.empty()) {
    // Every address failed: what the last one answered is the result.
    connecting = false;
    PostEvent(kSocketConnect, lastConnectError ? lastConnectError : kErrConnRefused);
  }
}

void AsyncSocket::AttemptWritable(int attemptFd) {
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(attemptFd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
  if (error != 0) return AttemptFailed(attemptFd, ErrorFromErrno(error));
  // The winner: the others are dropped and it becomes this socket.
  for (Attempt& a : attempts) {
    a.notifier->setEnabled(false);
    a.notifier->deleteLater();
    if (a.fd != attemptFd) ::close(a.fd);
  }
  attempts.clear();
  if (stagger) stagger->stop();
  fd = attemptFd;
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &length) == 0) {
    NetAddress a;
    if (storage.ss_family == AF_INET6) {
      a.v6 = true;
      std::memcpy(a.bytes, &reinterpret_cast<sockaddr_in6*>(&storage)->sin6_addr, 16);
    } else {
      std::memcpy(a.bytes, &reinterpret_cast<sockaddr_in*>(&storage)->sin_addr, 4);
    }
    peerAddress = a;
  }
  connecting = false;
  MakeNotifiers();
  PostEvent(kSocketConnect);
  PostEvent(kSocketWrite);
  WatchRead(true);
}

void AsyncSocket::AttemptFailed(int attemptFd, int error) {
  lastConnectError = error;
  for (auto it = attempts.begin(); it != attempts.end(); ++it) {
    if (it->fd != attemptFd) continue;
    it->notifier->setEnabled(false);
    it->notifier->deleteLater();
    ::close(it->fd);
    attempts.erase(it);
    break;
  }
  // A failure does not wait for the stagger.
  if (stagger) stagger->stop();
  StartAttempt();
}

void AsyncSocket::CloseAttempts() {
  for (Attempt& a : attempts) {
    delete a.notifier;
    ::close(a.fd);
  }
  attempts.clear();
  if (stagger) stagger->stop();
}

int AsyncSocket::StartTls(const TlsOptions& options) {
  if (fd < 0 || connecting) return lastError = kErrNotConnected;
  if (tls) return lastError = 10056;
  tls = std::make_unique<TlsStream>();
  if (!tls->Begin(fd, options)) return lastError = tls->FailureCode();
  handshaking = true;
  WatchRead(false);
  WatchWrite(false);
  DriveHandshake();
  return 0;
}

void AsyncSocket::DriveHandshake() {
  switch (tls->Handshake()) {
    case TlsStream::kWantRead:
      WatchRead(true);
      return;
    case TlsStream::kWantWrite:
      WatchWrite(true);
      return;
    case TlsStream::kDone:
      handshaking = false;
      PostEvent(kSocketTls);
      PostEvent(kSocketWrite);
      // The greeting may already be inside the layer.
      if (tls->HasPending())
        PostEvent(kSocketRead);
      else
        WatchRead(true);
      return;
    default:
      handshaking = false;
      PostEvent(kSocketTls, tls->FailureCode() ? tls->FailureCode() : kErrTlsHandshake);
      return;
  }
}

int AsyncSocket::StartCompress() {
  if (fd < 0 || handshaking) return lastError = kErrNotConnected;
  if (deflate) return lastError = 10056;
  deflate = std::make_unique<DeflateStream>();
  if (!deflate->Begin()) {
    deflate.reset();
    return lastError = kErrInflate;
  }
  return 0;
}

void AsyncSocket::OnWritable() {
  WatchWrite(false);
  if (handshaking) return DriveHandshake();
  if (!FlushCompressed()) return;
  PostEvent(kSocketWrite);
}

void AsyncSocket::OnReadable() {
  WatchRead(false);
  if (handshaking) return DriveHandshake();
  if (TlsWaiting() || (deflate && deflate->HasMore())) {
    PostEvent(kSocketRead);
    return;
  }
  // Bytes, or the end of the stream, or an error: a peek tells which.
  char probe;
  ssize_t r = ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
  if (r > 0) {
    PostEvent(kSocketRead);
  } else if (r == 0) {
    // Over TLS the server's close comes as a record first; a bare end may cut data off.
    if (tls) tls->EndedWithoutClose();
    PostEvent(kSocketClose, tls ? kErrTlsTruncated : 0);
  } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
    WatchRead(true);
  } else {
    PostEvent(kSocketClose, ErrorFromErrno(errno));
  }
}

int AsyncSocket::Available() {
  if (fd < 0) {
    lastError = kErrNotSocket;
    return -1;
  }
  int waiting = 0;
  if (::ioctl(fd, FIONREAD, &waiting) != 0) {
    Fail(errno);
    return -1;
  }
  if (TlsWaiting()) waiting += std::max(tls->Pending(), 1);
  // Inflated bytes are more than the wire's; any amount may come.
  if (deflate && (waiting > 0 || deflate->HasMore())) waiting = 1 << 20;
  // Nothing to receive now: the next bytes (or the end) are reported.
  if (waiting == 0) WatchRead(true);
  return waiting;
}

// What the read-ahead decrypted comes first. The session asks for little
// outside multi-line responses, so the event loop decrypts about one record
// for a status line and a body's bytes are decrypted on the receiving side.
int AsyncSocket::TlsReceive(char* buffer, int length, TlsStream::Result& result) {
  if (readAhead) {
    const int n = readAhead->Take(buffer, length, result);
    if (n > 0 || result != TlsStream::kWantRead) return n;
    if (readingAhead) {
      lentEvents = POLLIN;
      return 0;
    }
  }
  if (lent && lentReceived >= kReadAheadAfter && tls->Established()) {
    // A long transfer: the decryption moves beside the receiver's work.
    if (!readAhead) readAhead = std::make_unique<TlsReadAhead>(*tls, fd);
    readAhead->Resume();
    readingAhead = true;
    lentEvents = POLLIN;
    result = TlsStream::kWantRead;
    return 0;
  }
  const int n = tls->Read(buffer, length, result);
  if (lent && n > 0) lentReceived += n;
  return n;
}

// While lent the TLS layer belongs to the read-ahead's thread: only what
// it decrypted is asked about.
bool AsyncSocket::TlsWaiting() const {
  if (!tls) return false;
  if (readAhead && readAhead->Waiting()) return true;
  return !readingAhead && tls->HasPending();
}

// A server that writes its status line and the text after it in two sends
// holds the second until the first is acknowledged (Nagle); a delayed ACK
// would cost every short article 40 ms. Reads on the event loop are the
// ends of exchanges, so they acknowledge at once.
void AsyncSocket::AcknowledgeNow() {
  if (lent) return;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

// The bytes under compression: from TLS or straight from the socket.
int AsyncSocket::RawReceive(char* buffer, int length) {
  if (!tls) {
    ssize_t r = ::recv(fd, buffer, static_cast<size_t>(length), MSG_DONTWAIT);
    if (r > 0) {
      AcknowledgeNow();
      return static_cast<int>(r);
    }
    if (r == 0) {
      PostEvent(kSocketClose);
      return 0;
    }
    int error = errno;
    Fail(error);
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
      lastError = kErrWouldBlock;
      WatchRead(true);
    } else {
      PostEvent(kSocketClose, lastError);
    }
    return -1;
  }
  TlsStream::Result result;
  int n = TlsReceive(buffer, length, result);
  if (n > 0) {
    AcknowledgeNow();
    return n;
  }
  switch (result) {
    case TlsStream::kClosed:
      PostEvent(kSocketClose);
      return 0;
    case TlsStream::kWantWrite:
      WatchWrite(true);
      lastError = kErrWouldBlock;
      return -1;
    case TlsStream::kFailed:
      lastError = tls->FailureCode();
      return -1;
    default:
      lastError = kErrWouldBlock;
      WatchRead(true);
      return -1;
  }
}

int AsyncSocket::Receive(char* buffer, int length) {
  if (fd < 0) {
    lastError = kErrNotSocket;
    return -1;
  }
  if (deflate) {
    int made = deflate->Inflate(buffer, length);
    if (made == 0 && deflate->Room() > 0) {
      int n = RawReceive(deflate->Input(), deflate->Room());
      if (n <= 0) return n;
      deflate->Taken(n);
      made = deflate->Inflate(buffer, length);
    }
    if (made < 0) {
      lastError = kErrInflate;
      return -1;
    }
    if (made == 0) {
      lastError = kErrWouldBlock;
      WatchRead(true);
      return -1;
    }
    if (deflate->HasMore() || TlsWaiting())
      PostEvent(kSocketRead);  // nothing on the socket may say so
    else
      WatchRead(true);
    return made;
  }
  int n = RawReceive(buffer, length);
  if (n > 0) {
    if (TlsWaiting())
      PostEvent(kSocketRead);
    else
      WatchRead(true);  // what is left, or comes next, is reported
  }
  return n;
}

int AsyncSocket::RawSend(const char* data, int length) {
  if (!tls) {
    ssize_t r = ::send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r >= 0) {
      if (r < length) WatchWrite(true);
      return static_cast<int>(r);
    }
    int error = errno;
    Fail(error);
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
      lastError = kErrWouldBlock;
      WatchWrite(true);
    }
    return -1;
  }
  TlsStream::Result result;
  int n = tls->Write(data, length, result);
  if (n > 0) {
    if (n < length) WatchWrite(true);
    return n;
  }
  switch (result) {
    case TlsStream::kFailed:
      lastError = tls->FailureCode();
      return -1;
    case TlsStream::kClosed:
      lastError = kErrConnAborted;
      return -1;
    case TlsStream::kWantRead:
      WatchRead(true);
      lastError = kErrWouldBlock;
      return -1;
    default:
      WatchWrite(true);
      lastError = kErrWouldBlock;
      return -1;
  }
}

// Sends what compression left over; true once nothing waits.
bool AsyncSocket::FlushCompressed() {
  while (compressedSent < compressedOut.size()) {
    int n = RawSend(compressedOut.data() + compressedSent, static_cast<int>(compressedOut.size() - compressedSent));
    if (n <= 0) return false;
    compressedSent += static_cast<std::size_t>(n);
  }
  compressedOut.clear();
  compressedSent = 0;
  return true;
}

int AsyncSocket::Send(const char* data, int length) {
  if (fd < 0) {
    lastError = kErrNotSocket;
    return -1;
  }
  if (!deflate) return RawSend(data, length);
  if (!FlushCompressed()) {
    if (lastError == kErrWouldBlock) WatchWrite(true);
    return -1;
  }
  if (!deflate->Compress(data, length, compressedOut)) {
    lastError = kErrInflate;
    return -1;
  }
  // Taken whole: what the socket cannot take now goes out on the write event.
  if (!FlushCompressed() && lastError != kErrWouldBlock) return -1;
  return length;
}

void AsyncSocket::Close() {
  DropNotifiers();
  CloseAttempts();
  readAhead.reset();
  tls.reset();
  deflate.reset();
  compressedOut.clear();
  compressedSent = 0;
  handshaking = false;
  lent = lentClose = false;
  if (fd >= 0) ::close(fd);
  fd = -1;
  handle = 0;
  connecting = closePosted = false;
}

bool ParseDottedAddress(const char* text, std::uint32_t& address) {
  in_addr parsed{};
  if (text == nullptr || ::inet_pton(AF_INET, text, &parsed) != 1) return false;
  address = ntohl(parsed.s_addr);
  return true;
}

std::string DottedAddress(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

}  // namespace platform
