#pragma once
// A communications manager over real tables in a private data directory,
// an article store stand-in that records what it is handed, an outbox
// stand-in that records results, and scripted peers on loopback.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>

#include <map>
#include <memory>
#include <string>
#include <vector>

// Before any Qt keyword header: the server table has a member named like Qt's "slots".
#include "servers/ServerTable.h"

#include "comm/CommManager.h"
#include "comm/ConnectionControl.h"
#include "comm/NntpStatus.h"
#include "comm/NntpTasks.h"
#include "comm/OutboxLink.h"
#include "foundation/Config.h"
#include "foundation/FileIO.h"
#include "servers/GroupTable.h"
#include "servers/ReserveServers.h"
#include "tests/support/DataDirFixture.h"
#include "tests/support/ScriptedPeer.h"

namespace commtest {

using testpeers::Await;
using testpeers::Close;
using testpeers::Pause;
using testpeers::RunUntil;
using testpeers::ScriptedPeer;
using testpeers::Send;

// The records only grow, so a test that runs several cases must clear them or assign a new
// FakeSink between rounds. Assigning keeps the object's address, which SetArticleSink was given.
struct FakeSink : ArticleSink {
  struct Overview {
    std::int32_t group;
    std::uint32_t server, file, expected, from, to;
    std::string text;
  };
  struct Body {
    std::uint32_t id, file, server;
    // In the verdict test 0 means an acceptable length, 1 too few lines and 2 too many.
    int verdict;
  };
  struct Info {
    std::string messageId;
    std::uint32_t bytes, lines;
  };
  std::vector<Overview> overviews;
  std::vector<Body> bodies;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> missing;  // id, server
  std::vector<std::pair<std::uint32_t, std::uint32_t>> flags;    // id, set
  std::vector<std::uint32_t> articles;                            // whole-article files
  // Input, not a record: a test fills it by article id before queueing a body, and ArticleInfo
  // answers from it.
  std::map<std::uint32_t, Info> info;

  // Work files are F<n>.TMP; a fetched body is handed over as F<n>.TXT.
  static std::string Read(std::uint32_t file, const char* extension = "TMP") {
    // A file that can't be opened reads as an empty string, the same as an empty file. The folder
    // is relative, so the working directory must be the data directory.
    QFile f(QString::fromStdString(MakeNumberedFileName("FILES", file, extension, 'F')));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
  }
  void ImportOverview(std::int32_t group, std::uint32_t server, std::uint32_t file, int, std::uint32_t expected,
                      std::uint32_t from, std::uint32_t to) override {
    // The text is read during the call, so a test does not depend on the work file still being
    // there afterwards.
    overviews.push_back({group, server, file, expected, from, to, Read(file)});
  }
  void BodyFetched(std::int32_t, std::uint32_t id, std::uint32_t file, std::uint32_t server, int verdict) override {
    bodies.push_back({id, file, server, verdict});
  }
  void BodyMissing(std::int32_t, std::uint32_t id, std::uint32_t server) override { missing.emplace_back(id, server); }
  void SetFlags(std::int32_t, std::uint32_t id, std::uint32_t set, std::uint32_t) override { flags.emplace_back(id, set); }
  void ImportArticle(std::int32_t, std::uint32_t file, std::uint32_t) override { articles.push_back(file); }
  bool ArticleInfo(std::int32_t, std::uint32_t id, std::string& messageId, std::uint32_t& bytes,
                   std::uint32_t& lines) override {
    auto it = info.find(id);
    // An id the test did not enter gives false and leaves the output arguments untouched.
    if (it == info.end()) return false;
    messageId = it->second.messageId;
    bytes = it->second.bytes;
    lines = it->second.lines;
    return true;
  }
  bool Busy() override { return false; }
};

struct FakeOutbox : OutboxLink {
  // In the posting test, destination is a server key and code is the server's reply number, such
  // as 240 or 440.
  struct Result {
    std::int32_t ref;
    std::uint32_t destination;
    int code;
    std::string line;
  };
  std::vector<Result> results;
  void RecordSendResult(std::int32_t ref, std::uint32_t destination, int code, const std::string& line) override {
    results.push_back({ref, destination, code, line});
  }
  void SendPending() override {}
  bool PendingWork() const override { return false; }
  void SetPendingWork(bool) override {}
};

// On the real clock; a test that needs a fixed time sets it itself.
class CommFixture : public DataDirFixture {
protected:
  CommFixture() : DataDirFixture(false) {}

  void SetUp() override {
    DataDirFixture::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so without this check the
    // rest would be built on a data directory that was not set up.
    if (HasFatalFailure()) return;
    config = std::make_unique<CConfig>();
    // The config is published before the tables and the status are built and withdrawn only after
    // they are gone.
    SetTheConfig(config.get());
    config->Record().MaxSessions = 1;
    servers = std::make_unique<CServers>();
    groups = std::make_unique<CGroups>();
    status = std::make_unique<NNTPStatus>();
    SetArticleSink(&sink);
    SetOutboxLink(&outbox);
  }
  void TearDown() override {
    comm.reset();
    control.reset();
    SetOutboxLink(nullptr);
    SetArticleSink(nullptr);
    status.reset();
    groups.reset();
    servers.reset();
    SetTheConfig(nullptr);
    config.reset();
    DataDirFixture::TearDown();
  }

  // Returns the server's key, not its slot, or 0 if the table took no record. Keys are bits: tests
  // join them with | and check them against masks such as Barred().
  std::uint32_t AddServer(int port, std::uint32_t flags = 0, int sessions = 2) {
    SERVER r = NewServerRecord(0, false);
    CopyField(r.Name, "127.0.0.1:" + std::to_string(port));
    r.Flags = flags;
    r.Sessions = sessions;
    const int slot = servers->AddServer(r);
    return slot < 0 ? 0 : servers->ServerAt(slot, true)->Key;
  }
  // A reserve server on the port, saved in the reserve list.
  void AddReserveServer(int port, std::uint32_t flags) {
    CReserve reserve;
    // Loading first takes the new key from the stored header and keeps the servers already in the
    // list when it is saved again.
    reserve.LoadReserve();
    SERVER r = NewServerRecord(0, false);
    CopyField(r.Name, "127.0.0.1:" + std::to_string(port));
    r.Key = reserve.Header().NextReserveKey;
    r.Flags = flags;
    reserve.AddReserve(r, true);
    ASSERT_EQ(reserve.SaveReserve(), 0);
  }
  // Online, searching the reserve server on the port for parts 3 and 7 of
  // the 20 of "pics.zip (*/20)" in alt.binaries.test; the group's number.
  std::int32_t SearchForMissingParts(int port) {
    AddReserveServer(port, kServerUsable | kServerXpat);
    const std::int32_t group = AddGroup("alt.binaries.test");
    std::uint8_t missing[32] = {};
    // Bits run from the high end of each byte: part 3 gives 0x80 >> 3 = 0x10 and part 7 gives
    // 0x01, both in byte 0, which becomes 0x11.
    for (int part : {3, 7}) missing[part / 8] |= static_cast<std::uint8_t>(0x80 >> (part % 8));
    Start(2);
    comm->QueueSearch(group, 42, 20, "pics.zip (*/20)", missing);
    return group;
  }
  std::int32_t AddGroup(const std::string& name, std::int32_t highest = 0) {
    std::unique_ptr<GROUP> g = groups->NewGroupRecord();
    CopyField(g->Name, name);
    const int slot = groups->AppendNewGroup(*g);
    GROUP* stored = groups->GroupAt(slot);
    // Sets the mark for every server slot, so the group looks equally read whichever server a test
    // asks.
    for (int& h : stored->HighestRead) h = highest;
    return stored->Number;
  }
  // The manager, online (as the Connect command leaves it).
  void Start(int sessions = 1) {
    // The session count must be in the config before the manager is made. To start twice, reset
    // comm first, because the old control is destroyed by the assignment below.
    config->Record().MaxSessions = sessions;
    control = std::make_unique<ConnectionControl>();
    control->WatchCarrier(false);
    comm = std::make_unique<CommMgr>();
    comm->Connect(false);
  }
  bool Logged(const std::string& text) const {
    for (const auto& line : status->LogLines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  int LoggedCount(const std::string& text) const {
    // Counts lines that hold the text, so a line holding it twice counts once.
    int n = 0;
    for (const auto& line : status->LogLines()) n += line.find(text) != std::string::npos;
    return n;
  }
  std::string Log() const {
    std::string all;
    for (const auto& line : status->LogLines()) all += line + "\n";
    return all;
  }
  bool WaitQuiet(int ms = 10000) {
    return RunUntil([&] { return comm->Quiet(); }, ms);
  }
  static QByteArray Greeting() { return "200 scripted news server ready\r\n"; }

  std::unique_ptr<CConfig> config;
  std::unique_ptr<CServers> servers;
  std::unique_ptr<CGroups> groups;
  std::unique_ptr<NNTPStatus> status;
  FakeSink sink;
  FakeOutbox outbox;
  std::unique_ptr<ConnectionControl> control;
  std::unique_ptr<CommMgr> comm;
};

}  // namespace commtest
