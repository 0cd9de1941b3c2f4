// Refused certificates wait for the user's next command, which asks once
// per server and certificate and pins the certificate on Yes.
#include <gtest/gtest.h>

#include "comm/CertificateTrust.h"
#include "tests/servers/ServersFixture.h"

namespace {

// Thirty-two colon-separated hex pairs. The tests compare stored pins with NormalFingerprint of
// this text, so the table need not keep the same spelling.
const char* const kFingerprint =
    "60:89:EE:45:DA:55:3E:40:4B:1C:36:A2:32:03:2F:7F:DB:FB:4C:67:C6:0D:D2:D3:0A:7B:86:9D:76:38:9F:7C";

class CertificateTrustTest : public ServersDirTest {};

TEST_F(CertificateTrustTest, AskedOncePerServerAndCertificateAndPinnedOnYes) {
  OpenTables();
  const std::uint32_t key = AddServer("news.example.com:563");
  SERVERSECURITY security{};
  security.TlsMode = 1;
  servers->SetSecurity(key, security);

  platform::TlsPeer peer;
  peer.subject = "CN=news.example.com";
  peer.sha256 = kFingerprint;
  CertificateTrust trust;
  // The first two reports carry the same server key and fingerprint and merge into one entry. The
  // third carries a default TlsPeer, so it has no fingerprint to pin and adds nothing. Three calls
  // therefore leave one pending entry.
  trust.Report(key, "news.example.com", "TLS certificate refused: self-signed certificate", peer);
  trust.Report(key, "news.example.com", "TLS certificate refused: self-signed certificate", peer);
  trust.Report(key, "news.example.com", "handshake failed", platform::TlsPeer{});  // nothing to trust
  ASSERT_EQ(trust.Pending().size(), 1u);
  EXPECT_NE(CertificateTrust::Question(trust.Pending()[0]).find("SHA-256: " + std::string(kFingerprint)),
            std::string::npos);

  // The answer has to be queued before AskPending, which puts the question. AskPending gives 1
  // after this Yes and 0 after the No in the next test.
  ui.host.QueueBoxAnswer(platform::IdYes);
  EXPECT_EQ(trust.AskPending(*servers, *config), 1);
  EXPECT_EQ(PinText(servers->SecurityOf(key)), platform::NormalFingerprint(kFingerprint));
  // Pinning must leave the rest of the security record alone, here the TLS mode set above.
  EXPECT_EQ(servers->SecurityOf(key).TlsMode, 1);
  EXPECT_TRUE(trust.Pending().empty());

  // The same certificate again is not asked about again.
  trust.Report(key, "news.example.com", "TLS certificate refused: self-signed certificate", peer);
  EXPECT_TRUE(trust.Pending().empty());
}

TEST_F(CertificateTrustTest, AChangedPinnedCertificateIsAskedAboutAsAWarningAndNoKeepsThePin) {
  OpenTables();
  const std::uint32_t key = AddServer("news.example.com:563");
  SERVERSECURITY security{};
  security.TlsMode = 1;
  // The pin has to be in the record before SetSecurity hands it over. Without it the report below
  // would concern a server with no pin, and the checks for a changed certificate would mean
  // nothing.
  ASSERT_TRUE(SetPin(security, kFingerprint));
  servers->SetSecurity(key, security);

  // Only the fingerprint is set. It is enough to make the report pending, and it differs from the
  // pin.
  platform::TlsPeer other;
  other.sha256 = "AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99";
  CertificateTrust trust;
  trust.Report(key, "news.example.com", "TLS certificate refused: it is not the pinned certificate", other);
  ASSERT_EQ(trust.Pending().size(), 1u);
  EXPECT_TRUE(trust.Pending()[0].pinChanged);
  EXPECT_NE(CertificateTrust::Question(trust.Pending()[0]).find("NOT the one you trusted before"), std::string::npos);
  ui.host.QueueBoxAnswer(platform::IdNo);
  EXPECT_EQ(trust.AskPending(*servers, *config), 0);
  EXPECT_EQ(PinText(servers->SecurityOf(key)), platform::NormalFingerprint(kFingerprint));
}

}  // namespace
