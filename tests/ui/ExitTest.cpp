// Before any Qt header: the server table has a member named like Qt's "slots" keyword.
#include "servers/ServerTable.h"

#include <QApplication>
#include <QDialog>
#include <QMdiSubWindow>
#include <QWidget>

#include "comm/CommManager.h"
#include "foundation/Config.h"
#include "tests/ui/FrameFixture.h"

namespace {

constexpr int kExitQuestion = 0x250001;

class Exit : public FrameTest {
protected:
  // The exit question as the user answers it (1 yes, 0 no).
  void Answer(int yes) { ui.host.QueueConfirmReply({yes, false}); }
};

TEST_F(Exit, ARefusedExitKeepsEverythingRunningAndSavesNothing) {
  frame->show();
  auto* compose = new QWidget;
  compose->setObjectName("compose");
  int asked = 0;
  QMdiSubWindow* sub = frame->AddChildWindow(compose, {kSlotComposeArticle, ui::MenuKind::Text, [&] {
                                                         ++asked;
                                                         return false;  // "keep my edit"
                                                       }});
  const CONFIG before = core->Config().Record();
  Answer(1);
  EXPECT_FALSE(frame->Exit());
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(frame->Exiting());
  EXPECT_TRUE(frame->isVisible());
  EXPECT_TRUE(sub->isVisible());
  EXPECT_EQ(std::memcmp(&before.WindowPlacement, &core->Config().Record().WindowPlacement, sizeof before.WindowPlacement), 0);

  // "No" to the exit question: the same, and the windows are not even asked.
  Answer(0);
  EXPECT_FALSE(frame->Exit());
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(frame->isVisible());
  ASSERT_FALSE(ui.host.asked.empty());
  EXPECT_EQ(ui.host.asked.back().code, kExitQuestion);
}

TEST_F(Exit, TheCloseBoxAndTheAutoExitTakeTheExitRoute) {
  frame->show();
  auto* groups = new QWidget;
  groups->setObjectName("groups");
  QMdiSubWindow* sub = frame->AddChildWindow(groups, {kSlotGroups, ui::MenuKind::Main, {}});
  sub->setGeometry(12, 14, 300, 200);
  // The close box asks the exit question; "No" keeps the frame.
  Answer(0);
  frame->close();
  QApplication::processEvents();
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(ui.host.asked.back().code, kExitQuestion);

  // Connection control's auto-exit: the same route, and this time it ends.
  Answer(1);
  PostFrameCommand(kCmdExit);
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_TRUE(frame->Exiting());
  EXPECT_FALSE(frame->isVisible());
  // The placements are stored and the configuration saved.
  PLACEMENT stored{};
  ASSERT_TRUE(core->Config().GetPlacement(kSlotGroups, stored));
  EXPECT_EQ(stored.left, 12);
  EXPECT_EQ(stored.right, 312);
  EXPECT_FALSE(core->Config().IsChanged());
}

TEST_F(Exit, ALogoutWithoutInteractionSavesWithoutAsking) {
  frame->show();
  const std::size_t before = Asked();
  EXPECT_TRUE(frame->CommitData(false));
  EXPECT_EQ(Asked(), before);
  EXPECT_FALSE(core->Config().IsChanged());
  EXPECT_TRUE(frame->isVisible());  // the session manager ends the program
}

}  // namespace
