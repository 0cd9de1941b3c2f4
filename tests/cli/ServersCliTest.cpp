/*
 * Drives quorvel-cli through its server, group, all-groups and reserve commands and compares
 * standard output, error text and exit codes, then uses dump to see what reached the data files.
 * The commands of a test share one data directory, so the expected keys and numbers depend on the
 * order of the calls before them. Ok serves the steps whose output alone matters, while Run
 * returns the whole result where a failure or a prompt is under test. Confirmation questions go to
 * standard error and count as No unless --yes stands before the command.
 */
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/CliProcess.h"
#include "tests/support/FileBytes.h"

namespace {

// quorvel-cli on one data directory, slow commands allowed a minute.
class ServersCli : public CliTest {
protected:
  ServersCli() { options.timeoutMs = 60000; }
  QString File(const char* name) const { return FilesPath(name); }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

TEST_F(ServersCli, AddListEditAndDeleteServersWithoutAPasswordInAnyFile) {
  // The input carries one line for each of the two password options. No --proxy-port is given, so
  // the ProxyPort=1080 in the dump below is a value the command fills in.
  EXPECT_EQ(Ok({"server", "add", "news.example.com", "--user", "alice", "--password-stdin", "--proxy-password-stdin",
                "--proxy", "socks5", "--proxy-host", "127.0.0.1", "--proxy-user", "bob", "--sessions", "3",
                "--timeouts", "11,22,33,44", "--flag", "Login Required", "--flag", "busy-server"},
               "Login-Pw-123\nProxy-Pw-456\n"),
            "40000000\n");
  // Server keys are single bits handed out downwards: 0x40000000, then 0x20000000, which leaves
  // NextKey at 0x10000000. Masks such as CarriedMask can therefore name servers by their keys.
  EXPECT_EQ(Ok({"server", "add", "second.example.org"}), "20000000\n");
  EXPECT_EQ(Ok({"servers"}), "40000000\t0.0.0.0\tPLB\tnews.example.com\n20000000\t0.0.0.0\t\tsecond.example.org\n");
  // Both passwords are stored by now, since the dump below shows each field as <protected>, so
  // this search covers the files that hold them in their stored form.
  EXPECT_FALSE(AnyFileContains("Login-Pw-123"));
  EXPECT_FALSE(AnyFileContains("Proxy-Pw-456"));

  const std::string dump = Ok({"dump", File("SERVERS.DAT")});
  for (const char* line : {"Count=2\n", "NextKey=0x10000000\n", "UserId=alice\n", "Password=<protected>\n",
                           "ProxyPassword=<protected>\n", "ConnectTimeout=11\n", "SendTimeout=22\n",
                           "ReceiveTimeout=33\n", "IdleTimeout=44\n", "Sessions=3\n", "ProxyMode=1\n",
                           "ProxyFlags=0x0000c001\n", "ProxyUser=bob\n", "ProxyPort=1080\n", "Flags=0x48200800\n"})
    EXPECT_TRUE(Has(dump, line)) << line;

  // Renaming makes the server untested; the test question is answered No.
  CliResult edit = Run({"server", "edit", "20000000", "--name", "renamed.example.org", "--clear-flag", "Post Here",
                     "--flag", "Deactivated"});
  // Declining the test does not undo the edit: the command succeeds and the new name and flags are
  // kept.
  EXPECT_EQ(edit.exitCode, 0) << edit.err;
  EXPECT_TRUE(Has(edit.err, "Do you want to TEST it now? [y/N] n\n")) << edit.err;
  EXPECT_TRUE(Has(Ok({"servers"}), "20000000\t0.0.0.0\tI\trenamed.example.org\n"));

  // Deleting asks; without --yes the answer is No.
  CliResult no = Run({"server", "delete", "20000000"});
  // A declined question is a failure for the caller, so a script can tell that the server is still
  // there.
  EXPECT_NE(no.exitCode, 0);
  EXPECT_TRUE(Has(no.err, "Delete server from list?"));
  EXPECT_EQ(Ok({"--yes", "server", "delete", "20000000"}), "");
  EXPECT_EQ(Ok({"servers"}), "40000000\t0.0.0.0\tPLB\tnews.example.com\n");
  // Deletion only marks the entry: it leaves the normal list but stays in the table under its old
  // key with a D among its flags.
  EXPECT_TRUE(Has(Ok({"servers", "--deleted"}), "20000000\t0.0.0.0\tID\trenamed.example.org\n"));
}

TEST_F(ServersCli, BadServerCommandsFailWithAReason) {
  Ok({"server", "add", "one.example.com"});
  // The table holds a single server, key 40000000, so 10000000 and 80000001 are well-formed keys
  // that match nothing, whereas zz is no key at all and brings up the usage text. The timeout rows
  // sit on either side of the required four numbers.
  const struct {
    QStringList words;
    const char* reason;
  } cases[] = {
      {{"server", "add"}, "usage: server add HOST[:PORT]"},
      {{"server", "add", "x.example.com", "--timeouts", "1,2,3"}, "--timeouts takes four numbers"},
      {{"server", "add", "x.example.com", "--timeouts", "1,2,3,4,5"}, "--timeouts takes four numbers"},
      {{"server", "add", "x.example.com", "--flag", "Fly"}, "no server flag \"Fly\""},
      {{"server", "add", "x.example.com", "--sessions", "many"}, "--sessions takes a count"},
      {{"server", "add", "x.example.com", "--password"}, "unknown option --password"},
      {{"server", "add", "x.example.com", "--proxy", "socks9"}, "--proxy takes none, socks5 or socks4"},
      {{"server", "edit", "10000000", "--sessions", "1"}, "no server with key 10000000"},
      {{"server", "edit", "zz"}, "usage: server edit KEY"},
      {{"server", "edit", "40000000", "--name", ""}, "server not changed"},
      {{"server", "delete", "80000001"}, "no server with key 80000001"},
      {{"server", "add", "x.example.com", "--password-stdin"}, "no password on standard input"},
  };
  for (const auto& c : cases) {
    CliResult r = Run(c.words);
    EXPECT_NE(r.exitCode, 0) << c.words.join(' ').toStdString();
    EXPECT_TRUE(Has(r.err, c.reason)) << c.words.join(' ').toStdString() << ": " << r.err;
  }
  // The table above checks only the closing "server not changed"; this run checks that the cause
  // is printed as well.
  CliResult empty = Run({"server", "edit", "40000000", "--name", ""});
  EXPECT_TRUE(Has(empty.err, "You must enter the server name"));
  CliResult proxy = Run({"server", "edit", "40000000", "--proxy", "socks5", "--proxy-password-stdin"}, "x\n");
  EXPECT_EQ(proxy.exitCode, 0) << proxy.err;
  // One entry under its first name shows that none of the refused adds left a half-made server
  // behind and that the empty name was not stored.
  EXPECT_EQ(Ok({"servers"}), "40000000\t0.0.0.0\tP\tone.example.com\n");
}

TEST_F(ServersCli, TheServerTableHoldsThirtyOne) {
  // With one bit for each server, the keys run from 0x40000000 down to 0x00000001, which makes 31.
  // Server s5 gets 0x40000000 shifted right by five, 0x02000000, the key deleted below.
  for (int i = 0; i < 31; ++i) Ok({"server", "add", QString("s%1.example.com").arg(i)});
  CliResult full = Run({"server", "add", "one.more.com"});
  EXPECT_NE(full.exitCode, 0);
  EXPECT_TRUE(Has(full.err, "Server table is full"));
  EXPECT_EQ(Ok({"--yes", "server", "delete", "02000000"}), "");
  // The freed key is given out again, so a key identifies a server only as long as that server is
  // in the table.
  EXPECT_EQ(Ok({"server", "add", "one.more.com"}), "02000000\n");
}

TEST_F(ServersCli, GroupsAreAddedEditedAndListed) {
  Ok({"server", "add", "a.example.com"});
  Ok({"server", "add", "b.example.com"});
  EXPECT_EQ(Ok({"group", "add", "alt.test"}), "1\n");
  EXPECT_EQ(Ok({"group", "add", "comp.lang.c"}), "2\n");
  EXPECT_EQ(Ok({"groups"}), "       1\t??\tSM\talt.test\n       2\t??\tSM\tcomp.lang.c\n");
  Ok({"group", "edit", "2", "--set", "GroupFlags=0xC0800080", "--set", "FromAddress=me@example.org", "--set",
      "HighestRead[1]=77", "--set", "CarriedMask=0x20000000"});
  Ok({"group", "defaults", "--set", "ExpireReadDays=3", "--set", "Organization=Example Org", "--set",
      "ListFont=DejaVu Sans"});
  EXPECT_EQ(Ok({"groups"}), "       1\t??\tSM\talt.test\n       2\t?B\tSMH\tcomp.lang.c\n");
  const std::string dump = Ok({"dump", File("GROUPS.DAT")});
  for (const char* line : {"Count=2\n", "NextGroupNumber=3\n", "HeaderFlags=0x0e000000\n", "block-size=2048\n",
                           "ExpireReadDays=3\n", "Organization=Example Org\n", "FromAddress=me@example.org\n",
                           "Name=comp.lang.c\n", "HighestRead=0,77,0,"})
    EXPECT_TRUE(Has(dump, line)) << line;
  // The font name is the last part of a comma-separated line, so only the end of that line is
  // matched.
  EXPECT_TRUE(Has(dump, ",DejaVu Sans\n"));

  // Several rows sit just past a limit: index 32 when the last is 31, 256 for a field too small to
  // hold it, and a name of 128 characters where 127 are allowed.
  const struct {
    QStringList words;
    const char* reason;
  } cases[] = {
      {{"group", "edit", "2", "--set", "Nothing=1"}, "no group field Nothing"},
      {{"group", "edit", "2", "--set", "Number=5"}, "Number cannot be changed"},
      {{"group", "edit", "2", "--set", "Name=other"}, "a server carries"},
      {{"group", "edit", "2", "--set", "HighestRead=5"}, "needs an index"},
      {{"group", "edit", "2", "--set", "HighestRead[32]=5"}, "needs an index"},
      {{"group", "edit", "2", "--set", "MaxLines=lots"}, "takes a number"},
      {{"group", "edit", "2", "--set", "DecodeDirMode=256"}, "does not hold 256"},
      {{"group", "edit", "9", "--set", "MaxLines=1"}, "no group 9"},
      {{"group", "defaults", "--set", "Name=x"}, "the default record has no name"},
      {{"group", "add", QString(128, 'g')}, "at most 127"},
  };
  for (const auto& c : cases) {
    CliResult r = Run(c.words);
    EXPECT_NE(r.exitCode, 0) << c.words.join(' ').toStdString();
    EXPECT_TRUE(Has(r.err, c.reason)) << c.words.join(' ').toStdString() << ": " << r.err;
  }
  // Group 1 can be renamed because its CarriedMask was never set; the same edit on group 2 is
  // refused above since a server carries it.
  Ok({"group", "edit", "1", "--set", "Name=alt.renamed"});
  EXPECT_TRUE(Has(Ok({"groups"}), "alt.renamed\n"));
}

// For people who script it: usage and an example for every command, the
// option a command does not know named, columns or tab-separated lines.
TEST_F(ServersCli, EveryCommandExplainsItselfAndListsReadAsColumns) {
  const std::string list = Ok({"help"});
  for (const char* name : {"allgroups", "articles", "config", "decode", "dump", "fetch", "get-headers", "group",
                           "groups", "kill", "nntp", "post", "reserve", "server", "servers", "test-server"}) {
    SCOPED_TRACE(name);
    // The space after the name keeps "server" from being satisfied by the line for "servers".
    EXPECT_TRUE(Has(list, std::string("\n  ") + name + " ")) << list;
    CliResult help = Run({name, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Searching backwards from position 0 can match only at the very start, so the usage line has
    // to be the first thing printed.
    EXPECT_EQ(help.out.rfind(std::string("usage: quorvel-cli ") + name, 0), 0u) << help.out;
    EXPECT_TRUE(Has(help.out, std::string("\nexample: quorvel-cli ") + name)) << help.out;
  }
  CliResult unknown = Run({"servers", "--bogus"});
  EXPECT_NE(unknown.exitCode, 0);
  EXPECT_TRUE(Has(unknown.err, "unknown option --bogus")) << unknown.err;
  CliResult noName = Run({"server", "add"});
  EXPECT_TRUE(Has(noName.err, "HOST[:PORT]")) << noName.err;

  // --no answers the questions up front, so the add needs no input.
  Ok({"--no", "server", "add", "news.example.com"});
  Ok({"group", "add", "comp.lang.c"});
  // The table form adds a heading and pads the columns with spaces; tsv has no heading and keeps
  // the tabs, so scripts can split its lines.
  EXPECT_EQ(Ok({"servers", "--format", "table"}), "Key       Address  Flags  Server\n40000000  0.0.0.0  P      news.example.com\n");
  EXPECT_EQ(Ok({"servers", "--format", "tsv"}), "40000000\t0.0.0.0\tP\tnews.example.com\n");
  EXPECT_TRUE(Has(Ok({"groups", "--format", "table"}), "Number  Servers  Flags  Group\n1       "));
  EXPECT_NE(Run({"groups", "--format", "xml"}).exitCode, 0);
  // The group table lives in the files directory; dump finds it there.
  EXPECT_TRUE(Has(Ok({"dump", "GROUPS.DAT"}), "signature=0xfadec0d0\n"));
}

// A header fetch that could ask nobody says so and fails.
TEST_F(ServersCli, GetHeadersNamesTheGroupsWithNoServerToAsk) {
  // No server has been added in this data directory, so the group has nobody to ask.
  Ok({"group", "add", "misc.test"});
  // With the streams merged, both messages are looked for in r.out, whichever stream they were
  // written to.
  options.mergeOutput = true;
  CliResult r = Run({"get-headers", "--timeout", "5"});
  EXPECT_NE(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "no server to ask for misc.test")) << r.out;
  EXPECT_TRUE(Has(r.out, "no group had a server to ask")) << r.out;
}

TEST_F(ServersCli, DeletingAGroupAsksAndDropsItsArticleFile) {
  Ok({"group", "add", "alt.one"});
  Ok({"group", "add", "alt.two"});
  // The article file is named after the group number, here 1. Its content is filler, as only its
  // presence matters.
  WriteAll(File("X0000001.DAT"), QByteArray(16, 'x'));
  CliResult no = Run({"group", "delete", "1"});
  EXPECT_NE(no.exitCode, 0);
  EXPECT_TRUE(Has(no.err, "alt.one: Delete group from list? [y/N] n\n")) << no.err;
  EXPECT_TRUE(QFile::exists(File("X0000001.DAT")));
  EXPECT_EQ(Ok({"--yes", "group", "delete", "1"}), "");
  EXPECT_FALSE(QFile::exists(File("X0000001.DAT")));
  // The remaining group keeps number 2. Numbers are not closed up after a deletion, which keeps
  // article file names matched to their groups.
  EXPECT_EQ(Ok({"groups"}), "       2\t\tSM\talt.two\n");
  EXPECT_NE(Run({"--yes", "group", "delete", "1"}).exitCode, 0);
}

TEST_F(ServersCli, AllGroupsImportAndSubscribe) {
  Ok({"server", "add", "a.example.com"});
  Ok({"server", "add", "b.example.com"});
  Ok({"group", "add", "comp.lang.c"});
  QDir().mkpath(root.path() + "/work");
  // The file is a saved NNTP LIST reply: a 215 status line, one line per group with its last and
  // first article numbers and posting status, and a lone dot at the end. Only the three group
  // lines are counted.
  WriteAll(root.path() + "/work/list.txt", "215 list\r\nalt.one 10 1 y\r\ncomp.lang.c 5 1 y\r\nalt.two 3 1 m\r\n.\r\n");
  QProcess p;
  CliResult r = Run({"allgroups", "import", "40000000", "list.txt"}, QByteArray(), root.path() + "/work");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "3\n");
  // A group already subscribed keeps its number, here 1, while unknown ones are numbered from
  // 1000000 in file order. The A marks the first server, whose key was given to the import; the
  // second is still unknown.
  EXPECT_EQ(Ok({"allgroups"}), "1000000\tA?\t \talt.one\n     1\tA?\t \tcomp.lang.c\n1000001\tA?\t \talt.two\n");
  // Two numbers are passed but 1 is printed, because group 1 was subscribed before and only
  // alt.two is new.
  EXPECT_EQ(Ok({"allgroups", "subscribe", "1000001", "1"}), "1\n");
  EXPECT_EQ(Ok({"groups"}), "       1\t??\tSM\tcomp.lang.c\n 1000001\tA?\tS\talt.two\n");
  const std::string dump = Ok({"dump", File("ALLGROUP.DAT")});
  for (const char* line : {"signature=0xfadec0d4\n", "[record 2]\n", "NameLength=7\n", "Number=1000001\n",
                           "CarriedMask=0x40000000\n", "Name=alt.two\n", "end=terminator\n"})
    EXPECT_TRUE(Has(dump, line)) << line;

  CliResult bad = Run({"allgroups", "import", "10000000", "list.txt"});
  EXPECT_NE(bad.exitCode, 0);
  EXPECT_TRUE(Has(bad.err, "no server with key 10000000"));
  CliResult missing = Run({"allgroups", "subscribe", "42"});
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_TRUE(Has(missing.err, "no group 42 in the list of all groups"));
}

TEST_F(ServersCli, ReserveImportAndUse) {
  QDir().mkpath(root.path() + "/work");
  // The page offers three hosts: one named in both a link and its text, one found only in a mail
  // address, and a bare IP address. The mail host counts as doubtful and needs a yes.
  WriteAll(root.path() + "/work/page.html",
           "<html><a href=\"http://news.good.com/\">news.good.com</a>\n"
           "<p>mail me: someone@doubtful.org</p>\n10.20.30.40 is fast\n");
  CliResult first = Run({"reserve", "import", "page.html"}, QByteArray(), root.path() + "/work");
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_TRUE(Has(first.err, "Add server doubtful.org? [y/N")) << first.err;
  // The doubtful host was declined for lack of an answer, so two are new, and the host that
  // appears twice on the page is not counted as a duplicate.
  EXPECT_TRUE(Has(first.out, "Reserve NNTP Servers - 0 usable, 0 duplicates, 2 new\n"));
  EXPECT_TRUE(Has(first.out, "80000001\t"));
  EXPECT_TRUE(Has(first.out, "\t?\tnews.good.com\n"));
  EXPECT_TRUE(Has(first.out, "\t?\t10.20.30.40\n"));
  // Importing the same page again finds the two stored hosts as duplicates and adds just the
  // doubtful one, under the next reserve key, 80000003.
  CliResult again = Run({"reserve", "import", "page.html", "--accept-doubtful"}, QByteArray(), root.path() + "/work");
  EXPECT_TRUE(Has(again.out, "Reserve NNTP Servers - 0 usable, 2 duplicates, 1 new\n"));
  EXPECT_TRUE(Has(again.out, "80000003\t"));
  EXPECT_TRUE(Has(again.out, "\t?\tdoubtful.org\n"));

  EXPECT_EQ(Ok({"reserve", "use", "80000002"}), "1\n");
  // A reserve key is not carried over: 80000002 becomes an ordinary server under the first free
  // server key, 40000000. The reserve table still counts three entries afterwards.
  EXPECT_EQ(Ok({"servers"}), "40000000\t0.0.0.0\t\t10.20.30.40\n");
  const std::string dump = Ok({"dump", File("RSRVSRVR.DAT")});
  for (const char* line : {"signature=0xfadec0d5\n", "Count=3\n", "NextReserveKey=0x80000004\n", "[record 2]\n",
                           "Key=0x80000003\n", "Name=doubtful.org\n", "Flags=0x00000800\n", "end=terminator\n"})
    EXPECT_TRUE(Has(dump, line)) << line;
  CliResult unknown = Run({"reserve", "use", "80000009"});
  EXPECT_NE(unknown.exitCode, 0);
  EXPECT_TRUE(Has(unknown.err, "no reserve server with key 80000009"));
}

TEST_F(ServersCli, ADamagedTableAsksForTheBackup) {
  Ok({"server", "add", "kept.example.com"});
  Ok({"server", "add", "lost.example.com"});
  const QByteArray current = ReadAll(File("SERVERS.DAT"));
  // The second add left a backup holding only the first server. Cutting the current file to 1500
  // bytes makes it unreadable as a table while the backup stays whole.
  WriteAll(File("SERVERS.DAT"), current.left(1500));
  CliResult no = Run({"servers"});
  // Declining the restore is not an error: the command goes on with an empty list.
  EXPECT_EQ(no.exitCode, 0);
  EXPECT_TRUE(Has(no.err, "Do you wish to restore the backup?"));
  EXPECT_EQ(no.out, "");
  // Nothing was saved over the good backup.
  EXPECT_EQ(ReadAll(File("SERVERS.DAT")).size(), 1500);
  // The restore goes back one save, so lost.example.com, added last, is gone.
  EXPECT_EQ(Ok({"--yes", "servers"}), "40000000\t0.0.0.0\tP\tkept.example.com\n");
  // Foreign bytes are dumped without fault.
  WriteAll(File("SERVERS.DAT"), QByteArray("\xDE\xC0\xDE\xFA\x00\x01\x00\x00\xFF\xFF\xFF\xFF", 12));
  // The last four of the twelve bytes are the count, all ones, which prints as 4294967295 although
  // no record follows.
  const std::string dump = Ok({"dump", File("SERVERS.DAT")});
  EXPECT_TRUE(Has(dump, "Count=4294967295\n"));
}

}  // namespace
