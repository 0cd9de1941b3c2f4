// A server's TLS settings: kept in the record block's unused bytes, edited
// through the server edit model.
#include <gtest/gtest.h>

#include <QFile>

#include <cstring>

#include "servers/ServerEdit.h"
#include "servers/ServersDialog.h"
#include "platform/TlsStream.h"
#include "servers/ServerSecurity.h"
#include "tests/servers/ServersFixture.h"

namespace {

// 32 bytes as hex pairs with colons, 95 characters in all; the cuts in the last test count on this
// layout.
const char* const kPin = "60:89:EE:45:DA:55:3E:40:4B:1C:36:A2:32:03:2F:7F:DB:FB:4C:67:C6:0D:D2:D3:0A:7B:86:9D:76:38:9F:7C";

class ServerSecurityTest : public ServersDirTest {};

TEST_F(ServerSecurityTest, SettingsLiveAfterTheRecordInItsBlockAndSurviveAReload) {
  OpenTables();
  const std::uint32_t first = AddServer("news.example.com:563");
  const std::uint32_t second = AddServer("other.example.com");
  // Copied by value, since the tables are closed and opened again before the name is compared.
  const SERVER before = *servers->FindServer(first);
  SERVERSECURITY security{};
  security.TlsMode = 1;
  security.Flags = kSecurityCompress;
  ASSERT_TRUE(SetPin(security, kPin));
  ASSERT_TRUE(servers->SetSecurity(first, security));
  EXPECT_FALSE(servers->SetSecurity(0x80000001u, security));  // reserve servers have none
  // Closed before the file is read, so that the check sees what is on disk and not what the table
  // holds in memory.
  CloseTables();

  QFile file("FILES/SERVERS.DAT");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  // One leading block and one for each of the two servers. The first server's block therefore
  // starts at 1024.
  ASSERT_EQ(bytes.size(), 3 * 1024);
  // Within the settings the mode is byte 0, the flags byte 1, and the fingerprint starts at byte 4
  // with 0x60, its first pair.
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[1024 + kSecurityBlockOffset]), 1);
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[1024 + kSecurityBlockOffset + 1]), kSecurityCompress);
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[1024 + kSecurityBlockOffset + 4]), 0x60);
  // The record itself and the bytes between are as they were.
  for (int i = static_cast<int>(sizeof(SERVER)); i < kSecurityBlockOffset; ++i) EXPECT_EQ(bytes[1024 + i], 0) << i;

  OpenTables();
  EXPECT_EQ(std::memcmp(servers->FindServer(first)->Name, before.Name, sizeof before.Name), 0);
  EXPECT_EQ(servers->SecurityOf(first).TlsMode, 1);
  EXPECT_EQ(servers->SecurityOf(first).Flags, kSecurityCompress);
  EXPECT_EQ(PinText(servers->SecurityOf(first)), platform::NormalFingerprint(kPin));
  // The neighbour was never given settings and must read as mode 0 without a pin, which shows that
  // the write stayed within its own block.
  EXPECT_EQ(servers->SecurityOf(second).TlsMode, 0);
  EXPECT_FALSE(HasPin(servers->SecurityOf(second)));
}

TEST_F(ServerSecurityTest, TheEditModelShowsAndStoresThemAndRefusesABadFingerprint) {
  OpenTables();
  const std::uint32_t key = AddServer("news.example.com");
  SERVERSECURITY security{};
  security.TlsMode = 2;
  servers->SetSecurity(key, security);

  // Just the record is passed in, yet the model comes up with the mode that SetSecurity() stored
  // separately.
  ServerEditModel model(*servers->FindServer(key));
  EXPECT_EQ(model.tlsMode, 2);
  EXPECT_EQ(model.pinnedSha256, "");
  EXPECT_FALSE(model.compress);

  // Two bytes instead of 32: Ok() refuses the whole edit, and the same model is then corrected and
  // accepted.
  model.pinnedSha256 = "12:34";
  EXPECT_FALSE(model.Ok());
  EXPECT_TRUE(BoxShown("SHA-256 fingerprint"));

  model.pinnedSha256 = kPin;
  model.tlsMode = 1;
  model.compress = true;
  ASSERT_TRUE(model.Ok());
  // The settings come from SecurityResult() and are not part of Result(), so a caller has to store
  // both.
  EXPECT_EQ(model.SecurityResult().TlsMode, 1);
  EXPECT_EQ(model.SecurityResult().Flags, kSecurityCompress);
  EXPECT_EQ(PinText(model.SecurityResult()), platform::NormalFingerprint(kPin));
}

TEST_F(ServerSecurityTest, TheServersDialogStoresTheEditsSettingsWithTheRecord) {
  OpenTables();
  ServersDialogModel dialog(*servers);
  SERVERSECURITY security{};
  security.TlsMode = 2;
  ASSERT_TRUE(SetPin(security, kPin));
  // Queued before the call, because AddEdited() asks its question before it returns.
  Answer(platform::IdNo);  // no test of the new server
  const int slot = dialog.AddEdited(NewServerRecord(0, true), &security);
  ASSERT_GE(slot, 0);
  // The record went in with key 0, so the key is taken from the table afterwards.
  const std::uint32_t key = servers->ServerAt(slot, true)->Key;
  EXPECT_EQ(servers->SecurityOf(key).TlsMode, 2);
  // Only the mode changes; the pin in the same structure must come through the second store
  // intact.
  security.TlsMode = 1;
  SERVER record = *servers->FindServer(key);
  Answer(platform::IdNo);
  EXPECT_EQ(dialog.StoreEdited(record, &security), 0);
  EXPECT_EQ(servers->SecurityOf(key).TlsMode, 1);
  EXPECT_EQ(PinText(servers->SecurityOf(key)), platform::NormalFingerprint(kPin));
}

TEST(ServerSecurityWords, ModesAndFingerprints) {
  EXPECT_EQ(TlsModeFromWord("none"), 0);
  EXPECT_EQ(TlsModeFromWord("implicit"), 1);
  EXPECT_EQ(TlsModeFromWord("starttls"), 2);
  // An unknown word gives -1, which keeps it apart from mode 0 for "none".
  EXPECT_EQ(TlsModeFromWord("ssl"), -1);
  EXPECT_STREQ(TlsModeWord(2), "starttls");
  SERVERSECURITY s{};
  // Drops just the first colon, so a text with some colons and not others is accepted too.
  EXPECT_TRUE(SetPin(s, std::string(kPin).substr(0, 2) + std::string(kPin).substr(3)));  // colons are optional
  // A 33rd byte is refused, not cut off.
  EXPECT_FALSE(SetPin(s, std::string(kPin) + "00"));
  // The cut at 94 leaves the 7 of the last pair, so the text ends in 7ZZ.
  EXPECT_FALSE(SetPin(s, std::string(kPin).substr(0, 94) + "ZZ"));
  // An empty text is valid and removes the pin that the first call had set.
  EXPECT_TRUE(SetPin(s, ""));
  EXPECT_FALSE(HasPin(s));
}

}  // namespace
