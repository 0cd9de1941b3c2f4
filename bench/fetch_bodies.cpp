// Fetches 2000 bodies of 768 KB from a fast loopback news server with 1, 4,
// 8 and 16 article slots, as one quorvel-cli connection run each, and the
// same bodies with nzbget (as many connections, its article cache and write
// buffer on, direct write) and with a plain C reader (8 threads, each 64 KiB
// recv + write into a file per body, the limit of the machine) from the same
// server; prints MB/s and CPU seconds per GB of each whole process and the
// ratios, medians of three rounds; then quorvel-cli over implicit TLS from
// the same server's TLS port (the TLS/plain ratio), and the longest stall of
// an event loop that runs 8 sessions streaming bodies.
//   bench_fetch_bodies [--articles N] [--slots 1,4,8,16] [--rounds N] [--keep DIR] [--serve SECONDS]
#include <openssl/ssl.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comm/NntpSession.h"
#include "platform/MessageTarget.h"

namespace fs = std::filesystem;

namespace {

// Set from --articles before any server or reader starts, then read by the server's threads
// without a lock. The plain reader runs as another process and gets the same count on its command
// line.
int articles = 2000;
constexpr std::size_t kBodyBytes = 750 * 1024;
constexpr int kPlainThreads = 8;

// The body every article carries: 128-character lines of yEnc-like text.
std::string MakeBody() {
  // A line is 130 bytes with its CRLF, and lines are added until the size is reached: 5908 of them
  // make 768040 bytes, a little over kBodyBytes.
  std::string body;
  body.reserve(kBodyBytes + 4096);
  // The seed is fixed, so every run serves the same bytes.
  unsigned seed = 12345;
  while (body.size() < kBodyBytes) {
    for (int i = 0; i < 128; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Characters 33 to 122 hold no CR, LF or space, so the line structure comes from the CRLFs
      // alone.
      char c = static_cast<char>(33 + (seed >> 16) % 90);
      // A line that began with a dot would have to be sent with the dot doubled. Without such
      // lines the body can go out as it stands, and the terminating line cannot turn up early.
      if (i == 0 && c == '.') c = '/';
      body += c;
    }
    body += "\r\n";
  }
  return body;
}

// The id comes without angle brackets: commands and answers add them, the nzb file wants it bare.
// Server::Number reads the digits after the 'b', so the two must change together.
std::string MessageId(int n) { return "b" + std::to_string(n) + "@bench.quorvel"; }

// ---- the server: one thread per connection, blocking sockets

struct Server {
  int listener = -1;
  int port = 0;
  std::string body;
  std::atomic<bool> stop{false};
  std::thread acceptor;

  SSL_CTX* tls = nullptr;  // set: TLS from the first byte

  // Listens on a loopback port the system picks and leaves its number in `port`. The context and
  // the body are set before the acceptor thread starts, and the connection threads only read them,
  // so they need no lock. A given sharedBody makes a second server send the same bytes as the
  // first.
  bool Start(SSL_CTX* context = nullptr, const std::string& sharedBody = {}) {
    tls = context;
    body = sharedBody.empty() ? MakeBody() : sharedBody;
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    // Each call gives zero on success, so the chain stops at the first failure. The port asked for
    // is 0; getsockname then fills in the one that was assigned. Listening starts before the
    // thread does, so a client may connect as soon as Start returns.
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) || listen(listener, 64) ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size))
      return false;
    port = ntohs(a.sin_port);
    acceptor = std::thread([this] {
      for (;;) {
        // Close-on-exec keeps the programs that Run starts from inheriting connections, which
        // would hold them open after this process closed its own end.
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        // The thread is detached and uses this object, so the server has to outlive its
        // connections. The descriptor is captured by value because the loop goes on to the next
        // one.
        std::thread([this, fd] { Serve(fd); }).detach();
      }
    });
    return true;
  }
  void Stop() {
    // The shutdown wakes the acceptor out of its blocking accept4, which then fails and ends the
    // thread; closing the descriptor alone would not wake it, and the join would wait. Connections
    // already accepted run on until their clients leave.
    shutdown(listener, SHUT_RDWR);
    close(listener);
    if (acceptor.joinable()) acceptor.join();
  }

  // Repeats until every byte is taken, since one send may accept a part. MSG_NOSIGNAL turns a
  // departed client into a false result instead of a SIGPIPE; the plain reader, which runs before
  // main ignores that signal, relies on this too.
  static bool SendAll(int fd, const char* p, std::size_t n) {
    while (n) {
      ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
      if (r <= 0) return false;
      p += r;
      n -= static_cast<std::size_t>(r);
    }
    return true;
  }
  static bool SendAll(int fd, const std::string& s) { return SendAll(fd, s.data(), s.size()); }

  // The article number named by "<b{n}@...>" or a plain number.
  static int Number(const std::string& arg) {
    std::size_t at = arg.find('b');
    return std::atoi(arg.c_str() + (arg[0] == '<' && at != std::string::npos ? at + 1 : 0));
  }

  // One connection's bytes: over TLS or straight on the socket. Records
  // (16 KiB, as servers send them) are made into memory and sent four at a
  // time as they are made, the way a server streams an answer: one send per
  // 64 KiB rather than one per record, and no answer encrypted whole before
  // its first byte goes out.
  static constexpr std::size_t kTlsSendPiece = 64 * 1024;
  // Holds one connection's descriptor and, over TLS, its session. Nothing releases them by itself,
  // so Serve calls Close on each way out.
  struct Wire {
    int fd;
    SSL* ssl = nullptr;
    bool Send(const char* p, std::size_t n) {
      if (!ssl) return SendAll(fd, p, n);
      while (n) {
        const int piece = static_cast<int>(std::min(n, kTlsSendPiece));
        // The write goes into a memory buffer, which never blocks, so a piece is taken whole or
        // the session has failed.
        if (SSL_write(ssl, p, piece) != piece) return false;
        p += piece;
        n -= static_cast<std::size_t>(piece);
        BIO* records = SSL_get_wbio(ssl);
        char* made = nullptr;
        // This gives a pointer into the buffer itself, not a copy, so the records must be sent
        // before the reset below empties it. Without the reset the next piece would send these
        // records again.
        const long length = BIO_get_mem_data(records, &made);
        const bool sent = SendAll(fd, made, static_cast<std::size_t>(length));
        (void)BIO_reset(records);
        if (!sent) return false;
      }
      return true;
    }
    bool Send(const std::string& s) { return Send(s.data(), s.size()); }
    // Zero or less means that the client has left or the connection failed, on either kind of
    // connection.
    ssize_t Receive(char* buf, std::size_t n) {
      return ssl ? SSL_read(ssl, buf, static_cast<int>(n)) : recv(fd, buf, n, 0);
    }
    void Close() {
      // The session does not own the descriptor that SSL_set_fd gave it, so both are released
      // here, the session first.
      if (ssl) SSL_free(ssl);
      close(fd);
    }
  };

  void Serve(int fd) {
    int on = 1;
    // Short answers go out at once instead of waiting for more data to fill a packet.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Wire w{fd};
    if (tls) {
      w.ssl = SSL_new(tls);
      SSL_set_fd(w.ssl, fd);
      if (SSL_accept(w.ssl) != 1) return w.Close();
      // The handshake has to write straight to the socket, so the memory buffer takes over the
      // sending side only after SSL_accept. From here on nothing encrypted leaves until Wire::Send
      // passes it on; reading still uses the socket. The session owns the buffer and frees it.
      SSL_set0_wbio(w.ssl, BIO_new(BIO_s_mem()));
    }
    w.Send("200 bench server ready\r\n");
    std::string pending;
    char buf[4096];
    for (;;) {
      std::size_t eol;
      // Bytes after the first line end stay in `pending`, so commands sent ahead are answered in
      // order without another read. A command split between two reads is put together here.
      while ((eol = pending.find("\r\n")) == std::string::npos) {
        ssize_t r = w.Receive(buf, sizeof buf);
        if (r <= 0) {
          w.Close();
          return;
        }
        pending.append(buf, static_cast<std::size_t>(r));
      }
      std::string line = pending.substr(0, eol);
      pending.erase(0, eol + 2);
      std::string verb = line.substr(0, line.find(' '));
      for (char& c : verb) c = static_cast<char>(toupper(c));
      std::string arg = line.size() > verb.size() ? line.substr(verb.size() + 1) : std::string();
      bool ok = true;
      if (verb == "QUIT") {
        w.Send("205 bye\r\n");
        w.Close();
        return;
      } else if (verb == "GROUP") {
        // The numbers are the count, the first and the last article: with 2000 articles, "211 2000
        // 1 2000 bench.test".
        ok = w.Send("211 " + std::to_string(articles) + " 1 " + std::to_string(articles) + " " + arg + "\r\n");
      } else if (verb == "XOVER" || verb == "OVER") {
        // The range in the command is not looked at; the whole overview is sent every time.
        // Dividing the body by 130, the length of a line with its CRLF, gives the line count,
        // 5908.
        std::string out = "224 overview follows\r\n";
        for (int n = 1; n <= articles; ++n)
          out += std::to_string(n) + "\tbench file (" + std::to_string(n) + "/" + std::to_string(articles) +
                 ")\tbench <b@bench.quorvel>\tMon, 21 Dec 2026 10:00:00 +0000\t<" + MessageId(n) + ">\t\t" +
                 std::to_string(body.size()) + "\t" + std::to_string(body.size() / 130) + "\r\n";
        ok = w.Send(out + ".\r\n");
      } else if (verb == "ARTICLE" || verb == "BODY") {
        // The number only goes into the answer's first lines: the same body is sent for whatever
        // article is asked for.
        const int n = Number(arg);
        const bool whole = verb == "ARTICLE";
        std::string head = (whole ? "220 " : "222 ") + std::to_string(n) + " <" + MessageId(n) + ">\r\n";
        if (whole)
          head += "Message-ID: <" + MessageId(n) + ">\r\nSubject: bench file\r\nFrom: b@bench.quorvel\r\n\r\n";
        if (w.ssl) {
          ok = w.Send(head) && w.Send(body) && w.Send(".\r\n", 3);
          continue;
        }
        // Over a plain socket the three pieces go out in one gathering send, so the shared body is
        // neither copied nor changed and no short packet goes ahead of it.
        iovec parts[3] = {{head.data(), head.size()}, {body.data(), body.size()}, {const_cast<char*>(".\r\n"), 3}};
        std::size_t total = head.size() + body.size() + 3;
        msghdr m{};
        m.msg_iov = parts;
        m.msg_iovlen = 3;
        std::size_t sent = 0;
        while (ok && sent < total) {
          ssize_t r = sendmsg(fd, &m, MSG_NOSIGNAL);
          if (r <= 0) {
            ok = false;
            break;
          }
          sent += static_cast<std::size_t>(r);
          std::size_t skip = static_cast<std::size_t>(r);
          // After a partial send the list is moved on to the first unsent byte. With a head of 30
          // bytes and 100030 sent, the head's entry is dropped and the body's start moves by
          // 100000.
          while (skip && m.msg_iovlen) {
            if (skip >= m.msg_iov->iov_len) {
              skip -= m.msg_iov->iov_len;
              ++m.msg_iov;
              --m.msg_iovlen;
            } else {
              m.msg_iov->iov_base = static_cast<char*>(m.msg_iov->iov_base) + skip;
              m.msg_iov->iov_len -= skip;
              skip = 0;
            }
          }
        }
      } else if (verb == "MODE") {
        ok = w.Send("200 reader\r\n");
      } else if (verb == "DATE") {
        ok = w.Send("111 20261221100000\r\n");
      } else if (verb == "AUTHINFO") {
        // Any name and password are accepted, in one step.
        ok = w.Send("281 ok\r\n");
      } else {
        ok = w.Send("500 unknown\r\n");
      }
      // The client did not take the answer, so the connection and its thread end here.
      if (!ok) {
        w.Close();
        return;
      }
    }
  }
};

// ---- running a program and measuring it

struct Measured {
  // -1 stands for a program that did not exit by itself, such as one ended by a signal; 127 means
  // that it could not be started.
  int status = -1;
  double seconds = 0, cpu = 0;
};

// Written data of the run before is on disk first, so that no run waits for
// the writeback of another.
void Settle() {
  sync();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

// Starts a program, waits for it and measures it from just before the fork until it has been
// reaped. Its two output streams go to one file, which is emptied first, so a log shared by
// several calls holds the last one's text. The other measuring functions depend on this being the
// one place where time and CPU are taken.
Measured Run(const std::vector<std::string>& args, const std::string& output) {
  Measured m;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // The duplicates do not carry the close-on-exec flag, so the program keeps its output while
      // the descriptor opened above closes at the exec.
      dup2(fd, 1);
      dup2(fd, 2);
    }
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached when the program could not be started. _exit leaves without flushing the copies of
    // the parent's output buffers, which would otherwise be printed twice.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 gives the usage of this one child, so the runs before it do not add to the figure. User
  // and system time are summed below, over all the program's threads.
  wait4(pid, &status, 0, &usage);
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return m;
}

int Quiet(const std::vector<std::string>& args, const std::string& log) { return Run(args, log).status; }

std::string Cli() {
  // The environment's path wins. Otherwise the program is looked for one directory above the
  // benchmark's own: for /b/bench/x that is /b/quorvel-cli.
  if (const char* env = std::getenv("QUORVEL_CLI")) return env;
  fs::path self = fs::read_symlink("/proc/self/exe");
  return (self.parent_path().parent_path() / "quorvel-cli").string();
}

// Adds up the regular files at any depth whose names end in the suffix; an empty suffix takes them
// all. The count is set, not added to, and a directory that does not exist gives zero for both.
std::uint64_t BytesUnder(const fs::path& dir, const std::string& suffix, int& files) {
  std::uint64_t total = 0;
  files = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    const std::string name = it->path().filename().string();
    if (!suffix.empty() && (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix)))
      continue;
    total += it->file_size();
    ++files;
  }
  return total;
}

// This file system may pass over the inodes freed in the last minutes when
// it makes a file (ext4 without a journal does, as here), which would tax
// whichever run came after a deletion. So a run's files are emptied, which
// frees their blocks, and set aside under `work`, removed when the bench ends.
void SetAside(const fs::path& work, const fs::path& dir) {
  // The running number gives each set a directory of its own, so the rename never meets an earlier
  // one.
  static int sets = 0;
  std::error_code ec;
  if (!fs::exists(dir, ec)) return;
  const fs::path aside = work / "set-aside" / std::to_string(++sets);
  fs::create_directories(aside.parent_path(), ec);
  fs::rename(dir, aside, ec);
  // When the directory cannot be moved it is deleted after all, because the next run needs its
  // place empty.
  if (ec) return (void)fs::remove_all(dir, ec);
  for (auto it = fs::recursive_directory_iterator(aside, ec); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file()) fs::resize_file(it->path(), 0, ec);
}

struct Figures {
  // True only when the program exited with 0 and left exactly one file per article; the ratios in
  // main leave out runs without it.
  bool ok = false;
  double mbs = 0, cpuPerGb = 0;
  double serverCpuPerGb = 0;  // the loopback server's threads, in this process
  int files = 0;
};

double OwnCpuSeconds() {
  rusage usage{};
  // Counts all threads of this process but not the programs it starts. While Run waits for a
  // child, the difference between two readings is therefore the work of the server's threads.
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

Figures Report(const char* who, int slots, const Measured& m, std::uint64_t bytes, int files) {
  Figures f;
  f.files = files;
  f.ok = m.status == 0 && files == articles;
  // Megabytes are millions of bytes. 1536 MB in 2 s is 768 MB/s, and 3 CPU seconds for them are 3
  // / 1.536 = 1.95 per GB. A run that took no time or left no bytes gives 0 instead of a division
  // by zero.
  const double mb = static_cast<double>(bytes) / 1e6;
  f.mbs = m.seconds > 0 ? mb / m.seconds : 0;
  f.cpuPerGb = mb > 0 ? m.cpu / (mb / 1000) : 0;
  std::printf("%-8s slots %d: %5d bodies, %7.1f MB in %6.2f s = %7.1f MB/s, CPU %6.2f s = %5.2f CPU s/GB%s\n", who,
              slots, files, mb, m.seconds, f.mbs, m.cpu, f.cpuPerGb, f.ok ? "" : "  (INCOMPLETE)");
  std::fflush(stdout);
  return f;
}

// Sets up a new data directory, has the headers fetched and then measures one fetch of all the
// articles. The setup calls go in this order because the fetch names articles of a group that must
// be known by then; their time is not counted.
Figures Quorvel(const fs::path& work, int port, int slots, bool tls = false) {
  const std::string kind = tls ? "quorvel-tls-" : "quorvel-";
  // Plain and TLS runs have directories of their own. What a former round left there is set aside,
  // so every round starts from an empty one.
  const fs::path data = work / (kind + std::to_string(slots));
  SetAside(work, data);
  const std::string dir = data.string(), log = (work / "quorvel-setup.log").string();
  const std::string cli = Cli();
  Quiet({cli, "--data-dir", dir, "server", "add", "127.0.0.1:" + std::to_string(port), "--sessions",
         std::to_string(slots), "--tls", tls ? "implicit" : "none"},
        log);
  // The session limit is raised along with the server's own count above, so that both allow as
  // many connections as there are slots.
  Quiet({cli, "--data-dir", dir, "config", "set", "MaxSessions", std::to_string(slots)}, log);
  Quiet({cli, "--data-dir", dir, "config", "set", "StatusLogLines", "200"}, log);
  Quiet({cli, "--data-dir", dir, "group", "add", "bench.test"}, log);
  // Each setup call empties the log, so after a failure here it holds the output of get-headers.
  // The empty figures returned count as not complete.
  if (Quiet({cli, "--data-dir", dir, "get-headers", "--timeout", "300"}, log) != 0) {
    std::printf("quorvel: get-headers failed, see %s\n", log.c_str());
    return {};
  }
  std::vector<std::string> fetch{cli, "--data-dir", dir, "fetch", "bench.test"};
  for (int n = 1; n <= articles; ++n) fetch.push_back(std::to_string(n));
  fetch.insert(fetch.end(), {"--timeout", "900"});
  // Comes after the setup, so that its writes are on disk too before the clock starts.
  Settle();
  const double serverBefore = OwnCpuSeconds();
  Measured m = Run(fetch, (work / (kind + std::to_string(slots) + ".log")).string());
  const double serverCpu = OwnCpuSeconds() - serverBefore;
  int files = 0;
  std::uint64_t bytes = BytesUnder(data / "FILES", ".TXT", files);
  Figures f = Report(tls ? "q-TLS" : "quorvel", slots, m, bytes, files);
  f.serverCpuPerGb = bytes > 0 ? serverCpu / (static_cast<double>(bytes) / 1e9) : 0;
  std::printf("         server's threads for it: CPU %6.2f s = %5.2f CPU s/GB\n", serverCpu, f.serverCpuPerGb);
  // Only the bodies are emptied now; the rest of the data directory follows when the next round
  // with this slot count begins.
  SetAside(work, data / "FILES");
  return f;
}

// Does the same job with nzbget: writes an nzb file that names every article and a configuration
// of its own, runs it once, and counts what it left on disk.
Figures Nzbget(const fs::path& work, int port, int slots) {
  const fs::path dir = work / ("nzbget-" + std::to_string(slots));
  SetAside(work, dir);
  fs::create_directories(dir / "dst");
  std::ofstream nzb(dir / "bench.nzb");
  nzb << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nzb xmlns=\"http://www.newzbin.com/DTD/2003/nzb\">\n";
  // Articles are grouped as segments of larger files: 2000 of them make 20 files of 100. Segment
  // numbers start again at 1 in each file, so article 101 is segment 1 of the second, and the last
  // file may be shorter.
  const int perFile = 100;
  for (int first = 1; first <= articles; first += perFile) {
    nzb << "<file poster=\"b@bench.quorvel\" date=\"1798000000\" subject=\"bench file " << first
        << " (1/1)\">\n<groups><group>bench.test</group></groups>\n<segments>\n";
    for (int n = first; n < first + perFile && n <= articles; ++n)
      nzb << "<segment bytes=\"" << kBodyBytes << "\" number=\"" << (n - first + 1) << "\">" << MessageId(n)
          << "</segment>\n";
    nzb << "</segments>\n</file>\n";
  }
  nzb << "</nzb>\n";
  // Closed before the run, since the text may still be in the stream's buffer and nzbget would
  // read a cut-off file. The configuration is closed below for the same reason.
  nzb.close();
  std::ofstream conf(dir / "nzbget.conf");
  conf << "MainDir=" << dir.string() << "\nDestDir=" << (dir / "dst").string() << "\nInterDir=" << (dir / "inter").string()
       << "\nTempDir=" << (dir / "tmp").string() << "\nQueueDir=" << (dir / "queue").string()
       << "\nNzbDir=" << (dir / "nzb").string() << "\nScriptDir=" << (dir / "scripts").string()
       << "\nLockFile=" << (dir / "nzbget.lock").string() << "\nLogFile=" << (dir / "nzbget.log").string()
       << "\nServer1.Active=yes\nServer1.Level=0\nServer1.Host=127.0.0.1\nServer1.Port=" << port
       << "\nServer1.Connections=" << slots
       << "\nServer1.Encryption=no\nDecode=no\nCrcCheck=no\nDirectWrite=yes\nArticleCache=700\nWriteBuffer=1024"
          "\nContinuePartial=no\nParCheck=manual\nParRepair=no\nUnpack=no\nHealthCheck=none\nDupeCheck=no"
          "\nWriteLog=none\nOutputMode=loggable\nDiskSpace=0\nArticleRetries=0\nUrlRetries=0\nControlPort=0"
          "\nControlIP=127.0.0.1\nControlPassword=\nAppendCategoryDir=no\nNzbCleanupDisk=no\nKeepHistory=0\n";
  conf.close();
  Settle();
  Measured m = Run({"nzbget", "-c", (dir / "nzbget.conf").string(), (dir / "bench.nzb").string()},
                   (work / ("nzbget-" + std::to_string(slots) + ".log")).string());
  int files = 0;
  std::uint64_t bytes = 0;
  // Raw articles land one file per segment in the intermediate or destination directory.
  bytes += BytesUnder(dir / "dst", "", files);
  // BytesUnder overwrites its count, so each directory needs a variable of its own, added up
  // afterwards.
  int interFiles = 0;
  bytes += BytesUnder(dir / "inter", "", interFiles);
  int tmpFiles = 0;
  bytes += BytesUnder(dir / "tmp", "", tmpFiles);
  files += interFiles + tmpFiles;
  // nzbget keeps some bookkeeping files; count the segments it reported instead when they differ.
  Figures f = Report("nzbget", slots, m, bytes, files);
  SetAside(work, dir);
  return f;
}

// ---- the plain reader: the limit of the machine

// Each thread its own connection; body n goes to DIR/n.raw as it comes off
// the wire (64 KiB recv + write), until the terminating line has come.
int PlainReader(int port, const std::string& dir) {
  // Shared by the threads. One that fails stops and counts itself here, the others go on, and the
  // process then exits with 1, which marks the run incomplete.
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kPlainThreads; ++t)
    threads.emplace_back([&, t] {
      int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<std::uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      // One buffer per thread, kept off the thread's stack.
      static thread_local char buffer[1 << 16];
      // The first recv takes the greeting. The server sends nothing more until it gets a command,
      // so no part of a body can be lost here.
      if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || recv(fd, buffer, sizeof buffer, 0) <= 0) {
        ++failed;
        return;
      }
      // The threads share the articles out by stride: the first takes 1, 9, 17, the second 2, 10,
      // 18, and so on, so each body is fetched once without any coordination.
      for (int n = 1 + t; n <= articles; n += kPlainThreads) {
        const std::string command = "BODY <" + MessageId(n) + ">\r\n";
        int out = open((dir + "/" + std::to_string(n) + ".raw").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0 || !Server::SendAll(fd, command)) {
          ++failed;
          return;
        }
        // The last five bytes received, carried from one recv to the next, because the terminating
        // line can be split between two. One command is sent at a time, so what arrives up to the
        // terminator belongs to this body.
        char tail[5] = {};
        for (;;) {
          ssize_t r = recv(fd, buffer, sizeof buffer, 0);
          // Everything is written as received, the status line and the terminator included, so
          // these files are slightly larger than the body.
          if (r <= 0 || write(out, buffer, static_cast<std::size_t>(r)) != r) {
            ++failed;
            close(out);
            return;
          }
          if (r >= 5) {
            std::memcpy(tail, buffer + r - 5, 5);
          } else {
            // A short read moves the older bytes down first: with 2 new bytes, three old ones move
            // to the front and the new ones fill places 3 and 4.
            std::memmove(tail, tail + r, static_cast<std::size_t>(5 - r));
            std::memcpy(tail + 5 - r, buffer, static_cast<std::size_t>(r));
          }
          if (std::memcmp(tail, "\r\n.\r\n", 5) == 0) break;
        }
        close(out);
      }
      close(fd);
    });
  for (std::thread& t : threads) t.join();
  return failed ? 1 : 0;
}

// Runs this same program again as the reader, so that its CPU is measured as a child's, like the
// other tools, and stays apart from the server's.
Figures Plain(const fs::path& work, int port) {
  const fs::path dir = work / "plain";
  SetAside(work, dir);
  fs::create_directories(dir);
  Settle();
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // --articles has to come before --plain-reader, because main starts reading as soon as it meets
  // the latter and would otherwise use the default count.
  Measured m = Run({self, "--articles", std::to_string(articles), "--plain-reader", std::to_string(port), dir.string()},
                   (work / "plain.log").string());
  int files = 0;
  std::uint64_t bytes = BytesUnder(dir, ".raw", files);
  Figures f = Report("plain", kPlainThreads, m, bytes, files);
  SetAside(work, dir);
  return f;
}

// ---- the event loop while 8 sessions stream

// One session fetching its share of the bodies into work files, one after
// the other, the next one asked for while a body streams, as the
// communications manager's slots do.
class Streamer : public platform::MessageTarget {
public:
  // Begins connecting at once; the rest happens in OnMessage. The number given to the session is
  // the message it reports with, and OnMessage tests for the same one. `next` starts at the slot,
  // 1 to 8, and moves on in steps of kSlots.
  Streamer(int slot, const std::string& host, const fs::path& dir, int& running)
      : session(this, 1234, false, slot), dir(dir), running(running), next(slot) {
    session.SetMessageBoxes(false);
    session.SetTimeouts(60, -1, 60, 60, 120, 0);
    ++running;
    session.Connect(host.c_str(), -1);
  }
  std::uint64_t bytes = 0;
  bool failed = false;
  static constexpr int kSlots = 8;

protected:
  // Drives one session. The greeting leads to the first command, a response starts the receiving
  // into a work file, and a finished body is counted and deleted before the next one. Notes that
  // are not named here end the session as failed.
  void OnMessage(unsigned message, std::uintptr_t wparam, std::intptr_t) override {
    if (message != 1234) return;
    switch (static_cast<int>(wparam)) {
      case kNoteGreeting:
        return Ask();
      case kNoteResponse: {
        path = (dir / ("F" + std::to_string(next) + ".TMP")).string();
        // The command for the body after this one goes along with the receive. With 2000 articles
        // the first session's last body is 1993; 2001 would be too far, so nothing is asked ahead.
        const std::string ahead = next + kSlots <= articles ? "BODY <" + MessageId(next + kSlots) + ">" : "";
        if (session.ReceiveToFile(path, {}, ahead) != 0) return Fail();
        return;
      }
      case kNoteBodyDone:
        // The size has to be read before the file is removed; the total gives the rate later.
        bytes += static_cast<std::uint64_t>(fs::file_size(path));
        fs::remove(path);
        next += kSlots;
        // The next body's answer comes by itself when it was asked for ahead.
        if (next <= articles) return;
        return Ask();
      case kNoteClosed:
      case kNoteAddressReady:
        return;
      default:
        return Fail();
    }
  }

private:
  void Ask() {
    // Past the last article, asking means finishing: the session is closed, and the last one to
    // finish ends the event loop. A slot number above the article count ends here right after the
    // greeting.
    if (next > articles) {
      session.Disconnect();
      if (--running == 0) QCoreApplication::quit();
      return;
    }
    session.SendCommand(("BODY <" + MessageId(next) + ">").c_str());
  }
  // A failed session also lowers the count, so the others go on and the loop can still end.
  void Fail() {
    failed = true;
    session.Disconnect();
    if (--running == 0) QCoreApplication::quit();
  }
  NNTPSession session;
  fs::path dir;
  // Refers to the count in EventLoopStalls that all sessions share, so that variable must outlive
  // them.
  int& running;
  int next;
  std::string path;
};

struct Stalls {
  double mbs = 0, longestMs = 0;
  bool ok = false;
};

// The longest gap between two turns of a 1 ms timer, less its interval,
// while 8 sessions stream bodies into work files.
Stalls EventLoopStalls(const fs::path& work, int port) {
  const fs::path dir = work / "stalls";
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Declared ahead of the streamers that refer to it, so it is destroyed after them. Their
  // constructors raise it to 8 before the event loop runs, so the first to finish cannot end the
  // loop early.
  int running = 0;
  const std::string host = "127.0.0.1:" + std::to_string(port);
  std::vector<std::unique_ptr<Streamer>> streamers;
  // Taken before the sessions are made, so connecting is part of the rate.
  auto start = std::chrono::steady_clock::now();
  for (int slot = 1; slot <= Streamer::kSlots; ++slot)
    streamers.push_back(std::make_unique<Streamer>(slot, host, dir, running));
  QTimer beat;
  auto last = std::chrono::steady_clock::now();
  double longest = 0;
  // The timer runs on the same thread as the sessions, so whatever keeps one of their handlers
  // busy delays it. A gap of 13 ms between two turns counts as a stall of 12.
  QObject::connect(&beat, &QTimer::timeout, [&] {
    auto now = std::chrono::steady_clock::now();
    longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count() - 1.0);
    last = now;
  });
  beat.start(1);
  // Returns when the last session has finished or failed.
  QCoreApplication::exec();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Stalls s;
  std::uint64_t bytes = 0;
  s.ok = true;
  for (const auto& st : streamers) {
    bytes += st->bytes;
    s.ok &= !st->failed;
  }
  s.mbs = static_cast<double>(bytes) / 1e6 / seconds;
  s.longestMs = longest;
  fs::remove_all(dir);
  return s;
}

// The file system the three write to, by name where it is a common one.
std::string FileSystemOf(const fs::path& dir) {
  struct statfs info {};
  if (statfs(dir.c_str(), &info) != 0) return "unknown";
  // These are the type numbers statfs reports; one not listed is printed as it is, so the report
  // still tells file systems apart.
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53: return "ext4";
    case 0x01021994: return "tmpfs";
    case 0x9123683E: return "btrfs";
    case 0x58465342: return "xfs";
    default: {
      char hex[32];
      std::snprintf(hex, sizeof hex, "type 0x%lx", static_cast<unsigned long>(info.f_type));
      return hex;
    }
  }
}

double Median(std::vector<double> v) {
  // With no values the result is 0, which is what the report shows for a tool that did not run.
  // For an even number of values the upper of the middle two is taken: 1, 2, 3, 4 gives 3.
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

// Reads the options, starts the plain server and then the TLS one, runs every tool for each slot
// count in each round, prints the medians, and measures the event loop last. The program also
// serves as its own plain reader, in which case it leaves from the option loop before anything
// else is started.
int main(int argc, char** argv) {
  std::vector<int> slotCounts{1, 4, 8, 16};
  int rounds = 3;
  bool keep = false;
  int serveSeconds = 0;  // only serve, for looking at a run by hand
  // The process number keeps two benchmarks at the same time apart. --keep replaces this directory
  // with a named one and leaves it in place at the end.
  fs::path work = fs::temp_directory_path() / ("quorvel-bench-" + std::to_string(getpid()));
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--articles" && i + 1 < argc) articles = std::atoi(argv[++i]);
    else if (a == "--slots" && i + 1 < argc) {
      // A given list replaces the default one: "4,8" gives 4 and 8 alone.
      slotCounts.clear();
      std::stringstream s(argv[++i]);
      for (std::string v; std::getline(s, v, ',');) slotCounts.push_back(std::atoi(v.c_str()));
    } else if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--serve" && i + 1 < argc) {
      serveSeconds = std::atoi(argv[++i]);
    } else if (a == "--keep" && i + 1 < argc) {
      work = argv[++i];
      keep = true;
    } else if (a == "--plain-reader" && i + 2 < argc) {
      // The plain reader's own process, started by the run below.
      return PlainReader(std::atoi(argv[i + 1]), argv[i + 2]);
    }
  }
  // SendAll guards its own sends, but the TLS handshake writes to the socket through OpenSSL,
  // where a client that left would end the process. The programs started below inherit this
  // setting.
  signal(SIGPIPE, SIG_IGN);
  QCoreApplication app(argc, argv);
  fs::create_directories(work);
  Server server;
  if (!server.Start()) {
    std::printf("cannot start the loopback server\n");
    return 1;
  }
  std::printf("fetch_bodies: %d bodies of %zu bytes from a loopback server on port %d, %d rounds\n", articles,
              server.body.size(), server.port, rounds);
  // Shows the port right away even when the output is not a terminal; with --serve nothing more
  // would be printed for the whole wait.
  std::fflush(stdout);
  if (serveSeconds > 0) {
    std::this_thread::sleep_for(std::chrono::seconds(serveSeconds));
    server.Stop();
    return 0;
  }
  // The same server over TLS: a certificate made here, trusted as its own CA.
  const std::string cert = (work / "cert.pem").string(), key = (work / "key.pem").string();
  Quiet({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", key,
         "-out", cert, "-subj", "/CN=127.0.0.1", "-days", "2", "-addext", "subjectAltName=IP:127.0.0.1"},
        (work / "openssl.log").string());
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  Server tlsServer;
  // The steps run in order and stop at the first failure, so the server starts only with a usable
  // certificate and key. It sends the plain server's body, which keeps the two comparable.
  const bool haveTls = SSL_CTX_use_certificate_chain_file(context, cert.c_str()) == 1 &&
                       SSL_CTX_use_PrivateKey_file(context, key.c_str(), SSL_FILETYPE_PEM) == 1 &&
                       tlsServer.Start(context, server.body);
  // OpenSSL looks here for its trusted certificates. The quorvel-cli runs inherit the variable, so
  // it must be set before the first of them.
  setenv("SSL_CERT_FILE", cert.c_str(), 1);
  // A program that cannot be started gives 127, so 0 means that nzbget is there.
  const bool haveNzbget = Quiet({"nzbget", "-v"}, (work / "nzbget-version.log").string()) == 0;
  // What makes the comparison fair: one disk and directory tree, one file per
  // body for each, each process timed whole after the same settling.
  std::printf("fair terms: each writes every body to a file of its own under %s (%s), starts as a process of its own "
              "after a sync, and is timed whole from start to exit with its CPU; quorvel-cli fetches ARTICLE into "
              "F<n>.TXT (lines unstuffed); nzbget as many connections as quorvel, ArticleCache=700, "
              "WriteBuffer=1024, DirectWrite=yes, Decode=no (one raw file per segment); the plain reader %d "
              "threads, BODY, 64 KiB recv + write into n.raw as received; a run's files are emptied and set "
              "aside, not deleted, until the end; the TLS server sends 16 KiB records, 64 KiB per send, and its "
              "CPU is shown apart\n",
              work.c_str(), FileSystemOf(work).c_str(), kPlainThreads);
  if (!haveTls) std::printf("q-TLS: no TLS server (openssl could not make its certificate)\n");
  if (!haveNzbget) std::printf("nzbget: not installed (scripts/setup.sh --test installs it)\n");

  // One per slot count. The rates gain a value in every round in which the tool is run; the ratios
  // gain one only when both runs were complete, so their lists can be shorter.
  struct Row {
    std::vector<double> quorvel, quorvelCpu, quorvelServerCpu, tls, tlsCpu, tlsServerCpu, nzbget, nzbgetCpu, plain, plainCpu;
    std::vector<double> toNzbget, cpuToNzbget, toPlain, tlsToPlain;
  };
  std::vector<Row> rows(slotCounts.size());
  for (int round = 1; round <= rounds; ++round) {
    std::printf("-- round %d\n", round);
    // All slot counts and tools are gone through within a round, rather than one tool's rounds in
    // a row, so a slow spell of the machine touches them all alike.
    for (std::size_t i = 0; i < slotCounts.size(); ++i) {
      const int slots = slotCounts[i];
      Row& row = rows[i];
      const Figures q = Quorvel(work, server.port, slots);
      row.quorvel.push_back(q.mbs);
      row.quorvelCpu.push_back(q.cpuPerGb);
      row.quorvelServerCpu.push_back(q.serverCpuPerGb);
      // The limit of the same round, next to each measurement.
      const Figures p = Plain(work, server.port);
      row.plain.push_back(p.mbs);
      row.plainCpu.push_back(p.cpuPerGb);
      // The test keeps incomplete runs out of the ratio, and a rate of 0 out of the divisor.
      if (q.ok && p.ok) row.toPlain.push_back(q.mbs / p.mbs);
      if (haveTls) {
        const Figures t = Quorvel(work, tlsServer.port, slots, true);
        row.tls.push_back(t.mbs);
        row.tlsCpu.push_back(t.cpuPerGb);
        row.tlsServerCpu.push_back(t.serverCpuPerGb);
        // Plain here means quorvel without TLS, not the plain reader: 600 MB/s against 800 gives
        // 0.75, printed below as a cost of 25 %.
        if (q.ok && t.ok) row.tlsToPlain.push_back(t.mbs / q.mbs);
      }
      if (haveNzbget) {
        const Figures n = Nzbget(work, server.port, slots);
        row.nzbget.push_back(n.mbs);
        row.nzbgetCpu.push_back(n.cpuPerGb);
        if (q.ok && n.ok) {
          row.toNzbget.push_back(q.mbs / n.mbs);
          row.cpuToNzbget.push_back(q.cpuPerGb / n.cpuPerGb);
        }
      }
    }
  }
  std::printf("-- medians of %d rounds (MB/s, CPU s/GB; ratios taken within each round)\n", rounds);
  for (std::size_t i = 0; i < slotCounts.size(); ++i) {
    // A ratio shown as 0.00 has no values behind it: in no round were both of its runs complete.
    const Row& r = rows[i];
    std::printf("slots %2d: quorvel %7.1f MB/s %5.2f s/GB | nzbget %7.1f MB/s %5.2f s/GB | plain %d threads %7.1f MB/s "
                "%5.2f s/GB | TLS %7.1f MB/s %5.2f s/GB\n",
                slotCounts[i], Median(r.quorvel), Median(r.quorvelCpu), Median(r.nzbget), Median(r.nzbgetCpu),
                kPlainThreads, Median(r.plain), Median(r.plainCpu), Median(r.tls), Median(r.tlsCpu));
    std::printf("slots %2d: ratio quorvel/nzbget %.2f, CPU per GB quorvel/nzbget %.2f, quorvel/plain %.2f, "
                "TLS/plain %.2f (TLS costs %.0f %%)\n",
                slotCounts[i], Median(r.toNzbget), Median(r.cpuToNzbget), Median(r.toPlain), Median(r.tlsToPlain),
                100.0 * (1.0 - Median(r.tlsToPlain)));
    std::printf("slots %2d: server CPU per GB for quorvel plain %.2f s/GB, over TLS %.2f s/GB\n", slotCounts[i],
                Median(r.quorvelServerCpu), Median(r.tlsServerCpu));
  }
  // The window's share: one event loop, 8 sessions streaming.
  std::vector<double> stalls, loopRates;
  for (int round = 1; round <= rounds; ++round) {
    // The files of the runs before are written out first, since disk waits on this thread would
    // show up as stalls.
    Settle();
    const Stalls st = EventLoopStalls(work, server.port);
    std::printf("event loop with %d sessions streaming, round %d: %7.1f MB/s, longest stall %.1f ms%s\n",
                Streamer::kSlots, round, st.mbs, st.longestMs, st.ok ? "" : "  (A SESSION FAILED)");
    stalls.push_back(st.longestMs);
    loopRates.push_back(st.mbs);
  }
  std::printf("event loop with %d sessions streaming: median %.1f MB/s, median longest stall %.1f ms (goal: under 50)\n",
              Streamer::kSlots, Median(loopRates), Median(stalls));
  // The acceptors are stopped before the context is released, because new TLS connections are made
  // from it.
  server.Stop();
  if (haveTls) tlsServer.Stop();
  SSL_CTX_free(context);
  // Takes the emptied files that were set aside with it, along with the certificate, its key and
  // the logs.
  if (!keep) fs::remove_all(work);
  return 0;
}
