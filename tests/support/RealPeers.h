#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// Real servers for the network tests, each started privately on a free
// loopback port and stopped by its PID when the object goes. Several can run
// at once. Start() fails with a reason; Missing() says when the software is
// not installed here, which is the only case a test may skip for.
namespace testpeers {

// A loopback port nobody listens on right now.
int FreePort();

// Empty when INN can be started here, else the reason it cannot.
std::string InnMissing();
std::string DanteMissing();
std::string MicrosocksMissing();

// Skips the current test when a server's software is missing.
#define QUORVEL_REQUIRE_PEER(missingReason)                        \
  do {                                                             \
    std::string why_ = (missingReason);                            \
    if (!why_.empty()) GTEST_SKIP() << why_;                       \
  } while (0)

// A blocking line client for feeding and checking servers (CR LF lines).
class LineClient {
public:
  LineClient() = default;
  ~LineClient();
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;

  bool Connect(int port);
  // The next line without CR LF; false on close, error or after 10 s.
  bool ReadLine(std::string& line);
  bool SendLine(const std::string& line);
  bool SendRaw(const std::string& bytes);
  // Sends a command and returns the reply's leading number (-1 on failure).
  int Command(const std::string& command, std::string* reply = nullptr);
  // Reads a multi-line body up to the "." line, dot-unstuffed.
  bool ReadBody(std::vector<std::string>& lines);
  void Close();

private:
  int fd = -1;
  std::string pending;
};

// Sends an article (lines separated by LF or CR LF) after a 340/335 reply
// and returns the final reply code.
int SendArticle(LineClient& client, const std::string& article, std::string* reply = nullptr);

struct InnOptions {
  // "name", or "name=FLAG" with an active-file flag (y, m, n, ...).
  std::vector<std::string> groups{"misc.test"};
  std::vector<std::pair<std::string, std::string>> users;  // name, password
  // Without a login a client may do nothing; otherwise anyone may read and post.
  bool authRequired = false;
  // STARTTLS on the server's port with this certificate and key (PEM files).
  std::string tlsCert, tlsKey;
};

class InnServer {
public:
  explicit InnServer(InnOptions options = {});
  ~InnServer();
  InnServer(const InnServer&) = delete;
  InnServer& operator=(const InnServer&) = delete;

  bool Start(std::string& error);
  void Stop();
  int Port() const { return port; }
  int Pid() const { return pid; }
  const std::string& Dir() const { return dir; }

  // One more reader server of this instance on address:port (a port of its
  // own when 0), speaking TLS from the first byte when tls; stopped with
  // the instance. The port it took, or 0 with the reason.
  int StartReader(const std::string& address, bool tls, std::string& error);

  bool NewGroup(const std::string& name, const std::string& flag = "y");
  // Feeds an article with POST (as the first user when one is configured);
  // the server's final reply code, 240 when taken.
  int Post(const std::string& article, std::string* reply = nullptr);
  // Feeds an article with IHAVE under its Message-ID; 235 when taken.
  int Ihave(const std::string& messageId, const std::string& article, std::string* reply = nullptr);
  // Feeds (Message-ID, article) pairs with IHAVE over one connection: a
  // reader connection costs the server a process. 235 when all are taken,
  // else the first other reply code.
  int IhaveAll(const std::vector<std::pair<std::string, std::string>>& articles);
  // A client connected and logged in as the first user (when there is one).
  bool Open(LineClient& client);

private:
  InnOptions options;
  std::string dir;
  int port = 0;
  int pid = 0;
  std::vector<int> readerPids;
};

class DanteServer {
public:
  DanteServer() = default;
  ~DanteServer();
  DanteServer(const DanteServer&) = delete;
  DanteServer& operator=(const DanteServer&) = delete;

  // SOCKS4 for anyone; SOCKS5 with the login and, with socks5Open, also
  // without one. The login's system account is named after `user` and the
  // port (User()); it is created for the server and removed at Stop.
  bool Start(const std::string& user, const std::string& password, bool socks5Open, std::string& error);
  void Stop();
  int Port() const { return port; }
  const std::string& User() const { return account; }

private:
  std::string dir;
  std::string account;
  int port = 0;
  int pid = 0;
};

class MicrosocksServer {
public:
  MicrosocksServer() = default;
  ~MicrosocksServer();
  MicrosocksServer(const MicrosocksServer&) = delete;
  MicrosocksServer& operator=(const MicrosocksServer&) = delete;

  // SOCKS5 with this login (empty user: no login).
  bool Start(const std::string& user, const std::string& password, std::string& error);
  void Stop();
  int Port() const { return port; }

private:
  int port = 0;
  long long pid = 0;
};

}  // namespace testpeers
