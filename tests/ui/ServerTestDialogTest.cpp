/*
 * Runs the server test window against scripted NNTP peers on loopback. Script supplies the peer's
 * side of the conversation and Record makes a server entry that points at the peer's port. One
 * test drives the model and the dialog directly, while the other goes through RunServerTest with a
 * registered host and runner, where the window is modal and has to be closed from inside its own
 * event loop.
 */
#include "tests/ui/StatusWindowFixture.h"

#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "comm/ServerTest.h"
#include "servers/TableLinks.h"
#include "tests/support/ScriptedPeer.h"
#include "ui/QtUiHost.h"
#include "ui/ServerTestDialog.h"
#include "ui/StatusDialogs.h"

namespace {

using testpeers::Await;
using testpeers::Close;
using testpeers::RunUntil;
using testpeers::ScriptedPeer;
using testpeers::Send;

class ServerTestDialog : public StatusWindowsTest {
protected:
  ServerTestDialog() : StatusWindowsTest(false) {}

  // An ordinary server's whole conversation with the test.
  static void Script(ScriptedPeer& peer, const char* greeting = "200 posting ok\r\n") {
    // The exchange is strictly ordered, so a change in the commands the test sends needs the same
    // change here. XOVER and XPAT get 412 because no group is selected yet. IHAVE is named only in
    // the HELP text, which is enough for the "IHAVE is supported" step, and the refused commands
    // do not stop the server from passing.
    peer.AddScript({Send(greeting), Await("HELP\r\n"), Send("100 help\r\nIHAVE\r\n.\r\n"), Await("DATE\r\n"),
                    Send("111 20261224100000\r\n"), Await("XOVER\r\n"), Send("412 no group\r\n"),
                    Await("XPAT subject 1-10 *\r\n"), Send("412 no group\r\n"), Await("GROUP alt.test\r\n"),
                    Send("411 no such group\r\n"), Await("CAPABILITIES\r\n"), Send("500 What?\r\n"),
                    Await("QUIT\r\n"), Send("205 bye\r\n"), Close()});
  }
  SERVER Record(int port) {
    SERVER r = NewServerRecord(0x40000000u, false);
    CopyField(r.Name, "127.0.0.1:" + std::to_string(port));
    return r;
  }
  static QStringList Steps(const ui::ServerTestDialog& d) {
    QStringList lines;
    for (int i = 0; i < d.Steps()->count(); ++i) lines << d.Steps()->item(i)->text();
    return lines;
  }
};

TEST_F(ServerTestDialog, ShowsEveryStepLiveAndEnablesOkWhenTheServerPassed) {
  ScriptedPeer peer;
  Script(peer);
  SERVER record = Record(peer.Port());
  ServerTestModel model(record, false);
  ui::ServerTestDialog dialog(model);
  EXPECT_EQ(dialog.windowTitle(), QString("Test Server - 127.0.0.1:%1").arg(peer.Port()));
  auto* ok = Find<QPushButton>(dialog, "ok");
  ASSERT_NE(ok, nullptr);
  // The dialog is not shown yet, so isVisible() would be false for any button. isVisibleTo() tells
  // whether this one would appear with the dialog.
  EXPECT_FALSE(Find<QPushButton>(dialog, "abortAll")->isVisibleTo(&dialog));
  dialog.show();
  ExpectAccessibleNames(dialog);
  model.Start();
  // Seeing HELP before the test has finished proves that steps are listed as they happen, not all
  // at the end.
  ASSERT_TRUE(RunUntil([&] { return Steps(dialog).contains("HELP"); }));
  EXPECT_FALSE(ok->isEnabled());  // still running
  ASSERT_TRUE(RunUntil([&] { return model.Finished(); }));
  const QStringList steps = Steps(dialog);
  for (const char* line : {"200 posting ok", "DATE", "Server is available", "Posting is accepted", "IHAVE is supported"})
    EXPECT_TRUE(steps.contains(line)) << line << "\n" << steps.join('\n').toStdString();
  EXPECT_TRUE(ok->isEnabled());
  EXPECT_TRUE(ok->isDefault());
  Shoot(dialog, "server-test");
  ok->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(ServerTestDialog, TheServerListsTestOpensTheWindowAndASeriesClosesItByItselfOrStopsOnAbortAll) {
  ui::QtUiHost host;
  ui::RegisterStatusDialogs(host);
  platform::SetUiHost(&host);
  ServerTestRunner runner;
  // Constructing the runner is enough to register it as the tester.
  ASSERT_EQ(GetServerTester(), &runner);

  // In a series the window closes by itself when the test is over.
  ScriptedPeer peer;
  Script(peer, "201 no posting\r\n");
  SERVER record = Record(peer.Port());
  record.Flags = kTestNotUsable | kTestRefused;  // an earlier outcome, cleared first
  EXPECT_EQ(RunServerTest(record, true), platform::IdOk);
  // The 201 greeting makes the server usable without posting permission, and the two outcome flags
  // set beforehand must be gone.
  EXPECT_EQ(record.Flags & (kTestNotUsable | kTestRefused | kTestPostingPermitted), 0u);
  EXPECT_TRUE(record.Flags & kTestUsable);

  // Abort All ends the series while the server is still silent.
  ScriptedPeer silent;
  // The peer accepts the connection but sends nothing, so the test cannot finish by itself before
  // the button is pressed.
  silent.AddScript({});
  SERVER quiet = Record(silent.Port());
  // The user presses Abort All once the window is up and the server answered the connection.
  QString title;
  QTimer user;
  // RunServerTest does not return while its window is open, so the timer acts as the user from
  // within the modal loop. It stops before clicking so that a later tick cannot click again.
  QObject::connect(&user, &QTimer::timeout, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog || silent.Connections() != 1) return;
    title = dialog->windowTitle();
    if (auto* abortAll = dialog->findChild<QPushButton*>("abortAll"); abortAll && abortAll->isVisible()) {
      user.stop();
      abortAll->click();
    }
  });
  user.start(20);
  EXPECT_EQ(RunServerTest(quiet, true), ui::ServerTestDialog::kAbortAll);
  EXPECT_EQ(title, QString("Test Server - 127.0.0.1:%1").arg(silent.Port()));
  EXPECT_TRUE(RunUntil([&] { return silent.ClientClosed(); }));
  // The host set above is a local variable, so the fixture's host has to be back in place before
  // it is destroyed.
  platform::SetUiHost(&ui.host);
}

}  // namespace
