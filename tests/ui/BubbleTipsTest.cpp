/*
 * Drives the tool bar's hover tips with synthetic Enter, Leave and key events and reads the
 * outcome from Qt's global QToolTip state. Because the tips run on timers, the checks let a real
 * event loop turn for a span built from the BubbleTips delay constants, so these tests take
 * wall-clock time. The pane test needs no events: it compares the texts set on labels found by
 * object name.
 */
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QToolBar>
#include <QToolTip>

#include "foundation/Config.h"
#include "tests/ui/FrameFixture.h"
#include "ui/BubbleTips.h"
#include "ui/CommandRegistry.h"

namespace {

using Tips = FrameTest;

void Send(QWidget* w, QEvent::Type type) {
  QEvent e(type);
  QApplication::sendEvent(w, &e);
}

// Waits for `ms` of the event loop (the tips run on timers).
void Wait(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

TEST_F(Tips, ToolBarTipWaitsASecondThenSwitchesAtOnceAndAKeyEndsIt) {
  // The first argument holds the bits to set, the second those to clear; the switched-off test
  // passes the same flag the other way round.
  core->Config().SetFlags(kCfgMainToolBarTips, 0);
  frame->ApplyBars();
  frame->show();
  QApplication::processEvents();
  QWidget* connect = frame->ToolBar()->widgetForAction(frame->Commands().Action(32775));
  QWidget* groups = frame->ToolBar()->widgetForAction(frame->Commands().Action(32771));
  ASSERT_TRUE(connect && groups);

  Send(connect, QEvent::Enter);
  // Half the delay must show nothing; the second wait brings the total to kDelayMs + 200 ms, past
  // the due time.
  Wait(ui::BubbleTips::kDelayMs / 2);
  EXPECT_FALSE(QToolTip::isVisible());
  Wait(ui::BubbleTips::kDelayMs / 2 + 200);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), "Connect");

  // The next button while the tip is up: after the short pause only.
  Send(connect, QEvent::Leave);
  Send(groups, QEvent::Enter);
  Wait(ui::BubbleTips::kSwitchMs + 150);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), "Groups");

  QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
  QApplication::sendEvent(frame.get(), &key);
  Wait(500);  // the platform lets a tip fade
  EXPECT_FALSE(QToolTip::isVisible());
}

TEST_F(Tips, SwitchedOffTipsShowNothing) {
  core->Config().SetFlags(0, kCfgMainToolBarTips);
  frame->ApplyBars();
  frame->show();
  QWidget* connect = frame->ToolBar()->widgetForAction(frame->Commands().Action(32775));
  Send(connect, QEvent::Enter);
  // Waiting past the full delay makes a missing tip mean "off", not "not due yet".
  Wait(ui::BubbleTips::kDelayMs + 200);
  EXPECT_FALSE(QToolTip::isVisible());
}

TEST_F(Tips, PanesCarryTheirPromptAndTip) {
  struct Case {
    const char* pane;
    QString tip, prompt;
  };
  const Case cases[] = {{"pane1613", "Clock", "Clock"},
                        {"pane1347", "Resources (Click to update)", "Resource status (Click to update)"},
                        {"pane1345", "Log", "Log status trace"}};
  for (const auto& k : cases) {
    auto* pane = frame->findChild<QLabel*>(k.pane);
    ASSERT_NE(pane, nullptr) << k.pane;
    EXPECT_EQ(pane->toolTip(), k.tip);
    EXPECT_EQ(pane->statusTip(), k.prompt);
    EXPECT_EQ(pane->accessibleName(), k.tip);
  }
}

}  // namespace
