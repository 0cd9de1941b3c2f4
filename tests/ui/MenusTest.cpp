/*
 * Checks the frame's menu bar, toolbar and context menus against lists of expected texts, and the
 * way commands reach their handlers. Small helpers turn actions into plain strings, with "|" for a
 * separator, so that a whole menu is compared in one step. The later tests change the menu kind,
 * the configuration flags or the registered handlers and then look again at what the frame offers
 * or runs.
 */
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QToolBar>
#include <QWidget>

#include <vector>

#include "foundation/Config.h"
#include "tests/ui/FrameFixture.h"
#include "ui/CommandRegistry.h"
#include "ui/CommandStrings.h"
#include "ui/Menus.h"

namespace {

// The access key marker is removed, so "&File" compares as "File".
QString Plain(const QAction* a) { return a->isSeparator() ? "|" : QString(a->text()).remove('&'); }

// By default hidden actions are left out, so the result is what a user would see; passing false
// lists them too.
QStringList Items(const QList<QAction*>& actions, bool visibleOnly = true) {
  QStringList out;
  for (const QAction* a : actions)
    if (!visibleOnly || a->isVisible()) out << Plain(a);
  return out;
}

// Matches the title without its access key marker and skips actions that have no submenu. The
// result is null when no title fits.
QMenu* Popup(QMenuBar* bar, const QString& title) {
  for (QAction* a : bar->actions())
    if (a->menu() && Plain(a) == title) return a->menu();
  return nullptr;
}

// No two items of one menu share an access key, and every item has one.
void ExpectUniqueKeys(const QList<QAction*>& actions, const QString& where) {
  QSet<QChar> keys;
  for (const QAction* a : actions) {
    // Hidden items are skipped because they cannot compete for a key while they are out of sight.
    if (a->isSeparator() || !a->isVisible()) continue;
    const qsizetype at = a->text().indexOf('&');
    ASSERT_GE(at, 0) << where.toStdString() << ": " << a->text().toStdString();
    // Keys are compared in lower case, so "&Copy" and "&cut" would count as a clash.
    const QChar key = a->text()[at + 1].toLower();
    EXPECT_FALSE(keys.contains(key)) << where.toStdString() << ": " << a->text().toStdString();
    keys.insert(key);
  }
}

using Menus = FrameTest;

TEST_F(Menus, MainMenuHoldsTheItemsInOrder) {
  QMenuBar* bar = frame->menuBar();
  EXPECT_EQ(Items(bar->actions()), QStringList({"File", "Connect", "Groups", "Servers", "Config", "Status", "KillFile",
                                               "OutBox", "Window", "Help"}));
  EXPECT_EQ(Items(Popup(bar, "File")->actions()),
            QStringList({"Print...", "Print Preview", "Print Setup...", "|", "Cheats", "|", "Connect", "DisConnect",
                         "Set Timer", "Config", "Post Queued", "|", "Exit"}));
  EXPECT_EQ(Items(Popup(bar, "Window")->actions()),
            QStringList({"Cascade", "Tile", "Arrange Icons", "|", "Toolbar", "Status Bar", "Menu Bar"}));
  EXPECT_EQ(Items(Popup(bar, "Help")->actions()), QStringList({"Index", "Using Help", "|", "About Quorvel..."}));

  ExpectUniqueKeys(bar->actions(), "menu bar");
  for (QAction* top : bar->actions())
    if (top->menu()) ExpectUniqueKeys(top->menu()->actions(), Plain(top));

  // The print and help items are grayed; the rest can be chosen.
  for (const char* title : {"File", "Help"})
    for (QAction* a : Popup(bar, title)->actions()) {
      if (a->isSeparator()) continue;
      // The prefix covers the three print items, "Print...", "Print Preview" and "Print Setup...",
      // while the two help items are matched in full.
      const bool grayed = Plain(a).startsWith("Print") || Plain(a) == "Index" || Plain(a) == "Using Help";
      EXPECT_EQ(a->isEnabled(), !grayed) << Plain(a).toStdString();
    }
}

TEST_F(Menus, ReadingWindowsSeeTheEditMenuInsteadOfConnectAndConfig) {
  QMenuBar* bar = frame->menuBar();
  ui::ShowMenuKind(*bar, ui::MenuKind::Text);
  EXPECT_EQ(Items(bar->actions()),
            QStringList({"File", "Edit", "Groups", "Servers", "Status", "KillFile", "OutBox", "Window", "Help"}));
  EXPECT_EQ(Items(Popup(bar, "Edit")->actions()), QStringList({"Undo", "|", "Cut", "Copy", "Paste"}));
  ExpectUniqueKeys(bar->actions(), "menu 4");
  // A child window of that kind switches the bar, and back when it goes.
  ui::ShowMenuKind(*bar, ui::MenuKind::Main);
  auto* reader = new QWidget;
  reader->setObjectName("reader");
  // The menu kind is given along with the window. The bar was set back to Main just before, so the
  // "Edit" found below can only come from this child window.
  frame->AddChildWindow(reader, {0, ui::MenuKind::Text, {}});
  frame->show();
  QApplication::processEvents();
  EXPECT_TRUE(Items(bar->actions()).contains("Edit"));
  EXPECT_FALSE(Items(bar->actions()).contains("Connect"));
}

TEST_F(Menus, EveryCommandShowsItsPromptAndTip) {
  struct Case {
    int id;
    QString prompt, tip;
  };
  // The last case has an id without texts: both lookups must then give an empty string. Ids 119
  // and 1613 show the same text as prompt and tip.
  const std::vector<Case> cases = {
      {32775, "Start communications / establish sessions", "Connect"},
      {32776, "Back door operations", "Cheats"},
      {119, "Post/Email queued messages", "Post/Email queued messages"},
      {57665, "Quit the application", "Exit Newsreader Program"},
      {1613, "Clock", "Clock"},
      {1184, "", ""},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(ui::CommandPrompt(k.id), k.prompt) << k.id;
    EXPECT_EQ(ui::CommandTip(k.id), k.tip) << k.id;
  }
  QAction* connect = frame->Commands().Action(32775);
  EXPECT_EQ(connect->statusTip(), "Start communications / establish sessions");
  EXPECT_EQ(connect->toolTip(), "Connect");
  // Every item of the frame's menus has a prompt.
  for (QAction* top : frame->menuBar()->actions()) {
    if (!top->menu()) continue;
    for (QAction* a : top->menu()->actions()) {
      if (a->isSeparator()) continue;
      EXPECT_FALSE(a->statusTip().isEmpty()) << Plain(a).toStdString();
    }
  }
}

TEST_F(Menus, ToolBarHoldsItsEighteenSlots) {
  const QList<QAction*> slots = frame->ToolBar()->actions();
  ASSERT_EQ(slots.size(), 18);
  // One entry for each toolbar slot, where 0 stands for a separator.
  const std::vector<int> ids = {57665, 0, 0, 0, 32775, 32780, 32790, 0, 0, 32771, 32772, 32773, 32774, 32784, 32788,
                                0, 57664, 57669};
  for (int i = 0; i < 18; ++i) {
    if (ids[i] == 0) {
      EXPECT_TRUE(slots[i]->isSeparator()) << i;
      continue;
    }
    // The slot must hold the very action object the registry returns, not a copy, so enabling or
    // checking the command shows on the toolbar as well.
    EXPECT_EQ(slots[i], frame->Commands().Action(ids[i])) << i;
    EXPECT_FALSE(slots[i]->icon().isNull()) << i;
    QWidget* button = frame->ToolBar()->widgetForAction(slots[i]);
    ASSERT_NE(button, nullptr);
    // The button's accessible name is the action's text without the access key marker and without
    // a trailing "...".
    EXPECT_EQ(button->accessibleName(), Plain(slots[i]).remove("...")) << i;
  }
}

TEST_F(Menus, ContextMenusOfferTheMainMenuWhileTheMenuBarIsHidden) {
  QWidget owner;
  QMenu* groups = frame->ContextMenu("Groups", &owner);
  EXPECT_EQ(Items(groups->actions()), QStringList({"Articles", "Get Headers", "Catch Up", "|", "Edit", "Edit Defaults",
                                                   "Add Group", "Delete", "KillFile"}));
  ExpectUniqueKeys(groups->actions(), "Groups");
  // The test deletes each menu itself once it has been checked, instead of leaving it to the owner
  // widget.
  delete groups;

  // Only the flag is cleared and ApplyBars is not called, so the context menu follows the
  // configuration record at the time it is built.
  core->Config().SetFlags(0, kCfgMainMenuBar);
  QMenu* status = frame->ContextMenu("Status", &owner);
  const QStringList items = Items(status->actions());
  ASSERT_GE(items.size(), 5);
  // Only the tail is compared, since the entries before it belong to the "Status" menu itself. Two
  // separators in a row are expected here.
  EXPECT_EQ(items.mid(items.size() - 5), QStringList({"|", "|", "Main Menu", "|", "Exit"}));
  // With "Main Menu", a separator and "Exit" at the end, the submenu is the third action from the
  // back.
  QMenu* main = status->actions()[status->actions().size() - 3]->menu();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(Items(main->actions()), QStringList({"File", "Connect", "Groups", "Servers", "Config", "Status",
                                                 "KillFile", "OutBox", "Window", "Help"}));
  delete status;

  core->Config().SetFlags(kCfgMainMenuBar, 0);
  QMenu* again = frame->ContextMenu("Status", &owner);
  EXPECT_FALSE(Items(again->actions()).contains("Main Menu"));
  delete again;
  // Every popup of menu 130 is there.
  for (const QString& name : ui::ContextMenuNames()) {
    QMenu* menu = frame->ContextMenu(name, &owner);
    EXPECT_FALSE(menu->actions().isEmpty()) << name.toStdString();
    ExpectUniqueKeys(menu->actions(), name);
    delete menu;
  }
}

TEST_F(Menus, CommandsGoToTheWindowTheyAreForElseToTheFrame) {
  ui::CommandRegistry& commands = frame->Commands();
  QWidget window;
  QWidget inner(&window);
  int frameRuns = 0, windowRuns = 0;
  commands.SetHandler(1042, [&] { ++frameRuns; });
  // The same command gets a second handler bound to a window. It does not replace the first one,
  // which serves callers outside that window.
  commands.SetHandler(1042, [&] { ++windowRuns; }, &window);
  // The call starts from a child widget, yet the handler of its parent window runs. With nullptr
  // there is no window to look in, so the frame's handler runs instead.
  EXPECT_TRUE(commands.Run(1042, &inner));
  EXPECT_TRUE(commands.Run(1042, nullptr));
  EXPECT_EQ(windowRuns, 1);
  EXPECT_EQ(frameRuns, 1);
  // The context menu's item reaches its owner.
  QMenu* menu = frame->ContextMenu("Groups", &inner);
  for (QAction* a : menu->actions()) {
    // "Delete" in the "Groups" menu is command 1042, so triggering it raises the window's count
    // from 1 to 2 and leaves the frame's alone.
    if (Plain(a) == "Delete") a->trigger();
  }
  delete menu;
  EXPECT_EQ(windowRuns, 2);

  // A command nobody handles says so and does nothing else.
  const std::size_t before = Asked();
  EXPECT_FALSE(commands.Run(1083, &window));
  ASSERT_EQ(Asked(), before + 1);
  EXPECT_EQ(ui.host.asked.back().text, "\"Delete\" is not available in this version of Quorvel yet.");

  // A window's handlers go with it.
  {
    QWidget gone;
    commands.SetHandler(1220, [] {}, &gone);
    EXPECT_TRUE(commands.HasHandler(1220, &gone));
  }
  // The window no longer exists here, so the question is put with nullptr and not with its old
  // address.
  EXPECT_FALSE(commands.HasHandler(1220, nullptr));
}

}  // namespace
