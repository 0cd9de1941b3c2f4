// quorvel-cli nntp against a scripted peer: what it prints, what it sends,
// and that the password shows nowhere.
#include <QProcess>
#include <QTemporaryDir>

#include "tests/support/ScriptedPeer.h"

#include <gtest/gtest.h>

namespace {

using testpeers::Await;
using testpeers::Close;
using testpeers::ScriptedPeer;
using testpeers::Send;

// exitCode stays -1 for a tool that crashed or was killed, so such a run can't pass for status 0
// or 1.
struct CliRun {
  int exitCode = -1;
  QByteArray out, err;
};

// Each run gets an empty data directory of its own, which goes away when the function returns, so
// no run sees what another one stored.
CliRun RunCli(const QStringList& args, const QByteArray& input = {}) {
  QTemporaryDir data;
  QProcess p;
  p.start(QUORVEL_CLI, QStringList{"--data-dir", data.path(), "nntp"} + args);
  p.write(input);
  // The tool sees the end of its standard input after these bytes; without this a read to the end
  // would wait for more.
  p.closeWriteChannel();
  // The peer answers from this process's event loop while the tool runs.
  testpeers::RunUntil([&] { return p.state() == QProcess::NotRunning; }, 30000);
  CliRun r;
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

TEST(NntpCli, LogsInSendsCommandsInTurnAndPrintsBodiesOnTheWire) {
  ScriptedPeer peer;
  peer.AddScript({Send("200 scripted\r\n"), Await("AUTHINFO USER joe\r\n"), Send("381 more\r\n"),
                  Await("AUTHINFO PASS hunter2-pw\r\n"), Send("281 welcome\r\n"), Await("GROUP a.b\r\n"),
                  Send("211 2 1 2 a.b\r\n"), Await("XOVER 1-2\r\n"),
                  Send("224 follows\r\n1\tone\r\n..2\ttwo\r\n.\r\n"), Await("QUIT\r\n"), Send("205 bye\r\n"),
                  Close()});
  CliRun r = RunCli({"--user", "joe", "--password-stdin", "127.0.0.1:" + QString::number(peer.Port()), "GROUP a.b",
                  "XOVER 1-2"},
                 "hunter2-pw\n");
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  // The text is the wire's own with CRLF turned into LF: the doubled dot of "..2" stays doubled
  // and the closing dot line is printed as well.
  EXPECT_EQ(r.out.toStdString(),
            "200 scripted\n381 more\n281 welcome\n211 2 1 2 a.b\n224 follows\n1\tone\n..2\ttwo\n.\n205 bye\n");
  // The commands are echoed on standard error, which leaves standard output to the server's lines
  // alone.
  EXPECT_TRUE(r.err.contains("01  GROUP a.b")) << r.err.toStdString();
  // The password did go out, so its absence from both streams below isn't just a login that was
  // skipped.
  EXPECT_TRUE(peer.Received().contains("AUTHINFO PASS hunter2-pw\r\n"));
  EXPECT_FALSE(r.out.contains("hunter2") || r.err.contains("hunter2"));
}

TEST(NntpCli, FailuresEndWithAReasonAndStatusOne) {
  struct Case {
    std::vector<testpeers::PeerStep> steps;
    QStringList extra;
    const char* reason;
  };
  const Case cases[] = {
      {{Send("502 go away\r\n")}, {}, "the server refused: 502 go away"},
      {{Send("200 hi\r\n"), Await("GROUP x\r\n"), Close()}, {}, "the server closed the connection"},
      {{Send("200 hi\r\n"), Await("AUTHINFO USER joe\r\n"), Send("481 no\r\n")}, {"--user", "joe", "--password-stdin"},
       "login refused: 481 no"},
  };
  for (const Case& c : cases) {
    ScriptedPeer peer;
    peer.AddScript(c.steps);
    // The password line is written in each case, though only the third asks for it with
    // --password-stdin.
    CliRun r = RunCli(c.extra + QStringList{"127.0.0.1:" + QString::number(peer.Port()), "GROUP x"}, "pw\n");
    EXPECT_EQ(r.exitCode, 1) << c.reason;
    EXPECT_TRUE(r.err.contains(QByteArray("quorvel-cli: nntp: ") + c.reason)) << r.err.toStdString();
  }
  EXPECT_EQ(RunCli({"--user", "joe", "127.0.0.1:119"}).exitCode, 1);  // a login needs --password-stdin
  EXPECT_EQ(RunCli({"--proxy", "http://x:1", "127.0.0.1:119"}).exitCode, 1);
}

}  // namespace
