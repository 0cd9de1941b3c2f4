// quorvel-cli nntp against a scripted peer: what it prints, what it sends,
// and that the password shows nowhere.
#include "tests/support/CliProcess.h"
#include "tests/support/ScriptedPeer.h"

#include <gtest/gtest.h>

namespace {

using testpeers::Await;
using testpeers::Close;
using testpeers::ScriptedPeer;
using testpeers::Send;

// The peer answers from this process's event loop while the tool runs.
CliResult RunCli(const QStringList& args, const QByteArray& input = {}) {
  CliOptions options;
  options.pumpEvents = true;
  return CliProcess(options).Run(QStringList{"nntp"} + args, input);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(NntpCli, LogsInSendsCommandsInTurnAndPrintsBodiesOnTheWire) {
  ScriptedPeer peer;
  peer.AddScript({Send("200 scripted\r\n"), Await("AUTHINFO USER joe\r\n"), Send("381 more\r\n"),
                  Await("AUTHINFO PASS hunter2-pw\r\n"), Send("281 welcome\r\n"), Await("GROUP a.b\r\n"),
                  Send("211 2 1 2 a.b\r\n"), Await("XOVER 1-2\r\n"),
                  Send("224 follows\r\n1\tone\r\n..2\ttwo\r\n.\r\n"), Await("QUIT\r\n"), Send("205 bye\r\n"),
                  Close()});
  CliResult r = RunCli({"--user", "joe", "--password-stdin", "127.0.0.1:" + QString::number(peer.Port()), "GROUP a.b",
                        "XOVER 1-2"},
                       "hunter2-pw\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "200 scripted\n381 more\n281 welcome\n211 2 1 2 a.b\n224 follows\n1\tone\n..2\ttwo\n.\n205 bye\n");
  EXPECT_TRUE(Has(r.err, "01  GROUP a.b")) << r.err;
  EXPECT_TRUE(peer.Received().contains("AUTHINFO PASS hunter2-pw\r\n"));
  EXPECT_FALSE(Has(r.out, "hunter2") || Has(r.err, "hunter2"));
}

TEST(NntpCli, TheProxyPasswordCanComeFromStdinInsteadOfTheCommandLine) {
  ScriptedPeer proxy;
  const QByteArray login = QByteArray("\x01\x05" "alice" "\x06" "pa55wd", 13);
  proxy.AddScript({Await(QByteArray("\x05\x02\x00\x02", 4)), Send(QByteArray("\x05\x02", 2)), Await(login),
                   Send(QByteArray("\x01\x00", 2)), Await(QByteArray("\x05\x01\x00\x01\x7f\x00\x00\x09\x00\x77", 10)),
                   Send(QByteArray("\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x77", 10) + "200 via proxy\r\n"),
                   Await("QUIT\r\n"), Send("205 bye\r\n"), Close()});
  CliResult r = RunCli({"--proxy", "socks5://alice@127.0.0.1:" + QString::number(proxy.Port()), "--proxy-password-stdin",
                        "127.0.0.9:119"},
                       "pa55wd\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(proxy.Received().contains(login));
  EXPECT_TRUE(Has(r.out, "200 via proxy")) << r.out;
  EXPECT_FALSE(Has(r.out, "pa55wd") || Has(r.err, "pa55wd"));

  // Without a user in the URL there is nobody to give the password for.
  r = RunCli({"--proxy", "socks5://127.0.0.1:1080", "--proxy-password-stdin", "127.0.0.9:119"}, "pa55wd\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Has(r.err, "--proxy-password-stdin needs a --proxy with a USER")) << r.err;

  // A password in the URL would stand in the process list: refused, and nothing is sent.
  r = RunCli({"--proxy", "socks5://alice:secret@127.0.0.1:" + QString::number(proxy.Port()), "127.0.0.9:119"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Has(r.err, "--proxy-password-stdin")) << r.err;
  EXPECT_FALSE(Has(r.err, "secret")) << r.err;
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
    CliResult r = RunCli(c.extra + QStringList{"127.0.0.1:" + QString::number(peer.Port()), "GROUP x"}, "pw\n");
    EXPECT_EQ(r.exitCode, 1) << c.reason;
    EXPECT_TRUE(Has(r.err, std::string("quorvel-cli: nntp: ") + c.reason)) << r.err;
  }
  EXPECT_EQ(RunCli({"--user", "joe", "127.0.0.1:119"}).exitCode, 1);  // a login needs --password-stdin
  EXPECT_EQ(RunCli({"--proxy", "http://x:1", "127.0.0.1:119"}).exitCode, 1);
}

}  // namespace
