/*
 * Runs the server test against scripted peers and checks the lines it shows, the verdict and what
 * the peer received. A test calls Start, scripts a peer, builds a record that points at the peer's
 * port and hands it to a ServerTestModel, then runs the event loop until the model has finished or
 * shown the awaited line. The model writes its flags and group counts into the caller's own
 * record, so the record has to outlive the model and is read only after the wait.
 */
#include "tests/comm/CommManagerFixture.h"

#include <algorithm>

#include "comm/Socks.h"
#include "comm/ServerTest.h"

namespace commtest {
namespace {

class ServerTestFixture : public CommFixture {
protected:
  // The given flags replace whatever the new record came with, so a test can compare the whole
  // Flags value afterwards and notice a flag too many.
  SERVER Record(int port, std::uint32_t flags = 0) {
    SERVER r = NewServerRecord(0x40000000u, false);
    CopyField(r.Name, "127.0.0.1:" + std::to_string(port));
    r.Flags = flags;
    return r;
  }
  // Whole lines are compared, so a longer line that merely contains the text doesn't count.
  bool Shows(const ServerTestModel& m, const std::string& line) {
    return std::find(m.Lines().begin(), m.Lines().end(), line) != m.Lines().end();
  }
  std::string Lines(const ServerTestModel& m) {
    std::string all;
    for (const auto& l : m.Lines()) all += l + "\n";
    return all;
  }
  // The answers of an ordinary server up to its GROUP commands.
  static std::vector<testpeers::PeerStep> Probe(const char* greeting, const char* xpatAnswer) {
    // The steps stand in the order in which the model asks. XOVER is answered with 412, which
    // complains of the missing group and so shows that the command is known; 500 would mean it
    // isn't. IHAVE is never tried, so its support can only come from the HELP text.
    return {Send(greeting), Await("HELP\r\n"), Send("100 help follows\r\nIHAVE message-id\r\nXOVER\r\n.\r\n"),
            Await("DATE\r\n"), Send("111 20261221100000\r\n"), Await("XOVER\r\n"), Send("412 no group\r\n"),
            Await("XPAT subject 1-10 *\r\n"), Send(xpatAnswer), Await("GROUP alt.test\r\n"),
            Send("411 no such group\r\n")};
  }
};

TEST_F(ServerTestFixture, VerdictFollowsWhatTheServerAnswered) {
  struct Case {
    const char* greeting;
    const char* xpat;
    std::vector<std::string> shown, notShown;
    std::uint32_t flags;
  } cases[] = {
      {"200 posting ok\r\n", "412 no group\r\n",
       {"Server is available", "Posting is accepted", "XOVERview is supported", "XPAT is supported",
        "IHAVE is supported"},
       {},
       kTestPostingPermitted | kTestXover | kTestXpat | kTestIhave | kTestUsable},
      {"201 no posting\r\n", "500 what?\r\n",
       {"Server is available", "XOVERview is supported", "IHAVE is supported"},
       {"Posting is accepted", "XPAT is supported"},
       kTestXover | kTestIhave | kTestUsable},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.greeting);
    ScriptedPeer peer;
    auto script = Probe(c.greeting, c.xpat);
    // A server that doesn't know CAPABILITIES offers neither STARTTLS nor COMPRESS, hence the two
    // "not offered" lines checked below.
    script.insert(script.end(), {Await("CAPABILITIES\r\n"), Send("500 What?\r\n"), Await("QUIT\r\n"),
                                 Send("205 bye\r\n"), Close()});
    peer.AddScript(script);
    SERVER record = Record(peer.Port());
    ServerTestModel model(record, false);
    model.Start();
    ASSERT_TRUE(RunUntil([&] { return model.Finished(); })) << Lines(model);
    for (const auto& line : c.shown) EXPECT_TRUE(Shows(model, line)) << line << "\n" << Lines(model);
    for (const auto& line : c.notShown) EXPECT_FALSE(Shows(model, line)) << line << "\n" << Lines(model);
    EXPECT_EQ(record.Flags, c.flags);
    EXPECT_TRUE(model.OkEnabled());
    EXPECT_TRUE(Shows(model, "****"));  // the answer to QUIT
    EXPECT_TRUE(Shows(model, "STARTTLS is not offered")) << Lines(model);
    EXPECT_TRUE(Shows(model, "COMPRESS DEFLATE is not offered")) << Lines(model);
  }
}

TEST_F(ServerTestFixture, A502ToTheUserIdMakesTheServerNotUsableAndThePasswordIsNeverSent) {
  Start();
  ScriptedPeer peer;
  // The script has no step for a password: after the 502 the model must end by itself.
  peer.AddScript({Send("200 hello\r\n"), Await("AUTHINFO USER someone\r\n"), Send("502 no permission\r\n")});
  SERVER record = Record(peer.Port(), kServerLoginRequired);
  CopyField(record.UserId, "someone");
  CopyField(record.Password, "tpw77");
  ServerTestModel model(record, false);
  // A window follows every shown line and the end.
  std::size_t told = 0;
  bool toldFinished = false;
  // Added before Start, so that no line is missed in the count. toldFinished keeps the state at
  // the latest call, and is true at the end only if the last call came with the model already
  // finished.
  model.AddChangeListener([&] {
    ++told;
    toldFinished = model.Finished();
  });
  model.Start();
  ASSERT_TRUE(RunUntil([&] { return model.Finished(); })) << Lines(model);
  // One call for each line and one for the end.
  EXPECT_EQ(told, model.Lines().size() + 1);
  EXPECT_TRUE(toldFinished);
  EXPECT_TRUE(Shows(model, "*** Server is not usable ***")) << Lines(model);
  EXPECT_TRUE(record.Flags & kTestNotUsable);
  EXPECT_FALSE(record.Flags & kTestUsable);
  EXPECT_TRUE(model.Failed());
  EXPECT_FALSE(model.OkEnabled());
  EXPECT_FALSE(peer.Received().contains("tpw77"));
}

TEST_F(ServerTestFixture, AUserIdHoldingALineBreakIsNeverSentAndTheTestEnds) {
  Start();
  ScriptedPeer peer;
  peer.AddScript({Send("200 hello\r\n")});
  SERVER record = Record(peer.Port(), kServerLoginRequired);
  // Sent as it stands, this would reach the server as two commands, the second of them POST.
  CopyField(record.UserId, "u\r\nPOST");
  ServerTestModel model(record, false);
  model.Start();
  ASSERT_TRUE(RunUntil([&] { return model.Finished(); })) << Lines(model);
  EXPECT_TRUE(Shows(model, "Error in NNTPCommand")) << Lines(model);
  EXPECT_TRUE(Shows(model, "Server is not available")) << Lines(model);
  EXPECT_TRUE(model.Failed());
  EXPECT_FALSE(model.OkEnabled());
  // Waiting for the client to hang up first means that no bytes can still be on their way when the
  // received data is compared with nothing.
  EXPECT_TRUE(RunUntil([&] { return peer.ClientClosed(); }));
  EXPECT_EQ(peer.Received(), QByteArray());
}

TEST_F(ServerTestFixture, ASocks4RefusalSeenThroughSocks5ModeSuggestsSocks4) {
  Start();
  ScriptedPeer proxy;
  // The peer answers the opening byte of SOCKS5 in the form of SOCKS4. The lengths are given
  // because the answer starts with a zero byte, at which a plain C string would end.
  proxy.AddScript({Await(QByteArray("\x05", 1)), Send(QByteArray("\x00\x5B", 2))});
  SERVER record = Record(119);
  // Names under .invalid don't exist in DNS, so the proxy's answer is all this test can run into.
  CopyField(record.Name, "news.invalid");
  record.ProxyFlags = kProxyConnect | kProxyOwnSettings;
  record.ProxyMode = kProxySocks5;
  CopyField(record.ProxyHost, "127.0.0.1");
  record.ProxyPort = static_cast<std::uint16_t>(proxy.Port());
  ServerTestModel model(record, false);
  model.Start();
  ASSERT_TRUE(RunUntil([&] { return Shows(model, "Try SOCKS4 proxy mode"); })) << Lines(model);
  EXPECT_TRUE(model.Failed());
}

TEST_F(ServerTestFixture, OnlyTheFirstFifteenGroupAnswersAreKeptButAllAreAsked) {
  Start();
  std::vector<std::int32_t> numbers;
  for (int i = 1; i <= 20; ++i) numbers.push_back(AddGroup("g" + std::to_string(i)));
  ScriptedPeer peer;
  auto script = Probe("200 ok\r\n", "412 no group\r\n");
  for (int i = 1; i <= 20; ++i) {
    // Group number i reports 10 times i articles, so a count tells which group it belongs to; only
    // g4 is refused.
    script.push_back(Await("GROUP g" + QByteArray::number(i) + "\r\n"));
    script.push_back(Send(i == 4 ? "411 no such group\r\n" : "211 " + QByteArray::number(i * 10) + " 1 9 g\r\n"));
  }
  script.insert(script.end(), {Await("CAPABILITIES\r\n"), Send("101 list\r\nVERSION 2\r\nSTARTTLS\r\nCOMPRESS DEFLATE\r\n.\r\n"),
                               Await("QUIT\r\n"), Send("205 bye\r\n"), Close()});
  peer.AddScript(script);
  SERVER record = Record(peer.Port());
  ServerTestModel model(record, false);
  model.Start();
  ASSERT_TRUE(RunUntil([&] { return model.Finished(); })) << Lines(model);
  // The script runs to its end only if all twenty groups were asked for, including the five whose
  // answers aren't kept.
  EXPECT_TRUE(peer.Finished());
  // The first entry is g1: the alt.test question asked before it takes no place in the table.
  EXPECT_EQ(record.GroupCounts[0].Group, numbers[0]);
  EXPECT_EQ(record.GroupCounts[0].Count, 10);
  // Index 3 is g4, whose 411 is kept as -1, apart from a group with zero articles.
  EXPECT_EQ(record.GroupCounts[3].Count, -1);
  EXPECT_EQ(record.GroupCounts[14].Group, numbers[14]);
  EXPECT_EQ(record.GroupCounts[14].Count, 150);
  // Index 14 holds g15 with 150; the entry after it is untouched, with group 0.
  EXPECT_EQ(record.GroupCounts[15].Group, 0);
  EXPECT_TRUE(Shows(model, "STARTTLS is offered")) << Lines(model);
  EXPECT_TRUE(Shows(model, "COMPRESS DEFLATE is offered")) << Lines(model);
}

}  // namespace
}  // namespace commtest
