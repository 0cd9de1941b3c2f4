/*
 * Runs a TLS server on a loopback port for a test's client, one connection at a time. The
 * constructor binds and listens before it starts the thread, so the port is known once it returns;
 * the thread accepts connections and hands each to Serve, which does the handshake, records what
 * it reads and answers line by line. The chosen behaviour decides where a session goes wrong. The
 * received text is shared under the mutex, and waits are short so that the stop flag is seen and
 * the destructor can join.
 */
#include "tests/support/TlsPeer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testpeers {

TlsPeer::TlsPeer(const std::string& cert, const std::string& key, Behaviour behaviour)
    : cert(cert), key(key), behaviour(behaviour) {
  // A client that hangs up must not end the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port is left at zero, so the kernel picks a free one and getsockname reads it back.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  // On failure the port stays 0 and no thread starts; the destructor copes with both.
  if (bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listenFd, 8) != 0 ||
      getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &size) != 0)
    return;
  port = ntohs(a.sin_port);
  thread = std::thread([this] { Run(); });
}

TlsPeer::~TlsPeer() {
  // Stop, join, close, in this order: the thread polls and accepts on listenFd until it ends.
  stop = true;
  if (thread.joinable()) thread.join();
  if (listenFd >= 0) close(listenFd);
}

std::string TlsPeer::Received() {
  std::lock_guard<std::mutex> lock(mutex);
  return received;
}

std::string TlsPeer::LongBody() {
  std::string body;
  // Ends on a whole line, so the body runs a little past 12 << 20 = 12582912 bytes.
  for (int n = 0; body.size() < (12u << 20); ++n)
    body += "line " + std::to_string(n) + " of a long body, with some text to make it longer\r\n";
  return body;
}

void TlsPeer::Run() {
  while (!stop) {
    pollfd p{listenFd, POLLIN, 0};
    // At most 50 ms pass before the stop flag is looked at again.
    if (poll(&p, 1, 50) <= 0) continue;
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Serve(fd);
    close(fd);
  }
}

void TlsPeer::Serve(int fd) {
  // A silent client makes a read fail with EAGAIN after 200 ms, which the loops below take as a
  // cue to check the stop flag and try again.
  timeval wait{0, 200 * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  if (behaviour == kCloseInHandshake) {
    char hello[512];
    while (!stop && recv(fd, hello, sizeof hello, 0) < 0) {
    }
    return;
  }
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate_chain_file(ctx, cert.c_str());
  SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM);
  // TLS 1.3 has no renegotiation, so the version is capped.
  if (behaviour == kRenegotiate) SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  int r = -1;
  while (!stop && (r = SSL_accept(ssl)) != 1) {
    int e = SSL_get_error(ssl, r);
    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE && !(e == SSL_ERROR_SYSCALL && errno == EAGAIN)) break;
  }
  if (r == 1) {
    ++handshakes;
    const std::string greeting = "200 test server ready\r\n";
    SSL_write(ssl, greeting.data(), static_cast<int>(greeting.size()));
    std::string line;
    bool asked = false;
    while (!stop) {
      char c;
      int n = SSL_read(ssl, &c, 1);
      if (n <= 0) {
        int e = SSL_get_error(ssl, n);
        if (e == SSL_ERROR_WANT_READ || (e == SSL_ERROR_SYSCALL && errno == EAGAIN)) continue;
        break;
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        received += c;
      }
      line += c;
      if (c != '\n') continue;
      if (behaviour == kTruncateRecord) {
        // A record header that promises 100 bytes, then ten and the end.
        const unsigned char part[15] = {0x17, 0x03, 0x03, 0x00, 0x64, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        // Goes to the socket directly, because SSL_write would send a complete record.
        send(fd, part, sizeof part, MSG_NOSIGNAL);
        break;
      }
      // Once per connection; the command that set it off gets no answer.
      if (behaviour == kRenegotiate && !asked) {
        asked = true;
        SSL_renegotiate(ssl);
        SSL_do_handshake(ssl);
        line.clear();
        continue;
      }
      if ((behaviour == kLongBodies || behaviour == kCutLongBody) && line.rfind("BODY", 0) == 0) {
        std::string body = "222 0 <long@quorvel.test>\r\n" + LongBody() + ".\r\n";
        // The session then ends without SSL_shutdown, so the client sees no close_notify.
        if (behaviour == kCutLongBody) body.resize(body.size() / 2);
        for (std::size_t at = 0; at < body.size();) {
          const int n = SSL_write(ssl, body.data() + at, static_cast<int>(std::min<std::size_t>(body.size() - at, 1 << 20)));
          if (n <= 0) break;
          at += static_cast<std::size_t>(n);
        }
        line.clear();
        if (behaviour == kCutLongBody) break;
        continue;
      }
      std::string answer = "500 what?\r\n";
      if (line.rfind("AUTHINFO USER", 0) == 0) answer = "381 more\r\n";
      if (line.rfind("AUTHINFO PASS", 0) == 0) answer = "281 ok\r\n";
      if (line.rfind("QUIT", 0) == 0) answer = "205 bye\r\n";
      SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
      line.clear();
      if (answer[0] == '2' && answer[1] == '0' && answer[2] == '5') {
        SSL_shutdown(ssl);
        break;
      }
    }
  }
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  // OpenSSL's error queue belongs to the thread; leftovers would mislead SSL_get_error on the next
  // connection.
  ERR_clear_error();
}

}  // namespace testpeers
