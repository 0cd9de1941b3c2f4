/*
 * Puts requests to an article store and checks what each one leaves behind. A test writes the
 * incoming file, makes the request, calls RunToIdle so that the queued work is finished, and then
 * looks at the node in memory, the index counts, the list and the article file X0000005.DAT. Nodes
 * are looked up again after each request. The last suite needs no ready-made store: there the
 * group table makes one through the factory and deletes its data along with the group.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ArticleFixture.h"
#include "core/ArticleStoreFactory.h"
#include "articles/Articles.h"
#include "articles/ArticleRow.h"
#include "foundation/FileIO.h"

namespace {

using namespace articletest;

// Two server ids, each a single bit of its own, so that a set of servers fits in one word. This is
// why a test can compare `expired` or `servers` with kA alone.
constexpr std::uint32_t kA = 0x40000000, kB = 0x20000000;

std::string Line(int number, const std::string& subject, const std::string& msgId) {
  return OverviewText(number, subject, msgId);
}

class ArticleRequestTest : public StoreTest {
protected:
  // The 42 handed to ImportOverview is the number in F0000042.TMP, so the lines must be on disk
  // before the request. RunToIdle completes the import, and callers can use Node() at once.
  void Import(std::uint32_t server, const std::string& lines) {
    WriteAll(Files("F0000042.TMP"), lines);
    store->ImportOverview(server, 42, 1, 0);
    store->RunToIdle();
  }
  ArticleNode* Node(std::uint32_t id) { return store->FindNode(id); }
  // Parses the file again at each call, so a check on Records() shows that a change was saved and
  // not just made in memory.
  std::vector<FileRecord> Records() { return ParseArticleFile(Files("X0000005.DAT")); }
};

TEST_F(ArticleRequestTest, AFetchedBodyForADeletedArticleUndeletesIt) {
  Import(kA, Line(1, "s", "<a@x>") + Line(2, "t", "<b@x>"));
  // The list is built and visible before the deletion so that ShownCount can follow the row: 1
  // after the deletion, 2 once the body is back.
  store->List().BuildList(false);
  store->List().SetVisible(true);
  store->DeleteArticle(1);
  store->RunToIdle();
  EXPECT_EQ(store->List().ShownCount(), 1) << "the deleted row left the list";
  WriteAll(Files("F0000050.TMP"), "Subject: s\n\nbody\n");
  // Only kA listed this article, but kB delivers the body, so `source` must become kB. The result
  // 1 ends in ART_LENGTH_WRONG; the -1 further down ends in ART_NO_BODY.
  store->BodyFetched(1, 50, kB, 1);
  store->RunToIdle();
  const ARTICLE& a = Node(1)->art;
  EXPECT_FALSE(a.flags & ART_DELETED);
  EXPECT_TRUE(a.flags & ART_LENGTH_WRONG);
  EXPECT_EQ(a.file, 50u);
  EXPECT_EQ(a.source, kB);
  EXPECT_EQ(store->Index().fetched, 1);
  EXPECT_EQ(store->Index().deleted, 0);
  EXPECT_TRUE(FileExists(Files("F0000050.TXT")));
  EXPECT_FALSE(FileExists(Files("F0000050.TMP")));
  EXPECT_EQ(store->List().ShownCount(), 2) << "the row reappears";
  // Article 1 is the second record in the file, hence index 1.
  EXPECT_EQ(Records()[1].file, 50u);
  // A body with a negative result is flagged as having none.
  WriteAll(Files("F0000051.TMP"), "x");
  store->BodyFetched(2, 51, kA, -1);
  store->RunToIdle();
  EXPECT_TRUE(Node(2)->art.flags & ART_NO_BODY);
  EXPECT_EQ(StateLetter(Node(2)->art), '0');
}

TEST_F(ArticleRequestTest, TheLastServerLosingTheBodyMakesItUnavailable) {
  Import(kA, Line(1, "s", "<a@x>"));
  // The same Message-ID from a second server joins the existing node, so node 1 now has two
  // servers that could supply its body.
  Import(kB, Line(9, "s", "<a@x>"));
  Node(1)->art.flags |= ART_FETCH_QUEUED | ART_MARKED;
  store->BodyMissing(1, kA);
  store->RunToIdle();
  EXPECT_FALSE(Node(1)->art.flags & ART_UNAVAILABLE) << "server B still has it";
  EXPECT_EQ(Node(1)->art.expired, kA);
  // A server the communications manager leaves out does not count.
  services.excluded = kB;
  // Server 0 adds no bit to `expired`; the call just makes the store judge again. kA has lost the
  // body and kB is excluded, so no server is left.
  store->BodyMissing(1, 0);
  store->RunToIdle();
  const ARTICLE& a = Node(1)->art;
  EXPECT_TRUE(a.flags & ART_UNAVAILABLE);
  EXPECT_FALSE(a.flags & (ART_FETCH_QUEUED | ART_MARKED));
  EXPECT_EQ(StateLetter(a), 'x');
  EXPECT_EQ(FormatRow(*Node(1), {{kA, 1}, {kB, 2}}).substr(0, 4), "-x\tx");
}

TEST_F(ArticleRequestTest, SetFlagsWritesOnlyWhenAStoredBitChanges) {
  Import(kA, Line(1, "s", "<a@x>"));
  std::vector<unsigned char> before = ReadAll(Files("X0000005.DAT"));
  store->SetFlags(1, ART_SELECTED, 0);  // list state only
  store->RunToIdle();
  EXPECT_TRUE(Node(1)->art.flags & ART_SELECTED);
  EXPECT_EQ(ReadAll(Files("X0000005.DAT")), before);
  // The second argument is the bits to set and the third the bits to clear. The mask on the saved
  // flags covers both, so one comparison proves that ART_DECODED went on and ART_SELECTED is not
  // in the file.
  store->SetFlags(1, ART_DECODED, ART_SELECTED);
  store->RunToIdle();
  EXPECT_EQ(Records()[0].flags & (ART_DECODED | ART_SELECTED), ART_DECODED);
  EXPECT_EQ(StateLetter(Node(1)->art), 'd');
}

TEST_F(ArticleRequestTest, DeleteArticleRemovesTheBody) {
  Import(kA, Line(1, "s", "<a@x>"));
  WriteAll(Files("F0000060.TMP"), "body");
  store->BodyFetched(1, 60, kA, 0);
  // Requested before the fetched body has been followed by RunToIdle, so the order counts: the
  // deletion has to find file 60 and remove it, or the .TXT and a fetched count of 1 would remain.
  store->DeleteArticle(1);
  store->RunToIdle();
  EXPECT_TRUE(Node(1)->art.flags & ART_DELETED);
  EXPECT_EQ(Node(1)->art.file, 0u);
  EXPECT_FALSE(FileExists(Files("F0000060.TXT")));
  EXPECT_EQ(store->Index().fetched, 0);
  EXPECT_EQ(store->Index().deleted, 1);
}

TEST_F(ArticleRequestTest, DeletingTheLastShownArticleHidesTheWindow) {
  Import(kA, Line(1, "s", "<a@x>"));
  store->ShowArticlesWindow();
  ASSERT_TRUE(store->List().Visible());
  store->DeleteArticle(1);
  store->RunToIdle();
  EXPECT_FALSE(store->List().Visible());
}

TEST_F(ArticleRequestTest, AWholeArticleBecomesAnArticleWithItsBody) {
  WriteAll(Files("F0000070.TMP"),
           "Path: x\nFrom: Poster <p@example.com>\nSubject: holiday.jpg (02/12)\n"
           "Message-ID: <whole@x>\nDate: 14 Nov 2023 22:13:20 GMT\nLines: 77\n"
           "References: <r1@x> <r2@x>\n\nbody line\n");
  store->ImportArticle(70, kB);
  store->RunToIdle();
  ArticleNode* n = Node(1);
  ASSERT_TRUE(n);
  const ARTICLE& a = n->art;
  EXPECT_EQ(std::string(MessageIdOf(*n)), "whole@x");
  EXPECT_EQ(std::string(SubjectOfArticle(*n)), "holiday.jpg (02/12)");
  EXPECT_EQ(std::string(FromOf(*n)), "Poster <p@example.com>");
  EXPECT_EQ(std::string(ReferencesOf(*n)), "<r1@x> <r2@x>");
  // Taken from the Lines header, not counted: the body has a single line. Part 2 of 12 likewise
  // comes from "(02/12)" in the subject.
  EXPECT_EQ(a.lines, 77u);
  EXPECT_EQ(a.part, 2);
  EXPECT_EQ(a.parts, 12);
  EXPECT_TRUE(a.flags & ART_MULTIPART);
  EXPECT_EQ(a.file, 70u);
  EXPECT_EQ(a.source, kB);
  // A whole article records where it came from in `source`, but no server has listed it yet, so
  // the set is empty until the overview below adds kA.
  EXPECT_EQ(a.servers, 0u);
  EXPECT_GT(a.bytes, 100u);
  EXPECT_TRUE(FileExists(Files("F0000070.TXT")));
  // The same message arriving in an overview later only adds its server.
  Import(kA, Line(3, "holiday.jpg (02/12)", "<whole@x>"));
  EXPECT_EQ(store->Index().NodeCount(), 1u);
  EXPECT_EQ(Node(1)->art.servers, kA);
}

TEST_F(ArticleRequestTest, AWholeArticleWithoutMessageIdGetsOneMadeUp) {
  WriteAll(Files("F0000071.TMP"), "From: a@b\nSubject: hello\n\nbody\n");
  store->ImportArticle(71, kA);
  store->RunToIdle();
  ArticleNode* n = Node(1);
  ASSERT_TRUE(n);
  char expect[32];
  std::snprintf(expect, sizeof expect, "NO.MSGID:%08lX", static_cast<unsigned long>(kNow));
  EXPECT_EQ(std::string(MessageIdOf(*n)), expect);
  EXPECT_TRUE(n->art.flags & ART_BAD_DATE);
  // Long values are cut to what the 8-bit lengths describe.
  WriteAll(Files("F0000072.TMP"), "Subject: " + std::string(600, 'q') + "\nMessage-ID: <long@x>\n\n");
  store->ImportArticle(72, kA);
  store->RunToIdle();
  // 255 is the most an 8-bit length can hold. Storing 600 uncut would leave 88 in the field, and
  // the length would no longer describe the text.
  EXPECT_EQ(Node(2)->art.subjectLen, 255);
  EXPECT_EQ(ParseArticleFile(Files("X0000005.DAT")).size(), 2u);
}

TEST_F(ArticleRequestTest, ClosingSavesWhatIsPending) {
  Import(kA, Line(1, "s", "<a@x>"));
  store->Index().header.flags |= HDR_REWRITE;
  // Set on the node directly and not through SetFlags, so only the save made by Close can bring
  // the bit to disk.
  Node(1)->art.flags |= ART_MARKED;
  store->Close();
  EXPECT_TRUE(ParseArticleFile(Files("X0000005.DAT")).at(0).flags & ART_MARKED);
}

TEST_F(ArticleRequestTest, AFailedSaveAtCloseAsksWhetherToTryAgain) {
  Import(kA, Line(1, "s", "<a@x>"));
  store->Index().header.flags |= HDR_REWRITE;
  // The files directory becomes a plain file: nothing can be written there.
  ASSERT_TRUE(QDir().rename("FILES", "FILES.away"));
  WriteAll("FILES", "not a directory");
  // Answers the one question with a retry. FILES is still a plain file, so the second attempt
  // fails too, and Close then ends without asking again: two errors, one question.
  ui.host.QueueConfirmReply({1, false});
  store->Close();
  int asked = 0;
  for (const auto& a : ui.host.asked) asked += a.code == 0x20049;
  EXPECT_EQ(asked, 1);
  EXPECT_GE(BoxesWith("Error"), 2) << "both attempts report their file error";
  EXPECT_TRUE(FileExists("FILES.away/X0000005.DAT")) << "the previous file is untouched";
  QDir().remove("FILES");
  QDir().rename("FILES.away", "FILES");
}

TEST_F(ArticleRequestTest, ACommandThatCannotHaveTheStoreGivesUp) {
  // With no time to wait, the claim fails at once while the import is unfinished. The setting is
  // static and shared by all stores, so it has to be put back afterwards.
  Articles::SetClaimWaitMs(0);
  WriteAll(Files("F0000042.TMP"), Line(1, "s", "<a@x>"));
  store->ImportOverview(kA, 42, 1, 0);  // runs its steps from the message loop
  EXPECT_FALSE(store->ClaimCommand(Articles::kCmdParts));
  Articles::SetClaimWaitMs(30000);
  bool unavailable = false;
  for (const auto& a : ui.host.asked) unavailable |= a.code == 0x41004A;
  EXPECT_TRUE(unavailable);
  // With time to wait, the command gets the store once the import ends.
  EXPECT_TRUE(store->ClaimCommand(Articles::kCmdParts));
  EXPECT_EQ(store->Index().NodeCount(), 1u);
  store->ReleaseCommand(Articles::kCmdParts);
}

}  // namespace

namespace {

using namespace articletest;

class StoreCacheTest : public TempDirTest {};

TEST_F(StoreCacheTest, TheGroupTableMakesItsStoresWithTheFactory) {
  // The factory is a global setting. It is in place before the group table exists and is cleared
  // after the inner block has destroyed the table.
  SetArticleStoreFactory(&ArticlesFactory());
  {
    CGroups groups;
    ASSERT_EQ(groups.SubscribeFromList(9, "alt.cache", "", true), 1);
    // The cast succeeds only if the factory really made an Articles object. The store is released
    // again before its group is deleted.
    auto* store = dynamic_cast<Articles*>(groups.AcquireStore(9, true, false));
    ASSERT_TRUE(store);
    store->RunToIdle();
    EXPECT_TRUE(store->IsLoaded());
    EXPECT_EQ(store->Group(), 9);
    groups.ReleaseStore(9);
    // Deleting the group deletes its article data.
    WriteAll(Files("X0000009.DAT"), "");
    ui.host.QueueConfirmReply({1, false});
    EXPECT_EQ(groups.DeleteGroup(9), 1);
    EXPECT_FALSE(FileExists(Files("X0000009.DAT")));
  }
  SetArticleStoreFactory(nullptr);
}

}  // namespace
