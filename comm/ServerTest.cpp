/*
 * Runs one NNTP session against a server as a step machine, keeping a transcript and recording
 * findings in the Flags and GroupCounts of the server record. Start creates the session, whose
 * notifications enter through OnMessage and Notification; the first kNoteClosed begins the
 * connection and a later one ends the test. Replies to most commands go to Answer, which judges
 * them by the current step, and then to Advance, which sends the next command. Verdict writes the
 * summary and Finish releases the session, leaving step at -1. The runner shows the model through
 * the UI and cancels what is left afterwards.
 */
#include "comm/ServerTest.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "comm/CommManager.h"
#include "comm/NntpSession.h"
#include "comm/NntpStatus.h"
#include "comm/Socks.h"
#include "foundation/Panic.h"
#include "servers/GroupTable.h"

namespace {

constexpr const char* kModule = "Testserv";

// The format must hold exactly one %s. Text that does not fit the 300-byte buffer is cut off.
std::string Printf(const char* format, const std::string& text) {
  char b[300];
  std::snprintf(b, sizeof b, format, text.c_str());
  return b;
}

// Tries the word at each position, so it is also found in the middle of a line; an empty text
// gives false.
bool ContainsNoCase(const char* text, const char* word) {
  const std::size_t n = std::strlen(word);
  for (const char* p = text; *p; ++p)
    if (strncasecmp(p, word, n) == 0) return true;
  return false;
}

}  // namespace

ServerTestModel::ServerTestModel(SERVER& record, bool batch) : record(record), batch(batch) {}

ServerTestModel::~ServerTestModel() { session.reset(); }

// Drops the oldest lines once there are more than kMaxLines, so a long help text can push out the
// start of the transcript.
void ServerTestModel::Show(const std::string& text) {
  lines.push_back(text);
  while (lines.size() > kMaxLines) lines.pop_front();
  changes.Notify();
}

// Only creates the session, with this model as receiver of its notifications. The connection waits
// for the first kNoteClosed, which the started flag tells apart from the closing one.
void ServerTestModel::Start() {
  step = 0;
  failed = false;
  okEnabled = false;
  running = true;
  started = false;
  session = std::make_unique<NNTPSession>(this, kCommNotifyMessage, true, 0);
  number = session->Number();
  if (batch) session->SetMessageBoxes(false);
}

// Ends a test without a verdict. It may follow Finish, which has already reset the session, hence
// the null check.
void ServerTestModel::Cancel() {
  if (session) session->Close();
  session.reset();
  running = false;
  step = -1;
}

void ServerTestModel::OnMessage(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  if (message != kCommNotifyMessage) return;
  if (!session) {
    // After Finish or Cancel the step is -1 and a late notification is dropped silently; at any
    // other step a missing session is reported as a warning.
    if (step != -1) Panic(kModule, __LINE__, PanicWarning, 150001, 1, static_cast<std::int32_t>(wparam));
    return;
  }
  Notification(static_cast<int>(wparam), static_cast<int>(lparam & 0xFFFF));
}

bool ServerTestModel::Command(const std::string& text, bool show) {
  if (show) Show(text);
  if (session->SendCommand(text.c_str(), show ? 1 : 0) != 0) {
    // Nothing more will answer: the test fails and ends when the session closes.
    Fail("Error in NNTPCommand", 0, false);
    session->Disconnect();
    return false;
  }
  return true;
}

void ServerTestModel::NotUsable() {
  Show("*** Server is not usable ***");
  record.Flags |= kTestNotUsable;
  record.Flags &= ~kTestUsable;
  failed = true;
  Finish();
}

// With finish true the test ends at once, without Verdict. With false only the failure is noted:
// Notification then ignores everything but kNoteClosed, which writes the verdict and finishes.
void ServerTestModel::Fail(const char* text, std::uint32_t flag, bool finish) {
  Show(text);
  record.Flags |= flag;
  failed = true;
  if (finish) Finish();
}

void ServerTestModel::Notification(int code, int value) {
  if (failed && code != kNoteClosed) return;
  switch (code) {
    case kNoteClosed:
      if (!started) {
        started = true;
        Show(Printf("Connecting to server %s", FieldText(record.Name)));
        session->SetTimeouts(120, 120, 120, 120, 60, 0);
        session->SetProxyFromServer(record);
        if (CServers* servers = TheServers()) {
          const SERVERSECURITY& security = servers->SecurityOf(record.Key);
          session->SetTls(security.TlsMode, PinText(security));
        }
        if (session->Connect(record.Name, -1) != 0) Show("Error in NNTPConnect");
        if (NNTPStatus* status = StatusKeeper()) status->SetExpected(number, 0, 0);
        // Advance increments the step before it sends, so 0 leads to AUTHINFO USER at step 1,
        // while 2 skips both login commands and leads to HELP at step 3.
        step = (record.Flags & kServerLoginRequired) ? 0 : 2;
        return;
      }
      Verdict();
      return;
    case kNoteAddressReady: {
      const std::int32_t a = session->ResolvedAddress();
      // The lowest byte is printed first, so 0x04030201 gives 1, 2, 3, 4. The mask after the shift
      // by 24 also removes the sign bits of a negative value.
      char dotted[32];
      std::snprintf(dotted, sizeof dotted, "%d.%d.%d.%d", a & 0xFF, (a >> 8) & 0xFF, (a >> 16) & 0xFF,
                    (a >> 24) & 0xFF);
      Show(Printf("Connecting to server %s", dotted));
      return;
    }
    case kNoteProxyPreLookup: Show(Printf("Looking up server %s", FieldText(record.Name))); return;
    case kNoteProxyLookup: Show(Printf("Looking up proxy server %s", FieldText(record.ProxyHost))); return;
    case kNoteProxyConnecting: {
      const std::int32_t a = session->ResolvedAddress();
      char dotted[32];
      std::snprintf(dotted, sizeof dotted, "%d.%d.%d.%d", a & 0xFF, (a >> 8) & 0xFF, (a >> 16) & 0xFF,
                    (a >> 24) & 0xFF);
      Show(Printf("Connecting to proxy server %s", dotted));
      return;
    }
    case kNoteSocks5Greeting:
      greetingOnly = true;
      Show("Negotiating authentication with proxy server");
      return;
    case kNoteSocks5Login:
      greetingOnly = false;
      Show("Authenticating to proxy server");
      return;
    case kNoteSocksRequest:
      greetingOnly = false;
      Show("Requesting connection from proxy server");
      return;
    case 4600: Show("Requesting bind from proxy server"); return;
    case kNoteProxyReady: Show("Connection request granted by proxy server"); return;
    case kNoteProxyFailed: {
      Show(session->ErrorText());
      const unsigned char* reply = session->ProxyReply();
      // A SOCKS4 rejection starts with the bytes 0 and 0x5B. Received while only the SOCKS5
      // greeting is out, it suggests that the proxy speaks the older protocol. The length is
      // tested before the two bytes are read.
      if (session->ProxyMode() == kProxySocks5 && greetingOnly && session->ProxyReplyLength() >= 2 && reply[0] == 0 &&
          reply[1] == 0x5B) {
        Show("");
        Show("Try SOCKS4 proxy mode");
      }
      failed = true;
      return;
    }
    case kNoteGreeting:
      Show(session->Line());
      if (value == 200) record.Flags |= kTestPostingPermitted;
      // 200 and 201 both accept the session, 201 without posting; any other greeting ends the
      // test.
      if (value != 200 && value != 201) return NotUsable();
      if (session->TlsUp()) {
        const platform::TlsPeer& peer = session->LastTlsPeer();
        tlsLine = "TLS: " + peer.version + " " + peer.cipher;
        certificateLine = "Certificate: " + peer.subject + ", expires " + peer.notAfter;
        Show(tlsLine);
        Show(certificateLine);
      }
      startTlsOffered = session->TlsMode() == kTlsStartTls;
      Advance();
      return;
    case kNoteResponse:
      if (step == kQuitStep) {
        Show("****");
        return;
      }
      Show(session->Line());
      // The CAPABILITIES answer bypasses Answer: 101 announces a list, and any other code just
      // moves on, so a server lacking the command does not fail the test.
      if (capabilitiesAsked) {
        if (value == 101) {
          session->ReceiveLines();
          return;
        }
        capabilitiesAsked = false;
        Advance();
        return;
      }
      Answer(value);
      return;
    case kNoteBodyLine:
      Show(session->Line());
      // Lines of the HELP text and of the capability list both arrive here, so IHAVE in either one
      // sets the flag.
      if (ContainsNoCase(session->Line(), "IHAVE")) record.Flags |= kTestIhave;
      if (capabilitiesAsked) {
        const std::string capability = session->Line();
        if (capability.rfind("STARTTLS", 0) == 0) startTlsOffered = true;
        if (capability.rfind("COMPRESS", 0) == 0 && ContainsNoCase(capability.c_str(), "DEFLATE"))
          compressOffered = true;
      }
      session->ContinueLines();
      return;
    case kNoteBodyDone:
      capabilitiesAsked = false;
      Advance();
      return;
    case kNoteLookupFailed:
      return Fail("*** Error in DNS lookup ***", kTestLookupFailed, true);
    case kNoteSocketError:
      if (value == 10061) return Fail("*** Refused ***", kTestRefused, true);
      if (value >= platform::kErrTlsHandshake && value <= platform::kErrInflate) {
        Show(session->ErrorText());
        return Fail("*** TLS failed ***", kTestNotUsable, true);
      }
      return Fail("*** Aborted ***", 0, false);
    case kNoteRefused:
      return Fail("*** Refused ***", kTestRefused, true);
    case kNoteTimedOut:
    case kNoteConnectTimedOut:
      return Fail("*** timeout ***", 0, false);
    case kNoteIoError:
    case kNotePostWriteError:
    case kNoteBodyFileError:
      Fail("*** Error ***", 0, false);
      session->Disconnect();
      return;
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "Unknown Message: %d Code %d", code, value);
      Show(text);
      return;
    }
  }
}

void ServerTestModel::Answer(int code) {
  if (code == 480) return NotUsable();
  switch (step) {
    case 1:
      if (code != 381) return NotUsable();
      break;
    case 2:
      if (code != 281) return NotUsable();
      break;
    case 3:
      if (code != 100) return NotUsable();
      session->ReceiveLines();
      return;  // the end of the help text goes on
    case 5:
      record.Flags |= kTestUsable;
      // 412 means that no group is selected, which shows that the server knows the command. This
      // depends on XOVER and XPAT being sent before the first GROUP.
      if (code == 412) record.Flags |= kTestXover;
      break;
    case 6:
      if (code == 412) record.Flags |= kTestXpat;
      break;
    default:
      if (step > kGroupStep) {
        const int i = step - kGroupStep;
        if (i >= 1 && i <= 15) {
          long c = 0, count = 0;
          // "211 1234 3000 4233 misc.test" gives c 211 and count 1234. Step kGroupStep + 1 fills
          // entry 0, and groups after the fifteenth are not stored. A code above 400 is stored as
          // -1, which keeps a refused group distinct from an empty one.
          std::sscanf(session->Line(), "%ld %ld", &c, &count);
          record.GroupCounts[i - 1] = {currentGroup, code > 400 ? -1 : static_cast<std::int32_t>(count)};
        }
        if (code >= 500) {
          record.Flags |= kTestNoPosts;
          step = kQuitStep - 1;  // no further groups
        }
      }
      break;
  }
  Advance();
}

void ServerTestModel::Advance() {
  CGroups* groups = TheGroups();
  if (step == 7) step = kGroupStep;
  // Group positions start at 1: at kGroupStep the first group is requested and the step becomes
  // kGroupStep + 1, whose answer leads to the second. When the table is missing or used up, the
  // step jumps to kQuitStep - 1.
  if (step >= kGroupStep && step < kQuitStep - 1) {
    const int next = step - kGroupStep + 1;
    if (groups && next <= groups->GroupCount()) {
      step = kGroupStep + next;
      const GROUP* g = groups->GroupAt(next);
      currentGroup = g->Number;
      Command(std::string("GROUP ") + g->Name, true);
      return;
    }
    step = kQuitStep - 1;
  }
  // Step kQuitStep - 1 is passed twice: the first time CAPABILITIES is sent and the step stays,
  // the second time capabilitiesDone lets it through to QUIT.
  if (step == kQuitStep - 1 && !capabilitiesDone) {
    // What the server offers, last; a server without the command answers 500.
    capabilitiesDone = capabilitiesAsked = true;
    Command("CAPABILITIES", true);
    return;
  }
  if (step == kQuitStep - 1) {
    step = kQuitStep;
    Command("QUIT", true);
    return;
  }
  ++step;
  switch (step) {
    case 1: Command(std::string("AUTHINFO USER ") + record.UserId, true); break;
    // Sent with show false, so the command holding the password is not added to the transcript.
    case 2: Command(std::string("AUTHINFO PASS ") + record.Password, false); break;
    case 3: Command("HELP", true); break;
    case 4: Command("DATE", true); break;
    case 5: Command("XOVER", true); break;
    case 6: Command("XPAT subject 1-10 *", true); break;
    case 7: Command("GROUP alt.test", true); break;
    default: break;
  }
}

void ServerTestModel::Verdict() {
  Show("Session completed");
  // Only a close after QUIT was sent counts as complete; an earlier one fails the test even if the
  // answers so far were good.
  if (step < kQuitStep) {
    failed = true;
    Show("Session terminated prematurely");
  }
  Show(" ");
  if (failed) {
    Show("Server is not available");
  } else {
    Show("Server is available");
    if (record.Flags & kTestNoPosts) Show("May not retrieve posts");
    if (record.Flags & kTestPostingPermitted) Show("Posting is accepted");
    if (record.Flags & kTestXover) Show("XOVERview is supported");
    if (record.Flags & kTestXpat) Show("XPAT is supported");
    if (record.Flags & kTestIhave) Show("IHAVE is supported");
    if (!tlsLine.empty()) {
      Show(tlsLine);
      Show(certificateLine);
    }
    // After a login a server no longer lists STARTTLS.
    if (startTlsOffered)
      Show("STARTTLS is offered");
    else if (!(record.Flags & kServerLoginRequired) || !tlsLine.empty())
      Show("STARTTLS is not offered");
    else
      Show("STARTTLS is not listed after a login");
    Show(compressOffered ? "COMPRESS DEFLATE is offered" : "COMPRESS DEFLATE is not offered");
  }
  Finish();
}

// Resets the session, so callers must not use it after this returns; they return right away.
void ServerTestModel::Finish() {
  running = false;
  if (!batch && !failed) {
    okEnabled = true;
    // Only an interactive test that passed gets here, and reserve keys are left out.
    if (!IsReserveKey(record.Key))
      if (CommMgr* comm = TheCommMgr()) comm->MakeAvailable(record.Key);
  }
  if (session) {
    session->Close();
    session.reset();
  }
  step = -1;
  changes.Notify();
}

ServerTestRunner::ServerTestRunner() { SetServerTester(this); }

ServerTestRunner::~ServerTestRunner() {
  // A tester installed after this one stays in place.
  if (GetServerTester() == this) SetServerTester(nullptr);
}

int ServerTestRunner::Test(SERVER& record, bool batch) {
  ServerTestModel model(record, batch);
  model.Start();
  const int result = platform::Ui().Run(model);
  // The model is local to this call, so a session still open when Run returns is closed here. The
  // result is the UI's; the findings are in the record.
  model.Cancel();
  return result;
}
