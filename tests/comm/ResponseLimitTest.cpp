// A response that keeps trickling: each byte restarts the receive count-down,
// so only the response's overall limit ends it. Bytes are dripped between
// ticks of the status keeper.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/comm/NntpSessionHarness.h"

namespace sessiontest {
namespace {

// A loopback server under the test's own hand: it sends when told to.
class DripServer {
public:
  DripServer() {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size);
    port = ntohs(a.sin_port);
    listen(listener, 1);
  }
  ~DripServer() {
    if (peer >= 0) close(peer);
    close(listener);
  }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port); }
  bool Accept() {
    peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    return peer >= 0;
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }

private:
  int listener = -1;
  int peer = -1;
  int port = 0;
};

struct TrickleCase {
  const char* name;
  const char* command;   // sent after the greeting; none: the greeting itself trickles
  int body;              // 0 a status line, 1 a body into a file, 2 a body line by line
  std::string drip;      // sent before each tick
  int ticks;             // until the limit ends it; 0: it never does
  const char* logged;  // what the line that says why holds
};

class ResponseLimitTest : public SessionTest {};

TEST_F(ResponseLimitTest, ATrickleEndsAtTheOverallLimitAndASteadySlowResponseDoesNot) {
  // Receive time-out 60 s: the status line limit and the multi-line window.
  const std::string steady(2048, 'y');
  const TrickleCase cases[] = {
      {"greeting without a line end", nullptr, 0, "2", 60,
       "read timed out: the response line had no end after 60 seconds ("},
      {"status line without a line end", "GROUP g", 0, "2", 60,
       "read timed out: the response line had no end after 60 seconds ("},
      {"body into a file at a few bytes a second", "BODY 1", 1, "abc\r\n", 60,
       " bytes in the last 60 seconds, below 1024 bytes a second"},
      {"overview line by line at a few bytes a second", "XOVER 1-9", 2, "1\tx\r\n", 60,
       " bytes in the last 60 seconds, below 1024 bytes a second"},
      {"body slow but above the floor", "BODY 1", 1, steady.substr(0, 2046) + "\r\n", 0, nullptr},
  };
  for (const TrickleCase& c : cases) {
    SCOPED_TRACE(c.name);
    DripServer server;
    MakeSession();
    log.clear();
    int delivered = 0;
    owner.react = [&](NNTPSession& s, const Note& n) {
      if (n.code != kNoteBodyLine) return;
      ++delivered;
      s.ContinueLines();
    };
    ASSERT_EQ(session->Connect(server.Host().c_str(), -1), 0);
    ASSERT_TRUE(server.Accept());
    if (c.command) {
      server.Send("200 hi\r\n");
      ASSERT_TRUE(WaitFor(kNoteGreeting)) << Dump();
      ASSERT_EQ(session->SendCommand(c.command), 0);
      if (c.body) {
        server.Send(c.body == 1 ? "222 1 <a@b>\r\n" : "224 overview\r\n");
        ASSERT_TRUE(WaitFor(kNoteResponse)) << Dump();
        ASSERT_EQ(c.body == 1 ? session->ReceiveToFile("FILES/F0000001.TMP") : session->ReceiveLines(), 0);
      }
    } else {
      ASSERT_TRUE(WaitState(kSessionGreeting));
    }
    // A line the owner still holds at a tick is its pause, not the server's:
    // that second is not counted, so line by line may take a tick or two more.
    const int rounds = c.ticks ? c.ticks + (c.body == 2 ? 3 : 0) : 150;
    int endedAt = 0;
    for (int tick = 1; tick <= rounds && !endedAt; ++tick) {
      server.Send(c.drip);
      // The drip arrives before the second ends, and so restarts the count-down.
      testpeers::RunUntil([] { return false; }, 5);
      Ticks(1);
      if (owner.Has(kNoteTimedOut)) endedAt = tick;
    }
    if (c.ticks) {
      EXPECT_GE(endedAt, c.ticks) << Dump();
      EXPECT_LE(endedAt, rounds) << Dump();
      EXPECT_TRUE(LogMentions(c.logged)) << Dump();
      EXPECT_TRUE(Logged("read timed out")) << Dump();
      EXPECT_EQ(session->State(), kSessionOff);
      // The lines did flow all along, one a second.
      if (c.body == 2) {
        EXPECT_GE(delivered, c.ticks - 1);
      }
    } else {
      server.Send(".\r\n");
      ASSERT_TRUE(WaitFor(kNoteBodyDone)) << Dump();
      EXPECT_EQ(endedAt, 0) << Dump();
      EXPECT_EQ(FileLines("FILES/F0000001.TMP").size(), static_cast<std::size_t>(rounds));
    }
    owner.react = nullptr;
  }
}

}  // namespace
}  // namespace sessiontest
