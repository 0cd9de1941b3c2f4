#include "platform/AsyncSocket.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/MessageTarget.h"

namespace platform {
namespace {

std::uintptr_t nextHandle = 1;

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

AsyncSocket::AsyncSocket(MessageTarget& sink, unsigned message) : sink(sink), message(message) {}

AsyncSocket::~AsyncSocket() { Close(); }

int AsyncSocket::Fail(int errnoValue) {
  lastError = ErrorFromErrno(errnoValue);
  return lastError;
}

int AsyncSocket::Open() {
  if (fd >= 0) return lastError = 10056;
  fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(errno);
  handle = nextHandle++;
  connecting = closePosted = false;
  readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  readNotifier->setEnabled(false);
  connect(readNotifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
  writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
  writeNotifier->setEnabled(false);
  connect(writeNotifier, &QSocketNotifier::activated, this, [this] { OnWritable(); });
  lastError = 0;
  return 0;
}

int AsyncSocket::SetKeepAlive(bool on) {
  int value = on ? 1 : 0;
  if (fd < 0) return lastError = kErrNotSocket;
  if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &value, sizeof value) != 0) return Fail(errno);
  return 0;
}

void AsyncSocket::PostEvent(int event, int error) {
  if (event == kSocketClose) {
    if (closePosted) return;
    closePosted = true;
    WatchRead(false);
    WatchWrite(false);
  }
  sink.Post(message, handle, static_cast<std::intptr_t>((error << 16) | event));
}

void AsyncSocket::WatchRead(bool on) {
  if (readNotifier) readNotifier->setEnabled(on && !closePosted);
}

void AsyncSocket::WatchWrite(bool on) {
  if (writeNotifier) writeNotifier->setEnabled(on && !closePosted);
}

int AsyncSocket::Connect(std::uint32_t address, std::uint16_t port) {
  if (fd < 0) return lastError = kErrNotSocket;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(address);
  connecting = true;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    // Finished at once; it is still reported the usual way.
    WatchWrite(true);
    return lastError = kErrWouldBlock;
  }
  int error = errno;
  switch (error) {
    case EINPROGRESS:
      WatchWrite(true);
      return lastError = kErrWouldBlock;
    case ECONNREFUSED:
    case ETIMEDOUT:
    case ENETUNREACH:
    case EHOSTUNREACH:
      // What the peer or the network answered is the connect result.
      connecting = false;
      PostEvent(kSocketConnect, ErrorFromErrno(error));
      return lastError = kErrWouldBlock;
    default:
      connecting = false;
      return Fail(error);
  }
}

void AsyncSocket::OnWritable() {
  WatchWrite(false);
  if (connecting) {
    connecting = false;
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (error != 0) {
      PostEvent(kSocketConnect, ErrorFromErrno(error));
      return;
    }
    PostEvent(kSocketConnect);
    PostEvent(kSocketWrite);
    WatchRead(true);
    return;
  }
  PostEvent(kSocketWrite);
}

void AsyncSocket::OnReadable() {
  WatchRead(false);
  int waiting = 0;
  if (::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0) {
    PostEvent(kSocketRead);
    return;
  }
  // Readable with nothing to read: the end of the stream or an error.
  char probe;
  ssize_t r = ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
  if (r > 0) {
    PostEvent(kSocketRead);
  } else if (r == 0) {
    PostEvent(kSocketClose);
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
  // Nothing to receive now: the next bytes (or the end) are reported.
  if (waiting == 0) WatchRead(true);
  return waiting;
}

int AsyncSocket::Receive(char* buffer, int length) {
  if (fd < 0) {
    lastError = kErrNotSocket;
    return -1;
  }
  ssize_t r = ::recv(fd, buffer, static_cast<size_t>(length), MSG_DONTWAIT);
  if (r > 0) {
    WatchRead(true);  // what is left, or comes next, is reported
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

int AsyncSocket::Send(const char* data, int length) {
  if (fd < 0) {
    lastError = kErrNotSocket;
    return -1;
  }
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

void AsyncSocket::Close() {
  delete readNotifier;
  delete writeNotifier;
  readNotifier = writeNotifier = nullptr;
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
