// A user's first hour against a real news server on loopback, through the
// windows: add the server, test it, fetch its group list, subscribe, get
// headers, edit the group and its per-server settings, delete and restore
// the server.
// Before any Qt header: the server table has a member named like Qt's "slots".
#include "comm/ServerTest.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>

#include "comm/ConnectionControl.h"
#include "comm/NntpStatus.h"
#include "servers/GroupTable.h"
#include "servers/GroupWindow.h"
#include "tests/support/RealPeers.h"
#include "tests/ui/FrameFixture.h"
#include "tests/ui/WindowsFixture.h"
#include "ui/CommandRegistry.h"
#include "ui/FramePlugin.h"
#include "ui/GroupListWindow.h"
#include "ui/LineTable.h"
#include "ui/Menus.h"
#include "ui/StatusDialogs.h"

namespace {

// Keeps the event loop turning until the condition holds or `ms` passed.
bool RunUntil(const std::function<bool()>& condition, int ms) {
  QEventLoop loop;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    if (condition()) loop.quit();
  });
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  tick.start(20);
  if (!condition()) loop.exec();
  return condition();
}

std::string Article(const std::string& id, const std::string& subject) {
  return "Path: quorvel.test!not-for-mail\nFrom: tester <t@quorvel.test>\nNewsgroups: misc.test\nSubject: " + subject +
         "\nMessage-ID: " + id + "\nDate: Mon, 21 Dec 2026 10:00:00 +0000\n\nbody of " + subject + "\n";
}

class ServersRealInn : public FrameTest {
protected:
  void SetUp() override {
    QUORVEL_REQUIRE_PEER(testpeers::InnMissing());
    FrameTest::SetUp();
    if (HasFatalFailure()) return;
    ui::RunViewPlugins(host);
    ui::RegisterStatusDialogs(host);
    platform::SetUiHost(&host);
    ui::RunFramePlugins(*frame);
    frame->resize(1000, 700);
    frame->show();
  }
  void TearDown() override {
    if (frame) platform::SetUiHost(&ui.host);
    FrameTest::TearDown();
  }
  ui::GroupListWindow* GroupWindow() const {
    for (QMdiSubWindow* sub : frame->MdiArea()->subWindowList())
      if (auto* w = dynamic_cast<ui::GroupListWindow*>(sub->widget())) return w;
    return nullptr;
  }
  void Bar(ui::GroupListWindow& window, const QString& text) {
    for (QAction* action : window.findChild<QToolBar*>("Group Bar")->actions())
      if (action->text() == text) return action->trigger();
    ADD_FAILURE() << "no bar button " << text.toStdString();
  }
  void Answer(int result) { ui.host.QueueConfirmReply({result, false}); }
  std::string AskedSoFar() const {
    std::string all;
    for (const auto& line : core->Status().LogLines()) all += line + "\n";
    for (const auto& a : ui.host.asked) all += a.caption + " | " + a.text + "\n";
    return all;
  }
  WindowsHost host{ui.host};
  ServerTestRunner tester;
};

TEST_F(ServersRealInn, AddTestListSubscribeFetchEditDeleteAndRestore) {
  testpeers::InnOptions options;
  options.groups = {"misc.test", "alt.quorvel.one", "alt.quorvel.two"};
  testpeers::InnServer inn(options);
  std::string error;
  ASSERT_TRUE(inn.Start(error)) << error;
  for (int i = 1; i <= 3; ++i)
    ASSERT_EQ(inn.Post(Article("<e2e" + std::to_string(i) + "@quorvel.test>", "part " + std::to_string(i))), 240);
  const QString name = QString("127.0.0.1:%1").arg(inn.Port());
  ui::GroupListWindow* window = GroupWindow();
  ASSERT_NE(window, nullptr);

  // 1. The first server, tested at once; then its group list.
  OnDialog("Server", [&](QDialog& edit) {
    EXPECT_EQ(edit.windowTitle(), "news");
    Type(edit, "Name", name);
    Click(edit, "OK");
  });
  Answer(1);  // test it now
  OnDialog(
      "serverTest",
      [](QDialog& test) {
        Shot(test, "e2e-server-test");
        test.findChild<QPushButton*>("ok")->click();
      },
      [](QDialog& test) {
        auto* ok = test.findChild<QPushButton*>("ok");
        return ok && ok->isEnabled();
      });
  Answer(0);  // no reset of the group properties
  OnDialog(
      "List of UseNet News Servers",
      [&](QDialog& list) {
        auto* view = list.findChild<QAbstractItemView*>("Servers");
        EXPECT_EQ(Cell(view, 0, 3), name);
        SelectRows(view, {0});
        Click(list, "Get Group List");
        Shot(list, "e2e-servers");
        list.reject();
      },
      [](QDialog& list) {
        auto* view = list.findChild<QAbstractItemView*>("Servers");
        // Once the test's outcome is in the table and the line is up.
        return view && view->model()->rowCount() == 1 && Cell(view, 0, 2).contains('x') && LineUp();
      });
  frame->Commands().Run(ui::kCmdServers);
  ASSERT_EQ(core->Servers().CountServers(false), 1) << AskedSoFar();
  const std::uint32_t key = core->Servers().ServerAt(0, false)->Key;
  ASSERT_TRUE(RunUntil([] { return ReadAll("FILES/ALLGROUP.DAT").contains("alt.quorvel.two"); }, 20000))
      << AskedSoFar();

  // 2. Subscribe from the list of all groups.
  OnDialog(
      "List of All UseNet Groups",
      [](QDialog& all) {
        auto* list = all.findChild<QAbstractItemView*>("Groups");
        Type(all, "Find", "misc.test");
        ASSERT_EQ(list->model()->rowCount(), 1);
        EXPECT_EQ(Cell(list, 0, 1), "A");
        list->selectAll();
        Click(all, "Subscribe");
        Click(all, "OK");
      },
      [](QDialog& all) {
        auto* list = all.findChild<QAbstractItemView*>("Groups");
        return list && list->model()->rowCount() >= 3;
      });
  Bar(*window, "All Groups");
  QAbstractItemView* groups = window->List();
  ASSERT_EQ(groups->model()->rowCount(), 1);
  EXPECT_EQ(Cell(groups, 0, 1), "A");
  EXPECT_EQ(Cell(groups, 0, 3), "misc.test");
  EXPECT_EQ(Cell(groups, 0, 4), "0");

  // 3. Get headers: the counts change as the server answers.
  SelectRows(groups, {0});
  Bar(*window, "Get Headers");
  const std::int32_t number = core->Groups().GroupAt(1)->Number;
  ASSERT_TRUE(RunUntil([&] { return Cell(groups, 0, 4) == "3"; }, 20000)) << AskedSoFar();
  ASSERT_TRUE(RunUntil([&] { return core->Groups().FindGroup(number)->HighestRead[KeySlot(key)] >= 3; }, 20000));
  // "Articles" (or a double-click) opens the group's articles window.
  Bar(*window, "Articles");
  EXPECT_TRUE(RunUntil([&] { return frame->MdiArea()->subWindowList().size() >= 2; }, 10000))
      << frame->MdiArea()->subWindowList().size();
  Shot(*frame, "e2e-frame");

  // 4. The group's properties and its settings on the server.
  OnDialog("Edit Group Servers", [](QDialog& edit) {
    EXPECT_EQ(edit.findChild<QLineEdit*>("Total posts")->text(), "3");
    Type(edit, "Every", "2");
    Click(edit, "OK");
  });
  OnDialog("Group Properties", [](QDialog& sheet) {
    EXPECT_EQ(sheet.windowTitle(), "misc.test");
    sheet.findChild<QLineEdit*>("Expire unread articles after")->setText("30");
    auto* servers = sheet.findChild<QAbstractItemView*>("Servers");
    SelectRows(servers, {0});
    Click(sheet, "Edit");
  });
  Bar(*window, "Edit");
  const GROUP* g = core->Groups().FindGroup(number);
  EXPECT_EQ(g->Every[KeySlot(key)], 2);
  EXPECT_EQ(g->ExpireUnreadDays, 30);

  // 5. Delete the server, then take it back from the deleted ones.
  Answer(1);  // yes, delete
  OnDialog("Server", [](QDialog& edit) {
    auto* deleted = edit.findChild<QCheckBox*>("Deleted");
    EXPECT_TRUE(deleted->isChecked());
    deleted->click();
    Click(edit, "OK");
  });
  OnDialog(
      "List of UseNet News Servers",
      [&](QDialog& list) {
        auto* view = list.findChild<QAbstractItemView*>("Servers");
        SelectRows(view, {0});
        Press(view, Qt::Key_Delete);
        EXPECT_EQ(view->model()->rowCount(), 0);
        EXPECT_EQ(Cell(groups, 0, 1), "");  // the window follows at once
        Click(list, "Show Deleted");
        SelectRows(view, {0});
        view->setFocus();
        Press(view, Qt::Key_Return);
        Click(list, "Hide Deleted");
        EXPECT_EQ(view->model()->rowCount(), 1);
        list.reject();
      },
      [](QDialog& list) {
        auto* view = list.findChild<QAbstractItemView*>("Servers");
        return view && view->model()->rowCount() == 1;
      });
  Answer(0);  // the renamed-or-restored server's test: not now
  frame->Commands().Run(ui::kCmdServers);
  EXPECT_EQ(core->Servers().CountServers(false), 1);
  // Back in the column; the delete reset what the group knew of it.
  EXPECT_EQ(Cell(groups, 0, 1), "?");
}

}  // namespace
