/*
 * Runs the config and dump commands and compares their output with the bytes of CONFIGS.DAT. The
 * first tests cover how the file comes into being or is brought up to full size; the next ones
 * change fields and check that a refused change leaves the file alone. The rest cover the hidden
 * password, the dump format and a file too damaged to use. Fields are read at fixed offsets, so a
 * change of the record layout has to be followed here.
 */
#include <sys/stat.h>

#include <vector>

#include "tests/cli/ConfigCliFixture.h"

namespace {

TEST_F(ConfigCli, FirstRunCreatesAPrivateFileWithTheDefaults) {
  // Merely reading a setting creates the file when there is none.
  CliResult r = Run({"config", "get", "MaxSessions"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "6\n");
  const QByteArray file = ReadAll(File("CONFIGS.DAT"));
  ASSERT_EQ(file.size(), 4096);
  EXPECT_EQ(Get32(file, 0), 0xFADEC0D2u);
  EXPECT_EQ(Get32(file, 16), 6u);
  // Still to be configured in the desktop program.
  EXPECT_EQ(Get32(file, 8), 0x72C00000u);
  struct stat st{};
  ASSERT_EQ(::stat(QFile::encodeName(File("CONFIGS.DAT")).constData(), &st), 0);
  // Only the owner may read and write the file; the mask leaves just the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The same record the next time.
  r = Run({"config", "get", "InstanceNumber"});
  // The instance number must be read back from the file, not made anew on each run.
  EXPECT_EQ(r.out, std::to_string(Get32(file, 2120)) + "\n");
  EXPECT_EQ(ReadAll(File("CONFIGS.DAT")).mid(0, 32), file.mid(0, 32));
}

TEST_F(ConfigCli, OlderShortFileIsWrittenBackFull) {
  ASSERT_EQ(Run({"system"}).exitCode, 0);  // makes the data directory
  QByteArray old(1024, '\0');
  Put32(old, 0, 0xFADEC0D2u);
  Put32(old, 4, 256);
  Put32(old, 16, 4);
  old.replace(520, 8, "Old User");
  WriteAll(File("CONFIGS.DAT"), old);

  CliResult r = Run({"config", "get", "FullName"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Old User\n");
  const QByteArray now = ReadAll(File("CONFIGS.DAT"));
  ASSERT_EQ(now.size(), 4096);
  EXPECT_EQ(Get32(now, 16), 4u);
  // Nine bytes take in the zero that ends the eight-letter name.
  EXPECT_EQ(now.mid(520, 9), QByteArray("Old User", 9));
  EXPECT_EQ(ReadAll(File("CONFIGS.BAK")), old);
  // The old record held no value for this field, yet it reads as its default of 30 and not as
  // zero.
  EXPECT_EQ(Run({"config", "get", "DcdReconnectDelay"}).out, "30\n");
}

TEST_F(ConfigCli, SetChecksTheValueAndKeepsTheFileOnRefusal) {
  struct Case {
    QStringList words;
    int exitCode;
    const char* field;
    const char* after;
  };
  // The cases build on each other, so a refused value is followed by the last accepted one. "010"
  // is read as decimal 10, not octal 8, and 70000 is above the highest port, 65535. The unknown
  // field cannot be read back, so that row checks MaxSessions instead.
  const std::vector<Case> cases = {
      {{"config", "set", "MaxSessions", "9"}, 0, "MaxSessions", "9\n"},
      {{"config", "set", "MaxSessions", "010"}, 0, "MaxSessions", "10\n"},
      {{"config", "set", "MaxSessions", "many"}, 1, "MaxSessions", "10\n"},
      {{"config", "set", "Flags", "0x72C00001"}, 0, "Flags", "0x72c00001\n"},
      {{"config", "set", "ProxyPort", "70000"}, 1, "ProxyPort", "0\n"},
      {{"config", "set", "FullName", "Jane Q. Public"}, 0, "FullName", "Jane Q. Public\n"},
      {{"config", "set", "FullName", QString(80, 'x')}, 1, "FullName", "Jane Q. Public\n"},
      {{"config", "set", "DiskWatch", "0385000000000000"}, 0, "DiskWatch", "0385000000000000\n"},
      {{"config", "set", "WindowPlacement1", "0,1,0,0,0,0,10,20,650,500"}, 0, "WindowPlacement1",
       "0,1,0,0,0,0,10,20,650,500\n"},
      {{"config", "set", "WindowPlacement1", "1,2,3"}, 1, "WindowPlacement1", "0,1,0,0,0,0,10,20,650,500\n"},
      {{"config", "set", "signature", "0"}, 1, "signature", "0xfadec0d2\n"},
      {{"config", "set", "NoSuchField", "1"}, 1, "MaxSessions", "10\n"},
  };
  for (const auto& k : cases) {
    // The bytes are taken before every command, since an accepted case changes the file.
    const QByteArray before = ReadAll(File("CONFIGS.DAT"));
    CliResult r = Run(k.words);
    EXPECT_EQ(r.exitCode, k.exitCode) << k.words.join(' ').toStdString() << ": " << r.err;
    if (k.exitCode) {
      EXPECT_NE(r.err.find("quorvel-cli: "), std::string::npos);
      EXPECT_EQ(ReadAll(File("CONFIGS.DAT")), before) << k.words.join(' ').toStdString();
    }
    EXPECT_EQ(Run({"config", "get", k.field}).out, k.after) << k.words.join(' ').toStdString();
  }
}

TEST_F(ConfigCli, ProxyPasswordComesFromStandardInputAndIsNeverShown) {
  const QByteArray secret = "Cli-Proxy-Secret";
  CliResult r = Run({"config", "set", "ProxyPassword", "--stdin"}, secret + "\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Run({"config", "get", "ProxyPassword"}).out, "<protected>\n");
  r = Run({"config"});
  EXPECT_NE(r.out.find("ProxyPassword=<protected>\n"), std::string::npos);
  r = Run({"dump", File("CONFIGS.DAT")});
  EXPECT_NE(r.out.find("ProxyPassword=<protected>\n"), std::string::npos);
  // The password must not be found in readable form in the files that are searched.
  EXPECT_FALSE(AnyFileContains(secret));

  r = Run({"config", "set", "ProxyPassword", "on-the-command-line"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("--stdin"), std::string::npos);
  EXPECT_FALSE(AnyFileContains("on-the-command-line"));

  // An empty line on standard input clears the stored password.
  ASSERT_EQ(Run({"config", "set", "ProxyPassword", "--stdin"}, "\n").exitCode, 0);
  EXPECT_EQ(Run({"config", "get", "ProxyPassword"}).out, "<empty>\n");
}

TEST_F(ConfigCli, DumpPrintsTheFileAsItIs) {
  ASSERT_EQ(Run({"config", "set", "SavedFilesDir", "SAVED\\TEXTS"}).exitCode, 0);
  CliResult r = Run({"dump", File("CONFIGS.DAT")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The dump doubles each backslash, so the single one in the stored path is expected twice.
  for (const char* line : {"file-size=4096\n", "signature=0xfadec0d2\n", "MaxSessions=6\n",
                           "SavedFilesDir=SAVED\\\\TEXTS\n", "WindowPlacement1=1,1,96,408,-4,-3,25,-3,647,485\n",
                           "DiskWatch=0304000000000000\n", "ProxyPassword=<empty>\n", "SaveArticleFlags=0x08400001\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line;

  // The length is given because the bytes contain zeros. The first four, 01 02 03 04, are read low
  // byte first, so the message names 0x04030201.
  WriteAll(File("OTHER.DAT"), QByteArray("\x01\x02\x03\x04\x00\x01\x00\x00", 8));
  r = Run({"dump", File("OTHER.DAT")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("0x04030201"), std::string::npos) << r.err;
  EXPECT_EQ(Run({"dump", File("MISSING.DAT")}).exitCode, 1);
}

TEST_F(ConfigCli, UnusableFileFailsWithAReasonAndStaysUntouched) {
  ASSERT_EQ(Run({"system"}).exitCode, 0);
  // The signature is right but the record ends after 15 bytes. Unlike the older 1024-byte file,
  // this one is refused, and it is neither filled up nor copied to a backup.
  const QByteArray cut("\xD2\xC0\xDE\xFA\x00\x01\x00\x00garbage", 15);
  WriteAll(File("CONFIGS.DAT"), cut);
  CliResult r = Run({"config", "get", "MaxSessions"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("too short"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadAll(File("CONFIGS.DAT")), cut);
  EXPECT_FALSE(QFile::exists(File("CONFIGS.BAK")));
}

}  // namespace
