/*
 * Works the server dialogs as a user would and then checks what the tables hold. The dialogs are
 * modal, so each test first registers its handlers and queues its answers, and only then opens the
 * list, mostly through WithList, which returns when the list is closed. Reload closes and reopens
 * the tables, so that later checks see what was stored rather than what was in memory.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>

#include "servers/GroupTable.h"
#include "servers/ReserveServers.h"
#include "servers/ServersDialog.h"
#include "tests/ui/WindowsFixture.h"

namespace {

// The ids of the two questions as Asked looks them up: the first comes after a server is added,
// the second before one is deleted.
constexpr int kTestServerAdded = 0x20011;
constexpr int kDeleteServer = 0x20010;

class ServersWindows : public WindowsTest {
protected:
  void SetUp() override {
    WindowsTest::SetUp();
    if (HasFatalFailure()) return;
    OpenTables();
  }
  // The servers list, with `act` run on it once it shows `rows` lines.
  void WithList(int rows, std::function<void(QDialog&, QAbstractItemView*)> act) {
    // The handler waits until the list has the wanted number of rows, so with an empty table it
    // runs only after the first server has been added. ShowServersList blocks until the list
    // closes, which is why it is called last.
    OnDialog(
        "List of UseNet News Servers",
        [act](QDialog& list) {
          act(list, list.findChild<QAbstractItemView*>("Servers"));
          // The action may have closed the list itself, as the Esc test does.
          if (list.isVisible()) list.reject();
        },
        [rows](QDialog& list) {
          auto* view = list.findChild<QAbstractItemView*>("Servers");
          return view && view->model()->rowCount() == rows;
        });
    ui::ShowServersList();
  }
  // The table as SERVERS.DAT holds it now.
  void Reload() {
    // Pointers taken from the tables before this call must not be used after it; look the entries
    // up again.
    CloseTables();
    OpenTables();
  }
};

TEST_F(ServersWindows, FirstAddShowsNewsWithPostHereAndKeepsThePasswordOutOfTheFile) {
  OnDialog("Server", [this](QDialog& edit) {
    EXPECT_EQ(edit.windowTitle(), "news");
    EXPECT_EQ(Find<QLineEdit>(edit, "Name")->text(), "news");
    EXPECT_TRUE(Find<QCheckBox>(edit, "Post Here")->isChecked());
    EXPECT_EQ(Find<QLineEdit>(edit, "Password")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Find<QLineEdit>(edit, "Proxy Pass")->echoMode(), QLineEdit::Password);
    // The Groups button stays disabled for a new server, which has no counts to list yet.
    EXPECT_FALSE(Find<QPushButton>(edit, "Groups")->isEnabled());
    Type(edit, "Name", "127.0.0.1");
    Type(edit, "User Id", "reader");
    Type(edit, "Password", "pw-in-the-store");
    Type(edit, "Sessions", "4");
    Find<QCheckBox>(edit, "Login Required")->click();
    ExpectNamedControls(edit);
    Shot(edit, "server-edit");
    Click(edit, "OK");
  });
  Answer(0);  // no test now
  WithList(1, [this](QDialog& list, QAbstractItemView* view) {
    // The key is shown in hex: the first server gets 0x40000000. "PL" comes from the Post Here and
    // Login Required boxes, as no test has run yet.
    EXPECT_EQ(Cell(view, 0, 0), "40000000");
    EXPECT_EQ(Cell(view, 0, 2), "PL");
    EXPECT_EQ(Cell(view, 0, 3), "127.0.0.1");
    ExpectNamedControls(list);
    Shot(list, "servers-list");
  });
  EXPECT_TRUE(Asked(kTestServerAdded));
  Reload();
  ASSERT_EQ(servers->CountServers(true), 1);
  const SERVER* s = servers->ServerAt(0, true);
  EXPECT_EQ(FieldText(s->Name), "127.0.0.1");
  EXPECT_EQ(FieldText(s->UserId), "reader");
  EXPECT_EQ(FieldText(s->Password), "pw-in-the-store");
  EXPECT_EQ(s->Sessions, 4);
  EXPECT_EQ(s->Flags & (kServerPostHere | kServerLoginRequired), kServerPostHere | kServerLoginRequired);
  // The password came back after the reload, yet no data file contains it, so it must be kept
  // somewhere other than SERVERS.DAT.
  EXPECT_TRUE(FilesContaining("pw-in-the-store").isEmpty()) << FilesContaining("pw-in-the-store").join(",").toStdString();
}

TEST_F(ServersWindows, DeleteKeyAsksAndDeletedServersShowOnlyAfterShowDeleted) {
  AddServer("alpha.example");
  AddServer("beta.example");
  Answer(1);  // yes, delete
  WithList(2, [this](QDialog& list, QAbstractItemView* view) {
    SelectRows(view, {1});
    Press(view, Qt::Key_Delete);
    // Deleting only sets a flag: the line disappears here, comes back marked D after "Show
    // Deleted", and the record is still counted by CountServers(true) after a reload.
    EXPECT_EQ(view->model()->rowCount(), 1);
    EXPECT_EQ(Cell(view, 0, 3), "alpha.example");
    Click(list, "Show Deleted");
    ASSERT_EQ(view->model()->rowCount(), 2);
    EXPECT_EQ(Cell(view, 1, 2), "D");
    ASSERT_NE(list.findChild<QPushButton*>("Hide Deleted"), nullptr);
    EXPECT_EQ(list.findChild<QPushButton*>("Hide Deleted")->accessibleName(), "Hide Deleted");
    Click(list, "Hide Deleted");
    EXPECT_EQ(view->model()->rowCount(), 1);
    // Esc closes the list.
    Press(&list, Qt::Key_Escape);
    EXPECT_FALSE(list.isVisible());
  });
  EXPECT_TRUE(Asked(kDeleteServer));
  Reload();
  EXPECT_EQ(servers->CountServers(true), 2);
  EXPECT_EQ(servers->CountServers(false), 1);
  EXPECT_TRUE(servers->ServerAt(1, true)->Flags & kServerDeleted);
}

TEST_F(ServersWindows, ResetGroupsNeedsASelectionAndAppliesToEveryGroup) {
  const std::uint32_t key = AddServer("alpha.example");
  ASSERT_EQ(groups->SubscribeFromList(7, "alt.test", "A", true), 1);
  groups->ResetServerState(key, 1, 1);
  OnDialog("Reset Group Properties for Server", [this](QDialog& reset) {
    EXPECT_EQ(Find<QLineEdit>(reset, "Server")->text(), "alpha.example");
    EXPECT_TRUE(Find<QRadioButton>(reset, "Don't change")->isChecked());
    // "Don't change" is preselected, so Yes has to be chosen for the reset to touch the headers
    // mask.
    Find<QRadioButton>(reset, "Yes")->click();
    Find<QCheckBox>(reset, "Reset \"Highest Read\"")->click();
    ExpectNamedControls(reset);
    Shot(reset, "reset-groups");
    Click(reset, "OK");
  });
  WithList(1, [this](QDialog& list, QAbstractItemView* view) {
    Click(list, "Reset Groups");
    // Without a selection only the message box appears, so the handler registered above is still
    // waiting for the second click.
    EXPECT_TRUE(BoxShown("No servers selected for reset groups"));
    SelectRows(view, {0});
    Click(list, "Reset Groups");
  });
  CloseTables();
  OpenTables();
  EXPECT_TRUE(groups->FindGroup(7)->GetHeadersMask & key);
  // Entry 0 exists without being subscribed, and the reset has to reach it as well as group 7.
  EXPECT_TRUE(groups->GroupAt(0)->GetHeadersMask & key);
}

TEST_F(ServersWindows, EditRefusesControlCharactersAndTheProxyBlockFollowsItsBoxes) {
  const std::uint32_t key = AddServer("alpha.example");
  SERVER* s = servers->FindServer(key);
  // The pair is a group number and its article count. The Groups dialog matches 7 with the group
  // subscribed below and so lists alt.test with 42.
  s->GroupCounts[0] = {7, 42};
  ASSERT_EQ(groups->SubscribeFromList(7, "alt.test", "A", true), 1);
  OnDialog("Server", [this](QDialog& edit) {
    EXPECT_EQ(edit.windowTitle(), "alpha.example");
    auto* protocol = Find<QComboBox>(edit, "Protocol");
    auto* host = Find<QLineEdit>(edit, "Proxy Name");
    EXPECT_FALSE(protocol->isEnabled());
    EXPECT_FALSE(host->isEnabled());
    Find<QCheckBox>(edit, "Connect using proxy")->click();
    // The two boxes work in steps: connecting through a proxy enables the protocol, and the host
    // name needs "Own proxy settings" too.
    EXPECT_TRUE(protocol->isEnabled());
    EXPECT_FALSE(host->isEnabled());
    Find<QCheckBox>(edit, "Own proxy settings")->click();
    EXPECT_TRUE(host->isEnabled());
    protocol->setCurrentIndex(1);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test sends it
    // to make the dialog fill in port 1080 and the id.
    Q_EMIT protocol->activated(1);
    EXPECT_EQ(Find<QLineEdit>(edit, "Proxy Port")->text(), "1080");
    EXPECT_EQ(Find<QLineEdit>(edit, "Proxy Id")->text(), "anonymous");
    Type(edit, "Proxy Name", "127.0.0.1");
    // "Groups on server" lists the counts the test found.
    OnDialog("Groups on server", [](QDialog& counts) {
      auto* list = counts.findChild<QAbstractItemView*>("Groups");
      ASSERT_NE(list, nullptr);
      ASSERT_EQ(list->model()->rowCount(), 1);
      EXPECT_EQ(Cell(list, 0, 3), "alt.test");
      EXPECT_EQ(Cell(list, 0, 2).trimmed(), "42");
      counts.accept();
    });
    Click(edit, "Groups");
    // NNTP commands end at CR LF, so this id would run on into a second command line. OK refuses
    // it and leaves the dialog open with the other entries intact, so the second OK saves them
    // together with the corrected id.
    Type(edit, "User Id", "bad\r\nQUIT");
    Click(edit, "OK");
    EXPECT_TRUE(edit.isVisible());
    Type(edit, "User Id", "good");
    Click(edit, "OK");
    EXPECT_FALSE(edit.isVisible());
  });
  WithList(1, [](QDialog&, QAbstractItemView* view) {
    SelectRows(view, {0});
    view->setFocus();
    Press(view, Qt::Key_Return);
  });
  EXPECT_TRUE(BoxShown("user id must not contain control characters"));
  Reload();
  // The earlier pointer belongs to the table that Reload closed, so the server is looked up again
  // by its key.
  s = servers->FindServer(key);
  EXPECT_EQ(FieldText(s->UserId), "good");
  EXPECT_EQ(s->ProxyMode, 1);
  EXPECT_EQ(s->ProxyPort, 1080);
  EXPECT_EQ(s->ProxyFlags & (kProxyConnect | kProxyOwnSettings), kProxyConnect | kProxyOwnSettings);
  EXPECT_EQ(FieldText(s->ProxyHost), "127.0.0.1");
}

TEST_F(ServersWindows, ReserveTestNewListFillsTheCountersAndSaveListAsksBeforeReplacing) {
  const QString candidates = root.path() + "/candidates.txt";
  // Each line hides one host among other words: a name, an IP address and the part of a mail
  // address after the @. That gives the three rows, all counted as new in the title.
  WriteAll(candidates, "see news.example.com for more\nor 10.1.2.3 today\nmail x@news.other.org\n");
  const QString saved = root.path() + "/saved.txt";
  WriteAll(saved, "old contents\n");
  OnDialog("List of Reserve Servers", [&](QDialog& reserve) {
    EXPECT_EQ(reserve.windowTitle(), "Reserve NNTP Servers");
    OnDialog("Input File Name", [&](QDialog& ask) {
      EXPECT_EQ(ask.windowTitle(), "List of NNTP Server Candidates");
      EXPECT_NE(ask.findChild<QPushButton*>("Browse..."), nullptr);
      ExpectNamedControls(ask);
      Shot(ask, "input-file-name");
      Type(ask, "File Name", candidates);
      Click(ask, "OK");
    });
    Click(reserve, "Test New List");
    auto* view = reserve.findChild<QAbstractItemView*>("Reserve Servers");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->model()->rowCount(), 3);
    EXPECT_EQ(reserve.windowTitle(), "Reserve NNTP Servers - 0 usable, 0 duplicates, 3 new");
    ExpectNamedControls(reserve);
    Shot(reserve, "reserve-servers");

    // An existing file is replaced only after a Yes.
    for (int answer : {platform::IdNo, platform::IdYes}) {
      ui.host.QueueBoxAnswer(answer);
      OnDialog("Input File Name", [&](QDialog& ask) {
        EXPECT_EQ(ask.windowTitle(), "Server List Filename");
        Type(ask, "File Name", saved);
        Click(ask, "OK");
      });
      Click(reserve, "Save List");
      EXPECT_TRUE(BoxShown("already exists"));
      if (answer == platform::IdNo) {
        EXPECT_EQ(ReadAll(saved), "old contents\n");
      }
    }
    Click(reserve, "OK");
  });
  ServersDialogModel list(*servers);
  // Opens the reserve dialog and returns once it is closed, so all the steps above have run by the
  // time the saved file is read.
  list.Reserve();
  const QByteArray written = ReadAll(saved);
  EXPECT_TRUE(written.contains("news.example.com")) << written.toStdString();
  EXPECT_TRUE(written.contains("10.1.2.3"));
  EXPECT_TRUE(written.contains("news.other.org"));
  // A fresh object loads the list from disk, which shows that OK stored the three servers
  // separately from the exported file.
  CReserve stored;
  stored.LoadReserve();
  EXPECT_EQ(stored.Count(), 3);
}

}  // namespace

namespace {

TEST_F(ServersWindows, TestRunsOnEachSelectedServerUntilAbortAll) {
  AddServer("alpha.example");
  AddServer("beta.example");
  AddServer("gamma.example");
  ScriptedTester tester;
  SetServerTester(&tester);
  // The first server passes as usable with XOVER. The second returns 3, which ends the series, so
  // the tester sees two of the three selected servers and gamma.example is not tried.
  tester.outcomes = {{kServerUsable | kServerXover, platform::IdOk}, {0, 3}};
  Answer(0);  // no reset after the first test
  WithList(3, [this](QDialog& list, QAbstractItemView* view) {
    Click(list, "Test");
    // This click must not reach the tester, or the count of two below would be wrong.
    EXPECT_TRUE(BoxShown("No servers selected for test"));
    SelectRows(view, {0, 1, 2});
    Click(list, "Test");
    EXPECT_EQ(Cell(view, 0, 2), "Px");
  });
  ASSERT_EQ(tester.seen.size(), 2u);
  EXPECT_EQ(FieldText(tester.seen[1].Name), "beta.example");
}

}  // namespace
