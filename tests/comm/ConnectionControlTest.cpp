/*
 * Puts a real ConnectionControl and CommMgr through dialer requests, timer starts and stops, a
 * connect command and carrier checks, and judges them by return values, state and log lines. Most
 * tests start from Offline(), which builds both objects with the line up but no connection begun.
 * Timer tests set the clock by hand and then call TimerTick(), so a tick sees exactly the time set
 * before it. Work that finishes later is awaited with RunUntil().
 */
#include "tests/comm/CommManagerFixture.h"

#include <QLocalSocket>

#include <unistd.h>

#include "comm/DialerLink.h"
#include "foundation/Utils.h"
#include "platform/Clock.h"

namespace commtest {
namespace {

class ConnectionControlFixture : public CommFixture {
protected:
  // Connection control and an offline manager: nothing connects by itself.
  void Offline() {
    // WatchCarrier(false) stands in for the first status tick: after it the line counter is 6 and
    // LineUp() holds, as the last test checks.
    control = std::make_unique<ConnectionControl>();
    control->WatchCarrier(false);
    comm = std::make_unique<CommMgr>();
  }
  void TearDown() override {
    platform::ClearNowForTest();
    CommFixture::TearDown();
  }
};

TEST_F(ConnectionControlFixture, QueryAnswersWhetherHeaderOrArticleWorkWaits) {
  Offline();
  EXPECT_EQ(control->DialerRequest("Quorvel Query"), 0);
  EXPECT_TRUE(Logged("DCD query more tasks; response: NO"));
  // Posts do not count as work.
  const std::uint32_t key = AddServer(1, kServerPostHere);
  // The reply is queued before the call that may ask. The size check below shows that the post was
  // queued despite the No, so the 0 after it does not come from an empty queue.
  ui.host.QueueConfirmReply({platform::IdNo, false});
  comm->QueuePost(5, 0, key);
  ASSERT_EQ(comm->PostQueue().size(), 1u);
  EXPECT_EQ(control->DialerRequest("Quorvel Query"), 0);
  const std::int32_t group = AddGroup("misc.test");
  comm->QueueHeaders(key, group, 0u);
  EXPECT_EQ(control->DialerRequest("Quorvel Query"), 1);
  EXPECT_TRUE(Logged("DCD query more tasks; response: YES"));
  // A barred server's work is no work.
  comm->SetBarred(key);
  EXPECT_EQ(control->DialerRequest("Quorvel Query"), 0);
}

TEST_F(ConnectionControlFixture, ConnectAndDisconnectRequestsAreIgnoredWhileATimerStartIsSet) {
  Offline();
  platform::SetNowForTest(100000);
  // The start lies 600 seconds ahead, pending but not due. Once SetTimer(0, 0) clears it, the same
  // reconnect request returns 1, so the timer alone held it back.
  control->SetTimer(100600, 0);
  EXPECT_EQ(control->DialerRequest("Quorvel Reconnect"), 0);
  EXPECT_EQ(control->DialerRequest("Quorvel Disconnect"), 0);
  EXPECT_FALSE(Logged("DCD requested"));
  control->SetTimer(0, 0);
  EXPECT_TRUE(Logged("Timer Cancelled"));
  EXPECT_EQ(control->DialerRequest("Quorvel Reconnect"), 1);
  EXPECT_TRUE(Logged("DCD requested CONNECT"));
  ASSERT_TRUE(RunUntil([&] { return control->Connected(); }));
  EXPECT_TRUE(comm->Connected());
  EXPECT_EQ(control->DialerRequest("Quorvel Disconnect"), 1);
  ASSERT_TRUE(RunUntil([&] { return !control->Connected(); }));
  EXPECT_FALSE(comm->Connected());
}

TEST_F(ConnectionControlFixture, TheDialerIsAnsweredOverTheLocalSocket) {
  Offline();
  DialerLink link;
  // The process id spreads the socket names over 7000 to 7999, so test runs side by side seldom
  // meet: process 41234 gets 7234.
  const unsigned instance = 7000 + static_cast<unsigned>(getpid() % 1000);
  ASSERT_TRUE(link.Open(instance));
  QLocalSocket client;
  client.connectToServer(QString::fromStdString(DialerLink::SocketName(instance)));
  ASSERT_TRUE(client.waitForConnected(5000));
  client.write("Quorvel Query\n");
  client.flush();
  QByteArray answer;
  ASSERT_TRUE(RunUntil([&] {
    answer += client.readAll();
    return answer.endsWith('\n');
  }));
  EXPECT_EQ(answer, "0\n");
}

TEST_F(ConnectionControlFixture, TheTimerCountsDownThenConnects) {
  Offline();
  platform::SetNowForTest(200000);
  control->SetTimer(200010, 0);
  control->TimerTick();
  EXPECT_EQ(control->CountdownText(), "Will connect in: 0:00:10");
  platform::SetNowForTest(200009);
  control->TimerTick();
  EXPECT_EQ(control->CountdownText(), "Will connect in: 0:00:01");
  EXPECT_FALSE(Logged("Connecting ..."));
  // The start counts as reached at equality; one second earlier the text still read 0:00:01 and
  // nothing was logged. Firing also sets the start back to 0.
  platform::SetNowForTest(200010);
  control->TimerTick();
  EXPECT_TRUE(Logged("Connecting ..."));
  EXPECT_EQ(control->TimerStart(), 0);
  ASSERT_TRUE(RunUntil([&] { return control->Connected(); }));
}

TEST_F(ConnectionControlFixture, ConnectBeforeTheLineIsUpStartsTheWorkOnceItIs) {
  ScriptedPeer peer;
  peer.AddScript({Send(Greeting()), Await("GROUP g\r\n"), Send("211 0 0 0 g\r\n")});
  const std::uint32_t key = AddServer(peer.Port());
  const std::int32_t group = AddGroup("g");
  GROUP* g = groups->FindGroup(group);
  // The flag and the mask mark the group for headers from this server. The test queues nothing
  // itself, so the GROUP command the peer awaits must come from connecting.
  g->GroupFlags |= kGroupGetHeaders;
  g->GetHeadersMask = key;
  // The first tick has not come yet: the line is not up when the user connects.
  control = std::make_unique<ConnectionControl>();
  comm = std::make_unique<CommMgr>();
  ASSERT_FALSE(LineUp());
  control->ConnectCommand();
  // The predicate never holds, so this runs to its limit and gives a connection made too early
  // time to show.
  RunUntil([] { return false; }, 200);
  EXPECT_EQ(peer.Connections(), 0);
  status->Tick();
  EXPECT_TRUE(LineUp());
  EXPECT_TRUE(RunUntil([&] { return peer.Finished(); })) << Log();
}

TEST_F(ConnectionControlFixture, AnEndReachedBarsEveryServer) {
  Offline();
  platform::SetNowForTest(300000);
  control->SetTimer(0, 300005);
  control->TimerTick();
  EXPECT_EQ(comm->Barred(), 0u);
  platform::SetNowForTest(300005);
  control->TimerTick();
  EXPECT_TRUE(Logged("DisConnecting ..."));
  // Every bit of the mask is set although this test added no server, so the bar does not depend on
  // which keys exist.
  EXPECT_EQ(comm->Barred(), 0xFFFFFFFFu);
  EXPECT_EQ(control->TimerEnd(), 0);
}

TEST_F(ConnectionControlFixture, TimerDialogRefusesTimesInThePastAndInTheWrongOrder) {
  const std::int64_t now = 1800000000;
  char date[64], clock[64];
  auto at = [&](std::int64_t t, std::string& d, std::string& c) {
    d = FormatDate(t, date);
    c = FormatClock(t, clock);
  };
  struct Case {
    bool connected;
    std::int64_t start, end;
    const char* message;
  } cases[] = {
      {false, 0, now - 3600, "Timer must be stopped in the future"},
      {false, now - 3600, 0, "Timer must be set in the future"},
      {false, now + 7200, now + 3600, "Connection must be started before it is stopped"},
      {true, now + 60, 0, "Already connected"},
      {false, now + 60, now + 3600, ""},
  };
  for (const Case& c : cases) {
    ConnectTimerModel m;
    m.connected = c.connected;
    if (c.start) at(c.start, m.startDate, m.startTime);
    m.endChecked = c.end != 0;
    if (c.end) at(c.end, m.endDate, m.endTime);
    std::int64_t start = 0, end = 0;
    EXPECT_EQ(m.Set(now, start, end), c.message) << c.start << " " << c.end;
    if (!*c.message) {
      // The times went through text and back, so a second of difference is allowed.
      EXPECT_NEAR(static_cast<double>(start), static_cast<double>(c.start), 1.0);
      EXPECT_NEAR(static_cast<double>(end), static_cast<double>(c.end), 1.0);
    }
  }
  ConnectTimerModel open;
  open.Open(now);
  EXPECT_EQ(open.status, "Timer is not running");
  EXPECT_EQ(open.start, now + 120);
  EXPECT_FALSE(open.endChecked);
}

TEST_F(ConnectionControlFixture, TheCarrierWatchBringsTheLineUpOrDownByTheCommPort) {
  Offline();
  LineState& line = status->Line();
  EXPECT_EQ(line.counter, 6);
  EXPECT_TRUE(LineUp());
  EXPECT_EQ(status->Title(), "Status Online");
  config->Record().CommPort = 1;  // a port set during the run: its carrier counts as absent
  EXPECT_FALSE(control->WatchCarrier(true));
  EXPECT_EQ(line.counter, -1);
  EXPECT_TRUE(line.dropped);
  EXPECT_FALSE(LineUp());
  int reported = 0;
  // The five calls take the counter from -1 to -6 and just one of them returns true, so the lost
  // line is reported once, not on each check.
  for (int i = 0; i < 5; ++i) reported += control->WatchCarrier(true);
  EXPECT_EQ(reported, 1);
  EXPECT_EQ(line.counter, -6);
}

}  // namespace
}  // namespace commtest
