/*
 * Checks the group window and the server list as parts of the whole frame, with commands sent
 * through the frame's registry. Child finds the window by its object name, and BoxShown searches
 * the message boxes that the scripted host has recorded.
 */
#include <QMdiArea>
#include <QMdiSubWindow>

#include "articles/Articles.h"
#include "servers/GroupTable.h"
#include "servers/GroupWindow.h"
#include "servers/TableLinks.h"
#include "tests/ui/PluggedFrameFixture.h"
#include "ui/CommandRegistry.h"
#include "ui/FramePlugin.h"
#include "ui/GroupListWindow.h"
#include "ui/Menus.h"

namespace {

class ServersFrame : public PluggedFrameTest {
protected:
  QMdiSubWindow* GroupWindow() const { return Child("List of subscribed Newsgroups"); }
  bool BoxShown(const std::string& part) const {
    for (const auto& a : ui.host.asked)
      if (a.kind == platform::ScriptedUiHost::Asked::Box && a.text.find(part) != std::string::npos) return true;
    return false;
  }
};

TEST_F(ServersFrame, TheGroupWindowIsAChildThatOnlyMinimisesAndTheMenusReachBothLists) {
  QMdiSubWindow* sub = GroupWindow();
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->windowTitle(), "List of subscribed Newsgroups");
  sub->close();
  EXPECT_TRUE(sub->isMinimized());
  // The same pointer comes back, so closing did not replace the window, and the Groups command
  // restores this very one.
  ASSERT_EQ(GroupWindow(), sub);
  frame->Commands().Run(ui::kCmdGroups);
  EXPECT_FALSE(sub->isMinimized());
  EXPECT_EQ(frame->MdiArea()->activeSubWindow(), sub);

  // "Servers" opens the server list (an empty table asks for the first server).
  OnDialog("Server", [](QDialog& edit) {
    EXPECT_EQ(edit.windowTitle(), "news");
    edit.reject();
  });
  bool listShown = false;
  OnDialog("List of UseNet News Servers", [&listShown](QDialog& list) {
    listShown = true;
    list.reject();
  });
  // Both dialogs open during this call, so their handlers are registered first. Rejecting the
  // question for a first server still leads on to the list.
  frame->Commands().Run(ui::kCmdServers);
  EXPECT_TRUE(listShown);

  // The window's commands run through the frame; those whose windows are
  // not there yet say so.
  auto* window = static_cast<ui::GroupListWindow*>(sub->widget());
  // One group is subscribed and selected so that the commands below have a line to work on.
  ASSERT_EQ(core->Groups().SubscribeFromList(5, "alt.test", "", true), 1);
  window->Model().SelectOnly(0);
  if (!Articles::HasWindowHook()) {
    frame->Commands().Run(ui::kCmdArticles, window);
    EXPECT_TRUE(BoxShown("not available"));
  }
  if (!GetKillFileEditor()) {
    // Recorded questions pile up over the test, so the count before and after shows that this
    // command added exactly one.
    const std::size_t before = ui.host.asked.size();
    frame->Commands().Run(ui::kCmdGroupKillFile, window);
    EXPECT_EQ(ui.host.asked.size(), before + 1);
  }
  EXPECT_TRUE(frame->Commands().HasHandler(ui::kCmdChildDelete, window));
}

}  // namespace
