/*
 * Sends mail files through SmtpMgr to scripted SMTP peers and checks the dialogue on the wire, the
 * result handed to the outbox and what stays queued. A test scripts its peer, calls Prepare with
 * the port, writes a file with MailFile and gives its number to QueueMail; the event loop then
 * does the rest. Failures fall into two groups: one that concerns a single mail is reported to the
 * outbox, while one that concerns the server stops all mail and leaves it queued without a result.
 * The last test does this over TLS and adds the user's decision about a refused certificate.
 */
#include "tests/comm/CommManagerFixture.h"

#include "comm/CertificateTrust.h"
#include "comm/OutboxLink.h"
#include "comm/SmtpManager.h"
#include "comm/SmtpSession.h"
#include "tests/support/RealPeers.h"
#include "tests/support/SmtpPeer.h"
#include "tests/support/TestCertificates.h"

namespace commtest {
namespace {

TEST(SmtpAddressTest, AddressesOfAHeaderValueInOrder) {
  struct Case {
    const char* value;
    std::vector<std::string> addresses;
  } cases[] = {
      {"plain@x.org, \"Some One\" <angle@x.org>", {"plain@x.org", "angle@x.org"}},
      {" x@y.org (The Comment), z@w.org", {"x@y.org", "z@w.org"}},
      {"Name <a@b.c>,,  d@e.f", {"a@b.c", "d@e.f"}},
      {"   ", {}},
  };
  for (const Case& c : cases) {
    const char* p = c.value;
    std::vector<std::string> got;
    for (std::string a = NextMailAddress(p); !a.empty(); a = NextMailAddress(p)) got.push_back(a);
    EXPECT_EQ(got, c.addresses) << c.value;
  }
  EXPECT_EQ(HeloDomain("me@example.org"), "example.org");
  // Without an @ the whole address is used, which is what the "HELO localuser" test further down
  // relies on.
  EXPECT_EQ(HeloDomain("localuser"), "localuser");
}

class SmtpFixture : public CommFixture {
protected:
  void Prepare(int port, const char* address = "me@example.org") {
    CopyField(config->Record().EmailAddress, address);
    CopyField(config->Record().SmtpServer, "127.0.0.1:" + std::to_string(port));
    Start();
    smtp = std::make_unique<SmtpMgr>();
  }
  // Writes a mail in the form of a queued post file, whose first line is an IHAVE line, and
  // returns the number by which QueueMail finds it.
  long MailFile(const std::vector<std::string>& lines) {
    const long number = config->AllocateFileNumber();
    CFileIO f;
    EXPECT_EQ(f.Open(MakeNumberedFileName("FILES", number, "PST", 'F'), CreateWrite), 0);
    for (const auto& l : lines) f.WriteLine(l);
    f.Close();
    return number;
  }
  void TearDown() override {
    // The manager goes first, while the things CommFixture set up for it still exist.
    smtp.reset();
    CommFixture::TearDown();
  }
  // The start of a dialogue that goes well. Tests append their own steps, beginning with the RSET
  // that comes before each mail.
  static std::vector<testpeers::PeerStep> Opening(const char* helo = "HELO example.org\r\n") {
    return {Send("220 mail ready\r\n"), Await(helo), Send("250 hello\r\n")};
  }
  std::unique_ptr<SmtpMgr> smtp;
};

TEST_F(SmtpFixture, RecipientsOfToCcAndBccInOrderAndDataWithoutBcc) {
  ScriptedPeer peer;
  auto script = Opening();
  script.insert(script.end(),
                {Await("RSET\r\n"), Send("250 ok\r\n"), Await("MAIL From: <me@example.org>\r\n"), Send("250 ok\r\n"),
                 Await("RCPT To: <plain@x.org>\r\n"), Send("250 ok\r\n"), Await("RCPT To: <angle@x.org>\r\n"),
                 Send("251 ok\r\n"), Await("RCPT To: <hid@x.org>\r\n"), Send("250 ok\r\n"), Await("DATA\r\n"),
                 Send("354 go ahead\r\n"), Await("..\r\nend\r\n.\r\n"), Send("250 queued as 1\r\n")});
  peer.AddScript(script);
  Prepare(peer.Port());
  const long number = MailFile({"IHAVE <m@x>", "From: me@example.org",
                                "To: plain@x.org, \"Some One\" <angle@x.org>", "BCC: hid@x.org", "Subject: hi", "",
                                ".", "end"});
  ASSERT_TRUE(smtp->QueueMail(static_cast<std::int32_t>(number), 5));
  ASSERT_TRUE(RunUntil([&] { return !outbox.results.empty(); })) << Log();
  EXPECT_EQ(outbox.results[0].ref, 5);
  EXPECT_EQ(outbox.results[0].destination, kEmailDestination);
  EXPECT_EQ(outbox.results[0].code, 250);
  const QByteArray sent = peer.Received();
  // Six is the length of "DATA" with its line end, so data begins with the first byte of the mail
  // itself.
  const QByteArray data = sent.mid(sent.indexOf("DATA\r\n") + 6);
  // Lower case is needed because the file spells the header "BCC".
  EXPECT_FALSE(data.toLower().contains("bcc")) << data.toStdString();
  // Starting with From also shows that the IHAVE line was dropped.
  EXPECT_TRUE(data.startsWith("From: me@example.org\r\nTo: plain@x.org")) << data.toStdString();
  EXPECT_FALSE(sent.contains("IHAVE"));
  // A delivered mail leaves the queue.
  EXPECT_FALSE(smtp->HasQueued());
}

TEST_F(SmtpFixture, FoldedRecipientHeadersGiveEveryAddressAndAFoldedBccGoesWhole) {
  ScriptedPeer peer;
  auto script = Opening();
  script.insert(script.end(), {Await("RSET\r\n"), Send("250 ok\r\n"), Await("MAIL From: <me@example.org>\r\n"),
                               Send("250 ok\r\n")});
  // The recipients are expected in the order of the file, across the folded lines: both of To,
  // both of Bcc, then Cc.
  for (const char* to : {"a@x.org", "b@x.org", "hid@x.org", "hid2@x.org", "c@x.org"})
    script.insert(script.end(), {Await(QByteArray("RCPT To: <") + to + ">\r\n"), Send("250 ok\r\n")});
  script.insert(script.end(), {Await("DATA\r\n"), Send("354 go ahead\r\n"), Await("\r\n.\r\n"), Send("250 queued\r\n")});
  peer.AddScript(script);
  Prepare(peer.Port());
  const long number = MailFile({"IHAVE <m@x>", "From: me@example.org", "To: a@x.org,", "\tb@x.org", "Bcc: hid@x.org,",
                                "  hid2@x.org", "Cc: c@x.org", "Subject: hi", "", "body"});
  ASSERT_TRUE(smtp->QueueMail(static_cast<std::int32_t>(number), 5));
  ASSERT_TRUE(RunUntil([&] { return !outbox.results.empty(); })) << Log();
  EXPECT_EQ(outbox.results[0].code, 250) << peer.Received().toStdString();
  const QByteArray sent = peer.Received();
  const QByteArray data = sent.mid(sent.indexOf("DATA\r\n") + 6);
  // "hid" covers both hidden addresses, so a continuation line left behind when its Bcc line was
  // removed would be found.
  EXPECT_FALSE(data.contains("hid")) << data.toStdString();
  // The folding of the To header is kept as written, tab included.
  EXPECT_TRUE(data.startsWith("From: me@example.org\r\nTo: a@x.org,\r\n\tb@x.org\r\nCc: c@x.org\r\nSubject: hi\r\n\r\nbody\r\n"))
      << data.toStdString();
}

TEST_F(SmtpFixture, AMailWithoutRecipientsIsReportedWithCodeTwoAndNoData) {
  ScriptedPeer peer;
  auto script = Opening("HELO localuser\r\n");
  // The missing recipients show only after MAIL From has been accepted, so the script has to
  // answer that far.
  script.insert(script.end(), {Await("RSET\r\n"), Send("250 ok\r\n"), Await("MAIL From: <localuser>\r\n"),
                               Send("250 ok\r\n")});
  peer.AddScript(script);
  Prepare(peer.Port(), "localuser");
  const long number = MailFile({"IHAVE <m@x>", "From: me", "Subject: nobody", "", "body"});
  ASSERT_TRUE(smtp->QueueMail(static_cast<std::int32_t>(number), 6));
  ASSERT_TRUE(RunUntil([&] { return !outbox.results.empty(); })) << Log();
  // 2 isn't a reply of the server but the program's own code, and the line is its own text as
  // well.
  EXPECT_EQ(outbox.results[0].code, 2);
  EXPECT_EQ(outbox.results[0].line, "No destinations for EMail");
  EXPECT_FALSE(peer.Received().contains("DATA"));
}

TEST_F(SmtpFixture, ARefusedRecipientFailsOnlyThatMailAndTheNextStartsWithRset) {
  ScriptedPeer peer;
  auto script = Opening();
  script.insert(script.end(),
                {Await("RSET\r\n"), Send("250 ok\r\n"), Await("MAIL From: <me@example.org>\r\n"), Send("250 ok\r\n"),
                 Await("RCPT To: <bad@x.org>\r\n"), Send("550 no such user\r\n"), Await("RSET\r\n"), Send("250 ok\r\n"),
                 Await("MAIL From: <me@example.org>\r\n"), Send("250 ok\r\n"), Await("RCPT To: <good@x.org>\r\n"),
                 Send("250 ok\r\n"), Await("DATA\r\n"), Send("354 go\r\n"), Await("\r\nsecond\r\n.\r\n"),
                 Send("250 queued\r\n")});
  peer.AddScript(script);
  Prepare(peer.Port());
  const long first = MailFile({"IHAVE <1@x>", "To: bad@x.org", "", "first"});
  const long second = MailFile({"IHAVE <2@x>", "Cc: good@x.org", "", "second"});
  ASSERT_TRUE(smtp->QueueMail(static_cast<std::int32_t>(first), 1));
  ASSERT_TRUE(smtp->QueueMail(static_cast<std::int32_t>(second), 2));
  ASSERT_TRUE(RunUntil([&] { return outbox.results.size() == 2; })) << Log();
  EXPECT_EQ(outbox.results[0].ref, 1);
  // The outbox gets the server's own code for the refused mail, and the second mail has its
  // separate result.
  EXPECT_EQ(outbox.results[0].code, 550);
  EXPECT_EQ(outbox.results[1].ref, 2);
  EXPECT_EQ(outbox.results[1].code, 250);
}

TEST_F(SmtpFixture, AMailQueuedRightAfterADisconnectGoesOutOnTheNextConnection) {
  ScriptedPeer peer;
  // One script for each connection. Each awaits its own body, so a first mail sent again on the
  // second connection wouldn't get through the script.
  for (const char* body : {"\r\nfirst\r\n.\r\n", "\r\nsecond\r\n.\r\n"}) {
    auto script = Opening();
    script.insert(script.end(), {Await("RSET\r\n"), Send("250 ok\r\n"), Await("MAIL From: <me@example.org>\r\n"),
                                 Send("250 ok\r\n"), Await("RCPT To: <a@x.org>\r\n"), Send("250 ok\r\n"),
                                 Await("DATA\r\n"), Send("354 go\r\n"), Await(body), Send("250 queued\r\n")});
    peer.AddScript(script);
  }
  Prepare(peer.Port());
  const long first = MailFile({"IHAVE <1@x>", "To: a@x.org", "", "first"});
  ASSERT_TRUE(smtp->QueueMail(static_cast<std::int32_t>(first), 1));
  ASSERT_TRUE(RunUntil([&] { return outbox.results.size() == 1; })) << Log();
  // What the ended connection had posted must not reach the next one.
  smtp->Disconnect(false);
  const long second = MailFile({"IHAVE <2@x>", "To: a@x.org", "", "second"});
  ASSERT_TRUE(smtp->QueueMail(static_cast<std::int32_t>(second), 2));
  ASSERT_TRUE(RunUntil([&] { return outbox.results.size() == 2; })) << Log();
  EXPECT_EQ(outbox.results[1].ref, 2);
  EXPECT_EQ(outbox.results[1].code, 250);
  EXPECT_FALSE(Logged("Connect state error")) << Log();
}

TEST_F(SmtpFixture, ARefusedHeloStopsMailForTheRun) {
  ScriptedPeer peer;
  // After the refusal the client still says goodbye properly: the script waits for QUIT before it
  // closes.
  peer.AddScript({Send("220 mail ready\r\n"), Await("HELO example.org\r\n"), Send("501 go away\r\n"),
                  Await("QUIT\r\n"), Send("221 bye\r\n"), Close()});
  Prepare(peer.Port());
  const long number = MailFile({"IHAVE <1@x>", "To: a@x.org", "", "x"});
  ASSERT_TRUE(smtp->QueueMail(static_cast<std::int32_t>(number), 1));
  ASSERT_TRUE(RunUntil([&] { return smtp->Stopped() && smtp->Step() == SmtpMgr::kOff; })) << Log();
  // The refusal concerns the connection and not this mail, so nothing is reported as failed.
  EXPECT_TRUE(outbox.results.empty());
  EXPECT_TRUE(smtp->HasQueued());  // it waits for the next run
  // Stopped means no further attempt in this run, although a mail is waiting.
  EXPECT_EQ(peer.Connections(), 1);
}

TEST_F(SmtpFixture, ARefusedConnectionStopsMailForTheRunAndTheMailWaits) {
  // A free port has no listener, so the connection is refused at once.
  Prepare(testpeers::FreePort());
  const long number = MailFile({"IHAVE <1@x>", "To: a@x.org", "", "x"});
  ASSERT_TRUE(smtp->QueueMail(static_cast<std::int32_t>(number), 1));
  ASSERT_TRUE(RunUntil([&] { return smtp->Stopped() && smtp->Step() == SmtpMgr::kOff; })) << Log();
  // Five rounds of 20 ms give a wrongly scheduled second attempt the time to show up in the log
  // count below.
  for (int i = 0; i < 5; ++i) RunUntil([] { return false; }, 20);
  EXPECT_EQ(LoggedCount("Connection refused by remote"), 1) << Log();
  EXPECT_TRUE(outbox.results.empty());
  EXPECT_TRUE(smtp->HasQueued());
  // The next run tries again.
  smtp->Disconnect(false);
  // Disconnect lifts the stop but leaves the queue alone, so the mail needs no second QueueMail.
  EXPECT_FALSE(smtp->Stopped());
  EXPECT_TRUE(smtp->HasQueued());
}

TEST_F(SmtpFixture, AServerThatKeepsGreetingWithARefusalIsGivenUpOn) {
  ScriptedPeer peer;
  peer.AddScript({Send("554 not today\r\n")});
  Prepare(peer.Port());
  const long number = MailFile({"IHAVE <1@x>", "To: a@x.org", "", "x"});
  ASSERT_TRUE(smtp->QueueMail(static_cast<std::int32_t>(number), 1));
  ASSERT_TRUE(RunUntil([&] { return smtp->Stopped() && smtp->Step() == SmtpMgr::kOff; })) << Log();
  for (int i = 0; i < 5; ++i) RunUntil([] { return false; }, 20);
  // Unlike a refused connection, a refusing greeting is tried again: the first attempt and five
  // more, after which mail stops for the run.
  EXPECT_EQ(peer.Connections(), 6);
  EXPECT_TRUE(outbox.results.empty());
  EXPECT_TRUE(smtp->HasQueued());
}

TEST_F(SmtpFixture, TickleInjectsATimeOutThatStopsMailForTheRun) {
  ScriptedPeer peer;
  peer.AddScript({});  // accepts and says nothing
  Prepare(peer.Port());
  const long number = MailFile({"IHAVE <1@x>", "To: a@x.org", "", "x"});
  ASSERT_TRUE(smtp->QueueMail(static_cast<std::int32_t>(number), 1));
  // The connection has to be up before Tickle is called, as the time-out is meant to hit a session
  // that waits for its greeting.
  ASSERT_TRUE(RunUntil([&] { return peer.Connections() == 1 && Logged("Connection established"); })) << Log();
  smtp->Tickle(4, false);
  ASSERT_TRUE(RunUntil([&] { return smtp->Stopped() && smtp->Step() == SmtpMgr::kOff; })) << Log();
  EXPECT_TRUE(Logged("read timed out"));
  EXPECT_TRUE(smtp->HasQueued());
}


// A self-signed certificate stops the mail; the refusal waits for the
// user's question, whose Yes pins it in the configuration and sends the
// waiting mail. Another certificate later is refused as a changed pin,
// asked about as a warning, and No keeps the pin.
TEST_F(SmtpFixture, ARefusedCertificateIsOfferedForTrustAndYesSendsTheWaitingMail) {
  QUORVEL_REQUIRE_PEER(testpeers::SmtpPeerMissing());
  testpeers::TestCa ca;
  ASSERT_EQ(ca.Error(), "");
  // Both certificates carry the same names, so a refusal can't be due to the host name. They
  // differ in the signer: one signed itself, the other comes from the test's CA.
  const testpeers::CertificateFiles self = ca.SelfSigned("localhost", "DNS:localhost,IP:127.0.0.1");
  const testpeers::CertificateFiles issued = ca.Issue("localhost", "DNS:localhost,IP:127.0.0.1");
  ASSERT_FALSE(self.sha256.empty() || issued.sha256.empty()) << ca.Error();
  // With the CA as trust store the issued certificate would pass on its signature; only the pin
  // can refuse it later.
  testpeers::ScopedTrustStore trust(ca.CaFile());
  testpeers::SmtpPeer peer;
  std::string error;
  ASSERT_TRUE(peer.Start(error, testpeers::SmtpPeer::kStartTls, self.cert, self.key)) << error;
  config->Record().SmtpTlsMode = 2;
  Prepare(peer.Port());
  const long number = MailFile({"IHAVE <1@x>", "From: me@example.org", "To: a@x.org", "Subject: sealed", "", "x"});
  ASSERT_TRUE(smtp->QueueMail(static_cast<std::int32_t>(number), 1));
  ASSERT_TRUE(RunUntil([&] { return smtp->Stopped() && smtp->Step() == SmtpMgr::kOff; })) << Log();
  EXPECT_TRUE(Logged("TLS certificate refused: self-signed certificate")) << Log();
  EXPECT_TRUE(peer.Messages().empty());
  // The refusal is kept for the question instead of interrupting the session, and the fingerprint
  // noted is the one the user would be agreeing to.
  ASSERT_EQ(RefusedCertificates().Pending().size(), 1u);
  EXPECT_EQ(RefusedCertificates().Pending()[0].server, kEmailDestination);
  EXPECT_EQ(RefusedCertificates().Pending()[0].peer.sha256, self.sha256);

  // The answer has to be queued before AskPending, which puts the question during the call. Its
  // result counts the certificates accepted: 1 after Yes, 0 after No.
  ui.host.QueueBoxAnswer(platform::IdYes);
  EXPECT_EQ(RefusedCertificates().AskPending(*servers, *config), 1);
  EXPECT_EQ(platform::FormatFingerprint(config->Record().SmtpPinnedSha256), self.sha256);
  // The mail isn't queued again; accepting the certificate is enough to lift the stop and send it.
  ASSERT_TRUE(RunUntil([&] { return !outbox.results.empty(); })) << Log();
  EXPECT_EQ(outbox.results[0].code, 250) << Log();
  ASSERT_EQ(peer.Messages().size(), 1u);
  EXPECT_NE(peer.Messages()[0].data.find("Subject: sealed"), std::string::npos);

  // The server's certificate changes (one the CA signed): the pin refuses it loudly.
  smtp->Disconnect(false);
  RunUntil([] { return false; }, 100);  // what the ended run had posted
  testpeers::SmtpPeer changed;
  ASSERT_TRUE(changed.Start(error, testpeers::SmtpPeer::kStartTls, issued.cert, issued.key)) << error;
  // The new peer listens on another port, so the address changes with it, while the pin in the
  // configuration stays the old one.
  CopyField(config->Record().SmtpServer, "127.0.0.1:" + std::to_string(changed.Port()));
  const long next = MailFile({"IHAVE <2@x>", "From: me@example.org", "To: a@x.org", "", "y"});
  ASSERT_TRUE(smtp->QueueMail(static_cast<std::int32_t>(next), 2));
  ASSERT_TRUE(RunUntil([&] { return smtp->Stopped() && smtp->Step() == SmtpMgr::kOff; })) << Log();
  EXPECT_TRUE(Logged("it is not the pinned certificate")) << Log();
  // Exactly one entry: the question already answered must not still be pending.
  ASSERT_EQ(RefusedCertificates().Pending().size(), 1u);
  EXPECT_TRUE(RefusedCertificates().Pending()[0].pinChanged);
  ui.host.QueueBoxAnswer(platform::IdNo);
  EXPECT_EQ(RefusedCertificates().AskPending(*servers, *config), 0);
  ASSERT_FALSE(ui.host.asked.empty());
  EXPECT_NE(ui.host.asked.back().text.find("NOT the one you trusted before"), std::string::npos);
  // After No the old pin stands, so the changed certificate remains refused and the second peer
  // gets no mail.
  EXPECT_EQ(platform::FormatFingerprint(config->Record().SmtpPinnedSha256), self.sha256);
  EXPECT_TRUE(changed.Messages().empty());
}

}  // namespace
}  // namespace commtest
