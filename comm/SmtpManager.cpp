/*
 * Drives one SMTPSession as a step machine that sends the queued mails in turn. QueueMail stores a
 * mail's number and outbox reference, and Kick makes a session or posts a wake-up. From there the
 * notes posted by the session pass through OnMessage and Notification to Dispatch. Dispatch goes
 * by `step` to connect, report the mail just sent, start the next one or keep the connection open.
 * A `task` of 5 means that a mail is chosen as `current` but not yet started, and its entry stays
 * queued until RemoveCurrent clears it.
 */
#include "comm/SmtpManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "comm/CertificateTrust.h"
#include "comm/CommManager.h"
#include "comm/ConnectionControl.h"
#include "comm/NntpSession.h"
#include "comm/NntpStatus.h"
#include "comm/OutboxLink.h"
#include "comm/SmtpSession.h"
#include "foundation/Confirmations.h"
#include "foundation/Config.h"
#include "foundation/FileIO.h"
#include "foundation/Panic.h"
#include "platform/TlsStream.h"

namespace {

constexpr const char* kModule = "Smtpmgr";
constexpr int kConfirmSendMail = 0x2000E;
SmtpMgr* mailer = nullptr;

std::string MailFile(std::int32_t number, const char* extension) {
  return MakeNumberedFileName(TheConfig() ? TheConfig()->FilesDirectory() : "FILES", number, extension, 'F');
}

void ResetRow() {
  if (NNTPStatus* status = StatusKeeper()) {
    status->SetExpected(kSmtpSessionNumber, 0, 0);
    status->EndTransfer(kSmtpSessionNumber);
  }
}

}  // namespace

SmtpMgr* TheSmtpMgr() { return mailer; }

SmtpMgr::SmtpMgr() { mailer = this; }

SmtpMgr::~SmtpMgr() {
  // Set before the session goes, so that OnMessage ignores notes that are still posted to this
  // object.
  runState = 7;
  session.reset();
  if (mailer == this) mailer = nullptr;
}

// A number already queued is not added again, and its first outboxRef stays. A mail takes the
// first free slot, so the order can change: with 11, 12 and 13 in slots 0 to 2 and 11 already
// sent, a 14 queued while 12 is being mailed takes slot 0 and goes out before 13. False means that
// the user declined to connect; the mail stays queued.
bool SmtpMgr::QueueMail(std::int32_t number, std::int32_t outboxRef) {
  bool known = false;
  for (auto& block : queue)
    for (auto& e : block->entries)
      if (e.number == number) known = true;
  if (!known) {
    Block* target = nullptr;
    for (auto& block : queue)
      if (block->free > 0) {
        target = block.get();
        break;
      }
    if (!target) {
      queue.push_back(std::make_unique<Block>());
      target = queue.back().get();
    }
    for (auto& e : target->entries)
      if (!e.number) {
        e = {number, outboxRef};
        break;
      }
    ++target->count;
    --target->free;
  }
  CommMgr* comm = TheCommMgr();
  const bool sending = (comm && comm->Connected()) || (session && session->State() != SMTPSession::kOff);
  if (!sending && ask) {
    // Cleared before the question, so it is asked at most once until Disconnect sets `ask` again.
    ask = false;
    CONFIG* config = TheConfig() ? &TheConfig()->Record() : nullptr;
    if (!(config && (config->CommFlags & kCommConnectOnDcd) && LineUp())) {
      if (CConfirm::Ask(kConfirmSendMail) != 1) return false;
    }
    PostFrameCommand(kCmdConnect);
  }
  Kick();
  return true;
}

void SmtpMgr::Kick() {
  if (kicking) return;
  kicking = true;
  if (runState == 0 || runState == 6) runState = 2;
  if (session) {
    if (step == kOff || step == kKeptOpen) {
      task = 9;
      Post(kSmtpNotifyMessage, step == kOff ? 3100 : 3200, (static_cast<std::uint32_t>(kSmtpSessionNumber) << 16) | 9999);
    }
  } else {
    // The constructor of the session posts kNoteClosed. That note leads to Dispatch, which
    // connects, so no wake-up is needed on this path.
    session = std::make_unique<SMTPSession>(this, kSmtpNotifyMessage);
    if (!session) Panic(kModule, __LINE__, PanicWarning, 230007, 0);
    step = kOff;
    task = 0;
  }
  kicking = false;
}

void SmtpMgr::StartIfQueued() {
  if (queue.empty()) return;
  PostFrameCommand(kCmdConnect);
  Kick();
}

bool SmtpMgr::Started() const {
  CommMgr* comm = TheCommMgr();
  return started || (comm && comm->SessionOf(1)) || step != kOff;
}

bool SmtpMgr::Busy() const {
  if (runState == 7) return false;
  return step != kOff && step != kReady && step != kKeptOpen && step != kFailed && step != kQuitting &&
         !queue.empty();
}

void SmtpMgr::Disconnect(bool drop) {
  if (runState == 0 || runState == 6) return;
  runState = 6;
  stopped = false;
  ask = true;
  started = false;
  if (drop) DropAll();
  step = kOff;
  task = 0;
  if (session) session->Disconnect();
  session.reset();
  // The ended session's notices would drive the next one out of step.
  DropPosted();
}

void SmtpMgr::DropAll() { queue.clear(); }

void SmtpMgr::CertificateTrusted() {
  stopped = false;
  errors = 0;
  if (session && HasQueued()) Kick();
}

void SmtpMgr::Tickle(int event, bool disableServer) {
  if (disableServer) stopped = true;
  if (session && !(disableServer && event == 0)) session->PostSocketEvent(event);
}

void SmtpMgr::OnMessage(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  if (message != kSmtpNotifyMessage) return;
  // The high 16 bits hold the session number and the low 16 the value, as SMTPSession::Notify
  // packs them.
  const int number = static_cast<int>(static_cast<std::uint32_t>(lparam) >> 16);
  if (number != kSmtpSessionNumber) {
    Panic(kModule, __LINE__, PanicWarning, 230009, 1, number);
    return;
  }
  if (runState == 5 || runState == 6 || runState == 7 || !session) return;
  Notification(static_cast<int>(wparam), static_cast<int>(lparam & 0xFFFF));
}

void SmtpMgr::CountError() {
  // The sixth error in a row stops sending; a 220 greeting or CertificateTrusted starts the count
  // again.
  if (++errors > 5) stopped = true;
}

void SmtpMgr::SendQuit() {
  step = kQuitting;
  task = 0;
  if (session->SendCommand("QUIT") != 0) session->Disconnect();
}

void SmtpMgr::Notification(int code, int value) {
  if (value == 9999) {
    // kMailing, 41, is the one step above kQuitting, 10. A wake-up that arrives during a mail must
    // end here, or Dispatch would take its 9999 for the mail's result.
    if (step > kQuitting) return;
    if (task == 9) task = 0;
  }
  lastValue = value;
  switch (code) {
    case kNoteSocketError:
    case kNoteRefused:
    case kNoteLookupFailed:
    case kNoteTimedOut:
    case kNoteConnectTimedOut:
      if (code == kNoteSocketError && value == platform::kErrTlsCertificate) {
        // Asked about when the user acts next; the session has logged why.
        RefusedCertificates().Report(kEmailDestination, TheConfig() ? TheConfig()->Record().SmtpServer : "",
                                     session->ErrorText(), session->LastTlsPeer());
      }
      CountError();
      ResetRow();
      // True means that Failed has disconnected the session. The kNoteClosed posted by that brings
      // the rest of the clean-up, so it is not run here too.
      if (Failed(true)) return;
      [[fallthrough]];
    case kNoteClosed:
      ResetRow();
      // A close while connecting counts as an error, and a close while mailing drops the mail
      // without a report. In the other steps the chosen mail stays queued, and Dispatch can
      // connect again for it.
      if (step == kAddressKnown || step == kConnecting) CountError();
      if (step == kFailed && current) DeleteFileIfPresent(MailFile(current, "TMP"));
      if (step == kMailing) RemoveCurrent();
      step = kOff;
      Dispatch();
      return;
    case kNoteAddressReady:
      if (step == kConnecting) step = kAddressKnown;
      else Panic(kModule, __LINE__, PanicWarning, 230011, 1, step);
      return;
    case kNoteGreeting: {
      ResetRow();
      if (value != 220) {
        // The close that follows counts a failed connect; the count is not
        // cleared, so a server that keeps refusing is given up on like one
        // that cannot be reached instead of being called for the whole run.
        session->Disconnect();
        return;
      }
      errors = 0;
      std::string address = TheConfig() ? TheConfig()->Record().EmailAddress : "";
      step = kHeloSent;
      if (session->SendCommand(("HELO " + HeloDomain(address)).c_str()) != 0) session->Disconnect();
      return;
    }
    case kNoteResponse:
      if (step == kHeloSent) {
        if (value == 250) {
          step = kReady;
          Dispatch();
        } else {
          // Without this, the close after QUIT would make Dispatch connect again and send the same
          // HELO.
          stopped = true;
          SendQuit();
        }
        return;
      }
      if (step == kQuitting) {
        session->Disconnect();
        return;
      }
      [[fallthrough]];
    case kNotePostDone:
    case kNotePostWriteError:
    case kNoteBodyDone:
      if (NNTPStatus* status = StatusKeeper()) status->SetFile(kSmtpSessionNumber, 0);
      ResetRow();
      lastLine = session->Line();
      if (step == kGreeted) step = kReady;
      Dispatch();
      return;
    case kNoteIoError:
    case kNoteBodyFileError:
      Failed(false);
      Dispatch();
      return;
    case kNoteIdle:
      if (step == kKeptOpen) SendQuit();
      return;
    case kNoteIdleKeepAlive:
      return;
    case 3100:
      if (step == kQuitting) step = kOff;
      Dispatch();
      return;
    case 3200:
      Dispatch();
      return;
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "Unknown Message: %u Code %u", static_cast<unsigned>(code),
                    static_cast<unsigned>(value));
      if (NNTPStatus* status = StatusKeeper()) status->Log(kSmtpSessionNumber, text);
      return;
    }
  }
}

// Returns true only when it has disconnected the session and a kNoteClosed is to follow. With
// `closed` set, sending stops as well; without it, an active session goes back to kReady. A mail
// in progress leaves the queue without a report in both cases.
bool SmtpMgr::Failed(bool closed) {
  if (closed) stopped = true;
  ResetRow();
  if (step == kOff || step == kFailed || step == kQuitting) {
    step = kOff;
    return false;
  }
  if (step == kMailing) RemoveCurrent();
  task = 0;
  if (!closed) {
    step = kReady;
    return false;
  }
  step = kFailed;
  session->Disconnect();
  return true;
}

void SmtpMgr::ConnectSession() {
  step = kConnecting;
  session->SetTimeouts(120, 120, 300, 300, 300, 0);
  CONFIG* config = TheConfig() ? &TheConfig()->Record() : nullptr;
  const char* server = config ? config->SmtpServer : "";
  if (NNTPStatus* status = StatusKeeper()) {
    status->StartRow(kSmtpSessionNumber, 0, server);
    status->SetExpected(kSmtpSessionNumber, 0, 0);
  }
  started = true;
  if (config) {
    std::uint8_t pin[32];
    std::memcpy(pin, config->SmtpPinnedSha256, sizeof pin);
    const bool pinned = std::any_of(pin, pin + 32, [](std::uint8_t b) { return b != 0; });
    session->SetTls(config->SmtpTlsMode, pinned ? platform::FormatFingerprint(pin) : std::string());
  }
  // A failed Connect returns non-zero and posts no note, so one is posted here to take the same
  // path as later failures.
  if (session->Connect(server) != 0)
    Post(kSmtpNotifyMessage, kNoteSocketError, (static_cast<std::uint32_t>(kSmtpSessionNumber) << 16) | 0xFFFF);
}

// Chooses a mail but leaves it in the queue, so it is found again if the connection fails before
// the mail was started.
bool SmtpMgr::TakeFirst() {
  for (auto& block : queue)
    for (auto& e : block->entries)
      if (e.number) {
        current = e.number;
        currentRef = e.outboxRef;
        task = 5;
        return true;
      }
  return false;
}

void SmtpMgr::RemoveCurrent() {
  for (auto& block : queue)
    for (auto& e : block->entries)
      if (e.number && e.number == current) {
        e = {0, 0};
        --block->count;
        ++block->free;
      }
  queue.remove_if([](const std::unique_ptr<Block>& b) { return b->count <= 0; });
  current = currentRef = 0;
  task = 0;
}

void SmtpMgr::Report(int code, const std::string& line) {
  // Has to come first, since RemoveCurrent clears currentRef.
  Outbox().RecordSendResult(currentRef, kEmailDestination, code, line);
  RemoveCurrent();
}

void SmtpMgr::StartMail() {
  std::string path = MailFile(current, "PST");
  if (!FileExists(path)) path = MailFile(current, "OUT");
  if (session->SendMail(path) != 0) {
    // A mail that cannot be started is reported with code 1 and removed. Dispatch and StartMail
    // may then call each other again, but each round takes one mail off the queue.
    Report(1, std::string());
    step = kReady;
    return Dispatch();
  }
  step = kMailing;
  if (NNTPStatus* status = StatusKeeper()) status->SetFile(kSmtpSessionNumber, current);
}

// Makes the next move that `step` allows, and none while the line is down. With two mails queued
// and step kOff, it chooses the first and connects; after HELO, task 5 starts that mail; its final
// reply is reported and the second is started. Then the queue is empty and the step becomes
// kKeptOpen, until an idle note sends QUIT or Kick wakes it.
void SmtpMgr::Dispatch() {
  if (!LineUp() || !session) return;
  if (step == kKeptOpen) step = kReady;
  if (step == kOff) {
    if (stopped || !TakeFirst()) return;
    return ConnectSession();
  }
  if (step == kMailing) {
    // A mail that broke off in its data is dropped without a report.
    if (lastValue == 0xFFFF) RemoveCurrent();
    else Report(lastValue, lastLine);
    step = kReady;
  }
  if (step != kReady) return;
  if (task == 5 || TakeFirst()) return StartMail();
  step = kKeptOpen;
  task = 0;
}
