/*
 * Checks that passwords are replaced by references and that their clear text does not stay in the
 * configuration files. The first tests call the platform functions directly; the middle ones go
 * through CConfig and then search the files on disk for the text. The keyring tests start this
 * same test program again inside a private session bus, filtered down to SecretKeyringChild, and
 * pass the expected store in QUORVEL_KEYRING_CHILD. The child's exit code and printed summary
 * decide the result in the parent.
 */
#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include "foundation/Config.h"
#include "platform/SecretStore.h"
#include "tests/foundation/ConfigFixture.h"

namespace {

using SecretFile = ConfigDirTest;

TEST(SecretReference, OnlyTheMarkerLetterAndTwentyFourHexDigitsCount) {
  // The marker byte is a literal of its own because a hex escape takes in every hex digit that
  // follows: "\x01F" would be the single byte 0x1F. The result is 1 + 1 + 24 = 26 characters.
  const std::string ok = std::string("\x01") + "F" + std::string(24, 'a');
  struct Case {
    std::string field;
    bool reference;
  };
  const std::vector<Case> cases = {
      {ok, true},
      {std::string("\x01") + "K" + "0123456789abcdef01234567", true},
      {std::string("\x01") + "X" + std::string(24, 'a'), false},  // unknown store
      {std::string("\x01") + "F" + std::string(23, 'a'), false},  // short
      {ok + "0", false},                                          // long
      {std::string("\x01") + "F" + std::string(23, 'a') + "G", false},
      {"hunter2", false},
      {"", false},
  };
  for (const auto& k : cases) EXPECT_EQ(platform::IsSecretReference(k.field.c_str()), k.reference) << k.field;
  EXPECT_FALSE(platform::IsSecretReference(nullptr));
}

TEST_F(SecretFile, RoundTripKeepsTheSecretOutOfTheFiles) {
  ASSERT_EQ(platform::SecretStoreKind(), "file");
  const std::string secret = "pa55-w0rd with spaces";
  const std::string ref = platform::StoreSecret("test", secret);
  ASSERT_EQ(ref.size(), platform::kSecretReferenceLength);
  EXPECT_TRUE(platform::IsSecretReference(ref.c_str()));
  std::string back;
  ASSERT_TRUE(platform::LookupSecret(ref, back));
  EXPECT_EQ(back, secret);

  // 0600 leaves reading and writing to the owner alone. Mode gives -1 for a file it cannot stat,
  // so a missing file fails here too.
  EXPECT_EQ(Mode("SECRETS.DAT"), 0600);
  EXPECT_EQ(Mode(QString::fromStdString(KeyFile())), 0600);
  EXPECT_TRUE(FilesContaining(root.path(), QByteArray::fromStdString(secret)).isEmpty());

  // Two secrets live side by side; forgetting one leaves the other.
  const std::string other = platform::StoreSecret("test", "second");
  platform::ForgetSecret(ref);
  EXPECT_FALSE(platform::LookupSecret(ref, back));
  ASSERT_TRUE(platform::LookupSecret(other, back));
  EXPECT_EQ(back, "second");
  EXPECT_TRUE(platform::StoreSecret("test", "").empty());
}

TEST_F(SecretFile, AlteredEntryOrLostKeyIsRefused) {
  const std::string ref = platform::StoreSecret("test", "abcdefgh");
  QByteArray store = ReadAll("SECRETS.DAT");
  const QList<QByteArray> parts = store.trimmed().split(' ');
  ASSERT_EQ(parts.size(), 4);
  QByteArray cipher = parts[2];
  // '0' becomes '1' and any other character becomes '0', so the text changes in every case while
  // its length and the four parts stay as they were.
  cipher[0] = cipher[0] == '0' ? '1' : '0';
  WriteAll("SECRETS.DAT", parts[0] + ' ' + parts[1] + ' ' + cipher + ' ' + parts[3] + '\n');
  std::string back;
  EXPECT_FALSE(platform::LookupSecret(ref, back));

  // With the original bytes back the lookup works again. That ties the refusal above to the one
  // changed character, and the next one to the missing key file.
  WriteAll("SECRETS.DAT", store);
  ASSERT_TRUE(platform::LookupSecret(ref, back));
  ASSERT_TRUE(QFile::remove(QString::fromStdString(KeyFile())));
  EXPECT_FALSE(platform::LookupSecret(ref, back));
}

TEST_F(SecretFile, FieldsHoldReferencesAndAcceptOlderClearText) {
  char field[32] = "legacy-clear";
  std::string secret;
  ASSERT_TRUE(platform::ResolveSecretField(field, sizeof field, secret));
  EXPECT_EQ(secret, "legacy-clear");

  ASSERT_TRUE(platform::ProtectSecretField(field, sizeof field, "test", "new-secret"));
  EXPECT_TRUE(platform::IsSecretReference(field));
  const std::string first(field);
  ASSERT_TRUE(platform::ResolveSecretField(field, sizeof field, secret));
  EXPECT_EQ(secret, "new-secret");

  // Replacing forgets the old secret; an empty one clears the field.
  ASSERT_TRUE(platform::ProtectSecretField(field, sizeof field, "test", "newer"));
  EXPECT_FALSE(platform::LookupSecret(first, secret));
  const std::string second(field);
  ASSERT_TRUE(platform::ProtectSecretField(field, sizeof field, "test", ""));
  // All 32 bytes are compared, not just the text up to the first null, so a remainder of the old
  // reference would show.
  EXPECT_EQ(std::string(field, sizeof field), std::string(sizeof field, '\0'));
  EXPECT_FALSE(platform::LookupSecret(second, secret));
}

TEST_F(SecretFile, ProxyPasswordIsNeverWrittenInTheClear) {
  {
    CConfig config;
    ASSERT_EQ(config.SetProxyPassword("Pr0xy-Secret-1"), 0);
    ASSERT_EQ(config.SetProxyPassword("Pr0xy-Secret-2"), 0);
    std::string back;
    ASSERT_TRUE(config.GetProxyPassword(back));
    EXPECT_EQ(back, "Pr0xy-Secret-2");
    EXPECT_TRUE(platform::IsSecretReference(config.Record().ProxyPassword));
    EXPECT_EQ(config.SetProxyPassword(std::string(32, 'x')), 1);  // does not fit the field
  }
  // The first object has ended and the test never called Save, so what is read here was written by
  // SetProxyPassword or when the object went away.
  CConfig again;
  std::string back;
  ASSERT_TRUE(again.GetProxyPassword(back));
  EXPECT_EQ(back, "Pr0xy-Secret-2");
  EXPECT_TRUE(FilesContaining(root.path(), "Pr0xy-Secret").isEmpty())
      << FilesContaining(root.path(), "Pr0xy-Secret").join(", ").toStdString();
}

TEST_F(SecretFile, ClearPasswordOfAnOlderFileIsProtectedInBothGenerations) {
  QByteArray image = Image();
  PutText(image, 2292, "Clear-Old-Pass");
  WriteAll("CONFIGS.DAT", image);
  WriteAll("CONFIGS.BAK", image);
  {
    CConfig config;
    EXPECT_TRUE(config.IsChanged());
    std::string back;
    ASSERT_TRUE(config.GetProxyPassword(back));
    EXPECT_EQ(back, "Clear-Old-Pass");
    ASSERT_EQ(config.Save(), 0);
  }
  // Both files held the clear text at the start, so one Save has to deal with the record and its
  // backup.
  EXPECT_TRUE(FilesContaining(root.path(), "Clear-Old-Pass").isEmpty())
      << FilesContaining(root.path(), "Clear-Old-Pass").join(", ").toStdString();
  // The backup still names the password: restoring it loses nothing.
  WriteAll("CONFIGS.DAT", ReadAll("CONFIGS.BAK"));
  CConfig restored;
  std::string back;
  ASSERT_TRUE(restored.GetProxyPassword(back));
  EXPECT_EQ(back, "Clear-Old-Pass");
}

TEST_F(SecretFile, PasswordThatCannotBeProtectedIsNotSaved) {
  // No place for the key: the store cannot work.
  WriteAll(root.path() + "/config", "not a directory");
  CConfig config;
  EXPECT_EQ(config.SetProxyPassword("never-stored"), 1);
  EXPECT_EQ(config.Record().ProxyPassword[0], 0);

  QByteArray image = Image();
  PutText(image, 2292, "clear-and-stuck");
  WriteAll("CONFIGS.DAT", image);
  CConfig old;
  std::string back;
  ASSERT_TRUE(old.GetProxyPassword(back));
  EXPECT_EQ(back, "clear-and-stuck");  // usable for this run
  // The record on disk started out with the clear text. Save must still succeed, and afterwards
  // neither a new nor an old copy of the text may be left under root.
  old.MarkChanged();
  ASSERT_EQ(old.Save(), 0);
  EXPECT_TRUE(FilesContaining(root.path(), "clear-and-stuck").isEmpty())
      << FilesContaining(root.path(), "clear-and-stuck").join(", ").toStdString();
}

// ---------------------------------------------------------------- keyring

// Runs inside a private session bus started by the test below.
TEST(SecretKeyringChild, StoresInTheKeyring) {
  // The variable does two jobs: being set shows that RunChild started this process, and its value,
  // keyring or file, is the store to expect. In an ordinary run it is empty and the test skips.
  const QByteArray expect = qgetenv("QUORVEL_KEYRING_CHILD");
  if (expect.isEmpty()) GTEST_SKIP() << "runs only inside the keyring session of KeyringSession";
  QTemporaryDir dir;
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  // RunChild passes on the parent's environment, so a store choice inherited from there is removed
  // and the session itself decides.
  qunsetenv("QUORVEL_SECRET_STORE");
  ASSERT_EQ(platform::SecretStoreKind(), expect.toStdString());
  const std::string ref = platform::StoreSecret("proxy password", "Keyring-Secret");
  ASSERT_FALSE(ref.empty());
  std::string back;
  ASSERT_TRUE(platform::LookupSecret(ref, back));
  EXPECT_EQ(back, "Keyring-Secret");
  if (expect == "keyring") {
    EXPECT_EQ(ref[1], 'K');
    EXPECT_FALSE(QFile::exists("SECRETS.DAT"));
    // It really is the desktop keyring that holds it.
    QProcess tool;
    // substr(2) drops the marker and the store letter, which leaves the 24 hex digits that the
    // keyring entry has as its id.
    tool.start("secret-tool", {"lookup", "id", QString::fromStdString(ref.substr(2))});
    ASSERT_TRUE(tool.waitForFinished(20000));
    EXPECT_EQ(tool.readAllStandardOutput().trimmed(), "Keyring-Secret");
    platform::ForgetSecret(ref);
    EXPECT_FALSE(platform::LookupSecret(ref, back));
  } else {
    EXPECT_EQ(ref[1], 'F');
    EXPECT_TRUE(QFile::exists("SECRETS.DAT"));
  }
}

// Starts the child test under dbus-run-session with a home directory made for each test, so
// neither the bus nor the keyring of the user's desktop takes part.
class KeyringSession : public ::testing::Test {
protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable("dbus-run-session").isEmpty() ||
        QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty() ||
        QStandardPaths::findExecutable("secret-tool").isEmpty())
      GTEST_SKIP() << "dbus-run-session, gnome-keyring-daemon or secret-tool missing (scripts/setup.sh --test)";
    ASSERT_TRUE(home.isValid());
  }

  // The child test in a session bus; startKeyring runs an unlocked keyring.
  int RunChild(bool startKeyring, const char* expect, QString& output) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QDir().mkpath(home.path() + "/run");
    QFile::setPermissions(home.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert("HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", home.path() + "/run");
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_DATA_HOME", home.path() + "/share");
    env.insert("QUORVEL_KEYRING_CHILD", expect);
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.remove("DISPLAY");
    // The daemon takes its bus name a moment after it returns.
    const QString script =
        startKeyring ? "printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 3; "
                       "for i in $(seq 100); do dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                       "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets "
                       "| grep -q true && exec \"$0\" \"$@\"; sleep 0.1; done; exit 4"
                     : "exec \"$0\" \"$@\"";
    // The script ends with 3 if the daemon fails and with 4 if its bus name is still absent after
    // 100 tries, 0.1 s apart. Otherwise exec replaces the shell, so the exit code is the test
    // program's own.
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    // sh -c takes the first argument after the script as $0 and the rest as $@, so the exec in the
    // script starts this test program with its filter.
    p.start("dbus-run-session", {"--", "sh", "-c", script, QCoreApplication::applicationFilePath(),
                                 "--gtest_filter=SecretKeyringChild.*"});
    // After two minutes the child is killed and waited for, and -1 with output left as it was
    // tells the caller that no result came.
    if (!p.waitForFinished(120000)) {
      p.kill();
      p.waitForFinished();
      return -1;
    }
    output = QString::fromLocal8Bit(p.readAll());
    return p.exitCode();
  }

  QTemporaryDir home;
};

TEST_F(KeyringSession, UnlockedKeyringHoldsTheSecret) {
  QString output;
  EXPECT_EQ(RunChild(true, "keyring", output), 0) << output.toStdString();
  // Exit code 0 is not enough, since a skipped test ends with 0 too. The summary counts the test
  // as passed only if it really ran.
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST_F(KeyringSession, BusWithoutKeyringFallsBackWithoutWaiting) {
  QString output;
  EXPECT_EQ(RunChild(false, "file", output), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

}  // namespace
