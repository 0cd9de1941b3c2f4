/*
 * Exercises the list of reserve servers from the scanning of text up to its dialog.
 * NextServerCandidate picks host names out of a line, CReserve collects them and keeps them in
 * FILES/RSRVSRVR.DAT, FindReserve looks records up in the saved list, and ReserveDialogModel
 * tests, edits, deletes or copies them into the active server table. Several cases save a list and
 * load it with a new object, so that the file itself is checked. User input is scripted: an answer
 * or a dialog handler has to be queued before the call that asks for it, and ui.host.asked records
 * the questions.
 */
#include <QRandomGenerator>

#include "foundation/Utils.h"
#include "servers/ReserveDialog.h"
#include "servers/ReserveServers.h"
#include "servers/ServerEdit.h"
#include "servers/ServerScan.h"
#include "tests/servers/ServersFixture.h"

namespace {

using Reserve = ServersDirTest;

struct Found {
  std::string name;  // empty: nothing found
  bool doubtful;
};

// Starts at position 0 and calls the scanner once, so a line with several names shows which one
// comes first.
Found Scan(const std::string& line) {
  std::size_t pos = 0;
  ServerCandidate c;
  if (!NextServerCandidate(line.c_str(), pos, c)) return {"", false};
  return {c.name, c.doubtful};
}

TEST(ServerScanner, PicksHostNamesAndAddressesOutOfText) {
  const struct {
    const char* line;
    const char* name;
    bool doubtful;
  } cases[] = {
      {"server news.example.com at 10.1.2.3", "news.example.com", false},
      {"send to user@news.example.org please", "news.example.org", false},
      {"mail user@example.org", "example.org", true},
      {"alt.binaries.test is a group", "alt.binaries.test", true},
      {"REC.arts.movies", "REC.arts.movies", true},
      {"misc.test.group", "misc.test.group", true},
      {"try 192.168.0.1 first", "192.168.0.1", false},
      {"try 010.001.000.099", "10.1.0.99", false},
      {"news2.example.com", "news2.example.com", true},
      {"2news.example.com", "2news.example.com", true},
      {"<a href=\"http://news.foo.com/path\">news</a>", "news.foo.com", false},
      {"<b>news.bar.net</b>", "news.bar.net", false},
      {"host.example.com<br>", "host.example.com", false},
      {"$weird_name.ex-ample.com", "$weird_name.ex-ample.com", false},
      {"$weird_name-1.ex-ample.com", "$weird_name-1.ex-ample.com", true},
      // Rejected tokens are skipped for the next one.
      {"index.htm then news.a.b", "news.a.b", false},
      {"pic.GIF photo.jpg x.jpeg page.html misc.jobs news.c.d", "news.c.d", false},
      {"1.2.3 then 1.2.3.4a then 1.2.3.4", "1.2.3.4", false},
      {"..news.example.com .lead.example.com trail.example.com. a..b.com ok.example.com", "ok.example.com", false},
      {"news.example.123 a.b.c.123 1.2.3.4.5 10.20", "", false},
      {"nodot another-word", "", false},
      {"<tag.never.closed", "", false},
      {"x.y.z <unterminated news.example.com", "x.y.z", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    Found f = Scan(c.line);
    EXPECT_EQ(f.name, c.name) << c.line;
    // The doubtful flag has no meaning when nothing was found, so it is compared only for rows
    // that expect a name.
    if (*c.name) {
      EXPECT_EQ(f.doubtful, c.doubtful) << c.line;
    }
  }
  // A name that cannot fit a server record is not one.
  EXPECT_EQ(Scan(std::string(60, 'a') + ".example.com").name, "");
  // The suffix has 12 characters. With 60 letters before it the name has 72, over the limit of 63
  // that the next test checks; with 40 it has 52 and fits.
  EXPECT_EQ(Scan(std::string(40, 'a') + ".example.com").name, std::string(40, 'a') + ".example.com");
}

TEST(ServerScanner, AnyBytesAreScannedWithoutFault) {
  // The fixed seed gives the same lines in each run, so a failure can be repeated.
  QRandomGenerator random(12345);
  for (int round = 0; round < 2000; ++round) {
    std::string line(static_cast<std::size_t>(random.bounded(300)), '\0');
    // The bytes run from 1 to 255. The line is passed on as a C string, and a zero byte would cut
    // it short.
    for (char& ch : line) ch = static_cast<char>(random.bounded(1, 256));
    // Bias towards the characters the scanner cares about.
    for (std::size_t i = 0; i < line.size(); i += 3) line[i] = ".<@a1-"[random.bounded(6)];
    std::size_t pos = 0;
    ServerCandidate c;
    int found = 0;
    while (NextServerCandidate(line.c_str(), pos, c)) {
      // The position may not pass the end of the line, and the count below must stay under 200. A
      // scanner that no longer moved forward would fail there instead of looping for ever.
      ASSERT_LE(pos, line.size());
      ASSERT_FALSE(c.name.empty());
      ASSERT_LE(c.name.size(), 63u);
      ASSERT_LT(++found, 200);
    }
  }
}

TEST_F(Reserve, DoubtfulNamesAreOfferedOnceAndListedNamesAreDuplicates) {
  CReserve reserve;
  reserve.LoadReserve();
  SERVER listed = NewServerRecord(0, false);
  CopyField(listed.Name, std::string("Listed.Example.com"));
  reserve.AddReserve(listed, true);

  std::string out;
  // Queues a yes for the next question; 0 stands for no.
  Answer(1);
  EXPECT_EQ(reserve.ExtractServerName(out, "see alt.servers.here"), 1);
  EXPECT_EQ(out, "alt.servers.here");
  EXPECT_EQ(ui.host.asked.back().code, 0x20015);
  EXPECT_EQ(ui.host.asked.back().text, "Add server alt.servers.here?");
  // Offered once: the second time it is passed over without a question.
  ui.host.asked.clear();
  EXPECT_EQ(reserve.ExtractServerName(out, "alt.servers.here again"), 0);
  EXPECT_TRUE(ui.host.asked.empty());
  EXPECT_EQ(out, "");
  // Declined, then the line's next candidate is taken.
  Answer(0);
  EXPECT_EQ(reserve.ExtractServerName(out, "user@doubt.org news.sure.net"), 1);
  EXPECT_EQ(out, "news.sure.net");
  // Already listed (in another case): a duplicate, nothing asked.
  ui.host.asked.clear();
  EXPECT_EQ(reserve.ExtractServerName(out, "a1.listed.example.COM"), 0);
  EXPECT_EQ(reserve.ExtractServerName(out, "mail@LISTED.example.com"), 1);  // not doubtful: taken as found
  EXPECT_EQ(reserve.duplicates, 0);
  EXPECT_EQ(reserve.ExtractServerName(out, "www1.Listed.Example.com"), 0);
  EXPECT_EQ(reserve.duplicates, 0);
  Answer(0);
  EXPECT_EQ(reserve.ExtractServerName(out, "listed.example.com."), 0);
  // Duplicates are counted by AddReserve, not by ExtractServerName, which has left the count at 0
  // so far. Case does not matter in the comparison, so the record already listed is returned and
  // the list keeps its one entry.
  SERVER again = NewServerRecord(0, false);
  CopyField(again.Name, std::string("LISTED.EXAMPLE.COM"));
  EXPECT_EQ(reserve.AddReserve(again, true), reserve.At(0));
  EXPECT_EQ(reserve.duplicates, 1);
  EXPECT_EQ(reserve.Count(), 1);
}

TEST_F(Reserve, ImportTakesTheFirstCandidateOfEachLine) {
  QByteArray text;
  text += "Servers I found:\r\n";
  text += "plain words, then news.one.com and news.two.com\n";
  text += "address 10.0.0.7\n";
  text += "user@doubtful.org\n";
  text += QByteArray(300, 'x') + " news.after.long.line\n";
  text += "NEWS.ONE.COM again\n";
  text += "news.last.net";  // no line end
  WriteAll("candidates.txt", text);
  CReserve reserve;
  Answer(0);  // doubtful.org: no
  EXPECT_EQ(reserve.ImportCandidates("candidates.txt"), 0);
  ASSERT_EQ(reserve.Count(), 3 + 0);
  EXPECT_EQ(FieldText(reserve.At(0)->Name), "news.one.com");
  EXPECT_EQ(FieldText(reserve.At(1)->Name), "10.0.0.7");
  EXPECT_EQ(FieldText(reserve.At(2)->Name), "news.last.net");
  EXPECT_EQ(reserve.duplicates, 1);
  EXPECT_EQ(reserve.fresh, 3);
  for (int i = 0; i < 3; ++i) {
    const SERVER* s = reserve.At(i);
    // Keys are handed out in order from 0x80000001, so three records leave 0x80000004 as the next
    // key in the header.
    EXPECT_EQ(s->Key, 0x80000001u + static_cast<std::uint32_t>(i));
    EXPECT_EQ(s->Flags, kServerUntested);
    EXPECT_EQ(s->LastCheck, static_cast<std::uint32_t>(kNow));
    EXPECT_EQ(s->ConnectTimeout, 60);
    EXPECT_EQ(s->Sessions, 2);
  }
  EXPECT_EQ(reserve.Header().NextReserveKey, 0x80000004u);
  // Saved: read back from the file.
  CReserve again;
  ASSERT_EQ(again.LoadReserve(), 0);
  EXPECT_EQ(again.Count(), 3);
  EXPECT_EQ(FieldText(again.At(2)->Name), "news.last.net");

  // A file that is not there is reported.
  ui.host.asked.clear();
  // The result is 1 for a file that cannot be read. Declined and repeated names did not count as a
  // failure above, where it was 0.
  EXPECT_EQ(reserve.ImportCandidates("missing.txt"), 1);
  EXPECT_TRUE(BoxShown("missing.txt"));
}

TEST_F(Reserve, ImportOfAnyBytesNeitherFaultsNorStopsEarly) {
  QByteArray junk(1 << 20, '\0');
  QRandomGenerator random(99);
  // Zero bytes are included here, unlike in the scanner test, so the import has to get past them
  // as well.
  for (char& c : junk) c = static_cast<char>(random.bounded(256));
  // The leading line break ends the last line of junk, so that the good name stands on a line of
  // its own. As the last record in the list it shows that the import got through the whole
  // megabyte before it.
  junk += "\nnews.after.junk.com\n";
  WriteAll("junk.bin", junk);
  CReserve reserve;
  // Junk can look like a doubtful name by chance, and each such question takes an answer, so 200
  // refusals are queued in advance.
  for (int i = 0; i < 200; ++i) Answer(0);
  EXPECT_EQ(reserve.ImportCandidates("junk.bin"), 0);
  EXPECT_EQ(FieldText(reserve.At(reserve.Count() - 1)->Name), "news.after.junk.com");
}

// 300 records fill two blocks of 128 and 44 places of a third, so access by index and by key has
// to cross from block to block: index 200 is place 72 of the second one, counted from 0.
TEST_F(Reserve, RecordsLiveInBlocksOf128AndTheFileEndsWithAZeroBlock) {
  {
    CReserve reserve;
    reserve.LoadReserve();
    for (int i = 0; i < 300; ++i) {
      SERVER s = NewServerRecord(0, false);
      CopyField(s.Name, "n" + std::to_string(i) + ".example.com");
      reserve.AddReserve(s, true);
    }
    ASSERT_EQ(reserve.Count(), 300);
    EXPECT_EQ(FieldText(reserve.At(299)->Name), "n299.example.com");
    EXPECT_EQ(reserve.At(300), nullptr);
    EXPECT_EQ(reserve.IndexOfKey(0x80000001u + 200), 200);
    // The mark does not take the record out at once. The save below still writes it, and the file
    // therefore counts 300 records.
    reserve.At(5)->Flags |= kServerDeleted;
    ASSERT_EQ(reserve.SaveReserve(), 0);
  }
  QByteArray f = ReadAll("FILES/RSRVSRVR.DAT");
  // Header, 300 records and the zero block make 302 blocks of 1024 bytes. The record with index i
  // starts at 1024 * (i + 1), so index 5 lies at 1024 * 6 and the zero block at 1024 * 301.
  ASSERT_EQ(f.size(), 1024 * 302);
  EXPECT_EQ(Get32(f, 0), 0xFADEC0D5u);
  EXPECT_EQ(Get32(f, 4), 256u);
  EXPECT_EQ(Get32(f, 8), 300u);
  EXPECT_EQ(Get32(f, 12), 0x80000001u + 300);
  EXPECT_EQ(Get32(f, 1024 * 6), 0x80000006u);
  EXPECT_EQ(GetText(f, 1024 * 6 + 4, 64), "n5.example.com");
  EXPECT_EQ(f.mid(1024 * 301), QByteArray(1024, '\0'));

  // The deleted record is dropped when loading and gone after the next save.
  CReserve reserve;
  ASSERT_EQ(reserve.LoadReserve(), 0);
  EXPECT_EQ(reserve.Count(), 299);
  // The records behind the dropped one move up, so n6 now has index 5. Dropping it while loading
  // already marks the list as changed, and the next file is one block shorter: 1 + 299 + 1 = 301.
  EXPECT_EQ(FieldText(reserve.At(5)->Name), "n6.example.com");
  EXPECT_TRUE(reserve.IsChanged());
  ASSERT_EQ(reserve.SaveReserve(), 0);
  EXPECT_EQ(ReadAll("FILES/RSRVSRVR.DAT").size(), 1024 * 301);
}

TEST_F(Reserve, FixtureFromTheLayoutLoads) {
  QByteArray img(1024 * 3, '\0');
  Put32(img, 0, 0xFADEC0D5);
  Put32(img, 4, 256);
  Put32(img, 8, 1);
  // The next key is 0x80000009 although the only record has 0x80000004. Both must come from the
  // file and not be counted up anew, or the comparison after saving fails.
  Put32(img, 12, 0x80000009);
  Put32(img, 1024, 0x80000004);
  PutText(img, 1024 + 4, "news.fixture.net");
  Put32(img, 1024 + 80, 1600000000);
  Put32(img, 1024 + 88, 0x80008410);  // usable, posting, XOVER, "a"
  WriteAll("FILES/RSRVSRVR.DAT", img);
  CReserve reserve;
  ASSERT_EQ(reserve.LoadReserve(), 0);
  ASSERT_EQ(reserve.Count(), 1);
  EXPECT_EQ(reserve.At(0)->Key, 0x80000004u);
  EXPECT_EQ(reserve.usable, 1);
  // The second column shows the time put at offset 80. The image holds no time for the third
  // column, which therefore reads never.
  EXPECT_EQ(ReserveLine(*reserve.At(0)), std::string("80000004\t") + FormatShortDateTime(1600000000) +
                                              "\tnever\tYapo\tnews.fixture.net");
  reserve.MarkChanged();
  ASSERT_EQ(reserve.SaveReserve(), 0);
  // Loading and saving must give back the same bytes, with the header, the record and the closing
  // zero block.
  EXPECT_EQ(ReadAll("FILES/RSRVSRVR.DAT"), img.left(1024 * 3));
  // A foreign key in the list is damage, not a reserve record.
  Put32(img, 1024, 0x00000004);
  WriteAll("FILES/RSRVSRVR.DAT", img);
  // The backup goes too, so that the result of the load depends on the damaged file alone.
  QFile::remove("FILES/RSRVSRVR.BAK");
  CReserve damaged;
  EXPECT_EQ(damaged.LoadReserve(), 1);
  EXPECT_EQ(damaged.Count(), 0);
}

TEST_F(Reserve, FindReserveInItsThreeForms) {
  {
    CReserve reserve;
    reserve.LoadReserve();
    // The records get the keys 0x80000001 to 0x80000005 in this order. Only the second and the
    // fifth are usable and not deleted.
    const std::uint32_t flags[] = {kServerNotUsable, kServerUsable, kServerUsable | kServerDeleted, 0, kServerUsable};
    for (std::uint32_t f : flags) {
      SERVER s = NewServerRecord(0, false);
      CopyField(s.Name, "r" + std::to_string(reserve.Count()));
      s.Flags = f;
      reserve.AddReserve(s, true);
    }
    ASSERT_EQ(reserve.SaveReserve(), 0);
  }
  auto any = FindReserve(kAnyReserveKey, false, false);
  ASSERT_NE(any, nullptr);
  EXPECT_EQ(any->Key, 0x80000002u);
  // The exact form goes by the key alone. It finds r2 although that record is marked as deleted,
  // and returns null for a key that is not in the list.
  auto exact = FindReserve(0x80000003u, true, false);
  ASSERT_NE(exact, nullptr);
  EXPECT_EQ(FieldText(exact->Name), "r2");
  EXPECT_EQ(FindReserve(0x80000099u, true, false), nullptr);
  // The next usable one after a key: deleted and unusable ones are passed.
  auto next = FindReserve(0x80000002u, false, false);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->Key, 0x80000005u);
  EXPECT_EQ(FindReserve(0x80000005u, false, false), nullptr);
  // Claiming marks the keyed record as no longer usable in the file.
  next = FindReserve(0x80000002u, false, true);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->Key, 0x80000005u);
  auto claimed = FindReserve(0x80000002u, true, false);
  EXPECT_EQ(claimed->Flags, kServerNotUsable);
  EXPECT_EQ(FindReserve(kAnyReserveKey, false, false)->Key, 0x80000005u);
}

TEST(ReserveFlags, ColumnShowsTheTestOutcome) {
  // The first sign goes by rank: deleted comes before usable, so do untested and then usable
  // before not usable, and a small n stands for none of these. Letters for further flags follow it
  // in a fixed order, so not usable, refused and lookup failed together give Nrd.
  const struct {
    std::uint32_t flags;
    const char* column;
  } cases[] = {
      {kServerDeleted | kServerUsable, "-D-"},
      {kServerUntested | kServerUsable, "?"},
      {kServerUsable, "Y"},
      {kServerNotUsable, "N"},
      {0, "n"},
      {kServerUsable | kServerNotUsable, "Y"},
      {kServerNotUsable | kServerRefused | kServerLookupFailed, "Nrd"},
      {kServerMarkA | kServerPostingPermitted | kServerXover | kServerXpat, "napox"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReserveFlags(c.flags), c.column) << std::hex << c.flags;
}

// Runs the dialog model on an open server table, with a scripted tester and a recording link. Both
// are members of the fixture and are registered by address, so a test can set outcomes beforehand
// and read the recorded calls afterwards.
class ReserveDialog : public ServersDirTest {
protected:
  void SetUp() override {
    ServersDirTest::SetUp();
    OpenTables();
    SetServerTester(&tester);
    SetCommLink(&comm);
  }
  // Writes one record for each flag value to the reserve file. Count() is read before the record
  // is added, so in a new list row 2 gets the name r2.example.com and the password pw2. The
  // CReserve used here ends with the call, and the tests see the records through the file.
  void Seed(std::initializer_list<std::uint32_t> flags) {
    CReserve reserve;
    reserve.LoadReserve();
    for (std::uint32_t f : flags) {
      SERVER s = NewServerRecord(0, false);
      CopyField(s.Name, "r" + std::to_string(reserve.Count()) + ".example.com");
      s.Flags = f;
      CopyField(s.Password, "pw" + std::to_string(reserve.Count()));
      reserve.AddReserve(s, true);
    }
    reserve.SaveReserve();
  }
  ScriptedTester tester;
  RecordingComm comm;
};

TEST_F(ReserveDialog, CaptionCountsAndUntestedLinesStartSelected) {
  Seed({kServerUsable, kServerUntested, 0, kServerUsable});
  CReserve reserve;
  // The list has not been loaded at this point, so constructing the model has to read the file.
  ReserveDialogModel dialog(reserve);
  EXPECT_EQ(dialog.Caption(), "Reserve NNTP Servers - 2 usable, 0 duplicates, 0 new");
  // Row 2 has no flags at all and is not selected; only the untested flag of row 1 counts.
  EXPECT_EQ(dialog.SelectedRows(), std::vector<int>({1}));
  EXPECT_EQ(dialog.Lines()[1], "80000002\tnever\tnever\t?\tr1.example.com");
  // The other two counts are already 0. With this one at 0 as well, the caption shrinks to its
  // title.
  reserve.usable = 0;
  EXPECT_EQ(dialog.Caption(), "Reserve NNTP Servers");
}

TEST_F(ReserveDialog, UseCopiesIntoTheServerTableWithPasswords) {
  Seed({kServerUsable, kServerUsable, kServerUsable});
  {
    CReserve reserve;
    ReserveDialogModel dialog(reserve);
    dialog.ClearSelection();
    EXPECT_EQ(dialog.Use(), 0);
    EXPECT_TRUE(BoxShown("No reserve servers selected for use"));
    dialog.Select(0, true);
    dialog.Select(2, true);
    EXPECT_EQ(dialog.Use(), 2);
    EXPECT_EQ(ui.host.asked.back().code, 0x10017);
    EXPECT_EQ(ui.host.asked.back().text, "2 Servers added to list of active servers");
    dialog.ClearSelection();
    dialog.Select(1, true);
    EXPECT_EQ(dialog.Use(), 1);
    EXPECT_EQ(ui.host.asked.back().text, "Server added to list of active servers");
  }
  ASSERT_EQ(servers->CountServers(false), 3);
  // The copies get keys of the server table, starting at 0x40000000, and stand in the order in
  // which they were used: rows 0 and 2 first, then row 1. Index 1 therefore holds r2 and index 2
  // holds r1.
  EXPECT_EQ(servers->ServerAt(0, false)->Key, 0x40000000u);
  EXPECT_EQ(FieldText(servers->ServerAt(1, false)->Name), "r2.example.com");
  EXPECT_EQ(FieldText(servers->ServerAt(1, false)->Password), "pw2");
  CloseTables();
  OpenTables();
  EXPECT_EQ(FieldText(servers->ServerAt(2, false)->Password), "pw1");
  EXPECT_TRUE(FilesContaining("pw1").isEmpty());
}

TEST_F(ReserveDialog, TestsMoveTheCounters) {
  Seed({kServerUntested, kServerUsable, kServerUntested, kServerUsable});
  CReserve reserve;
  ReserveDialogModel dialog(reserve);
  // Loading does not count untested records as new, so the starting value is set by hand.
  reserve.fresh = 2;
  dialog.ClearSelection();
  for (int row : {0, 1, 2, 3}) dialog.Select(row, true);
  // One outcome for each selected row, in row order: the flags found and the result of the test.
  // The last result is not IdOk, so row 3 keeps its old flags, yet it is counted among the four
  // servers tried.
  tester.outcomes = {{kServerUsable, platform::IdOk},
                     {kServerNotUsable, platform::IdOk},
                     {0, platform::IdOk},
                     {0, 3}};
  EXPECT_EQ(dialog.Test(), 4);
  EXPECT_EQ(reserve.usable, 2);  // one became usable, one stopped being usable
  EXPECT_EQ(reserve.fresh, 1);   // the third found neither, so it stays untested
  EXPECT_EQ(reserve.At(0)->Flags, kServerUsable);
  EXPECT_EQ(reserve.At(0)->LastConnect, static_cast<std::uint32_t>(kNow));
  EXPECT_EQ(reserve.At(1)->Flags, kServerNotUsable);
  EXPECT_EQ(reserve.At(2)->Flags, 0u);  // bit 11 was cleared for the test and not set again
  EXPECT_EQ(reserve.At(3)->Flags, kServerUsable);
  const std::string tried = FormatShortDateTime(kNow);
  EXPECT_EQ(dialog.Lines()[1], "80000002\tnever\t" + tried + "\tN\tr1.example.com");
  // No reset offer and nothing asked of the manager's unavailable set.
  EXPECT_FALSE(Asked(0x2001A));
  EXPECT_EQ(std::count(comm.calls.begin(), comm.calls.end(), std::string("connect")), 4);
}

TEST_F(ReserveDialog, AddEditAndDelete) {
  Seed({kServerUsable});
  {
    CReserve reserve;
    ReserveDialogModel dialog(reserve);
    // The handler runs in place of the user when the dialog opens. The cast to a reference throws
    // if a different dialog comes up. The key shown is the one that the list hands out next.
    ui.host.QueueDialog([](platform::DialogModel& model) {
      auto& m = dynamic_cast<ServerEditModel&>(model);
      EXPECT_EQ(m.key, "80000002");
      m.name = "by.hand.net";
      return m.Ok() ? platform::IdOk : platform::IdCancel;
    });
    Answer(0);  // not tested now
    EXPECT_EQ(dialog.Add(), 1);
    EXPECT_EQ(ui.host.asked.back().code, 0x20018);
    EXPECT_EQ(dialog.SelectedRows(), std::vector<int>({1}));
    EXPECT_EQ(reserve.Header().NextReserveKey, 0x80000003u);
    EXPECT_EQ(reserve.At(1)->Key, 0x80000002u);
    EXPECT_EQ(reserve.At(1)->Flags, kServerUntested);

    dialog.ClearSelection();
    dialog.Select(0, true);
    ui.host.QueueDialog([](platform::DialogModel& model) {
      auto& m = dynamic_cast<ServerEditModel&>(model);
      m.sessions = 9;
      return m.Ok() ? platform::IdOk : platform::IdCancel;
    });
    EXPECT_EQ(dialog.Edit(), 1);
    EXPECT_EQ(reserve.At(0)->Sessions, 9);

    // Row 0 is still selected from the edit, so the deletion covers both rows.
    dialog.Select(1, true);
    Answer(1);
    EXPECT_EQ(dialog.Delete(), 2);
    EXPECT_EQ(ui.host.asked.back().code, 0x20016);
    // Finds the last tab and then the one before it, which leaves the last two columns. A deleted
    // record stays in the lines and shows -D- there.
    EXPECT_EQ(dialog.Lines()[0].substr(dialog.Lines()[0].rfind('\t', dialog.Lines()[0].rfind('\t') - 1)),
              "\t-D-\tr0.example.com");
  }
  CReserve reserve;
  // The test never saves the list itself. Since loading drops records marked as deleted, the empty
  // list shows that the marks had reached the file by the end of the block.
  reserve.LoadReserve();
  EXPECT_EQ(reserve.Count(), 0);
}

TEST_F(ReserveDialog, SavedListAndTestNewListPaths) {
  Seed({kServerUsable, 0});
  // The test puts list.txt in this directory while the dialog gets the bare name, so TestNewList
  // has to look for it here.
  CopyField(config->Record().SavedFilesDir, root.path().toStdString() + "/saved");
  WriteAll(root.path() + "/saved/list.txt", "news.saved.dir.com\n");
  CReserve reserve;
  ReserveDialogModel dialog(reserve);
  ui.host.QueueDialog([](platform::DialogModel& model) {
    auto& m = dynamic_cast<FileNameModel&>(model);
    EXPECT_EQ(m.title, "List of NNTP Server Candidates");
    m.fileName = "list.txt";
    return platform::IdOk;
  });
  EXPECT_EQ(dialog.TestNewList(), 1);
  EXPECT_EQ(FieldText(reserve.At(2)->Name), "news.saved.dir.com");
  EXPECT_EQ(dialog.Caption(), "Reserve NNTP Servers - 1 usable, 0 duplicates, 1 new");
  ui.host.QueueDialog([](platform::DialogModel& model) {
    auto& m = dynamic_cast<FileNameModel&>(model);
    EXPECT_EQ(m.title, "Server List Filename");
    m.fileName = "out.txt";
    return platform::IdOk;
  });
  EXPECT_EQ(dialog.SaveList(), 1);
  QByteArray written = ReadAll("out.txt");
  QByteArray expected;
  // The saved file holds the lines as the dialog shows them, each closed by a carriage return and
  // a line feed.
  for (const auto& line : dialog.Lines()) expected += QByteArray::fromStdString(line) + "\r\n";
  EXPECT_EQ(written, expected);
}

}  // namespace

namespace {

TEST_F(ReserveDialog, SaveListAsksBeforeReplacingAFile) {
  Seed({kServerUsable});
  CReserve reserve;
  ReserveDialogModel dialog(reserve);
  WriteAll("out.txt", "keep me\n");
  ui.host.QueueBoxAnswer(platform::IdNo);
  // A refusal gives 1 and leaves the old content untouched; 0 means that the list was written.
  EXPECT_EQ(dialog.WriteList("out.txt"), 1);
  EXPECT_TRUE(BoxShown("The file out.txt already exists."));
  EXPECT_EQ(ReadAll("out.txt"), "keep me\n");
  ui.host.QueueBoxAnswer(platform::IdYes);
  EXPECT_EQ(dialog.WriteList("out.txt"), 0);
  EXPECT_EQ(ReadAll("out.txt"), QByteArray::fromStdString(dialog.Lines()[0]) + "\r\n");
  // A new file is written without a question.
  const std::size_t asked = ui.host.asked.size();
  EXPECT_EQ(dialog.WriteList("new.txt"), 0);
  EXPECT_EQ(ui.host.asked.size(), asked);
}

}  // namespace
