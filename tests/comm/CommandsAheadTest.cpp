// An article slot asks for the next article of its group while a body
// streams: the scripted server below holds the rest of a body back until the
// next ARTICLE arrived, which only a command sent ahead can satisfy.
#include <QDir>

#include "tests/comm/CommManagerFixture.h"

namespace commtest {
namespace {

using testpeers::PeerStep;

class CommandsAheadTest : public CommFixture {
protected:
  // One server, one article slot, articles 1 to `count` of misc.test.
  std::uint32_t Setup(ScriptedPeer& peer, int count) {
    key = AddServer(peer.Port(), 0, 1);
    group = AddGroup("misc.test");
    for (int id = 1; id <= count; ++id) sink.info[static_cast<std::uint32_t>(id)] = {"m" + std::to_string(id) + "@x", 0, 0};
    Start(1);
    for (int id = 1; id <= count; ++id) comm->QueueArticle(key, group, static_cast<std::uint32_t>(id), true);
    return key;
  }
  // Article 1 (the connection's first, asked without a group), then the
  // group, then article 2, whose body stops halfway until ARTICLE <m3@x>
  // came ahead.
  static std::vector<PeerStep> UntilThirdAhead() {
    return {Send(Greeting()),
            Await("ARTICLE <m1@x>\r\n"),
            Send("220 0 <m1@x>\r\nbody one\r\n.\r\n"),
            Await("GROUP misc.test\r\n"),
            Send("211 3 1 3 misc.test\r\n"),
            Await("ARTICLE <m2@x>\r\n"),
            Send("220 0 <m2@x>\r\nfirst half of two\r\n"),
            Await("ARTICLE <m3@x>\r\n")};
  }
  std::string BodyOf(std::uint32_t id) const {
    for (const auto& b : sink.bodies)
      if (b.id == id) return FakeSink::Read(b.file, "TXT");
    return {};
  }
  std::uint32_t key = 0;
  std::int32_t group = 0;
};

TEST_F(CommandsAheadTest, TheAnswerToACommandSentAheadIsTakenInTurn) {
  struct Case {
    const char* name;
    QByteArray answer;           // after the end of body two
    std::vector<PeerStep> more;  // what the server does next
    std::size_t bodies;
    std::size_t missing;
    bool refused;
    int thirdAsked;  // times ARTICLE <m3@x> was sent
  };
  const Case cases[] = {
      {"a body", "220 0 <m3@x>\r\nbody three\r\n.\r\n", {}, 3, 0, false, 1},
      {"no such article", "430 no such article\r\n", {}, 2, 1, false, 1},
      {"no such number", "423 no article with that number\r\n", {}, 2, 1, false, 1},
      {"pipelining refused",
       "500 commands one at a time\r\n",
       {Await("ARTICLE <m3@x>\r\n"), Send("220 0 <m3@x>\r\nbody three\r\n.\r\n")},
       3,
       0,
       true,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer;
    std::vector<PeerStep> script = UntilThirdAhead();
    script.push_back(Send("second half of two\r\n.\r\n" + c.answer));
    script.insert(script.end(), c.more.begin(), c.more.end());
    peer.AddScript(script);
    sink = FakeSink{};
    Setup(peer, 3);
    ASSERT_TRUE(RunUntil([&] { return sink.bodies.size() + sink.missing.size() == 3 && comm->Quiet(); })) << Log();
    EXPECT_EQ(sink.bodies.size(), c.bodies) << Log();
    EXPECT_EQ(sink.missing.size(), c.missing);
    if (c.missing) {
      EXPECT_EQ(sink.missing[0], std::make_pair(3u, key));
    }
    // Each body whole in its own file, and judged on its own lines and bytes.
    EXPECT_EQ(BodyOf(1), "body one\r\n");
    EXPECT_EQ(BodyOf(2), "first half of two\r\nsecond half of two\r\n");
    if (c.bodies == 3) {
      EXPECT_EQ(BodyOf(3), "body three\r\n");
    }
    for (const auto& b : sink.bodies) EXPECT_EQ(b.verdict, 0) << b.id;
    EXPECT_EQ(Logged("Command sent ahead refused"), c.refused);
    EXPECT_TRUE(comm->ArticleQueue().empty());
    // Nothing is sent ahead of the last article.
    const QByteArray received = peer.Received(0);
    EXPECT_EQ(received.count("ARTICLE <m3@x>\r\n"), c.thirdAsked);
    EXPECT_TRUE(received.endsWith("ARTICLE <m3@x>\r\n")) << received.toStdString();
    comm.reset();
    control.reset();
    groups->DeleteGroup(group);
    servers->DeleteServer(key);
  }
}

TEST_F(CommandsAheadTest, AConnectionLostWithACommandAheadPutsThatArticleBack) {
  ScriptedPeer peer;
  std::vector<PeerStep> first = UntilThirdAhead();
  first.push_back(Pause());
  first.push_back(testpeers::Reset());
  peer.AddScript(first);
  peer.AddScript({Send(Greeting()), Await("ARTICLE <m3@x>\r\n"), Send("220 0 <m3@x>\r\nbody three\r\n.\r\n")});
  Setup(peer, 3);
  ASSERT_TRUE(RunUntil([&] { return Logged("Response broke off"); })) << Log();
  // The server waits a second after the broken response before it is tried again.
  status->Tick();
  ASSERT_TRUE(RunUntil([&] { return sink.bodies.size() == 2 && comm->Quiet(); })) << Log();
  EXPECT_EQ(BodyOf(1), "body one\r\n");
  EXPECT_EQ(BodyOf(3), "body three\r\n");
  // The body that broke off is not asked of this server again; the one sent
  // ahead had no answer and came on the next connection.
  EXPECT_TRUE(BodyOf(2).empty());
  EXPECT_TRUE(comm->ArticleQueue().empty());
  EXPECT_EQ(peer.Connections(), 2);
  EXPECT_TRUE(QDir("FILES").entryList({"F*.TMP"}).isEmpty());
  EXPECT_EQ(QDir("FILES").entryList({"F*.TXT"}).size(), 2);
}

TEST_F(CommandsAheadTest, DisconnectAndShutdownWithACommandAheadLoseNoArticle) {
  for (const bool shutdown : {false, true}) {
    SCOPED_TRACE(shutdown ? "shutdown" : "disconnect");
    ASSERT_TRUE(QDir("FILES").removeRecursively() && QDir().mkpath("FILES"));
    ScriptedPeer peer;
    peer.AddScript(UntilThirdAhead());  // then silence, the body halfway
    sink = FakeSink{};
    Setup(peer, 3);
    ASSERT_TRUE(RunUntil([&] { return peer.Received(0).contains("ARTICLE <m3@x>\r\n"); })) << Log();
    if (shutdown) {
      comm.reset();
    } else {
      comm->Disconnect();
      // Both the body under way and the article asked ahead stay queued for the server.
      std::vector<std::uint32_t> queued;
      for (const auto& block : comm->ArticleQueue())
        for (const auto& e : block->entries)
          if (e.articleId) {
            queued.push_back(e.articleId);
            EXPECT_EQ(e.slot, 0);
            EXPECT_TRUE(e.servers & key);
          }
      EXPECT_EQ(queued, (std::vector<std::uint32_t>{2, 3}));
      comm.reset();
    }
    EXPECT_TRUE(RunUntil([&] { return peer.ClientClosed(0); }));
    // Only the whole body has its stored name.
    ASSERT_EQ(sink.bodies.size(), 1u);
    EXPECT_EQ(QDir("FILES").entryList({"F*.TXT"}).size(), 1);
    control.reset();
    groups->DeleteGroup(group);
    servers->DeleteServer(key);
  }
}

}  // namespace
}  // namespace commtest
