// Hostile servers against the real sessions and manager: each row is one
// misbehaving server beside a good one in the same run. Every row must end
// with its log line, the hostile server's connections and work files
// bounded, and the good server's work done.
#include "tests/comm/CommManagerFixture.h"

#include <QDir>
#include <QFileInfo>

#include <vector>

#include "articles/WindowlessStores.h"
#include "comm/NntpSession.h"
#include "core/StoreLinks.h"

namespace commtest {
namespace {

using testpeers::PeerStep;

// 1048576 bytes. The test shifts it back by 20 to set the cap to 1 MiB, and the expected log lines
// spell out "1 MiB", so a new value here needs new texts in Rows().
constexpr std::int64_t kCap = 1 << 20;  // the work-file cap of this run

// The fields are separated by tabs, with the number repeated in subject and message id: 2 gives
// "2", "s2", "f", "d", "<2@x>" and so on. The wide parameter lets a row send numbers beyond 32
// bits.
QByteArray OverviewLine(long long number) {
  const QByteArray n = QByteArray::number(number);
  return n + "\ts" + n + "\tf\td\t<" + n + "@x>\t\t1\t1\r\n";
}

// Builds whole lines of 80 bytes until the size is reached, so the result may run up to 79 bytes
// over: 3 * kCap is 3145728 and gives 39322 lines, 3145760 bytes. No line is a lone dot, so the
// response it is part of never ends.
QByteArray Flood(qsizetype bytes) {
  const QByteArray line = QByteArray(78, 'x') + "\r\n";
  QByteArray flood;
  flood.reserve(bytes + line.size());
  while (flood.size() < bytes) flood += line;
  return flood;
}

// After the bad GROUP answer the script awaits QUIT, so the client is expected to send no XOVER
// and to leave in the normal way.
std::vector<PeerStep> GroupAnswer(const QByteArray& answer) {
  return {Send("200 hostile\r\n"), Await("GROUP misc.test\r\n"), Send(answer + "\r\n"), Await("QUIT\r\n"),
          Send("205 bye\r\n"), Close()};
}

// Rows fill this by position, so the two members with defaults must stay last; a row that needs a
// timeout has to spell out realStores too.
struct Row {
  const char* name;
  std::vector<PeerStep> script;  // every connection to the hostile server
  bool article;                  // the work is a body (else the group's headers)
  const char* logged;
  bool barred;
  int mostConnections;
  bool realStores = false;       // overviews go into real stores (else the recording sink)
  int receiveTimeout = 0;        // seconds; 0 the record's own
};

// Rows that expect a bar allow kFailedResponsesToBar connections, the others one. The large
// numbers would look harmless if cut to 32 bits: 4294967300 would become 4 and 4294967296 would
// become 0. In the row with lines outside the range, 1, 2 and 3 are kept, while 2^32, 2^63 - 1 and
// a number too long for 64 bits are the three dropped.
std::vector<Row> Rows() {
  return {
      {"endless body",
       {Send("200 hostile\r\n"), Await("ARTICLE <m1@x>\r\n"), Send("220 0 <m1@x>\r\n"), Send(Flood(3 * kCap)),
        Pause(3000)},
       true, "passed 1 MiB: its work file is removed and the connection ended", false, 1},
      {"endless overview",
       {Send("200 hostile\r\n"), Await("GROUP misc.test\r\n"), Send("211 3 1 3 misc.test\r\n"),
        Await("XOVER 1-3\r\n"), Send("224 follows\r\n"), Send(Flood(3 * kCap)), Pause(3000)},
       false, "passed 1 MiB: its work file is removed and the connection ended", true, kFailedResponsesToBar},
      {"mid-XOVER disconnect",
       {Send("200 hostile\r\n"), Await("GROUP misc.test\r\n"), Send("211 3 1 3 misc.test\r\n"),
        Await("XOVER 1-3\r\n"), Send("224 follows\r\n" + OverviewLine(1)), Close()},
       false, "barred for this run: 6 responses in a row broke off", true, kFailedResponsesToBar},
      {"overview status line, then the connection goes",
       {Send("200 hostile\r\n"), Await("GROUP misc.test\r\n"), Send("211 3 1 3 misc.test\r\n"),
        Await("XOVER 1-3\r\n"), Send("224 follows\r\n"), Close()},
       false, "barred for this run: 6 responses in a row broke off", true, kFailedResponsesToBar},
      {"GROUP numbers past 2^63", GroupAnswer("211 5 9223372036854775800 9223372036854775807 misc.test"), false,
       "Unable to decode group response (article numbers outside 1 to 2147483647): 211 5 9223372036854775800",
       false, 1},
      {"GROUP numbers below zero", GroupAnswer("211 -5 -10 -1 misc.test"), false,
       "Unable to decode group response (article numbers outside 1 to 2147483647): 211 -5 -10 -1", false, 1},
      {"GROUP numbers past 2^32", GroupAnswer("211 5 4294967290 4294967300 misc.test"), false,
       "Unable to decode group response (article numbers outside 1 to 2147483647): 211 5 4294967290", false, 1},
      {"GROUP answer of no known status", GroupAnswer("999 whatever"), false,
       "Unable to decode group response (no GROUP answer has this status): 999 whatever", false, 1},
      {"overview lines outside the range asked for",
       {Send("200 hostile\r\n"), Await("GROUP misc.test\r\n"), Send("211 3 1 3 misc.test\r\n"),
        Await("XOVER 1-3\r\n"),
        Send("224 follows\r\n" + OverviewLine(1) + OverviewLine(4294967296LL) + OverviewLine(2) +
             OverviewLine(9223372036854775807LL) + "100000000000000000000000\ts\tf\td\t<big@x>\t\t1\t1\r\n" +
             OverviewLine(3) + ".\r\n"),
        Await("QUIT\r\n"), Send("205 bye\r\n"), Close()},
       false, "Overview of misc.test: 3 lines numbered outside 1-3 dropped", false, 1, true},
      {"greeting that trickles without a line end", {Send("2"), testpeers::Trickle("0")}, false,
       "read timed out: the response line had no end after 5 seconds", true, kFailedResponsesToBar, false, 5},
      {"greeting line that never ends, sent at once", {Send(QByteArray(2 * kCap, 'x'))}, false,
       "read timed out: the response line had no end after 5 seconds", true, kFailedResponsesToBar, false, 5},
      {"overview that trickles",
       {Send("200 hostile\r\n"), Await("GROUP misc.test\r\n"), Send("211 3 1 3 misc.test\r\n"),
        Await("XOVER 1-3\r\n"), Send("224 follows\r\n"), testpeers::Trickle("1\ts")},
       false, " bytes in the last 5 seconds, below 1024 bytes a second", true, kFailedResponsesToBar, false, 5},
  };
}

class HostilePeerTest : public CommFixture {
protected:
  // Runs the tick until the run is quiet, noting at which tick each new
  // connection to the hostile server came.
  void RunByTicks(ScriptedPeer& hostile, std::vector<int>& connectedAt) {
    // The sink is fetched anew on each check because the row with real stores runs with another
    // sink than the recording one.
    auto done = [&] { return comm->Quiet() && !comm->Waiting() && !GetArticleSink()->Busy(); };
    // Connections seen before the tick that ends this second belong to it.
    auto note = [&](int tick) {
      while (static_cast<int>(connectedAt.size()) < hostile.Connections()) connectedAt.push_back(tick);
    };
    // The bound keeps a run that never becomes quiet from hanging. Reaching it is no failure in
    // itself; the checks made by the caller have to show it.
    for (int tick = 0; tick < 400; ++tick) {
      RunUntil(done, 10);
      note(tick);
      if (done()) return;
      // The order matters: the peer drips, the loop delivers the bytes, and only then does the
      // status tick end the second. With the tick first, the drip would count towards the next
      // second. A connection opened by that tick is noted under the next number.
      hostile.Tick();
      RunUntil([] { return false; }, 5);  // the drip arrives within the second it stands for
      note(tick);
      status->Tick();
    }
  }
  // Returns the sum of work files and stored files together, and sets `largest` to the biggest
  // single one; what the caller had in it is discarded.
  static qint64 WorkFileBytes(qint64& largest) {
    qint64 all = 0;
    largest = 0;
    for (const QFileInfo& f : QDir("FILES").entryInfoList({"F*.TMP", "F*.TXT"}, QDir::Files)) {
      all += f.size();
      largest = std::max(largest, f.size());
    }
    return all;
  }
};

TEST_F(HostilePeerTest, EachHostileServerIsContainedWhileTheOtherServersWorkIsDone) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    ScriptedPeer hostile, good;
    hostile.AddScript(row.script);
    if (row.article)
      good.AddScript({Send(Greeting()), Await("ARTICLE <m1@x>\r\n"), Send("220 0 <m1@x>\r\nwhole body\r\n.\r\n"),
                      Await("QUIT\r\n"), Send("205 bye\r\n"), Close()});
    else
      good.AddScript({Send(Greeting()), Await("GROUP misc.test\r\n"), Send("211 2 1 2 misc.test\r\n"),
                      Await("XOVER 1-2\r\n"), Send("224 ok\r\n" + OverviewLine(1) + OverviewLine(2) + ".\r\n"),
                      Await("QUIT\r\n"), Send("205 bye\r\n"), Close()});
    const std::uint32_t bad = AddServer(hostile.Port());
    const std::uint32_t fine = AddServer(good.Port());
    // Set before Start(), so the first connection already runs with the short limit. The 5 seconds
    // must match the figure in the expected log lines.
    if (row.receiveTimeout) servers->FindServer(bad)->ReceiveTimeout = row.receiveTimeout;
    const std::int32_t group = AddGroup("misc.test");
    sink = FakeSink{};
    sink.info[1] = {"m1@x", 0, 0};
    // Declared before `links`, so that `links` is destroyed first even when an ASSERT leaves the
    // loop body early.
    WindowlessStores stores;
    std::unique_ptr<StoreLinks> links;
    if (row.realStores) {
      SetArticleStoreFactory(&stores);
      links = std::make_unique<StoreLinks>();
    }
    TheConfig()->Record().WorkFileCapMiB = static_cast<std::uint16_t>(kCap >> 20);  // the setting reaches every session
    Start(2);
    if (row.article) {
      // Server keys are bits of a mask: one queued article may be served by either server, so the
      // good one can deliver what the hostile one failed to. Headers are queued for each server
      // separately.
      comm->QueueArticle(bad | fine, group, 1, true);
    } else {
      comm->QueueHeaders(bad, group, 0u);
      comm->QueueHeaders(fine, group, 0u);
    }
    // Entry i is the tick at which connection i was first seen. The check further down wants the
    // gaps to grow: at least kFirstRetryWait before the second connection, twice that before the
    // third, four times before the fourth, up to kLongestRetryWait.
    std::vector<int> connectedAt;
    RunByTicks(hostile, connectedAt);

    EXPECT_TRUE(Logged(row.logged)) << Log();
    // No fault inside the manager, its tasks or the session.
    for (const char* module : {"File Commgr ", "File Nntptask ", "File Nntpsess "}) EXPECT_FALSE(Logged(module)) << Log();
    EXPECT_EQ(static_cast<bool>(comm->Barred() & bad), row.barred) << Log();
    if (row.barred) {
      // Asked for again by the user, the server starts afresh.
      comm->MakeAvailable(bad);
      EXPECT_FALSE(comm->Barred() & bad);
      EXPECT_EQ(comm->FailedResponses(bad), 0);
    }
    EXPECT_FALSE(comm->Barred() & fine);
    EXPECT_LE(hostile.Connections(), row.mostConnections) << Log();
    // Without a single connection the upper bound above would hold for a server that was never
    // tried.
    EXPECT_GE(hostile.Connections(), 1);
    // Each connection after a broken response came only once its wait,
    // doubling from the first, had passed on the tick.
    for (std::size_t i = 1; i < connectedAt.size() && i <= kFailedResponsesToBar; ++i)
      EXPECT_GE(connectedAt[i] - connectedAt[i - 1], std::min(kFirstRetryWait << (i - 1), kLongestRetryWait))
          << "connection " << i << " at ticks " << ::testing::PrintToString(connectedAt);
    qint64 largest = 0;
    // A flood row sends three times the cap on a connection, so one flood kept whole would break
    // both bounds.
    EXPECT_LE(WorkFileBytes(largest), 2 * kCap);
    EXPECT_LE(largest, kCap);
    if (row.article) {
      // Exactly one body, and from the good server: the part the hostile one sent was not handed
      // over as an article.
      ASSERT_EQ(sink.bodies.size(), 1u) << Log();
      EXPECT_EQ(sink.bodies[0].server, fine);
      EXPECT_EQ(FakeSink::Read(sink.bodies[0].file, "TXT").find("whole body"), 0u);
    } else if (row.realStores) {
      // The highest number read is kept for each server by its key slot. The good server listed 1
      // and 2; the hostile one ends at 3, so its dropped lines with huge numbers did not move the
      // mark.
      EXPECT_EQ(groups->FindGroup(group)->HighestRead[KeySlot(fine)], 2) << Log();
      EXPECT_EQ(groups->FindGroup(group)->HighestRead[KeySlot(bad)], 3) << Log();
    } else {
      // The sink may also hold overviews of the hostile server, so the loop looks for the good
      // server's second line instead of counting entries.
      bool fetched = false;
      for (const auto& o : sink.overviews)
        fetched |= o.server == fine && o.text.find("2\ts2") != std::string::npos;
      EXPECT_TRUE(fetched) << Log();
    }
    // The manager goes first, while the stores, groups and servers it worked with still exist.
    // Then the links go before their factory is withdrawn, and the recording sink is put back for
    // the next row.
    comm.reset();
    control.reset();
    if (links) {
      links.reset();
      SetArticleStoreFactory(nullptr);
      SetArticleSink(&sink);
    }
    groups->DeleteGroup(group);
    servers->DeleteServer(bad);
    servers->DeleteServer(fine);
    // Files left here would count towards the sizes measured in the next row.
    for (const QString& name : QDir("FILES").entryList({"F*.TMP", "F*.TXT"}, QDir::Files)) QFile::remove("FILES/" + name);
  }
}

// A reserve server searched for missing parts: numbers no group can have
// ask for nothing, and candidates numbered outside the group are passed over
// and counted, never fetched.
TEST_F(HostilePeerTest, AHostileReserveServerCostsTheSearchNothingButItself) {
  // In the second case 2^63 - 1 and 99 lie outside 100-108 and only 103 is fetched: two lines
  // passed over, and one of the two missing parts still not found. The first line names the same
  // part as 103, so passing it over must not use up that part.
  struct Case {
    const char* name;
    QByteArray group;
    QByteArray candidates;  // null: no XPAT may be sent
    const char* logged;
    const char* completed;
  } cases[] = {
      {"GROUP numbers below zero", "211 -5 -10 -1 alt.binaries.test", {},
       "Unable to decode group response (article numbers outside 1 to 2147483647): 211 -5 -10 -1",
       "Search completed - 2 parts not found"},
      {"candidates outside the group",
       "211 9 100 108 alt.binaries.test",
       "221 matches\r\n9223372036854775807 pics.zip (03/20)\r\n99 pics.zip (07/20)\r\n103 pics.zip (03/20)\r\n.\r\n",
       "Search result: 2 lines numbered outside 100-108 passed over", "Search completed - 1 parts not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer;
    std::vector<PeerStep> script{Send(Greeting()), Await("GROUP alt.binaries.test\r\n"), Send(c.group + "\r\n")};
    // The XPAT range has to repeat the numbers of the GROUP answer. With null candidates the
    // script goes straight to QUIT.
    if (!c.candidates.isNull())
      script.insert(script.end(), {Await("XPAT subject 100-108 pics.zip (*/20)\r\n"), Send(c.candidates),
                                   Await("ARTICLE 103\r\n"),
                                   Send("220 103 <p3@x>\r\nSubject: pics.zip (03/20)\r\n\r\nthree\r\n.\r\n")});
    script.insert(script.end(), {Await("QUIT\r\n"), Send("205 bye\r\n"), Close()});
    peer.AddScript(script);
    const std::int32_t group = SearchForMissingParts(peer.Port());
    ASSERT_TRUE(RunUntil([&] { return comm->SearchQueue().empty(); })) << Log();
    EXPECT_TRUE(Logged(c.logged)) << Log();
    EXPECT_TRUE(Logged(c.completed)) << Log();
    EXPECT_EQ(peer.Received().contains("XPAT"), !c.candidates.isNull()) << peer.Received().toStdString();
    // The prefix catches both candidates outside the group, 99 and 9223372036854775807, but not
    // the rightful ARTICLE 103.
    EXPECT_FALSE(peer.Received().contains("ARTICLE 9")) << peer.Received().toStdString();
    comm.reset();
    control.reset();
    groups->DeleteGroup(group);
    QFile::remove("FILES/RSRVSRVR.DAT");
  }
}

}  // namespace
}  // namespace commtest
