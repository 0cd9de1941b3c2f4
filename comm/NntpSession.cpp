// Before any Qt header: the server table has a member named like Qt's "slots" keyword.
#include "servers/ServerTable.h"

#include "comm/NntpSession.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

#include "comm/BodyFile.h"
#include "comm/BodyReceiver.h"
#include "comm/NntpStatus.h"
#include "comm/Socks.h"
#include "foundation/Config.h"
#include "foundation/FileIO.h"
#include "foundation/Panic.h"
#include "foundation/TextFormat.h"
#include "platform/Clock.h"
#include "platform/HostLookup.h"
#include "platform/NetAddress.h"
#include "platform/SystemInfo.h"
#include "platform/UiHost.h"

namespace {

constexpr const char* kModule = "Nntpsess";
// Used by SetCountdown in place of the configured receive time-out for as long as a proxy mode is
// set.
constexpr int kProxyReceiveSeconds = 30;
// Receives taken in one turn while bytes keep filling the buffer: the loop
// returns to the other connections within a few milliseconds.
constexpr int kReceivesPerTurn = 4;
// Outside a multi-line response the event loop reads only this much at a
// time: enough for any status line, while a body that follows it is left in
// the socket for the receiving thread, which copies it without the loop.
constexpr int kStatusReceiveSize = 4096;
// A post goes out in pieces of this size, each on its own write event.
constexpr int kPostChunkSize = 8192;

struct ErrorRow {
  int code;
  const char* name;
  const char* text;
};

// FindError walks this table from the top until it meets the code or the row with -1. That row
// must stay last, because it is what stops the walk for an unknown code.
const ErrorRow kErrorTable[] = {
    {10004, "WSAEINTR", "Blocking call was cancelled"},
    {10009, "WSAEBADF", ""},
    {10013, "WSAEACCES", "address is a broadcast address, but flag was not set"},
    {10014, "WSAEFAULT", "The addrlen argument is too small"},
    {10022, "WSAEINVAL", "invalid sequence of operations"},
    {10024, "WSAEMFILE", "no file descriptors available"},
    {10035, "WSAEWOULDBLOCK", "socket marked as non-blocking cannot complete immediately"},
    {10036, "WSAEINPROGRESS", "Blocking operation in progress"},
    {10037, "WSAEALREADY", "The asynchronous routine being canceled has already completed"},
    {10038, "WSAENOTSOCK", "descriptor is not a socket"},
    {10039, "WSAEDESTADDRREQ", "A destination address is required"},
    {10040, "WSAEMSGSIZE", "The datagram was too large and was truncated"},
    {10041, "WSAEPROTOTYPE", "protocol wrong type for this socket"},
    {10042, "WSAENOPROTOOPT", "The option is unknown or unsupported"},
    {10043, "WSAEPROTONOSUPPORT", "specified protocol not supported"},
    {10044, "WSAESOCKTNOSUPPORT", "socket type not supported for this address family"},
    {10045, "WSAEOPNOTSUPP", "socket type does not supports connection-oriented service"},
    {10046, "WSAEPFNOSUPPORT", ""},
    {10047, "WSAEAFNOSUPPORT", "address family not supported by this protocol"},
    {10048, "WSAEADDRINUSE", "specified address is already in use"},
    {10049, "WSAEADDRNOTAVAIL", "address not available"},
    {10050, "WSAENETDOWN", "the network subsystem has failed"},
    {10051, "WSAENETUNREACH", "network unreachable"},
    {10052, "WSAENETRESET", "The connection must be reset"},
    {10053, "WSAECONNABORTED", "connection aborted"},
    {10054, "WSAECONNRESET", "connection reset by remote host"},
    {10055, "WSAENOBUFS", "no buffer space available"},
    {10056, "WSAEISCONN", "The socket is already connected"},
    {10057, "WSAENOTCONN", "The socket is not connected"},
    {10058, "WSAESHUTDOWN", "The socket has been shutdown"},
    {10059, "WSAETOOMANYREFS", ""},
    {10060, "WSAETIMEDOUT", "connection timed out"},
    {10061, "WSAECONNREFUSED", "The attempt to connect was forcefully rejected"},
    {10062, "WSAELOOP", ""},
    {10063, "WSAENAMETOOLONG", ""},
    {10064, "WSAEHOSTDOWN", "host down"},
    {10065, "WSAEHOSTUNREACH", "host unreachable"},
    {10066, "WSAENOTEMPTY", ""},
    {10067, "WSAEPROCLIM", ""},
    {10068, "WSAEUSERS", ""},
    {10069, "WSAEDQUOT", ""},
    {10070, "WSAESTALE", ""},
    {10071, "WSAEREMOTE", ""},
    {10091, "WSASYSNOTREADY", "WinSock not present or not responding"},
    {10092, "WSAVERNOTSUPPORTED", "version of WinSock not supported"},
    {10093, "WSANOTINITIALISED", "WSA Startup not initialized"},
    {11001, "WSAHOST_NOT_FOUND", "Authoritative Answer: Host not found"},
    {11002, "WSATRY_AGAIN", "Non-Authoritative: Host not found, or SERVERFAIL"},
    {11003, "WSANO_RECOVERY", "Non-recoverable: refused or not implemented"},
    {11004, "WSANO_DATA", "Valid name, no data record of requested type"},
    {12001, "TLS_HANDSHAKE", "the TLS handshake failed"},
    {12002, "TLS_CERTIFICATE", "the server's certificate was refused"},
    {12003, "TLS_TRUNCATED", "the connection ended without its TLS close"},
    {12004, "TLS_RENEGOTIATE", "the server asked to renegotiate"},
    {12005, "TLS_PROTOCOL", "a broken TLS record or alert"},
    {12006, "DEFLATE_DATA", "compressed data that does not inflate"},
    {-1, "???", "unknown error"},
};

const ErrorRow& FindError(int code) {
  const ErrorRow* row = kErrorTable;
  while (row->code != -1 && row->code != code) ++row;
  return *row;
}

// SERVER.Address keeps the first octet in the lowest byte; the session and
// the socket work in host byte order.
std::uint32_t SwapOrder(std::uint32_t a) {
  return ((a >> 24) & 0xFF) | (((a >> 16) & 0xFF) << 8) | (((a >> 8) & 0xFF) << 16) | ((a & 0xFF) << 24);
}

// The leading decimal number of a line, read the way atol reads it.
long LeadingNumber(const char* text) { return std::strtol(text, nullptr, 10); }

// Log lines show only this last part of a path. Both separators count, so "a/b\c.txt" gives
// "c.txt"; a path without one is returned whole.
std::string BaseName(const std::string& path) {
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

template <std::size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  // Longer text is cut to N - 1 characters, which leaves room for the NUL. The rest of the field
  // is zeroed, so nothing of a longer earlier value, such as a password, stays behind the new one.
  std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, N - n);
}

template <std::size_t N>
std::string TextOf(const char (&field)[N]) {
  // strnlen stops at the end of the field, so a record field filled to its last byte without a NUL
  // is still read within its bounds.
  return std::string(field, strnlen(field, N));
}

}  // namespace

const char* SocketErrorName(int code) { return FindError(code).name; }
const char* SocketErrorText(int code) { return FindError(code).text; }

// Code 10060 gives "Error 10060 (WSAETIMEDOUT) connection timed out"; a row with an empty text
// ends after the name and a blank.
std::string FormatSocketError(int code) {
  const ErrorRow& row = FindError(code);
  return FormatText("Error %d (%s) %s", code, row.name, row.text);
}

SocketFailure DescribeSocketFailure(int event, int error, int lastResponseCode) {
  // The event is looked at before the error: a close counts as an abort by the remote side
  // whatever its code, and its note carries the last response code instead of the error.
  if (event == platform::kSocketClose) return {"Connection aborted by remote", kNoteSocketError, lastResponseCode};
  if (error == platform::kErrTimedOut) return {"Connection timed out", kNoteConnectTimedOut, error};
  if (error == platform::kErrConnRefused) return {"Connection refused by remote", kNoteRefused, error};
  return {FormatSocketError(error), kNoteSocketError, error};
}

// ---- construction and settings -------------------------------------------

NNTPSession::NNTPSession(platform::MessageTarget* owner, unsigned ownerMessage, bool registerInStatus,
                         int sessionNumber)
    : owner(owner), ownerMessage(ownerMessage), socket(*this, kSessionSocketMessage) {
  // Shared by all sessions and advanced even when a number is passed in. The first session without
  // a number of its own therefore gets 1001 if no other was made before it.
  static int counter = 1000;
  ++counter;
  number = sessionNumber ? sessionNumber : counter;
  if (!owner) Panic(kModule, __LINE__, PanicWarning, 100001, 1, number);
  if (!ownerMessage) Panic(kModule, __LINE__, PanicWarning, 100002, 1, number);
  std::strcpy(line, "000 NNTP session initialized");
  // The number must be set by now, because Notify packs it into the message.
  Notify(kNoteClosed, 0xFFFF);
  if (registerInStatus) {
    if (NNTPStatus* keeper = StatusKeeper()) {
      keeper->AddRow(number);
      // Remembered only when a row was really added, so Close removes a row exactly when this
      // session has one.
      statusRegistered = true;
    }
  }
  Log("session constructed", "off");
}

NNTPSession::~NNTPSession() {
  // Closing comes first because it stops the receiving thread and cancels a pending lookup; both
  // work with members that are about to be destroyed.
  Close();
  std::memset(proxyPassword, 0, sizeof proxyPassword);
}

// The connect value limits the name lookup as well as the connect itself. Negative values switch a
// count-down off, since Tick ignores a count below zero.
void NNTPSession::SetTimeouts(int connect, [[maybe_unused]] int close, int receive, int send, int idle, int keepAlive) {
  timeouts[kLookupKind] = connect;
  timeouts[kConnectKind] = connect;
  timeouts[kSendKind] = send;
  timeouts[kReceiveKind] = receive;
  timeouts[kCloseKind] = -1;  // the close time-out is never configured
  timeouts[kIdleKind] = idle;
  keepAliveSeconds = keepAlive;
}

void NNTPSession::SetProxy(int mode, const std::string& host, int proxyPortValue, const std::string& user,
                           const std::string& password) {
  proxyMode = mode;
  CopyText(proxyHost, host);
  proxyPort = proxyPortValue;
  CopyText(proxyUser, user);
  CopyText(proxyPassword, password);
}

void NNTPSession::SetProxyFromServer(const SERVER& server) {
  // Starts from no proxy, so each early return below leaves a direct connection. The server's own
  // settings win; otherwise the configured ones apply if the server asks for a proxy or the
  // configuration uses one by default.
  SetProxy(kProxyNone, "", 0, "", "");
  const bool viaProxy = (server.ProxyFlags & kProxyConnect) != 0;
  if (viaProxy && (server.ProxyFlags & kProxyOwnSettings)) {
    SetProxy(server.ProxyMode, TextOf(server.ProxyHost), server.ProxyPort, TextOf(server.ProxyUser),
             TextOf(server.ProxyPassword));
    return;
  }
  CConfig* config = TheConfig();
  if (!config) return;
  const CONFIG& defaults = config->Record();
  if (!viaProxy && !(defaults.ProxyFlags & kProxyByDefault)) return;
  std::string password;
  config->GetProxyPassword(password);
  SetProxy(defaults.ProxyMode, TextOf(defaults.ProxyHost), defaults.ProxyPort, TextOf(defaults.ProxyUser),
           password);
  std::fill(password.begin(), password.end(), '\0');
}

void NNTPSession::SetTls(int mode, const std::string& pin) {
  tlsMode = mode;
  pinnedSha256 = platform::NormalFingerprint(pin);
}

void NNTPSession::SetCompress(bool want, bool afterLogin) {
  compressWanted = want;
  compressAfterLogin = afterLogin;
}

long long NNTPSession::WireBytesIn() const {
  // Only the compression layer counts these bytes, so the result is 0 on a connection that is not
  // compressed.
  return socket.Compression() ? socket.Compression()->WireIn() : 0;
}

// While the thread receives, the number is asked of the body itself; BodyReceived copies it into
// highestNumber before the body is released, and from then on the copy answers.
int NNTPSession::HighestNumber() const { return receiving && body ? body->HighestNumber() : highestNumber; }

// resolved is in host order and negative while no IPv4 address is known. The result goes back to
// the byte order of SERVER.Address, with -1 for none.
std::int32_t NNTPSession::ResolvedAddress() const {
  return resolved < 0 ? -1 : static_cast<std::int32_t>(SwapOrder(static_cast<std::uint32_t>(resolved)));
}

// ---- small services ----------------------------------------------------------

void NNTPSession::Notify(int code, int value) {
  if (!owner) return;
  // The low 16 bits of the session number go into the upper half of lparam and the low 16 bits of
  // the value into the lower half: session 1001 with code 281 gives 0x03E90119. A value such as
  // 0xFFFF must be compared as 16 bits.
  owner->Post(ownerMessage, static_cast<std::uintptr_t>(code),
              static_cast<std::intptr_t>((static_cast<std::uint32_t>(number & 0xFFFF) << 16) |
                                         static_cast<std::uint32_t>(value & 0xFFFF)));
}

void NNTPSession::Log(const std::string& text, const char* label) {
  if (NNTPStatus* keeper = StatusKeeper()) keeper->Log(number, text, label);
}

// lastError and errorText are set in any case. A null label keeps the error out of the log, and
// the box opens only if the caller wants it and messageBoxes is on.
void NNTPSession::ReportError(int code, const char* label, bool box) {
  lastError = code;
  errorText = FormatSocketError(code);
  if (label) Log(errorText, label);
  if (box && messageBoxes)
    platform::ShowMessage(errorText, platform::AppTitle(), platform::Buttons::Ok, platform::Icon::Error);
}

// There is one count-down per session, so starting a kind replaces the one that ran. A negative
// time means no limit, while a time of 0 runs out at the next tick.
void NNTPSession::SetCountdown(int kind) {
  countdownKind = kind;
  if (kind == kNoCountdown)
    countdown = -1;
  else if (kind == kReceiveKind && proxyMode != kProxyNone)
    countdown = kProxyReceiveSeconds;
  else
    countdown = timeouts[kind];
}

// The event goes through the message queue instead of a direct call, so the current step finishes
// first. Its upper 16 bits are zero, which SocketEvent receives as "no error".
void NNTPSession::PostSelf(int event) {
  if (socket.IsOpen()) Post(kSessionSocketMessage, socket.Handle(), event);
}

void NNTPSession::PostSocketEvent(int index) {
  static const int events[] = {platform::kSocketRead,  platform::kSocketWrite, platform::kSocketConnect,
                               platform::kSocketClose, kEventReceiveTimeout,   kEventSendTimeout,
                               kEventConnectTimeout,   kEventCloseTimeout,     kEventLookupTimeout};
  // The index is the position in the list above: 0 is a read, 3 a close and 8 a lookup time-out.
  // Other values are ignored.
  if (index >= 0 && index < static_cast<int>(std::size(events))) PostSelf(events[index]);
}

void NNTPSession::OnMessage(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  switch (message) {
    // lparam holds the event in its low 16 bits and the error in the 16 bits above.
    case kSessionSocketMessage:
      // Events of a socket closed since are dropped.
      if (socket.IsOpen() && wparam == socket.Handle())
        SocketEvent(static_cast<int>(lparam & 0xFFFF), static_cast<int>((lparam >> 16) & 0xFFFF));
      break;
    case kSessionLookupMessage:
      LookupDone(static_cast<int>(wparam), lparam);
      break;
    case kTickMessage:
      // A tick still queued from an earlier registration has another id and is dropped; otherwise
      // it would shorten the count-down of a new connection.
      if (timerId != 0 && wparam == static_cast<std::uintptr_t>(timerId)) Tick();
      break;
    case kSessionBodyMessage:
      // Each receive has its own job number, so the end message of a receive that was stopped
      // meanwhile cannot finish the next one.
      if (receiving && wparam == bodyJob) BodyReceived();
      break;
    case kSessionAheadMessage:
      if (socket.IsOpen() && wparam == socket.Handle()) ReadAhead();
      break;
    default:
      break;
  }
}

void NNTPSession::Tick() {
  // Progress is taken before the count-down is lowered: bytes the thread received since the last
  // tick start the count again and prevent a false time-out.
  if (receiving) ReceiverProgress();
  // Without a count-down the limit on the whole response still has to be checked, so ResponseTick
  // runs on this path too.
  if (countdown < 0) return ResponseTick();
  --countdown;
  if (countdown > 0) {
    // A lost readiness event must not stall a transfer.
    if (countdown % 16 == 0) {
      // A count-down of 30 reaches 16 after fourteen ticks and asks again then. A superfluous
      // event changes nothing: Writable returns when there is nothing to send, and Readable when
      // the receive finds nothing.
      if (countdownKind == kSendKind) PostSelf(platform::kSocketWrite);
      if (countdownKind == kReceiveKind) PostSelf(platform::kSocketRead);
    }
    return ResponseTick();
  }
  // Switched off before the event is posted, so the next tick does not report the same time-out
  // again.
  countdown = -1;
  NNTPStatus* keeper = StatusKeeper();
  // A negative line counter means that the carrier is gone. That explains any wait that ran out,
  // so the carrier event replaces the one for the kind.
  if (keeper && keeper->Line().counter < 0) {
    PostSelf(kEventCarrierTimeout);
    return;
  }
  switch (countdownKind) {
    case kLookupKind: PostSelf(kEventLookupTimeout); break;
    case kConnectKind: PostSelf(kEventConnectTimeout); break;
    case kSendKind: PostSelf(kEventSendTimeout); break;
    case kReceiveKind: PostSelf(kEventReceiveTimeout); break;
    case kCloseKind: PostSelf(kEventCloseTimeout); break;
    // Running out of idle time closes nothing; the owner is told and decides. As the count-down is
    // off now, the note comes once per idle period.
    case kIdleKind: Notify(keepAliveSeconds > 0 ? kNoteIdleKeepAlive : kNoteIdle, 0); break;
    default: break;
  }
}

void NNTPSession::StartResponse() {
  // Called wherever a new response begins to be awaited. Old counts would charge the time and
  // bytes of the previous response to the next one.
  responseSeconds = 0;
  responseBytes = windowBytes = 0;
}

// The overall limit of the response awaited: a status line must end within
// the window; a multi-line response must bring the floor's bytes in each
// window of its own (the owner's pauses between delivered lines not counted).
void NNTPSession::ResponseTick() {
  // The states left out, such as the TLS handshake and the proxy exchange, are limited by the
  // count-down alone.
  const bool statusLine = state == kSessionGreeting || state == kSessionWait || state == kSessionPostCommand ||
                          state == kSessionPostSent || state == kSessionStartTls || state == kSessionCompress;
  const bool multiLine = state == kSessionReceiveFile || (state == kSessionReceiveLines && !lineDelivered);
  if (!statusLine && !multiLine) return;
  ++responseSeconds;
  const int window = timeouts[kReceiveKind] > 0 ? timeouts[kReceiveKind] : kDefaultResponseWindow;
  std::string why;
  if (statusLine) {
    // With no byte received the plain count-down deals with the silence. This limit is for a peer
    // that keeps sending single bytes, each of which would start the count-down again.
    if (responseSeconds < window || responseBytes == 0) return;
    why = FormatText("read timed out: the response line had no end after %d seconds (%lld bytes)", responseSeconds,
                     static_cast<long long>(responseBytes));
  } else {
    // Judged only when a window is full: with a window of 60 that is at second 60, 120 and so on.
    // Clearing windowBytes each time keeps a fast start from covering a stall later.
    if (responseSeconds % window != 0) return;
    const std::int64_t bytes = windowBytes;
    windowBytes = 0;
    if (bytes >= static_cast<std::int64_t>(kResponseFloorBytesPerSecond) * window) return;
    why = FormatText("read timed out: %lld bytes in the last %d seconds, below %d bytes a second",
                     static_cast<long long>(bytes), window, kResponseFloorBytesPerSecond);
  }
  Log(why, "timeout");
  // Called directly, not posted, and it closes the socket. ResponseTick must therefore stay the
  // last thing Tick does.
  TimeoutEvent(kEventReceiveTimeout);
}

// ---- connecting ---------------------------------------------------------------

int NNTPSession::OpenSocket() {
  if (int error = socket.Open()) {
    ReportError(error, nullptr, true);
    return 2;
  }
  // The keeper's ticks drive every time-out of the session; without a keeper timerId stays 0 and
  // no count-down advances.
  if (NNTPStatus* keeper = StatusKeeper()) timerId = keeper->RegisterTick(this, number);
  if (keepAliveOption) {
    if (int error = socket.SetKeepAlive(true)) ReportError(error, nullptr, true);
  }
  // bufferMode says whose bytes the one buffer holds: 1 is output still to be sent, -1 is received
  // bytes not yet taken, 0 is neither. bufferPosition and bufferLength describe the part that
  // remains.
  bufferMode = bufferLength = bufferPosition = 0;
  readDeferred = false;
  return 0;
}

// Starts connecting and returns 0 once a lookup or connect is under way, 1 when it could not
// begin. The outcome arrives later as a note to the owner.
int NNTPSession::Connect(const char* hostString, std::int32_t address) {
  if (state != kSessionOff) {
    Log("Connect state error");
    return 1;
  }
  resolved = -1;
  lookupRetries = 0;
  if (!socket.IsOpen() && OpenSocket()) {
    Log("Stream socket creation failed");
    return 1;
  }
  // "name[:port]" or "[v6]:port": the name ends at the port's ':' or a blank.
  std::string name;
  // Set before the split, which receives it by reference, so the default holds only if the text
  // names no port.
  port = tlsMode == kTlsImplicit ? 563 : 119;
  platform::SplitHostPort(hostString ? hostString : "", name, port);
  CopyText(hostName, name);
  // A held answer left from an earlier connection must go: TlsEvent takes a heldNote of 0 as the
  // sign of implicit TLS and would otherwise deliver an old greeting.
  heldNote = heldCode = 0;
  heldLine.clear();
  loginSent = false;
  lastPeer = {};
  std::uint32_t dotted = 0;
  // 0 stands for "no IPv4 address known", which the SOCKS4 choices below test for.
  hostAddress = platform::ParseDottedAddress(hostName, dotted) ? dotted : 0;
  std::int64_t known = -1;
  if (address != -1) known = SwapOrder(static_cast<std::uint32_t>(address));

  // An address the caller already has spares SOCKS4 the lookup of the news server.
  if (proxyMode == kProxySocks4 && hostAddress == 0 && known != -1) hostAddress = static_cast<std::uint32_t>(known);
  // SOCKS5 can pass on a host name, so it goes to the proxy at once, as does SOCKS4 when the
  // address is known. Otherwise SOCKS4 first looks up the news server, and LookupDone then goes on
  // to the proxy.
  if (proxyMode == kProxySocks5 || (proxyMode == kProxySocks4 && hostAddress != 0))
    return NextStep(proxyHost, proxyPort, -1, kTargetProxy);
  if (proxyMode == kProxySocks4)
    return NextStep(hostName, port, -1, kTargetPreLookup);
  return NextStep(hostName, port, known, kTargetHost);
}

int NNTPSession::NextStep(const char* name, int targetPort, std::int64_t address, Target target) {
  // The step is stored because the lookup ends in a later message: LookupDone needs the name for a
  // retry, the port to connect, and the target to know what comes next.
  lookupName = name;
  stepPort = targetPort;
  stepTarget = target;
  lookupKind = target == kTargetProxy ? "Proxy server" : "host";
  platform::NetAddress literal;
  if (address == -1 && platform::ParseNetAddress(name, literal)) {
    // An IPv6 literal does not fit the 32-bit address used below, so it becomes the single target
    // here and resolved stays at -1.
    if (literal.v6) {
      resolved = -1;
      targets = {literal};
      Notify(proxyMode != kProxyNone ? kNoteProxyConnecting : kNoteAddressReady, responseCode);
      return StartConnect(name);
    }
    address = literal.IPv4();
  }
  if (address == -1) {
    // The proxy's name is not split the way the host's is, so a ':' and what follows it are cut
    // off for the lookup.
    std::string lookFor = lookupName.substr(0, lookupName.find(':'));
    int handle = platform::Lookups().Start(lookFor, *this, kSessionLookupMessage);
    if (!handle) {
      ReportError(platform::kErrHostNotFound, nullptr, true);
      return 1;
    }
    lookupHandle = handle;
    Log(FormatText("Looking up %s %s", lookupKind, name), target == kTargetPreLookup ? "connect" : "lookup");
    // Control returns to the event loop here and continues in LookupDone when the answer message
    // arrives, or in TimeoutEvent when the count-down ends first.
    state = kSessionLookup;
    SetCountdown(kLookupKind);
    if (target == kTargetPreLookup)
      Notify(kNoteProxyPreLookup, 0);
    else if (proxyMode != kProxyNone)
      Notify(kNoteProxyLookup, 0);
    return 0;
  }
  resolved = address;
  targets = {platform::NetAddress::FromIPv4(static_cast<std::uint32_t>(address))};
  Notify(proxyMode != kProxyNone ? kNoteProxyConnecting : kNoteAddressReady, responseCode);
  std::string shown = name[0] ? std::string(name) : platform::DottedAddress(static_cast<std::uint32_t>(address));
  return StartConnect(shown.c_str());
}

int NNTPSession::StartConnect(const char* shownName) {
  const bool viaProxy = stepTarget == kTargetProxy;
  Log(FormatText("Connecting to %s %s", viaProxy ? "Proxy server" : "host", shownName), viaProxy ? "p-conn" : "connect");
  // The state tells the two connects apart; SocketEvent later uses the proxy mode to decide
  // whether a SOCKS exchange follows.
  state = viaProxy ? kSessionProxyConnecting : kSessionConnecting;
  int result = socket.Connect(targets, static_cast<std::uint16_t>(stepPort));
  SetCountdown(kConnectKind);
  // "Would block" is the good result of a connect that does not wait: the connect event follows.
  // Any other result is handled as a failure at once.
  if (result != platform::kErrWouldBlock) {
    ReportError(result, nullptr, true);
    CloseSocket();
    Log("Stream connect attempt failed", "error");
    state = kSessionOff;
    return 1;
  }
  return 0;
}

void NNTPSession::LookupDone(int handle, std::intptr_t result) {
  // Answers of a cancelled or replaced lookup carry another handle and are ignored.
  if (handle == 0 || handle != lookupHandle) return;
  SetCountdown(kNoCountdown);
  // Cleared before anything can close the session, since Close cancels whatever handle is still
  // stored.
  lookupHandle = 0;
  const int error = platform::LookupError(result);
  std::vector<platform::NetAddress> found = platform::Lookups().TakeAddresses(handle);
  const std::uint32_t first4 = platform::LookupAddress(result);
  // When the message carries an IPv4 address but the list is empty, a list of one is made, so the
  // code below can work with the list alone.
  if (error == 0 && found.empty() && first4 != 0) found.push_back(platform::NetAddress::FromIPv4(first4));
  if (error == 0 && (found.empty() || (stepTarget == kTargetPreLookup && first4 == 0))) {
    // SOCKS4 carries only an IPv4 address.
    if (socket.IsOpen()) CloseSocket();
    state = kSessionOff;
    Notify(kNoteLookupFailed, platform::kErrNoData);
    ReportError(platform::kErrNoData, "off", false);
    return;
  }
  if (error == 0) {
    // 0 means that only other kinds of address were found, so resolved says unknown although
    // targets can be connected to.
    resolved = first4 != 0 ? static_cast<std::int64_t>(first4) : -1;
    targets = platform::InterleaveFamilies(found);
    const std::string dotted = platform::FormatNetAddress(targets.front());
    if (stepTarget == kTargetPreLookup) {
      // SOCKS4 needs the news server's address; now reach the proxy.
      hostAddress = static_cast<std::uint32_t>(resolved);
      Notify(kNoteAddressReady, responseCode);
      // The second lookup or connect starts from inside the first one's answer. hostAddress must
      // be stored before it, because ProxyConnected puts it into the SOCKS4 request.
      NextStep(proxyHost, proxyPort, -1, kTargetProxy);
      return;
    }
    Notify(proxyMode != kProxyNone ? kNoteProxyConnecting : kNoteAddressReady, responseCode);
    // The local name was only asked for its address, so the session goes back to off without
    // connecting.
    if (state == kSessionLookupSelf) {
      state = kSessionOff;
      Log(FormatText("%s IP address is %s", proxyMode != kProxyNone ? "Proxy server" : "host", dotted.c_str()),
          "IPready");
      return;
    }
    StartConnect(dotted.c_str());
    return;
  }
  // A temporary failure is tried again at most twice, which makes three lookups in all; Connect
  // sets the count back to 0.
  if (error == platform::kErrTryAgain && lookupRetries < 2) {
    ++lookupRetries;
    std::string lookFor = lookupName.substr(0, lookupName.find(':'));
    int again = platform::Lookups().Start(lookFor, *this, kSessionLookupMessage);
    if (!again) {
      state = kSessionOff;
      Notify(kNoteLookupFailed, error);
      ReportError(error, nullptr, true);
      return;
    }
    lookupHandle = again;
    Log(FormatText("retrying lookup %s %s", lookupKind, lookupName.c_str()), "lookup");
    if (NNTPStatus* keeper = StatusKeeper()) keeper->SetExpected(number, 0, 0);
    // A lookup of the local name stays one: its end is logged, not connected.
    if (state != kSessionLookupSelf) state = kSessionLookup;
    SetCountdown(kLookupKind);
    return;
  }
  if (socket.IsOpen()) CloseSocket();
  state = kSessionOff;
  Notify(kNoteLookupFailed, error);
  // A name that exists without an address is reported without a box; other lookup errors may open
  // one.
  ReportError(error, "off", error != platform::kErrNoData);
}

// Gives the local host name and, in one of two ways, its address. With outAddress the address is
// resolved before returning and the session state is left alone; without it the lookup runs as a
// normal step and ends in LookupDone. Returns 0 when there is no local name.
int NNTPSession::LookupSelf(char* out, int size, std::uint32_t* outAddress) {
  std::string name = platform::LocalHostName();
  if (name.empty()) {
    if (out && size > 0) out[0] = '\0';
    const int error = platform::kErrNoRecovery;
    ReportError(error, "off", true);
    Notify(kNoteLookupFailed, error);
    return 0;
  }
  if (out && size > 0) {
    // The name is cut to size - 1 characters to leave room for the NUL.
    std::size_t n = std::min(name.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(out, name.data(), n);
    out[n] = '\0';
  }
  if (outAddress) {
    std::uint32_t address = 0;
    platform::ResolveNow(name, address);
    *outAddress = SwapOrder(address);
    return 1;
  }
  std::uint32_t dotted = 0;
  if (platform::ParseDottedAddress(name.c_str(), dotted)) {
    resolved = dotted;
    Notify(kNoteAddressReady, responseCode);
    Log("host IP address is " + platform::DottedAddress(dotted), "off");
    state = kSessionOff;
    return 1;
  }
  NextStep(name.c_str(), 0, -1, kTargetHost);
  if (state != kSessionLookup) Panic(kModule, __LINE__, PanicWarning, 100016, 2, number, state);
  // NextStep has set the ordinary lookup state; this one makes LookupDone log the address instead
  // of connecting to it.
  state = kSessionLookupSelf;
  return 1;
}

// ---- closing ------------------------------------------------------------------

void NNTPSession::CloseSocket() {
  // The receiving thread uses the socket and the buffer, so it must have ended before either is
  // touched here.
  StopReceiver();
  commandAhead.clear();
  aheadHeld = false;
  if (timerId != 0) {
    // Ends the ticks of this connection; OpenSocket registers again for the next one.
    if (NNTPStatus* keeper = StatusKeeper()) keeper->UnregisterTick(timerId);
    timerId = 0;
  }
  SetCountdown(kNoCountdown);
  // With no socket open there is nothing more to close, but the state still ends up off.
  if (!socket.IsOpen()) {
    errorText = FormatSocketError(platform::kErrNotSocket);
    state = kSessionOff;
    return;
  }
  // Output that was never sent is reported to the owner before the buffer is cleared, as nothing
  // would show afterwards that it was lost. WriteError leaves the state idle, and the end of this
  // method sets it to off.
  if (bufferMode == 1 && bufferLength > 0) WriteError();
  bufferMode = bufferLength = bufferPosition = 0;
  readDeferred = false;
  socket.Close();
  // A file is not left open behind a connection that is gone.
  CloseFile();
  state = kSessionOff;
}

void NNTPSession::CloseFile() {
  // The thread writes into body, so it is stopped before the body is kept and released.
  StopReceiver();
  if (body) {
    body->Keep();  // what arrived of a body is kept
    body.reset();
  }
  if (file) {
    file->Close();
    file.reset();
  }
}

void NNTPSession::Close() {
  // Close can be called again at any time: the row, the lookup and the socket are each guarded by
  // their own flag or handle, which is reset once it is dealt with.
  if (state >= 0) state = kSessionOff;
  if (statusRegistered) {
    if (NNTPStatus* keeper = StatusKeeper()) keeper->RemoveRow(number);
    statusRegistered = false;
  }
  CloseFile();
  if (lookupHandle) {
    if (int error = platform::Lookups().Cancel(lookupHandle)) ReportError(error, nullptr, false);
    lookupHandle = 0;
  }
  if (socket.IsOpen()) CloseSocket();
}

void NNTPSession::Disconnect() {
  Close();
  Log("Closing NNTP session", "disc");
  if (NNTPStatus* keeper = StatusKeeper()) keeper->EndSession(number);
  // Unlike Close alone, this also tells the keeper and the owner that the session ended.
  state = kSessionOff;
  Notify(kNoteClosed, 0);
}

// ---- socket events ------------------------------------------------------------

void NNTPSession::SocketEvent(int event, int error) {
  if (error == platform::kErrTlsTruncated && event == platform::kSocketClose && state == kSessionIdle) {
    // Nothing was awaited, so nothing was cut off.
    RemoteClosed();
    return;
  }
  // The check is a range, so the TLS and compression codes must stay together between these two
  // constants. TlsFailed can then give the TLS layer's own reason instead of the table's text.
  if (error >= platform::kErrTlsHandshake && error <= platform::kErrInflate) {
    TlsFailed(error);
    return;
  }
  if (error) {
    SetCountdown(kNoCountdown);
    // Set by hand instead of through ReportError, so that a connection error reaches the owner as
    // a note and opens no box here.
    errorText = FormatSocketError(error);
    lastError = error;
    const SocketFailure failure = DescribeSocketFailure(event, error, responseCode);
    Close();
    Log(failure.text, "error");
    if (NNTPStatus* keeper = StatusKeeper()) keeper->EndSession(number);
    Notify(failure.note, failure.value);
    return;
  }
  switch (event) {
    case platform::kSocketConnect:
      // With a proxy mode set the connection reaches only the proxy, and the news server comes
      // after the SOCKS exchange.
      if (proxyMode != kProxyNone) {
        ProxyConnected();
        return;
      }
      Log("Connection established", "conn-1");
      Connected();
      return;
    case platform::kSocketTls:
      TlsEvent(error);
      return;
    case platform::kSocketRead:
      Readable();
      return;
    case platform::kSocketWrite:
      // During the SOCKS exchange SendProxy sends directly and leaves the buffer alone, so a write
      // event has nothing to do.
      if (proxyMode == kProxyNone) Writable();
      return;
    case platform::kSocketClose:
      RemoteClosed();
      return;
    case platform::kSocketAccept:
      SetCountdown(kNoCountdown);
      return;
    case kEventConnectTimeout:
    case kEventReceiveTimeout:
    case kEventSendTimeout:
    case kEventCloseTimeout:
    case kEventLookupTimeout:
    case kEventCarrierTimeout:
      TimeoutEvent(event);
      return;
    default:
      Panic(kModule, __LINE__, PanicWarning, 100007, 2, number, event);
      return;
  }
}

// Receives only when buffer and line are free. Where it has to refuse because of unread data it
// sets readDeferred, and the code that frees the buffer then posts a new read event; without that
// the event would be lost.
void NNTPSession::Readable() {
  // The receiving thread holds the socket.
  if (receiving) return;
  // The answer to the command sent ahead waits until the owner heard of the body.
  if (aheadHeld) {
    readDeferred = true;
    return;
  }
  // The owner has not taken the line delivered last: it must stay readable.
  if (state == kSessionReceiveLines && lineDelivered) {
    readDeferred = true;
    return;
  }
  if (bufferMode == -1 && bufferLength > 0) {
    // The owner has not taken what came before; read again once it has.
    readDeferred = true;
    return;
  }
  if (bufferMode == 1 && bufferLength > 0) Panic(kModule, __LINE__, PanicWarning, 100008, 2, number, state);
  readDeferred = false;
  // A body going into a file needs nobody between two receives: while bytes
  // keep coming, a few buffers are taken in one turn of the event loop; the
  // socket reports the rest, or the end, once one receive finds nothing.
  for (int turn = 0; turn < kReceivesPerTurn; ++turn) {
    const bool multiLine = state == kSessionReceiveFile || state == kSessionReceiveLines;
    int received = socket.Receive(buffer, multiLine ? kBufferSize : kStatusReceiveSize);
    if (received == 0) return;
    if (received < 0) {
      if (socket.LastError() == platform::kErrWouldBlock) return;
      if (socket.LastError() >= platform::kErrTlsHandshake && socket.LastError() <= platform::kErrInflate)
        return TlsFailed(socket.LastError());
      ReportError(socket.LastError(), nullptr, true);
      ReadError();
      return;
    }
    // Marks the bytes as received ones, which keeps Writable from sending them back and makes
    // Readable wait until they are taken.
    bufferMode = -1;
    bufferLength = received;
    bufferPosition = 0;
    responseBytes += received;
    windowBytes += received;
    // Started again by each receive, so it limits the silence between two receives; ResponseTick
    // limits the response as a whole.
    SetCountdown(kReceiveKind);
    // Until the proxy has agreed, the bytes are its binary replies and not lines. ProxySucceeded
    // clears the mode, and later receives go to Assemble.
    if (proxyMode != kProxyNone)
      ProxyReceived();
    else
      Assemble();
    if (state != kSessionReceiveFile || bufferMode != 0) return;
  }
}

void NNTPSession::ReadError() {
  bufferMode = bufferLength = bufferPosition = 0;
  int note = kNoteIoError;
  // A broken body is reported with its own note, and CloseFile keeps the part that arrived. The
  // state must be tested before it becomes idle below.
  if (state == kSessionReceiveFile) {
    CloseFile();
    note = kNoteBodyFileError;
  }
  state = kSessionIdle;
  Notify(note, 0xFFFF);
  Log("Error while reading", "idle");
}

void NNTPSession::Writable() {
  // Received bytes are never sent back.
  if (bufferLength == 0 || bufferMode == -1) return;
  if (bufferMode != 1) {
    Log("NNTP buffer state error: " + std::string(buffer + bufferPosition, std::min(bufferLength, 60)));
    Panic(kModule, __LINE__, PanicWarning, 100012, 2, number, bufferMode);
  }
  // The socket may take only a part: of 8192 bytes it accepts 5000, so position becomes 5000 and
  // length 3192, and the next write event sends the rest.
  int sent = socket.Send(buffer + bufferPosition, bufferLength);
  if (sent < 0) {
    if (socket.LastError() == platform::kErrWouldBlock) return;
    if (socket.LastError() >= platform::kErrTlsHandshake && socket.LastError() <= platform::kErrInflate)
      return TlsFailed(socket.LastError());
    ReportError(socket.LastError(), nullptr, true);
    WriteError();
    return;
  }
  bufferPosition += sent;
  bufferLength -= sent;
  if (bufferLength > 0) return;  // the socket says when there is room again
  bufferMode = bufferPosition = 0;
  // While posting, an empty buffer is the signal to fill the next chunk. Otherwise the command or
  // the last chunk is out, and the send time also limits the wait for the first bytes of the
  // answer.
  if (state == kSessionPosting)
    PostPump(0);
  else
    SetCountdown(kSendKind);
  // The event behind the deferred read was used up when Readable refused it, so a new one is
  // posted now that the buffer is free.
  if (readDeferred && bufferMode == 0) {
    readDeferred = false;
    PostSelf(platform::kSocketRead);
  }
}

void NNTPSession::WriteError() {
  bufferMode = bufferLength = bufferPosition = 0;
  int note = kNoteIoError;
  // A failed post also gives up its file, so nothing more of the article is read, and the owner
  // gets the note for posting. The state decides this and is therefore changed only afterwards.
  if (state == kSessionPosting) {
    if (file) {
      file->Close();
      file.reset();
    }
    note = kNotePostWriteError;
  }
  state = kSessionIdle;
  Notify(note, 0xFFFF);
  Log("Error while writing", "idle");
}

void NNTPSession::RemoteClosed() {
  if (proxyMode == kProxyNone) {
    // Bytes that are still waiting are read and thrown away, up to 8192 a round, and the close
    // event is posted again until none are left. Only then is the session closed.
    int waiting = socket.Available();
    if (waiting > 0) {
      char discard[8192];
      socket.Receive(discard, std::min(waiting, static_cast<int>(sizeof discard)));
      PostSelf(platform::kSocketClose);
      return;
    }
  }
  Close();
  Notify(kNoteClosed, responseCode);
  Log("connection closed", "disc");
  if (NNTPStatus* keeper = StatusKeeper()) keeper->EndSession(number);
  SetCountdown(kNoCountdown);
}

void NNTPSession::TimeoutEvent(int event) {
  const char* text = "";
  const char* label = "timeout";
  // These defaults serve the receive, send and carrier cases; the others replace what differs.
  int note = kNoteTimedOut;
  int value = responseCode;
  // CloseSocket leaves a running lookup alone, so the cases that can occur during one cancel it
  // themselves.
  auto cancelLookup = [this] {
    if (lookupHandle) {
      if (int error = platform::Lookups().Cancel(lookupHandle)) ReportError(error, nullptr, false);
      lookupHandle = 0;
    }
  };
  switch (event) {
    case kEventConnectTimeout:
      CloseSocket();
      note = kNoteConnectTimedOut;
      text = "connect timed out";
      break;
    case kEventReceiveTimeout:
      // The state is read before CloseSocket sets it to off. The hint is given only if not a
      // single byte came on a plain connection.
      if (state == kSessionGreeting && tlsMode == kTlsNone && responseBytes == 0)
        Log("no greeting came: a server that speaks TLS on this port needs implicit TLS", "timeout");
      if (state == kSessionTlsHandshake) Log("the TLS handshake did not finish", "timeout");
      CloseSocket();
      text = "read timed out";
      break;
    case kEventSendTimeout:
      CloseSocket();
      text = "write timed out";
      break;
    // The only case here that leaves the socket as it is.
    case kEventCloseTimeout:
      text = "close timed out";
      break;
    case kEventLookupTimeout:
      cancelLookup();
      CloseSocket();
      note = kNoteLookupFailed;
      value = platform::kErrTimedOut;
      text = "DNS lookup timed out";
      break;
    default:  // the carrier dropped
      cancelLookup();
      CloseSocket();
      text = "timed out after DCD dropped";
      label = "DCD-t/o";
      break;
  }
  // Sent after the socket is closed. The value is the last response code, except after a lookup
  // time-out, where it is the error.
  Notify(note, value);
  Log(text, label);
  if (NNTPStatus* keeper = StatusKeeper()) keeper->EndSession(number);
}

// ---- commands and bodies ------------------------------------------------------

int NNTPSession::SendCommand(const char* text, int log) {
  // A result of 0 means only that the line is in the buffer. The answer arrives later as a
  // kNoteResponse with its code, and until then no other command is accepted.
  if (state == kSessionOff) return 1;
  // A line break inside a field the user typed would end the command early
  // and smuggle a second one onto the wire: such a command is not sent.
  if (std::strpbrk(text, "\r\n")) {
    std::string why = "NNTP command refused, it holds a line break";
    if (log) {
      why += ": ";
      for (const char* p = text; *p; ++p) why += *p == '\r' ? "\\r" : *p == '\n' ? "\\n" : std::string(1, *p);
    }
    Log(why);
    return 1;
  }
  // One response at a time: LineComplete tells by the state what a line answers, so a second
  // command now would mix up the two.
  if (state != kSessionIdle) {
    // The password line stays out of the log even here.
    Log(log ? std::string("NNTP command in error: ") + text : std::string("NNTP command in error:"));
    Panic(kModule, __LINE__, PanicWarning, 100004, 2, number, state);
    return 1;
  }
  // The first eight letters are compared without regard to case, so "authinfo pass" counts as a
  // login too.
  const bool login = strncasecmp(text, "AUTHINFO", 8) == 0;
  if (login && tlsMode != kTlsNone && !TlsUp()) {
    // A login never goes out in the clear to a server set to use TLS.
    Log("AUTHINFO not sent: TLS is not up", "error");
    return 1;
  }
  // Lets LineComplete recognise a later 281 as an accepted login, which is the moment to start
  // compression if it was set to wait for that.
  loginSent = login;
  if (bufferLength != 0) Panic(kModule, __LINE__, PanicWarning, 100005, 3, number, bufferMode, bufferLength);
  // The caller passes 0 for lines that must not appear in the log, and the refusals above keep to
  // that as well.
  SendInternal(text, kSessionWait, log != 0);
  return 0;
}

// Receives the body that follows the last status line into a work file and returns at once; the
// end arrives as a note from EndBody. A command given in ahead is sent during the receive, which
// spares a round trip.
int NNTPSession::ReceiveToFile(const std::string& path, const std::string& completePath, const std::string& ahead) {
  if (state != kSessionIdle) {
    Panic(kModule, __LINE__, PanicWarning, 100015, 2, number, state);
    return 1;
  }
  commandAhead.clear();
  if (std::strpbrk(ahead.c_str(), "\r\n") || strncasecmp(ahead.c_str(), "AUTHINFO", 8) == 0)
    Log("NNTP command not sent ahead: it holds a line break or a login");
  else
    commandAhead = ahead;
  body = std::make_unique<BodyFile>(path, workFileCap, completePath);
  highestNumber = 0;
  Log("receiving: " + BaseName(path), "receive");
  state = kSessionReceiveFile;
  StartResponse();
  // The status line that announced the body is not part of it.
  if (NNTPStatus* keeper = StatusKeeper())
    keeper->AddReceived(number, -static_cast<int>(std::strlen(line) + 2), -1);
  SetCountdown(kReceiveKind);
  // The work file is created, and the body received, unstuffed and
  // written, on the session's own thread; what came with the status line
  // goes first.
  if (!receiver) receiver = std::make_unique<BodyReceiver>(*this, kSessionBodyMessage);
  // A body often begins in the same receive as its status line. Those bytes are handed to the
  // thread, as they can no longer be read from the socket.
  const bool waiting = bufferMode == -1 && bufferLength > 0;
  // From here until Return the socket belongs to the thread, and Readable keeps away from it while
  // receiving is set.
  socket.Lend();
  receiving = true;
  // The new job number goes out with the receive and comes back in its end message, where
  // OnMessage compares it.
  receiver->Start(socket, *body, buffer, kBufferSize, waiting ? bufferPosition : 0, waiting ? bufferLength : 0,
                  ++bodyJob, commandAhead.empty() ? std::string() : commandAhead + "\r\n");
  // Only the session's own bookkeeping is cleared: the thread was given the buffer and works in it
  // until it ends or is stopped.
  bufferMode = bufferLength = bufferPosition = 0;
  readDeferred = false;
  if (!commandAhead.empty()) Log(commandAhead, "ahead");
  return 0;
}

void NNTPSession::StopReceiver() {
  if (!receiving) return;
  // The order matters: after Stop the thread adds nothing more, and with receiving off the last
  // progress is counted without starting a count-down. The socket is taken back last.
  receiver->Stop();
  receiving = false;
  ReceiverProgress();
  socket.Return();
}

// What the receiving thread took since the last look: the row's figures,
// the response's bytes, and a receive count-down started again.
void NNTPSession::ReceiverProgress() {
  const BodyReceiver::Progress p = receiver->TakeProgress();
  if (p.received > 0) {
    responseBytes += p.received;
    windowBytes += p.received;
    if (receiving) SetCountdown(kReceiveKind);
  }
  // The row counts the bytes and lines the thread consumed, while the time limits above use the
  // bytes it received.
  if (p.consumed > 0 || p.lines > 0) {
    if (NNTPStatus* keeper = StatusKeeper())
      keeper->AddReceived(number, static_cast<int>(p.consumed), p.lines);
  }
}

void NNTPSession::BodyReceived() {
  receiving = false;
  ReceiverProgress();
  const BodyReceiver::Result result = receiver->Ended();
  // Copied now because EndBody and the failure paths release the body.
  highestNumber = body->HighestNumber();
  // Taken back before the result is handled, since most results go on to use or close the socket.
  socket.Return();
  switch (result.how) {
    case BodyReceiver::kEnded:
      // The thread may have read beyond the end of the body. Those bytes still lie in the shared
      // buffer, so restoring position and length is enough to make them the start of the next
      // response.
      if (result.leftLength > 0) {
        bufferMode = -1;
        bufferPosition = result.leftPosition;
        bufferLength = result.leftLength;
      }
      // The owner is told about the body first, and only then does the session wait for the
      // command sent ahead.
      EndBody();
      if (!commandAhead.empty()) AwaitAhead(result.aheadSent);
      return;
    case BodyReceiver::kCapPassed:
      return DropEndlessBody();
    case BodyReceiver::kStreamEnded:
      return;  // the close follows; what arrived stays in the file
    case BodyReceiver::kFailed:
      // With a command ahead the stream's place is lost: the connection ends.
      if (!commandAhead.empty()) return SocketEvent(platform::kSocketRead, result.error);
      if (result.error >= platform::kErrTlsHandshake && result.error <= platform::kErrInflate)
        return TlsFailed(result.error);
      ReportError(result.error, nullptr, true);
      return ReadError();
  }
}

// Delivers a multi-line response to the owner line by line. After each kNoteBodyLine the owner
// reads the line and calls ContinueLines for the next one, until the note for the end comes.
int NNTPSession::ReceiveLines() {
  if (state != kSessionIdle) {
    Panic(kModule, __LINE__, PanicWarning, 100014, 2, number, state);
    return 1;
  }
  lineDelivered = false;
  state = kSessionReceiveLines;
  StartResponse();
  SetCountdown(kReceiveKind);
  // Lines that came together with the status line are already in the buffer, and no read event
  // would announce them.
  if (bufferMode == -1 && bufferLength > 0) Assemble();
  return 0;
}

void NNTPSession::ContinueLines() {
  lineDelivered = false;
  SetCountdown(kReceiveKind);
  if (bufferMode == -1 && bufferLength > 0) Assemble();
  // With the buffer used up and the response not ended, more must come from the socket. The event
  // is posted because an earlier one may have been put off while the line was still being read.
  if (!(bufferMode == -1 && bufferLength > 0) && state == kSessionReceiveLines) PostSelf(platform::kSocketRead);
}

void NNTPSession::Assemble() {
  int lines = 0;
  int consumed = 0;
  bool stop = false;
  // Checked again after each line because LineComplete can change all of it: it may go idle, or
  // put a command into the buffer, which turns bufferMode to 1.
  while (!stop && state != kSessionIdle && bufferMode == -1 && bufferLength > 0) {
    const char* start = buffer + bufferPosition;
    const char* p = start;
    bool complete = assembler.Feed(p, start + bufferLength);
    int used = static_cast<int>(p - start);
    consumed += used;
    bufferPosition += used;
    bufferLength -= used;
    // The buffer is used up in the middle of a line. The assembler keeps the part it has and goes
    // on with the next receive.
    if (!complete) break;
    ++lines;
    // The length must be read before Restart sets it to 0.
    completedLength = assembler.Length();
    assembler.Restart();  // the next byte starts a new line; this one stays readable
    LineComplete(stop);
  }
  // The mode is part of the test: when LineComplete placed a command in the buffer, it must not be
  // cleared here.
  if (bufferMode == -1 && bufferLength == 0) BufferEmptied();
  if (consumed > 0 || lines > 0) {
    if (NNTPStatus* keeper = StatusKeeper()) keeper->AddReceived(number, consumed, lines);
  }
}

void NNTPSession::BufferEmptied() {
  bufferMode = bufferLength = bufferPosition = 0;
  if (readDeferred) {
    readDeferred = false;
    PostSelf(platform::kSocketRead);
  }
}

// Decides by the state what the completed line answers. stop ends the loop in Assemble when the
// bytes behind the line belong to another step, which may want to keep them or to refuse them.
void NNTPSession::LineComplete(bool& stop) {
  switch (state) {
    case kSessionStartTls:
      stop = true;
      responseCode = static_cast<int>(LeadingNumber(line));
      return StartTlsAnswer();
    case kSessionCompress:
      stop = true;
      responseCode = static_cast<int>(LeadingNumber(line));
      return CompressAnswer();
    case kSessionWait:
    case kSessionGreeting:
    case kSessionPostCommand:
    case kSessionPostSent: {
      // "281 Ok" gives 281, and a line that does not begin with a number gives 0.
      responseCode = static_cast<int>(LeadingNumber(line));
      SetCountdown(kIdleKind);
      stop = true;
      // Both 200 and 201 pass this test. STARTTLS comes first, so that compression is agreed
      // inside TLS; TlsEvent asks for it once the handshake is done.
      if (state == kSessionGreeting && responseCode / 100 == 2) {
        if (tlsMode == kTlsStartTls && !TlsUp()) {
          // The answer to STARTTLS will overwrite line and responseCode, so the greeting is stored
          // and reaches the owner only through DeliverHeld.
          HoldAnswer(kNoteGreeting);
          SendInternal("STARTTLS", kSessionStartTls);
          return;
        }
        if (compressWanted && !compressAfterLogin && !Compressed()) {
          HoldAnswer(kNoteGreeting);
          SendInternal("COMPRESS DEFLATE", kSessionCompress);
          return;
        }
      }
      // 281 is the answer to an accepted login. It is held like the greeting until the server has
      // answered about compression, so the owner cannot send its next command in between.
      if (state == kSessionWait && loginSent && responseCode == 281 && compressWanted && compressAfterLogin &&
          !Compressed()) {
        HoldAnswer(kNoteResponse);
        SendInternal("COMPRESS DEFLATE", kSessionCompress);
        return;
      }
      if (state == kSessionWait) loginSent = false;
      if (state == kSessionPostCommand) {
        bufferMode = bufferLength = bufferPosition = 0;
        // The answer to the post command decides whether the article is sent, so PostPump gets it
        // instead of the owner.
        PostPump(responseCode);
        return;
      }
      // Chosen while the state still says what was asked.
      const int note = state == kSessionWait ? kNoteResponse : state == kSessionGreeting ? kNoteGreeting : kNotePostDone;
      state = kSessionIdle;
      Log(line, "idle");
      Notify(note, responseCode);
      return;
    }
    case kSessionReceiveLines:
      // A line with only a dot ends the response and is not delivered.
      if (completedLength == 1 && line[0] == '.') {
        EndBody();
        stop = true;
        return;
      }
      if (line[0] == '.' && line[1] == '.') {
        // The sender doubles a dot at the start of a line, so one is removed. "..sig" has length
        // 5: moving 5 bytes takes the NUL along and leaves ".sig" with length 4.
        std::memmove(line, line + 1, static_cast<std::size_t>(completedLength));
        --completedLength;
      }
      // Makes Readable leave line and buffer alone until ContinueLines is called.
      lineDelivered = true;
      Notify(kNoteBodyLine, 0);
      stop = true;
      return;
    default:
      Panic(kModule, __LINE__, PanicWarning, 100011, 2, number, state);
      return;
  }
}

void NNTPSession::DropEndlessBody() {
  // Copied because the body is released before the log line is written.
  const std::string path = body->Path();
  body->Drop();
  body.reset();
  // The shift turns bytes into MiB: a cap of 104857600 is logged as 100.
  Log("body of " + BaseName(path) + " passed " + std::to_string(workFileCap >> 20) +
          " MiB: its work file is removed and the connection ended",
      "error");
  state = kSessionIdle;
  bufferMode = bufferLength = bufferPosition = 0;
  // The rest of the body would never end: the connection goes with it.
  Notify(kNoteBodyFileError, 0xFFFF);
  // The owner gets the note for the failed file first and then the one for the closed session.
  Disconnect();
}

void NNTPSession::EndBody() {
  int note = kNoteBodyDone;
  int value = 0;
  std::string failure;
  // Lines delivered one by one have no file to finish, so they end with kNoteBodyDone straight
  // away.
  if (state == kSessionReceiveFile && body) {
    if (!body->Finish(failure)) {
      note = kNoteBodyFileError;
      // Tells the owner a name that is already taken from every other failure, which is 0xFFFF.
      value = body->NameTaken() ? kBodyNameTaken : 0xFFFF;
    }
    body.reset();
  }
  state = kSessionIdle;
  Notify(note, value);
  Log(note == kNoteBodyDone ? std::string("receive complete") : failure, "idle");
  SetCountdown(kIdleKind);
}

// The answer to the command sent ahead is the next response. What came
// after the body is its start: it is read once the owner has heard that the
// body ended (the message posted here comes after that notification), so
// the owner and the row see one response at a time.
void NNTPSession::AwaitAhead(int sent) {
  const std::string command = commandAhead + "\r\n";
  commandAhead.clear();
  // The session is set up just as SendInternal would leave it, but without touching the buffer,
  // which may already hold the start of the answer.
  line[0] = '\0';
  responseCode = -1;
  assembler.Restart();
  StartResponse();
  state = kSessionWait;
  // sent counts the CR LF too: "ARTICLE 12" makes 12 bytes with it, so after 7 sent bytes 5 remain
  // and go out through Writable.
  const int rest = static_cast<int>(command.size()) - sent;
  if (rest > 0) {
    // Not all of it went out, so nothing after the body was asked for.
    std::memcpy(buffer, command.data() + sent, static_cast<std::size_t>(rest));
    bufferMode = 1;
    bufferLength = rest;
    bufferPosition = 0;
    SetCountdown(kSendKind);
    PostSelf(platform::kSocketWrite);
    return;
  }
  SetCountdown(kReceiveKind);
  aheadHeld = true;
  Post(kSessionAheadMessage, socket.Handle(), 0);
}

void NNTPSession::ReadAhead() {
  if (!aheadHeld) return;
  aheadHeld = false;
  // Bytes already here come first; when they are used up, BufferEmptied posts the deferred read.
  // Without such bytes it has to be posted below.
  if (bufferMode == -1 && bufferLength > 0) return Assemble();
  if (readDeferred) {
    readDeferred = false;
    PostSelf(platform::kSocketRead);
  }
}

// ---- posting ------------------------------------------------------------------

int NNTPSession::PostFile(const std::string& path) {
  if (state != kSessionIdle) {
    Panic(kModule, __LINE__, PanicWarning, 100013, 2, number, state);
    return 1;
  }
  file = std::make_unique<CFileIO>();
  if (file->Open(path, ReadShared)) {
    file->ShowError();
    file.reset();
    return 1;
  }
  char first[257] = {};
  // The first line of the post file is not part of the article. It holds the command used in
  // ihaveMode and is skipped for a plain POST.
  file->ReadLine(first, sizeof first, 1);  // the rest of an over-long first line is not sent
  std::string command = "POST";
  pendingMessageId.clear();
  if (ihaveMode) {
    command = first;
    // Takes what follows the six characters of "IHAVE ", at most 79 of them: "IHAVE <a@b>" gives
    // "<a@b>". It is added as a header later if the article has none.
    if (command.size() > 6) pendingMessageId = command.substr(6, 79);
  }
  SendCommand(command.c_str(), 0);
  inHeaders = true;
  droppingHeader = sawDate = sawPath = false;
  // Must come after SendCommand, which sets the ordinary waiting state; this one sends the answer
  // to PostPump.
  state = kSessionPostCommand;
  Log("sending: " + BaseName(path), "post-0");
  return 0;
}

// Fills one chunk of the article. LineComplete calls it with the server's answer to start, and
// Writable calls it with 0 each time a chunk is out.
void NNTPSession::PostPump(int code) {
  if (bufferLength != 0) Panic(kModule, __LINE__, PanicWarning, 100006, 3, number, bufferMode, bufferLength);
  if (state == kSessionPostCommand) {
    // A refusal such as 435 or 440 ends the post before any of the article is read, and the owner
    // gets the code with kNotePostDone. Codes such as 335 and 340 go on to the article.
    if (code > 400) {
      if (file) {
        file->Close();
        file.reset();
      }
      state = kSessionIdle;
      bufferMode = bufferLength = bufferPosition = 0;
      Notify(kNotePostDone, code);
      Log(line, "idle");
      return;
    }
    postLine.clear();
    postLineOpen = false;
    Log("posting", "post");
  }
  if (state == kSessionPostSent) return;
  bufferMode = 1;
  bufferLength = bufferPosition = 0;
  for (;;) {
    if (!postLine.empty()) {
      // With 100 bytes of room and 250 in postLine, 100 are copied and 150 stay for the next
      // chunk.
      std::size_t n = std::min(postLine.size(), static_cast<std::size_t>(kPostChunkSize - bufferLength));
      std::memcpy(buffer + bufferLength, postLine.data(), n);
      bufferLength += static_cast<int>(n);
      postLine.erase(0, n);
      if (!postLine.empty()) break;  // the rest goes into the next chunk
    }
    if (state == kSessionPostSent || !file) break;
    // A true result can leave postLine empty, as for a header that is dropped; the loop then
    // simply reads on.
    if (!NextPostLine()) {
      if (!file) return;  // the file could not be read; the session is closed
      // The closing dot line must fit as a whole. If it does not, this chunk goes out without it,
      // and the next call meets the end of the file again with an empty buffer.
      if (kPostChunkSize - bufferLength >= 3) {
        std::memcpy(buffer + bufferLength, ".\r\n", 3);
        bufferLength += 3;
        file->Close();
        file.reset();
        Log("Item sent - waiting", "post-2");
        // Stops the pump: Writable then sends this last chunk and asks for no further one.
        state = kSessionPostSent;
        StartResponse();
      }
      break;
    }
  }
  // Writable calls the pump only in the posting state. kSessionPostSent is left alone, as a short
  // article can be complete in its first chunk.
  if (state == kSessionPostCommand) state = kSessionPosting;
  PostSelf(platform::kSocketWrite);
  SetCountdown(kSendKind);
}

namespace {

// A header line that starts a Bcc header, or (while one is being left out)
// continues it.
bool IsBccHeader(const char* piece, bool dropping) {
  if (dropping && (piece[0] == ' ' || piece[0] == '\t')) return true;
  return strncasecmp(piece, "bcc:", 4) == 0;
}

std::string UtcHeaderDate() {
  const std::time_t now = static_cast<std::time_t>(platform::Now());
  std::tm parts{};
  gmtime_r(&now, &parts);
  // The names come from fixed tables because a header needs the English ones, whatever the locale
  // is.
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[64];
  std::snprintf(text, sizeof text, "%s, %d %s %d %02d:%02d:%02d +0000", days[parts.tm_wday], parts.tm_mday,
                months[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

}  // namespace

// Reads the next piece of the post file into postLine, stuffed and with
// CR LF when the line ends in it. False at the end of the file.
bool NNTPSession::NextPostLine() {
  char piece[kLineSize + 1];
  int complete = 0;
  if (!file->ReadLongLine(piece, complete, sizeof piece)) {
    if (file->HasError()) {
      // Never let the server take half an article.
      file->ShowError();
      bufferMode = bufferLength = bufferPosition = 0;
      Close();
      Notify(kNotePostWriteError, 0xFFFF);
      Log("Error while writing", "idle");
    }
    return false;
  }
  // A long line arrives in several pieces. Only the first one may be taken for a header, checked
  // for the end of the headers or given an extra dot.
  const bool lineStart = !postLineOpen;
  postLineOpen = !complete;
  std::size_t length = std::strlen(piece);
  postLine.clear();
  // An empty line ends the headers, and one with a single blank counts as empty.
  if (lineStart && inHeaders && complete && (length == 0 || (length == 1 && piece[0] == ' '))) {
    inHeaders = false;
    droppingHeader = false;
    // A relaying server wants the headers a reading server would add itself.
    if (ihaveMode && !sawPath) postLine += "Path: not-for-mail\r\n";
    if (ihaveMode && !sawDate) postLine += "Date: " + UtcHeaderDate() + "\r\n";
    if (!pendingMessageId.empty()) {
      postLine += "Message-ID: " + pendingMessageId + "\r\n";
      pendingMessageId.clear();
    }
    // The added headers must stand before the empty line, so both are put together here, and the
    // return keeps the code below from adding the piece once more.
    if (!postLine.empty()) {
      postLine += "\r\n";
      return true;
    }
  } else if (inHeaders && (lineStart ? IsBccHeader(piece, droppingHeader) : droppingHeader)) {
    // Blind copies are for the mail recipients only: never shown to a news server.
    droppingHeader = true;
    // postLine is empty, so PostPump goes on to the next piece. droppingHeader stays set for
    // continuation lines and for the further pieces of a long line.
    return true;
  } else if (lineStart && inHeaders) {
    droppingHeader = false;
    sawDate |= strncasecmp(piece, "Date:", 5) == 0;
    sawPath |= strncasecmp(piece, "Path:", 5) == 0;
    // The article has its own ID, so the one from the command is not added.
    if (strncasecmp(piece, "Message-ID", 10) == 0) pendingMessageId.clear();
    // Only the first such header counts, since the state moves on here. The status row learns the
    // file's size and the number of lines: "Lines: 42" gives 42, a header without a number 0.
    if (state == kSessionPostCommand && std::strncmp(piece, "Lines:", 6) == 0) {
      long lines = length > 7 ? std::strtol(piece + 7, nullptr, 10) : 0;
      if (NNTPStatus* keeper = StatusKeeper())
        keeper->SetExpected(number, static_cast<std::uint32_t>(std::max<std::int64_t>(0, FileSize(file->FileName()))),
                            static_cast<std::uint32_t>(std::max(0L, lines)));
      state = kSessionPosting;
    }
  }
  // Doubles a dot at the start of a line, so that ".sig" goes out as "..sig" and a line of one dot
  // is not taken for the end of the article.
  if (lineStart && length > 0 && piece[0] == '.') postLine += '.';
  postLine.append(piece, length);
  if (complete) postLine += "\r\n";
  return true;
}

// ---- SOCKS negotiation --------------------------------------------------------

void NNTPSession::SendProxy(const std::string& bytes) {
  int sent = socket.Send(bytes.data(), static_cast<int>(bytes.size()));
  // The messages of the exchange are short and bypass the buffer, so there is nowhere to keep a
  // rest: a partial send ends the session. Callers must do nothing after this call, as the session
  // may be closed.
  if (sent == static_cast<int>(bytes.size())) return;
  ReportError(sent < 0 ? socket.LastError() : platform::kErrWouldBlock, "error", true);
  Close();
  Notify(kNoteProxyFailed, 1);
}

void NNTPSession::ProxyConnected() {
  Log("Proxy Connection established", "p-conn-1");
  line[0] = '\0';
  assembler.Restart();
  proxyReplyLength = 0;
  bufferMode = bufferLength = bufferPosition = 0;
  if (proxyMode == kProxySocks5) {
    // State, count-down and note are set before the send, because SendProxy may close the session
    // and nothing may overwrite that.
    state = kSessionSocks5Greeting;
    SetCountdown(kReceiveKind);
    Notify(kNoteSocks5Greeting, 0);
    SendProxy(Socks5Greeting(proxyUser[0] != '\0'));
    return;
  }
  state = kSessionSocksRequest;
  SetCountdown(kReceiveKind);
  Notify(kNoteSocksRequest, 0);
  // hostAddress is known by now: Connect had it from the start, or LookupDone stored it after
  // looking up the news server.
  SendProxy(Socks4Connect(hostAddress, static_cast<std::uint16_t>(port), TextOf(proxyUser)));
}

void NNTPSession::SendSocks5Request() {
  state = kSessionSocksRequest;
  bufferMode = bufferLength = bufferPosition = 0;
  proxyReplyLength = 0;
  SetCountdown(kReceiveKind);
  Notify(kNoteSocksRequest, 0);
  platform::NetAddress literal;
  // An IPv6 literal is sent as an address; in other cases the request is built from the name and
  // the IPv4 address, which is 0 if unknown.
  if (platform::ParseNetAddress(TextOf(hostName), literal) && literal.v6)
    SendProxy(Socks5Connect(literal, static_cast<std::uint16_t>(port)));
  else
    SendProxy(Socks5Connect(hostAddress, TextOf(hostName), static_cast<std::uint16_t>(port)));
}

// How many bytes the reply awaited in this state has, judged by what came.
static int ProxyReplyWanted(int state, int mode, const unsigned char* reply, int have) {
  // The replies to the greeting and the login have 2 bytes and the SOCKS4 reply has 8. The length
  // of a SOCKS5 connect reply depends on its address type, so it is worked out again as bytes
  // arrive.
  if (state != kSessionSocksRequest) return 2;
  if (mode == kProxySocks4) return 8;
  return Socks5ReplyNeeded(reply, have);
}

void NNTPSession::ProxyReceived() {
  // Take the reply's own bytes; whatever follows a complete reply is the
  // news server's and stays in the buffer.
  for (;;) {
    int wanted = std::min(ProxyReplyWanted(state, proxyMode, proxyReply, proxyReplyLength),
                          static_cast<int>(sizeof proxyReply));
    // Nothing is left to take when the reply is complete or the buffer is empty. In the second
    // case the part received stays in proxyReply until the next receive.
    int take = std::min(wanted - proxyReplyLength, bufferLength);
    if (take <= 0) break;
    std::memcpy(proxyReply + proxyReplyLength, buffer + bufferPosition, static_cast<std::size_t>(take));
    proxyReplyLength += take;
    bufferPosition += take;
    bufferLength -= take;
  }
  if (bufferLength == 0) bufferMode = bufferPosition = 0;
  const unsigned char* b = proxyReply;
  const int n = proxyReplyLength;
  switch (state) {
    case kSessionSocks5Greeting:
      // The version byte is checked as soon as it is there, so a server that is no SOCKS proxy is
      // recognised without waiting for a second byte.
      if (b[0] != 5) return ProxyUnexpected();
      if (n < 2) return;
      if (b[1] == 0) return SendSocks5Request();
      // The proxy chose the method with user name and password; 0 above means that it wants no
      // login.
      if (b[1] == 2) {
        state = kSessionSocks5Login;
        bufferMode = bufferLength = bufferPosition = 0;
        proxyReplyLength = 0;
        SetCountdown(kReceiveKind);
        Notify(kNoteSocks5Login, 0);
        SendProxy(Socks5Login(TextOf(proxyUser), TextOf(proxyPassword)));
        return;
      }
      return ProxyFail("No acceptable authentication for Proxy Server");
    case kSessionSocks5Login:
      // The login reply carries version 1 of its own exchange, not the 5 of SOCKS.
      if (b[0] != 1) return ProxyUnexpected();
      if (n < 2) return;
      // The connect request has not been sent yet, so nothing can rightly follow this reply.
      if (bufferLength > 0) return ProxyUnexpected();
      if (b[1] == 0) return SendSocks5Request();
      return ProxyFail("Proxy server rejected authentication");
    case kSessionSocksRequest:
      if (proxyMode == kProxySocks5) {
        if (b[0] != 5) return ProxyUnexpected();
        if (n < 2) return;
        // A refusal is acted on after two bytes, without waiting for the address part of the
        // reply.
        if (b[1] != 0) {
          const char* text = Socks5ReplyText(b[1]);
          return ProxyFail(text ? text : FormatText("Unexpected response code %d", b[1]));
        }
        if (n < Socks5ReplyNeeded(b, n)) return;
        return ProxySucceeded();
      }
      if (b[0] != 0) return ProxyUnexpected();
      if (n < 8) return;
      // 90 is the SOCKS4 code for a granted request, and its reply begins with a 0 byte instead of
      // the version.
      if (b[1] == 90) return ProxySucceeded();
      if (const char* text = Socks4ReplyText(b[1])) return ProxyFail(text);
      return ProxyFail(FormatText("Unexpected response code %d", b[1]));
    default:
      Panic(kModule, __LINE__, PanicWarning, 100018, 2, number, state);
      Notify(kNoteClosed, 1);
      Close();
      return;
  }
}

void NNTPSession::ProxyFail(const std::string& text) {
  // Set before Close, so the owner finds the reason when the note arrives.
  errorText = text;
  Log(text);
  Close();
  Notify(kNoteProxyFailed, 1);
}

void NNTPSession::ProxyUnexpected() {
  // What came, including anything after the bytes the reply should have had.
  unsigned char seen[64];
  int count = std::min(proxyReplyLength, static_cast<int>(sizeof seen));
  std::memcpy(seen, proxyReply, static_cast<std::size_t>(count));
  int more = std::min(bufferLength, static_cast<int>(sizeof seen) - count);
  if (more > 0) std::memcpy(seen + count, buffer + bufferPosition, static_cast<std::size_t>(more));
  std::string text = UnexpectedProxyResponse(proxyMode, state, seen, proxyReplyLength + bufferLength);
  ProxyFail(text);
}

void NNTPSession::ProxySucceeded() {
  // From here on the session works like a direct one: reads go to Assemble, write events are
  // served and the configured receive time applies. The mode is not restored, so the proxy must be
  // set again before another Connect.
  proxyMode = kProxyNone;
  proxyReplyLength = 0;
  Notify(kNoteProxyReady, 0);
  Log("Connection established", "conn-1");
  Connected();
  // With implicit TLS the greeting comes only after the handshake, where TlsEvent goes on.
  if (state == kSessionTlsHandshake) return;
  // The greeting may have come in the same receive as the reply.
  if (bufferMode == -1 && bufferLength > 0) Assemble();
}

// ---- TLS and compression --------------------------------------------------------

void NNTPSession::Connected() {
  line[0] = '\0';
  responseCode = 0;
  assembler.Restart();
  // A plain connection waits for the greeting at once. STARTTLS takes that path too and begins TLS
  // only after the greeting.
  if (tlsMode == kTlsImplicit) {
    // With TLS the client speaks first; bytes before it are not the server's.
    if (bufferMode == -1 && bufferLength > 0)
      return TlsFailed(platform::kErrTlsHandshake, "TLS handshake failed: the server sent bytes before TLS began");
    bufferMode = bufferLength = bufferPosition = 0;
    return BeginTls();
  }
  state = kSessionGreeting;
  StartResponse();
  SetCountdown(kReceiveKind);
}

// Returns 0 once the handshake has begun, otherwise the error. logLine is filled in either case,
// so the caller can log the attempt before it handles a failure.
int StartSessionTls(platform::AsyncSocket& socket, const char* host, const std::string& pin, std::string& logLine) {
  logLine = pin.empty() ? "Starting TLS" : "Starting TLS (pinned certificate)";
  platform::TlsOptions options;
  options.serverName = host;
  options.pinnedSha256 = pin;
  return socket.StartTls(options);
}

std::string TlsEstablishedLine(const platform::TlsPeer& peer) {
  return "TLS established: " + peer.version + " " + peer.cipher + "; subject " + peer.subject + "; expires " +
         peer.notAfter;
}

void NNTPSession::BeginTls() {
  state = kSessionTlsHandshake;
  SetCountdown(kReceiveKind);
  std::string logLine;
  const int error = StartSessionTls(socket, hostName, pinnedSha256, logLine);
  Log(logLine, "tls");
  if (error) TlsFailed(error);
}

void NNTPSession::TlsEvent(int error) {
  // A handshake event that arrives in any other state is ignored.
  if (state != kSessionTlsHandshake) return;
  // Copied while the socket still has its TLS layer, so the certificate's details outlast the
  // connection.
  if (socket.Tls()) lastPeer = socket.Tls()->Peer();
  if (error) return TlsFailed(error);
  Log(TlsEstablishedLine(lastPeer), "tls");
  line[0] = '\0';
  assembler.Restart();
  // Nothing held means that no greeting was read before TLS.
  if (heldNote == 0) {
    // Implicit TLS: the greeting comes now.
    state = kSessionGreeting;
    responseCode = 0;
    StartResponse();
    SetCountdown(kReceiveKind);
    return;
  }
  // After STARTTLS no second greeting comes, so this is where compression is asked for; the held
  // greeting is delivered after its answer.
  if (compressWanted && !compressAfterLogin && !Compressed()) return SendInternal("COMPRESS DEFLATE", kSessionCompress);
  DeliverHeld();
}

void NNTPSession::TlsFailed(int code, const std::string& given) {
  std::string text = given;
  // Must be read before Close ends the connection. The text given by the caller wins, then the TLS
  // layer's reason, then the table's text for the code.
  if (socket.Tls()) {
    // Replaces the details of an earlier peer only if a certificate was actually seen.
    if (!socket.Tls()->Peer().sha256.empty()) lastPeer = socket.Tls()->Peer();
    if (text.empty()) text = socket.Tls()->Failure();
  }
  if (text.empty()) text = FormatSocketError(code);
  SetCountdown(kNoCountdown);
  lastError = code;
  errorText = text;
  Close();
  Log(text, "error");
  if (NNTPStatus* keeper = StatusKeeper()) keeper->EndSession(number);
  Notify(kNoteSocketError, code);
}

void NNTPSession::HoldAnswer(int note) {
  // Saves everything the next answer overwrites: the text, the code and the note it would have
  // been announced with.
  heldLine = line;
  heldNote = note;
  heldCode = responseCode;
  Log(line, "hold");
}

// Puts a command line into the buffer; what came after the last answer is
// dropped, as nothing may follow it unasked.
void NNTPSession::SendInternal(const char* command, int nextState, bool log) {
  // Longer commands are cut so that CR LF always fits behind them in the buffer.
  std::size_t length = std::min(std::strlen(command), static_cast<std::size_t>(kBufferSize - 2));
  std::memcpy(buffer, command, length);
  std::memcpy(buffer + length, "\r\n", 2);
  bufferMode = 1;
  bufferLength = static_cast<int>(length + 2);
  bufferPosition = 0;
  line[0] = '\0';
  // -1 shows that no answer has come yet, so a later close or time-out does not report the code of
  // the previous command.
  responseCode = -1;
  assembler.Restart();
  StartResponse();
  if (log) Log(command, "wait");
  state = nextState;
  SetCountdown(kSendKind);
  // Nothing is sent here; Writable sends the line when the event arrives, and the answer comes
  // back to LineComplete under the new state.
  PostSelf(platform::kSocketWrite);
}

void NNTPSession::StartTlsAnswer() {
  Log(line, "tls");
  // 382 tells the client to begin TLS. After any other answer the connection is closed, so a
  // server set to use STARTTLS is never used in plain text.
  if (responseCode != 382)
    return TlsFailed(platform::kErrTlsHandshake,
                     std::string("STARTTLS refused (") + line + "): the server is not used without TLS");
  // Bytes after 382 were sent before TLS and could be anyone's.
  if (bufferLength > 0)
    return TlsFailed(platform::kErrTlsHandshake, "STARTTLS: the server sent bytes before TLS began");
  bufferMode = bufferLength = bufferPosition = 0;
  BeginTls();
}

void NNTPSession::CompressAnswer() {
  Log(line, "compress");
  // Compression is optional, unlike TLS: after any code but 206 the session goes on uncompressed
  // and still delivers the held answer.
  if (responseCode == 206) {
    // The stream is compressed from the byte after this answer, and bytes already in the buffer
    // would miss the inflater.
    if (bufferLength > 0) return TlsFailed(platform::kErrInflate, "COMPRESS: the server sent bytes before compression began");
    bufferMode = bufferLength = bufferPosition = 0;
    if (int error = socket.StartCompress()) return TlsFailed(error, "COMPRESS DEFLATE could not be started");
    Log("COMPRESS DEFLATE active", "compress");
  }
  DeliverHeld();
}

void NNTPSession::DeliverHeld() {
  std::size_t n = std::min(heldLine.size(), static_cast<std::size_t>(kLineSize - 1));
  // Puts the held text back into line, so the owner reads the greeting or login answer as if no
  // exchange had come between.
  std::memcpy(line, heldLine.data(), n);
  line[n] = '\0';
  responseCode = heldCode;
  const int note = heldNote;
  // Back to "nothing held", the value TlsEvent tests.
  heldNote = 0;
  loginSent = false;
  state = kSessionIdle;
  SetCountdown(kIdleKind);
  if (bufferMode == -1 && bufferLength == 0) bufferMode = bufferPosition = 0;
  Notify(note, responseCode);
}
