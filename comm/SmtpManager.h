#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "platform/MessageTarget.h"

class SMTPSession;

constexpr unsigned kSmtpNotifyMessage = 1244;

// Sends queued mails one after the other over a single SMTP session to the
// configured SMTP server and reports each result to the outbox.
class SmtpMgr : public platform::MessageTarget {
public:
  enum Step { kOff = 0, kReady = 1, kKeptOpen = 2, kGreeted = 3, kAddressKnown = 4, kConnecting = 5,
              kHeloSent = 6, kFailed = 9, kQuitting = 10, kMailing = 41 };

  SmtpMgr();
  ~SmtpMgr() override;
  SmtpMgr(const SmtpMgr&) = delete;
  SmtpMgr& operator=(const SmtpMgr&) = delete;

  // false when the user declined to connect now.
  bool QueueMail(std::int32_t number, std::int32_t outboxRef);
  void Kick();
  void StartIfQueued();
  bool Started() const;
  bool Busy() const;
  bool HasQueued() const { return !queue.empty(); }
  void Disconnect(bool drop);
  void DropAll();
  // The "Tickle" diagnostic on the "EMail" row: an event injected into the
  // session (as CommMgr::Tickle); disableServer stops mail for the run.
  void Tickle(int event, bool disableServer);
  // The user trusted the certificate that stopped mail for the run: the
  // waiting mail goes out again, with the new pin.
  void CertificateTrusted();

  int Step() const { return step; }
  bool Stopped() const { return stopped; }
  int ErrorCount() const { return errors; }
  SMTPSession* Session() const { return session.get(); }

protected:
  void OnMessage(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) override;

private:
  struct Block {
    static constexpr int kEntries = 128;
    struct Entry {
      std::int32_t number;  // 0 = free
      std::int32_t outboxRef;
    };
    int count = 0;
    int free = kEntries;
    Entry entries[kEntries] = {};
  };

  void Notification(int code, int value);
  void Dispatch();
  void ConnectSession();
  bool TakeFirst();
  void StartMail();
  void Report(int code, const std::string& line);
  void RemoveCurrent();
  bool Failed(bool closed);
  void CountError();
  void SendQuit();

  int runState = 0;
  bool kicking = false;
  int errors = 0;
  bool stopped = false;
  bool ask = true;
  bool started = false;
  std::list<std::unique_ptr<Block>> queue;
  std::unique_ptr<SMTPSession> session;
  int lastValue = 0;
  std::int32_t current = 0;
  std::int32_t currentRef = 0;
  int task = 0;
  int step = kOff;
  std::string lastLine;
};

SmtpMgr* TheSmtpMgr();
