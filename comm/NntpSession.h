#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comm/LineAssembler.h"
#include "platform/AsyncSocket.h"
#include "platform/MessageTarget.h"

class BodyFile;
class BodyReceiver;
class CFileIO;
struct SERVER;

// Messages a session receives: socket readiness and lookup completion.
constexpr unsigned kSessionSocketMessage = 1135;
constexpr unsigned kSessionLookupMessage = 1136;
constexpr unsigned kSessionBodyMessage = 1137;  // the receiving thread ended a body
constexpr unsigned kSessionAheadMessage = 1138;  // the owner heard of the body: read the answer ahead

// Notifications a session posts to its owner: wparam = the code, lparam =
// session number << 16 | a 16-bit value (the response code unless noted).
enum SessionNotification : int {
  kNoteClosed = 100,           // 0xFFFF constructed, 0 disconnected, 1 state error
  kNoteAddressReady = 200,
  kNoteGreeting = 300,
  kNoteSocketError = 400,      // error code, or the response code when aborted
  kNoteRefused = 500,          // error code
  kNoteResponse = 600,
  kNoteIoError = 700,          // 0xFFFF
  kNotePostDone = 800,
  kNotePostWriteError = 900,   // 0xFFFF
  kNoteBodyDone = 1000,        // 0
  kNoteBodyLine = 1100,        // 0
  kNoteBodyFileError = 1200,   // 0xFFFF, or kBodyNameTaken
  kNoteLookupFailed = 1300,    // error code
  kNoteTimedOut = 1400,
  kNoteConnectTimedOut = 1500,
  kNoteIdleKeepAlive = 1600,   // 0
  kNoteIdle = 1700,            // 0
  kNoteProxyPreLookup = 3900,  // 0
  kNoteProxyLookup = 4100,     // 0
  kNoteProxyConnecting = 4200,
  kNoteSocks5Greeting = 4300,  // 0
  kNoteSocks5Login = 4400,     // 0
  kNoteSocksRequest = 4500,    // 0
  kNoteProxyReady = 4700,      // 0
  kNoteProxyFailed = 4800,     // 1
};

// The value of kNoteBodyFileError when the body's complete name was taken
// meanwhile (by another run): the body is sound, only its number is not.
constexpr int kBodyNameTaken = 17;

enum SessionState : int {
  kSessionDead = -1,
  kSessionOff = 0,
  kSessionIdle = 1,
  kSessionWait = 2,
  kSessionLookup = 3,
  kSessionConnecting = 4,
  kSessionGreeting = 5,
  kSessionReceiveFile = 6,
  kSessionReceiveLines = 7,
  kSessionPostCommand = 8,
  kSessionPosting = 9,
  kSessionPostSent = 10,
  kSessionLookupSelf = 11,
  kSessionProxyConnecting = 21,
  kSessionSocks5Greeting = 22,
  kSessionSocks5Login = 23,
  kSessionSocksRequest = 24,
  kSessionTlsHandshake = 31,  // TLS is being set up (implicit or after STARTTLS)
  kSessionStartTls = 32,      // STARTTLS sent, its answer awaited
  kSessionCompress = 33,      // COMPRESS DEFLATE sent, its answer awaited
};

// How a session reaches its server: in the clear, TLS from the first byte,
// or STARTTLS after the greeting (never falling back to the clear).
enum SessionTls : int { kTlsNone = 0, kTlsImplicit = 1, kTlsStartTls = 2 };

// Events a session posts to itself when a count-down runs out.
enum SessionTimeoutEvent : int {
  kEventConnectTimeout = 141,
  kEventReceiveTimeout = 142,
  kEventSendTimeout = 143,
  kEventCloseTimeout = 144,
  kEventLookupTimeout = 145,
  kEventCarrierTimeout = 146,
};

// The socket error table: "Error %d (%s) %s" with the code's name and text;
// codes not in the table show "???" and "unknown error".
const char* SocketErrorName(int code);
const char* SocketErrorText(int code);
std::string FormatSocketError(int code);

// What a failed socket event tells the owner: the log text, the notification
// and its value. A failed close is the remote aborting; its value is the last
// response code.
struct SocketFailure {
  std::string text;
  int note;
  int value;
};
SocketFailure DescribeSocketFailure(int event, int error, int lastResponseCode);

// TLS on a session's socket (NNTP and SMTP): starts it for this host with an
// optional pin, giving the line to log first; 0 or an error code.
int StartSessionTls(platform::AsyncSocket& socket, const char* host, const std::string& pin, std::string& logLine);
// "TLS established: <version> <cipher>; subject ...; expires ..."
std::string TlsEstablishedLine(const platform::TlsPeer& peer);

// One connection to a news server, directly or through a SOCKS proxy. It
// never blocks: socket readiness, lookup completion and the status keeper's
// one-second tick arrive as messages, and everything the owner must know is
// posted to it as a notification. It sends one command at a time and
// assembles the response lines; a multi-line body goes into a file or to the
// owner line by line; a post file is streamed with dot-stuffing.
class NNTPSession : public platform::MessageTarget {
public:
  // sessionNumber 0 takes the next number of a process-wide counter from 1001 up.
  NNTPSession(platform::MessageTarget* owner, unsigned ownerMessage, bool registerInStatus,
              int sessionNumber = 0);
  ~NNTPSession() override;
  NNTPSession(const NNTPSession&) = delete;
  NNTPSession& operator=(const NNTPSession&) = delete;

  // Seconds, -1 for none; the connect value also limits the lookup.
  void SetTimeouts(int connect, int close, int receive, int send, int idle, int keepAliveSeconds);
  void SetKeepAliveOption(bool on) { keepAliveOption = on; }
  void SetMessageBoxes(bool on) { messageBoxes = on; }
  void SetIhaveMode(bool on) { ihaveMode = on; }
  // The proxy the server record asks for: its own, the configuration's
  // default, or none.
  void SetProxyFromServer(const SERVER& server);
  void SetProxy(int mode, const std::string& host, int port, const std::string& user,
                const std::string& password);

  // TLS for the next Connect; a pinned SHA-256 fingerprint (hex) accepts
  // exactly that certificate and no other.
  void SetTls(int mode, const std::string& pinnedSha256 = {});
  int TlsMode() const { return tlsMode; }
  // The TLS layer of the connection once started (peer, failure), else null.
  const platform::TlsStream* Tls() const { return socket.Tls(); }
  bool TlsUp() const { return socket.Tls() && socket.Tls()->Established(); }
  // The certificate the last handshake showed (kept after a refusal closed it).
  const platform::TlsPeer& LastTlsPeer() const { return lastPeer; }
  // COMPRESS DEFLATE when the server agrees: after the login when one is
  // sent, else right after the greeting. The owner sees neither step.
  void SetCompress(bool want, bool afterLogin);
  bool Compressed() const { return socket.Compression() != nullptr; }
  // Bytes of the compressed stream on the wire (0 without compression).
  long long WireBytesIn() const;

  // hostString is "name[:port]" or "[v6]:port" (a blank ends the name); address is the
  // server's known IPv4 address as SERVER.Address keeps it, or -1. Returns 0
  // when the attempt is under way.
  int Connect(const char* hostString, std::int32_t address = -1);
  // 0 when queued; 1 when not connected or busy. log 0 keeps the command out
  // of the session log (the password).
  int SendCommand(const char* text, int log = 1);
  // A multi-line body follows the last response: into a new file, or to the
  // owner one line at a time (kNoteBodyLine; ContinueLines for the next).
  // A body that grows past this many bytes is not a real article: the
  // session drops it, its work file and the connection.
  static constexpr std::int64_t kDefaultWorkFileCap = 256ll << 20;
  void SetWorkFileCap(std::int64_t bytes) { workFileCap = bytes; }
  // A complete body takes the name `completePath` (empty: `path`); what
  // arrived of one that broke off stays under `path`. `ahead` (may be
  // empty) is the next command, sent on the same connection while the body
  // comes: once the body ended (kNoteBodyDone or kNoteBodyFileError), its
  // answer is the next response, as if sent then. A command holding a line
  // break, or a login, is not sent ahead.
  int ReceiveToFile(const std::string& path, const std::string& completePath = {}, const std::string& ahead = {});
  // A command went ahead of the body being received and its answer has not
  // been read yet.
  bool CommandAhead() const { return !commandAhead.empty() || aheadHeld; }
  int ReceiveLines();
  void ContinueLines();
  // Sends a post file: its first line is the article's IHAVE line.
  int PostFile(const std::string& path);
  // The local host name into buffer; with outAddress also its address
  // (resolved at once), else the address is looked up and logged.
  int LookupSelf(char* buffer, int size, std::uint32_t* outAddress);
  void Close();
  void Disconnect();
  // Diagnostic: 0..8 inject read, write, connect, close and the receive,
  // send, connect, close and lookup time-outs.
  void PostSocketEvent(int index);

  int Number() const { return number; }
  int State() const { return state; }
  // The last response line, or the body line being delivered.
  const char* Line() const { return line; }
  int ResponseCode() const { return responseCode; }
  // As SERVER.Address keeps it (first octet in the lowest byte); -1 when none.
  std::int32_t ResolvedAddress() const;
  // The highest leading number above 1000 of the body's lines so far.
  int HighestNumber() const;
  int LastError() const { return lastError; }
  const std::string& ErrorText() const { return errorText; }
  int ProxyMode() const { return proxyMode; }
  int Port() const { return port; }
  const char* HostName() const { return hostName; }
  // The bytes the proxy sent in the negotiation step that ended last.
  const unsigned char* ProxyReply() const { return proxyReply; }
  int ProxyReplyLength() const { return proxyReplyLength; }

  // Commands and post chunks go out of, and received bytes come into, one
  // buffer: large, so a fast body takes few receives.
  static constexpr int kBufferSize = 256 * 1024;
  // A multi-line response slower than this on average over a whole receive
  // time-out (60 seconds when none is set) is ended as timed out, and so is
  // a status line still without its end when that time has passed.
  static constexpr int kResponseFloorBytesPerSecond = 1024;
  static constexpr int kDefaultResponseWindow = 60;
  static constexpr int kLineSize = 1024;

protected:
  void OnMessage(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) override;

private:
  enum CountdownKind { kNoCountdown = 0, kLookupKind, kConnectKind, kSendKind, kReceiveKind, kCloseKind, kIdleKind };
  enum Target { kTargetHost, kTargetProxy, kTargetPreLookup };

  void Notify(int code, int value);
  void Log(const std::string& text, const char* label = nullptr);
  void ReportError(int code, const char* label, bool box);
  void SetCountdown(int kind);
  void PostSelf(int event);
  void Tick();
  void StartResponse();
  void ResponseTick();

  int OpenSocket();
  int NextStep(const char* name, int targetPort, std::int64_t address, Target target);
  int StartConnect(const char* shownName);
  void CloseSocket();
  void CloseFile();
  void DropEndlessBody();
  void LookupDone(int handle, std::intptr_t result);
  void SocketEvent(int event, int error);
  void Readable();
  void Writable();
  void RemoteClosed();
  void ReadError();
  void WriteError();
  void TimeoutEvent(int event);

  void Assemble();
  void LineComplete(bool& stop);
  void StopReceiver();
  void ReceiverProgress();
  void BodyReceived();
  void EndBody();
  void AwaitAhead(int sent);
  void ReadAhead();
  void BufferEmptied();

  void PostPump(int code);
  bool NextPostLine();

  // Negotiation with a SOCKS proxy.
  void ProxyConnected();
  void ProxyReceived();
  void SendProxy(const std::string& bytes);
  void SendSocks5Request();
  void ProxyFail(const std::string& text);
  void ProxyUnexpected();
  void ProxySucceeded();

  // TLS and compression.
  void Connected();
  void BeginTls();
  void TlsEvent(int error);
  void TlsFailed(int code, const std::string& text = {});
  void SendInternal(const char* command, int nextState, bool log = true);
  void HoldAnswer(int note);
  void StartTlsAnswer();
  void CompressAnswer();
  void DeliverHeld();

  platform::MessageTarget* owner;
  unsigned ownerMessage;
  int number;
  bool statusRegistered = false;
  bool messageBoxes = true;
  int state = kSessionOff;

  int proxyMode = 0;
  char hostName[64] = {};
  int port = 119;
  std::uint32_t hostAddress = 0;  // host byte order; 0 = not known
  char proxyHost[64] = {};
  int proxyPort = 0;
  char proxyUser[32] = {};
  char proxyPassword[32] = {};

  int tlsMode = kTlsNone;
  std::string pinnedSha256;
  bool compressWanted = false;
  bool compressAfterLogin = false;
  bool loginSent = false;  // an AUTHINFO command is being answered
  // The greeting or login answer held back while STARTTLS or COMPRESS runs.
  std::string heldLine;
  int heldNote = 0;
  int heldCode = 0;
  platform::TlsPeer lastPeer;

  std::int64_t resolved = -1;  // host byte order
  std::vector<platform::NetAddress> targets;  // the addresses being tried
  platform::AsyncSocket socket;
  int lookupHandle = 0;
  std::string lookupName;
  const char* lookupKind = "host";
  int lookupRetries = 0;
  int stepPort = 0;             // port of the host or proxy being reached
  Target stepTarget = kTargetHost;
  int lastError = 0;
  std::string errorText;

  int timerId = 0;
  int timeouts[7] = {-1, -1, -1, -1, -1, -1, -1};  // by count-down kind
  int keepAliveSeconds = 0;
  bool keepAliveOption = false;
  int countdown = -1;
  int countdownKind = kNoCountdown;
  // The response awaited: seconds since it was asked for, its bytes so far,
  // and the bytes of the current window of a multi-line one. Bytes that keep
  // trickling restart the receive count-down, never these.
  int responseSeconds = 0;
  std::int64_t responseBytes = 0;
  std::int64_t windowBytes = 0;

  std::unique_ptr<CFileIO> file;  // the post file being sent
  // A body into a work file is received by the session's own thread, which
  // holds the socket and the buffer until its message comes.
  std::unique_ptr<BodyFile> body;
  std::unique_ptr<BodyReceiver> receiver;
  bool receiving = false;
  std::uintptr_t bodyJob = 0;
  // The command sent ahead of the body, and whether its answer waits until
  // the owner heard that the body ended.
  std::string commandAhead;
  bool aheadHeld = false;
  std::int64_t workFileCap = kDefaultWorkFileCap;
  char line[kLineSize] = {};
  // Lines longer than 1022 characters keep their first 1020.
  LineAssembler assembler{line, 1022};
  int completedLength = 0;  // length of the line just completed
  int highestNumber = 0;
  int responseCode = -1;

  std::unique_ptr<char[]> bufferArea{new char[kBufferSize]};
  char* const buffer = bufferArea.get();
  int bufferMode = 0;  // 0 empty, 1 bytes to send, -1 received bytes not consumed
  int bufferLength = 0;
  int bufferPosition = 0;
  bool readDeferred = false;  // a read event was passed over while bytes waited
  bool lineDelivered = false;  // a body line awaits ContinueLines

  bool inHeaders = false;
  bool ihaveMode = false;
  std::string pendingMessageId;
  std::string postLine;        // the part of the current post line not yet in the buffer
  bool postLineOpen = false;   // the file line read last continues in the next piece
  bool droppingHeader = false; // a Bcc header with its continuation lines is left out
  bool sawDate = false;        // the article's own Date and Path headers (IHAVE adds missing ones)
  bool sawPath = false;

  unsigned char proxyReply[300];
  int proxyReplyLength = 0;
};
