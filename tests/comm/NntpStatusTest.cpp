/*
 * Exercises NNTPStatus, the object that keeps one row per transfer slot, a status log, dump files
 * and a periodic tick. The tests feed it through its public calls and read back rows, view texts,
 * pane texts and log lines. The fixture supplies what the keeper would otherwise take from the
 * machine: directory, time zone, clock, memory and disk figures, and the user's answers to boxes.
 * Time moves only when a test sets the clock, and the keeper's timer runs only when a test calls
 * Tick, so elapsed seconds and tick counts are independent of each other.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "comm/NntpStatus.h"
#include "foundation/Config.h"
#include "foundation/FileIO.h"
#include "foundation/Utils.h"
#include "platform/Clock.h"
#include "platform/MessageTarget.h"
#include "platform/ScriptedUiHost.h"

namespace {

constexpr std::int64_t kT = 1016274030;  // 16 March 2002 10:20:30 UTC

// A keeper in a fresh data directory with its own configuration, a fixed
// zone and clock, a scripted user and fake resource figures.
class StatusTest : public ::testing::Test {
protected:
  // Directory, zone, clock and configuration are all in place before the keeper is built, so
  // nothing it reads can come from the real machine. TearDown takes them away starting with the
  // keeper.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    oldCwd = QDir::currentPath();
    // Relative names such as "PANICS" and "NOTADIR" in the tests resolve inside the temporary
    // directory because of this change.
    QDir::setCurrent(dir.path());
    // The value is copied before setenv, since the pointer from getenv may no longer be valid once
    // the variable is overwritten.
    if (const char* tz = std::getenv("TZ")) savedTz = tz;
    setenv("TZ", "UTC0", 1);
    tzset();
    platform::SetNowForTest(kT);
    config.emplace();
    SetTheConfig(&*config);
    Cfg().StatusLogLines = 100;
    std::snprintf(Cfg().PanicsDir, sizeof Cfg().PanicsDir, "PANICS");
    // No drive is watched unless a test asks for it, which keeps disk reports out of the unrelated
    // tests.
    std::memset(Cfg().DiskWatch, 0, sizeof Cfg().DiskWatch);
    keeper.emplace();
    // The map is looked up at the time of the call, so a test can change freeBytes between ticks.
    // A drive without an entry yields 1, which the keeper treats as "cannot be told": it is
    // neither shown nor counted as full.
    keeper->SetFreeSpaceSource([this](int drive) {
      auto it = freeBytes.find(drive);
      return it == freeBytes.end() ? std::int64_t{1} : it->second;
    });
    // These figures appear in the resource pane as "42% 1.23G".
    keeper->SetMemorySource([](int& load, std::int64_t& free, bool& known) {
      load = 42;
      free = 1234567890;
      known = true;
    });
    // The sources and this connection belong to this one keeper. A test that replaces the keeper
    // loses them and gets no beep count.
    QObject::connect(&*keeper, &NNTPStatus::warningBeep, [this] { ++beeps; });
  }
  // The keeper goes first, while the configuration and clock it uses still exist.
  void TearDown() override {
    keeper.reset();
    // The global pointer is cleared before the object behind it is destroyed, so it never dangles.
    SetTheConfig(nullptr);
    config.reset();
    platform::ClearNowForTest();
    if (savedTz) setenv("TZ", savedTz->c_str(), 1);
    else unsetenv("TZ");
    tzset();
    // The process leaves the temporary directory before the dir member is destroyed, which is when
    // QTemporaryDir removes it.
    QDir::setCurrent(oldCwd);
  }
  CONFIG& Cfg() { return config->Record(); }
  // The log lines without their time of day.
  std::vector<std::string> LogTexts() const {
    std::vector<std::string> out;
    // The prefix is ten characters, "10:20:30" plus two spaces. substr throws if a line is shorter
    // than that.
    for (const std::string& l : keeper->LogLines()) out.push_back(l.substr(10));
    return out;
  }
  // Compares whole texts, so a line logged for a slot only matches if its number prefix is given
  // too, as in "02  Connecting".
  bool Logged(const std::string& text) const {
    for (const std::string& t : LogTexts())
      if (t == text) return true;
    return false;
  }
  static std::vector<std::string> ReadLines(const std::string& path) {
    // A file that cannot be opened gives an empty vector and no failure here, so callers check the
    // size before they index.
    std::ifstream in(path);
    std::vector<std::string> lines;
    // Text lines end in CR LF.
    for (std::string l; std::getline(in, l);) {
      EXPECT_TRUE(!l.empty() && l.back() == '\r') << l;
      // getline removes only the LF. A line without CR is reported above but still returned, so
      // the later comparison can show it.
      if (!l.empty() && l.back() == '\r') l.pop_back();
      lines.push_back(l);
    }
    return lines;
  }

  QTemporaryDir dir;
  QString oldCwd;
  // Stays empty when TZ was not set at the start, which tells TearDown to unset it and not to set
  // it to an empty string.
  std::optional<std::string> savedTz;
  std::optional<CConfig> config;
  platform::ScopedScriptedUi ui;
  std::optional<NNTPStatus> keeper;
  // Free bytes by drive number, where 3 is C: and 4 is D:.
  std::map<int, std::int64_t> freeBytes;
  int beeps = 0;
};

// Slot rows come first and carry the numbers 1 to n, so slot n sits at index n - 1. The spares
// follow, and -1 marks a spare as free.
TEST_F(StatusTest, CreateRowsMakesSlotRowsAndSpares) {
  keeper->CreateRows(3);
  const auto& rows = keeper->Rows();
  ASSERT_EQ(rows.size(), 3u + kSpareRows);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i].number, i + 1);
    EXPECT_STREQ(rows[i].label, "unknown");
  }
  for (std::size_t i = 3; i < rows.size(); ++i) EXPECT_EQ(rows[i].number, -1);
  EXPECT_EQ(keeper->SlotCount(), 3);
  EXPECT_EQ(StatusKeeper(), &*keeper);
}

// With three slots made, the cases are: making rows twice, adding a number that is already a slot,
// adding the same extra number twice, and removing a slot. Each must ask exactly one box, so the
// first of the two AddRow calls in the third case has to pass silently.
TEST_F(StatusTest, WrongRegistrationsArePanicsLoggedAndDumped) {
  struct Case {
    std::function<void(NNTPStatus&)> call;
    const char* panic;
  };
  const Case cases[] = {
      {[](NNTPStatus& k) { k.CreateRows(4); }, "Warning PANIC 11 2"},
      {[](NNTPStatus& k) { k.AddRow(2); }, "Warning PANIC 11 4"},
      {[](NNTPStatus& k) { k.AddRow(kEmailSession); k.AddRow(kEmailSession); }, "Warning PANIC 11 5"},
      {[](NNTPStatus& k) { k.RemoveRow(3); }, "Warning PANIC 11 6"},
  };
  for (const Case& c : cases) {
    // Every case starts from a keeper without rows or log, because CreateRows is itself a panic
    // when rows already exist.
    keeper.reset();
    keeper.emplace();
    keeper->CreateRows(3);
    // The scripted host outlives the keeper, so questions from the previous case are dropped
    // before counting.
    ui.host.asked.clear();
    ui.host.QueueBoxAnswer(platform::IdIgnore);
    c.call(*keeper);
    ASSERT_EQ(ui.host.asked.size(), 1u) << c.panic;
    const std::string& box = ui.host.asked[0].text;
    EXPECT_NE(box.find(c.panic), std::string::npos) << box;
    // The report's line is in the log and its dump names the panics directory.
    ASSERT_FALSE(keeper->LogLines().empty());
    EXPECT_NE(keeper->LogLines().back().find(std::string(c.panic) + " - File Nntpstat  Line "),
              std::string::npos);
    std::size_t at = box.find("Dump is in ");
    ASSERT_NE(at, std::string::npos);
    // Skips the 11 characters of "Dump is in ". The path has to be the last thing in the box,
    // since everything after that point is taken as the file name.
    std::string dump = box.substr(at + 11);
    // The name starts with the date as yymmdd, here 16 March 2002.
    EXPECT_EQ(dump.rfind("PANICS/020316", 0), 0u) << dump;
    EXPECT_EQ(dump.substr(dump.size() - 4), ".PAN");
    EXPECT_TRUE(FileExists(dump));
  }
  // Zero rows cannot be made.
  keeper.reset();
  keeper.emplace();
  ui.host.asked.clear();
  ui.host.QueueBoxAnswer(platform::IdIgnore);
  keeper->CreateRows(0);
  ASSERT_EQ(ui.host.asked.size(), 1u);
  EXPECT_NE(ui.host.asked[0].text.find("Warning PANIC 11 3"), std::string::npos);
  EXPECT_TRUE(keeper->Rows().empty());
}

// Two slots occupy indexes 0 and 1, so the spares are 2, 3 and 4. Adding fills the lowest free
// one, and removing frees a row without moving the others.
TEST_F(StatusTest, SpareRowsComeAndGo) {
  keeper->CreateRows(2);
  keeper->AddRow(kEmailSession);
  keeper->AddRow(500);
  // The reference is held across later AddRow and RemoveRow calls, so these must change rows in
  // place.
  const auto& rows = keeper->Rows();
  EXPECT_EQ(rows[2].number, kEmailSession);
  EXPECT_STREQ(rows[2].label, "<init>");
  EXPECT_EQ(rows[3].number, 500);
  keeper->RemoveRow(kEmailSession);
  EXPECT_EQ(rows[2].number, -1);
  keeper->AddRow(501);  // takes the first free spare again
  EXPECT_EQ(rows[2].number, 501);
  keeper->AddRow(502);
  EXPECT_EQ(rows[4].number, 502);
  // No spare row left.
  ui.host.QueueBoxAnswer(platform::IdIgnore);
  keeper->AddRow(503);
  ASSERT_EQ(ui.host.asked.size(), 1u);
  EXPECT_NE(ui.host.asked[0].text.find("PANIC 11 1"), std::string::npos);
  // Removing a number that has no row leaves every row alone.
  keeper->RemoveRow(777);
  EXPECT_EQ(rows[2].number, 501);
  EXPECT_EQ(rows[3].number, 500);
  EXPECT_EQ(rows[4].number, 502);
}

// A number from 1 to the slot count is used directly as an index, other numbers are searched for
// among the spares, and whatever is not found lands in the last row. Once rows exist, a caller
// therefore always gets a row to write to.
TEST_F(StatusTest, LookupAddressesSlotsDirectlySearchesSparesAndFallsBackToTheLastRow) {
  keeper->CreateRows(3);
  keeper->AddRow(kEmailSession);
  keeper->SetFile(2, 11);
  keeper->SetFile(kEmailSession, 22);
  keeper->SetFile(999, 33);  // unknown: the last row
  const auto& rows = keeper->Rows();
  EXPECT_EQ(rows[1].file, 11);
  EXPECT_EQ(rows[3].file, 22);
  EXPECT_EQ(rows.back().file, 33);
  EXPECT_EQ(keeper->FindRow(999), &rows.back());
  // Free spares also carry -1, and index 4 is one of them, yet -1 leads to the last row and not to
  // the first free one.
  EXPECT_EQ(keeper->FindRow(-1), &rows.back());
  EXPECT_EQ(keeper->FindRow(3), &rows[2]);
}

// Without rows the lookup gives null and the row calls must cope with it. Verdict then answers -1,
// the same value as for an article with no body.
TEST_F(StatusTest, RowOperationsBeforeRowsExistDoNothing) {
  keeper->StartRow(1, 1, "host");
  keeper->SetExpected(1, 10, 10);
  keeper->AddReceived(1, 5, 5);
  keeper->Log(1, "text", "label");
  EXPECT_EQ(keeper->FindRow(1), nullptr);
  EXPECT_EQ(keeper->Verdict(1), -1);
  EXPECT_FALSE(keeper->AnyStarted());
}

// Two nested states are followed: StartRow to EndSession is the session that AnyStarted reports,
// and SetExpected to EndTransfer is the transfer that makes the row Active. Several transfers can
// thus fit into one session.
TEST_F(StatusTest, TransferLifecycle) {
  keeper->CreateRows(2);
  keeper->StartRow(1, 0x40000000, "news.example.org");
  const StatusRow& row = keeper->Rows()[0];
  EXPECT_STREQ(row.label, "<start>");
  EXPECT_STREQ(row.host, "news.example.org");
  EXPECT_EQ(row.server, 0x40000000);
  EXPECT_TRUE(keeper->AnyStarted());
  keeper->SetRowSelected(0, true);
  keeper->SetExpected(1, 2048, 200);
  EXPECT_TRUE(row.Active());
  EXPECT_EQ(row.startTime, kT);
  keeper->AddReceived(1, 1024, 100);
  keeper->AddReceived(1, 512, 20);
  keeper->AddReceived(1, -512, -20);  // negative values subtract
  // 1024 + 512 - 512 = 1024 bytes and 100 + 20 - 20 = 100 lines. The last block keeps its negative
  // sign, while the maximum stays at the largest block seen.
  EXPECT_EQ(row.receivedBytes, 1024u);
  EXPECT_EQ(row.receivedLines, 100u);
  EXPECT_EQ(row.lastBlock, -512);
  EXPECT_EQ(row.maxBlock, 1024);
  keeper->EndTransfer(1);
  EXPECT_FALSE(row.Active());
  EXPECT_FALSE(row.selected);  // its line is deselected
  EXPECT_TRUE(keeper->AnyStarted());
  keeper->EndSession(1);
  EXPECT_FALSE(keeper->AnyStarted());
  // A long host name is cut to the field.
  keeper->StartRow(2, 1, std::string(100, 'h'));
  EXPECT_EQ(std::strlen(keeper->Rows()[1].host), 63u);
}

// Follows one row through both views at two moments of a transfer and after its end, beside an
// e-mail row that was only added and two free spares that give empty texts.
TEST_F(StatusTest, ViewTextsOfAnActiveInactiveEmailAndSpareRow) {
  keeper->CreateRows(2);
  keeper->AddRow(kEmailSession);
  keeper->StartRow(1, 0x40000000, "news.example.org");
  keeper->Log(1, "Connected", "connect");
  keeper->SetFile(1, 42);
  keeper->SetExpected(1, 2048, 200);
  keeper->AddReceived(1, 1024, 100);
  keeper->Log(1, "100 lines", "receive");  // the activity stays
  keeper->Tick();
  keeper->Tick();  // waited 2 seconds, shown as 1
  // Four seconds after SetExpected, the 1024 bytes received make a throughput of 1024 / 4 = 256.
  platform::SetNowForTest(kT + 4);
  // Bytes are shown in kilobytes here, 2048 as 00002 and 1024 as 00001. Half of the expected bytes
  // gives 50 percent.
  EXPECT_EQ(keeper->View1Text(0),
            "  01\treceive  \t00002\t00001\t00200\t00100\t50\t00256\t00256\t0001\t0001\tnews.example.org");
  EXPECT_EQ(keeper->View2Text(0), "  01\t0000042\t00100\t00256\t0001\t50\t1024\t1024\t00:04\tConnected");
  EXPECT_EQ(keeper->View1Text(2), "EMail\t<init>   \t00000\t00000\t00000\t00000\t00\t00000\t00000\t0000\t0000\t");
  EXPECT_EQ(keeper->View1Text(3), "");  // spare
  EXPECT_EQ(keeper->View2Text(4), "");

  // After 125 seconds the same bytes give 1024 / 125 = 8, and the time reads 02:05. The maximum
  // throughput of 256 seen earlier is kept, as the inactive row below shows.
  platform::SetNowForTest(kT + 125);
  EXPECT_EQ(keeper->View2Text(0), "  01\t0000042\t00100\t00008\t0001\t50\t1024\t1024\t02:05\tConnected");
  // Inactive: no kilobytes, percent, throughput or wait, but lines and maxima stay.
  keeper->EndTransfer(1);
  EXPECT_EQ(keeper->View1Text(0),
            "  01\treceive  \t00000\t00000\t00200\t00100\t00\t00000\t00256\t0000\t0001\tnews.example.org");
  EXPECT_EQ(keeper->View2Text(0), "  01\t0000042\t00100\t00000\t0000\t00\t1024\t1024\t00:00\tConnected");
  EXPECT_STREQ(NNTPStatus::View1Header(),
               "  ch\tStatus\tKExp\tKRead\tLExp\tLRead\t %\tThru\tMaxTh\tWait\tMaxW\tServer");
  EXPECT_STREQ(NNTPStatus::View2Header(), "  ch\tFile\tLRead\tThru\tWait\t %\tBlock\tMaxB\tTime\tActivity");
}

// Bytes decide the percent as long as they are expected and not exceeded; otherwise lines do. For
// example, 4096 of 2048 bytes is ignored and 150 of 200 lines gives 75. The result is capped at
// 99, which keeps the column two digits wide.
TEST_F(StatusTest, PercentGoesByBytesThenByLines) {
  struct Case {
    std::uint32_t expBytes, expLines;
    int gotBytes, gotLines;
    const char* percent;
  };
  const Case cases[] = {
      {2048, 200, 1024, 10, "50"},   // by bytes
      {2048, 200, 4096, 150, "75"},  // more bytes than expected: by lines
      {0, 200, 4096, 50, "25"},      // no bytes expected: by lines
      {2048, 0, 4096, 50, "00"},     // neither
      {100, 0, 100, 0, "99"},        // at most 99
      {0, 10, 0, 30, "99"},
  };
  keeper->CreateRows(1);
  for (const Case& c : cases) {
    // SetExpected also clears what the row had received. Without that the second case would count
    // 10 + 150 = 160 of 200 lines and show 80 instead of 75.
    keeper->SetExpected(1, c.expBytes, c.expLines);
    keeper->AddReceived(1, c.gotBytes, c.gotLines);
    std::string text = keeper->View1Text(0);
    // The percent is the seventh column.
    std::size_t at = 0;
    // Each step moves just past the next tab, so after six steps the position is the start of the
    // seventh column.
    for (int i = 0; i < 6; ++i) at = text.find('\t', at) + 1;
    EXPECT_EQ(text.substr(at, text.find('\t', at) - at), c.percent) << text;
  }
}

// Unlike the percent in the views, this one goes by lines alone, is 0 when fewer than 100 lines
// are expected, and has no upper cap.
TEST_F(StatusTest, LinesPercent) {
  keeper->CreateRows(1);
  keeper->SetExpected(1, 0, 99);
  keeper->AddReceived(1, 0, 50);
  EXPECT_EQ(keeper->LinesPercent(1), 0);  // 99 or fewer expected
  keeper->SetExpected(1, 0, 100);
  keeper->AddReceived(1, 0, 37);
  EXPECT_EQ(keeper->LinesPercent(1), 37);
  // Adds to the 37 lines already there: 137 of 100 expected.
  keeper->AddReceived(1, 0, 100);
  EXPECT_EQ(keeper->LinesPercent(1), 137);
}

// The verdict combines the size of the work file with the line count: -1 for an empty file, -2 for
// an incomplete one, 0 for acceptable, 1 for too few lines and 2 for too many.
TEST_F(StatusTest, Verdict) {
  struct Case {
    std::int64_t fileSize;  // -1: no work file
    int received;
    std::uint32_t expLines;
    int gotLines;
    int verdict;
  };
  // Line limits go by whole percents. With 300 expected, 363 lines are 121% and too many, while
  // 362 are 120.67%, cut to 120, and pass. At the low end 80 of 100 lines pass and 79 do not.
  const Case cases[] = {
      {0, 1000, 100, 100, -1},    // empty work file: no body
      {-1, 100, 100, 100, -2},    // missing: incomplete
      {975, 1000, 100, 100, -2},  // 25 bytes short
      {980, 1000, 100, 100, -2},  // 20 short
      {981, 1000, 100, 100, 0},   // 19 short is within the slack
      {997, 1000, 100, 90, 0},    // 90 of 100 lines
      {997, 1000, 100, 80, 0},
      {997, 1000, 100, 79, 1},    // too short
      {2, 10, 100, 100, 0},       // 3 to 19 bytes received: no size rule
      {-1, 2, 100, 100, 0},       // 2 received: a missing file is "received - 3"
      {997, 1000, 300, 363, 2},   // above 120% with more than 200 expected
      {997, 1000, 300, 362, 0},   // 120% is not above
      {997, 1000, 200, 300, 0},   // 200 expected is not more than 200
      {997, 1000, 50, 1001, 2},   // few lines expected, more than 1000 came
      {997, 1000, 50, 1000, 0},
  };
  keeper->CreateRows(1);
  int file = 1;
  for (const Case& c : cases) {
    std::string name = MakeNumberedFileName(config->FilesDirectory(), file, "TMP", 'F');
    // A size of 0 still creates a file, since an empty work file and a missing one get different
    // verdicts.
    if (c.fileSize >= 0) {
      ASSERT_EQ(MakePathDirectories(name), 1);
      // The temporary stream is closed at the end of the statement, so the full size is on disk
      // before Verdict looks at it.
      std::ofstream(name) << std::string(static_cast<std::size_t>(c.fileSize), 'x');
    }
    // Every case has its own file number, so a file left by one case cannot stand in for the
    // missing file of another. The increment comes after the name for this number was made.
    keeper->SetFile(1, file++);
    keeper->SetExpected(1, 0, c.expLines);
    keeper->AddReceived(1, c.received, c.gotLines);
    EXPECT_EQ(keeper->Verdict(1), c.verdict) << "size " << c.fileSize << " received " << c.received
                                             << " lines " << c.gotLines << "/" << c.expLines;
  }
}

// Records the messages it gets in order, with their first parameter, which for a tick is the id
// the receiver was registered under.
class Receiver : public platform::MessageTarget {
public:
  std::vector<std::pair<unsigned, std::uintptr_t>> got;

protected:
  void OnMessage(unsigned m, std::uintptr_t w, std::intptr_t) override { got.emplace_back(m, w); }
};

// Asking for id 0 lets the keeper choose, counting up from 100; any other id is used as given. A
// returned 0 means refused: the id is taken, the receiver is null or the table is full.
TEST_F(StatusTest, TickTableIds) {
  Receiver a;
  EXPECT_EQ(keeper->RegisterTick(&a, 0), 100);
  EXPECT_EQ(keeper->RegisterTick(&a, 0), 101);
  EXPECT_EQ(keeper->RegisterTick(&a, 3), 3);
  EXPECT_EQ(keeper->RegisterTick(&a, 3), 0);    // taken
  EXPECT_EQ(keeper->RegisterTick(&a, 102), 102);
  EXPECT_EQ(keeper->RegisterTick(&a, 0), 103);  // the counter skips a taken id
  EXPECT_EQ(keeper->RegisterTick(nullptr, 7), 0);
  // Five entries exist by now (100, 101, 3, 102 and 103), so this loop fills the table to exactly
  // kMaxTickEntries.
  for (int id = 200; id < 200 + kMaxTickEntries - 5; ++id) EXPECT_EQ(keeper->RegisterTick(&a, id), id);
  EXPECT_EQ(keeper->RegisterTick(&a, 999), 0);  // all 40 taken
  keeper->UnregisterTick(3);
  EXPECT_EQ(keeper->RegisterTick(&a, 999), 999);
  EXPECT_EQ(keeper->RegisterTick(&a, 998), 0);
}

// Ticks are posted as messages and not called directly, so nothing arrives until the messages are
// pumped.
TEST_F(StatusTest, TickReachesEveryReceiverByItsId) {
  Receiver a, b;
  auto c = std::make_unique<Receiver>();
  int ida = keeper->RegisterTick(&a, 1);
  int idb = keeper->RegisterTick(&b, 0);
  keeper->RegisterTick(c.get(), kEmailSession);
  // Its entry is still in the table, so Tick must notice by itself that the target is gone.
  c.reset();  // a receiver that went away is skipped
  keeper->Tick();
  keeper->UnregisterTick(ida);
  keeper->Tick();
  platform::PumpMessages();
  using Got = std::vector<std::pair<unsigned, std::uintptr_t>>;
  // The first tick was posted before the entry was removed and still arrives; the second one was
  // never sent.
  EXPECT_EQ(a.got, (Got{{kTickMessage, 1}}));
  EXPECT_EQ(b.got, (Got{{kTickMessage, std::uintptr_t(idb)}, {kTickMessage, std::uintptr_t(idb)}}));
}

// Only a row with a running transfer waits. SetExpected makes the first row active, each Tick adds
// one to its wait, and new data sets it back to 0.
TEST_F(StatusTest, TickRaisesTheWaitOfActiveRows) {
  keeper->CreateRows(2);
  keeper->SetExpected(1, 100, 10);
  std::vector<int> repainted;
  // The signal carries the row index, so slot 1 is reported as 0. Connecting after SetExpected
  // leaves only the repaints caused by later calls in the list.
  QObject::connect(&*keeper, &NNTPStatus::rowChanged, [&](int i) { repainted.push_back(i); });
  keeper->Tick();
  keeper->Tick();
  EXPECT_EQ(keeper->Rows()[0].wait, 2);
  EXPECT_EQ(keeper->Rows()[1].wait, 0);
  EXPECT_EQ(repainted, (std::vector<int>{0, 0}));
  keeper->AddReceived(1, 10, 1);
  EXPECT_EQ(keeper->Rows()[0].wait, 0);
}

// The number before the text depends on the session: 0 has none, a slot gets two digits, the
// e-mail session gets the word EMail, and other numbers are printed as they are.
TEST_F(StatusTest, LogLines) {
  keeper->CreateRows(3);
  keeper->StartRow(2, 1, "h");
  keeper->Log(0, "Logging started");
  keeper->Log(2, "Connecting", "connect");
  keeper->Log(2, "Body", "receive");
  keeper->Log(kEmailSession, "Sending");
  keeper->Log(100, "Odd");
  const auto& log = keeper->LogLines();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0], "10:20:30  Logging started");
  EXPECT_EQ(log[1], "10:20:30  02  Connecting");
  EXPECT_EQ(log[3], "10:20:30  EMail  Sending");
  EXPECT_EQ(log[4], "10:20:30  100  Odd");
  const StatusRow& row = keeper->Rows()[1];
  EXPECT_STREQ(row.label, "receive");
  EXPECT_STREQ(row.activity, "Connecting");  // "receive" keeps the activity
  // The pane repeats the newest line without its time.
  EXPECT_EQ(keeper->PaneText(NNTPStatus::MessagePane), "100  Odd");
  keeper->Log(1, std::string(300, 'x'));
  // The limit of 255 covers the whole line with its time and number, while the activity field is
  // cut separately to 63 characters.
  EXPECT_EQ(keeper->LogLines().back().size(), 255u);
  EXPECT_EQ(std::strlen(keeper->Rows()[0].activity), 63u);
}

TEST_F(StatusTest, LogIsTrimmedToStatusLogLines) {
  Cfg().StatusLogLines = 100;
  int dropped = 0;
  // The signal tells how many lines went, and the sum must match however the trimming was split
  // up.
  QObject::connect(&*keeper, &NNTPStatus::logDroppedOldest, [&](int n) { dropped += n; });
  for (int i = 0; i < 150; ++i) keeper->Log(0, "line " + std::to_string(i));
  EXPECT_EQ(keeper->LogLines().size(), 101u);
  EXPECT_EQ(keeper->LogLines().front().substr(10), "line 49");
  EXPECT_EQ(dropped, 49);
  Cfg().StatusLogLines = 5;
  // A lowered limit takes effect with the next logged line, which cuts the log to 5 + 1 lines.
  keeper->Log(0, "last");
  EXPECT_EQ(keeper->LogLines().size(), 6u);
  // Purging logs a note of its own, so the log is not empty afterwards.
  keeper->Purge();
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"Log purged"}));
}

// A dump holds a version line, the titles, both views and the log. The file name is the date as
// yymmdd, a two-digit number and the given extension.
TEST_F(StatusTest, WriteDumpNamesAndLines) {
  Cfg().StatusLogLines = 3;
  keeper->CreateRows(1);
  keeper->AddRow(kEmailSession);
  keeper->StartRow(1, 1, "news.example.org");
  // Four lines are the most that a limit of 3 keeps, so all of them are still there for the dump.
  for (int i = 0; i < 4; ++i) keeper->Log(0, "line " + std::to_string(i));
  std::string first = keeper->SaveLog();
  EXPECT_EQ(first, "PANICS/02031600.LOG");
  std::vector<std::string> lines = ReadLines(first);
  ASSERT_GE(lines.size(), 20u);
  EXPECT_EQ(lines[0].rfind("Quorvel version ", 0), 0u);
  EXPECT_NE(lines[0].find(" Build date "), std::string::npos);
  // The last 10 characters are two spaces, "OS", a space and "Linux". The version and build date
  // before them vary, so this line is left out of the full comparison below.
  EXPECT_EQ(lines[0].substr(lines[0].size() - 10), "  OS Linux");
  const std::vector<std::string> expected = {
      "NNTP Status Log", "", "", "Dump Generated 3/16/2002 10:20", "", "Status", "", "Status View 1",
      NNTPStatus::View1Header(),
      "  01\t<start>  \t00000\t00000\t00000\t00000\t00\t00000\t00000\t0000\t0000\tnews.example.org",
      "EMail\t<init>   \t00000\t00000\t00000\t00000\t00\t00000\t00000\t0000\t0000\t", "",
      "Status View 2", NNTPStatus::View2Header(),
      "  01\t0000000\t00000\t00000\t0000\t00\t0000\t0000\t00:00\t",
      "EMail\t0000000\t00000\t00000\t0000\t00\t0000\t0000\t00:00\t", "", "Status Log",
      "10:20:30  line 0", "10:20:30  line 1", "10:20:30  line 2", "10:20:30  line 3"};
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
  // Afterwards fewer than StatusLogLines lines remain.
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"line 2", "line 3"}));
  // The same day's next dump takes the next number.
  EXPECT_EQ(keeper->WriteDump("PAN", "a", "b", "c"), "PANICS/02031600.PAN");
  // Numbers run separately for each extension: the first PAN file got 00 although a LOG file with
  // 00 was already there.
  EXPECT_EQ(keeper->WriteDump("PAN", "a", "b", "c"), "PANICS/02031601.PAN");
  EXPECT_EQ(keeper->SaveLog(), "PANICS/02031601.LOG");
  EXPECT_EQ(ReadLines("PANICS/02031601.PAN")[1], "a");
}

// The log is shortened only after a successful dump, so a failed one loses no lines. The caller
// sees the failure as an empty name.
TEST_F(StatusTest, AFailedDumpShowsTheErrorAndKeepsTheLog) {
  // A plain file takes the place of the parent directory, so the panics directory below it cannot
  // be created.
  std::ofstream("NOTADIR") << "x";
  std::snprintf(Cfg().PanicsDir, sizeof Cfg().PanicsDir, "NOTADIR/PANICS");
  Cfg().StatusLogLines = 2;
  for (int i = 0; i < 3; ++i) keeper->Log(0, "line " + std::to_string(i));
  EXPECT_EQ(keeper->SaveLog(), "");
  EXPECT_EQ(keeper->LogLines().size(), 3u);
  ASSERT_EQ(ui.host.asked.size(), 1u);
  EXPECT_NE(ui.host.asked[0].text.find("NOTADIR/PANICS/02031600.LOG"), std::string::npos) << ui.host.asked[0].text;
}

TEST_F(StatusTest, ResourcePaneShowsMemoryAndWatchedDrives) {
  // The low bits hold the drive number and 0x80 marks a drive that counts for the disk-full state.
  // The mark makes no difference to the pane.
  Cfg().DiskWatch[0] = 3 | 0x80;
  Cfg().DiskWatch[1] = 4;
  Cfg().DiskWatch[2] = 5;  // cannot be told: shows nothing
  freeBytes = {{3, 4000000}, {4, 123456}};
  keeper->Tick();
  // Sizes are cut to three digits and not rounded: 4000000 is 4.00M, 123456 is 123K and 1234567890
  // is 1.23G.
  EXPECT_EQ(keeper->PaneText(NNTPStatus::ResourcePane), "42% 1.23G C:4.00M D:123K");
  freeBytes = {{3, 12345678}, {4, 999}};
  // Makes the next tick read the figures again, which would otherwise take many ticks.
  keeper->RefreshResources();
  keeper->Tick();
  EXPECT_EQ(keeper->PaneText(NNTPStatus::ResourcePane), "42% 1.23G C:12.3M D:999");
  // 999999999999 is the last size that fits, as 999G. Anything of 1000G or more has no unit left,
  // and the value here shows as a question mark.
  freeBytes = {{3, 1234567890123LL}, {4, 999999999999LL}};
  keeper->RefreshResources();
  keeper->Tick();
  EXPECT_EQ(keeper->PaneText(NNTPStatus::ResourcePane), "42% 1.23G C:? D:999G");
}

// One report covers the whole time the state lasts, even if another drive fills up meanwhile. The
// state ends only when no marked drive is full; here 4000000 bytes count as full and 5000000 do
// not.
TEST_F(StatusTest, DiskFullIsReportedOnceUntilSpaceReturns) {
  Cfg().DiskWatch[0] = 3 | 0x80;
  Cfg().DiskWatch[1] = 4 | 0x80;
  Cfg().DiskWatch[2] = 6 | 0x80;  // cannot be told: never full
  Cfg().Flags |= kCfgAlertDiskFull | kCfgPopupDiskFull;
  freeBytes = {{3, 10000000}, {4, 10000000}};
  keeper->Tick();
  EXPECT_FALSE(keeper->DiskFull());
  freeBytes[3] = 4000000;
  // The free space is read at every 30th tick.
  for (int i = 1; i < 30; ++i) keeper->Tick();
  EXPECT_FALSE(keeper->DiskFull());
  keeper->Tick();
  EXPECT_TRUE(keeper->DiskFull());
  EXPECT_TRUE(Logged("Disk is full: C:"));
  EXPECT_EQ(beeps, 1);
  ASSERT_EQ(ui.host.asked.size(), 1u);
  EXPECT_EQ(ui.host.asked[0].code, kConfirmDiskFull);
  EXPECT_EQ(ui.host.asked[0].text, "Disk is full: C:");
  // Still full, and D: too: no further report.
  freeBytes[4] = 100;
  // Sixty ticks contain two more readings and end on one, which keeps the loops of 30 below ending
  // on a reading too.
  for (int i = 0; i < 60; ++i) keeper->Tick();
  EXPECT_TRUE(keeper->DiskFull());
  EXPECT_EQ(ui.host.asked.size(), 1u);
  EXPECT_EQ(beeps, 1);
  // Space back on one drive only: still full; on both: clear.
  freeBytes[3] = 5000000;
  for (int i = 0; i < 30; ++i) keeper->Tick();
  EXPECT_TRUE(keeper->DiskFull());
  freeBytes[4] = 5000000;
  for (int i = 0; i < 30; ++i) keeper->Tick();
  EXPECT_FALSE(keeper->DiskFull());
}

// Drive C: has just as little space but lacks the 0x80 mark, so only D: can raise the state. With
// both alert flags off, the log line is all that remains of the report.
TEST_F(StatusTest, DiskFullWithoutAlertsOnlyLogsAndAWatchChangeIsReadAtOnce) {
  Cfg().Flags &= ~(kCfgAlertDiskFull | kCfgPopupDiskFull);
  Cfg().DiskWatch[0] = 3;  // watched, but not "Stop when disk full"
  freeBytes = {{3, 100}, {4, 100}};
  keeper->Tick();
  EXPECT_FALSE(keeper->DiskFull());
  Cfg().DiskWatch[1] = 4 | 0x80;
  // Ticks 2 to 10 bring no check. The check at tick 11 finds the watch list changed and reads the
  // space then, without waiting for the 30th tick after the first reading.
  for (int i = 1; i < 10; ++i) keeper->Tick();
  EXPECT_FALSE(keeper->DiskFull());
  keeper->Tick();  // the next resource check sees the new row at once
  EXPECT_TRUE(keeper->DiskFull());
  EXPECT_TRUE(Logged("Disk is full: D:"));
  EXPECT_TRUE(ui.host.asked.empty());
  EXPECT_EQ(beeps, 0);
}

TEST_F(StatusTest, ACarrierDropIsReportedAndSkipsTheDiskCheck) {
  Cfg().DiskWatch[0] = 3 | 0x80;
  freeBytes = {{3, 100}};
  Cfg().CommFlags |= kCommAlertDcdLoss | kCommPopupDcdLoss;
  bool drop = true;
  // The variable is captured by reference, so the test can restore the carrier without installing
  // a new watch.
  keeper->SetCarrierWatch([&] { return drop; });
  keeper->Tick();
  EXPECT_TRUE(Logged("The modem carrier (DCD) has dropped"));
  EXPECT_FALSE(keeper->DiskFull());
  EXPECT_EQ(beeps, 1);
  ASSERT_EQ(ui.host.asked.size(), 1u);
  EXPECT_EQ(ui.host.asked[0].code, kConfirmDcdDropped);
  drop = false;
  // The skipped disk check is only put off: the first tick with a carrier makes it up at once.
  keeper->Tick();
  EXPECT_TRUE(keeper->DiskFull());
}

// The carrier watch runs inside Tick, which makes it a way to call Tick again before the outer
// call has returned.
TEST_F(StatusTest, ATickThatReentersIsReportedNotRun) {
  Receiver a;
  keeper->RegisterTick(&a, 5);
  int inner = 0;
  keeper->SetCarrierWatch([&] {
    // Only the first call re-enters, so the nesting would end even if the inner tick went on to
    // call the watch.
    if (inner++ == 0) keeper->Tick();
    return false;
  });
  keeper->Tick();
  platform::PumpMessages();
  EXPECT_EQ(a.got.size(), 1u);  // the inner ticks forwarded nothing
  int reported = 0;
  // Each comparison adds 0 or 1, which counts the matching lines.
  for (const std::string& t : LogTexts()) reported += t == "The timer has re-entered";
  EXPECT_EQ(reported, 1);
  ASSERT_EQ(ui.host.asked.size(), 1u);
  EXPECT_EQ(ui.host.asked[0].text, "The timer has re-entered");
  EXPECT_EQ(beeps, 1);
}

TEST_F(StatusTest, ClockPane) {
  platform::SetNowForTest(kT + 4 * 3600);  // 14:20
  keeper->Tick();
  EXPECT_EQ(keeper->PaneText(NNTPStatus::ClockPane), "2:20");
  Cfg().CommFlags |= kComm24Hour;
  platform::SetNowForTest(kT + 4 * 3600 + 60);
  keeper->Tick();
  EXPECT_EQ(keeper->PaneText(NNTPStatus::ClockPane), "14:21");
  // 10:20:30 less 10 hours and 20 minutes is 00:00:30, and midnight reads 12:00 on the 12-hour
  // clock, not 0:00.
  platform::SetNowForTest(kT - 10 * 3600 - 20 * 60);  // 00:00
  Cfg().CommFlags &= ~kComm24Hour;
  keeper->Tick();
  EXPECT_EQ(keeper->PaneText(NNTPStatus::ClockPane), "12:00");
}

// Start takes the view from the configuration and Shutdown writes the current one back, drops the
// rows and saves.
TEST_F(StatusTest, StartAndShutdown) {
  // The port starts out nonzero so that its being cleared by Start can be seen, both in memory and
  // in the saved file.
  Cfg().CommPort = 2;
  Cfg().StatusView = 2;
  keeper->Start();
  EXPECT_EQ(keeper->CurrentView(), NNTPStatus::View2);
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"Logging started", "DCD polling disabled for Win32"}));
  EXPECT_EQ(Cfg().CommPort, 0);
  EXPECT_EQ(keeper->Line().counter, 99);
  keeper->CreateRows(2);
  keeper->SetView(NNTPStatus::LogView);
  keeper->Shutdown();
  EXPECT_EQ(Cfg().StatusView, 0u);
  EXPECT_TRUE(keeper->Rows().empty());
  // The configuration was saved with the view.
  CConfig reread;
  // This second configuration object has its own record, so the values can only have come from
  // what Shutdown saved.
  EXPECT_EQ(reread.Record().StatusView, 0u);
  EXPECT_EQ(reread.Record().CommPort, 0);
}

}  // namespace
