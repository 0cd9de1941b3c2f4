/*
 * Tests the stored list of all groups: its file format, the import of server listings into it and
 * the dialog model that shows it. Most tests build a file with ListImage, let CAllGroups load it,
 * and check the entries, the message boxes and the bytes written back. The servers are single
 * bits, so each entry holds one mask of servers that carry the group and one of servers that have
 * been checked. The dialog tests go one step further and look at what Subscribe puts into the
 * group table, so their fixture opens the tables before a list is loaded.
 */
#include "servers/AllGroups.h"
#include "tests/servers/AllGroupsImage.h"
#include "tests/servers/ServersFixture.h"

namespace {

using AllGroups = ServersDirTest;

// The name ends at the first blank or tab, and an empty result means the line lists no group.
// Status lines, a lone dot, empty name parts as in "a..b", a leading blank, control characters and
// bytes beyond ASCII must all give the empty result, because the import relies on it to skip such
// lines.
TEST(ListedGroupName, TakesTheFirstWordWhenItCanBeAGroupName) {
  const struct {
    const char* line;
    const char* name;
  } cases[] = {
      {"alt.test 0000001234 0000000001 y", "alt.test"},
      {"comp.lang.c++\t10\t1\tm", "comp.lang.c++"},
      {"de.alt.gruppe_x-y", "de.alt.gruppe_x-y"},
      {"215 Newsgroups in form \"group high low flags\".", ""},
      {".", ""},
      {"..dot.stuffed 1 2 y", ""},
      {"trailing. 1 2 y", ""},
      {"a..b 1 2 y", ""},
      {"", ""},
      {" leading.blank 1 2 y", ""},
      {"bad\x01name 1 2 y", ""},
      {"grüße.de 1 2 y", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ListedGroupName(c.line), c.name) << c.line;
  // A name of 128 characters is refused, not cut, since a cut name would stand for a different
  // group. 127 is the longest accepted, which leaves room for the end mark in the 128-byte name
  // field of a group record.
  EXPECT_EQ(ListedGroupName((std::string(128, 'g') + " 1 2 y").c_str()), "");
  EXPECT_EQ(ListedGroupName((std::string(127, 'g') + " 1 2 y").c_str()), std::string(127, 'g'));
}

// Loading writes the file when there is none, and still returns 1. The new file is the bare header
// and end mark, 12 + 19 = 31 bytes.
TEST_F(AllGroups, AMissingFileIsCreatedEmpty) {
  CAllGroups list;
  ASSERT_EQ(list.LoadAllGroups(), 1);
  EXPECT_TRUE(list.Entries().empty());
  ListImage empty;
  EXPECT_EQ(ReadAll("FILES/ALLGROUP.DAT"), empty.Finished());
}

TEST_F(AllGroups, EntriesAreVariableLengthAndEndWithNineteenZeroBytes) {
  ListImage img;
  const std::string forty(40, 'n');
  // The three entries differ in name length, masks and flags, so a reader that assumed a fixed
  // entry size or mixed up two fields would fail on the second or third.
  img.Add(1000000, 0x40000000, 0x60000000, 0, forty);
  img.Add(7, 0, 0x40000000, 0x80000000, "a");
  img.Add(1000001, 0x20000000, 0x20000000, 0, "comp.lang.c");
  const QByteArray file = img.Finished();
  // The forty-character name takes 41 bytes and the next entry follows at once.
  ASSERT_EQ(file.size(), 12 + (18 + 41) + (18 + 2) + (18 + 12) + 19);
  EXPECT_EQ(Get16(file, 12), 40);
  EXPECT_EQ(file[12 + 18 + 40], '\0');
  // The second entry starts at 12 + 18 + 41 = 71, and its first two bytes are the length of "a".
  // The length leaves out the zero byte after the name.
  EXPECT_EQ(Get16(file, 12 + 18 + 41), 1);
  WriteAll("FILES/ALLGROUP.DAT", file);

  CAllGroups list;
  ASSERT_EQ(list.LoadAllGroups(), 1);
  ASSERT_EQ(list.Entries().size(), 3u);
  EXPECT_EQ(list.Entries()[0].name, forty);
  EXPECT_EQ(list.Entries()[0].checked, 0x60000000u);
  EXPECT_EQ(list.Entries()[1].name, "a");
  EXPECT_EQ(list.Entries()[1].number, 7);
  EXPECT_EQ(list.Entries()[1].flags, 0x80000000u);
  EXPECT_EQ(list.Entries()[2].name, "comp.lang.c");
  // Saving the unedited entries must give back the same bytes, which also shows that the order and
  // the flag bits survive the round trip.
  list.MarkChanged();
  list.SaveAllGroups();
  EXPECT_EQ(ReadAll("FILES/ALLGROUP.DAT"), file);
}

TEST_F(AllGroups, AnEntryWithoutANameIsDroppedAndTheEntriesAfterItSurviveASave) {
  ListImage img;
  img.Add(1, 0, 0, 0, "alt.one");
  // The explicit length 4 keeps the leading zero byte in the string. The stored length is
  // therefore not 0 and the entry is no end mark, yet the name read up to its first zero is empty.
  // If it were saved again with length 0, a reader could stop there and lose "alt.three".
  img.Add(2, 0, 0, 0, std::string("\0x.y", 4));
  img.Add(3, 0, 0, 0, "alt.three");
  WriteAll("FILES/ALLGROUP.DAT", img.Finished());
  CAllGroups list;
  ASSERT_EQ(list.LoadAllGroups(), 1);
  ASSERT_EQ(list.Entries().size(), 2u);
  list.MarkChanged();
  list.SaveAllGroups();
  CAllGroups again;
  ASSERT_EQ(again.LoadAllGroups(), 1);
  ASSERT_EQ(again.Entries().size(), 2u);
  EXPECT_EQ(again.Entries()[0].name, "alt.one");
  EXPECT_EQ(again.Entries()[1].name, "alt.three");
}

// A damaged file makes loading return 0 and name the trouble in a box, while a wrong signature
// only draws a warning and the entries still load.
TEST_F(AllGroups, DamagedFilesAreReportedAndShowAnEmptyList) {
  ListImage img;
  img.Add(1, 0, 0, 0, "alt.one");
  img.Add(2, 0, 0, 0, "alt.two");
  const QByteArray good = img.Finished();
  const struct {
    const char* what;
    QByteArray bytes;
    const char* box;
  } cases[] = {
      {"no terminator", good.left(good.size() - 19), "reading record"},
      {"cut inside a name", good.left(12 + 18 + 3), "reading record"},
      {"length beyond the file", [&] { QByteArray b = good; Put16(b, 12, 60000); return b; }(), "reading record"},
      {"short header", good.left(7), "reading record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll("FILES/ALLGROUP.DAT", c.bytes);
    ui.host.asked.clear();
    CAllGroups list;
    EXPECT_EQ(list.LoadAllGroups(), 0);
    EXPECT_TRUE(BoxShown(c.box));
    // The dialog must show nothing at all, even where the first entry could be read before the
    // damage was met.
    AllGroupsDialogModel dialog(list);
    EXPECT_TRUE(dialog.Lines().empty());
    // The file is left as it was for the user to look at.
    EXPECT_EQ(ReadAll("FILES/ALLGROUP.DAT"), c.bytes);
  }
  // Only the last bit of the signature differs, so everything after it is still a valid list.
  QByteArray foreign = good;
  Put32(foreign, 0, 0xFADEC0D5);
  WriteAll("FILES/ALLGROUP.DAT", foreign);
  CAllGroups list;
  EXPECT_EQ(list.LoadAllGroups(), 1);
  EXPECT_TRUE(BoxShown("ALLGROUPS file signature invalid"));
  EXPECT_EQ(list.Entries().size(), 2u);
  // Saved, it carries its own signature and loads without the warning.
  list.MarkChanged();
  list.SaveAllGroups();
  ui.host.asked.clear();
  CAllGroups again;
  EXPECT_EQ(again.LoadAllGroups(), 1);
  EXPECT_TRUE(ui.host.asked.empty());
  EXPECT_EQ(again.Entries().size(), 2u);
}

// A group that the group table already knows keeps its number from there, and other new names are
// numbered on from the highest number in the list. The two imports also show how the carried and
// checked masks build up from server to server.
TEST_F(AllGroups, ImportingAServersListNumbersNewGroupsApartFromTheGroupTable) {
  OpenTables();
  const std::uint32_t a = AddServer("a");
  const std::uint32_t b = AddServer("b");
  auto subscribed = groups->NewGroupRecord();
  CopyField(subscribed->Name, std::string("comp.lang.c"));
  groups->AppendNewGroup(*subscribed);  // number 1
  ListImage img;
  // Starts out checked on b and carried nowhere. The listing from a does not name it, so the
  // import adds a to its checked mask only.
  img.Add(1000000, 0, b, 0, "alt.old");
  WriteAll("FILES/ALLGROUP.DAT", img.Finished());

  // The 42 passed to ImportServerList selects this file name. Of its lines only two give new
  // groups: "alt.test" comes twice but must make one entry, and the status line, the empty line,
  // the junk and the dot are passed over.
  WriteAll("FILES/F0000042.TXT",
           "215 Newsgroups follow\r\n"
           "alt.test 0000000010 0000000001 y\r\n"
           "comp.lang.c 5 1 m\r\n"
           "alt.test 1 1 y\r\n"
           "\r\n"
           "!!! junk !!!\r\n"
           ".\r\n");
  CAllGroups list;
  list.ImportServerList(a, 42);
  ASSERT_EQ(list.Entries().size(), 3u);
  const auto& e = list.Entries();
  EXPECT_EQ(e[0].name, "alt.old");
  EXPECT_EQ(e[0].carried, 0u);
  EXPECT_EQ(e[0].checked, a | b);
  EXPECT_EQ(e[1].name, "alt.test");
  // The list already holds 1000000, so the next free number is 1000001.
  EXPECT_EQ(e[1].number, 1000001);
  EXPECT_EQ(e[1].carried, a);
  EXPECT_EQ(e[1].checked, a);
  EXPECT_EQ(e[2].name, "comp.lang.c");
  EXPECT_EQ(e[2].number, 1);  // the group table's number for it

  WriteAll("list-b.txt", "alt.test 3 1 y\nalt.new.one 3 1 y\n");
  // Importing from a named file returns 0 on success and 1 when the file cannot be opened.
  ASSERT_EQ(list.ImportServerListFile(b, "list-b.txt"), 0);
  ASSERT_EQ(list.Entries().size(), 4u);
  EXPECT_EQ(list.Entries()[1].carried, a | b);
  // This listing leaves out "comp.lang.c", so b joins its checked mask while the carried mask
  // stays at a.
  EXPECT_EQ(list.Entries()[2].checked, a | b);
  EXPECT_EQ(list.Entries()[2].carried, a);
  EXPECT_EQ(list.Entries()[3].number, 1000002);

  // It was saved: a fresh list reads the same.
  CAllGroups again;
  ASSERT_EQ(again.LoadAllGroups(), 1);
  EXPECT_EQ(again.Entries().size(), 4u);
  EXPECT_EQ(again.Entries()[3].name, "alt.new.one");
  AllGroupsDialogModel dialog(again);
  // The server column has one place per server: its letter if it carries the group, x if it was
  // checked and does not, and ? if it was not checked. "alt.new.one" came in with the listing from
  // b alone, so a is still unknown and the column reads "?B". Numbers are padded to six places.
  EXPECT_EQ(dialog.Lines(), std::vector<std::string>({"1000000\txx\t \talt.old", "1000001\tAB\t \talt.test",
                                                      "     1\tAx\t \tcomp.lang.c", "1000002\t?B\t \talt.new.one"}));

  // A file that cannot be opened is reported and changes nothing.
  ui.host.asked.clear();
  EXPECT_EQ(list.ImportServerListFile(a, "nowhere.txt"), 1);
  EXPECT_TRUE(BoxShown("nowhere.txt"));
}

// An import must not be blocked by a damaged list, nor destroy it. The old bytes move to
// ALLGROUP.BAD and the imported names form a new list, which is saved at once.
TEST_F(AllGroups, AnImportIntoAnUnreadableListSetsTheFileAsideAndStartsAfresh) {
  OpenTables();
  const std::uint32_t a = AddServer("a");
  ListImage img;
  img.Add(1, 0, 0, 0, "alt.one");
  const QByteArray damaged = img.Finished().left(12 + 18 + 3);
  WriteAll("FILES/ALLGROUP.DAT", damaged);
  WriteAll("list.txt", "alt.test 3 1 y\n");
  CAllGroups list;
  ASSERT_EQ(list.ImportServerListFile(a, "list.txt"), 0);
  EXPECT_TRUE(BoxShown("reading record"));
  ASSERT_EQ(list.Entries().size(), 1u);
  // "alt.one" is gone although part of it was in the damaged file, because nothing is salvaged
  // from there.
  EXPECT_EQ(list.Entries()[0].name, "alt.test");
  EXPECT_EQ(ReadAll("FILES/ALLGROUP.BAD"), damaged);
  CAllGroups again;
  ASSERT_EQ(again.LoadAllGroups(), 1);
  EXPECT_EQ(again.Entries().size(), 1u);
}

// Checks volume and odd bytes together: 50000 good lines, one overlong line, every byte value
// once, and a last line without a line end.
TEST_F(AllGroups, AServersListOfAnySizeAndContentIsScanned) {
  OpenTables();
  const std::uint32_t a = AddServer("a");
  QByteArray big;
  for (int i = 0; i < 50000; ++i) big += "grp." + QByteArray::number(i) + " 10 1 y\n";
  big += QByteArray(5000, 'x') + " 1 1 y\n";  // a line longer than the buffer
  // These bytes include 0 and both line end characters, so the run falls into several lines. None
  // of them may give a name.
  for (int i = 0; i < 256; ++i) big += static_cast<char>(i);
  big += "\nlast.group 1 1 y";
  WriteAll("big.txt", big);
  CAllGroups list;
  ASSERT_EQ(list.ImportServerListFile(a, "big.txt"), 0);
  // 50000 numbered groups plus "last.group" make 50001, so the overlong line and the byte run
  // added nothing and did not stop the scan.
  EXPECT_EQ(list.Entries().size(), 50001u);
  EXPECT_EQ(list.Entries().back().name, "last.group");
  // With no list before and no such names in the group table, numbering starts at 1000000 and has
  // no gaps.
  EXPECT_EQ(list.Entries()[49999].number, 1000000 + 49999);
}

// Gives each dialog test two servers and a list file made by Seed. The list is loaded later,
// through the dialog model, so Seed has to run before the model is built.
class AllGroupsDialog : public ServersDirTest {
protected:
  void SetUp() override {
    ServersDirTest::SetUp();
    OpenTables();
    a = AddServer("a");
    b = AddServer("b");
  }
  // Writes count groups that a carries and b was checked for, so every server column reads "Ax".
  // With markedEvery at 0 no entry is marked. Otherwise each entry whose index divides by it gets
  // the mark bit, so 2 marks rows 0, 2, 4 and 1 marks them all.
  void Seed(int count, int markedEvery = 0) {
    ListImage img;
    for (int i = 0; i < count; ++i)
      img.Add(1000000 + i, a, a | b, markedEvery && i % markedEvery == 0 ? 0x80000000 : 0,
              "group." + std::to_string(i));
    WriteAll("FILES/ALLGROUP.DAT", img.Finished());
  }
  std::uint32_t a = 0, b = 0;
};

TEST_F(AllGroupsDialog, SubscribeMarksEveryLineWhenOneIsNotMarked) {
  Seed(3, 2);  // lines 0 and 2 are marked
  CAllGroups list;
  AllGroupsDialogModel dialog(list);
  // With no row selected, Subscribe shows box 0x10021 and returns 0.
  EXPECT_EQ(dialog.Subscribe(), 0);
  EXPECT_TRUE(Asked(0x10021));
  for (int row : {0, 1, 2}) dialog.Select(row, true);
  // Row 1 is not marked, so the whole selection is treated as a subscription. The result counts
  // groups added to the table, and that includes rows 0 and 2, which were marked but not yet
  // there.
  EXPECT_EQ(dialog.Subscribe(), 3);
  for (const auto& line : dialog.Lines()) EXPECT_NE(line.find("\tAx\tX\t"), std::string::npos) << line;
  ASSERT_EQ(groups->GroupCount(), 3);
  const GROUP* g = groups->FindGroup(1000001);
  EXPECT_EQ(FieldText(g->Name), "group.1");
  // Exactly this one bit: a group taken from the list does not get the manual bit that a new
  // record starts with.
  EXPECT_EQ(g->GroupFlags, kGroupSubscribed);
  EXPECT_EQ(g->CarriedMask, a);
  EXPECT_EQ(g->CheckedMask, a | b);
  // Subscribe drops the selection and leaves the caret on the last row it handled.
  EXPECT_TRUE(dialog.SelectedRows().empty());
  EXPECT_EQ(dialog.Caret(), 2);

  // All marked now: the mode is unsubscribe, which only clears the marks.
  for (int row : {0, 1}) dialog.Select(row, true);
  EXPECT_EQ(dialog.Subscribe(), 0);
  EXPECT_EQ(dialog.Lines()[0], "1000000\tAx\t \tgroup.0");
  EXPECT_EQ(groups->GroupCount(), 3);
  // The marks are not stored.
  CAllGroups again;
  AllGroupsDialogModel reopened(again);
  EXPECT_EQ(reopened.Lines()[1], "1000001\tAx\t \tgroup.1");
}

// Thirty rows meet a table that holds twenty-two groups. The first 22 are added, the other 8 each
// draw box 0x410024, and the work goes on to the last row, where the caret ends. All thirty lines
// get the mark, even those the table refused.
TEST_F(AllGroupsDialog, ManyLinesAreHandledInBatchesOfTwentyFive) {
  Seed(30);
  CAllGroups list;
  AllGroupsDialogModel dialog(list);
  for (int row = 0; row < 30; ++row) dialog.Select(row, true);
  EXPECT_EQ(dialog.Subscribe(), 22);
  EXPECT_EQ(groups->GroupCount(), 22);
  int full = 0;
  for (int code : CodesAsked()) full += code == 0x410024;
  EXPECT_EQ(full, 8);
  for (const auto& line : dialog.Lines()) EXPECT_NE(line.find("\tX\t"), std::string::npos) << line;
  EXPECT_EQ(dialog.Caret(), 29);
}

// When every selected row is marked, the mode is unsubscribe. A group missing from the table is
// still added then, but with no flags, and it counts in the result.
TEST_F(AllGroupsDialog, UnmarkedGroupsAreAddedWithoutTheSubscribedBit) {
  Seed(2, 1);  // both marked
  CAllGroups list;
  AllGroupsDialogModel dialog(list);
  dialog.Select(1, true);
  EXPECT_EQ(dialog.Subscribe(), 1);
  EXPECT_EQ(groups->FindGroup(1000001)->GroupFlags, 0u);
  // A group already in the table: nothing is added.
  dialog.Select(1, true);
  EXPECT_EQ(dialog.Subscribe(), 0);
  EXPECT_EQ(groups->GroupCount(), 1);
}

}  // namespace

namespace {

// Row numbers refer to the filtered view, while marks belong to the entries and outlive a change
// of filter.
TEST_F(AllGroupsDialog, TheFilterNarrowsTheRowsAndSubscribesWhatItShows) {
  Seed(120);
  CAllGroups list;
  AllGroupsDialogModel dialog(list);
  ASSERT_EQ(dialog.Rows(), 120);
  // This selection has to go when the filter changes, because row 0 then stands for another group.
  dialog.Select(0, true);
  dialog.SetFilter("GROUP.11");  // case does not matter
  EXPECT_TRUE(dialog.SelectedRows().empty());
  ASSERT_EQ(dialog.Rows(), 11);  // group.11 and group.110 to 119
  EXPECT_EQ(dialog.Line(0), "1000011\tAx\t \tgroup.11");
  // ItemData gives the group number of a row. Row 1 of the filtered view is "group.110", the
  // second match after "group.11".
  EXPECT_EQ(dialog.ItemData(1), 1000110);
  dialog.Select(1, true);
  EXPECT_EQ(dialog.Subscribe(), 1);
  EXPECT_NE(groups->FindGroup(1000110), nullptr);
  EXPECT_EQ(dialog.Line(1), "1000110\tAx\tX\tgroup.110");
  dialog.SetFilter("");
  EXPECT_EQ(dialog.Rows(), 120);
  // The same entry is now row 110 and still shows the mark it was given as row 1 of the filtered
  // view.
  EXPECT_EQ(dialog.Line(110), "1000110\tAx\tX\tgroup.110");
  dialog.SetFilter("no.such");
  EXPECT_EQ(dialog.Rows(), 0);
  // A row beyond the end gives an empty line, also when no rows are left.
  EXPECT_EQ(dialog.Line(0), "");
}

}  // namespace
