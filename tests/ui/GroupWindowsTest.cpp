/*
 * Drives the group list window and the dialogs it opens against real group and server tables. Each
 * test starts with three servers and one subscribed group, registers handlers for the dialogs it
 * expects, and then triggers a button of the group bar. Where storing matters, the window is
 * destroyed first, the tables are closed and opened again, and the expectations read the reloaded
 * records. The last test does the same with a list of 100000 groups.
 */
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>

#include <cstdio>

#include "servers/GroupWindow.h"
#include "tests/servers/AllGroupsImage.h"
#include "tests/ui/WindowsFixture.h"
#include "ui/GroupListWindow.h"
#include "ui/LineTable.h"

namespace {

// The id under which the confirmation for deleting a group is looked up among the questions asked.
constexpr int kDeleteGroup = 0x20020;

// Holds the ids of the three servers, which also serve as bits in server masks. Group 1000001,
// "alt.test", carries the letters "AB?", one for each server in the order they were added.
class GroupWindows : public WindowsTest {
protected:
  void SetUp() override {
    WindowsTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this check the
    // tables would be opened on a half-made fixture.
    if (HasFatalFailure()) return;
    OpenTables();
    a = AddServer("alpha.example");
    b = AddServer("beta.example");
    c = AddServer("gamma.example");
    ASSERT_EQ(groups->SubscribeFromList(1000001, "alt.test", "AB?", true), 1);
  }
  // Closing and opening the tables makes later expectations read what was stored, not what was
  // still in memory. Records fetched before the call should be fetched again.
  void Reload() {
    CloseTables();
    OpenTables();
  }
  // The window's bar button.
  static void Bar(ui::GroupListWindow& window, const QString& text) {
    // Triggering runs the action's slots before it returns. Handlers for a modal dialog must
    // therefore be registered before this call, and the results can be checked right after it.
    for (QAction* action : window.findChild<QToolBar*>("Group Bar")->actions())
      if (action->text() == text) return action->trigger();
    ADD_FAILURE() << "no bar button " << text.toStdString();
  }
  std::uint32_t a = 0, b = 0, c = 0;
};

TEST_F(GroupWindows, LinesShowTheServerLettersAndFollowTheTablesLive) {
  ui::GroupListWindow window(*groups);
  window.resize(640, 300);
  window.show();
  QAbstractItemView* list = window.List();
  ASSERT_EQ(list->model()->rowCount(), 1);
  EXPECT_EQ(Cell(list, 0, 0).trimmed(), "1000001");
  EXPECT_EQ(Cell(list, 0, 1), "AB?");
  EXPECT_EQ(Cell(list, 0, 2), "S");
  EXPECT_EQ(Cell(list, 0, 3), "alt.test");
  // The first line starts selected.
  EXPECT_EQ(window.Model().SelectedRows(), std::vector<int>({0}));
  ExpectNamedControls(window);
  Shot(window, "group-window");

  // Tab stops follow the number of servers: from 7 servers on, the server
  // column grows by a digit's width for each.
  auto* header = window.List()->header();
  const int narrow = header->sectionSize(1);
  for (const char* name : {"d.example", "e.example", "f.example", "g.example"}) AddServer(name);
  // Three servers and four more make 7, which still fits the old width; the eighth is the first to
  // widen the column.
  EXPECT_EQ(header->sectionSize(1), narrow);
  AddServer("h.example");
  EXPECT_GT(header->sectionSize(1), narrow);
  // Servers added later extend the letters of an existing group with question marks: "AB?" and
  // five more servers give eight characters.
  EXPECT_EQ(Cell(list, 0, 1), "AB??????");

  // A group taken in elsewhere shows at once.
  ASSERT_EQ(groups->SubscribeFromList(1000002, "alt.other", "x", false), 1);
  ASSERT_EQ(list->model()->rowCount(), 2);
  EXPECT_EQ(Cell(list, 1, 1), "x???????");
}

TEST_F(GroupWindows, AddDeleteAnsweredNoAndCloseOnlyMinimises) {
  QMdiArea area;
  auto* window = new ui::GroupListWindow(*groups);
  QMdiSubWindow* sub = area.addSubWindow(window);
  ui::GroupListWindow::KeepOpenWhenClosed(sub);
  area.resize(800, 500);
  area.show();
  sub->show();

  // The handler is registered first because the Add button opens the sheet and comes back only
  // once the sheet has been answered.
  OnDialog("Group Properties", [this](QDialog& sheet) {
    EXPECT_EQ(sheet.windowTitle(), "Add new newsgroup");
    auto* tabs = Find<QTabWidget>(sheet, "Pages");
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), "P(r)operties");
    EXPECT_EQ(sheet.focusWidget(), sheet.findChild<QLineEdit*>("Group Name"));
    Type(sheet, "Group Name", "alt.new.group");
    ExpectNamedControls(sheet);
    Shot(sheet, "group-sheet-new");
    Click(sheet, "OK");
  });
  Bar(*window, "Add");
  QAbstractItemView* list = window->List();
  ASSERT_EQ(list->model()->rowCount(), 2);
  EXPECT_EQ(Cell(list, 1, 3), "alt.new.group");
  EXPECT_EQ(window->Model().SelectedRows(), std::vector<int>({1}));

  // Delete answered No keeps the group.
  StandInFactory stores;
  SetArticleStoreFactory(&stores);
  Answer(0);
  list->setFocus();
  Press(list, Qt::Key_Delete);
  EXPECT_TRUE(Asked(kDeleteGroup));
  EXPECT_EQ(list->model()->rowCount(), 2);

  // The context menu is the "Groups" menu.
  QStringList items;
  for (QAction* action : window->ContextMenu()->actions())
    if (!action->isSeparator()) items << action->text();
  EXPECT_EQ(items, QStringList({"Get Headers", "Articles", "Catch Up", "Add Group", "Delete", "Edit", "Edit Defaults",
                                "KillFile"}));

  sub->close();
  EXPECT_TRUE(sub->isMinimized());
  EXPECT_TRUE(sub->isVisible());
  EXPECT_EQ(area.subWindowList().size(), 1);

  // The window goes before the tables it watches are opened again.
  qDeleteAll(area.subWindowList());
  Reload();
  ASSERT_EQ(groups->GroupCount(), 2);
  // Record 0 holds the default properties, so real groups count from 1 and the second of the two
  // is at index 2.
  const GROUP* added = groups->GroupAt(2);
  EXPECT_EQ(FieldText(added->Name), "alt.new.group");
  // The mask leaves only the two flags, so both must be set while other flags may have any value.
  EXPECT_EQ(added->GroupFlags & (kGroupSubscribed | kGroupManual), kGroupSubscribed | kGroupManual);
}

TEST_F(GroupWindows, TheDefaultSheetHidesNameAndOverrideBoxes) {
  {  // the window goes before the tables it watches are opened again
    ui::GroupListWindow window(*groups);
    OnDialog("Group Properties", [](QDialog& sheet) {
      EXPECT_EQ(sheet.windowTitle(), "Default group properties");
      auto* tabs = sheet.findChild<QTabWidget*>("Pages");
      ASSERT_NE(tabs, nullptr);
      QStringList pages;
      for (int i = 0; i < tabs->count(); ++i) pages << tabs->tabText(i);
      EXPECT_EQ(pages, QStringList({"F)ilters", "P)osting", "H)eaders", "E)xpiry", "P(r)operties", "D)ecode"}));
      // No From address yet: the sheet opens on it.
      EXPECT_EQ(tabs->tabText(tabs->currentIndex()), "P)osting");
      // The default sheet has no such fields at all: the lookup returns null, which a merely
      // hidden field would not.
      EXPECT_EQ(sheet.findChild<QLineEdit*>("Group Name"), nullptr);
      EXPECT_EQ(sheet.findChild<QLineEdit*>("Article Body Font"), nullptr);
      for (QCheckBox* box : sheet.findChildren<QCheckBox*>())
        EXPECT_FALSE(box->objectName().startsWith("Override")) << box->objectName().toStdString();
      sheet.findChild<QLineEdit*>("From Address:")->setText("me@example.org");
      for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        ExpectNamedControls(sheet);
        Shot(sheet, "group-sheet-default-" + QString::number(i));
      }
      sheet.findChild<QPushButton*>("OK")->click();
    });
    Bar(window, "Defaults");
  }
  Reload();
  EXPECT_EQ(FieldText(groups->GroupAt(0)->FromAddress), "me@example.org");
}

TEST_F(GroupWindows, HighestArticleReadOfEditGroupServersIsStored) {
  {  // the window goes before the tables it watches are opened again
    ui::GroupListWindow window(*groups);
    // The handlers stand in the reverse order of use. The bar opens the group sheet, whose handler
    // selects row 1 and clicks Edit; that opens this inner dialog, which is answered while the
    // sheet is still open.
    OnDialog("Edit Group Servers", [this](QDialog& edit) {
      EXPECT_EQ(Find<QLineEdit>(edit, "Server Name")->text(), "beta.example");
      EXPECT_EQ(Find<QLineEdit>(edit, "Group Name")->text(), "alt.test");
      EXPECT_EQ(Find<QCheckBox>(edit, "Server Carries Group")->checkState(), Qt::Checked);
      Type(edit, "Highest Article Read", "4321");
      ExpectNamedControls(edit);
      Shot(edit, "edit-group-servers");
      Click(edit, "OK");
    });
    OnDialog("Group Properties", [this](QDialog& sheet) {
      EXPECT_EQ(sheet.windowTitle(), "alt.test");
      auto* tabs = Find<QTabWidget>(sheet, "Pages");
      EXPECT_EQ(tabs->tabText(tabs->currentIndex()), "S)ervers");
      auto* servers = Find<QAbstractItemView>(sheet, "Servers");
      ASSERT_EQ(servers->model()->rowCount(), 3);
      // The letters "AB?" decide this column: the first server carries the group and shows "Y",
      // the third is unknown and shows "?".
      EXPECT_EQ(Cell(servers, 0, 1), "Y");
      EXPECT_EQ(Cell(servers, 2, 1), "?");
      EXPECT_EQ(Cell(servers, 2, 7), "gamma.example");
      // An edit on another page is kept when the servers page closes the sheet.
      sheet.findChild<QLineEdit*>("Expire read articles after")->setText("9");
      ExpectNamedControls(sheet);
      Shot(sheet, "group-sheet-servers");
      SelectRows(servers, {1});
      Click(sheet, "Edit");
    });
    Bar(window, "Edit");
  }
  Reload();
  const GROUP* g = groups->FindGroup(1000001);
  // Index 1 is beta.example, the row chosen in the sheet. Index 0 must stay 0, which shows that
  // the number went to that server alone.
  EXPECT_EQ(g->HighestRead[1], 4321);
  EXPECT_EQ(g->HighestRead[0], 0);
  EXPECT_EQ(g->ExpireReadDays, 9);
}

TEST_F(GroupWindows, AllGroupsOpensOnAHundredThousandGroupsAndItsFilterFindsOne) {
  ListImage image;
  // The two masks yield the letters checked below as "Ax?": server a is in both and shows "A", b
  // is only in the second and shows "x", c is in neither and shows "?".
  for (int i = 0; i < 100000; ++i) image.Add(2000000 + i, a, a | b, 0, "group." + std::to_string(i));
  WriteAll("FILES/ALLGROUP.DAT", image.Finished());
  {  // the window goes before the tables it watches are opened again
    ui::GroupListWindow window(*groups);
    QElapsedTimer clock;
    OnDialog(
        "List of All UseNet Groups",
        [this, &clock](QDialog& all) {
          // The time is printed for information only; no expectation depends on it.
          std::printf("List of All UseNet Groups with 100000 groups on screen after %lld ms\n",
                      static_cast<long long>(clock.elapsed()));
          auto* list = Find<QAbstractItemView>(all, "Groups");
          EXPECT_EQ(Cell(list, 99999, 3), "group.99999");
          EXPECT_EQ(Cell(list, 0, 1), "Ax?");
          ExpectNamedControls(all);
          Shot(all, "all-groups");
          Type(all, "Find", "group.9999");
          // The text matches group.9999 itself and group.99990 to group.99999, which makes 1 + 10
          // = 11 rows.
          ASSERT_EQ(list->model()->rowCount(), 11);
          list->selectAll();
          Click(all, "Subscribe");
          EXPECT_EQ(Cell(list, 10, 2), "X");
          Click(all, "OK");
        },
        [](QDialog& all) {
          // This condition holds once the list exists and has all 100000 rows. The null check
          // covers a dialog whose list cannot be found yet.
          auto* list = all.findChild<QAbstractItemView*>("Groups");
          return list && list->model()->rowCount() == 100000;
        });
    clock.start();
    Bar(window, "All Groups");
    // The one group from SetUp and the 11 subscribed here make 12.
    EXPECT_EQ(window.List()->model()->rowCount(), 12);
  }
  Reload();
  ASSERT_EQ(groups->GroupCount(), 12);
  // Ids were given as 2000000 + i, so group.99999 has id 2099999.
  EXPECT_EQ(FieldText(groups->FindGroup(2099999)->Name), "group.99999");
}

}  // namespace
