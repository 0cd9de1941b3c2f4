/*
 * Feeds invented traffic and log lines straight into the keeper and reads the result back from the
 * window's two models. A transfer's figures reach its row with the next Tick, while log lines go
 * to a model of their own. The buttons work the other way: they change the keeper's view, and the
 * columns and the visible list follow. Replies to dialogs must be queued before the click that
 * opens them.
 */
#include "tests/ui/StatusWindowFixture.h"

#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeView>

#include "comm/CommManager.h"
#include "comm/SessionTickle.h"
#include "ui/StatusLogModel.h"
#include "ui/StatusRowsModel.h"
#include "foundation/WorkProgress.h"
#include "ui/StatusWindow.h"
#include "ui/WorkProgressPanel.h"

namespace {

using StatusWindow = StatusWindowsTest;

// Separators become "|" and the "&" marks stay, so one comparison covers order, grouping and
// shortcut letters.
QStringList Texts(const QMenu& menu) {
  QStringList texts;
  for (QAction* a : menu.actions()) texts << (a->isSeparator() ? QString("|") : a->text());
  return texts;
}

QString Cell(const QAbstractItemModel& model, int row, int column) {
  return model.index(row, column).data().toString();
}

TEST_F(StatusWindow, RowsAreLiveInBothViewsAndTheButtonsSwitchThem) {
  NNTPStatus& keeper = Keeper();
  ui::StatusWindow window(keeper);
  window.show();
  ExpectAccessibleNames(window);
  const ui::StatusRowsModel& rows = window.Rows();
  // The slot rows; the spare rows are not shown until a session takes one.
  const int slots = keeper.SlotCount();
  // Slot 2 is used below; slots count from 1 and rows from 0, so it is row 1.
  ASSERT_GE(slots, 2);
  ASSERT_EQ(rows.rowCount(), slots);
  EXPECT_EQ(rows.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "ch");
  EXPECT_EQ(rows.headerData(11, Qt::Horizontal, Qt::DisplayRole).toString(), "Server");
  EXPECT_EQ(Cell(rows, 0, 0), "01");
  EXPECT_EQ(Cell(rows, 1, 1), "unknown");

  // A transfer on slot 2 shows as it goes, after the tick repaints it.
  keeper.StartRow(2, 0x40000000, "news.example");
  // Half way by either pair, 1024 of 2048 and 20 of 40, hence 50 percent; the 1024 received show
  // as 1 in KRead.
  keeper.SetExpected(2, 2048, 40);
  keeper.AddReceived(2, 1024, 20);
  keeper.Tick();
  EXPECT_EQ(Cell(rows, 1, 1), "<start>");
  EXPECT_EQ(Cell(rows, 1, 3), "00001");     // KRead
  EXPECT_EQ(Cell(rows, 1, 6), "50");        // percent
  EXPECT_EQ(Cell(rows, 1, 11), "news.example");

  // A session that registers itself gets a line of its own, and loses it.
  keeper.AddRow(1001);
  EXPECT_EQ(rows.rowCount(), slots + 1);
  EXPECT_EQ(Cell(rows, slots, 0), "1001");
  keeper.RemoveRow(1001);
  EXPECT_EQ(rows.rowCount(), slots);

  Find(window, "view2")->click();
  EXPECT_EQ(keeper.CurrentView(), NNTPStatus::View2);
  EXPECT_EQ(rows.columnCount(), 10);
  EXPECT_EQ(rows.headerData(9, Qt::Horizontal, Qt::DisplayRole).toString(), "Activity");
  Find(window, "log")->click();
  EXPECT_EQ(keeper.CurrentView(), NNTPStatus::LogView);
  EXPECT_TRUE(window.LogView()->isVisible());
  EXPECT_FALSE(window.RowsView()->isVisible());
  Find(window, "view1")->click();
  EXPECT_TRUE(window.RowsView()->isVisible());
  EXPECT_EQ(rows.columnCount(), 12);
  Shoot(window, "status-view1");
}

TEST_F(StatusWindow, TheTitleFollowsTheLineAndTheMenusHoldTheirCommands) {
  NNTPStatus& keeper = Keeper();
  ui::StatusWindow window(keeper);
  // Without a Comm Port the line is up from the first tick.
  keeper.Tick();
  EXPECT_EQ(window.windowTitle(), "Status Online");
  EXPECT_EQ(Texts(*window.RowsMenu()), QStringList({"View &1", "View &2", "&Tasks", "&Log", "&Purge", "Sa&ve Log",
                                                    "T&ickle", "|", "Mi&nimize", "Ma&ximize", "&Restore"}));
  // The same list without T&ickle, which needs a selected row.
  EXPECT_EQ(Texts(*window.LogMenu()), QStringList({"View &1", "View &2", "&Tasks", "&Log", "&Purge", "Sa&ve Log",
                                                   "|", "Mi&nimize", "Ma&ximize", "&Restore"}));
  EXPECT_EQ(window.Action("purge")->statusTip(), "Purge status log");
}

TEST_F(StatusWindow, TheLogStaysWithinItsLimitFollowsItsEndAndPurgeAndSaveWork) {
  NNTPStatus& keeper = Keeper();
  Cfg().StatusLogLines = 3000;
  keeper.SetView(NNTPStatus::LogView);
  ui::StatusWindow window(keeper);
  window.show();
  for (int i = 0; i < 5000; ++i) keeper.Log(1, "line " + std::to_string(i));
  // The view settles its layout and scroll range from the event loop, so events must run before
  // the bar is compared.
  QApplication::processEvents();
  const ui::StatusLogModel& log = window.Log();
  ASSERT_EQ(log.rowCount(), 3001);
  EXPECT_TRUE(log.index(3000).data().toString().endsWith("01  line 4999"));
  EXPECT_EQ(window.LogView()->currentIndex().row(), 3000);
  QScrollBar* bar = window.LogView()->verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum());
  Shoot(window, "status-log");

  // Scrolled up, the view stays where the user put it.
  bar->setValue(0);
  keeper.Log(0, "one more");
  QApplication::processEvents();
  EXPECT_EQ(bar->value(), 0);

  Find(window, "saveLog")->click();
  const QStringList dumps = QDir("FILES/PANICS").entryList({"*.LOG"}, QDir::Files);
  ASSERT_EQ(dumps.size(), 1);
  EXPECT_TRUE(log.index(log.rowCount() - 1).data().toString().contains("Log saved in "));

  Find(window, "purge")->click();
  // Purge logs a line of its own after clearing, so one row is left, not none.
  ASSERT_EQ(log.rowCount(), 1);
  EXPECT_TRUE(log.index(0).data().toString().endsWith("  Log purged"));
}

TEST_F(StatusWindow, TickleAsksForTheSelectedRowsEventAndInjectsIt) {
  NNTPStatus& keeper = Keeper();
  CommMgr& comm = core->Comm();
  comm.Connect(false);
  ui::StatusWindow window(keeper);
  window.show();
  ASSERT_GE(window.Rows().rowCount(), 1);

  // Nothing selected: the user is told so.
  Find(window, "tickle")->click();
  ASSERT_FALSE(ui.host.asked.empty());
  EXPECT_EQ(ui.host.asked.back().text, "No session selected");

  // Row 0 is session 1, the number the dialog must open with; askedFor still at -1 would mean that
  // it never came up.
  window.RowsView()->setCurrentIndex(window.Rows().index(0, 0));
  int askedFor = -1;
  ui.host.QueueDialog([&](platform::DialogModel& m) {
    auto& tickle = dynamic_cast<SessionTickleModel&>(m);
    askedFor = tickle.number;
    // Event 8 is the number that the dialog's lookupTimeout button gives.
    tickle.event = 8;
    tickle.disableAll = true;
    return platform::IdOk;
  });
  Find(window, "tickle")->click();
  EXPECT_EQ(askedFor, 1);
  EXPECT_EQ(ui.host.asked.back().caption, "Tickle NNTP Comm Session");
  // With disableAll set in the reply, all 32 bits of the mask are set.
  EXPECT_EQ(comm.Barred(), 0xFFFFFFFFu);

  // A session id out of range is refused with a message, and the dialog comes back.
  ui.host.QueueDialog([&](platform::DialogModel& m) {
    dynamic_cast<SessionTickleModel&>(m).number = 99;
    return platform::IdOk;
  });
  Find(window, "tickle")->click();
  // The last three entries are the dialog, the refusal and the dialog again, so the message is
  // last but one. 99 is out of range only while there are fewer slots than that.
  EXPECT_EQ(ui.host.asked[ui.host.asked.size() - 2].text,
            "The session id must be from 1 to " + std::to_string(keeper.SlotCount()));
  EXPECT_EQ(ui.host.asked.back().caption, "Tickle NNTP Comm Session");
}

}  // namespace

namespace {

TEST_F(StatusWindow, LongWorkAndTransfersShowWhatTheyAreAndHowFar) {
  NNTPStatus& keeper = Keeper();
  ui::StatusWindow window(keeper);
  window.show();
  ui::WorkProgressPanel& work = window.Work();
  work.Refresh();
  EXPECT_FALSE(work.isVisible());
  {
    // The ticket lives only in this block, so afterwards the transfer is the one piece of work
    // left to end.
    WorkTicket decode("Decoding misc.test", 10);
    decode.Report(5);
    keeper.StartRow(1, 0x40000000, "news.example");
    keeper.SetExpected(1, 0, 200);
    keeper.AddReceived(1, 4000, 50);
    work.Refresh();
    EXPECT_TRUE(work.isVisible());
    // Shares are in thousandths: 5 of 10 gives 500, and 50 of 200 gives 250. The first pair
    // expects 0, so the 4000 received there do not enter the share.
    EXPECT_EQ(work.Lines(), QStringList({"Decoding misc.test: 500/1000", "Fetching on 1 session: 250/1000"}));
    const ui::WorkSummary summary = ui::SummarizeWork();
    EXPECT_EQ(summary.what, "Decoding misc.test");
    // The summary takes the ticket before the transfer and gives its plain total, 10, not
    // thousandths.
    EXPECT_EQ(summary.total, 10);
    Shoot(window, "status-work");
  }
  keeper.EndTransfer(1);
  work.Refresh();
  EXPECT_FALSE(work.isVisible());
  // A total of -1 means that no work is going on.
  EXPECT_EQ(ui::SummarizeWork().total, -1);
}

}  // namespace
