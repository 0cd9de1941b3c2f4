// The desktop frame with the status window over a real news server: Connect
// and DisConnect drive real sessions whose rows and log lines appear live.
#include "tests/ui/StatusWindowFixture.h"

#include <QSet>

#include "comm/CommManager.h"
#include "comm/ConnectionControl.h"
#include "tests/support/RealPeers.h"
#include "tests/support/ScriptedPeer.h"
#include "ui/CommandRegistry.h"
#include "ui/FramePlugin.h"
#include "ui/MainFrame.h"
#include "ui/StatusLogModel.h"
#include "ui/StatusRowsModel.h"
#include "ui/StatusWindow.h"

namespace {

using testpeers::InnServer;
using testpeers::RunUntil;

class StatusLive : public StatusWindowsTest {
protected:
  // The clock is not fixed here, unlike the fixture's default, because the sessions talk to a real
  // server and the test waits on them as they run.
  StatusLive() : StatusWindowsTest(false) {}
};

// Searches the whole log, case-sensitively, so it tells that a line came but not when or how
// often. An empty log gives false.
bool LogHas(const ui::StatusLogModel& log, const QString& text) {
  for (int i = 0; i < log.rowCount(); ++i)
    if (log.index(i).data().toString().contains(text)) return true;
  return false;
}

TEST_F(StatusLive, ConnectAndDisconnectDriveRealSessionsWithTheirRowsAndLogLiveInTheStatusWindow) {
  QUORVEL_REQUIRE_PEER(testpeers::InnMissing());
  InnServer inn;
  std::string error;
  ASSERT_TRUE(inn.Start(error)) << error;
  // Each article needs a Message-ID of its own, as a news server refuses one it already has. 240
  // is the NNTP reply for an accepted post, so a refusal stops the test here and not later as a
  // missing header fetch.
  for (int i = 1; i <= 3; ++i)
    ASSERT_EQ(inn.Post("Path: quorvel.test!not-for-mail\nFrom: t <t@quorvel.test>\nNewsgroups: misc.test\nSubject: live " +
                       std::to_string(i) + "\nMessage-ID: <live" + std::to_string(i) +
                       "@quorvel.test>\nDate: Mon, 21 Dec 2026 10:00:00 +0000\n\nbody\n"),
              240);
  SERVER server = NewServerRecord(0, false);
  CopyField(server.Name, "127.0.0.1:" + std::to_string(inn.Port()));
  const int slot = core->Servers().AddServer(server);
  ASSERT_GE(slot, 0);
  const std::uint32_t key = core->Servers().ServerAt(slot, true)->Key;
  std::unique_ptr<GROUP> group = core->Groups().NewGroupRecord();
  CopyField(group->Name, "misc.test");
  group->GroupFlags |= kGroupSubscribed | kGroupManual | kGroupGetHeaders;
  group->GetHeadersMask = key;
  ASSERT_GE(core->Groups().AppendNewGroup(*group), 0);

  ui::CMainFrame frame(*core);
  frame.show();
  ui::RunFramePlugins(frame);
  auto* window = frame.findChild<ui::StatusWindow*>("statusWindow");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(frame.ActiveChild(), window);
  Keeper().SetView(NNTPStatus::View1);
  const ui::StatusRowsModel& rows = window->Rows();
  const ui::StatusLogModel& log = window->Log();
  // Every label a row showed while the run went on.
  QSet<QString> labels, hosts;
  // Columns 1 and 11 hold the label and the server in View 1, which is set above; View 2 has only
  // ten columns, so index 11 would be out of range there.
  QObject::connect(&rows, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
    for (int r = from.row(); r <= to.row(); ++r) {
      labels << rows.index(r, 1).data().toString();
      hosts << rows.index(r, 11).data().toString();
    }
  });

  ASSERT_TRUE(frame.Commands().Run(ui::kCmdConnect));
  EXPECT_TRUE(core->Control().Connected());
  // Both conditions are needed: Quiet alone could hold before a session has begun, and the XOVER
  // line alone could come while the fetch is still running.
  ASSERT_TRUE(RunUntil([&] { return LogHas(log, "XOVER") && core->Comm().Quiet(); }, 60000))
      << [&] {
           std::string all;
           for (const auto& l : Keeper().LogLines()) all += l + "\n";
           for (const auto& a : ui.host.asked) all += "asked: " + a.caption + " / " + a.text + "\n";
           return all;
         }();
  EXPECT_TRUE(LogHas(log, "GROUP misc.test"));
  // The slot that fetched shows its server; the next repaint brings the row up to date.
  Keeper().Tick();
  for (int r = 0; r < rows.rowCount(); ++r) {
    labels << rows.index(r, 1).data().toString();
    hosts << rows.index(r, 11).data().toString();
  }
  const std::string seen = QStringList(hosts.values()).join(',').toStdString() + " / " +
                           QStringList(labels.values()).join(',').toStdString();
  EXPECT_TRUE(hosts.contains(QString("127.0.0.1:%1").arg(inn.Port())) || hosts.contains("127.0.0.1")) << seen;
  EXPECT_TRUE(labels.contains("idle")) << seen;
  Shoot(frame, "status-live");

  ASSERT_TRUE(frame.Commands().Run(ui::kCmdDisconnect));
  // The control reports the disconnect at once, but the sessions may take longer to end, so the
  // closing line is looked for only after none is started.
  EXPECT_FALSE(core->Control().Connected());
  ASSERT_TRUE(RunUntil([&] { return !Keeper().AnyStarted(); }, 30000));
  EXPECT_TRUE(LogHas(log, "Closing NNTP session"));
  // One row for each line the keeper holds, so none was lost or doubled on the way to the model.
  EXPECT_EQ(log.rowCount(), static_cast<int>(Keeper().LogLines().size()));
}

}  // namespace
