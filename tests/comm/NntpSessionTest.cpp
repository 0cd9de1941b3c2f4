// The NNTP session against a scripted loopback peer: exact bytes, splits,
// silences, resets and refusals.
#include <fcntl.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Clock.h"
#include "tests/comm/NntpSessionHarness.h"
#include "tests/support/RealPeers.h"

namespace sessiontest {
namespace {

using testpeers::Await;
using testpeers::Close;
using testpeers::Pause;
using testpeers::Reset;
using testpeers::ScriptedPeer;
using testpeers::Send;

// Whether the files directory can hold a file that has no name yet.
bool UnnamedFilesHere() {
  const int fd = ::open("FILES", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

TEST(SocketErrors, TableTextsAndPlatformMapping) {
  EXPECT_EQ(FormatSocketError(10061), "Error 10061 (WSAECONNREFUSED) The attempt to connect was forcefully rejected");
  EXPECT_EQ(FormatSocketError(10009), "Error 10009 (WSAEBADF) ");
  EXPECT_EQ(FormatSocketError(11004), "Error 11004 (WSANO_DATA) Valid name, no data record of requested type");
  EXPECT_EQ(FormatSocketError(4242), "Error 4242 (\?\?\?) unknown error");
  const std::pair<int, int> mapped[] = {
      {ECONNRESET, 10054}, {ECONNREFUSED, 10061}, {ETIMEDOUT, 10060}, {EAGAIN, 10035},
      {EINPROGRESS, 10035}, {EHOSTUNREACH, 10065}, {ENETUNREACH, 10051}, {EPIPE, 10053},
  };
  for (auto [errnoValue, code] : mapped) EXPECT_EQ(platform::ErrorFromErrno(errnoValue), code) << errnoValue;
  EXPECT_EQ(std::string(SocketErrorName(platform::ErrorFromErrno(EPERM))), "???");
}

TEST_F(SessionTest, ConstructionNotifiesAndNumbersSessions) {
  Owner other;
  NNTPSession numbered(&other, kOwnerMessage, false, 7);
  ASSERT_TRUE(testpeers::RunUntil([&] { return other.Has(kNoteClosed); }));
  EXPECT_EQ(other.notes[0].value, 0xFFFF);
  EXPECT_EQ(other.notes[0].number, 7);
  EXPECT_STREQ(numbered.Line(), "000 NNTP session initialized");
  EXPECT_TRUE(Logged("session constructed"));
  NNTPSession a(&other, kOwnerMessage, false), b(&other, kOwnerMessage, false);
  EXPECT_GT(a.Number(), 1000);
  EXPECT_EQ(b.Number(), a.Number() + 1);
}

struct HostCase {
  const char* suffix;  // after "127.0.0.1"
  bool peerPort;       // the suffix gets the peer's port
  int expectedPort;    // 0: the peer's
};

TEST_F(SessionTest, HostStringChoosesThePort) {
  const HostCase cases[] = {
      {":%d and more text", true, 0},
      {":%d", true, 0},
      {" :%d", true, 119},
      {"", false, 119},
  };
  for (const HostCase& c : cases) {
    ScriptedPeer peer;
    peer.AddScript({Send("200 hello\r\n")});
    char host[64];
    std::snprintf(host, sizeof host, (std::string("127.0.0.1") + c.suffix).c_str(), peer.Port());
    MakeSession();
    ASSERT_EQ(session->Connect(host, -1), 0) << host;
    int want = c.expectedPort ? c.expectedPort : peer.Port();
    EXPECT_EQ(session->Port(), want) << host;
    EXPECT_STREQ(session->HostName(), "127.0.0.1") << host;
    if (want == peer.Port()) {
      EXPECT_TRUE(WaitFor(kNoteGreeting)) << host << Dump();
    }
    session->Close();
  }
}

TEST_F(SessionTest, ConnectsByLookupAndRetriesTryAgainTwice) {
  struct Case {
    std::vector<int> errors;  // lookup results before a success (0 = success)
    int expectedNote;
    int retriesLogged;
    bool box;
  };
  const Case cases[] = {
      {{0}, kNoteGreeting, 0, false},
      {{11002, 11002, 0}, kNoteGreeting, 2, false},
      {{11002, 11002, 11002}, kNoteLookupFailed, 2, true},
      {{11004}, kNoteLookupFailed, 0, false},
      {{11001}, kNoteLookupFailed, 0, true},
  };
  for (const Case& c : cases) {
    ScriptedPeer peer;
    peer.AddScript({Send("200 hello\r\n")});
    MakeSession();
    log.clear();
    ui.host.asked.clear();
    lookup.results.clear();
    for (int e : c.errors) lookup.results.push_back({e, e ? 0u : kLoopback});
    std::string host = "news.example:" + std::to_string(peer.Port());
    ASSERT_EQ(session->Connect(host.c_str(), -1), 0);
    EXPECT_EQ(session->State(), kSessionLookup);
    ASSERT_TRUE(WaitFor(c.expectedNote)) << Dump();
    int retries = 0;
    for (const std::string& t : Texts()) retries += t == "retrying lookup host news.example";
    EXPECT_EQ(retries, c.retriesLogged);
    EXPECT_EQ(lookup.started.back(), "news.example");
    if (c.expectedNote == kNoteLookupFailed) {
      EXPECT_EQ(owner.Find(kNoteLookupFailed)->value, c.errors.back());
      EXPECT_EQ(session->State(), kSessionOff);
      EXPECT_TRUE(Logged(FormatSocketError(c.errors.back())));
    } else {
      EXPECT_TRUE(Logged("Connecting to host 127.0.0.1"));
      EXPECT_EQ(session->ResolvedAddress(), 0x0100007F);  // first octet in the lowest byte
    }
    EXPECT_EQ(!ui.host.asked.empty(), c.box) << Dump();
  }
}

TEST_F(SessionTest, StatusLineSplitAcrossReceivesIsOneLine) {
  ScriptedPeer peer;
  peer.AddScript({Send("20"), Pause(), Send("0 split "), Pause(), Send("greeting\r"), Pause(), Send("\n")});
  ConnectTo(peer);
  EXPECT_EQ(owner.Find(kNoteGreeting)->value, 200);
  EXPECT_STREQ(session->Line(), "200 split greeting");
  EXPECT_EQ(session->State(), kSessionIdle);
  EXPECT_TRUE(Logged("200 split greeting"));
}

TEST_F(SessionTest, SecondStatusLineOfOneReceiveWaitsForTheNextReceiveOperation) {
  ScriptedPeer peer;
  peer.AddScript({Send("200 hi\r\n"), Await("GROUP g\r\n"), Send("211 5 1 5 g\r\n222 next\r\n")});
  ConnectTo(peer);
  ASSERT_EQ(session->SendCommand("GROUP g"), 0);
  ASSERT_TRUE(WaitFor(kNoteResponse));
  EXPECT_EQ(owner.Find(kNoteResponse)->value, 211);
  EXPECT_STREQ(session->Line(), "211 5 1 5 g");
  for (int i = 0; i < 5; ++i) platform::PumpMessages();
  EXPECT_FALSE(owner.Has(kNoteBodyLine));
  ASSERT_EQ(session->ReceiveLines(), 0);
  ASSERT_TRUE(WaitFor(kNoteBodyLine));
  EXPECT_STREQ(session->Line(), "222 next");
}

// A body with every line shape that matters, sent in awkward pieces.
std::vector<QByteArray> EdgeBody() {
  return {
      "1234\tfirst overview line\r\n..\r\n.x\r\n",
      "..double\r\n",
      "bare\nline feed\r\n",
      "cr and lf\r",
      "\napart\r\n",
      QByteArray(1020, 'a') + "\r\n",
      QByteArray(1021, 'b') + "\r\n",
      QByteArray(2000, 'c') + "\r\n",
      "\r\n",
      "99999\tlast\r\n.\r\n",
  };
}
std::vector<std::string> EdgeBodyLines() {
  return {"1234\tfirst overview line", ".", ".x", ".double", "bare\nline feed", "cr and lf", "apart",
          std::string(1020, 'a'), std::string(1020, 'b'), std::string(1020, 'c'), "", "99999\tlast"};
}

std::vector<testpeers::PeerStep> EdgeScript() {
  std::vector<testpeers::PeerStep> steps{Send("200 hi\r\n"), Await("XOVER 1-9\r\n"), Send("224 data follows\r\n")};
  for (const QByteArray& piece : EdgeBody()) {
    steps.push_back(Send(piece));
    steps.push_back(Pause(10));
  }
  steps.push_back(Await("QUIT\r\n"));
  steps.push_back(Send("205 bye\r\n"));
  return steps;
}

TEST_F(SessionTest, BodyIntoFileKeepsLineRulesAndHighestNumber) {
  ScriptedPeer peer;
  peer.AddScript(EdgeScript());
  ConnectTo(peer);
  ASSERT_EQ(session->SendCommand("XOVER 1-9"), 0);
  ASSERT_TRUE(WaitFor(kNoteResponse));
  ASSERT_EQ(session->ReceiveToFile("FILES/F0000001.TMP"), 0);
  EXPECT_EQ(session->State(), kSessionReceiveFile);
  ASSERT_TRUE(WaitFor(kNoteBodyDone)) << Dump();
  EXPECT_EQ(session->State(), kSessionIdle);
  EXPECT_EQ(FileLines("FILES/F0000001.TMP"), EdgeBodyLines());
  EXPECT_EQ(session->HighestNumber(), 99999);
  EXPECT_TRUE(Logged("receiving: F0000001.TMP"));
  EXPECT_TRUE(Logged("receive complete"));
  // The session carries on with the next command.
  owner.notes.clear();
  ASSERT_EQ(session->SendCommand("QUIT"), 0);
  ASSERT_TRUE(WaitFor(kNoteResponse));
  EXPECT_EQ(owner.Find(kNoteResponse)->value, 205);
}

// A body that never ends fills no disk: past the cap its work file goes and
// so does the connection, with the failure told and logged.
TEST_F(SessionTest, AnEndlessBodyStopsAtTheWorkFileCap) {
  ScriptedPeer peer;
  QByteArray flood;
  const QByteArray line = QByteArray(78, 'x') + "\r\n";
  while (flood.size() < 3 * 1024 * 1024) flood += line;
  peer.AddScript({Send("200 hello\r\n"), Await("BODY <a@b>\r\n"), Send("222 0 <a@b> body\r\n"), Send(flood),
                  Pause(2000)});
  ConnectTo(peer);
  session->SetWorkFileCap(1 << 20);
  ASSERT_EQ(session->SendCommand("BODY <a@b>"), 0);
  ASSERT_TRUE(WaitFor(kNoteResponse));
  ASSERT_EQ(session->ReceiveToFile("FILES/F0000009.TMP"), 0);
  ASSERT_TRUE(WaitFor(kNoteBodyFileError)) << Dump();
  EXPECT_FALSE(QFile::exists("FILES/F0000009.TMP"));
  EXPECT_TRUE(Logged("body of F0000009.TMP passed 1 MiB: its work file is removed and the connection ended")) << Dump();
  EXPECT_FALSE(owner.Has(kNoteBodyDone));
}

// A work file that cannot be created: the body is still read to its end,
// so the connection stays in step for the next command, and the failure is
// told once the body has passed.
TEST_F(SessionTest, AWorkFileThatCannotBeCreatedFailsTheBodyAndKeepsTheConnectionInStep) {
  ScriptedPeer peer;
  peer.AddScript({Send("200 hi\r\n"), Await("BODY 1\r\n"), Send("222 1 <a@b>\r\nline\r\n"), Pause(20),
                  Send("..dotted\r\n.\r\n"), Await("QUIT\r\n"), Send("205 bye\r\n")});
  WriteFile("blocker", "a file where a directory should be");
  ConnectTo(peer);
  ASSERT_EQ(session->SendCommand("BODY 1"), 0);
  ASSERT_TRUE(WaitFor(kNoteResponse));
  ASSERT_EQ(session->ReceiveToFile("blocker/F0000005.TMP"), 0);
  ASSERT_TRUE(WaitFor(kNoteBodyFileError)) << Dump();
  EXPECT_FALSE(owner.Has(kNoteBodyDone));
  EXPECT_EQ(session->State(), kSessionIdle);
  EXPECT_TRUE(LogMentions("blocker/F0000005.TMP")) << Dump();
  owner.notes.clear();
  ASSERT_EQ(session->SendCommand("QUIT"), 0);
  ASSERT_TRUE(WaitFor(kNoteResponse)) << Dump();
  EXPECT_EQ(owner.Find(kNoteResponse)->value, 205);
}

TEST_F(SessionTest, BodyLineByLineDeliversTheSameLines) {
  ScriptedPeer peer;
  peer.AddScript(EdgeScript());
  ConnectTo(peer);
  std::vector<std::string> got;
  owner.react = [&](NNTPSession& s, const Note& n) {
    if (n.code != kNoteBodyLine) return;
    got.emplace_back(s.Line());
    s.ContinueLines();
  };
  ASSERT_EQ(session->SendCommand("XOVER 1-9"), 0);
  ASSERT_TRUE(WaitFor(kNoteResponse));
  ASSERT_EQ(session->ReceiveLines(), 0);
  ASSERT_TRUE(WaitFor(kNoteBodyDone)) << Dump();
  EXPECT_EQ(got, EdgeBodyLines());
  EXPECT_EQ(session->State(), kSessionIdle);
}

TEST_F(SessionTest, StatusLineAndBodyInOneReceiveGoIntoTheFile) {
  ScriptedPeer peer;
  peer.AddScript({Send("200 hi\r\n"), Await("BODY 5\r\n"), Send("222 5 <a@b>\r\nline one\r\n.\r\n")});
  keeper.CreateRows(1);
  ConnectTo(peer);
  keeper.SetExpected(1, 0, 0);  // as a task does before its command
  ASSERT_EQ(session->SendCommand("BODY 5"), 0);
  ASSERT_TRUE(WaitFor(kNoteResponse));
  ASSERT_EQ(session->ReceiveToFile("FILES/F0000002.TMP"), 0);
  ASSERT_TRUE(WaitFor(kNoteBodyDone));
  EXPECT_EQ(FileLines("FILES/F0000002.TMP"), std::vector<std::string>{"line one"});
  // The row counts only the body: its bytes and lines, the "." line included.
  const StatusRow* row = keeper.FindRow(1);
  EXPECT_EQ(row->receivedBytes, std::string("line one\r\n.\r\n").size());
  EXPECT_EQ(row->receivedLines, 2u);
}

// A body has no name while it comes: ended, it has its complete name only;
// broken off, what arrived has the work name only.
TEST_F(SessionTest, ABodyIsNamedOnlyOnceItEndedOrBrokeOff) {
  struct Case {
    const char* name;
    bool ends;
  } cases[] = {{"ends", true}, {"breaks off", false}};
  ASSERT_TRUE(QDir().mkpath("FILES"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer;
    std::vector<testpeers::PeerStep> steps{Send("200 hi\r\n"), Await("BODY 8\r\n"), Send("222 8 <a@b>\r\nfirst\r\n"),
                                           Pause(600)};
    steps.push_back(c.ends ? Send("second\r\n.\r\n") : Close());
    peer.AddScript(steps);
    MakeSession();
    ConnectTo(peer);
    ASSERT_EQ(session->SendCommand("BODY 8"), 0);
    ASSERT_TRUE(WaitFor(kNoteResponse));
    ASSERT_EQ(session->ReceiveToFile("FILES/F0000008.TMP", "FILES/F0000008.TXT"), 0);
    testpeers::RunUntil([] { return false; }, 150);
    EXPECT_FALSE(QFile::exists("FILES/F0000008.TXT"));
    if (UnnamedFilesHere()) {
      EXPECT_FALSE(QFile::exists("FILES/F0000008.TMP"));
    }
    if (c.ends) {
      ASSERT_TRUE(WaitFor(kNoteBodyDone)) << Dump();
      EXPECT_EQ(FileLines("FILES/F0000008.TXT"), (std::vector<std::string>{"first", "second"}));
      EXPECT_FALSE(QFile::exists("FILES/F0000008.TMP"));
    } else {
      ASSERT_TRUE(WaitState(kSessionOff)) << Dump();
      EXPECT_EQ(FileLines("FILES/F0000008.TMP"), std::vector<std::string>{"first"});
      EXPECT_FALSE(QFile::exists("FILES/F0000008.TXT"));
    }
    QFile::remove("FILES/F0000008.TMP");
    QFile::remove("FILES/F0000008.TXT");
  }
}

struct BreakCase {
  const char* name;
  std::vector<testpeers::PeerStep> steps;
  int command;         // 0: no command; 1: ARTICLE into a file
  int expectedNote;
  const char* expectedLog;
};

TEST_F(SessionTest, ServerThatClosesOrResetsAnywhereLeavesTheSessionClosed) {
  const QByteArray partial = "220 1 <a@b> article\r\nPath: x\r\n\r\n" + QByteArray(3000, 'y') + "\r\npartial li";
  const BreakCase cases[] = {
      {"close before greeting", {Close()}, 0, kNoteClosed, "connection closed"},
      {"close inside greeting", {Send("200 hel"), Pause(), Close()}, 0, kNoteClosed, "connection closed"},
      {"reset before greeting", {Pause(), Reset()}, 0, kNoteSocketError, "Connection aborted by remote"},
      {"garbage then close", {Send(QByteArray("\x01\x02\xff garbage", 12)), Pause(), Close()}, 0, kNoteClosed,
       "connection closed"},
      {"close inside body", {Send("200 hi\r\n"), Await("ARTICLE 1\r\n"), Send(partial), Pause(), Close()}, 1,
       kNoteClosed, "connection closed"},
      {"reset inside body", {Send("200 hi\r\n"), Await("ARTICLE 1\r\n"), Send(partial), Pause(), Reset()}, 1,
       kNoteSocketError, "Connection aborted by remote"},
  };
  for (const BreakCase& c : cases) {
    ScriptedPeer peer;
    peer.AddScript(c.steps);
    MakeSession();
    log.clear();
    bool fileDone = false;
    owner.react = [&](NNTPSession& s, const Note& n) {
      if (c.command == 1 && n.code == kNoteGreeting) s.SendCommand("ARTICLE 1");
      if (c.command == 1 && n.code == kNoteResponse) fileDone = s.ReceiveToFile("FILES/F0000003.TMP") == 0;
    };
    ASSERT_EQ(session->Connect(Peer(peer).c_str(), -1), 0) << c.name;
    ASSERT_TRUE(WaitFor(c.expectedNote)) << c.name << Dump();
    EXPECT_TRUE(WaitState(kSessionOff)) << c.name;
    EXPECT_TRUE(Logged(c.expectedLog)) << c.name << Dump();
    EXPECT_FALSE(owner.Has(kNoteBodyDone)) << c.name;
    if (c.command == 1) {
      EXPECT_TRUE(fileDone) << c.name;
      // What arrived before the break is in the file, which is closed.
      std::vector<std::string> lines = FileLines("FILES/F0000003.TMP");
      ASSERT_GE(lines.size(), 2u) << c.name;
      EXPECT_EQ(lines[0], "Path: x");
    }
    owner.react = nullptr;
  }
}

TEST_F(SessionTest, RefusedConnectionIsReported) {
  int port = testpeers::FreePort();
  std::string host = "127.0.0.1:" + std::to_string(port);
  ASSERT_EQ(session->Connect(host.c_str(), -1), 0);
  ASSERT_TRUE(WaitFor(kNoteRefused)) << Dump();
  EXPECT_EQ(owner.Find(kNoteRefused)->value, 10061);
  EXPECT_EQ(session->State(), kSessionOff);
  EXPECT_TRUE(Logged("Connection refused by remote"));
  // The session survives and connects again.
  ScriptedPeer peer;
  peer.AddScript({Send("200 again\r\n")});
  ConnectTo(peer);
}

// A listener whose accept queue is full: connecting to it hangs in the
// handshake, the way an unreachable server does.
class FullListener {
public:
  FullListener() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    port = ntohs(a.sin_port);
    listen(fd, 0);
    filler.Connect(port);
  }
  ~FullListener() { close(fd); }
  int port = 0;

private:
  int fd = -1;
  testpeers::LineClient filler;
};

struct SilenceCase {
  const char* name;
  int seconds;  // ticks until the time-out
  int note;
  const char* text;
};

TEST_F(SessionTest, SilentServerTimesOutThroughTheTick) {
  // Time-outs: connect 30, receive 60, send 60, idle 120.
  const SilenceCase cases[] = {
      {"no connect", 30, kNoteConnectTimedOut, "connect timed out"},
      {"no greeting", 60, kNoteTimedOut, "read timed out"},
      {"garbage without a line end", 60, kNoteTimedOut, "read timed out"},
      {"no response", 60, kNoteTimedOut, "write timed out"},
      {"body stops", 60, kNoteTimedOut, "read timed out"},
      {"idle", 120, kNoteIdle, nullptr},
  };
  for (const SilenceCase& c : cases) {
    std::string name = c.name;
    ScriptedPeer peer;
    if (name == "no response") peer.AddScript({Send("200 hi\r\n")});
    if (name == "body stops") peer.AddScript({Send("200 hi\r\n"), Await("BODY\r\n"), Send("222 ok\r\nsome\r\n")});
    if (name == "idle") peer.AddScript({Send("200 hi\r\n")});
    if (name == "garbage without a line end") peer.AddScript({Send(QByteArray(500, '\x07') + "\n\n\r")});
    FullListener full;
    MakeSession();
    log.clear();
    std::string host = name == "no connect" ? "127.0.0.1:" + std::to_string(full.port) : Peer(peer);
    ASSERT_EQ(session->Connect(host.c_str(), -1), 0);
    if (name == "no greeting" || name == "garbage without a line end") {
      ASSERT_TRUE(testpeers::RunUntil([&] { return peer.Connections() == 1 && peer.Finished(); }));
      ASSERT_TRUE(WaitState(kSessionGreeting));
      for (int i = 0; i < 10; ++i) platform::PumpMessages();
    } else if (name != "no connect") {
      ASSERT_TRUE(WaitFor(kNoteGreeting));
    }
    if (name == "no response") {
      session->SendCommand("GROUP g");
      ASSERT_TRUE(testpeers::RunUntil([&] { return peer.Received().contains("GROUP g\r\n"); }));
    }
    if (name == "body stops") {
      session->SendCommand("BODY");
      ASSERT_TRUE(WaitFor(kNoteResponse));
      session->ReceiveToFile("FILES/F0000004.TMP");
      for (int i = 0; i < 10; ++i) platform::PumpMessages();
    }
    Ticks(c.seconds - 1);
    EXPECT_FALSE(owner.Has(c.note)) << c.name << Dump();
    Ticks(1);
    EXPECT_TRUE(owner.Has(c.note)) << c.name << Dump();
    if (c.text) {
      EXPECT_TRUE(Logged(c.text)) << c.name << Dump();
      EXPECT_EQ(session->State(), kSessionOff) << c.name;
    }
  }
}

TEST_F(SessionTest, IdleTimeOutAsksForKeepAliveWhenConfigured) {
  ScriptedPeer peer;
  peer.AddScript({Send("200 hi\r\n")});
  session->SetTimeouts(30, -1, 60, 60, 5, 45);
  ConnectTo(peer);
  Ticks(5);
  EXPECT_TRUE(owner.Has(kNoteIdleKeepAlive)) << Dump();
  EXPECT_FALSE(owner.Has(kNoteIdle));
  EXPECT_EQ(session->State(), kSessionIdle);  // the owner decides what to do
}

TEST_F(SessionTest, LookupThatNeverAnswersTimesOutAndIsCancelled) {
  ASSERT_EQ(session->Connect("news.example", -1), 0);
  Ticks(29);
  EXPECT_FALSE(owner.Has(kNoteLookupFailed));
  Ticks(1);
  ASSERT_TRUE(owner.Has(kNoteLookupFailed)) << Dump();
  EXPECT_TRUE(Logged("DNS lookup timed out"));
  EXPECT_EQ(lookup.cancelled.size(), 1u);
  EXPECT_EQ(session->State(), kSessionOff);
}

TEST_F(SessionTest, CommandsAreRefusedOutsideTheIdleStateAndThePasswordIsNeverLogged) {
  EXPECT_EQ(session->SendCommand("GROUP g"), 1);  // not connected
  ScriptedPeer peer;
  peer.AddScript({Send("200 hi\r\n"), Await("AUTHINFO USER u\r\n"), Send("381 more\r\n"),
                  Await("AUTHINFO PASS s3cret\r\n"), Send("281 ok\r\n")});
  ConnectTo(peer);
  ASSERT_EQ(session->SendCommand("AUTHINFO USER u"), 0);
  EXPECT_EQ(session->SendCommand("AUTHINFO PASS s3cret", 0), 1);  // busy: the first is outstanding
  ASSERT_TRUE(WaitFor(kNoteResponse));
  owner.notes.clear();
  ASSERT_EQ(session->SendCommand("AUTHINFO PASS s3cret", 0), 0);
  ASSERT_TRUE(WaitFor(kNoteResponse));
  EXPECT_EQ(owner.Find(kNoteResponse)->value, 281);
  EXPECT_TRUE(Logged("AUTHINFO USER u"));
  EXPECT_TRUE(Logged("NNTP command in error:"));
  EXPECT_FALSE(LogMentions("s3cret")) << Dump();
}

TEST_F(SessionTest, ACommandHoldingALineBreakIsNotSentAndTheRefusalIsLogged) {
  ScriptedPeer peer;
  peer.AddScript({Send("200 hi\r\n"), Await("DATE\r\n"), Send("111 20261224120000\r\n")});
  ConnectTo(peer);
  const struct {
    const char* command;
    int log;
    const char* logged;
  } cases[] = {
      {"AUTHINFO USER u\r\nPOST", 1, "NNTP command refused, it holds a line break: AUTHINFO USER u\\r\\nPOST"},
      {"GROUP a\nQUIT", 1, "NNTP command refused, it holds a line break: GROUP a\\nQUIT"},
      {"AUTHINFO PASS pw\rQUIT", 0, "NNTP command refused, it holds a line break"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    EXPECT_EQ(session->SendCommand(c.command, c.log), 1);
    EXPECT_TRUE(Logged(c.logged)) << Dump();
    EXPECT_EQ(session->State(), kSessionIdle);
  }
  EXPECT_FALSE(LogMentions("pw\\r")) << Dump();
  // Nothing of them reached the server, and the session still works.
  ASSERT_EQ(session->SendCommand("DATE"), 0);
  ASSERT_TRUE(WaitFor(kNoteResponse)) << Dump();
  EXPECT_EQ(owner.Find(kNoteResponse)->value, 111);
  EXPECT_EQ(peer.Received(), QByteArray("DATE\r\n"));
}

TEST_F(SessionTest, DisconnectNotifiesAndTheSessionConnectsAgain) {
  for (int round = 0; round < 2; ++round) {
    ScriptedPeer peer;
    peer.AddScript({Send("200 hi\r\n")});
    owner.notes.clear();
    ConnectTo(peer);
    session->Disconnect();
    ASSERT_TRUE(WaitFor(kNoteClosed));
    EXPECT_EQ(owner.Find(kNoteClosed)->value, 0);
    EXPECT_EQ(session->State(), kSessionOff);
    EXPECT_TRUE(Logged("Closing NNTP session"));
    EXPECT_TRUE(testpeers::RunUntil([&] { return peer.ClientClosed(); }));
  }
}

TEST_F(SessionTest, InjectedEventsAreHandledAsTheirKind) {
  const std::pair<int, const char*> cases[] = {
      {4, "read timed out"}, {5, "write timed out"}, {6, "connect timed out"}, {8, "DNS lookup timed out"},
  };
  for (auto [index, text] : cases) {
    ScriptedPeer peer;
    peer.AddScript({Send("200 hi\r\n")});
    MakeSession();
    log.clear();
    ConnectTo(peer);
    session->PostSocketEvent(index);
    ASSERT_TRUE(testpeers::RunUntil([&] { return Logged(text); })) << text << Dump();
    EXPECT_EQ(session->State(), kSessionOff) << text;
  }
}

TEST_F(SessionTest, LookupSelfLogsTheAddressWithoutConnecting) {
  char name[80] = {};
  lookup.results.push_back({0, kLoopback});
  ASSERT_EQ(session->LookupSelf(name, sizeof name, nullptr), 1);
  EXPECT_STRNE(name, "");
  EXPECT_EQ(session->State(), kSessionLookupSelf);
  ASSERT_TRUE(WaitFor(kNoteAddressReady));
  EXPECT_EQ(session->State(), kSessionOff);
  EXPECT_TRUE(Logged("host IP address is 127.0.0.1")) << Dump();
  EXPECT_FALSE(LogMentions("Connecting"));
}

// ---- posting

struct PostCase {
  const char* name;
  bool ihave;
  std::string file;      // the post file
  std::string expected;  // what the server must receive
  int command;           // answer to POST/IHAVE
  int lines = 0;         // what the status row expects from a "Lines:" header
};

std::string BigArticle() {
  // Lines of many lengths so that lines end on and cross the 8192-byte chunk ends.
  std::string text = "Newsgroups: misc.test\nSubject: big\nMessage-ID: <big@x>\nPath: a!b\nDate: d\n\n";
  for (int i = 0; text.size() < 40000; ++i) text += (i % 7 == 0 ? "." : "") + std::string(i % 97, 'a' + i % 26) + "\n";
  return "IHAVE <big@x>\n" + text;
}
std::string Stuffed(const std::string& article) {
  std::string out;
  std::istringstream in(article);
  std::string l;
  std::getline(in, l);  // the IHAVE line
  while (std::getline(in, l)) out += (l.rfind('.', 0) == 0 ? "." : "") + l + "\r\n";
  return out + ".\r\n";
}

TEST_F(SessionTest, PostFileStreamsStuffedLinesAndInsertsTheMessageId) {
  platform::SetNowForTest(1700000000);
  const std::string noId = "IHAVE <id1@x>\nNewsgroups: misc.test\nSubject: s\n\n.\n..\n.x\nend\n";
  const std::string withId = "IHAVE <id2@x>\nNewsgroups: misc.test\nmessage-id: <own@x>\npath: a!b\nDATE: d\n\nbody\n";
  const std::string blankEnd = "IHAVE <id3@x>\nSubject: s\nDate: d\n \nbody\n";
  // Blind copies never reach a news server, folded or not; a body line is only a body line.
  const std::string bcc = "IHAVE <b@x>\nNewsgroups: misc.test\nbcc: a@x,\n\tb@x\n  c@x\nSubject: s\nBcc: d@x\n\nBcc: stays\n";
  const PostCase cases[] = {
      {"post", false, noId, "POST\r\nNewsgroups: misc.test\r\nSubject: s\r\n\r\n..\r\n...\r\n..x\r\nend\r\n.\r\n", 340},
      {"ihave inserts", true, noId,
       "IHAVE <id1@x>\r\nNewsgroups: misc.test\r\nSubject: s\r\nPath: not-for-mail\r\n"
       "Date: Tue, 14 Nov 2023 22:13:20 +0000\r\nMessage-ID: <id1@x>\r\n\r\n..\r\n...\r\n..x\r\nend\r\n.\r\n",
       335},
      {"ihave keeps own", true, withId,
       "IHAVE <id2@x>\r\nNewsgroups: misc.test\r\nmessage-id: <own@x>\r\npath: a!b\r\nDATE: d\r\n\r\nbody\r\n.\r\n", 335},
      {"blank ends headers", true, blankEnd,
       "IHAVE <id3@x>\r\nSubject: s\r\nDate: d\r\nPath: not-for-mail\r\nMessage-ID: <id3@x>\r\n\r\nbody\r\n.\r\n", 335},
      {"bcc left out", false, bcc, "POST\r\nNewsgroups: misc.test\r\nSubject: s\r\n\r\nBcc: stays\r\n.\r\n", 340},
      {"refused", false, noId, "POST\r\n", 440},
      {"chunks", true, BigArticle(), "IHAVE <big@x>\r\n" + Stuffed(BigArticle()), 335},
      {"long line", false, "IHAVE <l@x>\nSubject: s\n\n" + std::string(3000, 'z') + "\n",
       "POST\r\nSubject: s\r\n\r\n" + std::string(3000, 'z') + "\r\n.\r\n", 340},
      {"lines header", false, "IHAVE <n@x>\nSubject: s\nLines: 2\n\none\ntwo\n",
       "POST\r\nSubject: s\r\nLines: 2\r\n\r\none\r\ntwo\r\n.\r\n", 340, 2},
  };
  keeper.CreateRows(1);
  for (const PostCase& c : cases) {
    const bool refused = c.command >= 400;
    ScriptedPeer peer;
    QByteArray command = c.ihave ? QByteArray::fromStdString(c.expected.substr(0, c.expected.find("\r\n") + 2))
                                 : QByteArray("POST\r\n");
    std::vector<testpeers::PeerStep> steps{Send("200 hi\r\n"), Await(command),
                                           Send(QByteArray::number(c.command) + " go\r\n")};
    if (!refused) steps.insert(steps.end(), {Await("\r\n.\r\n"), Send("235 taken\r\n")});
    peer.AddScript(steps);
    MakeSession();
    log.clear();
    session->SetIhaveMode(c.ihave);
    ConnectTo(peer);
    WriteFile("post.pst", c.file);
    ASSERT_EQ(session->PostFile("post.pst"), 0) << c.name;
    ASSERT_TRUE(WaitFor(kNotePostDone)) << c.name << Dump();
    EXPECT_EQ(owner.Find(kNotePostDone)->value, refused ? c.command : 235) << c.name;
    EXPECT_EQ(session->State(), kSessionIdle) << c.name;
    for (int i = 0; i < 5; ++i) platform::PumpMessages();
    EXPECT_EQ(peer.Received().toStdString(), c.expected) << c.name;
    EXPECT_TRUE(Logged("sending: post.pst")) << c.name;
    EXPECT_EQ(Logged("Item sent - waiting"), !refused) << c.name;
    EXPECT_FALSE(LogMentions("IHAVE <")) << c.name;  // the command line is not logged
    if (c.lines) {
      EXPECT_EQ(keeper.FindRow(1)->expectedLines, static_cast<std::uint32_t>(c.lines));
      EXPECT_EQ(keeper.FindRow(1)->expectedBytes, c.file.size());
    }
  }
  platform::ClearNowForTest();
}

TEST_F(SessionTest, PostFileThatCannotBeOpenedFails) {
  ScriptedPeer peer;
  peer.AddScript({Send("200 hi\r\n")});
  ConnectTo(peer);
  EXPECT_EQ(session->PostFile("missing.pst"), 1);
  EXPECT_EQ(session->State(), kSessionIdle);
  EXPECT_FALSE(ui.host.asked.empty());  // the file error was shown
}

}  // namespace
}  // namespace sessiontest
