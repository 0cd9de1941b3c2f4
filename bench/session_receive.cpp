// Receiving a large body through the NNTP session into a work file, against
// the same bytes read and written by a plain loop over a socket (the machine's
// limit). Prints both rates and their ratio.
//   bench_session_receive [MEBIBYTES]   (default 256)
#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "comm/NntpSession.h"
#include "comm/NntpStatus.h"
#include "foundation/FileIO.h"
#include "platform/MessageTarget.h"

namespace {

using Clock = std::chrono::steady_clock;

// One megabyte of yEnc-like lines: 128 data bytes each, none of NUL, CR or
// LF, an escape now and then, and now and then a line the server had to
// dot-stuff.
struct Body {
  std::string wire;        // as the server sends one block
  std::size_t unstuffed;   // the block's bytes once the dots are taken out
};

Body MakeBlock() {
  Body b;
  std::uint32_t seed = 12345;
  int lineNo = 0;
  while (b.wire.size() < (1u << 20) - 200) {
    std::string line;
    if (lineNo++ % 97 == 0) line = "..";
    while (line.size() < 128) {
      seed = seed * 1103515245u + 12345u;
      unsigned char c = static_cast<unsigned char>(seed >> 24);
      if (c == 0 || c == '\r' || c == '\n' || c == '=') {
        line += '=';
        c = static_cast<unsigned char>(c + 64);
      }
      if (line.empty() && c == '.') c = '/';
      line += static_cast<char>(c);
    }
    b.wire += line + "\r\n";
  }
  b.unstuffed = b.wire.size();
  for (std::size_t at = 0; at < b.wire.size(); at = b.wire.find("\r\n", at) + 2)
    if (b.wire.compare(at, 2, "..") == 0) --b.unstuffed;
  return b;
}

void SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// A fast peer on a thread of its own: for each connection a greeting, and
// after the first line from the client the body, blocks times over.
class FastPeer {
public:
  FastPeer(const Body& block, int blocks) : block(block), blocks(blocks) {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size);
    port = ntohs(a.sin_port);
    ::listen(listener, 4);
    worker = std::thread([this] { Serve(); });
  }
  ~FastPeer() {
    stop = true;
    ::shutdown(listener, SHUT_RDWR);
    ::close(listener);
    worker.join();
  }
  int port = 0;

private:
  void Serve() {
    while (!stop) {
      int fd = ::accept(listener, nullptr, nullptr);
      if (fd < 0) return;
      const char greeting[] = "200 bench server ready\r\n";
      SendAll(fd, greeting, sizeof greeting - 1);
      char command[512];
      if (::recv(fd, command, sizeof command, 0) > 0) {
        const char status[] = "222 0 <bench@quorvel> body follows\r\n";
        SendAll(fd, status, sizeof status - 1);
        for (int i = 0; i < blocks; ++i) SendAll(fd, block.wire.data(), block.wire.size());
        SendAll(fd, ".\r\n", 3);
        char rest[64];
        while (::recv(fd, rest, sizeof rest, 0) > 0) {
        }
      }
      ::close(fd);
    }
  }
  const Body& block;
  int blocks;
  int listener = -1;
  std::atomic<bool> stop{false};
  std::thread worker;
};

class Owner : public platform::MessageTarget {
public:
  NNTPSession* session = nullptr;
  std::string path;
  Clock::time_point started, finished;
  int failure = 0;
  QEventLoop loop;

protected:
  void OnMessage(unsigned message, std::uintptr_t wparam, std::intptr_t) override {
    if (message != 1234) return;
    switch (static_cast<int>(wparam)) {
      case kNoteGreeting:
        started = Clock::now();
        session->SendCommand("BODY <bench@quorvel>");
        break;
      case kNoteResponse:
        if (session->ReceiveToFile(path)) failure = 1;
        break;
      case kNoteBodyDone:
        finished = Clock::now();
        loop.quit();
        break;
      case kNoteClosed:
      case kNoteAddressReady:
        break;
      default:
        failure = static_cast<int>(wparam);
        loop.quit();
        break;
    }
  }
};

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The plain loop: read what the socket has (up to `chunk` bytes at a time),
// write it to the file, until the terminating line has come.
double PlainLoop(int port, const std::string& path, std::size_t chunk, std::size_t& written) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  static char buffer[1 << 16];
  chunk = std::min(chunk, sizeof buffer);
  ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);  // the greeting
  (void)n;
  Clock::time_point start = Clock::now();
  SendAll(fd, "BODY\r\n", 6);
  char tail[5] = {};
  written = 0;
  while ((n = ::recv(fd, buffer, chunk, 0)) > 0) {
    if (::write(out, buffer, static_cast<std::size_t>(n)) != n) break;
    written += static_cast<std::size_t>(n);
    if (n >= 5) {
      std::memcpy(tail, buffer + n - 5, 5);
    } else {
      std::memmove(tail, tail + n, static_cast<std::size_t>(5 - n));
      std::memcpy(tail + 5 - n, buffer, static_cast<std::size_t>(n));
    }
    if (std::memcmp(tail, "\r\n.\r\n", 5) == 0) break;
  }
  Clock::time_point end = Clock::now();
  ::close(out);
  ::close(fd);
  return Seconds(start, end);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int mebibytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 256;
  const Body block = MakeBlock();
  const int blocks = static_cast<int>((static_cast<std::size_t>(mebibytes) << 20) / block.wire.size()) + 1;
  const double bodyBytes = static_cast<double>(block.wire.size()) * blocks;
  const double mib = 1024.0 * 1024.0;

  QTemporaryDir dir;
  FastPeer peer(block, blocks);
  NNTPStatus status;
  const std::string host = "127.0.0.1:" + std::to_string(peer.port);
  const std::string path = (dir.path() + "/F0000001.TMP").toStdString();
  const std::int64_t expected = static_cast<std::int64_t>(block.unstuffed) * blocks;

  // Each way three times, taking turns, so that neither gains from the page cache
  // the other left behind; the better run of each counts.
  double sessionSeconds = 1e9, plainSeconds = 1e9, plain8kSeconds = 1e9;
  std::size_t plainBytes = 0;
  for (int round = 0; round < 3; ++round) {
    plainSeconds = std::min(plainSeconds, PlainLoop(peer.port, path, 1 << 16, plainBytes));
    DeleteFileIfPresent(path);
    plain8kSeconds = std::min(plain8kSeconds, PlainLoop(peer.port, path, NNTPSession::kBufferSize, plainBytes));
    DeleteFileIfPresent(path);

    Owner owner;
    owner.path = path;
    NNTPSession session(&owner, 1234, false, 1);
    session.SetMessageBoxes(false);
    owner.session = &session;
    if (session.Connect(host.c_str(), -1) != 0) {
      std::fprintf(stderr, "bench_session_receive: cannot connect\n");
      return 1;
    }
    owner.loop.exec();
    session.Disconnect();
    if (owner.failure) {
      std::fprintf(stderr, "bench_session_receive: the session failed (notification %d): %s\n", owner.failure,
                   session.ErrorText().c_str());
      return 1;
    }
    sessionSeconds = std::min(sessionSeconds, Seconds(owner.started, owner.finished));
    if (FileSize(path) != expected) {
      std::fprintf(stderr, "bench_session_receive: the work file has %lld bytes, not %lld\n",
                   static_cast<long long>(FileSize(path)), static_cast<long long>(expected));
      return 1;
    }
    DeleteFileIfPresent(path);
  }

  const double sessionRate = bodyBytes / mib / sessionSeconds;
  const double plainRate = static_cast<double>(plainBytes) / mib / plainSeconds;
  const double plain8kRate = static_cast<double>(plainBytes) / mib / plain8kSeconds;
  std::printf("body: %.0f MiB of %zu-byte yEnc-like lines\n", bodyBytes / mib, std::size_t{130});
  std::printf("session into work file: %.3f s  %.1f MiB/s\n", sessionSeconds, sessionRate);
  std::printf("plain read/write loop:  %.3f s  %.1f MiB/s  (64 KiB reads)\n", plainSeconds, plainRate);
  std::printf("plain loop, 8 KiB reads: %.3f s  %.1f MiB/s  (the session's receive size)\n", plain8kSeconds,
              plain8kRate);
  std::printf("ratio session/plain: %.2f\n", sessionRate / plainRate);
  std::printf("ratio session/plain with 8 KiB reads: %.2f\n", sessionRate / plain8kRate);
  return 0;
}
