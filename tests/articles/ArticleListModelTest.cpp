/*
 * Checks how articles become rows of text and how the article list reacts to clicks, scrolling,
 * inserts, deletes and commands. The first tests format in-memory articles without a store; the
 * rest put articles straight into a store's index and read back the list model, the article flags
 * and the questions recorded by the test host. Selection is held as a flag on each article, so
 * several tests compare those flags with the model's own count. Rows exist only after BuildList or
 * ShowArticlesWindow, so articles are added first and clicked afterwards. Replies and dialog
 * handlers are queued before the command that uses them up.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "ArticleFixture.h"
#include "articles/Articles.h"
#include "articles/ArticleRow.h"
#include "articles/KillPosts.h"
#include "articles/KillDialogs.h"
#include "articles/PartsCommand.h"
#include "articles/Subject.h"
#include "foundation/Utils.h"

namespace {

using namespace articletest;

// Each mask has one bit of its own, so masks can be combined with | and matched against the mask
// of a ServerSlot.
constexpr std::uint32_t kA = 0x40000000, kB = 0x20000000, kC = 0x10000000;

// An article in memory for the row tests: fixed fields and its text.
struct Art {
  ArticleNode node{};
  std::string text;
  ARTICLE& a() { return node.art; }
  Art(const std::string& subject, const std::string& from, std::uint32_t flags = 0) {
    a().date = 1700000000;
    a().lines = 42;
    a().flags = flags;
    // Counts the characters of "m@x" in the text built below; the lengths and the text have to
    // change together.
    a().msgIdLen = 3;
    // Lengths are kept in eight bits: a subject of 256 characters would be stored as length 0, so
    // test texts stay at 255 or less.
    a().subjectLen = static_cast<std::uint8_t>(subject.size());
    a().fromLen = static_cast<std::uint8_t>(from.size());
    text = "m@x\t\t" + subject + "\t" + from;
    // The node borrows the buffer of this object's string, so the Art must outlive every use of
    // the node, and text must not be reassigned afterwards.
    node.text = text.data();
  }
};

TEST(ArticleRow, StateLetters) {
  struct Case {
    std::uint32_t flags;
    std::uint32_t file;
    char letter;
  };
  const Case cases[] = {
      {0, 0, ' '},
      {ART_DELETED, 0, 'D'},
      {ART_MARKED | ART_DELETED, 0, 'M'},
      {ART_FETCH_QUEUED | ART_MARKED, 0, 'F'},
      {ART_UNAVAILABLE | ART_FETCH_QUEUED, 0, 'x'},
      {ART_MARKED, 7, 'X'},
      {ART_DECODED, 7, 'd'},
      {ART_LENGTH_WRONG, 7, 'L'},
      {ART_LENGTH_WRONG | ART_DECODED, 7, 'l'},
      {ART_INCOMPLETE | ART_LENGTH_WRONG, 7, 'I'},
      {ART_INCOMPLETE | ART_DECODED, 7, 'i'},
      {ART_LENGTH_WRONG2 | ART_INCOMPLETE, 7, 'H'},
      {ART_LENGTH_WRONG2 | ART_DECODED, 7, 'h'},
      {ART_NO_BODY | ART_LENGTH_WRONG2, 7, '0'},
      {ART_DECODING | ART_NO_BODY | ART_DECODED, 7, '%'},
  };
  for (const Case& c : cases) {
    Art art("s", "f", c.flags);
    art.a().file = c.file;
    // Flags are printed in hex on failure, since the cases differ only in bits, file number and
    // letter.
    EXPECT_EQ(StateLetter(art.a()), c.letter) << std::hex << c.flags;
  }
}

TEST(ArticleRow, ColumnsAndWidths) {
  Art art(std::string(100, 's'), std::string(40, 'f'));
  ARTICLE& a = art.a();
  a.servers = kA | kB | kC;
  a.expired = kB;
  a.source = kC;
  // Slots 0, 1 and 3 (slot 2 deleted): the source letter counts deleted slots.
  std::vector<ServerSlot> servers = {{kA, 0}, {kB, 1}, {kC, 3}, {0x08000000, 4}};
  std::string row = FormatRow(art.node, servers);
  char date[64];
  FormatShortDateTime(a.date, date);
  // One character per server slot: x for kA, - for kB because it has expired there, D for the
  // source kC, ? for the server without the article. D is the letter of slot 3 counted from A;
  // counting list positions would give C. The state column is a blank, 42 is padded to five
  // places, and the subject and poster are cut from 100 to 78 and from 40 to 30 characters.
  EXPECT_EQ(row, std::string("x-D?\t \t") + date + "\t   42\t" + std::string(78, 's') + " \t" + std::string(30, 'f'));
  // A body from a reserve server shows the source mask itself.
  a.source = 0x80000005u;
  // Nine characters are the eight hex digits of the mask and the tab that ends the column.
  EXPECT_EQ(FormatRow(art.node, servers).substr(0, 9), "80000005\t");
}

TEST(ArticleRow, TabStopsAndStatusLine) {
  EXPECT_EQ(ArticleTabStops(3, 6).front(), 8 * 6);
  EXPECT_EQ(ArticleTabStops(10, 6).front(), 11 * 6);
  // A character width of 1 gives the stops in characters. The subject starts at 29, and a full 78
  // characters with the blank after it end at 108, just short of the last stop at 109.
  EXPECT_EQ(ArticleTabStops(3, 1), (std::vector<int>{8, 10, 22, 29, 59, 69, 79, 89, 99, 109}));
  EXPECT_EQ(StatusLine(0, 0, 0, 0, 0), "0 Total Articles");
  // The arguments run total, deleted, fetched, shown, selected, which is not the order of the
  // text. Counts of zero are left out, so all zeros leave just the total.
  EXPECT_EQ(StatusLine(12, 2, 3, 10, 1), "  10 Shown, 3 Fetched, 2 Deleted, 1 Selected, 12 Total Articles");
}

// A store with articles made directly through the index.
class ListTest : public StoreTest {
protected:
  // Builds the fixed header and the tab-separated text by hand, then derives the part fields from
  // the subject as parsed, so "post.zip (2/4)" is enough to make a part. The returned node gives
  // tests access to its row and flags.
  ArticleNode* Add(std::uint32_t date, const std::string& subject, std::uint32_t flags = 0,
                   std::uint32_t servers = kA) {
    // A fresh message id per call keeps two articles with the same subject apart, which the test
    // of duplicate parts needs.
    std::string msgId = "m" + std::to_string(++made) + "@x";
    std::string text = msgId + "\t\t" + subject + "\tposter";
    ARTICLE h{};
    h.date = date;
    h.servers = servers;
    h.flags = flags;
    h.msgIdLen = static_cast<std::uint8_t>(msgId.size());
    h.subjectLen = static_cast<std::uint8_t>(subject.size());
    h.fromLen = 6;
    h.hash = Crc16(msgId.data(), msgId.size());
    SubjectParse p;
    ParseSubject(subject, p);
    PartFields pf = OverviewPartFields(p);
    // Added to the flags already there, so a caller's ART_DELETED survives the part flags.
    h.flags |= pf.flags;
    h.part = pf.part;
    h.parts = pf.parts;
    h.root = pf.root;
    return store->Index().Insert(servers, h, text).node;
  }
  // Dates rise by one from 1000, so in a list that runs oldest first row i shows "article i".
  void Fill(int n) {
    for (int i = 0; i < n; ++i) Add(1000 + static_cast<std::uint32_t>(i), "article " + std::to_string(i));
  }
  // Looked up on each call because some tests replace the store, which would leave a kept
  // reference dangling.
  ArticleListModel& List() { return store->List(); }
  // The row counts through the whole shown list, not the page in the control, and must be below
  // ShownCount().
  std::string SubjectAt(int row) {
    return std::string(SubjectOfArticle(*store->Index().Node(List().Shown()[static_cast<std::size_t>(row)])));
  }
  // Counts from the start of the test, so a second command that asks the same question raises the
  // number further.
  int Asked(int code) const {
    int n = 0;
    for (const auto& a : ui.host.asked) n += a.code == code;
    return n;
  }

  // Runs on when a test replaces the store, so new ids cannot repeat those already on file.
  int made = 0;
};

TEST_F(ListTest, TheListRunsOldestFirstAndHoldsOnePage) {
  Fill(50);
  Add(5000, "deleted", ART_DELETED);
  List().SetPage(20);
  List().BuildList(false);
  EXPECT_EQ(List().ShownCount(), 50);
  EXPECT_EQ(SubjectAt(0), "article 0");
  EXPECT_EQ(List().ControlCount(), 20);
  int inControl = 0;
  // Walks every article in the index, not just the shown ones, so a flag left behind on an article
  // outside the page would be counted too.
  for (NodeRef r = store->Index().Head(); r; r = store->Index().Node(r)->next)
    inControl += (store->Index().Node(r)->art.flags & ART_IN_LISTBOX) != 0;
  EXPECT_EQ(inControl, 20);
  EXPECT_EQ(List().StatusText(), "  50 Shown, 1 Deleted, 51 Total Articles");
  // Showing deleted articles lists it too, keeping the selection.
  List().LeftButtonDown(3, false);
  List().SetShowDeleted(true);
  List().BuildList(true);
  EXPECT_EQ(List().ShownCount(), 51);
  EXPECT_EQ(List().SelectedCount(), 1);
  EXPECT_STREQ(List().ShowDeletedButtonText(), "Hide Deleted");
}

TEST_F(ListTest, Scrolling) {
  for (int i = 0; i < 500; ++i) Add(1000 + static_cast<std::uint32_t>(i), "a" + std::to_string(i));
  List().SetPage(20);
  List().BuildList(false);
  struct Step {
    int code, position, top;
  };
  // The steps build on one another. With 500 rows and a page of 20 the top can be 0 to 480, so
  // thumb position 50 of 100 gives 240; a line down makes 241 and a page up 221. At either end
  // further steps stay put.
  const Step steps[] = {{ArticleListModel::Thumb, 100, 480}, {ArticleListModel::Thumb, 50, 240},
                        {ArticleListModel::LineDown, 0, 241}, {ArticleListModel::PageUp, 0, 221},
                        {ArticleListModel::ToTop, 0, 0},       {ArticleListModel::LineUp, 0, 0},
                        {ArticleListModel::ToBottom, 0, 480},  {ArticleListModel::PageDown, 0, 480}};
  for (const Step& s : steps) {
    List().ScrollList(s.code, s.position);
    EXPECT_EQ(List().Top(), s.top) << s.code << " " << s.position;
  }
  EXPECT_EQ(std::string(SubjectOfArticle(*List().ControlRow(19))), "a499");
  EXPECT_EQ(List().ScrollBarPosition(), 100);
  // The selection lives in the articles and survives moving away and back.
  List().LeftButtonDown(0, false);
  List().ScrollList(ArticleListModel::ToTop);
  List().ScrollList(ArticleListModel::ToBottom);
  // Control row 0 with the top at 480 is shown row 480, the one clicked before the list moved
  // away.
  EXPECT_TRUE(List().ControlRow(0)->art.flags & ART_SELECTED);
  EXPECT_EQ(List().SelectedCount(), 1);
}

TEST_F(ListTest, MouseSelection) {
  Fill(5);
  List().SetPage(20);
  List().BuildList(false);
  List().LeftButtonDown(1, false);
  List().LeftButtonDown(3, true);
  EXPECT_EQ(List().SelectedCount(), 2);
  List().LeftButtonDown(3, true);
  EXPECT_EQ(List().SelectedCount(), 1);
  List().LeftButtonDown(7, false);  // below the last row: nothing changes
  EXPECT_EQ(List().SelectedCount(), 1);
  EXPECT_TRUE(List().ControlRow(1)->art.flags & ART_SELECTED);
  List().LeftButtonDown(2, false);
  EXPECT_EQ(List().SelectedCount(), 1);
  EXPECT_FALSE(List().ControlRow(1)->art.flags & ART_SELECTED);
  List().RightButtonDown(4);  // a selection exists: the pointer's row is not taken
  EXPECT_EQ(List().SelectedCount(), 1);
  // With the selection emptied, the next right click does take the row under the pointer.
  List().SelectionCancelled();
  EXPECT_EQ(List().SelectedCount(), 0);
  List().RightButtonDown(4);
  EXPECT_TRUE(List().ControlRow(4)->art.flags & ART_SELECTED);
}

// The shown rows that are selected, in order.
std::vector<int> SelectedRows(ArticleListModel& list, ArticleIndex& index) {
  // Reads the flags of the full shown list, so rows scrolled out of the control are found as well.
  std::vector<int> rows;
  for (int i = 0; i < list.ShownCount(); ++i)
    if (index.Node(list.Shown()[static_cast<std::size_t>(i)])->art.flags & ART_SELECTED) rows.push_back(i);
  return rows;
}

TEST_F(ListTest, ShiftAndCtrlClicksSelectRangesAndSingleRows) {
  Fill(10);
  List().SetPage(20);
  List().BuildList(false);
  struct Click {
    int row;
    bool ctrl, shift;
    std::vector<int> selected;
  };
  // Each click starts from the state the one before left, so the order matters. Ctrl on 8 makes it
  // the anchor, ctrl+shift on 6 then adds 6 to 8, and ctrl on 7 removes that row but still moves
  // the anchor there, which is why shift on 9 selects 7 to 9.
  const Click clicks[] = {
      {2, false, true, {2}},           // no anchor yet: a plain click
      {5, false, true, {2, 3, 4, 5}},  // from the anchor to the row
      {0, false, true, {0, 1, 2}},     // the anchor stays; the range turns round
      {8, true, false, {0, 1, 2, 8}},  // ctrl toggles one row and moves the anchor
      {6, true, true, {0, 1, 2, 6, 7, 8}},  // ctrl+shift adds the range
      {7, true, false, {0, 1, 2, 6, 8}},
      {9, false, true, {7, 8, 9}},     // shift alone: only the range is left
      {4, false, false, {4}},
      {12, false, true, {4}},          // below the last row: nothing changes
  };
  for (const Click& c : clicks) {
    List().LeftButtonDown(c.row, c.ctrl, c.shift);
    EXPECT_EQ(SelectedRows(List(), store->Index()), c.selected) << c.row << " ctrl " << c.ctrl << " shift " << c.shift;
    // The count is kept apart from the flags, so both have to agree after every click.
    EXPECT_EQ(List().SelectedCount(), static_cast<int>(c.selected.size()));
  }
  // A new list forgets the anchor: shift then starts afresh.
  List().BuildList(false);
  List().LeftButtonDown(3, false, true);
  EXPECT_EQ(SelectedRows(List(), store->Index()), (std::vector<int>{3}));
}

TEST_F(ListTest, DraggingRunsTheSelectionFromThePressedRow) {
  Fill(100);
  List().SetPage(10);
  List().BuildList(false);
  List().ScrollList(ArticleListModel::PageDown);  // top 10
  List().LeftButtonDown(4, false);                 // row 14
  List().DragTo(7);
  EXPECT_EQ(SelectedRows(List(), store->Index()), (std::vector<int>{14, 15, 16, 17}));
  List().DragTo(2);  // back past the pressed row: the rows below it let go
  EXPECT_EQ(SelectedRows(List(), store->Index()), (std::vector<int>{12, 13, 14}));
  // The pointer above the list: each tick scrolls a line and the range follows.
  List().DragScroll(-1);
  List().DragScroll(-1);
  List().DragScroll(-1);
  EXPECT_EQ(List().Top(), 7);
  // Three ticks move the top from 10 to 7, and the range runs from that top row to the pressed row
  // 14.
  EXPECT_EQ(SelectedRows(List(), store->Index()), (std::vector<int>{7, 8, 9, 10, 11, 12, 13, 14}));
  EXPECT_EQ(List().SelectedCount(), 8);
  // A drag after a ctrl press keeps the other rows and only takes the new first row.
  List().LeftButtonDown(9, true);  // row 16
  List().DragTo(0);
  List().DragScroll(1);
  // Dragging to control row 0 reaches row 7 and takes row 15 on the way. The scroll down makes the
  // top 8 and the moving end the bottom row, 17, so the range becomes 16 to 17. Row 15 is let go
  // again, while 7 to 14 stay because they were selected before the press.
  EXPECT_EQ(SelectedRows(List(), store->Index()), (std::vector<int>{7, 8, 9, 10, 11, 12, 13, 14, 16, 17}));
}

TEST_F(ListTest, ShiftWithTheMovementKeysExtendsAndTheViewFollows) {
  Fill(100);
  List().SetPage(10);
  List().BuildList(false);
  List().ExtendSelection(1);  // nothing pressed yet: the top row starts it
  EXPECT_EQ(SelectedRows(List(), store->Index()), (std::vector<int>{0}));
  List().LeftButtonDown(8, false);
  List().ExtendSelection(1);
  List().ExtendSelection(1);
  EXPECT_EQ(SelectedRows(List(), store->Index()), (std::vector<int>{8, 9, 10}));
  EXPECT_EQ(List().Top(), 1) << "the moving end is kept in view";
  // The moving end goes from 10 to 7 while the anchor stays at 8, so the range turns round.
  List().ExtendSelection(-3);
  EXPECT_EQ(SelectedRows(List(), store->Index()), (std::vector<int>{7, 8}));
  List().ExtendSelection(100);  // Shift+End
  // The end is held at the last row, 99, which leaves rows 8 to 99 selected.
  EXPECT_EQ(List().SelectedCount(), 92);
  EXPECT_EQ(List().Top(), 90);
  List().ExtendSelection(-100);  // Shift+Home
  EXPECT_EQ(SelectedRows(List(), store->Index()), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(List().Top(), 0);
}

TEST_F(ListTest, AThumbByRowReachesEveryRow) {
  Fill(1000);
  List().SetPage(20);
  List().BuildList(false);
  // On the 0 to 100 bar a step is 9.8 rows: row 241 cannot be the top.
  List().ScrollList(ArticleListModel::Thumb, 25);
  EXPECT_EQ(List().Top(), 245);
  List().SetThumbByRow(true);
  // The range is the highest possible top, 1000 rows less a page of 20, so each position names one
  // top row.
  ASSERT_EQ(List().ScrollBarRange(), 980);
  for (int position = 0; position <= 980; ++position) {
    List().ScrollList(ArticleListModel::ThumbTrack, position);
    ASSERT_EQ(List().Top(), position);
    ASSERT_EQ(List().ScrollBarPosition(), position);
  }
  // Line and page codes keep their rules; the position follows the top.
  List().ScrollList(ArticleListModel::PageUp);
  EXPECT_EQ(List().ScrollBarPosition(), 960);
  // A list that fits a page has no range to move over.
  for (int i = 0; i < 990; ++i) store->Index().MarkDeleted(store->Index().Node(List().Shown()[static_cast<std::size_t>(i)]));
  // The loop above indexes Shown() while it deletes, so it relies on that list keeping its length
  // until this rebuild. Ten rows are left, fewer than a page.
  List().BuildList(false);
  List().ScrollList(ArticleListModel::Thumb, 1);
  EXPECT_EQ(List().Top(), 0);
  EXPECT_EQ(List().ScrollBarPosition(), 0);
}

TEST_F(ListTest, HidingAndShowingClearsTheSelection) {
  Fill(3);
  store->ShowArticlesWindow();
  List().LeftButtonDown(0, false);
  store->HideArticlesWindow();
  EXPECT_EQ(List().ShownCount(), 0);
  store->ShowArticlesWindow();
  // The articles outlive the hidden list, so their flags must be cleared along with the count.
  EXPECT_EQ(List().SelectedCount(), 0);
  EXPECT_FALSE(store->Index().Node(store->Index().Tail())->art.flags & ART_SELECTED);
}

TEST_F(ListTest, RefreshListFollowsInsertsAndDeletes) {
  Fill(30);
  List().SetPage(10);
  List().BuildList(false);
  List().ScrollList(ArticleListModel::Thumb, 50);  // top 10
  // Kept as a reference because row numbers shift when an article is inserted above.
  NodeRef topRef = List().Shown()[10];
  // An article older than everything arrives, and one is deleted.
  ArticleNode* oldest = Add(10, "oldest");
  ArticleNode* gone = store->Index().Node(List().Shown()[20]);
  store->Index().MarkDeleted(gone);
  List().RefreshList(nullptr);
  // One article came and one went, so the count alone would not reveal a missed change.
  EXPECT_EQ(List().ShownCount(), 30);
  EXPECT_EQ(SubjectAt(0), "oldest");
  EXPECT_EQ(oldest->row, 0);
  EXPECT_EQ(gone->row, -1);
  EXPECT_FALSE(gone->art.flags & ART_SHOWN);
  EXPECT_EQ(List().Shown()[static_cast<std::size_t>(List().Top())], topRef) << "the top row stays on top";
  // An article's row and its place in Shown() must mirror each other, as tests and clicks go from
  // one to the other.
  for (int i = 0; i < List().ShownCount(); ++i) EXPECT_EQ(store->Index().Node(List().Shown()[i])->row, i);
  // Nothing left to list.
  for (NodeRef r : std::vector<NodeRef>(List().Shown())) store->Index().MarkDeleted(store->Index().Node(r));
  List().RefreshList(nullptr);
  EXPECT_EQ(List().ShownCount(), 0);
  EXPECT_EQ(List().ControlCount(), 0);
}

TEST_F(ListTest, CollectSelectionNeedsASelection) {
  Fill(4);
  List().BuildList(false);
  // The caller claims the command bit first. With nothing selected, CollectSelection asks, gives
  // the bit back itself and returns false; on success the caller keeps the bit and has to free the
  // selection and release it.
  ASSERT_TRUE(store->ClaimCommand(Articles::kCmdParts));
  EXPECT_FALSE(store->CollectSelection("fetch", Articles::kCmdParts));
  EXPECT_EQ(store->OperationMask(), 0u) << "the bit was released";
  EXPECT_EQ(ui.host.asked.back().code, 0x410047);
  EXPECT_EQ(ui.host.asked.back().caption, "fetch");
  List().LeftButtonDown(1, false);
  List().LeftButtonDown(3, true);
  ASSERT_TRUE(store->ClaimCommand(Articles::kCmdParts));
  ASSERT_TRUE(store->CollectSelection("fetch", Articles::kCmdParts));
  EXPECT_EQ(store->SelectionRows(), (std::vector<int>{1, 3}));
  store->FreeSelection();
  store->ReleaseCommand(Articles::kCmdParts);
}

TEST_F(ListTest, PartsReportsMissingPartsAndSearches) {
  Add(100, "post.zip (1/4)");
  ArticleNode* two = Add(101, "post.zip (2/4)");
  Add(103, "post.zip (4/4)");
  Add(104, "post.zip (0/4)");
  Add(105, "other.zip (3/4)");
  List().BuildList(false);
  List().LeftButtonDown(two->row, false);
  // Replies are used up in the order the questions come, so the answer about searching must be
  // queued before the one about fetching.
  ui.host.QueueConfirmReply({1, false});  // search: yes
  ui.host.QueueConfirmReply({0, false});  // fetch: no
  PartsCommand(*store);
  // Parts 1, 2, 4 and the part numbered 0 are selected from a single click; part 3 of other.zip
  // belongs to another post and does not fill the gap.
  EXPECT_EQ(List().SelectedCount(), 4);
  ASSERT_EQ(services.searches.size(), 1u);
  const auto& s = services.searches[0];
  EXPECT_EQ(s.parts, 4);
  EXPECT_EQ(s.starred, "post.zip (*/4)");
  // Part n is bit n of the mask, so part 3 alone gives the value 8.
  EXPECT_EQ(s.missing[0], 1u << 3) << "only part 3 is still wanted";
  bool askedMissing = false;
  for (const auto& a : ui.host.asked)
    if (a.code == 0x20035) askedMissing = a.caption == "1 parts of 4 missing.";
  EXPECT_TRUE(askedMissing);
  EXPECT_EQ(Asked(0x20036), 1) << "four parts without bodies";
  EXPECT_EQ(store->OperationMask(), 0u);
}

TEST_F(ListTest, PartsFindsDuplicatesAndOffersDeletedCopies) {
  Add(100, "pic.jpg (1/3)");
  ArticleNode* first2 = Add(101, "pic.jpg (2/3)");
  ArticleNode* second2 = Add(102, "pic.jpg (2/3)");
  // Being deleted it has no row in the list, so the command has to find it in the index.
  ArticleNode* deleted3 = Add(103, "pic.jpg (3/3)", ART_DELETED);
  List().BuildList(false);
  List().LeftButtonDown(first2->row, false);
  ui.host.QueueConfirmReply({1, false});  // the note "posted multiple times"
  ui.host.QueueConfirmReply({1, false});  // undelete: yes
  ui.host.QueueConfirmReply({0, false});  // fetch: no
  PartsCommand(*store);
  EXPECT_EQ(Asked(0x10041), 1) << "posted multiple times";
  EXPECT_EQ(Asked(0x20034), 1);
  EXPECT_EQ(Asked(0x20035), 0) << "nothing is missing after the undelete";
  EXPECT_FALSE(deleted3->art.flags & ART_DELETED);
  EXPECT_TRUE(deleted3->art.flags & ART_SELECTED);
  // The newest copy of part 2 is met first and wins.
  EXPECT_TRUE(second2->art.flags & ART_SELECTED);
  // Even the article the user clicked loses its selection to the other copy of the same part.
  EXPECT_FALSE(first2->art.flags & ART_SELECTED);
}

TEST_F(ListTest, PartsOnArticlesThatAreNotPostsOfParts) {
  ArticleNode* plain = Add(100, "just text");
  ArticleNode* many = Add(101, "a (1/3) b (2/3) c (3/3) d (4/4)");
  List().BuildList(false);
  List().LeftButtonDown(plain->row, false);
  PartsCommand(*store);
  EXPECT_EQ(Asked(0x1003B), 1);
  List().LeftButtonDown(many->row, false);
  PartsCommand(*store);
  EXPECT_EQ(Asked(0x1004B), 1);
  // The ctrl click adds this article to the one still selected from before.
  List().LeftButtonDown(plain->row, true);
  PartsCommand(*store);
  EXPECT_EQ(Asked(0x410040), 1) << "two selected";
}

TEST_F(ListTest, KillPostsWalk) {
  Add(100, "Buy SPAM now");
  Add(101, "keep this");
  ArticleNode* spam2 = Add(102, "more spam");
  List().BuildList(false);
  KillRule rule;
  rule.fields.flags = KILL_SUBJECT | KILL_ENABLED;
  rule.fields.criteria = CritContains;
  rule.fields.action = KillKill;
  rule.fields.applyTo = ApplyAll;
  // Matching ignores case: "spam" has to hit "Buy SPAM now" as well, which makes the two articles
  // expected below.
  rule.SetTexts("spam", "");
  // ApplyKillRule is called directly here, so the test claims and releases the command bit around
  // it.
  ASSERT_TRUE(store->ClaimCommand(Articles::kCmdKillPosts));
  EXPECT_EQ(ApplyKillRule(*store, rule), 2);
  store->ReleaseCommand(Articles::kCmdKillPosts);
  // The pending work has to finish before the list and the file on disk are looked at.
  store->RunToIdle();
  EXPECT_TRUE(spam2->art.flags & ART_KILLED);
  EXPECT_EQ(store->Index().total, 1);
  EXPECT_EQ(List().ShownCount(), 1);
  // The killed ones stay on file as hidden records, so they do not come back.
  int live = 0;
  for (const FileRecord& r : ParseArticleFile(Files("X0000005.DAT"))) live += !(r.flags & ART_KILLED);
  EXPECT_EQ(live, 1);
  // Fetch walks oldest first and queues from the servers that have it.
  Add(200, "want 1", 0, kA | kB);
  ArticleNode* w2 = Add(201, "want 2", 0, kB);
  w2->art.expired = kB;
  Add(202, "want 3", 0, kC);
  rule.fields.action = KillFetch;
  rule.SetTexts("want", "");
  ASSERT_TRUE(store->ClaimCommand(Articles::kCmdKillPosts));
  EXPECT_EQ(ApplyKillRule(*store, rule), 3);
  store->ReleaseCommand(Articles::kCmdKillPosts);
  // Three articles match but two fetches are queued: "want 2" is on kB alone and has expired
  // there, so no server is left to ask.
  ASSERT_EQ(services.fetches.size(), 2u);
  EXPECT_EQ(services.fetches[0].servers, kA | kB);
  EXPECT_EQ(services.fetches[1].servers, kC);
  EXPECT_EQ(KillResultText(3, KillFetch), "3 articles fetched");
}

TEST_F(ListTest, TheKillPostsCommand) {
  const std::string files = "FILES";
  CKillFile kill(&files);
  Add(100, "pic.jpg (1/2)");
  Add(101, "pic.jpg (2/2)");
  Add(102, "unrelated");
  store = std::make_unique<Articles>(5, &kill);  // the same file, with this kill file
  // The new store first has to load the articles from the file; a window shown before that would
  // still be waiting.
  store->RunToIdle();
  store->ShowArticlesWindow();
  List().LeftButtonDown(0, false);
  // The user picks "Article Parts", deletes, and keeps the rule for a week.
  ui.host.QueueDialog([](platform::DialogModel& model) {
    // The handler runs inside KillPostsCommand. The cast to a reference throws if some other
    // dialog turns up, so the test cannot go on with the wrong one.
    auto& d = dynamic_cast<KillRuleDialog&>(model);
    EXPECT_EQ(d.subject, "pic.jpg (1/2)") << "the first selected article fills the dialog";
    EXPECT_EQ(d.starred, "pic.jpg (*/2)");
    d.subjectChecked = true;
    d.criteria = CritParts;
    d.action = KillDelete;
    d.applyTo = ApplyAll;
    d.retain = RetainWeek;
    return d.Press(KillRuleDialog::Apply) ? platform::IdOk : platform::IdCancel;
  });
  KillPostsCommand(*store);
  EXPECT_EQ(store->Index().deleted, 2);
  ASSERT_EQ(kill.Rules().size(), 1u);
  // The rule was applied to all articles once, but the kept copy is set to new ones only and tied
  // to this store's number, 5.
  EXPECT_EQ(kill.Rules()[0].fields.applyTo, static_cast<std::uint32_t>(ApplyNew));
  EXPECT_EQ(kill.Rules()[0].fields.group, 5u);
  bool shownResult = false;
  for (const auto& a : ui.host.asked) shownResult |= a.code == 0x10043 && a.text == "2 articles deleted";
  EXPECT_TRUE(shownResult);
  EXPECT_EQ(Asked(0x10044), 1) << "Kill/Watch rule added to KillFile";
  EXPECT_EQ(store->OperationMask(), 0u);
}

TEST_F(ListTest, AShowDuringTheLoadWaitsForIt) {
  Fill(3);
  // The old store is destroyed before the new one opens the same file, from which the three
  // articles come back.
  store.reset();
  store = std::make_unique<Articles>(5);
  EXPECT_TRUE(store->IsLoading() || !store->IsIdle());
  store->ShowArticlesWindow();
  // The request is remembered rather than dropped: the window appears once the load has run to its
  // end, without a second call.
  EXPECT_FALSE(List().Visible());
  store->RunToIdle();
  EXPECT_TRUE(List().Visible());
  EXPECT_EQ(List().ShownCount(), 3);
}

}  // namespace
