#include "foundation/WorkProgress.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>

#include "ArticleFixture.h"
#include "articles/ArticleEnvironment.h"
#include "articles/Articles.h"
#include "articles/KillPosts.h"
#include "articles/ArticleRow.h"
#include "articles/OverviewLine.h"
#include "foundation/FileIO.h"
#include "servers/GroupTable.h"
#include "platform/Clock.h"
#include "platform/MessageTarget.h"

namespace {

using namespace articletest;

constexpr std::uint32_t kA = 0x40000000, kB = 0x20000000, kC = 0x10000000;

std::string Line(int number, const std::string& subject, const std::string& msgId,
                 const std::string& date = "Tue, 14 Nov 2023 22:13:20 GMT", const std::string& extra = "") {
  return OverviewText(number, subject, msgId, date, extra);
}

KillRule SubjectRule(std::uint32_t group, const std::string& text, int action) {
  KillRule r;
  r.fields.group = group;
  r.fields.flags = KILL_SUBJECT | KILL_ENABLED;
  r.fields.criteria = CritContains;
  r.fields.action = static_cast<std::uint32_t>(action);
  r.fields.retain = RetainForever;
  r.SetTexts(text, "");
  return r;
}

// The threads of this process: the import's own come and go with it.
std::size_t ThreadCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST(OverviewLineTest, FieldsAndLimits) {
  OverviewHeader h;
  std::string long300(300, 's');
  ASSERT_EQ(ParseOverviewLine("17\t" + long300 + "\tme\t1 Jan 2020 00:00:00 GMT\t<id@x>\t<r@x>\t999\t12\tXref: news a.b:1 c.d:2 e.f:3",
                              h),
            OverviewLine::Good);
  EXPECT_EQ(h.number, 17u);
  EXPECT_EQ(h.fields.subjectLen, 253);
  EXPECT_EQ(h.Text(), "id@x\t<r@x>\t" + std::string(253, 's') + "\tme");
  EXPECT_EQ(h.fields.bytes, 999u);
  EXPECT_EQ(h.fields.lines, 12u);
  EXPECT_EQ(h.crossposts, 3);
  EXPECT_EQ(h.fields.hash, Crc16("id@x", 4));

  struct Bad {
    const char* what;
    std::string line;
    OverviewLine verdict;
  };
  const Bad cases[] = {
      {"no closing bracket", "1\ts\tf\td\t<id@x\t\t1\t2", OverviewLine::Bad},
      {"empty message-id", "1\ts\tf\td\t\t\t1\t2", OverviewLine::Bad},
      {"only brackets", "1\ts\tf\td\t<>\t\t1\t2", OverviewLine::Bad},
      {"no lines field", "1\ts\tf\td\t<id@x>\t\t1", OverviewLine::Bad},
      {"nothing after the number", "123", OverviewLine::Ignored},
      {"empty line", "", OverviewLine::Ignored},
      {"no tab after the number", "12 s\tf\td\t<i@x>\t\t1\t2", OverviewLine::Bad},
      {"no number", "s\tf\td\t<i@x>\t\t1\t2", OverviewLine::Bad},
      {"empty fields are fields", "5\t\t\t\t<i@x>\t\t\t", OverviewLine::Good},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ParseOverviewLine(c.line, h), c.verdict);
  }
  // A message-id longer than an 8-bit length is cut to 255; one beyond 1022
  // characters loses its closing bracket and is bad.
  ASSERT_EQ(ParseOverviewLine("1\ts\tf\td\t<" + std::string(600, 'm') + ">\t\t1\t2", h), OverviewLine::Good);
  EXPECT_EQ(h.fields.msgIdLen, 255);
  EXPECT_EQ(ParseOverviewLine("1\ts\tf\td\t<" + std::string(1022, 'm') + ">\t\t1\t2", h), OverviewLine::Bad);
  EXPECT_EQ(XrefCrossposts("XREF:  host  g:1 "), 1);
  EXPECT_EQ(XrefCrossposts("Xref: host"), 0);
  EXPECT_EQ(XrefCrossposts("Path: x"), -1);
}

// Consecutive lines with the same Date text: each is read in the zone in
// force when it arrives, and a numeric date as of the clock at that moment.
TEST(OverviewLineTest, RepeatedDateFollowsZoneAndClock) {
  std::optional<std::string> savedTz;
  if (const char* tz = std::getenv("TZ")) savedTz = tz;
  auto zone = [](const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  };
  auto dateOf = [](const std::string& date) {
    OverviewHeader h;
    EXPECT_EQ(ParseOverviewLine("1\ts\tf\t" + date + "\t<id@x>\t\t1\t2", h), OverviewLine::Good);
    return h.fields.date;
  };
  const std::uint32_t utc = 1016274030;  // 16 March 2002 10:20:30 UTC
  zone("UTC0");
  EXPECT_EQ(dateOf("Sat, 16 Mar 2002 10:20:30"), utc);
  EXPECT_EQ(dateOf("Sat, 16 Mar 2002 10:20:30"), utc);
  zone("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(dateOf("Sat, 16 Mar 2002 10:20:30"), utc - 3600);
  zone("UTC0");
  EXPECT_EQ(dateOf("Sat, 16 Mar 2002 10:20:30"), utc);
  // 03/04/02 is 4 March near 5 March and 3 April near 3 April.
  platform::SetNowForTest(1015329600);
  EXPECT_EQ(dateOf("03/04/02 10:20:30"), 1015237230u);
  platform::SetNowForTest(1017835200);
  EXPECT_EQ(dateOf("03/04/02 10:20:30"), 1017829230u);
  platform::ClearNowForTest();
  if (savedTz) setenv("TZ", savedTz->c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

class OverviewImportTest : public TempDirTest {
protected:
  void SetUp() override {
    TempDirTest::SetUp();
    SetArticleLogSink([this](std::string_view line) { log.emplace_back(line); });
    std::string files = "FILES";
    kill = std::make_unique<CKillFile>(&files);
  }
  void TearDown() override {
    store.reset();
    groups.reset();
    kill.reset();
    SetArticleLogSink(nullptr);
    TempDirTest::TearDown();
  }
  Articles& Store() {
    if (!store) {
      store = std::make_unique<Articles>(5, kill.get());
      store->RunToIdle();
    }
    return *store;
  }
  void Import(std::uint32_t server, const std::string& lines, std::int32_t count = 0) {
    WriteAll(Files("F0000042.TMP"), lines);
    Store().ImportOverview(server, 42, 1, count);
    Store().RunToIdle();
  }
  std::vector<const ARTICLE*> Oldest() {
    std::vector<const ARTICLE*> v;
    for (NodeRef r = Store().Index().Tail(); r; r = Store().Index().Node(r)->prev)
      v.push_back(&Store().Index().Node(r)->art);
    return v;
  }
  const ArticleNode* NodeById(const std::string& msgId) {
    for (NodeRef r = Store().Index().Tail(); r; r = Store().Index().Node(r)->prev)
      if (MessageIdOf(*Store().Index().Node(r)) == msgId) return Store().Index().Node(r);
    return nullptr;
  }
  const ARTICLE* ById(const std::string& msgId) {
    const ArticleNode* node = NodeById(msgId);
    return node ? &node->art : nullptr;
  }

  // Starts importing `count` lines of "post N" and returns once some of
  // them are merged and the rest are still being read.
  void StartBigImport(int count) {
    std::string lines;
    for (int i = 1; i <= count; ++i) lines += Line(i, "post " + std::to_string(i), "<p" + std::to_string(i) + "@x>");
    WriteAll(Files("F0000042.TMP"), lines);
    Store().ImportOverview(kA, 42, 1, 0);
    while (Store().Index().total == 0 && !Store().IsIdle()) platform::PumpMessages();
    ASSERT_GT(Store().Index().total, 0);
    ASSERT_FALSE(Store().IsIdle()) << "the import ended within one step";
  }

  RecordingServices services;
  std::unique_ptr<CKillFile> kill;
  std::unique_ptr<CGroups> groups;
  std::unique_ptr<Articles> store;
  std::vector<std::string> log;
};

TEST_F(OverviewImportTest, ThreeServersMergeAndTheFileIsConsumed) {
  std::string overview = Line(1, "pic.jpg (1/2)", "<a@x>") + Line(2, "pic.jpg (2/2)", "<b@x>");
  // The import shows as long work while it runs, and is gone when it is done.
  std::vector<std::string> seen;
  const int listener = AddWorkListener([&] {
    for (const WorkItem& w : CurrentWork()) seen.push_back(w.what + " " + std::to_string(w.total));
  });
  Import(kA, overview);
  RemoveWorkListener(listener);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().rfind("Importing headers of ", 0), 0u) << seen.front();
  EXPECT_EQ(seen.front().substr(seen.front().rfind(' ') + 1), std::to_string(overview.size()));
  EXPECT_TRUE(CurrentWork().empty());
  Import(kB, overview);
  Import(kC, Line(7, "pic.jpg (2/2)", "<b@x>"));
  std::vector<const ARTICLE*> all = Oldest();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(ById("a@x")->servers, kA | kB);
  EXPECT_EQ(ById("b@x")->servers, kA | kB | kC);
  EXPECT_EQ(ById("b@x")->part, 2);
  EXPECT_EQ(ById("b@x")->parts, 2);
  EXPECT_EQ(ById("a@x")->root, ById("b@x")->root);
  EXPECT_FALSE(FileExists(Files("F0000042.TMP")));
  // Saved at the end of the import.
  EXPECT_EQ(ParseArticleFile(Files("X0000005.DAT")).size(), 2u);
  EXPECT_FALSE(Store().Index().SaveWanted());
}

// The header fetch overlaps what is known: a killed article's line arrives
// again, in this run and after the store was closed and opened again.
TEST_F(OverviewImportTest, AKilledArticleStaysKilledWhenItsLineArrivesAgain) {
  const std::string overview = Line(1, "keep", "<k@x>") + Line(2, "Buy SPAM", "<s@x>") + Line(3, "keep too", "<t@x>");
  Import(kA, overview);
  KillRule rule;
  rule.fields.flags = KILL_SUBJECT | KILL_ENABLED;
  rule.fields.criteria = CritContains;
  rule.fields.action = KillKill;
  rule.fields.applyTo = ApplyAll;
  rule.SetTexts("spam", "");
  ASSERT_TRUE(Store().ClaimCommand(Articles::kCmdKillPosts));
  ASSERT_EQ(ApplyKillRule(Store(), rule), 1);
  Store().ReleaseCommand(Articles::kCmdKillPosts);
  Store().RunToIdle();
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    Import(kA, overview + Line(4, "new", "<n@x>"));
    EXPECT_EQ(Store().Index().total, 3);
    const ARTICLE* spam = ById("s@x");
    ASSERT_TRUE(spam);
    EXPECT_TRUE(IsHidden(*spam));
    store.reset();  // closed and opened again
  }
}

TEST_F(OverviewImportTest, BadLinesAreLoggedAndSkipped) {
  Import(kA, Line(1, "first", "<one@x>") + Line(2, "broken", "<two@x") + Line(3, "third", "<three@x>"));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("bad XOVER rec group 5: 2\tbroken\t", 0), 0u) << log[0];
  EXPECT_EQ(Oldest().size(), 2u);
  EXPECT_TRUE(ById("three@x"));
}

TEST_F(OverviewImportTest, DatesThatCannotBeReadBecomeNow) {
  Import(kA, Line(1, "undated", "<u@x>", "sometime"));
  const ARTICLE* a = ById("u@x");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->date, static_cast<std::uint32_t>(kNow));
  EXPECT_TRUE(a->flags & ART_BAD_DATE);
  EXPECT_NE(FormatRow(*NodeById("u@x"), {}).find("\t(bad date)\t"), std::string::npos);
}

TEST_F(OverviewImportTest, TheGroupCheckIsRecordedForTableServersOnly) {
  groups = std::make_unique<CGroups>();
  ASSERT_EQ(groups->SubscribeFromList(5, "alt.test", "", true), 1);
  Import(kB, Line(100, "s", "<p@x>") + Line(90, "s", "<q@x>") + Line(120, "s", "<r@x>") + "junk line\n", 777);
  GROUP* g = groups->FindGroup(5);
  ASSERT_TRUE(g);
  const int slot = KeySlot(kB);
  EXPECT_EQ(g->HighestRead[slot], 120) << "the last number processed";
  EXPECT_EQ(g->TotalPosts[slot], 777);
  EXPECT_TRUE(g->CarriedMask & kB);
  // A reserve server's lines are imported but its answer is not recorded.
  Import(0x80000003u, Line(500, "s", "<res@x>"), 9);
  EXPECT_TRUE(ById("res@x"));
  EXPECT_EQ(g->HighestRead[slot], 120);
}

// Lines the server was not asked for (numbers past 2^32, 2^63 - 1, 10^23,
// 0) are neither stored nor taken as the group's highest; one log line
// counts them.
TEST_F(OverviewImportTest, LinesOutsideTheAskedRangeAreDroppedAndCounted) {
  groups = std::make_unique<CGroups>();
  ASSERT_EQ(groups->SubscribeFromList(5, "alt.test", "", true), 1);
  std::string lines = Line(1, "s", "<n1@x>");
  for (const char* number : {"4294967296", "9223372036854775807", "100000000000000000000000", "0"})
    lines += std::string(number) + "\ts\tf\td\t<" + number + "@x>\t\t1\t1\n";
  lines += Line(2, "s", "<n2@x>") + Line(3, "s", "<n3@x>") + "9223372036854775807\ts\tf\td\t<last@x>\t\t1\t1\n";
  WriteAll(Files("F0000042.TMP"), lines);
  Store().ImportOverview(kB, 42, 1, 3, 1, 3);
  Store().RunToIdle();
  ASSERT_EQ(Oldest().size(), 3u);
  for (const char* id : {"n1@x", "n2@x", "n3@x"}) EXPECT_TRUE(ById(id)) << id;
  EXPECT_EQ(groups->FindGroup(5)->HighestRead[KeySlot(kB)], 3);
  EXPECT_EQ(std::count(log.begin(), log.end(), "Overview of alt.test: 5 lines numbered outside 1-3 dropped"), 1)
      << ::testing::PrintToString(log);
}

TEST_F(OverviewImportTest, AnyGarbageImportsWithoutFault) {
  std::mt19937 rng(42);
  std::string garbage;
  for (int i = 0; i < 300; ++i) {
    switch (rng() % 6) {
      case 0: {  // binary bytes, NULs included
        std::string b(rng() % 400, '\0');
        for (char& c : b) c = static_cast<char>(rng());
        garbage += b + "\n";
        break;
      }
      case 1:  // a 100 000-character line
        garbage += Line(i, std::string(100000, 'x'), "<long" + std::to_string(i) + "@x>");
        break;
      case 2:  // missing fields
        garbage += std::to_string(i) + "\tsubject only\n";
        break;
      case 3:  // duplicate numbers, the same message
        garbage += Line(7, "dup", "<dup@x>");
        break;
      case 4:  // a field longer than the whole piece buffer
        garbage += "9\t" + std::string(300000, '\t') + "\n";
        break;
      default:
        garbage += Line(i, "ok " + std::to_string(i), "<ok" + std::to_string(i) + "@x>", "", "\tXref: h a:1");
        break;
    }
  }
  garbage += "no line feed at the end";
  Import(kA, garbage);
  EXPECT_FALSE(log.empty());
  for (const std::string& l : log) EXPECT_LE(l.size(), std::strlen("bad XOVER rec group 5: ") + 256);
  std::size_t count = Oldest().size();
  EXPECT_GT(count, 10u);
  EXPECT_EQ(ParseArticleFile(Files("X0000005.DAT")).size(), count);
  // The 100 000-character subjects were kept at 253 characters.
  for (const ARTICLE* a : Oldest()) EXPECT_LE(a->subjectLen, 253);
}

TEST_F(OverviewImportTest, HeadModeIsRefused) {
  WriteAll(Files("F0000042.TMP"), Line(1, "s", "<a@x>"));
  Store().ImportOverview(kA, 42, 0, 0);
  Store().RunToIdle();
  EXPECT_EQ(BoxesWith("HEAD mode not supported"), 1);
  EXPECT_TRUE(Oldest().empty());
}

TEST_F(OverviewImportTest, RequestsWaitWhileTheStoreIsBusy) {
  WriteAll(Files("F0000042.TMP"), Line(1, "s", "<a@x>"));
  WriteAll(Files("F0000043.TMP"), Line(2, "t", "<b@x>"));
  store = std::make_unique<Articles>(5, kill.get());
  // Both arrive while the store is still loading; they run in order.
  store->ImportOverview(kA, 42, 1, 0);
  store->ImportOverview(kB, 43, 1, 0);
  EXPECT_FALSE(store->IsIdle());
  store->RunToIdle();
  EXPECT_EQ(Oldest().size(), 2u);
  EXPECT_FALSE(FileExists(Files("F0000043.TMP")));
}

TEST_F(OverviewImportTest, KillRulesAndFiltersJudgeNewHeaders) {
  KillRule spam;
  spam.fields.flags = KILL_SUBJECT | KILL_ENABLED;
  spam.fields.criteria = CritContains;
  spam.fields.action = KillKill;
  spam.fields.retain = RetainForever;
  spam.SetTexts("SPAM", "");
  kill->AddRule(spam);
  KillRule marker = spam;
  marker.fields.action = KillFetch;
  marker.fields.group = 5;
  marker.SetTexts("wanted", "");
  kill->AddRule(marker);
  Import(kA, Line(1, "buy spam now", "<s@x>") + Line(2, "wanted file", "<w@x>") +
                 Line(3, "crossposted", "<c@x>", "Tue, 14 Nov 2023 22:13:20 GMT",
                      "\tXref: news a:1 b:2 c:3 d:4 e:5 f:6 g:7 h:8 i:9 j:10 k:11 l:12"));
  EXPECT_FALSE(ById("s@x")) << "killed headers are not stored";
  const ARTICLE* w = ById("w@x");
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->flags & (ART_MARKED));
  EXPECT_TRUE(w->flags & ART_FETCH_QUEUED);
  ASSERT_EQ(services.fetches.size(), 1u);
  EXPECT_EQ(services.fetches[0].id, w->id);
  EXPECT_EQ(services.fetches[0].servers, kA);
  EXPECT_EQ(services.fetches[0].add, 1);
  // Without a configuration the cross-post limits are off.
  EXPECT_TRUE(ById("c@x"));
  EXPECT_EQ(kill->Rules()[0].fields.hits + kill->Rules()[1].fields.hits, 2u);
  EXPECT_FALSE(kill->IsChanged()) << "saved at the end of judging";
}

TEST_F(OverviewImportTest, ADuplicateOfAQueuedFetchOffersItsServer) {
  Import(kA, Line(1, "s", "<a@x>"));
  ArticleNode* node = Store().FindNode(1);
  ASSERT_TRUE(node);
  node->art.flags |= ART_FETCH_QUEUED;
  Import(kB, Line(9, "s", "<a@x>"));
  ASSERT_EQ(services.fetches.size(), 1u);
  EXPECT_EQ(services.fetches[0].servers, kB);
  EXPECT_EQ(services.fetches[0].add, 0) << "adds the server to the pending fetch";
}

// Lines spread over several batches keep their order: ids, fetches queued
// by a rule, bad lines logged; a header seen earlier in the same file is
// merged, not judged again, so its rule's hit is counted once.
TEST_F(OverviewImportTest, LinesOverManyBatchesKeepTheirOrderAndFollowUps) {
  const std::size_t wantedRule = kill->AddRule(SubjectRule(5, "wanted", KillFetch));
  const int count = 3 * static_cast<int>(OverviewReadAhead::kBatchLines) + 17;
  std::string lines;
  std::vector<std::string> expectLog, order;  // the distinct good headers in file order
  std::vector<std::string> wanted;
  for (int k = 1; k <= count; ++k) {
    const std::string n = std::to_string(k);
    if (k % 1000 == 0) {
      lines += Line(k, "broken " + n, "<b" + n + "@x");
      expectLog.push_back("bad XOVER rec group 5: " + n + "\tbroken " + n + "\t");
    } else if (k % 1500 == 0) {
      lines += Line(k, "wanted 7", "<m7@x>");  // line 7 again
    } else {
      const std::string subject = (k % 7 == 0 ? "wanted " : "post ") + n;
      lines += Line(k, subject, "<m" + n + "@x>");
      order.push_back("m" + n + "@x");
      if (k % 7 == 0) wanted.push_back(order.back());
    }
  }
  Import(kA, lines);
  ASSERT_EQ(Store().Index().total, static_cast<int>(order.size()));
  std::map<std::string, std::uint32_t> ids;
  for (NodeRef r = Store().Index().Head(); r; r = Store().Index().Node(r)->next)
    ids[std::string(MessageIdOf(*Store().Index().Node(r)))] = Store().Index().Node(r)->art.id;
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(ids[order[i]], i + 1) << order[i] << " is the article of its line";
  // The rule's fetches in line order; line 7's repeats offer their server
  // to its queued fetch.
  std::vector<std::uint32_t> fetched, offered;
  for (const RecordingServices::Fetch& f : services.fetches) (f.add ? fetched : offered).push_back(f.id);
  ASSERT_EQ(fetched.size(), wanted.size());
  for (std::size_t i = 0; i < wanted.size(); ++i) EXPECT_EQ(fetched[i], ids[wanted[i]]) << i;
  EXPECT_EQ(offered, std::vector<std::uint32_t>(2, ids["m7@x"]));
  EXPECT_EQ(kill->Rules()[wantedRule].fields.hits, wanted.size());
  ASSERT_EQ(log.size(), expectLog.size());
  for (std::size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i].rfind(expectLog[i], 0), 0u) << log[i];
}

// An import cut off while its lines are still being read (the store closed,
// or its articles deleted) leaves no thread of it running, and the next
// import runs as usual.
TEST_F(OverviewImportTest, AnImportCutOffLeavesNoThreadRunning) {
  const std::size_t before = ThreadCount();
  for (bool close : {false, true}) {
    SCOPED_TRACE(close ? "closed" : "articles deleted");
    StartBigImport(40000);
    EXPECT_GT(ThreadCount(), before);
    if (close)
      Store().Close();
    else
      EXPECT_EQ(Store().DeleteArticleData(), 0);
    EXPECT_EQ(ThreadCount(), before);
    store.reset();
    Import(kB, Line(1, "after", "<after@x>"));
    EXPECT_TRUE(ById("after@x"));
    EXPECT_EQ(ThreadCount(), before);
    EXPECT_EQ(Store().DeleteArticleData(), 0);
    store.reset();
  }
}

// A rule added while the lines are read ahead judges every line the store
// takes after that, though those were parsed before it came.
TEST_F(OverviewImportTest, ARuleAddedDuringTheImportJudgesTheLinesAfterIt) {
  const int count = 40000;
  StartBigImport(count);
  const int merged = Store().Index().total;
  const std::size_t rule = kill->AddRule(SubjectRule(0, "post", KillKill));
  Store().RunToIdle();
  EXPECT_EQ(Store().Index().total, merged);
  EXPECT_EQ(kill->Rules()[rule].fields.hits, static_cast<std::uint32_t>(count - merged));
}

// A work file that cannot be read ends its import with a log line rather
// than as if all its lines were in.
TEST_F(OverviewImportTest, AWorkFileThatCannotBeReadIsLogged) {
  groups = std::make_unique<CGroups>();
  ASSERT_EQ(groups->SubscribeFromList(5, "alt.test", "", true), 1);
  Store();
  ASSERT_TRUE(std::filesystem::create_directory(Files("F0000042.TMP")));  // opens, but reads fail
  Store().ImportOverview(kA, 42, 1, 0);
  Store().RunToIdle();
  EXPECT_EQ(std::count(log.begin(), log.end(), "Overview of alt.test: the lines after line 0 could not be read"), 1)
      << ::testing::PrintToString(log);
  EXPECT_EQ(Store().Index().total, 0);
  EXPECT_TRUE(Store().IsIdle());
}

// Two stores importing at once share the parsing threads: the second gets
// what the first left, at least one.
TEST_F(OverviewImportTest, ImportsAtTheSameTimeShareTheParsingThreads) {
  Articles other(6, kill.get());
  other.RunToIdle();
  const std::size_t before = ThreadCount();
  StartBigImport(40000);
  const std::size_t first = ThreadCount() - before;
  EXPECT_EQ(first, OverviewReadAhead::Available());
  WriteAll(Files("F0000043.TMP"), Line(1, "other", "<o1@x>") + Line(2, "other", "<o2@x>"));
  other.ImportOverview(kB, 43, 1, 0);
  EXPECT_EQ(ThreadCount() - before, first + 1);
  other.RunToIdle();
  Store().RunToIdle();
  EXPECT_EQ(ThreadCount(), before);
  EXPECT_EQ(other.Index().total, 2);
  EXPECT_EQ(Store().Index().total, 40000);
}

}  // namespace
