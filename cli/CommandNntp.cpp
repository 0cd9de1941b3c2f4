// quorvel-cli nntp: one NNTP session, commands sent one after the other.
// The server's lines go to stdout, the session log to stderr.
#include <QEventLoop>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "comm/NntpSession.h"
#include "comm/NntpStatus.h"
#include "comm/Socks.h"
#include "platform/MessageTarget.h"
#include "platform/TlsStream.h"

namespace {

// The session is given this number and the driver compares against it, so both must use the same
// constant.
constexpr unsigned kNotifications = 1234;

std::string Upper(std::string text) {
  // The cast to unsigned char matters because toupper is undefined for negative values other than
  // EOF.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Whether a command's reply announces a multi-line body.
bool AnnouncesBody(const std::string& command, int code) {
  std::string verb = Upper(command.substr(0, command.find(' ')));
  switch (code) {
    case 100: case 101: case 215: case 220: case 221: case 222:
    case 224: case 225: case 230: case 231: case 282:
      return true;
    // GROUP and LISTGROUP both answer 211, but only LISTGROUP sends lines after it, so the code
    // alone cannot decide.
    case 211:
      return verb == "LISTGROUP";
    default:
      return false;
  }
}

struct Proxy {
  int mode = kProxyNone;
  std::string host, user, password;
  int port = 0;
};

// socks4://[USER[:PASS]@]HOST[:PORT] or socks5://... (a PASS is refused by the caller)
bool ParseProxy(const std::string& text, Proxy& proxy) {
  std::size_t scheme = text.find("://");
  if (scheme == std::string::npos) return false;
  std::string kind = Upper(text.substr(0, scheme));
  proxy.mode = kind == "SOCKS5" ? kProxySocks5 : kind == "SOCKS4" ? kProxySocks4 : -1;
  if (proxy.mode < 0) return false;
  std::string rest = text.substr(scheme + 3);
  std::size_t at = rest.rfind('@');
  if (at != std::string::npos) {
    std::string login = rest.substr(0, at);
    rest = rest.substr(at + 1);
    std::size_t colon = login.find(':');
    proxy.user = login.substr(0, colon);
    if (colon != std::string::npos) proxy.password = login.substr(colon + 1);
  }
  std::size_t colon = rest.rfind(':');
  proxy.host = rest.substr(0, colon);
  // The default port stands unless a colon follows the host. Text that is not a number becomes 0
  // and fails the range check below.
  proxy.port = ProxyModeDefaultPort(proxy.mode);
  if (colon != std::string::npos) proxy.port = std::atoi(rest.c_str() + colon + 1);
  return !proxy.host.empty() && proxy.port > 0 && proxy.port < 65536 && proxy.user.size() < 32 &&
         proxy.password.size() < 32;
}

// One line of stdin, without its line end.
void ReadSecretLine(std::string& secret) {
  // At the end of input the secret is simply left empty.
  std::getline(std::cin, secret);
  if (!secret.empty() && secret.back() == '\r') secret.pop_back();
}

// Walks the session through the login and the commands.
class Driver : public platform::MessageTarget {
public:
  Driver(std::vector<std::string> commands, std::string user, std::string password, QEventLoop& loop)
      : commands(std::move(commands)), user(std::move(user)), password(std::move(password)), loop(loop) {}
  ~Driver() override { std::fill(password.begin(), password.end(), '\0'); }

  NNTPSession* session = nullptr;
  // These hold if the event loop ends without a call to Finish.
  int exitCode = 1;
  std::string reason = "the session ended early";

protected:
  void OnMessage(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) override {
    // Once finished, later notifications are ignored, so the first outcome stands.
    if (message != kNotifications || done) return;
    const int code = static_cast<int>(wparam);
    const int value = static_cast<int>(lparam & 0xFFFF);
    NNTPSession& s = *session;
    switch (code) {
      case kNoteGreeting:
        Print(s.Line());
        // Accepts 200 as well as 201, since only the hundreds digit counts.
        if (value / 100 != 2) return Finish(1, std::string("the server refused: ") + s.Line());
        if (!user.empty()) {
          step = kUser;
          s.SendCommand(("AUTHINFO USER " + user).c_str());
          return;
        }
        return Next();
      case kNoteResponse:
        Print(s.Line());
        if (step == kUser) {
          // 381 asks for the password, while 281 means the user name alone was enough and the
          // commands can start.
          if (value == 381) {
            step = kPassword;
            s.SendCommand(("AUTHINFO PASS " + password).c_str(), 0);
            return;
          }
          if (value != 281) return Finish(1, std::string("login refused: ") + s.Line());
          return Next();
        }
        if (step == kPassword) {
          if (value != 281) return Finish(1, std::string("login refused: ") + s.Line());
          return Next();
        }
        if (step == kQuit) return Finish(0, "");
        // The reply code decides only whether a body follows. A command the server rejects is
        // printed like any other reply, and the session goes on and can still exit with 0.
        if (AnnouncesBody(current, value)) {
          s.ReceiveLines();
          return;
        }
        return Next();
      case kNoteBodyLine:
        // As on the wire, so that the "." that ends the body stays unmistakable.
        if (s.Line()[0] == '.') std::fputc('.', stdout);
        Print(s.Line());
        // Body lines come one at a time; without this call the next one is not asked for.
        s.ContinueLines();
        return;
      case kNoteBodyDone:
        Print(".");
        return Next();
      case kNoteClosed:
        // Swallows the first such notification only. Later ones end the run.
        if (!constructed) {  // the session's construction
          constructed = true;
          return;
        }
        // After QUIT a server may close without answering, and that counts as success.
        if (step == kQuit) return Finish(0, "");
        return Finish(1, "the server closed the connection");
      case kNoteAddressReady:
      case kNoteProxyPreLookup:
      case kNoteProxyLookup:
      case kNoteProxyConnecting:
      case kNoteSocks5Greeting:
      case kNoteSocks5Login:
      case kNoteSocksRequest:
      case kNoteProxyReady:
      case kNoteIdleKeepAlive:
      case kNoteIdle:
        return;
      default:
        // Any other notification ends the run, with the session's own error text if it has one and
        // the bare number otherwise.
        return Finish(1, s.ErrorText().empty() ? "session notification " + std::to_string(code) : s.ErrorText());
    }
  }

private:
  enum Step { kCommands, kUser, kPassword, kQuit };

  static void Print(const char* line) {
    std::printf("%s\n", line);
    // Flushed per line so that a reader on a pipe sees each line as it arrives.
    std::fflush(stdout);
  }

  // Sends one command and returns; the reply, or the end of its body, calls this again. A QUIT
  // among the given commands ends the session there, so those after it are not sent. If there is
  // none, one is added at the end.
  void Next() {
    step = kCommands;
    if (next < commands.size()) {
      current = commands[next++];
      if (Upper(current) == "QUIT") step = kQuit;
      session->SendCommand(current.c_str());
      return;
    }
    step = kQuit;
    current = "QUIT";
    session->SendCommand("QUIT");
  }

  void Finish(int code, const std::string& why) {
    done = true;
    exitCode = code;
    reason = why;
    loop.quit();
  }

  std::vector<std::string> commands;
  std::size_t next = 0;
  // The command whose reply is awaited, kept because AnnouncesBody needs its verb.
  std::string current;
  std::string user;
  std::string password;
  Step step = kCommands;
  bool done = false;
  bool constructed = false;
  QEventLoop& loop;
};

int Nntp(cli::Context& context) {
  std::vector<std::string>& args = context.args;
  std::string proxyText, user, timeoutText = "60";
  bool hasProxy = cli::TakeOption(args, "--proxy", proxyText);
  cli::TakeOption(args, "--user", user);
  bool passwordStdin = cli::TakeFlag(args, "--password-stdin");
  // The URL form shows the proxy password in the process list; this form
  // reads it from stdin (after the news server's password when both are).
  bool proxyPasswordStdin = cli::TakeFlag(args, "--proxy-password-stdin");
  cli::TakeOption(args, "--timeout", timeoutText);
  std::string tlsText, pin;
  const bool hasTls = cli::TakeOption(args, "--tls", tlsText);
  const bool hasPin = cli::TakeOption(args, "--insecure-fingerprint", pin);
  const bool compress = cli::TakeFlag(args, "--compress");
  // An unknown word becomes -1 and is refused on the next line, while leaving the option out means
  // no TLS.
  const int tlsMode = !hasTls ? kTlsNone : tlsText == "implicit" ? kTlsImplicit : tlsText == "starttls" ? kTlsStartTls : -1;
  if (tlsMode < 0) return cli::Fail("nntp: --tls is implicit or starttls");
  if (hasPin && tlsMode == kTlsNone) return cli::Fail("nntp: --insecure-fingerprint needs --tls");
  if (hasPin && platform::NormalFingerprint(pin).empty())
    return cli::Fail("nntp: --insecure-fingerprint needs the certificate's SHA-256 (64 hex digits)");
  // Text that is not a number becomes 0, which the check below refuses.
  const int timeout = std::atoi(timeoutText.c_str());
  // An option still at the front here is one that was not recognised, so it is not taken for a
  // host name.
  if (args.empty() || args.front().rfind("--", 0) == 0) return cli::Fail("nntp: HOST[:PORT] is missing");
  if (timeout <= 0) return cli::Fail("nntp: --timeout needs a number of seconds");
  if (!user.empty() && !passwordStdin) return cli::Fail("nntp: --user needs --password-stdin");
  Proxy proxy;
  if (hasProxy && !ParseProxy(proxyText, proxy))
    return cli::Fail("nntp: --proxy is socks4://[USER@]HOST:PORT or socks5://...");
  // Every local user can read a command line: the password comes on stdin.
  if (!proxy.password.empty())
    return cli::Fail(
        "nntp: a password inside --proxy is readable by every local user; give socks5://USER@HOST:PORT "
        "and the password on standard input with --proxy-password-stdin");
  if (proxyPasswordStdin && (!hasProxy || proxy.user.empty()))
    return cli::Fail("nntp: --proxy-password-stdin needs a --proxy with a USER");
  std::string password;
  // The order is fixed: the news server's password is the first line of input and the proxy's the
  // next.
  if (passwordStdin) ReadSecretLine(password);
  if (proxyPasswordStdin) {
    ReadSecretLine(proxy.password);
    // ParseProxy applies the same limit, but it ran before this password was read.
    if (proxy.password.size() >= 32) return cli::Fail("nntp: the proxy password is longer than 31 characters");
  }
  std::string host = args.front();
  std::vector<std::string> commands(args.begin() + 1, args.end());

  NNTPStatus status;
  // Connected before Start so that lines logged from the beginning are printed too.
  QObject::connect(&status, &NNTPStatus::logAppended, [&status](int index) {
    const auto& lines = status.LogLines();
    if (index >= 0 && static_cast<std::size_t>(index) < lines.size())
      std::fprintf(stderr, "%s\n", lines[static_cast<std::size_t>(index)].c_str());
  });
  status.Start();

  QEventLoop loop;
  // The loop, the driver and the session are declared in the order they depend on each other. They
  // are destroyed in reverse, so the session goes before the driver it reports to.
  Driver driver(commands, user, password, loop);
  std::fill(password.begin(), password.end(), '\0');
  NNTPSession session(&driver, kNotifications, false, 1);
  // The session needs the driver's address to be built, so the pointer back can only be set now.
  // It must be there before Connect, since the driver uses it for each notification it handles.
  driver.session = &session;
  session.SetMessageBoxes(false);  // every failure is in the log already
  session.SetTimeouts(timeout, -1, timeout, timeout, -1, 0);
  session.SetTls(tlsMode, pin);
  session.SetCompress(compress, !user.empty());
  if (hasProxy) session.SetProxy(proxy.mode, proxy.host, proxy.port, proxy.user, proxy.password);
  std::fill(proxy.password.begin(), proxy.password.end(), '\0');
  // A failed start does not reach the event loop, so the status object is shut down here as well
  // as at the normal end.
  if (session.Connect(host.c_str(), -1) != 0) {
    status.Shutdown();
    return cli::Fail("nntp: cannot connect to " + host + ": " + session.ErrorText());
  }
  loop.exec();
  session.Disconnect();
  status.Shutdown();
  if (driver.exitCode != 0) return cli::Fail("nntp: " + driver.reason);
  return 0;
}

cli::Registration reg("nntp",
                      "nntp [--proxy socks4|socks5://[USER@]HOST:PORT [--proxy-password-stdin]] "
                      "[--user U --password-stdin] "
                      "[--tls implicit|starttls [--insecure-fingerprint SHA256]] [--compress] "
                      "[--timeout SECONDS] HOST[:PORT]|[V6]:PORT COMMAND...  (one session; server lines on stdout, "
                      "the session log on stderr)",
                      Nntp,
    "quorvel-cli nntp news.example.org:119 \"LIST ACTIVE misc.*\"");

}  // namespace
