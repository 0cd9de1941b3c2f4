/*
 * Runs the communications manager against scripted servers on loopback, after a few table-driven
 * checks of the functions that pick ranges, parse group answers and build list commands. A typical
 * test scripts the exact commands a server expects and its answers, adds the server and a group,
 * starts the manager, queues work, and waits until the sink, the outbox or a queue shows the
 * outcome. The recurring question is where failed work ends up: back in its queue, fetched again,
 * or reported as missing, and whether its server gets barred. Loops over several cases drop the
 * manager and its control before they delete the group and server used.
 */
#include "tests/comm/CommManagerFixture.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

#include "articles/Article.h"
#include "comm/NntpSession.h"
#include "platform/Clock.h"
#include "servers/ReserveServers.h"
#include "tests/support/RealPeers.h"

namespace commtest {
namespace {

// ---- the range of a header fetch

TEST(OverviewRangeTest, TwentyBelowTheHighestKnownNeverBelowFirst) {
  // start is the highest number known so far, and from is compared only where fetch is true. Start
  // 25 in 1 to 30 gives 25 - 20 = 5, still above first, while start 10 in 5 to 1100 would land
  // below first and is raised to 5. A start that has reached last fetches nothing, and neither
  // does kCatchUpStart.
  struct Case {
    std::uint32_t start;
    std::int32_t first, last;
    bool fetch;
    std::int32_t from;
  } cases[] = {
      {1000, 900, 1100, true, 980},  // 20 below the highest known
      {10, 5, 1100, true, 5},        // not below first
      {0, 5, 100, true, 5},          // nothing known: from first
      {25, 1, 30, true, 5},
      {0, 0, 0, false, 0},           // an empty group
      {0, 7, 7, true, 7},            // a group of one article
      {7, 7, 7, false, 0},           // its one article known
      {1100, 900, 1100, false, 0},   // nothing new
      {kCatchUpStart, 1, 100, false, 0},
  };
  for (const Case& c : cases) {
    std::int32_t from = -1;
    EXPECT_EQ(OverviewRange(c.start, c.first, c.last, from), c.fetch) << c.start << " " << c.first << "-" << c.last;
    if (c.fetch) {
      EXPECT_EQ(from, c.from) << c.start;
    }
  }
}

// The numbers are read as count, first and last. 900 to 1100 holds 1100 - 900 + 1 = 201 articles,
// so a count of 201 just fits, while 500 is refused for 10 to 20, which holds 11. Three zeros pass
// as an empty group.
TEST(ParseGroupAnswerTest, NumbersNoGroupCanHaveAreRefusedWithAReason) {
  // 4294967290 and 9223372036854775800 fit in 64 bits but not in a positive 32-bit number. They
  // must be refused as out of range, not cut down to a smaller number that looks plausible. The
  // 24-digit count does not fit even 64 bits and counts as unreadable.
  const struct {
    const char* line;
    bool ok;
    const char* reason;
  } cases[] = {
      {"211 201 900 1100 misc.test", true, ""},
      {"211 0 0 0 misc.test", true, ""},
      {"211 1 7 7 misc.test", true, ""},
      {"211 5 9223372036854775800 9223372036854775807 misc.test", false, "outside 1 to 2147483647"},
      {"211 5 4294967290 4294967300 misc.test", false, "outside 1 to 2147483647"},
      {"211 -5 -10 -1 misc.test", false, "outside 1 to 2147483647"},
      {"211 5 10 3 misc.test", false, "the first article above the last"},
      {"211 500 10 20 misc.test", false, "more articles than the range holds"},
      {"211 100000000000000000000000 1 2 misc.test", false, "unreadable"},
      {"211 whatever", false, "unreadable"},
      {"999 whatever", false, "unreadable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    GroupNumbers n;
    std::string reason;
    EXPECT_EQ(ParseGroupAnswer(c.line, n, reason), c.ok);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
  GroupNumbers n;
  std::string reason;
  ASSERT_TRUE(ParseGroupAnswer("211 201 900 1100 misc.test", n, reason));
  EXPECT_EQ(n.count, 201);
  EXPECT_EQ(n.first, 900);
  EXPECT_EQ(n.last, 1100);
}

// An answer out of range asks for nothing and says why in the log.
TEST_F(CommFixture, AGroupAnswerOutOfRangeIsLoggedAndNothingIsAsked) {
  ScriptedPeer peer;
  peer.AddScript({Send(Greeting()), Await("GROUP misc.test\r\n"),
                  Send("211 5 4294967290 4294967300 misc.test\r\n")});
  const std::uint32_t key = AddServer(peer.Port());
  const std::int32_t group = AddGroup("misc.test", 40);
  Start();
  comm->QueueHeaders(key, group, 40u);
  // Finished tells only that the peer has played its script, not that the manager has dealt with
  // the last line, so the wait also needs Quiet.
  ASSERT_TRUE(RunUntil([&] { return peer.Finished() && comm->Quiet(); })) << Log();
  EXPECT_FALSE(peer.Received().contains("XOVER")) << peer.Received().toStdString();
  EXPECT_NE(Log().find("Unable to decode group response (article numbers outside 1 to 2147483647): 211 5 4294967290"),
            std::string::npos)
      << Log();
  // A refused answer must not move the read mark, or later fetches would start from a wrong
  // number.
  EXPECT_EQ(groups->FindGroup(group)->HighestRead[KeySlot(key)], 40);
}

TEST(GroupListCommandTest, WholeListOrNewSince) {
  EXPECT_EQ(GroupListCommand(0), "LIST");
  // Only the prefix and the length are checked: 10 characters for the command and its space, 6 for
  // the day, a space and 6 for the time, 23 in all. The digits are not compared, so the test does
  // not depend on a time zone.
  const std::string since = GroupListCommand(1700000000);
  EXPECT_EQ(since.rfind("NEWGROUPS ", 0), 0u);
  EXPECT_EQ(since.size(), std::string("NEWGROUPS 231114 221320").size());
}

// ---- header tasks against a scripted server

TEST_F(CommFixture, HeaderTasksSendTheRightCommandsAndRecordTheGroup) {
  // highestAfter and totalAfter are checked only for rows without an XOVER, the last three fields
  // only for rows with one. In the first row expected is 201, the count from the group answer,
  // although 980 to 1100 spans just 121 numbers. Catching up moves the mark straight to 1100
  // without fetching, and an empty group leaves the mark at 40 but sets the total to 0.
  struct Case {
    std::int32_t highest;
    std::uint32_t start;
    const char* groupReply;
    const char* xover;  // null: none expected
    std::int32_t highestAfter, totalAfter;  // without an XOVER
    std::uint32_t expected, from, to;       // with one
  } cases[] = {
      {1000, 1000, "211 201 900 1100 misc.test", "XOVER 980-1100", 0, 0, 201, 980, 1100},
      {0, kCatchUpStart, "211 201 900 1100 misc.test", nullptr, 1100, 201, 0, 0, 0},
      {40, 40, "211 0 0 0 misc.test", nullptr, 40, 0, 0, 0, 0},
      {3, 3, "211 1 7 7 misc.test", "XOVER 7-7", 0, 0, 1, 7, 7},  // a group of one article
      {7, 7, "211 1 7 7 misc.test", nullptr, 7, 1, 0, 0, 0},      // whose article is known
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.groupReply);
    ScriptedPeer peer;
    std::vector<testpeers::PeerStep> script{Send(Greeting()), Await("GROUP misc.test\r\n"),
                                            Send(QByteArray(c.groupReply) + "\r\n")};
    if (c.xover)
      script.insert(script.end(), {Await(QByteArray(c.xover) + "\r\n"),
                                   Send("224 follows\r\n1001\tsubject\tfrom\tdate\t<a@b>\t\t100\t3\r\n.\r\n")});
    peer.AddScript(script);
    const std::uint32_t key = AddServer(peer.Port());
    const std::int32_t group = AddGroup("misc.test", c.highest);
    Start();
    sink.overviews.clear();
    comm->QueueHeaders(key, group, c.start);
    ASSERT_TRUE(RunUntil([&] { return peer.Finished() && comm->Quiet(); })) << Log();
    // The overview reaches the sink as a separate event to wait for. Rows without an XOVER pass at
    // once.
    ASSERT_TRUE(RunUntil([&] { return c.xover ? !sink.overviews.empty() : true; }));
    const GROUP* g = groups->FindGroup(group);
    const int slot = KeySlot(key);
    if (c.xover) {
      ASSERT_EQ(sink.overviews.size(), 1u);
      EXPECT_EQ(sink.overviews[0].expected, c.expected);
      EXPECT_EQ(sink.overviews[0].from, c.from);
      EXPECT_EQ(sink.overviews[0].to, c.to);
      EXPECT_EQ(sink.overviews[0].text.find("1001\tsubject\tfrom\tdate\t<a@b>\t\t100\t3"), 0u);
    } else {
      EXPECT_TRUE(sink.overviews.empty());
      EXPECT_EQ(g->HighestRead[slot], c.highestAfter);
      EXPECT_EQ(g->TotalPosts[slot], c.totalAfter);
      // The group counts as checked on this server even when it was empty or had nothing new.
      EXPECT_TRUE(g->CheckedMask & key);
    }
    EXPECT_FALSE(peer.Received().contains("XOVER") && !c.xover) << peer.Received().toStdString();
    // The manager has to be gone before its group and server are deleted, because the next round
    // builds a new one on the same tables.
    comm.reset();
    control.reset();
    groups->DeleteGroup(group);
    servers->DeleteServer(key);
  }
}

TEST_F(CommFixture, HeaderRequestForAQueuedGroupKeepsTheLowerStart) {
  const std::uint32_t key = AddServer(1);
  const std::int32_t group = AddGroup("misc.test");
  comm = std::make_unique<CommMgr>();  // offline: nothing connects
  // Queueing while offline asks whether to go online. One No is enough for the requests that
  // follow.
  ui.host.QueueConfirmReply({0, false});
  comm->QueueHeaders(key, group, 500u);
  comm->QueueHeaders(key, group, 300u);
  comm->QueueHeaders(key, group, 400u);
  ASSERT_EQ(comm->HeaderQueue().size(), 1u);
  const HeaderBlock& block = *comm->HeaderQueue().front();
  // Three requests for one group merge into a single entry that keeps the lowest start: 500, then
  // 300, and 400 changes nothing. Keeping a higher one would skip articles that an earlier request
  // asked for.
  EXPECT_EQ(block.added, 1);
  EXPECT_EQ(block.entries[0].start, 300u);
  // A block holds 256 groups; the next one starts a new block.
  for (int g = 1; g <= 256; ++g) comm->QueueHeaders(key, 1000 + g, 1u);
  // The merged entry and 256 new groups make 257 entries, one more than a block holds.
  EXPECT_EQ(comm->HeaderQueue().size(), 2u);
  // A server that may not be asked for headers is dropped.
  SERVER* s = servers->FindServer(key);
  s->Flags |= kServerNoHeaders;
  // The results differ: 1 for the known server whose flag forbids header requests, 0 for a key
  // that is not the one added here.
  EXPECT_EQ(comm->QueueHeaders(key, 5000, 1u), 1);
  EXPECT_EQ(comm->QueueHeaders(0x00000004u, group, 1u), 0);
}

// There is one slot more than the sessions asked for, since slot 1 does the header work and
// fetches no articles. A request for 40 is held to kMaxSlots. The old manager is dropped before
// the second Start because Start replaces the control too.
TEST_F(CommFixture, ThreeSessionsMakeFourSlots) {
  Start(3);
  EXPECT_EQ(comm->SlotCount(), 4);
  comm.reset();
  Start(40);
  EXPECT_EQ(comm->SlotCount(), kMaxSlots);
}

TEST_F(CommFixture, DisconnectPutsAHalfFetchedOverviewBackTwentyBelowTheHighestSeen) {
  ScriptedPeer peer;
  // The reply has no closing "." line, so the fetch is still open after article 1050 and
  // Disconnect finds it half done.
  QByteArray lines = "224 follows\r\n";
  for (int n = 1001; n <= 1050; ++n) lines += QByteArray::number(n) + "\ts\tf\td\t<" + QByteArray::number(n) + "@x>\t\t1\t1\r\n";
  peer.AddScript({Send(Greeting()), Await("GROUP misc.test\r\n"), Send("211 200 900 1100 misc.test\r\n"),
                  Await("XOVER 980-1100\r\n"), Send(lines)});
  const std::uint32_t key = AddServer(peer.Port());
  const std::int32_t group = AddGroup("misc.test", 1000);
  Start();
  comm->QueueHeaders(key, group, 1000u);
  ASSERT_TRUE(RunUntil([&] { return comm->SessionOf(1) && comm->SessionOf(1)->HighestNumber() == 1050; })) << Log();
  // The checks below follow without a wait, so Disconnect must have imported the partial text and
  // requeued the group by the time it returns.
  comm->Disconnect();
  ASSERT_EQ(sink.overviews.size(), 1u);  // the partial result is imported
  EXPECT_NE(sink.overviews[0].text.find("1050\ts"), std::string::npos);
  ASSERT_EQ(comm->HeaderQueue().size(), 1u);
  EXPECT_EQ(comm->HeaderQueue().front()->entries[0].group, group);
  // 1050 - 20 = 1030. The restart is counted from the highest number received, not from the 1000
  // the request began with.
  EXPECT_EQ(comm->HeaderQueue().front()->entries[0].start, 1030u);
}

// ---- bodies

TEST_F(CommFixture, BodyVerdictsFlagTheArticle) {
  // Lines received, the end line "." included.
  struct Case {
    int received, expected;
    std::uint32_t flag;
    int verdict;
  } cases[] = {
      {79, 100, ART_LENGTH_WRONG, 1},
      {370, 300, ART_LENGTH_WRONG2, 2},
      {1001, 50, ART_LENGTH_WRONG2, 2},
      {90, 100, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.received);
    ScriptedPeer peer;
    QByteArray body = "220 0 <m1@x> article\r\n";
    // Counting from 1 sends received - 1 text lines, and the closing "." makes up the number.
    for (int i = 1; i < c.received; ++i) body += "line of the body\r\n";
    body += ".\r\n";
    peer.AddScript({Send(Greeting()), Await("ARTICLE <m1@x>\r\n"), Send(body)});
    const std::uint32_t key = AddServer(peer.Port());
    const std::int32_t group = AddGroup("misc.test");
    // Clears the records of the round before. The manager's sink pointer stays good because the
    // object itself stays in place.
    sink = FakeSink{};
    sink.info[7] = {"m1@x", 0, static_cast<std::uint32_t>(c.expected)};
    Start();
    comm->QueueArticle(key, group, 7, true);
    // Only the body is waited for, so the flag must be set before it is handed over or in the same
    // turn.
    ASSERT_TRUE(RunUntil([&] { return !sink.bodies.empty(); })) << Log();
    EXPECT_EQ(sink.bodies[0].verdict, c.verdict);
    EXPECT_EQ(sink.bodies[0].server, key);
    if (c.flag) {
      ASSERT_EQ(sink.flags.size(), 1u);
      EXPECT_EQ(sink.flags[0].second, c.flag);
    } else {
      EXPECT_TRUE(sink.flags.empty());
    }
    EXPECT_TRUE(comm->ArticleQueue().empty());
    // A find result of 0 means the file begins with the body text: the 220 status line is not
    // stored.
    EXPECT_EQ(FakeSink::Read(sink.bodies[0].file, "TXT").find("line of the body"), 0u);
    comm.reset();
    control.reset();
    groups->DeleteGroup(group);
    servers->DeleteServer(key);
  }
}

// A single 430 costs only its article. After six in a row the manager says QUIT and opens a new
// connection, where the seventh article is served. The six refused ones are reported missing once
// each and are not tried again.
TEST_F(CommFixture, SixConsecutiveBodyFailuresRestartTheConnection) {
  ScriptedPeer peer;
  std::vector<testpeers::PeerStep> first{Send(Greeting())};
  for (int i = 1; i <= 6; ++i) {
    if (i == 2) {  // the first article came with the slot; the next selects the group
      first.push_back(Await("GROUP misc.test\r\n"));
      first.push_back(Send("211 7 1 7 misc.test\r\n"));
    }
    first.push_back(Await("ARTICLE <m" + QByteArray::number(i) + "@x>\r\n"));
    first.push_back(Send("430 no such article\r\n"));
  }
  first.push_back(Await("QUIT\r\n"));
  first.push_back(Send("205 bye\r\n"));
  first.push_back(Close());
  peer.AddScript(first);
  // The second connection gets its own script. Its first request is again an ARTICLE without a
  // GROUP before it.
  peer.AddScript({Send(Greeting()), Await("ARTICLE <m7@x>\r\n"), Send("220 0 <m7@x>\r\nbody\r\n.\r\n")});
  const std::uint32_t key = AddServer(peer.Port());
  const std::int32_t group = AddGroup("misc.test");
  for (std::uint32_t id = 1; id <= 7; ++id) sink.info[id] = {"m" + std::to_string(id) + "@x", 0, 0};
  Start();
  // The first article takes a slot at once; the rest wait for it.
  for (std::uint32_t id = 1; id <= 7; ++id) comm->QueueArticle(key, group, id, true);
  ASSERT_TRUE(RunUntil([&] { return sink.bodies.size() == 1; })) << Log();
  EXPECT_EQ(sink.missing.size(), 6u);
  EXPECT_EQ(LoggedCount("Server being restarted"), 1);
  EXPECT_EQ(peer.Connections(), 2);
  // Connection 0 played its script to the end, so the restart was an orderly QUIT and not a
  // dropped line.
  EXPECT_TRUE(peer.Finished(0));
  EXPECT_FALSE(Logged("01  ARTICLE"));  // slot 1 never fetches articles
}

// Another run took the body's number after the listing of the files
// directory was read: its file stays, and the body comes again under a
// number the directory shows free.
TEST_F(CommFixture, ABodyWhoseNumberAnotherRunTookIsFetchedAgainUnderANewNumber) {
  platform::SetNowForTest(1800000000);  // the listing stays this moment's
  // Taking a number here makes the allocator read the directory while before + 1 is still free.
  // The file made below under that number is then unknown to the listing, which is the clash the
  // test needs.
  const long before = config->AllocateFileNumberUnsaved();
  const std::string taken = MakeNumberedFileName("FILES", before + 1, "TXT", 'F');
  {
    QFile other(QString::fromStdString(taken));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("the other run's body\r\n");
  }
  ScriptedPeer peer;
  // Both fetches run over one connection, as the clash is local and no fault of the server. The
  // second fetch selects the group first, as later articles on a slot do.
  peer.AddScript({Send(Greeting()), Await("ARTICLE <m1@x>\r\n"), Send("220 0 <m1@x>\r\nmine\r\n.\r\n"),
                  Await("GROUP misc.test\r\n"), Send("211 1 1 1 misc.test\r\n"), Await("ARTICLE <m1@x>\r\n"),
                  Send("220 0 <m1@x>\r\nmine\r\n.\r\n")});
  const std::uint32_t key = AddServer(peer.Port());
  const std::int32_t group = AddGroup("misc.test");
  sink.info[1] = {"m1@x", 0, 0};
  Start();
  comm->QueueArticle(key, group, 1, true);
  const bool fetched = RunUntil([&] { return sink.bodies.size() == 1 && comm->Quiet(); });
  // Cleared before the ASSERT, because a failure there returns from the test and would leave the
  // clock fixed for the tests that follow.
  platform::ClearNowForTest();
  ASSERT_TRUE(fetched) << Log();
  EXPECT_TRUE(Logged("was made by another run meanwhile")) << Log();
  EXPECT_GT(sink.bodies[0].file, static_cast<std::uint32_t>(before + 1));
  EXPECT_EQ(FakeSink::Read(sink.bodies[0].file, "TXT"), "mine\r\n");
  EXPECT_EQ(FakeSink::Read(static_cast<std::uint32_t>(before + 1), "TXT"), "the other run's body\r\n");
  // The server did have the article, so a clash over the file name must not be reported as a
  // missing body.
  EXPECT_TRUE(sink.missing.empty());
  EXPECT_TRUE(comm->ArticleQueue().empty());
  EXPECT_TRUE(QDir("FILES").entryList({"F*.TMP"}).isEmpty());
}

// With kServerLimitsTime set, a 503 is taken as the end of the session and not as the answer for
// this article. The article must therefore go out again on a second connection and must not be
// reported as missing.
TEST_F(CommFixture, A503FromAServerThatLimitsSessionTimeReconnectsAndKeepsTheArticle) {
  ScriptedPeer peer;
  peer.AddScript({Send(Greeting()), Await("ARTICLE <m1@x>\r\n"), Send("503 session time is up\r\n")});
  peer.AddScript({Send(Greeting()), Await("ARTICLE <m1@x>\r\n"), Send("220 0 <m1@x>\r\nbody\r\n.\r\n")});
  const std::uint32_t key = AddServer(peer.Port(), kServerLimitsTime);
  const std::int32_t group = AddGroup("misc.test");
  sink.info[1] = {"m1@x", 0, 0};
  Start();
  comm->QueueArticle(key, group, 1, true);
  ASSERT_TRUE(RunUntil([&] { return sink.bodies.size() == 1; })) << Log();
  EXPECT_TRUE(Logged("Server quit - restarting"));
  EXPECT_TRUE(sink.missing.empty());
  EXPECT_EQ(peer.Connections(), 2);
}

// ---- failing servers cost only their own work

TEST_F(CommFixture, RefusedConnectionsBarAServerAfterTheSixthWhileOthersWork) {
  ScriptedPeer good;
  good.AddScript({Send(Greeting()), Await("GROUP misc.test\r\n"), Send("211 2 1 2 misc.test\r\n"),
                  Await("XOVER 1-2\r\n"), Send("224 ok\r\n1\ts\tf\td\t<1@x>\t\t1\t1\r\n.\r\n")});
  // Nothing listens on this port, so each attempt is refused at once.
  const std::uint32_t dead = AddServer(testpeers::FreePort());
  const std::uint32_t live = AddServer(good.Port());
  const std::int32_t group = AddGroup("misc.test");
  Start();
  // Start 0 means nothing is known, so the fetch on the working server begins at the group's first
  // article and asks for XOVER 1-2.
  comm->QueueHeaders(dead, group, 0u);
  comm->QueueHeaders(live, group, 0u);
  ASSERT_TRUE(RunUntil([&] { return !sink.overviews.empty() && comm->Quiet(); }, 20000)) << Log();
  EXPECT_EQ(sink.overviews[0].server, live);
  EXPECT_TRUE(comm->Barred() & dead);
  EXPECT_FALSE(comm->Barred() & live);
  // Exactly six refusals: the server is barred after the sixth and not tried again in this run.
  EXPECT_EQ(LoggedCount("Connection refused by remote"), 6) << Log();
  // The barred server's task waits in its queue for the next run.
  ASSERT_EQ(comm->HeaderQueue().size(), 1u);
  EXPECT_EQ(comm->HeaderQueue().front()->server, dead);
  comm->Disconnect();
  // Going offline lifts the bars, so the waiting task can be tried at the next connect.
  EXPECT_EQ(comm->Barred(), 0u);
}

TEST_F(CommFixture, ASilentServerTimesOutUntilBarredWhileTheOtherServerWorks) {
  ScriptedPeer silent;  // accepts, then says nothing
  silent.AddScript({});
  ScriptedPeer good;
  good.AddScript({Send(Greeting()), Await("GROUP misc.test\r\n"), Send("211 2 1 2 misc.test\r\n"),
                  Await("XOVER 1-2\r\n"), Send("224 ok\r\n1\ts\tf\td\t<1@x>\t\t1\t1\r\n.\r\n")});
  const std::uint32_t mute = AddServer(silent.Port());
  const std::uint32_t live = AddServer(good.Port());
  // The limit counts status ticks, which the test gives by hand, so it does not have to wait for
  // real seconds.
  servers->FindServer(mute)->ReceiveTimeout = 3;
  const std::int32_t group = AddGroup("misc.test");
  Start();
  comm->QueueHeaders(mute, group, 0u);
  comm->QueueHeaders(live, group, 0u);
  // Time passes by the tick: each silent connection runs out after three.
  for (int tick = 0; tick < 200 && !((comm->Barred() & mute) && comm->Quiet()); ++tick) {
    RunUntil([&] { return false; }, 20);
    status->Tick();
  }
  EXPECT_TRUE(comm->Barred() & mute) << Log();
  EXPECT_TRUE(comm->Quiet());
  ASSERT_EQ(sink.overviews.size(), 1u) << Log();
  EXPECT_EQ(sink.overviews[0].server, live);
  EXPECT_GE(LoggedCount("read timed out"), 6) << Log();
}

TEST_F(CommFixture, ARefusingGreetingBarsTheServerAndKeepsItsTask) {
  ScriptedPeer peer;
  peer.AddScript({Send("502 you may not connect\r\n")});
  const std::uint32_t key = AddServer(peer.Port());
  const std::int32_t group = AddGroup("misc.test");
  Start();
  comm->QueueHeaders(key, group, 0u);
  ASSERT_TRUE(RunUntil([&] { return (comm->Barred() & key) && comm->Quiet(); })) << Log();
  ASSERT_EQ(comm->HeaderQueue().size(), 1u);
  EXPECT_EQ(comm->HeaderQueue().front()->entries[0].group, group);
  // A 502 greeting is a plain refusal, so one connection is enough to bar the server, unlike the
  // six attempts allowed when a connection is refused or times out.
  EXPECT_EQ(peer.Connections(), 1);
}

TEST_F(CommFixture, ARefusedPasswordBarsTheServerRequeuesAndIsNeverLogged) {
  ScriptedPeer peer;
  // The script covers the whole login: the name, the request for more, the password, the refusal,
  // and an orderly QUIT. No GROUP may come before the login, since the peer waits for these lines
  // in this order.
  peer.AddScript({Send(Greeting()), Await("AUTHINFO USER reader\r\n"), Send("381 more\r\n"),
                  Await("AUTHINFO PASS pw9secret\r\n"), Send("482 no\r\n"), Await("QUIT\r\n"), Send("205 bye\r\n"),
                  Close()});
  const std::uint32_t key = AddServer(peer.Port(), kServerLoginRequired);
  SERVER* s = servers->FindServer(key);
  CopyField(s->UserId, "reader");
  CopyField(s->Password, "pw9secret");
  const std::int32_t group = AddGroup("misc.test");
  Start();
  comm->QueueHeaders(key, group, 0u);
  ASSERT_TRUE(RunUntil([&] { return peer.Finished() && comm->Quiet(); })) << Log();
  EXPECT_TRUE(comm->Barred() & key);
  // The work was never tried, so it goes back to the queue and can run once the password is right.
  ASSERT_EQ(comm->HeaderQueue().size(), 1u);
  EXPECT_EQ(comm->HeaderQueue().front()->entries[0].group, group);
  EXPECT_TRUE(Logged("AUTHINFO USER reader"));
  EXPECT_FALSE(Logged("pw9secret"));
  // The whole password command is kept out of the log, not only its argument, while the user name
  // line does appear.
  EXPECT_FALSE(Logged("AUTHINFO PASS"));
}

TEST_F(CommFixture, NotificationsForUnknownSessionsPanicAndChangeNothing) {
  Start(2);
  ASSERT_TRUE(WaitQuiet());
  const std::size_t asked = ui.host.asked.size();
  // The value carries the slot number in its high half and the reply code in its low half. Two
  // sessions make slots 1 to 3, so 0 and 4 lie just outside at either end.
  comm->Post(kCommNotifyMessage, 600, (0u << 16) | 211);
  comm->Post(kCommNotifyMessage, 600, (4u << 16) | 211);
  ASSERT_TRUE(RunUntil([&] { return ui.host.asked.size() >= asked + 2; }));
  for (std::size_t i = asked; i < ui.host.asked.size(); ++i)
    EXPECT_NE(ui.host.asked[i].text.find("PANIC"), std::string::npos) << ui.host.asked[i].text;
  // No real slot may have picked up the 211 that was addressed to a slot that does not exist.
  for (int n = 1; n <= comm->SlotCount(); ++n) EXPECT_NE(comm->Slot(n).code, 211);
}

// ---- posting and searching

TEST_F(CommFixture, PostResultsGoToTheOutboxForEachServer) {
  struct Case {
    std::vector<testpeers::PeerStep> script;
    int code;
  };
  std::vector<Case> cases;
  cases.push_back({{Send(Greeting()), Await("POST\r\n"), Send("440 posting not allowed\r\n")}, 440});
  // The article holds a line with a single ".", which must go out as ".." or the server would take
  // it for the end of the post. The wait text covers that doubled dot, the line after it and the
  // real end line.
  cases.push_back({{Send(Greeting()), Await("POST\r\n"), Send("340 go\r\n"), Await("\r\n..\r\nend\r\n.\r\n"),
                    Send("240 article posted\r\n")},
                   240});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ScriptedPeer peer;
    peer.AddScript(c.script);
    const std::uint32_t key = AddServer(peer.Port(), kServerPostHere);
    const long number = config->AllocateFileNumber();
    {
      CFileIO f;
      ASSERT_EQ(f.Open(MakeNumberedFileName("FILES", number, "PST", 'F'), CreateWrite), 0);
      // The IHAVE line is part of the post file but must not be sent: the server should see the
      // article from its Newsgroups line on.
      f.WriteLine("IHAVE <p1@x>");
      f.WriteLine("Newsgroups: misc.test");
      f.WriteLine("Subject: s");
      f.WriteLine("");
      f.WriteLine(".");
      f.WriteLine("end");
      f.Close();
    }
    outbox.results.clear();
    Start();
    // No server is named. The one with kServerPostHere is chosen, and 77 comes back as the
    // reference in the result.
    comm->QueuePost(static_cast<std::int32_t>(number), 77, 0);
    ASSERT_TRUE(RunUntil([&] { return !outbox.results.empty(); })) << Log();
    EXPECT_EQ(outbox.results[0].ref, 77);
    EXPECT_EQ(outbox.results[0].destination, key);
    EXPECT_EQ(outbox.results[0].code, c.code);
    EXPECT_TRUE(comm->PostQueue().empty());
    EXPECT_FALSE(peer.Received().contains("IHAVE"));
    if (c.code == 440) {
      // After 440 the server has refused the post, so none of the article may follow.
      EXPECT_FALSE(peer.Received().contains("Subject"));
    }
    comm.reset();
    control.reset();
    servers->DeleteServer(key);
  }
}

// With no reserve server to ask, the search must end by itself and leave the queue, not wait for
// one to appear.
TEST_F(CommFixture, ASearchWithNoReserveServerLeftCountsTheMissingParts) {
  const std::int32_t group = AddGroup("alt.binaries.test");
  std::uint8_t missing[32] = {};
  // Two bits are set, in the same order as in SearchForMissingParts, hence the two parts in the
  // log line.
  for (int part : {3, 7}) missing[part / 8] |= static_cast<std::uint8_t>(0x80 >> (part % 8));
  Start(2);
  comm->QueueSearch(group, 42, 20, "pics.zip (*/20)", missing);
  ASSERT_TRUE(RunUntil([&] { return comm->SearchQueue().empty(); })) << Log();
  EXPECT_TRUE(Logged("Search completed - 2 parts not found")) << Log();
}

}  // namespace
}  // namespace commtest

namespace commtest {
namespace {

TEST_F(CommFixture, TickleBarsTheSessionsServerOrAllServers) {
  ScriptedPeer peer;
  // The peer reads GROUP and never answers, which leaves slot 1 in the middle of its task when it
  // is tickled.
  peer.AddScript({Send(Greeting()), Await("GROUP misc.test\r\n")});
  const std::uint32_t key = AddServer(peer.Port());
  const std::int32_t group = AddGroup("misc.test");
  Start();
  comm->QueueHeaders(key, group, 0u);
  ASSERT_TRUE(RunUntil([&] { return peer.Finished(); })) << Log();
  // Slots are numbered from 1 to SlotCount(). A number just outside either end is refused and bars
  // nothing, as the check for exactly one barred server below confirms.
  EXPECT_FALSE(comm->Tickle(0, 0, true, false));
  EXPECT_FALSE(comm->Tickle(comm->SlotCount() + 1, 0, true, false));
  ASSERT_TRUE(comm->Tickle(1, 0, true, false));
  EXPECT_EQ(comm->Barred(), key);
  // The slot had received nothing of its task: its session is closed and the task kept.
  ASSERT_TRUE(RunUntil([&] { return comm->Quiet(); })) << Log();
  ASSERT_EQ(comm->HeaderQueue().size(), 1u);
  // With the last argument true the bar covers all 32 key bits, not only the server of the slot.
  ASSERT_TRUE(comm->Tickle(2, 4, false, true));
  EXPECT_EQ(comm->Barred(), 0xFFFFFFFFu);
}

TEST_F(CommFixture, QueuedPostFilesAreTakenAfterOneQuestion) {
  // A server that takes posts, on a port the test does not expect to reach because the manager
  // stays offline.
  AddServer(1, kServerPostHere);
  for (long number : {12L, 13L}) {
    CFileIO f;
    ASSERT_EQ(f.Open(MakeNumberedFileName("FILES", number, "PST", 'F'), CreateWrite), 0);
    f.WriteLine("IHAVE <x@y>");
    f.Close();
  }
  // Built by hand and not with Start, so the manager is offline and taking the posts also leads to
  // the connect question.
  control = std::make_unique<ConnectionControl>();
  control->WatchCarrier(false);
  comm = std::make_unique<CommMgr>();
  // At start-up a post file only marks posts as pending.
  comm->ScanPostFiles(-1);
  EXPECT_TRUE(comm->PostsPending());
  EXPECT_TRUE(comm->PostQueue().empty());
  // No to "post queued posts?" leaves them pending.
  comm->SetPostsPending(false);
  ui.host.QueueConfirmReply({0, false});
  comm->ScanPostFiles(1);
  EXPECT_TRUE(comm->PostsPending());
  EXPECT_TRUE(comm->PostQueue().empty());
  // Yes takes every file without asking again (the connect question is answered No).
  const std::size_t asked = ui.host.asked.size();
  // Replies are used in the order queued: Yes for the posts, then No for going online.
  ui.host.QueueConfirmReply({1, false});
  ui.host.QueueConfirmReply({0, false});
  comm->ScanPostFiles(1);
  ASSERT_EQ(comm->PostQueue().size(), 1u);
  // Both files land in one block, so the queue has one element with a count of 2.
  EXPECT_EQ(comm->PostQueue().front()->count, 2);
  int postQuestions = 0;
  // Only questions asked since the Yes round count, since the earlier No round put the same
  // question.
  for (std::size_t i = asked; i < ui.host.asked.size(); ++i) postQuestions += ui.host.asked[i].code == 0x2000F;
  EXPECT_EQ(postQuestions, 1);
}

}  // namespace
}  // namespace commtest

namespace commtest {
namespace {

// The search asks for the pattern over the group's whole range, then fetches only what fits a
// missing part. Of the four matches, 103 and 107 are parts 3 and 7 of the right file. 104 is part
// 4, which is not missing, and 108 is part 7 of another file.
TEST_F(CommFixture, ASearchFetchesTheMissingPartsThatAReserveServerOffers) {
  ScriptedPeer peer;
  const QByteArray subject = "pics.zip (03/20)";
  peer.AddScript({Send(Greeting()), Await("GROUP alt.binaries.test\r\n"), Send("211 9 100 108 alt.binaries.test\r\n"),
                  Await("XPAT subject 100-108 pics.zip (*/20)\r\n"),
                  Send("221 matches\r\n103 pics.zip (03/20)\r\n104 pics.zip (04/20)\r\n107 pics.zip (07/20)\r\n"
                       "108 other.zip (07/20)\r\n.\r\n"),
                  Await("ARTICLE 103\r\n"), Send("220 103 <p3@x>\r\nSubject: pics.zip (03/20)\r\n\r\nthree\r\n.\r\n"),
                  Await("ARTICLE 107\r\n"), Send("220 107 <p7@x>\r\nSubject: pics.zip (07/20)\r\n\r\nseven\r\n.\r\n"),
                  Await("QUIT\r\n"), Send("205 bye\r\n"), Close()});
  // This also starts the manager, so the peer's script must be complete before the call.
  SearchForMissingParts(peer.Port());
  ASSERT_TRUE(RunUntil([&] { return comm->SearchQueue().empty(); })) << Log();
  EXPECT_EQ(sink.articles.size(), 2u);
  EXPECT_TRUE(Logged("Search completed - all parts found")) << Log();
  EXPECT_FALSE(peer.Received().contains("ARTICLE 104"));
  EXPECT_FALSE(peer.Received().contains("ARTICLE 108"));
}

}  // namespace
}  // namespace commtest

namespace commtest {
namespace {

TEST_F(CommFixture, WithExitWhenDoneTheRunEndsOnceNothingIsLeft) {
  // The flag and the Yes must both be in place before Start, because with nothing queued the
  // manager may reach the end of its work at once.
  config->Record().CommFlags |= kCommExitWhenDone;
  ui.host.QueueConfirmReply({1, false});
  Start(1);
  ASSERT_TRUE(RunUntil([&] { return control->ExitRequested(); })) << Log();
  EXPECT_EQ(comm->RunState(), CommMgr::kExitRequested);
  bool asked = false;
  for (const auto& a : ui.host.asked) asked |= a.code == 0x250001;
  EXPECT_TRUE(asked);
}

}  // namespace
}  // namespace commtest

namespace commtest {
namespace {

// A body that breaks off must not count as fetched or as missing while another server in the mask
// may have it. It is asked for again there, and the half already received is dropped.
TEST_F(CommFixture, ABodyCutOffByAResetIsFetchedFromTheOtherServer) {
  ScriptedPeer breaking, good;
  // The pause gives the first half time to arrive before the reset, which could otherwise discard
  // it unread. The test would then not cover a partly received body.
  breaking.AddScript({Send(Greeting()), Await("ARTICLE <m1@x>\r\n"), Send("220 0 <m1@x>\r\nfirst half\r\n"),
                      Pause(), testpeers::Reset()});
  good.AddScript({Send(Greeting()), Await("ARTICLE <m1@x>\r\n"), Send("220 0 <m1@x>\r\nwhole body\r\n.\r\n")});
  const std::uint32_t a = AddServer(breaking.Port());
  const std::uint32_t b = AddServer(good.Port());
  const std::int32_t group = AddGroup("misc.test");
  sink.info[1] = {"m1@x", 0, 0};
  Start(2);
  comm->QueueArticle(a | b, group, 1, true);
  ASSERT_TRUE(RunUntil([&] { return sink.bodies.size() == 1 && comm->Quiet(); })) << Log();
  EXPECT_EQ(sink.bodies[0].server, b);
  EXPECT_EQ(FakeSink::Read(sink.bodies[0].file, "TXT").find("whole body"), 0u);
  // Shows that the breaking server really was tried, so the good body is a second attempt and not
  // a lucky first choice.
  EXPECT_TRUE(breaking.Finished());
  EXPECT_TRUE(comm->ArticleQueue().empty());
  // The cut-off body was not kept as a work file: only the good body is there, under its stored name.
  EXPECT_TRUE(QDir("FILES").entryList({"F*.TMP"}).isEmpty());
  EXPECT_EQ(QDir("FILES").entryList({"F*.TXT"}).size(), 1);
}

}  // namespace
}  // namespace commtest

namespace commtest {
namespace {

// Answers any GROUP, XOVER, ARTICLE and QUIT, a little late, and counts the
// connections open at once.
class AnyServer : public QObject {
public:
  AnyServer() {
    // No port is given, so the system picks a free one, which Port() reports.
    server.listen(QHostAddress::LocalHost);
    connect(&server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server.nextPendingConnection()) {
        // Counts the new connection before comparing, so maxOpen is the peak including this one.
        maxOpen = std::max(maxOpen, ++open);
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
          --open;
          s->deleteLater();
        });
        connect(s, &QTcpSocket::readyRead, this, [this, s] { Answer(s); });
        s->write("200 ready\r\n");
      }
    });
  }
  int Port() const { return server.serverPort(); }
  int open = 0, maxOpen = 0;

private:
  void Answer(QTcpSocket* s) {
    // One readyRead may bring several commands or part of one. Whole lines are answered and an
    // unfinished one stays buffered until more arrives.
    while (s->canReadLine()) {
      const QByteArray line = s->readLine().trimmed();
      QByteArray reply;
      if (line.startsWith("GROUP")) reply = "211 3 1 3 misc.test\r\n";
      else if (line.startsWith("XOVER")) reply = "224 ok\r\n1\ts\tf\td\t<1@x>\t\t1\t1\r\n.\r\n";
      else if (line.startsWith("ARTICLE")) reply = "220 0 article\r\nbody\r\n.\r\n";
      else if (line.startsWith("QUIT")) reply = "205 bye\r\n";
      else reply = "500 what\r\n";
      const bool quit = line.startsWith("QUIT");
      // The delay keeps sessions open long enough to overlap, without which the peak would say
      // little. The socket is the timer's context, so a reply is dropped if the socket is
      // destroyed first.
      QTimer::singleShot(15, s, [s, reply, quit] {
        s->write(reply);
        if (quit) s->disconnectFromHost();
      });
    }
  }
  QTcpServer server;
};

TEST_F(CommFixture, AServerThatLimitsItsSessionsAndCarriesTheHeaderSessionServesOneArticleSlot) {
  AnyServer any;
  // The server allows 2 sessions while the manager runs 3 and has 4 slots, so only the server's
  // limit holds it back. The header session takes one of the two, which leaves 2 - 1 = 1 for
  // articles.
  const std::uint32_t key = AddServer(any.Port(), kServerLimitsSessions, 2);
  const std::int32_t group = AddGroup("misc.test");
  for (std::uint32_t id = 1; id <= 6; ++id) sink.info[id] = {"m" + std::to_string(id) + "@x", 0, 0};
  Start(3);
  comm->QueueHeaders(key, group, 0u);
  for (std::uint32_t id = 1; id <= 6; ++id) comm->QueueArticle(key, group, id, true);
  int most = 0;
  ASSERT_TRUE(RunUntil(
      [&] {
        // Sampled each time the wait checks its condition, and only while the header session is on
        // this server, because the reduced share applies just then.
        if (comm->HeaderSessionServer() == key) most = std::max(most, comm->ServerSessions(key));
        return sink.bodies.size() == 6 && !sink.overviews.empty() && comm->Quiet();
      },
      20000))
      << Log();
  // Equality checks both sides: 2 would break the limit, and 0 would mean that no article ran
  // beside the headers.
  EXPECT_EQ(most, 1);
  // The server's own count of open connections, independent of what the manager believes.
  EXPECT_LE(any.maxOpen, 2);
  EXPECT_FALSE(Logged("01  ARTICLE"));
}

}  // namespace
}  // namespace commtest

namespace commtest {
namespace {

TEST_F(CommFixture, GoingOnlineIsAskedOncePerKindAndYesConnects) {
  config->Record().CommFlags &= ~kCommConnectOnDcd;
  const std::uint32_t key = AddServer(testpeers::FreePort());
  const std::int32_t group = AddGroup("misc.test");
  // Built without Start, which would connect and leave nothing to ask.
  control = std::make_unique<ConnectionControl>();
  control->WatchCarrier(false);
  comm = std::make_unique<CommMgr>();
  auto asked = [&](int code) {
    int n = 0;
    for (const auto& a : ui.host.asked) n += a.code == code;
    return n;
  };
  ui.host.QueueConfirmReply({0, false});
  comm->QueueHeaders(key, group, 0u);
  // The one queued No has to cover this request too. The second group number only makes it a
  // different request.
  comm->QueueHeaders(key, group + 1, 0u);
  EXPECT_EQ(asked(0x2000A), 1);  // "Go online for list of posts?", answered No once
  EXPECT_FALSE(comm->Connected());
  ui.host.QueueConfirmReply({1, false});
  // A No to the question about headers does not settle the one about articles, which has its own
  // code and is asked anew.
  comm->QueueArticle(key, group, 1, true);
  EXPECT_EQ(asked(0x2000B), 1);  // "Go online to fetch posts?"
  // Connected means that the manager is online, not that a server was reached: nothing listens on
  // this server's port.
  ASSERT_TRUE(RunUntil([&] { return comm->Connected(); }));
  EXPECT_TRUE(control->Connected());
}

}  // namespace
}  // namespace commtest
