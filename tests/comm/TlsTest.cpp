// TLS, STARTTLS, certificate checks, IPv6 and COMPRESS against INN, a TLS
// server of the test's own for the faults, and scripted plain peers.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>

#include <cstring>
#include <sstream>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include "platform/TlsStream.h"
#include "tests/comm/NntpSessionHarness.h"
#include "tests/support/CliProcess.h"
#include "tests/support/RealPeers.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/SmtpPeer.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TlsPeer.h"

namespace {

// The same login is set up in INN and given to the client, and the tests search output and
// received bytes for the password.
const char* const kUser = "reader";
const char* const kPassword = "tls-secret-pass";

// Shared by the tests that call Servers(). A text in error fails every TlsTest in SetUp, while an
// absent INN leaves inn null and error empty. Members are destroyed in reverse order, so INN goes
// before the CA and the certificates it was started with.
struct TlsServers {
  testpeers::TestCa ca;
  testpeers::CertificateFiles good, wrongName, expired, selfSigned;
  std::unique_ptr<testpeers::InnServer> inn;
  int implicitPort = 0;  // nnrpd -S beside innd
  int v6Port = 0;        // a plain reader on ::1 only
  std::string error;
};

// The body holds what a transfer could spoil: a line with a leading dot, an empty line, a tab. The
// tests compare it whole, so a change here has to be made in their expected texts too.
std::string Article(const std::string& id, const std::string& subject) {
  return "From: tester <tester@quorvel.test>\nNewsgroups: misc.test\nSubject: " + subject + "\nMessage-ID: " + id +
         "\n\nline one\n.leading dot\n\n\ttabbed\nlast\n";
}

// Made once for the executable and stopped at its end.
void StartServers(TlsServers& s) {
    // Every certificate but the self-signed one is issued by this CA, so nothing more is tried
    // without it.
    s.error = s.ca.Error();
    if (!s.error.empty()) return;
    // Names localhost and both loopback addresses, so a connection by name or by literal passes
    // the name check.
    s.good = s.ca.Issue("localhost", "DNS:localhost,IP:127.0.0.1,IP:::1");
    // Signed by the trusted CA, so the name is the one thing that can be refused.
    s.wrongName = s.ca.Issue("news.invalid", "DNS:news.invalid");
    // Has the names and the CA of the good one, which leaves the date as the only fault.
    s.expired = s.ca.Issue("localhost", "DNS:localhost,IP:127.0.0.1", -1);
    // The name fits here too, so a refusal can only come from the missing CA signature.
    s.selfSigned = s.ca.SelfSigned("localhost", "DNS:localhost,IP:127.0.0.1");
    if (s.good.sha256.empty() || s.selfSigned.sha256.empty() || s.expired.sha256.empty()) {
      s.error = "openssl could not make the certificates: " + s.ca.Error();
      return;
    }
    // Not an error: the tests that use only TlsPeer or scripted peers can still run, and those
    // that need INN ask through NeedInn.
    if (!testpeers::InnMissing().empty()) return;
    testpeers::InnOptions options;
    options.users = {{kUser, kPassword}};
    options.tlsCert = s.good.cert;
    options.tlsKey = s.good.key;
    s.inn = std::make_unique<testpeers::InnServer>(options);
    if (!s.inn->Start(s.error)) return;
    for (int n = 1; n <= 3; ++n) {
      std::string reply;
      if (s.inn->Post(Article("<tls" + std::to_string(n) + "@quorvel.test>", "tls article " + std::to_string(n)),
                      &reply) != 240)
        s.error = "feeding failed: " + reply;
    }
    s.implicitPort = s.inn->StartReader("127.0.0.1", true, s.error);
    // Tried only once the TLS reader runs. A port still 0 marks a reader that did not start, which
    // NeedInn checks.
    if (s.implicitPort) s.v6Port = s.inn->StartReader("::1", false, s.error);
  
}

TlsServers& Servers() {
  static std::unique_ptr<TlsServers> made;
  // The pointer is set before the servers start, so a failed start is not tried again: later tests
  // find the same object with its error.
  if (!made) {
    made = std::make_unique<TlsServers>();
    StartServers(*made);
  }
  return *made;
}

class TlsTest : public ::testing::Test {
protected:
  void SetUp() override {
    servers = &Servers();
    ASSERT_TRUE(servers->error.empty()) << servers->error;
  }
  // An ASSERT leaves only the function it stands in, so each caller looks at HasFailure() after
  // this and returns by itself.
  void NeedInn() {
    QUORVEL_REQUIRE_PEER(testpeers::InnMissing());
    ASSERT_TRUE(servers->inn && servers->implicitPort && servers->v6Port) << servers->error;
  }

  // quorvel-cli nntp with the test CA as the trust store.
  CliResult Nntp(const QStringList& words, bool login = false, bool pump = false) {
    // Has to last until Run returns, since the client checks the certificate against it during the
    // run.
    testpeers::ScopedTrustStore trust(servers->ca.CaFile());
    CliOptions options;
    // Wanted when the peer is a ScriptedPeer: it lives in this process and needs its event loop
    // served while the client runs.
    options.pumpEvents = pump;
    CliProcess cli(options);
    QStringList args{"nntp", "--timeout", "5"};
    // The password goes in through standard input, so it is not among the arguments.
    if (login) args << "--user" << kUser << "--password-stdin";
    return cli.Run(args + words, login ? QByteArray(kPassword) + "\n" : QByteArray());
  }
  static std::string Port(int port) { return std::to_string(port); }
  // Points at the shared object and does not own it.
  TlsServers* servers = nullptr;
};

TEST_F(TlsTest, ImplicitTlsAndStartTlsReadWithTheCertificateChecked) {
  NeedInn();
  if (HasFailure()) return;
  struct Case {
    const char* mode;
    int port;
  };
  // The implicit case goes to the separate TLS reader, the STARTTLS case to INN's ordinary port,
  // where the connection begins in the clear.
  for (const Case& c : {Case{"implicit", servers->implicitPort}, Case{"starttls", servers->inn->Port()}}) {
    SCOPED_TRACE(c.mode);
    CliResult r = Nntp({"--tls", c.mode, QString::fromStdString("localhost:" + Port(c.port)), "GROUP misc.test",
                        "ARTICLE <tls2@quorvel.test>"},
                       true);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Ends at the dot so that TLS 1.2 and 1.3 both match.
    EXPECT_NE(r.err.find("TLS established: TLSv1."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("subject CN=localhost"), std::string::npos) << r.err;
    // 281 is the answer to an accepted login, so the password got through as well.
    EXPECT_NE(r.out.find("281 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Subject: tls article 2\n"), std::string::npos) << r.out;
    // This command prints the article as it came over the wire: the leading dot is still doubled
    // and the closing dot line is there. Fetched files are unstuffed.
    EXPECT_NE(r.out.find("\n..leading dot\n\n\ttabbed\nlast\n.\n"), std::string::npos) << r.out;
  }
  // By its IPv4 literal too: the certificate names the address.
  CliResult r = Nntp({"--tls", "implicit", QString::fromStdString("127.0.0.1:" + Port(servers->implicitPort)), "DATE"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(TlsTest, TheServerTableReadsAndPostsOverImplicitTlsAndStartTls) {
  NeedInn();
  if (HasFailure()) return;
  // Held for the whole test, as several separate client runs below need it.
  testpeers::ScopedTrustStore trust(servers->ca.CaFile());
  struct Case {
    const char* mode;
    int port;
  };
  for (const Case& c : {Case{"implicit", servers->implicitPort}, Case{"starttls", servers->inn->Port()}}) {
    SCOPED_TRACE(c.mode);
    CliOptions options;
    // Log lines and results come back as one text, so the string from Ok can be searched for both.
    options.mergeOutput = true;
    CliProcess cli(options);
    cli.Ok({"server", "add", QString::fromStdString("localhost:" + Port(c.port)), "--tls", c.mode, "--user", kUser,
            "--password-stdin", "--flag", "Login Required", "--flag", "Post Here"},
           QByteArray(kPassword) + "\n");
    // Reads the stored record back, to show that the mode was saved with the server.
    EXPECT_NE(cli.Ok({"dump", cli.FilesPath("SERVERS.DAT")}).find(std::string("TlsMode=") + c.mode), std::string::npos);
    cli.Ok({"group", "add", "misc.test"});
    std::string headers = cli.Ok({"get-headers", "--timeout", "30"});
    EXPECT_NE(headers.find("TLS established"), std::string::npos) << headers;
    EXPECT_NE(headers.find("XOVER 1-"), std::string::npos) << headers;
    EXPECT_EQ(headers.find(kPassword), std::string::npos);

    // The mode is part of the id because both cases post to the same INN, which would refuse a
    // Message-ID it already has.
    const std::string id = std::string("<table-") + c.mode + "@quorvel.test>";
    QFile post(cli.DataPath("post.txt"));
    ASSERT_TRUE(post.open(QIODevice::WriteOnly));
    post.write(QByteArray::fromStdString("IHAVE " + id + "\nFrom: t@quorvel.test\nNewsgroups: misc.test\n"
                                         "Subject: posted over TLS\nMessage-ID: " + id + "\n\nsent encrypted\n"));
    // Writes out what is still buffered before another process reads the file.
    post.close();
    std::string posted = cli.Ok({"post", cli.DataPath("post.txt"), "--timeout", "30"});
    EXPECT_NE(posted.find(" 240"), std::string::npos) << posted;
    // Reads the article back on a new connection, which shows that the server has it and not
    // merely that it answered 240.
    CliResult back = Nntp({"--tls", c.mode, QString::fromStdString("localhost:" + Port(c.port)),
                           QString::fromStdString("BODY " + id)},
                          true);
    EXPECT_NE(back.out.find("sent encrypted\n.\n"), std::string::npos) << back.out << back.err;
  }
}

// One article slot asks for each next article while a body streams: over
// TLS and COMPRESS every body still comes whole, unstuffed, in a file of
// its own.
TEST_F(TlsTest, BodiesAskedAheadOverTlsAndCompressComeWholeEachInItsFile) {
  NeedInn();
  if (HasFailure()) return;
  // Together with the three from StartServers this makes eleven, the lower limit checked below.
  // Other tests may have added more to the group.
  for (int n = 1; n <= 8; ++n) {
    std::string reply;
    ASSERT_EQ(servers->inn->Post(Article("<ahead" + std::to_string(n) + "@quorvel.test>", "ahead " + std::to_string(n)),
                                 &reply),
              240)
        << reply;
  }
  testpeers::ScopedTrustStore trust(servers->ca.CaFile());
  struct Case {
    const char* tls;
    int port;
    bool compress;
  };
  // TLS alone, TLS with compression, and compression in the clear, so a fault can be laid to one
  // layer or to the two together.
  for (const Case& c : {Case{"implicit", servers->implicitPort, false}, Case{"starttls", servers->inn->Port(), true},
                        Case{"none", servers->inn->Port(), true}}) {
    SCOPED_TRACE(std::string(c.tls) + (c.compress ? " compressed" : ""));
    CliOptions options;
    options.mergeOutput = true;
    CliProcess cli(options);
    // One session here and MaxSessions 1 below put all the articles on one connection, which is
    // what makes the asking ahead happen.
    QStringList add{"server", "add", QString::fromStdString("localhost:" + Port(c.port)), "--tls", c.tls, "--sessions",
                    "1"};
    if (c.compress) add << "--compress";
    cli.Ok(add);
    cli.Ok({"config", "set", "MaxSessions", "1"});
    cli.Ok({"group", "add", "misc.test"});
    cli.Ok({"get-headers", "--timeout", "30"});
    QStringList fetch{"fetch", "misc.test"};
    int listed = 0;
    for (const QString& row : QString::fromStdString(cli.Ok({"articles", "misc.test", "--format", "tsv"})).split('\n'))
      if (!row.isEmpty()) {
        // The first column of each row is the article number, which fetch takes as an argument.
        fetch << row.section('\t', 0, 0);
        ++listed;
      }
    ASSERT_GE(listed, 11);
    const std::string out = cli.Ok(fetch + QStringList{"--timeout", "30"});
    if (c.compress) {
      EXPECT_NE(out.find("COMPRESS DEFLATE active"), std::string::npos) << out;
    }
    // Two counts work together: files shows that no article is missing, and the set of ids that no
    // two files hold the same one. A body written under another article's name would leave the set
    // too small.
    std::set<std::string> ids;
    int files = 0;
    // Captures the file name after the article number, relative to the data directory.
    const std::regex fetched("article [0-9]+ (\\S+)");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), fetched); it != std::sregex_iterator(); ++it) {
      QFile file(cli.Data() + "/" + QString::fromStdString((*it)[1].str()));
      ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << (*it)[1].str();
      const std::string text = file.readAll().toStdString();
      ++files;
      const std::size_t at = text.find("Message-ID: ");
      ASSERT_NE(at, std::string::npos) << text;
      // The id ends at the carriage return, as the files keep CRLF line ends.
      const std::string id = text.substr(at, text.find('\r', at) - at);
      ids.insert(id);
      // The articles of this executable's Article(); other tests post their own.
      if (id.rfind("Message-ID: <ahead", 0) == 0 || id.rfind("Message-ID: <tls", 0) == 0) {
        // One dot here, where the nntp command shows two: the doubling is undone on the way to the
        // file.
        EXPECT_NE(text.find("\r\nline one\r\n.leading dot\r\n\r\n\ttabbed\r\nlast\r\n"), std::string::npos) << text;
      }
    }
    EXPECT_EQ(files, listed) << out;
    EXPECT_EQ(static_cast<int>(ids.size()), listed) << out;
  }
}

TEST_F(TlsTest, TlsAgainstAPlainPortEndsAtOnceAndSaysWhy) {
  NeedInn();
  if (HasFailure()) return;
  // INN's ordinary port sends its greeting in clear text where the client expects a handshake
  // record. A login is supplied, so the missing AUTHINFO below has a meaning.
  CliResult r = Nntp({"--tls", "implicit", QString::fromStdString("127.0.0.1:" + Port(servers->inn->Port())), "DATE"},
                     true);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("TLS handshake failed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("does not speak TLS on this port"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("AUTHINFO"), std::string::npos) << r.err;
}

TEST_F(TlsTest, BadCertificatesAreRefusedWithWhySubjectAndFingerprintAndNoLoginSent) {
  struct Case {
    const char* name;
    const testpeers::CertificateFiles* files;
    std::string why;
  };
  const Case cases[] = {
      {"wrong name", &servers->wrongName, "it is not for 127.0.0.1"},
      {"expired", &servers->expired, "certificate has expired"},
      {"self-signed", &servers->selfSigned, "self-signed certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // TlsPeer is used because it records what it receives, which the last check of the loop needs.
    testpeers::TlsPeer peer(c.files->cert, c.files->key, testpeers::TlsPeer::kServe);
    CliResult r = Nntp({"--tls", "implicit", QString::fromStdString("127.0.0.1:" + Port(peer.Port())), "DATE"}, true);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("TLS certificate refused: " + c.why), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("SHA-256 " + c.files->sha256), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("subject CN="), std::string::npos) << r.err;
    // Empty means that neither the login nor the command was sent once the certificate was
    // refused.
    EXPECT_EQ(peer.Received(), "");
  }
}

TEST_F(TlsTest, APinnedSelfSignedCertificateIsAcceptedAndNoOtherOne) {
  testpeers::TlsPeer peer(servers->selfSigned.cert, servers->selfSigned.key, testpeers::TlsPeer::kServe);
  const QString at = QString::fromStdString("127.0.0.1:" + Port(peer.Port()));
  // The test CA did not sign this certificate, so the pin alone lets it through.
  CliResult pinned = Nntp({"--tls", "implicit", "--insecure-fingerprint", QString::fromStdString(servers->selfSigned.sha256), at, "DATE"}, true);
  EXPECT_EQ(pinned.exitCode, 0) << pinned.err;
  // The counterpart to the empty Received checks: with an accepted certificate the login does
  // arrive at this peer.
  EXPECT_NE(peer.Received().find("AUTHINFO PASS " + std::string(kPassword)), std::string::npos);

  // A pin of another certificate refuses this one, even one the CA signed.
  testpeers::TlsPeer signedPeer(servers->good.cert, servers->good.key, testpeers::TlsPeer::kServe);
  // The good certificate would pass the CA check, so its refusal shows that a pin takes the place
  // of that check and is not an addition to it.
  CliResult changed = Nntp({"--tls", "implicit", "--insecure-fingerprint", QString::fromStdString(servers->selfSigned.sha256),
                            QString::fromStdString("127.0.0.1:" + Port(signedPeer.Port())), "DATE"},
                           true);
  EXPECT_EQ(changed.exitCode, 1);
  EXPECT_NE(changed.err.find("it is not the pinned certificate"), std::string::npos) << changed.err;
  EXPECT_EQ(signedPeer.Received(), "");
}

TEST_F(TlsTest, ServerTrustPinsTheRefusedCertificateForThatServer) {
  testpeers::TlsPeer peer(servers->selfSigned.cert, servers->selfSigned.key, testpeers::TlsPeer::kServe);
  testpeers::ScopedTrustStore trust(servers->ca.CaFile());
  CliOptions options;
  options.mergeOutput = true;
  CliProcess cli(options);
  cli.Ok({"server", "add", QString::fromStdString("127.0.0.1:" + Port(peer.Port())), "--tls", "implicit"});
  cli.Ok({"group", "add", "misc.test"});
  // Run and not Ok: the connection is meant to fail here, and its output is what counts.
  CliResult refused = cli.Run({"get-headers", "--timeout", "10"});
  EXPECT_NE(refused.out.find("TLS certificate refused: self-signed certificate"), std::string::npos) << refused.out;
  EXPECT_NE(refused.out.find("SHA-256 " + servers->selfSigned.sha256), std::string::npos) << refused.out;
  EXPECT_EQ(peer.Received(), "");

  // Two bytes where a SHA-256 fingerprint has 32, so the command must fail.
  EXPECT_NE(cli.Run({"server", "trust", "40000000", "12:34"}).exitCode, 0);
  cli.Ok({"server", "trust", "40000000", QString::fromStdString(servers->selfSigned.sha256)});
  // An empty argument is no fingerprint: it leaves the pin as it is.
  EXPECT_NE(cli.Run({"server", "trust", "40000000", ""}).exitCode, 0);
  // Also shows that the failed call with an empty argument did not remove the pin.
  CliResult pinned = cli.Run({"get-headers", "--timeout", "10"});
  EXPECT_NE(pinned.out.find("Starting TLS (pinned certificate)"), std::string::npos) << pinned.out;
  EXPECT_NE(pinned.out.find("TLS established"), std::string::npos) << pinned.out;
  // A command inside the TLS connection proves more than a finished handshake: the session went on
  // to use the server.
  EXPECT_NE(peer.Received().find("GROUP misc.test"), std::string::npos) << peer.Received();
}

TEST_F(TlsTest, FaultsOfATlsServerEndTheConnectionWithAClearLine) {
  struct Case {
    const char* name;
    testpeers::TlsPeer::Behaviour behaviour;
    std::string logged;
  };
  // The first fault comes before any data can flow, the others after the handshake. Each must have
  // a message of its own, so that the log tells them apart.
  const Case cases[] = {
      {"close during the handshake", testpeers::TlsPeer::kCloseInHandshake,
       "TLS handshake failed: the server closed the connection"},
      {"truncated record", testpeers::TlsPeer::kTruncateRecord, "TLS connection ended without its close"},
      {"renegotiation", testpeers::TlsPeer::kRenegotiate, "the server asked to renegotiate, which is refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Uses the good certificate, so that the connection gets past the check and fails through the
    // chosen behaviour.
    testpeers::TlsPeer peer(servers->good.cert, servers->good.key, c.behaviour);
    CliResult r = Nntp({"--tls", "implicit", QString::fromStdString("localhost:" + Port(peer.Port())), "DATE", "HELP"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.logged), std::string::npos) << r.err;
    // 100 is the answer to HELP, the second command. It must be absent, because the connection has
    // to end before that.
    EXPECT_EQ(r.out.find("100 "), std::string::npos) << r.out;
  }
}

// A server that takes the client's order gets AES-128-GCM, the fastest
// suite where the processor has AES instructions, in TLS 1.3 and 1.2 alike.
TEST_F(TlsTest, TheClientAsksForAes128GcmFirst) {
  struct Case {
    const char* name;
    testpeers::TlsPeer::Behaviour behaviour;  // the renegotiating peer speaks TLS 1.2 only
    std::string established;
  };
  // The two versions name their suites differently: in 1.3 the name holds only cipher and hash, in
  // 1.2 also the key exchange and the signature.
  const Case cases[] = {
      {"TLS 1.3", testpeers::TlsPeer::kServe, "TLS established: TLSv1.3 TLS_AES_128_GCM_SHA256"},
      {"TLS 1.2", testpeers::TlsPeer::kRenegotiate, "TLS established: TLSv1.2 ECDHE-RSA-AES128-GCM-SHA256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testpeers::TlsPeer peer(servers->good.cert, servers->good.key, c.behaviour);
    CliResult r = Nntp({"--tls", "implicit", QString::fromStdString("localhost:" + Port(peer.Port())), "DATE"});
    // The exit code is left out on purpose: the renegotiating peer ends its connection with a
    // failure after the handshake this test looks at.
    EXPECT_NE(r.err.find(c.established), std::string::npos) << r.err;
  }
}

TEST_F(TlsTest, PlainNntpAgainstATlsPortTimesOutWithAHint) {
  testpeers::TlsPeer peer(servers->good.cert, servers->good.key, testpeers::TlsPeer::kServe);
  testpeers::ScopedTrustStore trust(servers->ca.CaFile());
  CliProcess cli;
  // Both sides wait here, the server for a TLS hello and the client for a greeting, so only the
  // timeout ends it. One second keeps that short, where the Nntp helper gives five.
  CliResult r = cli.Run({"nntp", "--timeout", "1", "--user", kUser, "--password-stdin",
                         QString::fromStdString("127.0.0.1:" + Port(peer.Port())), "DATE"},
                        QByteArray(kPassword) + "\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("no greeting came: a server that speaks TLS on this port needs implicit TLS"), std::string::npos)
      << r.err;
  // The client gives the hint but does not try TLS by itself on that port.
  EXPECT_EQ(peer.Handshakes(), 0);
}

TEST_F(TlsTest, StartTlsIsNeverGivenUpForTheClear) {
  struct Case {
    const char* name;
    std::vector<testpeers::PeerStep> script;
    std::string logged;
  };
  using namespace testpeers;
  // The second script puts a 281 in the same piece as the 382. Those bytes came in the clear, and
  // if they were kept they could later pass for an answer given under TLS.
  const Case cases[] = {
      {"not offered", {Send("200 plain only\r\n"), Await("STARTTLS\r\n"), Send("502 no TLS here\r\n")},
       "STARTTLS refused (502 no TLS here): the server is not used without TLS"},
      {"answer with bytes injected behind it",
       {Send("200 hello\r\n"), Await("STARTTLS\r\n"), Send("382 go ahead\r\n281 injected\r\n")},
       "STARTTLS: the server sent bytes before TLS began"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer;
    peer.AddScript(c.script);
    // A login is supplied so that falling back to the clear would show as AUTHINFO. The events are
    // pumped because the scripted peer runs in this process.
    CliResult r = Nntp({"--tls", "starttls", QString::fromStdString("127.0.0.1:" + Port(peer.Port())), "DATE"}, true, true);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.logged), std::string::npos) << r.err;
    EXPECT_EQ(peer.Received().indexOf("AUTHINFO"), -1) << peer.Received().toStdString();
  }
}

TEST_F(TlsTest, InnOnTheIpv6LoopbackByLiteral) {
  NeedInn();
  if (HasFailure()) return;
  // The brackets part the address from the port, since the address has colons of its own. The log
  // line below shows it without them.
  CliResult r = Nntp({QString::fromStdString("[::1]:" + Port(servers->v6Port)), "GROUP misc.test"}, true);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Connecting to host ::1"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("211 "), std::string::npos) << r.out;
}

TEST_F(TlsTest, CompressGivesTheSameBodiesAndOverviewLinesInFewerBytes) {
  NeedInn();
  if (HasFailure()) return;
  // Covers single-line answers and multi-line ones, so a mistake in finding the end of either
  // would make the outputs differ.
  const QStringList commands{"GROUP misc.test", "OVER 1-3", "ARTICLE <tls1@quorvel.test>", "BODY <tls3@quorvel.test>",
                             "HELP"};
  const QString at = QString::fromStdString("localhost:" + Port(servers->inn->Port()));
  CliResult plain = Nntp(QStringList{"--tls", "starttls", at} + commands, true);
  CliResult compressed = Nntp(QStringList{"--tls", "starttls", "--compress", at} + commands, true);
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  ASSERT_EQ(compressed.exitCode, 0) << compressed.err;
  EXPECT_NE(compressed.err.find("COMPRESS DEFLATE active"), std::string::npos) << compressed.err;
  // The run without the option must not even mention the command, or the comparison below would be
  // of two compressed runs.
  EXPECT_EQ(plain.err.find("COMPRESS"), std::string::npos);
  // After the login: the AUTHINFO answer comes before it.
  EXPECT_LT(compressed.err.find("281 "), compressed.err.find("COMPRESS DEFLATE\n"));
  EXPECT_EQ(compressed.out, plain.out);
  // Line by line, TLS delivers what the clear does (its records end at lines).
  CliResult clear = Nntp(QStringList{QString::fromStdString("[::1]:" + Port(servers->v6Port))} + commands, true);
  // This run goes to the plain IPv6 reader, so the comparison below also sets one reader process
  // against another.
  ASSERT_EQ(clear.exitCode, 0) << clear.err;
  EXPECT_EQ(plain.out, clear.out);
  // Makes sure the equal outputs really hold the articles: two empty ones would be equal too.
  EXPECT_NE(plain.out.find("tls article 3"), std::string::npos);
}

// The mail file `quorvel-cli mail` sends: its first line is skipped.
bool WriteMail(CliProcess& cli, const std::string& id, const std::string& subject) {
  QFile mail(cli.DataPath("mail.txt"));
  if (!mail.open(QIODevice::WriteOnly)) return false;
  const std::string text = "IHAVE <" + id + "@quorvel.test>\nFrom: me@quorvel.test\nTo: you@quorvel.test\nSubject: " +
                           subject + "\n\nbody\n";
  // A short write counts as a failure. The file is closed when mail goes out of scope, so the text
  // is on disk before the caller starts the client.
  return mail.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
}

TEST_F(TlsTest, MailGoesOutOverStartTlsAndSmtpsAndNotToAWrongCertificate) {
  QUORVEL_REQUIRE_PEER(testpeers::SmtpPeerMissing());
  // The mode is the value of SmtpTlsMode, where "1" means TLS from the first byte and "2"
  // STARTTLS. The peer's own setting is kept apart from it, which allows the row where the server
  // offers no TLS at all.
  struct Case {
    const char* name;
    testpeers::SmtpPeer::Tls peerTls;
    const testpeers::CertificateFiles* files;
    const char* mode;
    bool delivered;
    std::string logged;
  };
  const Case cases[] = {
      {"STARTTLS", testpeers::SmtpPeer::kStartTls, &servers->good, "2", true, "TLS established: TLSv1."},
      {"SMTPS", testpeers::SmtpPeer::kImplicit, &servers->good, "1", true, "TLS established: TLSv1."},
      {"STARTTLS, wrong name", testpeers::SmtpPeer::kStartTls, &servers->wrongName, "2", false,
       "TLS certificate refused: it is not for 127.0.0.1"},
      {"not offered", testpeers::SmtpPeer::kPlain, &servers->good, "2", false, "STARTTLS not offered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testpeers::SmtpPeer peer;
    std::string error;
    ASSERT_TRUE(peer.Start(error, c.peerTls, c.files->cert, c.files->key)) << error;
    testpeers::ScopedTrustStore trust(servers->ca.CaFile());
    CliOptions options;
    options.mergeOutput = true;
    CliProcess cli(options);
    cli.Ok({"config", "set", "SmtpServer", QString::fromStdString("127.0.0.1:" + Port(peer.Port()))});
    cli.Ok({"config", "set", "SmtpTlsMode", c.mode});
    cli.Ok({"config", "set", "EmailAddress", "me@quorvel.test"});
    ASSERT_TRUE(WriteMail(cli, "tlsmail", "sealed"));
    // Run and not Ok, because two of the four rows are meant to fail.
    CliResult r = cli.Run({"mail", cli.DataPath("mail.txt"), "--timeout", "20"});
    EXPECT_NE(r.out.find(c.logged), std::string::npos) << r.out;
    const auto mails = peer.Messages();
    // Counts at the server, so a client that reported a failure but still delivered the mail would
    // be caught.
    EXPECT_EQ(mails.size(), c.delivered ? 1u : 0u) << r.out;
    if (c.delivered) {
      ASSERT_FALSE(mails.empty());
      EXPECT_NE(mails[0].data.find("Subject: sealed"), std::string::npos);
    } else {
      // The refusal must come before the envelope, so that not even the sender's address goes out.
      EXPECT_EQ(r.out.find("MAIL FROM"), std::string::npos) << r.out;
    }
  }
}

// `smtp trust` pins the SMTP server's certificate as `server trust` pins a
// news server's: a self-signed one refused before is then accepted, only
// while the server is set to use TLS, and "none" forgets the pin.
TEST_F(TlsTest, SmtpTrustPinsTheSmtpServersCertificate) {
  QUORVEL_REQUIRE_PEER(testpeers::SmtpPeerMissing());
  testpeers::SmtpPeer peer;
  std::string error;
  ASSERT_TRUE(peer.Start(error, testpeers::SmtpPeer::kStartTls, servers->selfSigned.cert, servers->selfSigned.key))
      << error;
  testpeers::ScopedTrustStore trust(servers->ca.CaFile());
  CliOptions options;
  options.mergeOutput = true;
  CliProcess cli(options);
  const QString pin = QString::fromStdString(servers->selfSigned.sha256);
  cli.Ok({"config", "set", "SmtpServer", QString::fromStdString("127.0.0.1:" + Port(peer.Port()))});
  cli.Ok({"config", "set", "EmailAddress", "me@quorvel.test"});
  // SmtpTlsMode is not set yet, so there is no TLS for a pin to apply to, and the command has to
  // say so.
  CliResult clear = cli.Run({"smtp", "trust", pin});
  EXPECT_EQ(clear.exitCode, 1);
  EXPECT_NE(clear.out.find("does not use TLS"), std::string::npos) << clear.out;
  cli.Ok({"config", "set", "SmtpTlsMode", "2"});
  ASSERT_TRUE(WriteMail(cli, "pinned", "pinned"));
  // Comes before the pin is set, to show that the certificate is refused without it. The same mail
  // file is sent again further down.
  CliResult refused = cli.Run({"mail", cli.DataPath("mail.txt"), "--timeout", "20"});
  EXPECT_NE(refused.out.find("TLS certificate refused: self-signed certificate"), std::string::npos) << refused.out;
  EXPECT_TRUE(peer.Messages().empty());

  // Too short, not hexadecimal, and empty: each must fail without being taken for a pin.
  for (const char* bad : {"12:34", "trust", ""}) EXPECT_EQ(cli.Run({"smtp", "trust", bad}).exitCode, 1) << "[" << bad << "]";
  EXPECT_EQ(cli.Run({"smtp", "pin", pin}).exitCode, 1);
  cli.Ok({"smtp", "trust", pin});
  // The setting is printed in one normal form, lower case, so the fingerprint is brought to that
  // form before comparing.
  EXPECT_EQ(cli.Run({"config", "get", "SmtpPinnedSha256"}).out,
            QString::fromStdString(platform::NormalFingerprint(servers->selfSigned.sha256)).toLower().toStdString() +
                "\n");
  CliResult pinned = cli.Run({"mail", cli.DataPath("mail.txt"), "--timeout", "20"});
  EXPECT_NE(pinned.out.find("TLS established"), std::string::npos) << pinned.out;
  // Exactly one: the refused attempt earlier left nothing behind at the server.
  ASSERT_EQ(peer.Messages().size(), 1u) << pinned.out;
  EXPECT_NE(peer.Messages()[0].data.find("Subject: pinned"), std::string::npos);

  cli.Ok({"smtp", "trust", "none"});
  EXPECT_EQ(cli.Run({"config", "get", "SmtpPinnedSha256"}).out, std::string(64, '0') + "\n");
}

// Bodies long enough for their records to be decrypted ahead of the
// receiving thread arrive whole, twice on one connection, and the session
// answers the next command after them; one cut off without the TLS close
// is reported as such.
class TlsBodyTest : public sessiontest::SessionTest {
protected:
  // The base class goes first, since it prepares the session this fixture uses. The CA is the
  // fixture's own, so these tests run without starting INN.
  void SetUp() override {
    sessiontest::SessionTest::SetUp();
    ASSERT_EQ(ca.Error(), "");
    files = ca.Issue("localhost", "DNS:localhost,IP:127.0.0.1");
    ASSERT_FALSE(files.sha256.empty()) << ca.Error();
    // The session runs in this process, so the trust store must stay in force for the whole test.
    // It is held by pointer because it needs the CA file, which has to exist first.
    trust = std::make_unique<testpeers::ScopedTrustStore>(ca.CaFile());
  }
  // Implicit TLS to the peer, up to its greeting.
  void ConnectOverTls(const testpeers::TlsPeer& peer) {
    // Set before Connect, as implicit TLS starts with the first byte. The ASSERTs below leave only
    // this helper, so callers check HasFatalFailure() afterwards.
    session->SetTls(kTlsImplicit);
    ASSERT_EQ(session->Connect(("127.0.0.1:" + std::to_string(peer.Port())).c_str(), -1), 0);
    ASSERT_TRUE(WaitFor(kNoteGreeting)) << Dump();
  }
  static std::string Read(const std::string& path) {
    // Binary, so that line ends and every other byte are compared as they were written.
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  testpeers::TestCa ca;
  testpeers::CertificateFiles files;
  std::unique_ptr<testpeers::ScopedTrustStore> trust;
};

TEST_F(TlsBodyTest, LongBodiesArriveWholeAndACutOneIsReported) {
  const std::string expected = testpeers::TlsPeer::LongBody();
  {
    testpeers::TlsPeer peer(files.cert, files.key, testpeers::TlsPeer::kLongBodies);
    ConnectOverTls(peer);
    if (HasFatalFailure()) return;
    for (const char* path : {"F0000001.TMP", "F0000002.TMP"}) {
      SCOPED_TRACE(path);
      // Without this the notes of the previous round would satisfy WaitFor at once, before the new
      // answer came.
      owner.notes.clear();
      ASSERT_EQ(session->SendCommand("BODY <long@quorvel.test>"), 0);
      ASSERT_TRUE(WaitFor(kNoteResponse)) << Dump();
      // Called only after the answer to BODY has arrived: the status line is read as a response,
      // and what follows it goes to the file.
      ASSERT_EQ(session->ReceiveToFile(path), 0);
      ASSERT_TRUE(WaitFor(kNoteBodyDone, 30000)) << Dump();
      const std::string got = Read(path);
      EXPECT_EQ(got.size(), expected.size());
      // Compared as a truth value so that a mismatch does not print two long bodies. The size
      // check above gives the useful number.
      EXPECT_TRUE(got == expected);
    }
    owner.notes.clear();
    // A 205 here shows that the stream is still in step: leftover bytes of a body would be read as
    // the answer instead.
    ASSERT_EQ(session->SendCommand("QUIT"), 0);
    ASSERT_TRUE(WaitFor(kNoteResponse)) << Dump();
    EXPECT_EQ(owner.Find(kNoteResponse)->value, 205);
  }
  testpeers::TlsPeer cut(files.cert, files.key, testpeers::TlsPeer::kCutLongBody);
  // A fresh session for the second peer, so that the missing kNoteBodyDone below speaks of the cut
  // body alone.
  MakeSession();
  ConnectOverTls(cut);
  if (HasFatalFailure()) return;
  ASSERT_EQ(session->SendCommand("BODY <long@quorvel.test>"), 0);
  ASSERT_TRUE(WaitFor(kNoteResponse)) << Dump();
  ASSERT_EQ(session->ReceiveToFile("F0000003.TMP"), 0);
  // Waits for the state and not for a note, because a cut body must end with the session off and
  // without kNoteBodyDone.
  ASSERT_TRUE(WaitState(kSessionOff, 30000)) << Dump();
  EXPECT_FALSE(owner.Has(kNoteBodyDone)) << Dump();
  EXPECT_TRUE(LogMentions("TLS connection ended without its close")) << Dump();
}

// The next command goes ahead of a long body: sent before the read-ahead
// takes the stream, and answered after the body, in step.
TEST_F(TlsBodyTest, ACommandAheadOfALongBodyIsAnsweredAfterIt) {
  const std::string expected = testpeers::TlsPeer::LongBody();
  testpeers::TlsPeer peer(files.cert, files.key, testpeers::TlsPeer::kLongBodies);
  ConnectOverTls(peer);
  if (HasFatalFailure()) return;
  ASSERT_EQ(session->SendCommand("BODY <long@quorvel.test>"), 0);
  ASSERT_TRUE(WaitFor(kNoteResponse)) << Dump();
  owner.notes.clear();
  // The third argument is the command to send ahead, while this body is still to come.
  // CommandAhead() stays true until its answer has been read.
  ASSERT_EQ(session->ReceiveToFile("F0000001.TMP", {}, "BODY <long@quorvel.test>"), 0);
  EXPECT_TRUE(session->CommandAhead());
  ASSERT_TRUE(WaitFor(kNoteResponse, 30000)) << Dump();
  // The order matters: the first body is finished before the answer to the next command is
  // reported, though that command was sent earlier.
  EXPECT_EQ(owner.Codes(), (std::vector<int>{kNoteBodyDone, kNoteResponse}));
  EXPECT_EQ(owner.Find(kNoteResponse)->value, 222);
  EXPECT_FALSE(session->CommandAhead());
  owner.notes.clear();
  // The 222 for this body has already been read, so no SendCommand comes before it. Sending
  // another would put the answers out of step.
  ASSERT_EQ(session->ReceiveToFile("F0000002.TMP"), 0);
  ASSERT_TRUE(WaitFor(kNoteBodyDone, 30000)) << Dump();
  for (const char* path : {"F0000001.TMP", "F0000002.TMP"}) EXPECT_TRUE(Read(path) == expected) << path;
  owner.notes.clear();
  ASSERT_EQ(session->SendCommand("QUIT"), 0);
  ASSERT_TRUE(WaitFor(kNoteResponse)) << Dump();
  EXPECT_EQ(owner.Find(kNoteResponse)->value, 205);
}

// A name with an IPv6 and an IPv4 address: the session tries both, the
// IPv6 one first, and keeps the one that answers.
class DualStackTest : public sessiontest::SessionTest {};

// Holds an address and port without listening, so a connection there is
// refused: no other test's server can take the family a case does not use
// (parallel runs start servers of their own on loopback, and an attempt of
// that family, started when the first one was slow under load, reached them).
class RefusingPort {
public:
  RefusingPort(const platform::NetAddress& address, int port) {
    // Close-on-exec, so that a server started by the tests does not inherit the socket and keep
    // the port taken after the destructor.
    fd = socket(address.v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage storage{};
    socklen_t size = 0;
    if (address.v6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
      a->sin6_family = AF_INET6;
      a->sin6_port = htons(static_cast<std::uint16_t>(port));
      // The bytes are copied as they stand, being in network order already; only the port needs
      // htons.
      std::memcpy(&a->sin6_addr, address.bytes, 16);
      size = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&storage);
      a->sin_family = AF_INET;
      a->sin_port = htons(static_cast<std::uint16_t>(port));
      std::memcpy(&a->sin_addr, address.bytes, 4);
      size = sizeof *a;
    }
    // False when something else already has the port. The caller has to check it, since the port
    // then gives no sure refusal.
    held = bind(fd, reinterpret_cast<sockaddr*>(&storage), size) == 0;
  }
  // Frees the port, so the object must live as long as the connection attempts it is meant to
  // refuse.
  ~RefusingPort() { close(fd); }
  bool held = false;

private:
  int fd = -1;
};

TEST_F(DualStackTest, ANameWithBothFamiliesReachesTheAddressThatListens) {
  QUORVEL_REQUIRE_PEER(testpeers::InnMissing());
  TlsServers& s = Servers();
  ASSERT_TRUE(s.error.empty() && s.inn) << s.error;
  platform::NetAddress six, four;
  ASSERT_TRUE(platform::ParseNetAddress("::1", six));
  ASSERT_TRUE(platform::ParseNetAddress("127.0.0.1", four));
  // innd listens on 127.0.0.1 only, the extra reader on ::1 only.
  for (int port : {s.inn->Port(), s.v6Port}) {
    SCOPED_TRACE(port);
    RefusingPort other(port == s.v6Port ? four : six, port);
    ASSERT_TRUE(other.held) << "another server holds port " << port << " of the family this case does not use";
    MakeSession();
    lookup.results.push_back({0, sessiontest::kLoopback});
    // The IPv4 address is listed first on purpose. The log line checked below must still show ::1
    // being tried, in both cases.
    lookup.addressLists.push_back({four, six});
    const std::string host = "both.quorvel.test:" + std::to_string(port);
    ASSERT_EQ(session->Connect(host.c_str(), -1), 0);
    ASSERT_TRUE(WaitFor(kNoteGreeting)) << Dump();
    EXPECT_EQ(owner.Find(kNoteGreeting)->value, 200) << session->Line();
    EXPECT_EQ(session->ResolvedAddress(), 0x0100007F);
    EXPECT_TRUE(Logged("Connecting to host ::1")) << Dump();
    session->Close();
  }
}

}  // namespace
