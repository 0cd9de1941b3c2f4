/*
 * Gives server and group table tests a saved configuration, helpers to open, fill and query the
 * tables, and replacements for the subsystems the tables call. SetUp installs the configuration
 * before a test opens tables, and TearDown removes everything in reverse. The replacements either
 * log calls as text lines or play back results set by the test, so a test checks the order and
 * arguments of calls by comparing strings.
 */
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Config.h"
#include "servers/GroupTable.h"
#include "servers/TableLinks.h"
#include "servers/ServerTable.h"
#include "tests/support/DataDirFixture.h"
#include "tests/support/FileBytes.h"

// A fresh data directory with its own configuration and the server and
// group tables opened on demand.
class ServersDirTest : public DataDirFixture {
protected:
  void SetUp() override {
    DataDirFixture::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function. Without this check the
    // configuration would be saved in whatever directory the test was started from.
    if (HasFatalFailure()) return;
    config = std::make_unique<CConfig>();
    SetTheConfig(config.get());
    // A relative name, so the table files land in FILES under the data directory, which is the
    // working directory by now.
    CopyField(config->Record().FilesDir, std::string("FILES"));
    config->MarkChanged();
    config->Save();
  }
  void TearDown() override {
    // The tables go while the configuration and links are still installed, and the global pointer
    // is cleared before its object is destroyed.
    groups.reset();
    servers.reset();
    SetTheConfig(nullptr);
    config.reset();
    SetCommLink(nullptr);
    SetServerTester(nullptr);
    SetArticleStoreFactory(nullptr);
    SetKillFileEditor(nullptr);
    DataDirFixture::TearDown();
  }

  // On a second call without CloseTables, each new table is built before the assignment destroys
  // the old one, so it loads what is on disk at that moment.
  void OpenTables() {
    servers = std::make_unique<CServers>();
    groups = std::make_unique<CGroups>();
  }
  void CloseTables() {
    groups.reset();
    servers.reset();
  }

  // A server added as "Add" adds it, with a name.
  std::uint32_t AddServer(const std::string& name, std::uint32_t flags = 0) {
    // Deleted slots count too, so a table holding only deleted servers no longer counts as empty
    // here.
    SERVER s = NewServerRecord(0, servers->CountServers(true) == 0);
    CopyField(s.Name, name);
    s.Flags |= flags;
    int slot = servers->AddServer(s);
    EXPECT_GE(slot, 0);
    // The key is read back from the table because the record was passed in with key 0. A failed
    // add gives 0, which is no server's key.
    return slot < 0 ? 0 : servers->ServerAt(slot, true)->Key;
  }

  // The member hides the free function of the same name, so the call needs the leading colons.
  QStringList FilesContaining(const QByteArray& needle) const { return ::FilesContaining(root.path(), needle); }

  // The confirmation codes and box texts asked so far.
  std::vector<int> CodesAsked() const {
    std::vector<int> codes;
    for (const auto& a : ui.host.asked)
      if (a.kind == platform::ScriptedUiHost::Asked::Confirmation) codes.push_back(a.code);
    return codes;
  }
  bool Asked(int code) const {
    for (int c : CodesAsked())
      if (c == code) return true;
    return false;
  }
  bool BoxShown(const std::string& part) const {
    for (const auto& a : ui.host.asked)
      if (a.kind == platform::ScriptedUiHost::Asked::Box && a.text.find(part) != std::string::npos) return true;
    return false;
  }
  // Queue the reply before the action that asks for it.
  void Answer(int result) { ui.host.QueueConfirmReply({result, false}); }

  std::unique_ptr<CConfig> config;
  std::unique_ptr<CServers> servers;
  std::unique_ptr<CGroups> groups;
};

// Stand-ins for the subsystems the tables call.
struct RecordingComm : CommLink {
  std::uint32_t unavailable = 0;
  std::uint32_t excluded = 0;
  std::vector<std::string> calls;
  void Connect() override { calls.push_back("connect"); }
  std::uint32_t UnavailableMask() override { return unavailable; }
  std::uint32_t ExcludedMask() override { return excluded; }
  void MakeAvailable(std::uint32_t key) override { calls.push_back("available " + Hex(key)); }
  void ServerEdited(std::uint32_t key, bool ihave) override {
    calls.push_back("edited " + Hex(key) + (ihave ? " ihave" : ""));
  }
  void QueueHeaders(std::int32_t group, std::uint32_t key, std::int32_t after) override {
    calls.push_back("headers " + std::to_string(group) + " " + Hex(key) + " " + std::to_string(after));
  }
  void QueueCatchUp(std::int32_t group, std::uint32_t key, std::int32_t start) override {
    calls.push_back("catchup " + std::to_string(group) + " " + Hex(key) + " " + std::to_string(start));
  }
  // Eight upper-case digits with leading zeros, so 0x10 becomes "00000010".
  static std::string Hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
  }
};

// Outcomes are used up from the front. Once none are left, a test sets no flags and returns
// Cancel.
struct ScriptedTester : ServerTester {
  // Each test: the flags it sets and the dialog's result.
  struct Outcome {
    std::uint32_t setFlags;
    int result;
  };
  std::vector<Outcome> outcomes;
  std::vector<SERVER> seen;  // the copies as they came in
  int Test(SERVER& record, bool) override {
    // Copied before the flags are set, so seen holds the input while the caller's record gets the
    // change.
    seen.push_back(record);
    Outcome o = outcomes.empty() ? Outcome{0, platform::IdCancel} : outcomes.front();
    if (!outcomes.empty()) outcomes.erase(outcomes.begin());
    record.Flags |= o.setFlags;
    return o.result;
  }
};

// Holds references to the factory's log and result, so the factory must outlive its stores.
struct StandInStore : ArticleStore {
  StandInStore(std::vector<std::string>& log, std::int32_t number, const int& deleteResult)
      : log(log), number(number), deleteResult(deleteResult) {}
  int DeleteArticleData() override {
    log.push_back("delete " + std::to_string(number));
    return deleteResult;
  }
  void Close() override { log.push_back("close " + std::to_string(number)); }
  void AutoDecodeChanged(bool on) override {
    log.push_back("autodecode " + std::to_string(number) + (on ? " on" : " off"));
  }
  void OpenWindow() override { log.push_back("window " + std::to_string(number)); }
  std::vector<std::string>& log;
  std::int32_t number;
  const int& deleteResult;  // the factory's, as it is when the data is deleted
};

struct StandInFactory : ArticleStoreFactory {
  std::vector<std::string> log;
  int deleteResult = 0;
  bool fail = false;
  std::unique_ptr<ArticleStore> CreateStore(std::int32_t number) override {
    // A refused creation returns null and leaves no log line.
    if (fail) return nullptr;
    log.push_back("create " + std::to_string(number));
    return std::make_unique<StandInStore>(log, number, deleteResult);
  }
};
