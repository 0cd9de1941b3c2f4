#pragma once
// What the session tests share: an owner that records notifications, a
// status keeper whose log is captured, a lookup stand-in, and a private data
// directory.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "comm/NntpSession.h"
#include "comm/NntpStatus.h"
#include "platform/HostLookup.h"
#include "platform/MessageTarget.h"
#include "platform/ScriptedUiHost.h"
#include "tests/support/ScriptedPeer.h"

namespace sessiontest {

constexpr unsigned kOwnerMessage = 1234;

struct Note {
  int code;
  int number;
  int value;
};

class Owner : public platform::MessageTarget {
public:
  std::vector<Note> notes;
  std::function<void(NNTPSession&, const Note&)> react;
  NNTPSession* session = nullptr;

  bool Has(int code) const { return Find(code) != nullptr; }
  const Note* Find(int code) const {
    for (const Note& n : notes)
      if (n.code == code) return &n;
    return nullptr;
  }
  std::vector<int> Codes() const {
    std::vector<int> codes;
    for (const Note& n : notes) codes.push_back(n.code);
    return codes;
  }

protected:
  void OnMessage(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) override {
    if (message != kOwnerMessage) return;
    notes.push_back({static_cast<int>(wparam), static_cast<int>((lparam >> 16) & 0xFFFF),
                     static_cast<int>(lparam & 0xFFFF)});
    if (react && session) react(*session, notes.back());
  }
};

// Answers lookups from a queue: each start takes the next result; an empty
// queue leaves the lookup pending for ever.
class ScriptedLookup : public platform::HostLookup {
public:
  struct Result {
    int error;
    std::uint32_t address;  // host byte order
  };
  std::deque<Result> results;
  // Every address of the next lookups that deliver (IPv6 ones included).
  std::deque<std::vector<platform::NetAddress>> addressLists;
  std::vector<std::string> started;
  std::vector<int> cancelled;

  int Start(const std::string& name, platform::MessageTarget& target, unsigned message) override {
    started.push_back(name);
    int handle = ++lastHandle;
    if (!results.empty()) {
      Result r = results.front();
      results.pop_front();
      if (!addressLists.empty()) {
        lists[handle] = addressLists.front();
        addressLists.pop_front();
      }
      target.Post(message, static_cast<std::uintptr_t>(handle), platform::LookupResult(r.error, r.address));
    } else {
      pending.insert(handle);
    }
    return handle;
  }
  int Cancel(int handle) override {
    cancelled.push_back(handle);
    return pending.erase(handle) ? 0 : platform::kErrAlready;
  }
  std::vector<platform::NetAddress> TakeAddresses(int handle) override {
    std::vector<platform::NetAddress> all = lists[handle];
    lists.erase(handle);
    return all;
  }

private:
  std::map<int, std::vector<platform::NetAddress>> lists;
  int lastHandle = 0;
  std::set<int> pending;
};

constexpr std::uint32_t kLoopback = 0x7F000001;

class SessionTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    oldCwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    keeper.SetMemorySource([](int& load, std::int64_t& free, bool& known) {
      load = 1;
      free = 1;
      known = true;
    });
    keeper.SetFreeSpaceSource([](int) { return std::int64_t{1} << 40; });
    QObject::connect(&keeper, &NNTPStatus::logAppended,
                     [this](int index) { log.push_back(keeper.LogLines()[static_cast<std::size_t>(index)]); });
    platform::SetHostLookup(&lookup);
    MakeSession();
  }
  void TearDown() override {
    session.reset();
    platform::SetHostLookup(nullptr);
    QDir::setCurrent(oldCwd);
  }

  void MakeSession(int number = 1) {
    session.reset();
    session = std::make_unique<NNTPSession>(&owner, kOwnerMessage, false, number);
    session->SetTimeouts(30, -1, 60, 60, 120, 0);
    owner.session = session.get();
    // The construction's own notification arrives first; start after it.
    testpeers::RunUntil([&] { return owner.Has(kNoteClosed); });
    owner.notes.clear();
  }

  std::string Peer(const testpeers::ScriptedPeer& peer) const { return "127.0.0.1:" + std::to_string(peer.Port()); }

  bool WaitFor(int code, int ms = 10000) {
    return testpeers::RunUntil([&] { return owner.Has(code); }, ms);
  }
  bool WaitState(int state, int ms = 10000) {
    return testpeers::RunUntil([&] { return session->State() == state; }, ms);
  }
  // Connects to the peer and waits for its greeting.
  void ConnectTo(const testpeers::ScriptedPeer& peer) {
    ASSERT_EQ(session->Connect(Peer(peer).c_str(), -1), 0);
    ASSERT_TRUE(WaitFor(kNoteGreeting)) << Dump();
  }
  // Runs n ticks of the status keeper and lets the session act on each.
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) {
      keeper.Tick();
      for (int j = 0; j < 4; ++j) platform::PumpMessages();
    }
  }
  // The texts of the session's log lines (time and channel cut off).
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const std::string& line : log) {
      std::size_t at = line.find("  ");
      std::string rest = at == std::string::npos ? line : line.substr(at + 2);
      if (rest.size() > 4 && rest.compare(2, 2, "  ") == 0) rest = rest.substr(4);
      texts.push_back(rest);
    }
    return texts;
  }
  bool Logged(const std::string& text) const {
    for (const std::string& t : Texts())
      if (t == text) return true;
    return false;
  }
  bool LogMentions(const std::string& part) const {
    for (const std::string& line : log)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
  std::string Dump() const {
    std::ostringstream out;
    out << "state " << session->State() << "; notes:";
    for (const Note& n : owner.notes) out << " " << n.code << "/" << n.value;
    out << "\nlog:\n";
    for (const std::string& line : log) out << "  " << line << "\n";
    return out.str();
  }
  static std::vector<std::string> FileLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find("\r\n", at);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }
  static void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }

  QTemporaryDir dir;
  QString oldCwd;
  platform::ScopedScriptedUi ui;
  NNTPStatus keeper;
  std::vector<std::string> log;
  ScriptedLookup lookup;
  Owner owner;
  std::unique_ptr<NNTPSession> session;
};

}  // namespace sessiontest
