/*
 * Starts INN, Dante and microsocks as real processes for tests and talks to INN over loopback with
 * a small blocking line client. Each Start checks that the program can run, then makes up to three
 * attempts, drawing a port for each. INN and Dante go through launcher scripts that print a PID;
 * microsocks is launched directly and probed until it accepts. Stop ends the process by the stored
 * PID and clears up the directory where there is one, and the destructors call it. INN's feeding
 * methods all go through Open, so they need a successful Start first.
 */
#include "tests/support/RealPeers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <random>
#include <sstream>
#include <thread>

namespace testpeers {
namespace {

const char* const kInnd = "/usr/lib/news/bin/innd";
const char* const kDanted = "/usr/sbin/danted";
const char* const kMicrosocks = "/usr/bin/microsocks";

std::string PeerScript(const char* name) { return std::string(QUORVEL_SOURCE_DIR) + "/tests/peers/" + name; }

// An empty result means the program can be started. A missing program is reported before missing
// root rights, so the reader learns first what to install.
std::string Installed(const char* program, const char* package) {
  if (access(program, X_OK) != 0)
    return std::string(package) + " is not installed (scripts/setup.sh --test installs it)";
  if (geteuid() != 0) return std::string(package) + " test servers need root (they run as their own users)";
  return {};
}

// A fresh directory the servers' own users can enter.
std::string MakePeerDir(const char* kind) {
  // Auto-removal is off because this object dies on return while the server still needs the
  // directory; RemoveDir deletes it later.
  QTemporaryDir temp(QDir::tempPath() + "/quorvel-" + kind + "-XXXXXX");
  temp.setAutoRemove(false);
  if (!temp.isValid()) return {};
  // QTemporaryDir creates the directory for its owner alone. This widens it to 0755: others may
  // enter and list it but not write.
  QFile::setPermissions(temp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                         QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                         QFileDevice::ReadOther | QFileDevice::ExeOther);
  return temp.path().toStdString();
}

// Runs a launcher script; its last output line is the server's PID.
bool RunLauncher(const std::string& script, const QStringList& args, int& pid, std::string& error) {
  QProcess p;
  p.start(QString::fromStdString(script), args);
  // A script that cannot be started fails here too, as waitForFinished then returns false. The
  // kill matters for one still running after 60 seconds.
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    error = script + " failed: " + p.readAllStandardError().toStdString();
    p.kill();
    return false;
  }
  // Earlier lines are ignored: "starting\n4711\n" gives 4711. Empty output or a last line that is
  // no number turns into 0 and is rejected below.
  QList<QByteArray> lines = p.readAllStandardOutput().trimmed().split('\n');
  pid = lines.isEmpty() ? 0 : lines.last().trimmed().toInt();
  if (pid <= 0) {
    error = script + " printed no PID";
    return false;
  }
  return true;
}

// A process that exited but was not reaped yet counts as gone.
bool Alive(long long pid) {
  // Signal 0 only tests that the process exists. PIDs of 0 or less are refused first, because
  // kill() would take them as process groups.
  if (pid <= 0 || kill(static_cast<pid_t>(pid), 0) != 0) return false;
  QFile stat(QString("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  QByteArray text = stat.readAll();
  // The name in parentheses may itself hold spaces or ")", so the last ")" is the one to look for.
  // In "123 (innd) Z 1" it is at index 9 and the state letter at 11.
  int close = text.lastIndexOf(')');
  return close < 0 || text.mid(close + 2, 1) != "Z";
}

// Polls every 20 ms. The result comes from a last look after the loop, so a process that ends
// during the final sleep still counts as gone.
bool WaitExit(long long pid, int milliseconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (Alive(pid) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return !Alive(pid);
}

// Gives the process its time to end by itself, then forces it with SIGKILL and waits up to 2
// seconds more.
void WaitGone(long long pid, int seconds) {
  if (!WaitExit(pid, seconds * 1000)) {
    kill(static_cast<pid_t>(pid), SIGKILL);
    WaitExit(pid, 2000);
  }
}

// Up to 500 tries with 10 ms between them, so about 5 seconds when connections are refused at
// once. A dead process ends the wait early.
bool WaitListening(int port, long long pid) {
  for (int i = 0; i < 500; ++i) {
    LineClient probe;
    if (probe.Connect(port)) return true;
    if (!Alive(pid)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// An empty name must not reach QDir, which would take it as the working directory. Clearing the
// name makes a second call harmless.
void RemoveDir(std::string& dir) {
  if (!dir.empty()) QDir(QString::fromStdString(dir)).removeRecursively();
  dir.clear();
}

}  // namespace

// Binds to port 0 so that the system picks a free port, then reads the choice back. The socket is
// closed before returning, so nothing reserves the port for the caller; 0 means that bind or
// getsockname failed.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

namespace {

// A port for a server the tests start: below the ephemeral range, so the
// many client connections of parallel tests cannot take it between the
// check and the server's bind; other tests' servers still can, so starts
// are retried on another port.
// Free on 127.0.0.1 and on ::1 alike: a test that reaches a name of both
// families must meet no other test's server on the family it does not use.
int ServerPort() {
  // Seeded once per process. The PID is mixed in so that test processes started in the same second
  // draw different sequences.
  static std::mt19937 pick(static_cast<unsigned>(getpid()) * 2654435761u ^ static_cast<unsigned>(time(nullptr)));
  for (int attempt = 0; attempt < 64; ++attempt) {
    // The remainder is 0 to 11999, so ports run from 20000 to 31999; a draw of 25000 leaves 1000
    // and gives 21000.
    const int port = 20000 + static_cast<int>(pick() % 12000);
    int four = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    int six = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 b{};
    b.sin6_family = AF_INET6;
    b.sin6_addr = in6addr_loopback;
    b.sin6_port = htons(static_cast<std::uint16_t>(port));
    // The port counts as free only when both binds succeed. Both sockets are closed before the
    // port is returned, or the server could not bind it.
    const bool free = bind(four, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                      bind(six, reinterpret_cast<sockaddr*>(&b), sizeof b) == 0;
    close(four);
    close(six);
    if (free) return port;
  }
  return FreePort();
}

constexpr int kStartAttempts = 3;

}  // namespace

std::string InnMissing() { return Installed(kInnd, "INN (inn2)"); }
std::string DanteMissing() { return Installed(kDanted, "Dante (dante-server)"); }
std::string MicrosocksMissing() { return Installed(kMicrosocks, "microsocks"); }

// ---- LineClient

LineClient::~LineClient() { Close(); }

// Closes an earlier connection first, so one client can be used again for another port.
bool LineClient::Connect(int port) {
  Close();
  fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    Close();
    return false;
  }
  return true;
}

// May be called repeatedly. Unread bytes are dropped with the connection, so that the next one
// does not begin with old replies.
void LineClient::Close() {
  if (fd >= 0) close(fd);
  fd = -1;
  pending.clear();
}

// Looks in the buffer before touching the socket, since one recv can bring several lines. With
// "200 ok\r\n340 " buffered it returns "200 ok" and keeps "340 " for the next call.
bool LineClient::ReadLine(std::string& line) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    auto end = pending.find("\r\n");
    if (end != std::string::npos) {
      line = pending.substr(0, end);
      pending.erase(0, end + 2);
      return true;
    }
    // The 10 seconds cover the whole line: each poll gets only what is left, so a slow sender
    // cannot extend them byte by byte.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (fd < 0 || left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[65536];
    ssize_t r = recv(fd, chunk, sizeof chunk, 0);
    if (r <= 0) return false;
    pending.append(chunk, static_cast<size_t>(r));
  }
}

// send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a connection closed
// by the server into a failed call instead of a SIGPIPE that would end the test program.
bool LineClient::SendRaw(const std::string& bytes) {
  size_t done = 0;
  while (fd >= 0 && done < bytes.size()) {
    ssize_t r = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return fd >= 0;
}

bool LineClient::SendLine(const std::string& line) { return SendRaw(line + "\r\n"); }

// An empty command sends nothing and only reads a reply, which is how the greeting and the reply
// after an article are fetched. "240 received" gives 240, a line without a leading number 0. On -1
// `reply` is left untouched.
int LineClient::Command(const std::string& command, std::string* reply) {
  std::string line;
  if ((!command.empty() && !SendLine(command)) || !ReadLine(line)) return -1;
  if (reply) *reply = line;
  return std::atoi(line.c_str());
}

// Appends to `lines` without clearing it, and lines read before a failure stay there. A line "..x"
// comes back as ".x".
bool LineClient::ReadBody(std::vector<std::string>& lines) {
  std::string line;
  while (ReadLine(line)) {
    if (line == ".") return true;
    lines.push_back(line.rfind("..", 0) == 0 ? line.substr(1) : line);
  }
  return false;
}

// Builds the whole wire form first: "a\n.b" becomes "a\r\n..b\r\n.\r\n". The extra dot keeps a
// line of the article from being read as the end mark.
int SendArticle(LineClient& client, const std::string& article, std::string* reply) {
  std::string wire;
  std::istringstream in(article);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '.') wire += '.';
    wire += line + "\r\n";
  }
  wire += ".\r\n";
  if (!client.SendRaw(wire)) return -1;
  return client.Command("", reply);
}

// ---- INN

InnServer::InnServer(InnOptions options) : options(std::move(options)) {}

InnServer::~InnServer() { Stop(); }

// A failed attempt removes its directory, so the next begins with an empty one. After the last,
// `error` holds the reason of that attempt.
bool InnServer::Start(std::string& error) {
  error = InnMissing();
  if (!error.empty()) return false;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    dir = MakePeerDir("inn");
    port = ServerPort();
    QStringList args{"start", QString::fromStdString(dir), QString::number(port)};
    for (const auto& [user, password] : options.users)
      args << "--user" << QString::fromStdString(user + ":" + password);
    if (options.authRequired) args << "--auth-required";
    if (!options.tlsCert.empty())
      args << "--tls" << QString::fromStdString(options.tlsCert) << QString::fromStdString(options.tlsKey);
    for (const auto& g : options.groups) args << QString::fromStdString(g);
    if (RunLauncher(PeerScript("inn.sh"), args, pid, error)) return true;
    RemoveDir(dir);
  }
  return false;
}

// Needs a started instance, as the launcher finds it by its directory. The PID is recorded so that
// Stop can end the reader as well.
int InnServer::StartReader(const std::string& address, bool tls, std::string& error) {
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    const int readerPort = ServerPort();
    QStringList args{"reader", QString::fromStdString(dir), QString::number(readerPort),
                     QString::fromStdString(address)};
    if (tls) args << "--tls";
    int readerPid = 0;
    if (RunLauncher(PeerScript("inn.sh"), args, readerPid, error)) {
      readerPids.push_back(readerPid);
      return readerPort;
    }
  }
  return 0;
}

void InnServer::Stop() {
  // A reader waiting in accept() sees SIGTERM only at its next connection.
  for (int reader : readerPids) {
    kill(reader, SIGKILL);
    WaitGone(reader, 5);
  }
  readerPids.clear();
  if (pid > 0) {
    // The script is given the instance's directory, so this has to run before RemoveDir deletes it
    // and clears the name.
    QProcess::execute(QString::fromStdString(PeerScript("inn.sh")), {"stop", QString::fromStdString(dir)});
    WaitGone(pid, 15);
    pid = 0;
  }
  RemoveDir(dir);
}

bool InnServer::NewGroup(const std::string& name, const std::string& flag) {
  return QProcess::execute(QString::fromStdString(PeerScript("inn.sh")),
                           {"newgroup", QString::fromStdString(dir), QString::fromStdString(name),
                            QString::fromStdString(flag)}) == 0;
}

// Any 2xx greeting will do, as 200 / 100 and 201 / 100 are both 2. The login then has to go
// through 381 (password wanted) to 281 (accepted).
bool InnServer::Open(LineClient& client) {
  if (!client.Connect(port) || client.Command("") / 100 != 2) return false;
  if (options.users.empty()) return true;
  const auto& [user, password] = options.users.front();
  return client.Command("AUTHINFO USER " + user) == 381 && client.Command("AUTHINFO PASS " + password) == 281;
}

// Uses a connection of its own. `reply` first holds the answer to POST and, once that was 340, is
// overwritten by the answer to the article.
int InnServer::Post(const std::string& article, std::string* reply) {
  LineClient client;
  if (!Open(client)) return -1;
  int code = client.Command("POST", reply);
  if (code != 340) return code;
  return SendArticle(client, article, reply);
}

// Works like Post, but the server may decline the Message-ID before the article is sent; that code
// is then returned as it is.
int InnServer::Ihave(const std::string& messageId, const std::string& article, std::string* reply) {
  LineClient client;
  if (!Open(client)) return -1;
  int code = client.Command("IHAVE " + messageId, reply);
  if (code != 335) return code;
  return SendArticle(client, article, reply);
}

// Stops at the first article not taken, so later ones are not offered. An empty list gives 235
// once Open has succeeded, and a failed connection gives -1.
int InnServer::IhaveAll(const std::vector<std::pair<std::string, std::string>>& articles) {
  LineClient client;
  if (!Open(client)) return -1;
  for (const auto& [messageId, article] : articles) {
    int code = client.Command("IHAVE " + messageId);
    if (code == 335) code = SendArticle(client, article, nullptr);
    if (code != 235) return code;
  }
  return 235;
}

// ---- Dante

DanteServer::~DanteServer() { Stop(); }

bool DanteServer::Start(const std::string& user, const std::string& password, bool socks5Open,
                        std::string& error) {
  error = DanteMissing();
  if (!error.empty()) return false;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    dir = MakePeerDir("dante");
    port = ServerPort();
    // An account of its own, so that no other server's end removes it.
    account = user + std::to_string(port);
    QStringList args{"start", QString::fromStdString(dir), QString::number(port), QString::fromStdString(account),
                     QString::fromStdString(password)};
    if (socks5Open) args << "--socks5-open";
    if (RunLauncher(PeerScript("dante.sh"), args, pid, error)) return true;
    RemoveDir(dir);
  }
  return false;
}

void DanteServer::Stop() {
  if (pid > 0) {
    kill(pid, SIGTERM);
    WaitGone(pid, 10);
    pid = 0;
  }
  // Comes after the server has ended and before its directory goes, since the script is given that
  // directory. It depends on `dir`, not on `pid`.
  if (!dir.empty()) QProcess::execute(QString::fromStdString(PeerScript("dante.sh")), {"stop", QString::fromStdString(dir)});
  RemoveDir(dir);
}

// ---- microsocks

MicrosocksServer::~MicrosocksServer() { Stop(); }

bool MicrosocksServer::Start(const std::string& user, const std::string& password, std::string& error) {
  error = MicrosocksMissing();
  if (!error.empty()) return false;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    port = ServerPort();
    QStringList args{"-i", "127.0.0.1", "-p", QString::number(port)};
    if (!user.empty()) args << "-u" << QString::fromStdString(user) << "-P" << QString::fromStdString(password);
    QProcess p;
    p.setProgram(kMicrosocks);
    p.setArguments(args);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    qint64 started = 0;
    // Started detached, so the server outlives this local QProcess. If the launch fails there is
    // no wait for the port.
    const bool up = p.startDetached(&started) && WaitListening(port, started);
    // Stored even when the server is not up, so that the Stop below can end a process that started
    // but did not listen.
    pid = started;
    if (up) return true;
    error = "microsocks did not start on port " + std::to_string(port);
    Stop();
  }
  return false;
}

void MicrosocksServer::Stop() {
  if (pid > 0) {
    kill(static_cast<pid_t>(pid), SIGTERM);
    WaitGone(pid, 10);
    pid = 0;
  }
}

}  // namespace testpeers
