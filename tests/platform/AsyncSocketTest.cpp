// The platform socket's events and the host lookups, on loopback.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include <sys/socket.h>

#include <vector>

#include "platform/AsyncSocket.h"
#include "platform/HostLookup.h"
#include "platform/MessageTarget.h"
#include "tests/support/RealPeers.h"
#include "tests/support/ScriptedPeer.h"

namespace {

// Must differ from the 1136 used for lookups, since the sink tells the two kinds of message apart
// by this number.
constexpr unsigned kMessage = 1135;

struct Event {
  std::uintptr_t handle;
  int event;
  int error;
};

// Records what arrives, in order of arrival, and answers nothing; the tests run the loop and then
// look at the lists.
class Sink : public platform::MessageTarget {
public:
  std::vector<Event> events;
  std::vector<std::pair<std::uintptr_t, std::intptr_t>> lookups;
  bool Has(int event) const {
    for (const Event& e : events)
      if (e.event == event) return true;
    return false;
  }
  // The first match, or null. The pointer goes into the vector, so it is good only until the next
  // event is added.
  const Event* Find(int event) const {
    for (const Event& e : events)
      if (e.event == event) return &e;
    return nullptr;
  }

protected:
  void OnMessage(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) override {
    // The low 16 bits of lparam are the event and the next 16 its error: 0x00050002 is event 2
    // with error 5.
    if (message == kMessage)
      events.push_back({wparam, static_cast<int>(lparam & 0xFFFF), static_cast<int>((lparam >> 16) & 0xFFFF)});
    else
      lookups.emplace_back(wparam, lparam);
  }
};

constexpr std::uint32_t kLoopback = 0x7F000001;

TEST(AsyncSocket, RefusalArrivesAsTheConnectEvent) {
  Sink sink;
  platform::AsyncSocket socket(sink, kMessage);
  ASSERT_EQ(socket.Open(), 0);
  // Connect never waits: it says "would block" even here, and the refusal comes later as an event.
  EXPECT_EQ(socket.Connect(kLoopback, static_cast<std::uint16_t>(testpeers::FreePort())), platform::kErrWouldBlock);
  ASSERT_TRUE(testpeers::RunUntil([&] { return sink.Has(platform::kSocketConnect); }));
  EXPECT_EQ(sink.Find(platform::kSocketConnect)->error, platform::kErrConnRefused);
  EXPECT_EQ(sink.Find(platform::kSocketConnect)->handle, socket.Handle());
}

TEST(AsyncSocket, ReadsUntilTheOrderlyCloseThenReportsIt) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  Sink sink;
  platform::AsyncSocket socket(sink, kMessage);
  ASSERT_EQ(socket.Open(), 0);
  socket.Connect(kLoopback, server.serverPort());
  // Both ends are awaited, since the client may learn of the connection before the server has it
  // ready to hand out.
  ASSERT_TRUE(testpeers::RunUntil([&] { return sink.Has(platform::kSocketConnect) && server.hasPendingConnections(); }));
  EXPECT_EQ(sink.Find(platform::kSocketConnect)->error, 0);
  EXPECT_TRUE(sink.Has(platform::kSocketWrite));  // room to send right away
  QTcpSocket* peer = server.nextPendingConnection();
  const QByteArray sent(20000, 'x');
  peer->write(sent);
  // Qt writes out what is still queued before it closes, so the close follows all 20000 bytes.
  peer->disconnectFromHost();

  // Every byte comes before the close; each read event is answered by one receive.
  QByteArray got;
  // Kept outside the predicate, which runs many times, so that each event is handled once.
  std::size_t seen = 0;
  ASSERT_TRUE(testpeers::RunUntil([&] {
    for (; seen < sink.events.size(); ++seen) {
      const Event& e = sink.events[seen];
      if (e.event == platform::kSocketRead) {
        char chunk[4096];
        // One receive takes at most 4096 bytes, so 20000 need at least five. As each event allows
        // just one, the socket must report again while data remains.
        int n = socket.Available() > 0 ? socket.Receive(chunk, sizeof chunk) : 0;
        if (n > 0) got.append(chunk, n);
      }
      if (e.event == platform::kSocketClose) return true;
    }
    return false;
  }));
  EXPECT_EQ(got, sent);
  EXPECT_EQ(sink.events.back().error, 0);
}

TEST(AsyncSocket, ResetIsACloseWithItsError) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  Sink sink;
  platform::AsyncSocket socket(sink, kMessage);
  ASSERT_EQ(socket.Open(), 0);
  socket.Connect(kLoopback, server.serverPort());
  ASSERT_TRUE(testpeers::RunUntil([&] { return server.hasPendingConnections(); }));
  QTcpSocket* peer = server.nextPendingConnection();
  // Lingering on with a time of zero makes the close send a reset instead of an orderly end. It
  // has to be set before abort closes the descriptor.
  linger hard{1, 0};
  setsockopt(static_cast<int>(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  peer->abort();
  ASSERT_TRUE(testpeers::RunUntil([&] { return sink.Has(platform::kSocketClose); }));
  EXPECT_EQ(sink.Find(platform::kSocketClose)->error, platform::kErrConnReset);
}

TEST(AsyncSocket, ClosedSocketSendsNothingMoreAndHandlesAreNotReused) {
  Sink sink;
  platform::AsyncSocket socket(sink, kMessage);
  ASSERT_EQ(socket.Open(), 0);
  std::uintptr_t first = socket.Handle();
  socket.Close();
  EXPECT_EQ(socket.Handle(), 0u);
  char byte;
  EXPECT_EQ(socket.Receive(&byte, 1), -1);
  EXPECT_EQ(socket.LastError(), platform::kErrNotSocket);
  ASSERT_EQ(socket.Open(), 0);
  // A fresh handle lets a late message for the old socket be told from one for the new.
  EXPECT_NE(socket.Handle(), first);
}

TEST(AsyncSocket, DottedAddresses) {
  std::uint32_t a = 0;
  EXPECT_TRUE(platform::ParseDottedAddress("10.1.2.3", a));
  EXPECT_EQ(a, 0x0A010203u);
  EXPECT_EQ(platform::DottedAddress(a), "10.1.2.3");
  EXPECT_FALSE(platform::ParseDottedAddress("news.example", a));
  // Exactly four parts are required; the short forms some system parsers accept are refused.
  EXPECT_FALSE(platform::ParseDottedAddress("1.2.3", a));
}

TEST(HostLookup, ResolvesLocalhostAndCancelledLookupsStaySilent) {
  Sink sink;
  platform::HostLookup& lookups = platform::Lookups();
  // Both lookups ask for the same name, so only the handle shows which one answered.
  int cancelled = lookups.Start("localhost", sink, 1136);
  int wanted = lookups.Start("localhost", sink, 1136);
  ASSERT_GT(cancelled, 0);
  ASSERT_GT(wanted, 0);
  EXPECT_NE(cancelled, wanted);
  EXPECT_EQ(lookups.Cancel(cancelled), 0);
  ASSERT_TRUE(testpeers::RunUntil([&] { return !sink.lookups.empty(); }));
  // Further rounds give a message from the cancelled lookup time to turn up before the count is
  // checked.
  for (int i = 0; i < 20; ++i) platform::PumpMessages();
  ASSERT_EQ(sink.lookups.size(), 1u);
  EXPECT_EQ(sink.lookups[0].first, static_cast<std::uintptr_t>(wanted));
  EXPECT_EQ(platform::LookupError(sink.lookups[0].second), 0);
  EXPECT_EQ(platform::LookupAddress(sink.lookups[0].second), kLoopback);
  EXPECT_EQ(lookups.Cancel(wanted), platform::kErrAlready);  // it has completed
  EXPECT_EQ(lookups.Start("", sink, 1136), 0);
}

}  // namespace
