#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "foundation/ChangeListeners.h"
#include "platform/MessageTarget.h"
#include "platform/UiHost.h"
#include "servers/TableLinks.h"
#include "servers/ServerTable.h"

class NNTPSession;

// Flags the test sets in the record it was given.
constexpr std::uint32_t kTestPostingPermitted = 0x80000000u;
constexpr std::uint32_t kTestXover = 0x8000;
constexpr std::uint32_t kTestXpat = 0x4000;
constexpr std::uint32_t kTestIhave = 0x2000;
constexpr std::uint32_t kTestNoPosts = 0x200;
constexpr std::uint32_t kTestRefused = 0x80;
constexpr std::uint32_t kTestNotUsable = 0x40;
constexpr std::uint32_t kTestLookupFailed = 0x20;
constexpr std::uint32_t kTestUsable = 0x10;

// "Test Server": probes one server with a fixed sequence of commands over its
// own session, shows every step as a line and records what it found in the
// copy of the server record it was given.
class ServerTestModel : public platform::MessageTarget, public platform::DialogModel {
public:
  static constexpr int kMaxLines = 100;
  static constexpr int kQuitStep = 32100;
  static constexpr int kGroupStep = 100;

  ServerTestModel(SERVER& record, bool batch);
  ~ServerTestModel() override;
  std::string DialogName() const override { return "Test Server"; }
  std::string Title() const { return "Test Server - " + FieldText(record.Name); }

  // Creates the session; its first notification starts the connection.
  void Start();
  // "Cancel" and "Abort All": the session is closed at once.
  void Cancel();

  const std::deque<std::string>& Lines() const { return lines; }
  bool Running() const { return running; }
  bool Finished() const { return step == -1; }
  bool Failed() const { return failed; }
  bool OkEnabled() const { return okEnabled; }
  bool Batch() const { return batch; }
  int Step() const { return step; }
  const SERVER& Record() const { return record; }

  // Called after a line was shown and when the test finished, so a window
  // can follow the test; the id removes the listener again.
  int AddChangeListener(std::function<void()> listener) { return changes.Add(std::move(listener)); }
  void RemoveChangeListener(int id) { changes.Remove(id); }

protected:
  void OnMessage(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) override;

private:
  void Show(const std::string& text);
  void Notification(int code, int value);
  void Answer(int code);
  void Advance();
  void SendNext();
  bool Command(const std::string& text, bool show);
  void NotUsable();
  void Fail(const char* text, std::uint32_t flag, bool finish);
  void Verdict();
  void Finish();

  SERVER& record;
  bool batch;
  std::unique_ptr<NNTPSession> session;
  int number = 0;
  int step = 0;
  bool failed = false;
  bool running = false;
  bool started = false;  // the connection was begun
  bool okEnabled = false;
  bool greetingOnly = false;  // a SOCKS5 negotiation went no further than its greeting
  bool capabilitiesAsked = false;  // the CAPABILITIES answer is coming
  bool capabilitiesDone = false;
  bool startTlsOffered = false;
  bool compressOffered = false;
  std::string tlsLine, certificateLine;  // what TLS gave, when it is up
  std::int32_t currentGroup = 0;
  int groupIndex = 0;
  std::deque<std::string> lines;
  ChangeListeners changes;
};

// The test the server and reserve lists run: the dialog on the record.
class ServerTestRunner : public ServerTester {
public:
  ServerTestRunner();
  ~ServerTestRunner() override;
  int Test(SERVER& record, bool batch) override;
};
