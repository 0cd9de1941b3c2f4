/*
 * Speaks the client side of SMTP over one socket, driven by posted socket events, lookup results
 * and ticks. Connect leads through an optional lookup and optional TLS to the server's greeting.
 * Replies run through Readable, Assemble and LineComplete, where `state` decides whether the owner
 * gets a note or the session goes on by itself. Output goes from Queue or Pump into `out`, and
 * Writable sends it. A mail takes two passes over its file, the first for the recipients and the
 * second for the text. Close is the clean-up that the failing and closing paths share.
 */
#include "comm/SmtpSession.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "comm/NntpSession.h"
#include "comm/NntpStatus.h"
#include "foundation/Config.h"
#include "foundation/FileIO.h"
#include "foundation/Panic.h"
#include "platform/HostLookup.h"
#include "platform/SystemInfo.h"
#include "platform/UiHost.h"

namespace {

constexpr const char* kModule = "Smtpsess";

bool StartsNoCase(const std::string& s, const char* prefix) {
  return strncasecmp(s.c_str(), prefix, std::strlen(prefix)) == 0;
}

std::string BaseName(const std::string& path) {
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

// Takes one address from a comma-separated list and leaves p at the start of the next. Text before
// angle brackets is discarded, and a comment in round brackets after an address ends it: from
// "Desk <a@b>, c@d (Front)" the first call returns a@b and the second c@d.
std::string NextMailAddress(const char*& p) {
  while (*p == ' ' || *p == '\t') ++p;
  std::string address;
  while (*p && *p != ',') {
    if (*p == '<') {
      address.clear();
      ++p;
      while (*p && *p != '>') address += *p++;
      if (*p == '>') ++p;
      while (*p && *p != ',') ++p;
      break;
    }
    if (*p == '(') {
      // Comments can nest, so the depth is counted: "(a (b) c)" goes 1, 2, 1, 0.
      int depth = 0;
      do {
        if (*p == '(') ++depth;
        else if (*p == ')') --depth;
        ++p;
      } while (*p && depth > 0);
      while (*p && *p != ',') ++p;
      break;
    }
    address += *p++;
  }
  while (!address.empty() && (address.back() == ' ' || address.back() == '\t')) address.pop_back();
  while (*p == ' ' || *p == '\t' || *p == ',') ++p;
  return address;
}

std::string HeloDomain(const std::string& emailAddress) {
  std::size_t at = emailAddress.find('@');
  return at == std::string::npos ? emailAddress : emailAddress.substr(at + 1);
}

SMTPSession::SMTPSession(platform::MessageTarget* owner, unsigned ownerMessage)
    : owner(owner), ownerMessage(ownerMessage), socket(*this, kSmtpSocketMessage) {
  if (!owner) Panic(kModule, __LINE__, PanicWarning, 220001, 0);
  std::strcpy(line, "000 SMTP session initialized");
  // Gives the owner its first cue: SmtpMgr answers this note by connecting when mail is waiting.
  Notify(kNoteClosed, 0xFFFF);
  Log("session constructed", "off");
}

SMTPSession::~SMTPSession() { Close(); }

void SMTPSession::SetTimeouts(int connect, int close, int receive, int send, int idle, int) {
  timeouts[kLookupKind] = connect;
  timeouts[kConnectKind] = connect;
  timeouts[kSendKind] = send;
  timeouts[kReceiveKind] = receive;
  timeouts[kCloseKind] = close;
  timeouts[kIdleKind] = idle;
}

// The value is cut to 16 bits to leave room for the session number: 250 arrives unchanged, while
// -1 would arrive as 65535.
void SMTPSession::Notify(int code, int value) {
  if (owner)
    owner->Post(ownerMessage, static_cast<std::uintptr_t>(code),
                static_cast<std::intptr_t>((static_cast<std::uint32_t>(kSmtpSessionNumber) << 16) |
                                           static_cast<std::uint32_t>(value & 0xFFFF)));
}

void SMTPSession::Log(const std::string& text, const char* label) {
  if (NNTPStatus* keeper = StatusKeeper()) keeper->Log(kSmtpSessionNumber, text, label);
}

// There is one countdown, so starting a kind ends the wait before it. -1 means that none runs; a
// time-out of 0 expires on the next tick.
void SMTPSession::SetCountdown(int kind) {
  countdownKind = kind;
  countdown = kind == kNoCountdown ? -1 : timeouts[kind];
}

void SMTPSession::OnMessage(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  switch (message) {
    case kSmtpSocketMessage:
      // Events can still be queued when their socket is closed; the open and handle tests drop
      // them.
      if (socket.IsOpen() && wparam == socket.Handle())
        SocketEvent(static_cast<int>(lparam & 0xFFFF), static_cast<int>((lparam >> 16) & 0xFFFF));
      break;
    case kSmtpLookupMessage:
      LookupDone(static_cast<int>(wparam), lparam);
      break;
    case kTickMessage:
      if (timerId && wparam == static_cast<std::uintptr_t>(timerId)) Tick();
      break;
    default:
      break;
  }
}

void SMTPSession::Tick() {
  if (countdown < 0) return;
  if (--countdown > 0) {
    // During a send or receive wait the matching event is posted again at each multiple of 16, so
    // one missed socket event does not stall the session. From 300, the first falls at 288, after
    // 12 ticks.
    if (countdown % 16 == 0 && socket.IsOpen()) {
      if (countdownKind == kSendKind) Post(kSmtpSocketMessage, socket.Handle(), platform::kSocketWrite);
      if (countdownKind == kReceiveKind) Post(kSmtpSocketMessage, socket.Handle(), platform::kSocketRead);
    }
    return;
  }
  countdown = -1;
  NNTPStatus* keeper = StatusKeeper();
  // A negative counter takes precedence over the kind that ran out, even over the idle wait.
  if (keeper && keeper->Line().counter < 0) return TimeoutEvent(kEventCarrierTimeout);
  switch (countdownKind) {
    case kLookupKind: TimeoutEvent(kEventLookupTimeout); break;
    case kConnectKind: TimeoutEvent(kEventConnectTimeout); break;
    case kSendKind: TimeoutEvent(kEventSendTimeout); break;
    case kReceiveKind: TimeoutEvent(kEventReceiveTimeout); break;
    case kCloseKind: TimeoutEvent(kEventCloseTimeout); break;
    case kIdleKind: Notify(kNoteIdle, 0); break;
    default: break;
  }
}

void SMTPSession::TimeoutEvent(int event) {
  if (lookupHandle && (event == kEventLookupTimeout || event == kEventCarrierTimeout)) {
    platform::Lookups().Cancel(lookupHandle);
    lookupHandle = 0;
  }
  switch (event) {
    case kEventLookupTimeout: Failure("DNS lookup timed out", kNoteLookupFailed, 0); break;
    case kEventConnectTimeout: Failure("connect timed out", kNoteConnectTimedOut, responseCode); break;
    case kEventSendTimeout: Failure("write timed out", kNoteTimedOut, responseCode); break;
    case kEventReceiveTimeout: Failure("read timed out", kNoteTimedOut, responseCode); break;
    case kEventCloseTimeout: Failure("close timed out", kNoteTimedOut, responseCode); break;
    case kEventCarrierTimeout: Failure("timed out after DCD dropped", kNoteTimedOut, responseCode); break;
    default: break;
  }
}

// Indexes 0 to 3 are posted as socket messages and take the usual path, while 4 to 8 act at once.
// The order of the table has to match SessionTickleModel::EventLabel.
void SMTPSession::PostSocketEvent(int index) {
  static const int events[] = {platform::kSocketRead,  platform::kSocketWrite, platform::kSocketConnect,
                               platform::kSocketClose, kEventReceiveTimeout,   kEventSendTimeout,
                               kEventConnectTimeout,   kEventCloseTimeout,     kEventLookupTimeout};
  if (index < 0 || index >= static_cast<int>(std::size(events))) return;
  if (index >= 4) return TimeoutEvent(events[index]);
  if (socket.IsOpen()) Post(kSmtpSocketMessage, socket.Handle(), events[index]);
}

// Closes before it notifies, so the state is already kOff when the owner handles the note and it
// can connect again.
void SMTPSession::Failure(const std::string& text, int note, int value) {
  Close();
  Log(text, note == kNoteTimedOut || note == kNoteConnectTimedOut || note == kNoteLookupFailed ? "timeout" : "error");
  if (NNTPStatus* keeper = StatusKeeper()) keeper->EndSession(kSmtpSessionNumber);
  Notify(note, value);
}

// ---- connecting

int SMTPSession::Connect(const char* hostString) {
  if (state != kOff) {
    Log("Connect state error");
    return 1;
  }
  std::string host;
  port = tlsMode == 1 ? 465 : 25;
  platform::SplitHostPort(hostString ? hostString : "", host, port);
  std::snprintf(hostName, sizeof hostName, "%s", host.c_str());
  heldGreeting.clear();
  startTlsListed = false;
  // Cleared here and not in Close, because the owner reads the error text and the peer after a
  // failure has closed the session.
  errorText.clear();
  lastPeer = {};
  // Failures before Connect returns give a result of 1 and no note; later ones reach the owner as
  // notes.
  if (int error = socket.Open()) {
    Log(FormatSocketError(error), "error");
    Log("Stream socket creation failed");
    return 1;
  }
  if (NNTPStatus* keeper = StatusKeeper(); keeper && !timerId) timerId = keeper->RegisterTick(this, 0);
  platform::NetAddress literal;
  // A literal address needs no lookup, so the owner gets no kNoteAddressReady for it.
  if (platform::ParseNetAddress(hostName, literal)) return StartConnect({literal});
  lookupRetries = 0;
  lookupHandle = platform::Lookups().Start(hostName, *this, kSmtpLookupMessage);
  if (!lookupHandle) {
    socket.Close();
    Log("Stream connect attempt failed", "error");
    return 1;
  }
  Log(std::string("Looking up host ") + hostName, "lookup");
  state = kLookup;
  SetCountdown(kLookupKind);
  return 0;
}

int SMTPSession::StartConnect(const std::vector<platform::NetAddress>& addresses) {
  Log("Connecting to host " + platform::FormatNetAddress(addresses.front()), "connect");
  state = kConnecting;
  SetCountdown(kConnectKind);
  int r = socket.Connect(addresses, static_cast<std::uint16_t>(port));
  // Would-block only means that the connect is under way; its outcome comes later as a socket
  // event.
  if (r != 0 && r != platform::kErrWouldBlock) {
    Log(FormatSocketError(r), "error");
    socket.Close();
    Log("Stream connect attempt failed", "error");
    state = kOff;
    return 1;
  }
  return 0;
}

void SMTPSession::LookupDone(int handle, std::intptr_t result) {
  // The result of a cancelled or replaced lookup no longer matches the handle and is ignored.
  if (!handle || handle != lookupHandle) return;
  lookupHandle = 0;
  SetCountdown(kNoCountdown);
  const int error = platform::LookupError(result);
  std::vector<platform::NetAddress> found = platform::Lookups().TakeAddresses(handle);
  if (error == 0 && found.empty() && platform::LookupAddress(result) != 0)
    found.push_back(platform::NetAddress::FromIPv4(platform::LookupAddress(result)));
  if (error == 0 && !found.empty()) {
    Notify(kNoteAddressReady, responseCode);
    if (StartConnect(platform::InterleaveFamilies(found)) != 0) Notify(kNoteClosed, 1);
    return;
  }
  // Two retries are allowed, so a host is looked up at most three times.
  if (error == platform::kErrTryAgain && lookupRetries < 2) {
    ++lookupRetries;
    lookupHandle = platform::Lookups().Start(hostName, *this, kSmtpLookupMessage);
    if (lookupHandle) {
      Log(std::string("retrying lookup host ") + hostName, "lookup");
      SetCountdown(kLookupKind);
      return;
    }
  }
  socket.Close();
  state = kOff;
  Log(FormatSocketError(error), "off");
  Notify(kNoteLookupFailed, error);
}

// Posts no note, so the destructor can use it too; callers that must tell the owner do so
// themselves.
void SMTPSession::Close() {
  if (state >= 0) state = kOff;
  if (file) {
    file->Close();
    file.reset();
  }
  if (lookupHandle) platform::Lookups().Cancel(lookupHandle);
  lookupHandle = 0;
  if (timerId)
    if (NNTPStatus* keeper = StatusKeeper()) keeper->UnregisterTick(timerId);
  timerId = 0;
  SetCountdown(kNoCountdown);
  socket.Close();
  out.clear();
  outPosition = 0;
  inLength = inPosition = 0;
  assembler.Restart();
}

void SMTPSession::Disconnect() {
  Close();
  Log("Closing SMTP session", "disc");
  if (NNTPStatus* keeper = StatusKeeper()) keeper->EndSession(kSmtpSessionNumber);
  state = kOff;
  Notify(kNoteClosed, 0);
}

// ---- socket events

void SMTPSession::SocketEvent(int event, int error) {
  if (error >= platform::kErrTlsHandshake && error <= platform::kErrInflate) {
    if (!(error == platform::kErrTlsTruncated && state == kIdle)) return TlsFailed(error);
    error = 0;  // nothing was awaited: an ordinary close
  }
  if (error) {
    const SocketFailure failure = DescribeSocketFailure(event, error, responseCode);
    Failure(failure.text, failure.note, failure.value);
    return;
  }
  switch (event) {
    case platform::kSocketConnect:
      Log("Connection established", "conn-1");
      Connected();
      break;
    case platform::kSocketTls:
      TlsEvent(error);
      break;
    case platform::kSocketRead:
      Readable();
      break;
    case platform::kSocketWrite:
      Writable();
      break;
    case platform::kSocketClose: {
      Close();
      Notify(kNoteClosed, responseCode);
      Log("connection closed", "disc");
      if (NNTPStatus* keeper = StatusKeeper()) keeper->EndSession(kSmtpSessionNumber);
      break;
    }
    default:
      break;
  }
}

void SMTPSession::Readable() {
  if (inLength > inPosition) return;
  int received = socket.Receive(in, kBufferSize);
  if (received <= 0) {
    if (received < 0 && socket.LastError() >= platform::kErrTlsHandshake &&
        socket.LastError() <= platform::kErrInflate)
      return TlsFailed(socket.LastError());
    if (received < 0 && socket.LastError() != platform::kErrWouldBlock) {
      Log("Error while reading", "idle");
      state = kIdle;
      Notify(kNoteIoError, 0xFFFF);
    }
    return;
  }
  inLength = received;
  inPosition = 0;
  SetCountdown(kReceiveKind);
  Assemble();
}

// Passes the received bytes to the assembler; a line that is not complete goes on with the next
// receive. The loop stops after the last line of a reply and leaves later bytes in the buffer,
// where the STARTTLS case in LineComplete looks for them.
void SMTPSession::Assemble() {
  int consumed = 0, lines = 0;
  bool stop = false;
  while (!stop && inPosition < inLength && state != kIdle && state != kOff) {
    const char* p = in + inPosition;
    bool complete = assembler.Feed(p, in + inLength);
    const int used = static_cast<int>(p - (in + inPosition));
    inPosition += used;
    consumed += used;
    if (!complete) break;
    ++lines;
    assembler.Restart();
    LineComplete(stop);
  }
  if (inPosition >= inLength) inLength = inPosition = 0;
  if (NNTPStatus* keeper = StatusKeeper(); keeper && consumed) keeper->AddReceived(kSmtpSessionNumber, consumed, lines);
}

void SMTPSession::LineComplete(bool& stop) {
  responseCode = static_cast<int>(std::strtol(line, nullptr, 10));
  // Tested before continued lines are skipped, since the offer can stand on any line:
  // "250-STARTTLS" and a final "250 STARTTLS" both count.
  if (state == kEhloForTls && std::strlen(line) > 4 && strncasecmp(line + 4, "STARTTLS", 8) == 0)
    startTlsListed = true;
  // A continued reply ("250-...") waits for its last line.
  if (std::strlen(line) > 3 && line[3] == '-') return;
  stop = true;
  SetCountdown(kIdleKind);
  switch (state) {
    case kGreeting:
      if (responseCode == 220 && tlsMode == 2 && !TlsUp()) {
        // The greeting is held back until TLS is up. TlsEvent then passes it on, so the owner sees
        // a single greeting in every mode.
        heldGreeting = line;
        Log(line, "hold");
        state = kEhloForTls;
        Queue("EHLO " + (platform::LocalHostName().empty() ? std::string("localhost") : platform::LocalHostName()),
              true);
        return;
      }
      break;
    case kEhloForTls:
      Log(line, "tls");
      if (responseCode != 250 || !startTlsListed)
        return TlsFailed(platform::kErrTlsHandshake, "STARTTLS not offered (" + std::string(line) +
                                                         "): mail is not sent without TLS");
      state = kStartTls;
      Queue("STARTTLS", true);
      return;
    case kStartTls:
      Log(line, "tls");
      if (responseCode != 220)
        return TlsFailed(platform::kErrTlsHandshake,
                         "STARTTLS refused (" + std::string(line) + "): mail is not sent without TLS");
      // Bytes after 220 were sent before TLS and could be anyone's.
      if (inPosition < inLength)
        return TlsFailed(platform::kErrTlsHandshake, "STARTTLS: the server sent bytes before TLS began");
      inLength = inPosition = 0;
      BeginTls();
      return;
    default:
      break;
  }
  switch (state) {
    case kWait:
    case kGreeting: {
      // Chosen before `state` changes. The state has to be kIdle before the owner is told, since
      // its next command is accepted only then.
      const int note = state == kWait ? kNoteResponse : kNoteGreeting;
      state = kIdle;
      Log(line, "idle");
      Notify(note, responseCode);
      return;
    }
    case kRsetSent:
    case kEnvelope:
      // These replies are handled inside the session; the owner hears nothing until the mail is
      // finished or has failed.
      Envelope(responseCode);
      return;
    case kDataSent:
      state = kIdle;
      Log(line, "idle");
      Notify(kNotePostDone, responseCode);
      return;
    default:
      Log(line);
      return;
  }
}

void SMTPSession::Writable() {
  if (outPosition >= out.size()) return;
  int sent = socket.Send(out.data() + outPosition, static_cast<int>(out.size() - outPosition));
  if (sent < 0) {
    if (socket.LastError() == platform::kErrWouldBlock) return;
    Log("Error while writing", "idle");
    // Saved before `state` is reset, since it selects the note. The value 0xFFFF makes SmtpMgr
    // drop the mail without a report.
    const bool mailing = state == kMailing;
    if (file) {
      file->Close();
      file.reset();
    }
    out.clear();
    outPosition = 0;
    state = kIdle;
    Notify(mailing ? kNotePostWriteError : kNoteIoError, 0xFFFF);
    return;
  }
  outPosition += static_cast<std::size_t>(sent);
  if (outPosition < out.size()) return;
  out.clear();
  outPosition = 0;
  // A block of mail text that has gone out brings the next one. After a command or the last block,
  // the send countdown also covers the wait until the reply begins to arrive.
  if (state == kMailing) Pump();
  else SetCountdown(kSendKind);
}

// ---- TLS

void SMTPSession::SetTls(int mode, const std::string& pin) {
  tlsMode = mode;
  pinnedSha256 = platform::NormalFingerprint(pin);
}

void SMTPSession::Connected() {
  line[0] = '\0';
  responseCode = 0;
  assembler.Restart();
  if (tlsMode == 1) return BeginTls();
  state = kGreeting;
  SetCountdown(kReceiveKind);
}

// An error here ends the session at once. Otherwise the outcome comes as a later socket event, and
// the receive countdown limits the wait for it.
void SMTPSession::BeginTls() {
  state = kTlsHandshake;
  SetCountdown(kReceiveKind);
  std::string logLine;
  const int error = StartSessionTls(socket, hostName, pinnedSha256, logLine);
  Log(logLine, "tls");
  if (error) TlsFailed(error);
}

void SMTPSession::TlsEvent(int error) {
  if (state != kTlsHandshake) return;
  if (error) return TlsFailed(error);
  Log(TlsEstablishedLine(socket.Tls()->Peer()), "tls");
  line[0] = '\0';
  assembler.Restart();
  if (heldGreeting.empty()) {
    state = kGreeting;  // SMTPS: the greeting comes now
    SetCountdown(kReceiveKind);
    return;
  }
  // After STARTTLS the owner starts over as after the greeting.
  std::snprintf(line, sizeof line, "%s", heldGreeting.c_str());
  responseCode = 220;
  state = kIdle;
  SetCountdown(kIdleKind);
  Notify(kNoteGreeting, 220);
}

// The text and the peer are copied before Failure closes the socket, because SmtpMgr needs both to
// report a refused certificate. The caller's text comes first, then that of the TLS layer, then
// one made from the code.
void SMTPSession::TlsFailed(int code, const std::string& given) {
  std::string text = given;
  if (text.empty() && socket.Tls()) text = socket.Tls()->Failure();
  if (text.empty()) text = FormatSocketError(code);
  if (socket.Tls()) lastPeer = socket.Tls()->Peer();
  errorText = text;
  Failure(text, kNoteSocketError, code);
}

// ---- commands and mail

void SMTPSession::Queue(const std::string& text, bool log) {
  // This replaces the whole buffer, so commands go one at a time, each after the reply to the one
  // before. Nothing is sent here; the posted write event does that through Writable.
  out = text + "\r\n";
  outPosition = 0;
  if (log) Log(text, "wait");
  SetCountdown(kSendKind);
  Post(kSmtpSocketMessage, socket.Handle(), platform::kSocketWrite);
}

// From kIdle the state becomes kWait, so that the reply reaches the owner as kNoteResponse. A
// result of 1 means that nothing was sent, because the session is off or busy.
int SMTPSession::SendCommand(const char* text, int log) {
  if (state == kOff) return 1;
  if (state != kIdle && state != kRsetSent && state != kEnvelope) {
    Log(std::string("SMTP command in error: ") + text);
    Panic(kModule, __LINE__, PanicWarning, 220004, 1, state);
    return 1;
  }
  if (state == kIdle) state = kWait;
  Queue(text, log != 0);
  return 0;
}

// Starts a mail and returns at once; 0 only means that the file is open and RSET is queued. The
// replies then drive Envelope through MAIL, one RCPT for each address and DATA, and the outcome
// comes as a note. RSET clears what an earlier failed mail may have left on the server, so the
// same connection can be used again.
int SMTPSession::SendMail(const std::string& path) {
  if (state != kIdle) {
    Panic(kModule, __LINE__, PanicWarning, 220013, 1, state);
    return 1;
  }
  file = std::make_unique<CFileIO>();
  if (file->Open(path, ReadShared)) {
    file->ShowError();
    file.reset();
    return 1;
  }
  mailPath = path;
  Log("sending: " + BaseName(path), "mail-0");
  state = kRsetSent;
  Queue("RSET", true);
  return 0;
}

bool SMTPSession::ReadFileLine(std::string& text) {
  char buffer[kLineSize + 1];
  if (!file || !file->ReadLine(buffer, sizeof buffer, 1)) return false;
  text = buffer;
  return true;
}

// Starts the second pass over the file. The first line is skipped here as it was in Envelope, so
// it is neither searched for recipients nor sent.
void SMTPSession::RewindFile() {
  file->Close();
  file->Open(mailPath, ReadShared);
  std::string first;
  if (!ReadFileLine(first)) Panic(kModule, __LINE__, PanicWarning, 220018, 0);
}

// With a null text the server's reply stays in `line`, and SmtpMgr reports that. The connection
// stays open and idle for the next mail.
void SMTPSession::FailMail(int code, const char* text) {
  if (file) {
    file->Close();
    file.reset();
  }
  if (text) std::snprintf(line, sizeof line, "%s", text);
  responseCode = code;
  state = kIdle;
  Notify(kNotePostWriteError, code);
}

// Runs once for each final reply. The first one answers RSET, and MAIL follows whatever its code.
// While inHeaders is true the reply belongs to MAIL or RCPT, afterwards to DATA. One refused
// recipient fails the whole mail: after 250 for MAIL and 250 for the first address, a 550 for the
// second ends it before DATA.
void SMTPSession::Envelope(int code) {
  if (state == kRsetSent) {
    Log(line, "post-1");
    std::string from = TheConfig() ? TheConfig()->Record().EmailAddress : "";
    headerValue.clear();
    scanPosition = 0;
    recipients = 0;
    inAddressHeader = droppingHeader = false;
    std::string first;
    ReadFileLine(first);
    state = kEnvelope;
    inHeaders = true;
    dataStarted = false;
    Queue("MAIL From: <" + from + ">", true);
    return;
  }
  Log(line, "post-r");
  if (inHeaders) {
    if (code != 250 && code != 251) return FailMail(code, nullptr);
    if (!NextRecipient()) {
      if (recipients == 0) return FailMail(2, "No destinations for EMail");
      inHeaders = false;
      Queue("DATA", true);
    }
    return;
  }
  if (code != 354) return FailMail(code, nullptr);
  RewindFile();
  inHeaders = true;
  droppingHeader = false;
  fileEnded = false;
  pending.clear();
  state = kMailing;
  Log("mailing", "mail");
  Pump();
}

// Queues one RCPT and returns; headerValue, scanPosition and the open file keep the place until
// the next reply. With "To: a@b,", a folded " c@d" and "Bcc: e@f", three calls give a@b, c@d and
// e@f, and the fourth returns false at the end of the headers.
bool SMTPSession::NextRecipient() {
  for (;;) {
    if (scanPosition < headerValue.size()) {
      const char* p = headerValue.c_str() + scanPosition;
      std::string address = NextMailAddress(p);
      scanPosition = static_cast<std::size_t>(p - headerValue.c_str());
      if (!address.empty()) {
        ++recipients;
        Queue("RCPT To: <" + address + ">", true);
        return true;
      }
      scanPosition = headerValue.size();
    }
    std::string text;
    for (;;) {
      if (!ReadFileLine(text) || text.empty() || text == " ") return false;
      // A folded address header goes on in its continuation lines.
      if (inAddressHeader && (text[0] == ' ' || text[0] == '\t')) {
        headerValue = text;
        break;
      }
      // Set on trial and cleared below for other headers, so that the folded lines of a Subject
      // are not taken for addresses.
      inAddressHeader = true;
      if (StartsNoCase(text, "to:") || StartsNoCase(text, "cc:")) {
        headerValue = text.substr(3);
        break;
      }
      if (StartsNoCase(text, "bcc:")) {
        headerValue = text.substr(4);
        break;
      }
      inAddressHeader = false;
    }
    scanPosition = 0;
  }
}

// Fills one block of at most kBufferSize bytes, and Writable calls again once it is sent.
// `pending` keeps the part of a line that did not fit: with room for 10 bytes and 72 pending, 10
// go now and 62 begin the next block.
void SMTPSession::Pump() {
  if (state != kMailing) return;
  out.clear();
  outPosition = 0;
  out.reserve(kBufferSize);
  while (out.size() < kBufferSize) {
    if (!pending.empty()) {
      const std::size_t room = kBufferSize - out.size();
      const std::size_t n = std::min(room, pending.size());
      out.append(pending, 0, n);
      pending.erase(0, n);
      if (!pending.empty()) break;
      continue;
    }
    if (fileEnded) break;
    std::string text;
    if (!ReadFileLine(text)) {
      // The closing dot is not split between blocks. Without room for its 3 bytes, the next Pump
      // meets the end of the file again and adds it there.
      if (out.size() + 3 > kBufferSize) break;
      out += ".\r\n";
      fileEnded = true;
      file->Close();
      file.reset();
      Log("Item sent - waiting", "mail-2");
      // Ends the pumping: Writable still sends this block but asks for no more, and the next final
      // reply is the mail's result.
      state = kDataSent;
      break;
    }
    if (inHeaders) {
      // Blind copies stay blind: the header goes with all its continuation lines.
      const bool continuation = !text.empty() && (text[0] == ' ' || text[0] == '\t') && text != " ";
      if (continuation ? droppingHeader : StartsNoCase(text, "bcc:")) {
        droppingHeader = true;
        continue;
      }
      droppingHeader = false;
      if (text.empty() || text == " ") inHeaders = false;
      else if (StartsNoCase(text, "Lines:"))
        if (NNTPStatus* keeper = StatusKeeper())
          keeper->SetExpected(kSmtpSessionNumber, static_cast<std::uint32_t>(file->GetSize()),
                              static_cast<std::uint32_t>(std::atol(text.c_str() + 6)));
    }
    // A line with a lone dot ends the text in SMTP, so a line that begins with a dot gets a second
    // one: ".sig" goes out as "..sig". `pending` is empty at this point, so the assignment loses
    // nothing.
    if (!text.empty() && text[0] == '.') pending = ".";
    pending += text;
    pending += "\r\n";
  }
  // Started anew for each block, so the limit applies to one block and not to the whole mail.
  SetCountdown(kSendKind);
  Post(kSmtpSocketMessage, socket.Handle(), platform::kSocketWrite);
}
