// Before any Qt header: the server table has a member named like Qt's "slots" keyword.
#include "servers/ServerTable.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "comm/NntpStatus.h"
#include "comm/OutboxLink.h"
#include "core/Core.h"
#include "foundation/ChangeListeners.h"
#include "foundation/Config.h"
#include "foundation/Diagnostics.h"
#include "foundation/SessionLog.h"
#include "platform/UiHost.h"
#include "servers/GroupTable.h"
#include "tests/support/DataDirFixture.h"

namespace {

class CoreTest : public DataDirFixture {};

// An outbox with nothing pending that drops what it is told. The first test needs it only as an
// address to recognise behind Outbox().
class NullOutbox : public OutboxLink {
public:
  void RecordSendResult(std::int32_t, std::uint32_t, int, const std::string&) override {}
  void SendPending() override {}
  bool PendingWork() const override { return false; }
  void SetPendingWork(bool) override {}
};

TEST_F(CoreTest, StartBuildsEveryPartAndTheEndTakesThemAllDown) {
  NullOutbox outbox;
  {
    // The inner scope ends the core before the checks below it. The outbox is declared outside, so
    // it outlives the core that holds its address.
    core::Core core({nullptr, &outbox, nullptr});
    std::string reason;
    ASSERT_TRUE(core.Start(reason)) << reason;
    EXPECT_EQ(TheConfig(), &core.Config());
    EXPECT_EQ(StatusKeeper(), &core.Status());
    EXPECT_EQ(GetSessionLogSink(), &core.Status());
    EXPECT_EQ(&Outbox(), &outbox);
    ASSERT_NE(GetArticleStoreFactory(), nullptr);
    // Lines of the articles and the decoder reach the keeper's log.
    GetSessionLogSink()->AppendSessionLine("a line from below");
    ASSERT_FALSE(core.Status().LogLines().empty());
    EXPECT_NE(core.Status().LogLines().back().find("a line from below"), std::string::npos);
  }
  EXPECT_EQ(TheConfig(), nullptr);
  EXPECT_EQ(StatusKeeper(), nullptr);
  EXPECT_EQ(GetSessionLogSink(), nullptr);
  EXPECT_EQ(GetDiagnosticsSink(), nullptr);
  EXPECT_EQ(GetArticleStoreFactory(), nullptr);
  // Outbox() returns a reference, which cannot be compared with null, so the test only asks that
  // it no longer leads to this object.
  EXPECT_NE(&Outbox(), &outbox);
  EXPECT_TRUE(QFile::exists("CONFIGS.DAT"));
}

// A callback that returns false makes Start fail with a reason, leaves no global configuration
// behind and writes no file.
TEST_F(CoreTest, AConfigurationTheFrontEndDeclinesStopsTheStart) {
  core::Core core({[](CConfig&) { return false; }});
  std::string reason;
  EXPECT_FALSE(core.Start(reason));
  EXPECT_TRUE(core.ConfigurationDeclined());
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(TheConfig(), nullptr);
  EXPECT_FALSE(core.Start(reason));  // and stays stopped
  EXPECT_FALSE(QFile::exists("CONFIGS.DAT"));
}

TEST_F(CoreTest, CancelOnTheFirstSheetSaysSoAndWritesNothing) {
  int sheets = 0;
  // SetSheet is static and the lambda refers to the local `sheets`, so the sheet must be reset
  // before this test returns.
  CConfig::SetSheet([&](CONFIG&) {
    ++sheets;
    return static_cast<int>(platform::IdCancel);
  });
  {
    // With the sheet answering Cancel, GetConfig(0) has to give null; the callback then returns
    // false and the start counts as declined.
    core::Core core({[](CConfig& config) { return config.GetConfig(0) != nullptr; }});
    std::string reason;
    EXPECT_FALSE(core.Start(reason));
    EXPECT_TRUE(core.ConfigurationDeclined());
  }
  CConfig::SetSheet(nullptr);
  // One sheet and one message box: a cancelled sheet is not offered again.
  EXPECT_EQ(sheets, 1);
  ASSERT_EQ(ui.host.asked.size(), 1u);
  EXPECT_EQ(ui.host.asked[0].text, "You must configure your News Client");
  EXPECT_TRUE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// The first listener removes the second before its turn in the same round, so the second never
// runs. In the next round the same id is removed again, which must do no harm.
TEST(ChangeListenersTest, EveryListenerHearsAndARemovedOneNoLonger) {
  ChangeListeners listeners;
  int first = 0, second = 0;
  int secondId = 0;
  listeners.Add([&] {
    ++first;
    listeners.Remove(secondId);  // while the list is being called
  });
  // The id is known only now, but the first lambda captured the variable by reference and reads it
  // when Notify runs.
  secondId = listeners.Add([&] { ++second; });
  listeners.Notify();
  listeners.Notify();
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 0);
}

TEST_F(CoreTest, TwoWindowsCanWatchOneTable) {
  core::Core core;
  std::string reason;
  // The tables are opened without Start, which is enough for the group table to be used.
  ASSERT_TRUE(core.OpenTables(reason)) << reason;
  int a = 0, b = 0;
  core.Groups().AddChangeListener([&] { ++a; });
  const int idB = core.Groups().AddChangeListener([&] { ++b; });
  core.Groups().Redraw();
  // Removing b between the two redraws leaves it at 1, while a hears both and reaches 2.
  core.Groups().RemoveChangeListener(idB);
  core.Groups().Redraw();
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1);
}

}  // namespace
