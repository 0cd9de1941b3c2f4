/*
 * Runs the article commands against a small store of group 5 and checks what they ask, which flags
 * and body files they leave and which fetches or posts they queue. The fixture builds the
 * configuration, the group table and then the store; Add puts articles straight into the index,
 * and Show builds the list so that rows can be clicked. Replies to confirmations have to be queued
 * before the command runs. The questions shown collect in ui.host.asked and the queued work in the
 * recording services, where the tests read both. Table-driven suites cover the single-article
 * commands and Cancel Post, separate tests the selections and list changes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "ArticleFixture.h"
#include "articles/ArticleCommands.h"
#include "articles/CancelMessage.h"
#include "articles/Subject.h"
#include "foundation/Config.h"
#include "foundation/FileIO.h"
#include "servers/GroupTable.h"

namespace {

using namespace articletest;

// Two server bits. Add gives an article both, so an expired mask of kA | kB means that no server
// is left to fetch it from.
constexpr std::uint32_t kA = 0x40000000, kB = 0x20000000;

// How an article starts.
struct Start {
  std::uint32_t flags = 0;
  std::uint32_t file = 0;
  std::uint32_t expired = 0;
  std::uint32_t source = 0;
};

// A small store of group 5 ("alt.test") with a configuration and a group
// table whose From address is the user's.
class CommandTest : public TempDirTest {
protected:
  void SetUp() override {
    TempDirTest::SetUp();
    config = std::make_unique<CConfig>();
    SetTheConfig(config.get());
    groups = std::make_unique<CGroups>();
    ASSERT_EQ(groups->SubscribeFromList(5, "alt.test", "", true), 1);
    // A copy of the record: the edits below reach the table only through StoreGroup.
    GROUP g = *groups->FindGroup(5);
    std::strcpy(g.FromAddress, "me@example.com");
    g.GroupFlags |= kGroupOwnFrom;
    ASSERT_EQ(groups->StoreGroup(g), 0);
    store = std::make_unique<Articles>(5);
    store->RunToIdle();
    // A static setting that outlives this store; TearDown sets 30000 so that the 200 ms do not
    // carry over into later tests.
    Articles::SetClaimWaitMs(200);
  }
  void TearDown() override {
    // The reverse of SetUp: the store goes before the group table and configuration it was built
    // after, and the global pointer is cleared before the configuration it points to is destroyed.
    store.reset();
    groups.reset();
    SetTheConfig(nullptr);
    config.reset();
    Articles::SetClaimWaitMs(30000);
    TempDirTest::TearDown();
  }

  // The counter names and dates the article: the first is m1@x, "article 1", date 1001. Later ones
  // are newer and come further down the list, so the first one added is row 0 in the tests.
  ArticleNode* Add(const Start& s, const std::string& from = "poster@example.com") {
    const std::string msgId = "m" + std::to_string(++made) + "@x";
    const std::string subject = "article " + std::to_string(made);
    // Message-id, references, subject and From, parted by tabs. The references are empty, hence
    // the two tabs in a row and a refsLen left at 0; the other lengths must match these pieces
    // exactly.
    const std::string text = msgId + "\t\t" + subject + "\t" + from;
    ARTICLE h{};
    h.date = 1000 + made;
    h.servers = kA | kB;
    h.msgIdLen = static_cast<std::uint8_t>(msgId.size());
    h.subjectLen = static_cast<std::uint8_t>(subject.size());
    h.fromLen = static_cast<std::uint8_t>(from.size());
    h.hash = Crc16(msgId.data(), msgId.size());
    ArticleNode* node = store->Index().Insert(kA | kB, h, text).node;
    ARTICLE& a = node->art;
    a.expired = s.expired;
    a.source = s.source;
    // Deleting goes through the index, which keeps a count of deleted articles; the other bits
    // carry no such step here and are set directly below.
    if (s.flags & ART_DELETED) store->Index().MarkDeleted(node);
    a.flags |= s.flags & ~ART_DELETED;
    if (s.file) {
      a.file = s.file;
      // The file number was written past the index, so its count of fetched bodies has to be
      // raised by hand; the refetch test compares that count.
      ++store->Index().fetched;
      WriteAll(store->Index().BodyPath(s.file), "Subject: x\r\n\r\nbody\r\n");
    }
    return node;
  }
  // Rows exist only once the list is built, so articles are added before this call and rows
  // selected after it.
  void Show() {
    store->List().BuildList(false);
    store->List().SetVisible(true);
  }
  // The first click passes false and starts a new selection, the later ones pass true and add to
  // it. {1, 0} therefore leaves both rows selected, whatever was selected before.
  void SelectRows(std::initializer_list<int> rows) {
    bool first = true;
    for (int r : rows) {
      store->List().LeftButtonDown(r, !first);
      first = false;
    }
  }
  int Asked(int code) const {
    int n = 0;
    for (const auto& a : ui.host.asked) n += a.code == code;
    return n;
  }
  // Queues one reply for a question still to come: 1 accepts, 0 refuses and -1 cancels.
  void Answer(int result) { ui.host.QueueConfirmReply({result, false}); }

  std::unique_ptr<CConfig> config;
  std::unique_ptr<CGroups> groups;
  // Installs itself when the fixture is constructed and is removed after TearDown, so the store
  // has it for its whole life.
  RecordingServices services;
  std::unique_ptr<Articles> store;
  int made = 0;
};

// One command on one selected article: its questions, the flags it leaves,
// the body file and the fetches it queues.
struct CommandCase {
  const char* name;
  std::function<void(Articles&)> command;
  Start before;
  std::vector<int> answers;
  // With 0 the test demands that nothing at all was asked; otherwise this code must have come up
  // exactly once.
  int asked;                    // the confirmation shown, or 0
  std::uint32_t flagsAfter;     // the stored bits of interest afterwards
  bool bodyAfter;
  std::uint32_t expiredAfter;
  // 1 stands for a newly queued fetch; 0 is what Unexpire passes when the article's fetch is
  // already queued and only gains servers.
  std::vector<int> fetchAdds;   // the add value of each fetch queued
};

class OneArticleCommand : public CommandTest, public ::testing::WithParamInterface<CommandCase> {};

// The bits the cases compare. Others, such as the selection, may change without failing a case.
constexpr std::uint32_t kBits = ART_DELETED | ART_FETCH_QUEUED | ART_MARKED | ART_UNAVAILABLE | ART_DECODED |
                                ART_NO_BODY;

TEST_P(OneArticleCommand, QuestionsFlagsBodiesAndFetches) {
  const CommandCase& c = GetParam();
  Add({});  // a neighbour, so that deleting one article does not empty the group
  ArticleNode* node = Add(c.before);
  // Writes the store file before the command runs, since the last step reads the records back from
  // disk.
  ASSERT_EQ(store->Index().SaveNow(), 0);
  // Taken now, because a command that removes the body also clears the file number the path is
  // made from.
  const std::string body = node->art.file ? store->Index().BodyPath(node->art.file) : std::string();
  // A deleted article has a row only while deleted ones are shown, and the case needs node->row to
  // select it.
  store->List().SetShowDeleted((c.before.flags & ART_DELETED) != 0);
  Show();
  store->List().ScrollList(ArticleListModel::ToTop);
  SelectRows({node->row});
  for (int a : c.answers) Answer(a);
  c.command(*store);
  // Lets the store finish what the command left pending before anything is checked.
  store->RunToIdle();
  const ARTICLE& a = node->art;
  if (c.asked)
    EXPECT_EQ(Asked(c.asked), 1) << "asked " << std::hex << c.asked;
  else
    EXPECT_TRUE(ui.host.asked.empty()) << ui.host.asked.front().code;
  EXPECT_EQ(a.flags & kBits, c.flagsAfter) << std::hex << a.flags;
  EXPECT_EQ(a.file != 0, c.bodyAfter);
  if (!body.empty()) {
    EXPECT_EQ(FileExists(body), c.bodyAfter);
  }
  EXPECT_EQ(a.expired, c.expiredAfter);
  std::vector<int> adds;
  for (const auto& f : services.fetches) {
    adds.push_back(f.add);
    // The neighbour must not be fetched, only the selected article.
    EXPECT_EQ(f.id, a.id);
    EXPECT_EQ(f.group, 5);
  }
  EXPECT_EQ(adds, c.fetchAdds);
  EXPECT_EQ(store->OperationMask(), 0u) << "every bit released";
  // What the records say on disk agrees with memory (the low byte is the
  // list's state of this run).
  for (const FileRecord& r : ParseArticleFile(Files("X0000005.DAT")))
    if (r.id == a.id) {
      EXPECT_EQ(r.flags & kBits & ~ART_LIST_BITS, c.flagsAfter & ~ART_LIST_BITS);
    }
}

// These wrappers give the commands one signature, so that a table can hold them.
const auto kFetch = [](Articles& s) { FetchCommand(s); };
const auto kRefetch = [](Articles& s) { RefetchCommand(s); };
const auto kDelete = [](Articles& s) { DeleteCommand(s); };
const auto kDeleteKey = [](Articles& s) { DeleteKeyCommand(s); };
const auto kUndelete = [](Articles& s) { UndeleteCommand(s); };
const auto kUnexpire = [](Articles& s) { UnexpireCommand(s); };
const auto kMark = [](Articles& s) { MarkCommand(s); };
// Also checks that no article is returned, so it suits only cases where the selected article has
// no body to read.
const auto kRead = [](Articles& s) { EXPECT_EQ(ReadCommand(s), nullptr); };

// As an example, FetchOfOneFetchedArticleAsksAndFetchesAgain starts with ART_DECODED and body file
// 7 and answers 1 to question 0x20038. Of the compared bits only ART_FETCH_QUEUED may remain, the
// file must be gone and one fetch with add value 1 queued. Its refused twin answers 0 and keeps
// the body.
INSTANTIATE_TEST_SUITE_P(
    Commands, OneArticleCommand,
    ::testing::Values(
        CommandCase{"FetchQueuesAMissingBody", kFetch, {}, {}, 0, ART_FETCH_QUEUED, false, 0, {1}},
        CommandCase{"FetchPassesOverAnArticleEveryServerExpired", kFetch, {0, 0, kA | kB}, {}, 0, 0, false, kA | kB, {}},
        CommandCase{"FetchOfOneFetchedArticleAsksAndFetchesAgain", kFetch, {ART_DECODED, 7}, {1}, 0x20038,
                    ART_FETCH_QUEUED, false, 0, {1}},
        CommandCase{"FetchAgainRefused", kFetch, {0, 7}, {0}, 0x20038, 0, true, 0, {}},
        CommandCase{"FetchOfADeletedArticleUndeletesIt", kFetch, {ART_DELETED | ART_NO_BODY}, {}, 0,
                    ART_FETCH_QUEUED, false, 0, {1}},
        CommandCase{"RefetchRemovesTheBodyAndAsksAgain", kRefetch, {ART_DECODED, 7}, {1}, 0x22004C,
                    ART_FETCH_QUEUED, false, 0, {1}},
        CommandCase{"RefetchRefused", kRefetch, {0, 7}, {0}, 0x22004C, 0, true, 0, {}},
        CommandCase{"DeleteRemovesTheBodyAndTheQueuedMark", kDelete, {ART_FETCH_QUEUED, 7}, {}, 0, ART_DELETED, false,
                    0, {}},
        CommandCase{"DeleteKeyAsksFirst", kDeleteKey, {}, {1}, 0x20030, ART_DELETED, false, 0, {}},
        CommandCase{"DeleteKeyRefused", kDeleteKey, {}, {0}, 0x20030, 0, false, 0, {}},
        CommandCase{"UndeleteClearsTheMarks", kUndelete, {ART_DELETED | ART_MARKED | ART_UNAVAILABLE | ART_FETCH_QUEUED, 0, 0, kA},
                    {}, 0, 0, false, 0, {}},
        CommandCase{"UndeleteLeavesAnArticleThatIsNotDeleted", kUndelete, {ART_MARKED, 0, 0, kA}, {}, 0, ART_MARKED,
                    false, 0, {}},
        CommandCase{"UnexpireAddsTheServersToAQueuedFetch", kUnexpire, {ART_FETCH_QUEUED | ART_UNAVAILABLE, 0, kA},
                    {}, 0, ART_FETCH_QUEUED, false, 0, {0}},
        CommandCase{"UnexpireWithoutAQueuedFetchQueuesNothing", kUnexpire, {0, 0, kB}, {}, 0, 0, false, 0, {}},
        CommandCase{"MarkAnArticleWithoutABody", kMark, {}, {}, 0, ART_MARKED, false, 0, {}},
        CommandCase{"MarkLeavesAnArticleWithABody", kMark, {0, 7}, {}, 0, 0, true, 0, {}},
        CommandCase{"ReadOfAQueuedFetchOnlySaysSo", kRead, {ART_FETCH_QUEUED}, {}, 0x1003D, ART_FETCH_QUEUED, false,
                    0, {}},
        CommandCase{"ReadWithoutABodyOffersTheFetch", kRead, {}, {1}, 0x20031, ART_FETCH_QUEUED, false, 0, {1}},
        CommandCase{"ReadWithoutABodyRefused", kRead, {}, {0}, 0x20031, 0, false, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandTest, ReadReturnsTheFirstSelectedArticleWithABody) {
  Add({});
  ArticleNode* withBody = Add({0, 9});
  Show();
  SelectRows({1, 0});
  Answer(0);
  EXPECT_EQ(ReadCommand(*store), nullptr) << "list order, not click order: row 0 has no body";
  EXPECT_EQ(Asked(0x20031), 1);
  // Cleared so that the last check sees only what the second command asks.
  ui.host.asked.clear();
  SelectRows({1});
  EXPECT_EQ(ReadCommand(*store), withBody);
  EXPECT_TRUE(ui.host.asked.empty());
}

TEST_F(CommandTest, CommandsWithNothingSelectedSayWhichCommand) {
  Add({});
  Show();
  const struct {
    std::function<void(Articles&)> command;
    const char* name;
    int code;
  } cases[] = {{kFetch, "fetch", 0x410047},  {kDelete, "delete", 0x410047}, {kUndelete, "undelete", 0x410047},
               {kUnexpire, "unexpire", 0x410047}, {kMark, "mark", 0x410047}, {kRead, "read", 0x410047},
               {[](Articles& s) { EXPECT_EQ(QueryCommand(s), nullptr); }, "query", 0x410047},
               {kDeleteKey, "", 0x41003C}, {kRefetch, "", 0x41004D},
               {[](Articles& s) { EXPECT_EQ(CancelPostCommand(s), 0); }, "CANCEL", 0x410047}};
  for (const auto& c : cases) {
    ui.host.asked.clear();
    c.command(*store);
    // Must stop the test on failure, because the next checks read the first entry.
    ASSERT_EQ(ui.host.asked.size(), 1u) << c.name;
    EXPECT_EQ(ui.host.asked[0].code, c.code) << c.name;
    // An empty name marks a command that is told apart by a code of its own; its caption is not
    // compared.
    if (*c.name) {
      EXPECT_EQ(ui.host.asked[0].caption, c.name);
    }
    // The early return must give back the command's claim too, or the next command in the loop
    // would meet it.
    EXPECT_EQ(store->OperationMask(), 0u);
  }
  EXPECT_TRUE(services.fetches.empty());
}

// A single fetched article brings up a question, but with two selected the ones that have bodies
// are passed over silently.
TEST_F(CommandTest, FetchOfTwoFetchedArticlesAsksNothing) {
  Add({0, 7});
  Add({0, 8});
  Show();
  SelectRows({0, 1});
  FetchCommand(*store);
  EXPECT_TRUE(ui.host.asked.empty());
  EXPECT_TRUE(services.fetches.empty());
}

// The count starts at 1 from the first article. Refetching row 1, which has no body, queues a
// fetch and leaves it at 1; refetching row 0 removes a body and brings it to 0.
TEST_F(CommandTest, RefetchOfAnArticleWithoutABodyLeavesTheFetchedCount) {
  Add({0, 7});
  Add({});
  Show();
  SelectRows({1});
  Answer(1);
  RefetchCommand(*store);
  EXPECT_EQ(store->Index().fetched, 1);
  EXPECT_EQ(services.fetches.size(), 1u);
  SelectRows({0});
  Answer(1);
  RefetchCommand(*store);
  EXPECT_EQ(store->Index().fetched, 0);
}

// Deleted articles are not shown here, so deleting both leaves no row, while the index still
// counts them.
TEST_F(CommandTest, DeletingTheLastShownArticlesHidesTheWindow) {
  Add({});
  Add({});
  Show();
  SelectRows({0, 1});
  DeleteCommand(*store);
  EXPECT_FALSE(store->List().Visible());
  EXPECT_EQ(store->Index().deleted, 2);
}

TEST_F(CommandTest, DeleteTakesRowsOutOfTheListUnlessDeletedAreShown) {
  for (int i = 0; i < 4; ++i) Add({});
  Show();
  SelectRows({1});
  DeleteCommand(*store);
  EXPECT_EQ(store->List().ShownCount(), 3);
  EXPECT_EQ(store->List().StatusText(), "   3 Shown, 1 Deleted, 4 Total Articles");
  ShowDeletedCommand(*store);
  EXPECT_EQ(store->List().ShownCount(), 4);
  EXPECT_STREQ(store->List().ShowDeletedButtonText(), "Hide Deleted");
  // A different article from the one deleted above, so the deleted count goes from 1 to 2.
  SelectRows({2});
  DeleteCommand(*store);
  EXPECT_EQ(store->List().ShownCount(), 4) << "the row stays, shown as deleted";
  EXPECT_EQ(store->Index().deleted, 2);
}

// The deleted article lies between the other two, so showing it moves the selected one from row 1
// to row 2. The selection has to follow the article and not the row number.
TEST_F(CommandTest, ShowDeletedKeepsTheSelection) {
  Add({});
  Add({ART_DELETED});
  Add({});
  Show();
  SelectRows({1});
  ShowDeletedCommand(*store);
  EXPECT_EQ(store->List().SelectedCount(), 1);
  EXPECT_EQ(store->OperationMask(), 0u);
}

TEST_F(CommandTest, QueryGivesTheFirstSelectedArticle) {
  Add({});
  ArticleNode* second = Add({});
  Show();
  SelectRows({1});
  EXPECT_EQ(QueryCommand(*store), second);
  EXPECT_EQ(store->OperationMask(), 0u);
}

TEST_F(CommandTest, PostNeedsAFromAddress) {
  EXPECT_TRUE(PostCommand(*store));
  GROUP g = *groups->FindGroup(5);
  g.FromAddress[0] = 0;
  ASSERT_EQ(groups->StoreGroup(g), 0);
  // Entry 0 of the table is emptied as well, so that neither record can supply an address. The
  // command then opens a dialog, and cancelling it makes the command return false.
  GROUP d = *groups->GroupAt(0);
  d.FromAddress[0] = 0;
  ASSERT_EQ(groups->StoreGroup(d), 0);
  ui.host.QueueDialog([](platform::DialogModel&) { return platform::IdCancel; });
  EXPECT_FALSE(PostCommand(*store));
}

// Cancel Post: who may cancel, the question, the file and its queueing.
struct CancelCase {
  const char* name;
  const char* from;
  int selected;
  std::vector<int> answers;
  // The confirmation 0x20032 for the user's own single post, or the message that turns the command
  // down.
  int asked;
  bool written;
};

class CancelCommand : public CommandTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelCommand, OnlyTheUsersOwnSinglePostAfterAYes) {
  const CancelCase& c = GetParam();
  for (int i = 0; i < c.selected; ++i) Add({}, c.from);
  Show();
  if (c.selected == 1) SelectRows({0});
  if (c.selected == 2) SelectRows({0, 1});
  for (int a : c.answers) Answer(a);
  // The result is the number of the file written, or 0 when nothing was. The same number must be
  // queued for posting and names the file read back below.
  const long number = CancelPostCommand(*store);
  EXPECT_EQ(Asked(c.asked), 1);
  EXPECT_EQ(number != 0, c.written);
  EXPECT_EQ(store->OperationMask(), 0u);
  if (!c.written) {
    EXPECT_TRUE(services.posts.empty());
    return;
  }
  ASSERT_EQ(services.posts, std::vector<std::int32_t>{static_cast<std::int32_t>(number)});
  const auto bytes = ReadAll(MakeNumberedFileName("FILES", number, "PST", 'F'));
  const std::string text(bytes.begin(), bytes.end());
  // rfind with position 0 matches only at the very start. The first article is m1@x, so the cancel
  // message gets the id cancel.m1@x.
  EXPECT_EQ(text.rfind("IHAVE <cancel.m1@x>\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("\r\nControl: cancel <m1@x>\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nNewsgroups: alt.test\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nFrom: me@example.com\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n\r\nSubject: article 1\r\n"), std::string::npos);
  EXPECT_EQ(ui.host.asked.back().text, "article 1") << "the question names the subject";
}

// The second case differs from the stored address by a display name and by capitals in the host,
// and still counts as the user's own.
INSTANTIATE_TEST_SUITE_P(
    Cancel, CancelCommand,
    ::testing::Values(CancelCase{"OwnBareAddress", "me@example.com", 1, {1}, 0x20032, true},
                      CancelCase{"OwnWithDisplayName", "\"Me Myself\" <me@Example.COM>", 1, {1}, 0x20032, true},
                      CancelCase{"OwnButRefused", "me@example.com", 1, {0}, 0x20032, false},
                      CancelCase{"SomeoneElses", "you@example.com", 1, {}, 0x41003F, false},
                      CancelCase{"TwoSelected", "me@example.com", 2, {}, 0x41003E, false}),
    [](const auto& info) { return std::string(info.param.name); });

// With one body present and two missing, cancelling returns and queues nothing, refusing returns
// the one body, and accepting also queues two fetches.
TEST_F(CommandTest, PrepareBodiesAsksOnceAndCancelQueuesNothing) {
  ArticleNode* withBody = Add({0, 7});
  Add({});
  Add({});
  Show();
  const struct {
    int answer;
    std::size_t bodies;
    std::size_t fetches;
  } cases[] = {{-1, 0, 0}, {0, 1, 0}, {1, 1, 2}};
  for (const auto& c : cases) {
    ui.host.asked.clear();
    services.fetches.clear();
    SelectRows({0, 1, 2});
    Answer(c.answer);
    // PrepareBodies is called here without the command around it, so the test claims and releases
    // the operation itself.
    ASSERT_TRUE(store->ClaimCommand(kCmdManualOrSave));
    const auto bodies = PrepareBodies(*store, "save");
    store->ReleaseCommand(kCmdManualOrSave);
    EXPECT_EQ(bodies.size(), c.bodies) << c.answer;
    if (!bodies.empty()) {
      EXPECT_EQ(bodies[0], withBody);
    }
    EXPECT_EQ(services.fetches.size(), c.fetches) << c.answer;
    EXPECT_EQ(Asked(0x30045), 1);
    EXPECT_EQ(ui.host.asked[0].caption, "save");
    // Takes the queued marks off again, so that the next case starts from the same articles.
    for (NodeRef r : store->List().Shown()) store->Index().Node(r)->art.flags &= ~ART_FETCH_QUEUED;
  }
}

}  // namespace
