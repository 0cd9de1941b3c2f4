/*
 * Checks that passwords of servers and reserve servers reach the files as references to a secret
 * store, while a table opened again gives back the readable text. The tests fill a record, save
 * it, read the raw bytes at fixed offsets and then reopen the table to compare both sides. Others
 * follow a reference through later saves, the backup and a store that has been moved away. The
 * last two tests are a pair: one starts a private D-Bus session with a keyring, adds a server
 * through the command-line program and runs this same binary again for the other.
 */
#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include "platform/SecretStore.h"
#include "servers/ReserveServers.h"
#include "tests/servers/ServersFixture.h"

namespace {

using Passwords = ServersDirTest;

// Offsets into the table file: a block of 1024 bytes stands before the first record, so that
// record's password lies at 1024 + 128 = 1152 and its proxy password at 1024 + 422 = 1446. They
// fit the first record only.
constexpr int kPasswordAt = 1024 + 128;
constexpr int kProxyPasswordAt = 1024 + 422;

TEST_F(Passwords, NeverReachAFileYetComeBackForTheSession) {
  OpenTables();
  SERVER s = NewServerRecord(0, true);
  CopyField(s.UserId, std::string("reader"));
  CopyField(s.Password, std::string("S3cret-Login-Pw"));
  CopyField(s.ProxyPassword, std::string("Pr0xy-Pass-Word"));
  ASSERT_GE(servers->AddServer(s), 0);
  CloseTables();

  EXPECT_TRUE(FilesContaining("S3cret-Login-Pw").isEmpty());
  EXPECT_TRUE(FilesContaining("Pr0xy-Pass-Word").isEmpty());
  const QByteArray file = ReadAll("FILES/SERVERS.DAT");
  EXPECT_TRUE(platform::IsSecretReference(file.constData() + kPasswordAt));
  EXPECT_TRUE(platform::IsSecretReference(file.constData() + kProxyPasswordAt));

  // What a session reads from the table it finds in memory.
  OpenTables();
  const SERVER* back = servers->FindServer(0x40000000);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(FieldText(back->Password), "S3cret-Login-Pw");
  EXPECT_EQ(FieldText(back->ProxyPassword), "Pr0xy-Pass-Word");
  EXPECT_EQ(FieldText(back->UserId), "reader");
}

TEST_F(Passwords, PlainTextOfAnOlderFileIsAcceptedAndProtectedAtTheNextSave) {
  QByteArray img(2048, '\0');
  Put32(img, 0, 0xFADEC0DE);
  Put32(img, 4, 256);
  Put32(img, 8, 1);
  Put32(img, 12, 0x20000000);
  Put32(img, 1024, 0x40000000);
  PutText(img, 1024 + 4, "old.server");
  Put32(img, 1024 + 88, kServerLoginRequired);
  PutText(img, kPasswordAt, "Clear-Old-Pass");
  PutText(img, kProxyPasswordAt, "Clear-Proxy");
  Put16(img, 1024 + 322, 1);
  WriteAll("FILES/SERVERS.DAT", img);
  // Opening alone has to replace the clear text, since the test changes nothing before it searches
  // the files.
  OpenTables();
  EXPECT_EQ(FieldText(servers->FindServer(0x40000000)->Password), "Clear-Old-Pass");
  // Neither the new file nor its backup keeps the clear text.
  EXPECT_TRUE(FilesContaining("Clear-Old-Pass").isEmpty());
  EXPECT_TRUE(FilesContaining("Clear-Proxy").isEmpty());
  CloseTables();
  OpenTables();
  EXPECT_EQ(FieldText(servers->FindServer(0x40000000)->Password), "Clear-Old-Pass");
  EXPECT_EQ(FieldText(servers->FindServer(0x40000000)->ProxyPassword), "Clear-Proxy");
}

// A secret is dropped when the table and its backup have both stopped naming it. Replacing
// first-pw leaves the second reference in the table and the first in the backup. The next save
// brings the second reference into the backup too, and only then is first-pw gone.
TEST_F(Passwords, OldSecretsAreDroppedOnceNeitherGenerationNamesThem) {
  OpenTables();
  SERVER s = NewServerRecord(0, true);
  CopyField(s.Password, std::string("first-pw"));
  servers->AddServer(s);
  const std::string first = GetText(ReadAll("FILES/SERVERS.DAT"), kPasswordAt, 32);
  ASSERT_TRUE(platform::IsSecretReference(first.c_str()));

  // Saves that keep the password keep its reference.
  servers->RecordLookup(0x40000000, 1);
  EXPECT_EQ(GetText(ReadAll("FILES/SERVERS.DAT"), kPasswordAt, 32), first);

  SERVER changed = *servers->FindServer(0x40000000);
  CopyField(changed.Password, std::string("second-pw"));
  servers->ReplaceServer(changed);
  const std::string second = GetText(ReadAll("FILES/SERVERS.DAT"), kPasswordAt, 32);
  EXPECT_NE(second, first);
  // The backup still names the first one, which therefore stays.
  EXPECT_EQ(GetText(ReadAll("FILES/SERVERS.BAK"), kPasswordAt, 32), first);
  std::string secret;
  EXPECT_TRUE(platform::LookupSecret(first, secret));
  EXPECT_EQ(secret, "first-pw");
  // This call brings no new password. It is made for its save, which pushes the first reference
  // out of the backup.
  servers->RecordLookup(0x40000000, 2);
  EXPECT_FALSE(platform::LookupSecret(first, secret));
  EXPECT_TRUE(platform::LookupSecret(second, secret));
  EXPECT_EQ(secret, "second-pw");

  // A password taken away leaves no reference behind.
  changed = *servers->FindServer(0x40000000);
  CopyField(changed.Password, std::string());
  servers->ReplaceServer(changed);
  // Two saves are needed again: ReplaceServer empties the field in the table, and this one clears
  // the backup as well.
  servers->RecordLookup(0x40000000, 3);
  EXPECT_EQ(GetText(ReadAll("FILES/SERVERS.DAT"), kPasswordAt, 32), "");
  EXPECT_FALSE(platform::LookupSecret(second, secret));
}

TEST_F(Passwords, AReferenceThatCannotBeResolvedIsKeptRatherThanLost) {
  OpenTables();
  SERVER s = NewServerRecord(0, true);
  CopyField(s.Password, std::string("kept-pw"));
  servers->AddServer(s);
  CloseTables();
  const std::string reference = GetText(ReadAll("FILES/SERVERS.DAT"), kPasswordAt, 32);
  const QByteArray store = ReadAll("SECRETS.DAT");
  // Shows that the secret is kept in SECRETS.DAT here; otherwise moving that file away would prove
  // nothing.
  ASSERT_FALSE(store.isEmpty());
  QFile::rename("SECRETS.DAT", "SECRETS.AWAY");
  OpenTables();
  EXPECT_EQ(FieldText(servers->FindServer(0x40000000)->Password), "");
  // Saves the record while its password reads as empty. Writing that empty value back would cut
  // the link to the stored secret, so the old reference must still be in the file afterwards.
  servers->RecordLookup(0x40000000, 9);
  CloseTables();
  EXPECT_EQ(GetText(ReadAll("FILES/SERVERS.DAT"), kPasswordAt, 32), reference);
  // QFile::rename does not overwrite an existing file, so a SECRETS.DAT made in the meantime has
  // to go before the original can return.
  QFile::remove("SECRETS.DAT");
  QFile::rename("SECRETS.AWAY", "SECRETS.DAT");
  OpenTables();
  EXPECT_EQ(FieldText(servers->FindServer(0x40000000)->Password), "kept-pw");
}

TEST_F(Passwords, ReserveRecordsAreProtectedTheSameWay) {
  {
    CReserve reserve;
    reserve.LoadReserve();
    SERVER s = NewServerRecord(0, false);
    CopyField(s.Name, std::string("reserve.example.com"));
    CopyField(s.Password, std::string("Reserve-Pw"));
    // FindReserve with kAnyReserveKey passes over records that are not usable, so the lookup below
    // needs this flag.
    s.Flags = kServerUsable;
    reserve.AddReserve(s, true);
    ASSERT_EQ(reserve.SaveReserve(), 0);
  }
  EXPECT_TRUE(FilesContaining("Reserve-Pw").isEmpty());
  auto copy = FindReserve(kAnyReserveKey, false, false);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(FieldText(copy->Password), "Reserve-Pw");
  CReserve reserve;
  reserve.LoadReserve();
  EXPECT_EQ(FieldText(reserve.At(0)->Password), "Reserve-Pw");
}

// ---- with the desktop keyring ------------------------------------------------

// Runs inside the keyring session below: the data directory a quorvel-cli
// "server add --password-stdin" just wrote.
TEST(ServerPasswordKeyringChild, TheKeyringHoldsThePassword) {
  // The parent test below sets this variable. In an ordinary run it is empty and the test skips
  // itself.
  const QByteArray data = qgetenv("QUORVEL_SERVERS_KEYRING_DATA");
  if (data.isEmpty()) GTEST_SKIP() << "runs only inside the keyring session of ServerPasswordKeyring";
  ASSERT_TRUE(QDir::setCurrent(QString::fromLocal8Bit(data)));
  platform::ScopedScriptedUi ui;
  CConfig config;
  SetTheConfig(&config);
  {
    CServers servers;
    const SERVER* s = servers.FindServer(0x40000000);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(FieldText(s->Password), "Keyring-Login-Pw");
    EXPECT_EQ(FieldText(s->UserId), "reader");
  }
  // config is a local object, so the global pointer is cleared before it goes, and after the inner
  // block has destroyed the CServers made while it was set.
  SetTheConfig(nullptr);
  QFile in("FILES/SERVERS.DAT");
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  const QByteArray file = in.readAll();
  EXPECT_TRUE(platform::IsSecretReference(file.constData() + kPasswordAt));
  EXPECT_EQ(file[kPasswordAt + 1], 'K');  // the keyring's letter
  EXPECT_FALSE(QFile::exists("SECRETS.DAT"));
}

TEST(ServerPasswordKeyring, CliAddStoresThePasswordInTheKeyring) {
  for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon", "dbus-send"})
    if (QStandardPaths::findExecutable(tool).isEmpty())
      GTEST_SKIP() << tool << " missing (scripts/setup.sh --test installs the keyring)";
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QDir().mkpath(home.path() + "/run");
  QFile::setPermissions(home.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home.path());
  env.insert("XDG_RUNTIME_DIR", home.path() + "/run");
  env.insert("XDG_CONFIG_HOME", home.path() + "/config");
  env.insert("XDG_DATA_HOME", home.path() + "/share");
  env.insert("QUORVEL_SERVERS_KEYRING_DATA", home.path() + "/data");
  // Inherited settings are removed so that the child cannot reach the desktop's own bus;
  // dbus-run-session sets a new bus address.
  env.remove("QUORVEL_SECRET_STORE");
  env.remove("DBUS_SESSION_BUS_ADDRESS");
  env.remove("DISPLAY");
  // In the script $0 is this test binary and $1 the command-line program, because sh -c numbers
  // the arguments after the script from 0. The loop asks up to 100 times, 0.1 seconds apart,
  // whether the secrets service has its name on the bus. Exit code 3 means the keyring did not
  // start, 5 that adding the server failed. The final exec makes the exit code of the test binary
  // that of the script.
  const QString script =
      "printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 3; "
      "for i in $(seq 100); do dbus-send --session --print-reply --dest=org.freedesktop.DBus "
      "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets "
      "| grep -q true && break; sleep 0.1; done; "
      "printf 'Keyring-Login-Pw\\n' | \"$1\" --data-dir \"$QUORVEL_SERVERS_KEYRING_DATA\" server add "
      "news.example.com --user reader --password-stdin || exit 5; "
      "exec \"$0\" --gtest_filter=ServerPasswordKeyringChild.*";
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start("dbus-run-session", {"--", "sh", "-c", script, QCoreApplication::applicationFilePath(), QUORVEL_CLI});
  ASSERT_TRUE(p.waitForFinished(120000));
  const QString output = QString::fromLocal8Bit(p.readAll());
  EXPECT_EQ(p.exitCode(), 0) << output.toStdString();
  // The exit code is not enough: a child that skips itself also ends with 0, but then reports 0
  // passed tests.
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

}  // namespace
