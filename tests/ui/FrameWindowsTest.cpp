// Before any Qt header: the server table has a member named like Qt's "slots" keyword.
#include "servers/ServerTable.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include "comm/NntpStatus.h"
#include "foundation/Config.h"
#include "tests/ui/FrameFixture.h"
#include "ui/CommandRegistry.h"

namespace {

using FrameWindows = FrameTest;

// The object name is the title in lower case, so "Groups" gives "groups". The widget has no parent
// until the caller hands it to the frame.
QWidget* Child(const QString& title) {
  auto* w = new QWidget;
  w->setObjectName(title.toLower());
  w->setWindowTitle(title);
  return w;
}

QMenu* WindowMenu(ui::CMainFrame& frame) { return frame.menuBar()->findChild<QMenu*>("menuWindow"); }

TEST_F(FrameWindows, BarSwitchesAreKeptInTheConfigurationAcrossRestarts) {
  frame->show();
  ui::CommandRegistry& c = frame->Commands();
  ASSERT_TRUE(frame->ToolBar()->isVisible());
  // Each of these commands toggles its bar, so the outcome depends on the state before: the
  // toolbar was just asserted visible.
  c.Run(59392);  // Toolbar off
  c.Run(59393);  // Status Bar on (off in a new record)
  EXPECT_FALSE(frame->ToolBar()->isVisible());
  EXPECT_TRUE(frame->statusBar()->isVisible());
  EXPECT_FALSE(c.Action(59392)->isChecked());
  EXPECT_TRUE(c.Action(59393)->isChecked());
  // Saved at once: a fresh load sees them.
  {
    CConfig again;
    EXPECT_FALSE(again.Record().Flags & kCfgMainToolBar);
    EXPECT_TRUE(again.Record().Flags & kCfgMainStatusBar);
  }
  // The menu bar: hidden, and back through the shortcut's command.
  c.Run(32782);
  EXPECT_FALSE(frame->menuBar()->isVisible());
  EXPECT_FALSE(c.Action(32782)->isChecked());
  EXPECT_EQ(c.Action(32782)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
  // A child window opened meanwhile brings no menu back.
  frame->AddChildWindow(Child("Groups"));
  QApplication::processEvents();
  EXPECT_FALSE(frame->menuBar()->isVisible());
  c.Run(32782);
  EXPECT_TRUE(frame->menuBar()->isVisible());
  EXPECT_TRUE(c.Action(32782)->isChecked());
}

TEST_F(FrameWindows, AHiddenMenuBarComesBackFromTheBarsContextMenu) {
  frame->show();
  frame->Commands().Run(32782);
  ASSERT_FALSE(frame->menuBar()->isVisible());
  // The request signal is emitted by hand, so no mouse event is needed. The first round starts
  // with the menu bar hidden and brings it back; the second only checks that the other place
  // offers the same switches.
  for (QWidget* place : {static_cast<QWidget*>(frame->ToolBar()), static_cast<QWidget*>(frame->MdiArea())}) {
    Q_EMIT place->customContextMenuRequested(QPoint(5, 5));
    auto* menu = frame->findChild<QMenu*>("barSwitches");
    ASSERT_NE(menu, nullptr);
    QStringList offered;
    for (QAction* a : menu->actions()) offered << QString(a->text()).remove('&');
    EXPECT_EQ(offered, QStringList({"Menu Bar", "Toolbar", "Status Bar"}));
    // The first action toggles the menu bar, so triggering it again in the second round would hide
    // the bar that the final expectations need to see.
    if (!frame->menuBar()->isVisible()) menu->actions().front()->trigger();
    menu->close();
    QApplication::processEvents();
    // A menu released through deleteLater can still be found as "barSwitches" until its deferred
    // delete is delivered, and processEvents does not promise that outside a running event loop.
    // Delivering it here keeps the next round from finding the old menu.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  EXPECT_TRUE(frame->menuBar()->isVisible());
  EXPECT_TRUE(core->Config().Record().Flags & kCfgMainMenuBar);
}

TEST_F(FrameWindows, AMenuOpeningWhileTheConfigurationIsNeededRunsTheSheetFirst) {
  int sheets = 0;
  CConfig::SetSheet([&](CONFIG&) {
    ++sheets;
    return static_cast<int>(platform::IdOk);
  });
  // The first argument holds the flags to turn on, the second those to turn off.
  core->Config().SetFlags(kCfgConfigurationNeeded, 0);
  frame->show();
  QMenu* file = frame->menuBar()->findChild<QMenu*>("menuFile");
  ASSERT_NE(file, nullptr);
  // popup returns without waiting for the menu to close, so the zero timer runs in the
  // processEvents below and closes it.
  QTimer::singleShot(0, file, &QMenu::close);
  file->popup(frame->mapToGlobal(QPoint(10, 10)));
  QApplication::processEvents();
  EXPECT_EQ(sheets, 1);
  EXPECT_FALSE(core->Config().Record().Flags & kCfgConfigurationNeeded);
  file->close();
  file->popup(frame->mapToGlobal(QPoint(10, 10)));
  QApplication::processEvents();
  file->close();
  EXPECT_EQ(sheets, 1);  // once configured, menus open straight away
  CConfig::SetSheet(nullptr);
}

TEST_F(FrameWindows, CascadeTileArrangeAndTheWindowList) {
  frame->resize(900, 700);
  frame->show();
  QMdiSubWindow* a = frame->AddChildWindow(Child("Groups"));
  QMdiSubWindow* b = frame->AddChildWindow(Child("Status"));
  QMdiSubWindow* c = frame->AddChildWindow(Child("Outbox"));
  for (QMdiSubWindow* w : {a, b, c}) w->resize(300, 200);
  QApplication::processEvents();

  frame->Commands().Run(57651);  // Tile: side by side, no overlap
  QApplication::processEvents();
  EXPECT_FALSE(a->geometry().intersects(b->geometry()));
  EXPECT_FALSE(b->geometry().intersects(c->geometry()));

  frame->Commands().Run(57650);  // Cascade: each a little below the one before
  QApplication::processEvents();
  // Stacking order runs from the bottom window to the top one, so a cascade must show growing y
  // positions along this list.
  QList<QMdiSubWindow*> order = frame->MdiArea()->subWindowList(QMdiArea::StackingOrder);
  ASSERT_EQ(order.size(), 3);
  EXPECT_LT(order[0]->y(), order[1]->y());
  EXPECT_LT(order[1]->y(), order[2]->y());

  // Arrange Icons: the minimised windows in a row along the bottom.
  a->showMinimized();
  c->showMinimized();
  frame->Commands().Run(57649);
  QApplication::processEvents();
  const int bottom = frame->MdiArea()->viewport()->height();
  // QRect::bottom() is the last row inside the rectangle, top + height - 1. In a viewport 600
  // high, a window resting on the edge has bottom 599, hence the + 1.
  EXPECT_EQ(a->geometry().bottom() + 1, bottom);
  EXPECT_EQ(c->geometry().bottom() + 1, bottom);
  EXPECT_FALSE(a->geometry().intersects(c->geometry()));

  // The Window menu lists the open windows; choosing one activates it.
  QMenu* menu = WindowMenu(*frame);
  ASSERT_NE(menu, nullptr);
  // The signal is emitted directly, so the window list is built without opening the menu on
  // screen.
  Q_EMIT menu->aboutToShow();
  QStringList listed;
  QAction* outbox = nullptr;
  for (QAction* item : menu->actions()) {
    // The property marks the entries made for open windows; the menu's fixed commands and the
    // separators are left out of the comparison.
    if (!item->property("quorvelWindowItem").toBool() || item->isSeparator()) continue;
    listed << item->text();
    if (item->text().endsWith("Outbox")) outbox = item;
  }
  EXPECT_EQ(listed, QStringList({"&1 Groups", "&2 Status", "&3 Outbox"}));
  ASSERT_NE(outbox, nullptr);
  outbox->trigger();
  QApplication::processEvents();
  EXPECT_EQ(frame->MdiArea()->activeSubWindow(), c);
  Q_EMIT menu->aboutToShow();  // built afresh, not twice
  int items = 0;
  for (QAction* item : menu->actions()) items += item->property("quorvelWindowItem").toBool() && !item->isSeparator();
  EXPECT_EQ(items, 3);
}

TEST_F(FrameWindows, ActivationComesThroughAModalDialog) {
  frame->show();
  frame->showMinimized();
  QApplication::processEvents();
  QDialog dialog(frame.get());
  dialog.setWindowTitle("a modal question");
  bool dialogRaised = false;
  // The timer is set before exec and fires inside the dialog's own event loop, so Activate runs
  // while the dialog is modal. Visibility has to be read there, because reject hides the dialog
  // and ends exec.
  QTimer::singleShot(0, &dialog, [&] {
    frame->Activate();
    QApplication::processEvents();
    dialogRaised = dialog.isVisible();
    dialog.reject();
  });
  dialog.exec();
  EXPECT_FALSE(frame->isMinimized());
  EXPECT_TRUE(frame->isVisible());
  EXPECT_TRUE(dialogRaised);
}

TEST_F(FrameWindows, TransfersShowTheirProgressInTheStatusBar) {
  core->Config().SetFlags(kCfgMainStatusBar, 0);
  frame->ApplyBars();
  frame->show();
  auto* bar = frame->findChild<QProgressBar*>("progress");
  auto* text = frame->findChild<QLabel*>("progressText");
  ASSERT_TRUE(bar && text);
  EXPECT_FALSE(bar->isVisible());
  NNTPStatus& status = core->Status();
  status.CreateRows(2);
  status.StartRow(1, 0x40000000, "news.example.org");
  status.SetLabel(1, "Headers");
  // The expected share comes from the last arguments here and in AddReceived: 50 of 200 is 25
  // percent. The 4000 plays no part in it.
  status.SetExpected(1, 0, 200);
  status.AddReceived(1, 4000, 50);
  // The bar follows within a tick.
  QEventLoop wait;
  // A local event loop keeps timers running for 1.3 seconds; a plain sleep would block the very
  // updates being waited for.
  QTimer::singleShot(1300, &wait, &QEventLoop::quit);
  wait.exec();
  ASSERT_TRUE(bar->isVisible());
  // The value is scaled by the bar's own maximum, so the test does not depend on the range the bar
  // uses.
  EXPECT_EQ(bar->value() * 100 / bar->maximum(), 25);
  EXPECT_TRUE(text->text().contains("news.example.org")) << text->text().toStdString();
  status.EndTransfer(1);
  QEventLoop again;
  QTimer::singleShot(1300, &again, &QEventLoop::quit);
  again.exec();
  EXPECT_FALSE(bar->isVisible());
}

}  // namespace
