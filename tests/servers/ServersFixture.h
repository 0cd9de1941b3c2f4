#pragma once
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Config.h"
#include "platform/Clock.h"
#include "platform/ScriptedUiHost.h"
#include "servers/Groups.h"
#include "servers/Links.h"
#include "servers/Servers.h"

// Little-endian pokes into hand-built file images.
inline void Put32(QByteArray& b, int at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}
inline void Put16(QByteArray& b, int at, std::uint16_t v) {
  b[at] = static_cast<char>(v & 0xff);
  b[at + 1] = static_cast<char>(v >> 8);
}
inline void PutText(QByteArray& b, int at, const char* text) { std::memcpy(b.data() + at, text, std::strlen(text)); }
inline std::uint32_t Get32(const QByteArray& b, int at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}
inline std::uint16_t Get16(const QByteArray& b, int at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
inline std::string GetText(const QByteArray& b, int at, int width) {
  return std::string(b.constData() + at, strnlen(b.constData() + at, width));
}


// A fresh data directory entered as the working directory with its own
// configuration, a fixed clock, a scripted UI and the program's own secret
// store keyed under the directory.
class ServersDirTest : public ::testing::Test {
protected:
  static constexpr std::int64_t kNow = 1700000000;

  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    previous = QDir::currentPath();
    ASSERT_TRUE(QDir().mkpath(root.path() + "/data"));
    ASSERT_TRUE(QDir::setCurrent(root.path() + "/data"));
    qputenv("QUORVEL_SECRET_STORE", "file");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.path() + "/config"));
    platform::SetNowForTest(kNow);
    config = std::make_unique<CConfig>();
    SetTheConfig(config.get());
    CopyField(config->Record().FilesDir, std::string("FILES"));
    config->MarkChanged();
    config->Save();
  }
  void TearDown() override {
    groups.reset();
    servers.reset();
    SetTheConfig(nullptr);
    config.reset();
    SetCommLink(nullptr);
    SetServerTester(nullptr);
    SetArticleStoreFactory(nullptr);
    SetKillFileEditor(nullptr);
    platform::ClearNowForTest();
    QDir::setCurrent(previous);
  }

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
    SERVER s = NewServerRecord(0, servers->CountServers(true) == 0);
    CopyField(s.Name, name);
    s.Flags |= flags;
    int slot = servers->AddServer(s);
    EXPECT_GE(slot, 0);
    return slot < 0 ? 0 : servers->ServerAt(slot, true)->Key;
  }

  static QByteArray ReadAll(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  static void WriteAll(const QString& name, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(name).path());
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }
  QStringList FilesContaining(const QByteArray& needle) const {
    QStringList hits;
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      QString path = it.next();
      if (ReadAll(path).contains(needle)) hits << path;
    }
    return hits;
  }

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
  void Answer(int result) { ui.host.QueueConfirmReply({result, false}); }

  QTemporaryDir root;
  QString previous;
  platform::ScopedScriptedUi ui;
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
  static std::string Hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
  }
};

struct ScriptedTester : ServerTester {
  // Each test: the flags it sets and the dialog's result.
  struct Outcome {
    std::uint32_t setFlags;
    int result;
  };
  std::vector<Outcome> outcomes;
  std::vector<SERVER> seen;  // the copies as they came in
  int Test(SERVER& record, bool) override {
    seen.push_back(record);
    Outcome o = outcomes.empty() ? Outcome{0, platform::IdCancel} : outcomes.front();
    if (!outcomes.empty()) outcomes.erase(outcomes.begin());
    record.Flags |= o.setFlags;
    return o.result;
  }
};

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
    if (fail) return nullptr;
    log.push_back("create " + std::to_string(number));
    return std::make_unique<StandInStore>(log, number, deleteResult);
  }
};
