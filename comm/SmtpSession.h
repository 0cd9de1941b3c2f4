#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comm/LineAssembler.h"
#include "platform/AsyncSocket.h"
#include "platform/MessageTarget.h"

class CFileIO;

constexpr unsigned kSmtpSocketMessage = 1245;
constexpr unsigned kSmtpLookupMessage = 1246;
constexpr int kSmtpSessionNumber = 64222;

// The next address of a recipient header value, from p on: blanks and tabs
// skipped, characters up to ",", "(", "<" or the end; "<...>" replaces what
// was read, "(...)" ends it. p is left after the address and the blanks,
// tabs and commas that follow. Empty when the value holds no more.
std::string NextMailAddress(const char*& p);
// The text after the first at-sign of the address, or the whole address.
std::string HeloDomain(const std::string& emailAddress);

// The connection to the SMTP server: the NNTP session's twin with its own
// numbers and texts, a 2048-byte buffer, and the mail exchange (RSET, MAIL,
// RCPT for every To, Cc and Bcc address, DATA with the Bcc lines left out).
// Notifications (message 1244 to the owner) carry the NNTP session's codes.
class SMTPSession : public platform::MessageTarget {
public:
  enum State {
    kOff = 0, kIdle = 1, kWait = 2, kLookup = 3, kConnecting = 4, kGreeting = 5,
    kRsetSent = 8, kEnvelope = 9, kMailing = 10, kDataSent = 11,
    kEhloForTls = 21, kStartTls = 22, kTlsHandshake = 23,
  };
  static constexpr int kBufferSize = 2048;
  static constexpr int kLineSize = 1024;

  SMTPSession(platform::MessageTarget* owner, unsigned ownerMessage);
  ~SMTPSession() override;
  SMTPSession(const SMTPSession&) = delete;
  SMTPSession& operator=(const SMTPSession&) = delete;

  void SetTimeouts(int connect, int close, int receive, int send, int idle, int keepAlive);
  // TLS for the next Connect (the NNTP session's SessionTls values): from
  // the first byte (SMTPS, port 465 by default) or STARTTLS after EHLO;
  // a pinned SHA-256 fingerprint accepts exactly that certificate.
  void SetTls(int mode, const std::string& pinnedSha256 = {});
  bool TlsUp() const { return socket.Tls() && socket.Tls()->Established(); }
  const std::string& ErrorText() const { return errorText; }
  // What the last handshake showed of the server, kept after a refusal
  // closed the connection (its certificate can be offered for trust).
  const platform::TlsPeer& LastTlsPeer() const { return lastPeer; }
  // "name[:port]" or "[v6]:port" (port 25 by default); 0 when the attempt is under way.
  int Connect(const char* hostString);
  int SendCommand(const char* text, int log = 1);
  // Starts a mail from a file whose first line is not part of the message.
  int SendMail(const std::string& path);
  void Close();
  void Disconnect();
  // Diagnostic: 0..8 inject read, write, connect, close and the receive,
  // send, connect, close and lookup time-outs.
  void PostSocketEvent(int index);

  int Number() const { return kSmtpSessionNumber; }
  int State() const { return state; }
  const char* Line() const { return line; }
  int ResponseCode() const { return responseCode; }
  int Recipients() const { return recipients; }
  int Port() const { return port; }

protected:
  void OnMessage(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) override;

private:
  enum Countdown { kNoCountdown = 0, kLookupKind, kConnectKind, kSendKind, kReceiveKind, kCloseKind, kIdleKind };

  void Notify(int code, int value);
  void Log(const std::string& text, const char* label = nullptr);
  void SetCountdown(int kind);
  void Tick();
  int StartConnect(const std::vector<platform::NetAddress>& addresses);
  void Connected();
  void BeginTls();
  void TlsEvent(int error);
  void TlsFailed(int code, const std::string& text = {});
  void LookupDone(int handle, std::intptr_t result);
  void SocketEvent(int event, int error);
  void Readable();
  void Writable();
  void Failure(const std::string& text, int note, int value);
  void TimeoutEvent(int event);
  void Assemble();
  void LineComplete(bool& stop);
  void Queue(const std::string& text, bool log);
  void Envelope(int code);
  bool NextRecipient();
  void FailMail(int code, const char* text);
  void Pump();
  bool ReadFileLine(std::string& out);
  void RewindFile();

  platform::MessageTarget* owner;
  unsigned ownerMessage;
  int state = kOff;
  char hostName[80] = {};
  int port = 25;
  int tlsMode = 0;
  std::string pinnedSha256;
  bool startTlsListed = false;  // the EHLO answer named STARTTLS
  std::string heldGreeting;     // the greeting held back while STARTTLS runs
  std::string errorText;
  platform::TlsPeer lastPeer;
  platform::AsyncSocket socket;
  int lookupHandle = 0;
  int lookupRetries = 0;
  int timerId = 0;
  int timeouts[7] = {-1, -1, -1, -1, -1, -1, -1};
  int countdown = -1;
  int countdownKind = kNoCountdown;

  char line[kLineSize] = {};
  LineAssembler assembler{line, 1022};
  int responseCode = -1;
  char in[kBufferSize];
  int inLength = 0, inPosition = 0;
  std::string out;  // bytes still to send
  std::size_t outPosition = 0;

  std::unique_ptr<CFileIO> file;
  std::string mailPath;
  bool inHeaders = false;
  bool dataStarted = false;
  std::string headerValue;     // the recipient header being scanned
  std::size_t scanPosition = 0;
  bool inAddressHeader = false;  // the header line read last was To, Cc or Bcc (it may be folded)
  bool droppingHeader = false;   // a Bcc header with its continuation lines is left out of the data
  int recipients = 0;
  std::string pending;         // the part of the current data line not yet buffered
  bool fileEnded = false;
};
