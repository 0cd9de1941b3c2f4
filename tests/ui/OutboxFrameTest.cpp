// The outbox window in the frame: "OutBox" opens it, closing only hides it,
// and its context menu is the frame's "Outbox".
#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>

#include "tests/ui/PluggedFrameFixture.h"
#include "ui/CommandRegistry.h"
#include "ui/FramePlugin.h"
#include "ui/Menus.h"

namespace {

class OutboxFrame : public PluggedFrameTest {
protected:
  QMdiSubWindow* Outbox() const { return Child("Outbox posts and EMail"); }
};

TEST_F(OutboxFrame, OutBoxOpensTheWindowAndClosingOnlyHidesIt) {
  EXPECT_EQ(Outbox(), nullptr);
  frame->Commands().Run(ui::kCmdOutbox);
  QMdiSubWindow* sub = Outbox();
  ASSERT_NE(sub, nullptr);
  EXPECT_TRUE(sub->isVisible());
  EXPECT_EQ(frame->MdiArea()->activeSubWindow(), sub);
  EXPECT_EQ(sub->windowTitle(), "Outbox posts and EMail");

  QMenu* menu = frame->ContextMenu("Outbox", sub->widget());
  ASSERT_NE(menu, nullptr);
  QStringList texts;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) texts << a->text().remove('&');
  for (const char* text : {"Read", "Query", "Save", "Edit", "Resend", "Cancel", "Delete", "UnDelete", "Purge"})
    EXPECT_TRUE(texts.join('|').contains(text)) << text << " in " << texts.join('|').toStdString();
  delete menu;

  sub->close();
  EXPECT_FALSE(sub->isVisible());
  ASSERT_EQ(Outbox(), sub);  // hidden, not gone
  frame->Commands().Run(ui::kCmdOutbox);
  EXPECT_TRUE(sub->isVisible());
  // Esc is OK: hidden again.
  frame->Commands().Run(ui::kCmdChildEscape, sub->widget());
  EXPECT_FALSE(sub->isVisible());
}

}  // namespace
