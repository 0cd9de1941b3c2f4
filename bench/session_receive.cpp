// Receiving a large body through the NNTP session into a work file, against
// the same bytes read and written by a plain loop over a socket (64 KiB
// recv + write, the machine's limit). Prints both rates and their ratio,
// medians of three rounds; then the same body over TLS (the TLS/plain
// ratio), and an overview listing with and without COMPRESS DEFLATE (the
// bytes on the wire of each).
//   bench_session_receive [MEBIBYTES]   (default 256)
#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <zlib.h>

#include "comm/NntpSession.h"
#include "comm/NntpStatus.h"
#include "foundation/FileIO.h"
#include "platform/MessageTarget.h"
#include "platform/TlsStream.h"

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

// An overview listing as a server sends it: tab-separated lines of a busy group.
Body MakeOverview(std::size_t bytes) {
  Body b;
  for (int n = 1; b.wire.size() < bytes; ++n)
    b.wire += std::to_string(1000000 + n) + "\tRe: [" + std::to_string(n % 40) + "/40] holiday pictures part " +
              std::to_string(n % 977) + " yEnc (" + std::to_string(n % 40 + 1) + "/88)\tposter" +
              std::to_string(n % 131) + " <poster" + std::to_string(n % 131) + "@example.com>\tThu, 24 Dec 2026 " +
              std::to_string(10 + n % 12) + ":" + std::to_string(10 + n % 50) + ":00 +0000\t<part" +
              std::to_string(n) + "of88." + std::to_string(n * 7919 % 100000) + "@news.example.com>\t\t" +
              std::to_string(700000 + n % 5000) + "\t" + std::to_string(5400 + n % 40) + "\tXref: news.example.com " +
              "alt.binaries.pictures:" + std::to_string(1000000 + n) + "\r\n";
  b.unstuffed = b.wire.size();
  return b;
}

// A self-signed certificate made here; the session pins it.
struct ServerTls {
  SSL_CTX* ctx = nullptr;
  std::string sha256;
};

ServerTls MakeServerTls() {
  ServerTls t;
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("bench"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_sign(cert, key, EVP_sha256());
  t.ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(t.ctx, cert);
  SSL_CTX_use_PrivateKey(t.ctx, key);
  unsigned char digest[32];
  unsigned int size = 0;
  X509_digest(cert, EVP_sha256(), digest, &size);
  t.sha256 = platform::FormatFingerprint(digest);
  X509_free(cert);
  EVP_PKEY_free(key);
  return t;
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
// With a context it speaks TLS from the first byte; with compression it
// answers COMPRESS DEFLATE and sends the body through raw DEFLATE.
class FastPeer {
public:
  FastPeer(const Body& block, int blocks, SSL_CTX* tls = nullptr) : block(block), blocks(blocks), tls(tls) {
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

  std::atomic<long long> wireBytes{0};  // of the last connection's body
  std::atomic<double> serverCpu{0};     // the last connection's CPU seconds
  std::atomic<int> served{0};           // connections ended

private:
  struct Connection {
    int fd;
    SSL* ssl = nullptr;
    z_stream out{}, in{};
    bool compressed = false;
    long long wire = 0;
    std::string ahead;  // records made before they are sent
    void Raw(const char* data, std::size_t size) {
      wire += static_cast<long long>(size);
      if (!ssl) return SendAll(fd, data, size);
      // Into the memory BIO that stands as the write side: see Serve.
      while (size > 0) {
        int n = SSL_write(ssl, data, static_cast<int>(std::min<std::size_t>(size, 1 << 20)));
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
      }
      BIO* bio = SSL_get_wbio(ssl);
      char* made = nullptr;
      const long length = BIO_get_mem_data(bio, &made);
      ahead.append(made, static_cast<std::size_t>(length));
      (void)BIO_reset(bio);
    }
    void SendAhead() {
      SendAll(fd, ahead.data(), ahead.size());
      ahead.clear();
    }
    void Write(const char* data, std::size_t size) {
      if (!compressed) return Raw(data, size);
      static thread_local std::vector<char> chunk(1 << 20);
      out.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
      out.avail_in = static_cast<uInt>(size);
      do {
        out.next_out = reinterpret_cast<Bytef*>(chunk.data());
        out.avail_out = static_cast<uInt>(chunk.size());
        deflate(&out, Z_SYNC_FLUSH);
        Raw(chunk.data(), chunk.size() - out.avail_out);
      } while (out.avail_out == 0);
    }
    int ReadRaw(char* buffer, int size) { return ssl ? SSL_read(ssl, buffer, size) : static_cast<int>(::recv(fd, buffer, static_cast<std::size_t>(size), 0)); }
    // One command line (whole commands come in one piece on loopback).
    std::string Command() {
      char raw[512], plain[512];
      int n = ReadRaw(raw, sizeof raw);
      if (n <= 0) return {};
      if (!compressed) return std::string(raw, static_cast<std::size_t>(n));
      in.next_in = reinterpret_cast<Bytef*>(raw);
      in.avail_in = static_cast<uInt>(n);
      in.next_out = reinterpret_cast<Bytef*>(plain);
      in.avail_out = sizeof plain;
      inflate(&in, Z_SYNC_FLUSH);
      return std::string(plain, sizeof plain - in.avail_out);
    }
  };

  static double ThreadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  }

  void SendBody(Connection& c) {
    c.wire = 0;
    const char status[] = "222 0 <bench@quorvel> body follows\r\n";
    c.Write(status, sizeof status - 1);
    for (int i = 0; i < blocks; ++i) c.Write(block.wire.data(), block.wire.size());
    c.Write(".\r\n", 3);
    wireBytes = c.wire;
  }

  void Serve() {
    while (!stop) {
      int fd = ::accept(listener, nullptr, nullptr);
      if (fd < 0) return;
      const double cpuStart = ThreadCpu();
      Connection c{fd, nullptr, {}, {}, false, 0, {}};
      const char greeting[] = "200 bench server ready\r\n";
      std::string command;
      if (tls) {
        c.ssl = SSL_new(tls);
        SSL_set_fd(c.ssl, fd);
        if (SSL_accept(c.ssl) != 1) {
          SSL_free(c.ssl);
          ::close(fd);
          continue;
        }
        // Every record is made before the greeting goes out, so the client's
        // clock sees only its own decryption and the server sends as fast as
        // the plain one. Over TLS the first command is answered with the body.
        SSL_set0_wbio(c.ssl, BIO_new(BIO_s_mem()));
        c.Write(greeting, sizeof greeting - 1);
        const std::string greetingWire = std::move(c.ahead);
        c.ahead.clear();
        c.ahead.reserve(block.wire.size() * static_cast<std::size_t>(blocks + 1));
        SendBody(c);
        SendAll(fd, greetingWire.data(), greetingWire.size());
        command = c.Command();
        if (!command.empty()) c.SendAhead();
      } else {
        c.Write(greeting, sizeof greeting - 1);
        command = c.Command();
        if (command.rfind("COMPRESS DEFLATE", 0) == 0) {
          const char agreed[] = "206 compression active\r\n";
          c.Write(agreed, sizeof agreed - 1);
          deflateInit2(&c.out, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
          inflateInit2(&c.in, -15);
          c.compressed = true;
          command = c.Command();
        }
        if (!command.empty()) SendBody(c);
      }
      if (!command.empty())
        while (!c.Command().empty()) {
        }
      if (c.compressed) {
        deflateEnd(&c.out);
        inflateEnd(&c.in);
      }
      if (c.ssl) SSL_free(c.ssl);
      ::close(fd);
      serverCpu = ThreadCpu() - cpuStart;
      ++served;
    }
  }
  const Body& block;
  int blocks;
  SSL_CTX* tls;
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
        // The body is as large as asked: the cap against endless bodies stays out of the way.
        session->SetWorkFileCap(std::numeric_limits<std::int64_t>::max());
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

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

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

double ProcessCpu() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Run {
  double seconds = -1;  // negative after a failure
  double cpu = 0;       // of the client: the process less the peer's thread
};

// One receive through the session from `peer`.
Run SessionRun(FastPeer& peer, const std::string& path, std::int64_t expected, int tlsMode, const std::string& pin,
               bool compress, long long* wire = nullptr, std::string* cipher = nullptr) {
  Owner owner;
  owner.path = path;
  const int servedBefore = peer.served;
  const double cpuBefore = ProcessCpu();
  NNTPSession session(&owner, 1234, false, 1);
  session.SetMessageBoxes(false);
  session.SetTls(tlsMode, pin);
  session.SetCompress(compress, false);
  owner.session = &session;
  const std::string host = "127.0.0.1:" + std::to_string(peer.port);
  if (session.Connect(host.c_str(), -1) != 0) {
    std::fprintf(stderr, "bench_session_receive: cannot connect\n");
    return {};
  }
  owner.loop.exec();
  if (wire) *wire = session.WireBytesIn();
  if (cipher && session.Tls()) *cipher = session.Tls()->Peer().version + " " + session.Tls()->Peer().cipher;
  session.Disconnect();
  // The peer's thread ends the connection on the close; its CPU is its own.
  for (int i = 0; i < 2000 && peer.served == servedBefore; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Run run;
  run.cpu = ProcessCpu() - cpuBefore - peer.serverCpu;
  if (owner.failure) {
    std::fprintf(stderr, "bench_session_receive: the session failed (notification %d): %s\n", owner.failure,
                 session.ErrorText().c_str());
    return {};
  }
  if (FileSize(path) != expected) {
    std::fprintf(stderr, "bench_session_receive: the work file has %lld bytes, not %lld\n",
                 static_cast<long long>(FileSize(path)), static_cast<long long>(expected));
    return {};
  }
  DeleteFileIfPresent(path);
  run.seconds = Seconds(owner.started, owner.finished);
  return run;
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
  const ServerTls serverTls = MakeServerTls();
  FastPeer tlsPeer(block, blocks, serverTls.ctx);
  NNTPStatus status;
  const std::string path = (dir.path() + "/F0000001.TMP").toStdString();
  const std::int64_t expected = static_cast<std::int64_t>(block.unstuffed) * blocks;
  const double gb = bodyBytes / 1e9;
  std::string cipher;

  // Each way three times, taking turns, so that neither gains from the page
  // cache the other left behind; medians, the ratios taken within a round.
  std::vector<double> sessionRates, plainRates, tlsRates, ratios, tlsRatios, sessionCpu, tlsCpu;
  for (int round = 0; round < 3; ++round) {
    std::size_t plainBytes = 0;
    const double plainSeconds = PlainLoop(peer.port, path, 1 << 16, plainBytes);
    DeleteFileIfPresent(path);
    const Run plainRun = SessionRun(peer, path, expected, kTlsNone, {}, false);
    const Run tlsRun = SessionRun(tlsPeer, path, expected, kTlsImplicit, serverTls.sha256, false, nullptr, &cipher);
    if (plainRun.seconds < 0 || tlsRun.seconds < 0) return 1;
    sessionRates.push_back(bodyBytes / mib / plainRun.seconds);
    plainRates.push_back(static_cast<double>(plainBytes) / mib / plainSeconds);
    tlsRates.push_back(bodyBytes / mib / tlsRun.seconds);
    sessionCpu.push_back(plainRun.cpu / gb);
    tlsCpu.push_back(tlsRun.cpu / gb);
    ratios.push_back(sessionRates.back() / plainRates.back());
    tlsRatios.push_back(tlsRates.back() / sessionRates.back());
    std::printf("round %d: session %.1f MiB/s %.2f CPU s/GB, plain loop %.1f MiB/s, ratio %.2f; "
                "TLS %.1f MiB/s %.2f CPU s/GB, TLS/plain %.2f\n",
                round + 1, sessionRates.back(), sessionCpu.back(), plainRates.back(), ratios.back(), tlsRates.back(),
                tlsCpu.back(), tlsRatios.back());
  }

  std::printf("body: %.0f MiB of %zu-byte yEnc-like lines\n", bodyBytes / mib, std::size_t{130});
  std::printf("session into work file: %.1f MiB/s, %.2f CPU s/GB (medians)\n", Median(sessionRates),
              Median(sessionCpu));
  std::printf("plain read/write loop:  %.1f MiB/s (median, 64 KiB reads)\n", Median(plainRates));
  std::printf("ratio session/plain: %.2f (median; goal at least 0.8)\n", Median(ratios));
  std::printf("session over TLS (%s, pinned; the peer's records made before it sends): %.1f MiB/s, "
              "%.2f CPU s/GB (medians)\n",
              cipher.c_str(), Median(tlsRates), Median(tlsCpu));
  std::printf("ratio TLS/plain session: %.2f (median; TLS costs %.0f %%)\n", Median(tlsRatios),
              100.0 * (1.0 - Median(tlsRatios)));

  // An overview listing with and without COMPRESS DEFLATE: the bytes on the wire.
  const Body overview = MakeOverview(32u << 20);
  FastPeer overviewPeer(overview, 1);
  const std::int64_t overviewBytes = static_cast<std::int64_t>(overview.unstuffed);
  double plainOverview = 1e9, compressedOverview = 1e9;
  long long plainWire = 0, compressedWire = 0;
  for (int round = 0; round < 3; ++round) {
    const Run p = SessionRun(overviewPeer, path, overviewBytes, kTlsNone, {}, false);
    plainWire = overviewPeer.wireBytes;
    const Run c = SessionRun(overviewPeer, path, overviewBytes, kTlsNone, {}, true, &compressedWire);
    if (p.seconds < 0 || c.seconds < 0) return 1;
    plainOverview = std::min(plainOverview, p.seconds);
    compressedOverview = std::min(compressedOverview, c.seconds);
  }
  std::printf("overview listing: %.1f MiB of overview lines\n", static_cast<double>(overviewBytes) / mib);
  std::printf("plain:    %lld bytes on the wire, %.3f s\n", plainWire, plainOverview);
  std::printf("COMPRESS: %lld bytes on the wire, %.3f s\n", compressedWire, compressedOverview);
  std::printf("ratio wire bytes COMPRESS/plain: %.3f\n", static_cast<double>(compressedWire) / plainWire);
  return 0;
}
