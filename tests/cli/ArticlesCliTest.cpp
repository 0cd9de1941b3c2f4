#include <gtest/gtest.h>

#include <sstream>

#include "ConfigCliFixture.h"

namespace {

class ArticlesCli : public ConfigCli {
protected:
  void SetUp() override {
    ConfigCli::SetUp();
    ASSERT_EQ(Run({"group", "add", "alt.binaries.test"}).exitCode, 0);
  }
  CliResult Import(const QByteArray& lines, const QString& server, const QString& command = "import-overview") {
    const QString path = root.path() + "/in.txt";
    WriteAll(path, lines);
    return Run({command, "--group", "alt.binaries.test", "--server", server, path});
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

const QByteArray kOverview =
    "10\tbeach.gif (1/2)\tann@example.com\tTue, 14 Nov 2023 22:13:20 GMT\t<p1@x>\t\t5000\t80\n"
    "11\tbeach.gif (2/2)\tann@example.com\tTue, 14 Nov 2023 22:14:20 GMT\t<p2@x>\t<p1@x>\t5000\t80\n";

TEST_F(ArticlesCli, ParseSubjectPrintsTheParse) {
  CliResult r = Run({"parse-subject", "Disk 1/2 - backup.zip (07/30)"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "name=backup\nextension=zip\npart=7\ncount=30\nprevious=0/0\nfirst=0/0\n"
            "starred=Disk 1/2 - backup.zip (*/30)\nflags=0x18800001 AFTER_NAME PART NAME SLASH\n");
  r = Run({"parse-subject", "a (1/3) b (2/3) c (3/3)"});
  EXPECT_NE(r.out.find("previous=2/3\nfirst=1/3\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" PART TWO THREE SLASH\n"), std::string::npos) << r.out;
}

TEST_F(ArticlesCli, ImportFromThreeServersAndListTheRows) {
  ASSERT_EQ(Import(kOverview, "40000000").exitCode, 0);
  ASSERT_EQ(Import(kOverview, "20000000").exitCode, 0);
  CliResult r = Import(kOverview.left(kOverview.indexOf('\n') + 1), "10000000");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "added=0\ntotal=2\n");
  r = Run({"articles", "alt.binaries.test"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> rows = Lines(r.out);
  ASSERT_EQ(rows.size(), 2u);
  // No server in the table: the servers column is empty.
  EXPECT_EQ(rows[0].substr(0, 5), "1\t\t \t");
  EXPECT_NE(rows[0].find("\t   80\tbeach.gif (1/2) \tann@example.com"), std::string::npos) << rows[0];
  EXPECT_EQ(rows[1].substr(0, 2), "2\t");
  r = Run({"article", "1", "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Servers: 70000000\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Part: 1 of 2\n"), std::string::npos);
  EXPECT_NE(r.out.find("Message-Id: p1@x\n"), std::string::npos);
  EXPECT_NE(r.out.find("Flags: 00000800\n"), std::string::npos);
  r = Run({"article", "1", "2"});
  EXPECT_NE(r.out.find("References: <p1@x>\n"), std::string::npos);
  // The group table records each server's highest number (slots 0, 1, 2).
  r = Run({"dump", File("FILES/GROUPS.DAT")});
  EXPECT_NE(r.out.find("HighestRead=11,11,10,0,"), std::string::npos) << r.out;
}

TEST_F(ArticlesCli, GarbageImportsAndBadLinesAreLogged) {
  QByteArray garbage = kOverview;
  garbage += QByteArray(100000, 'z') + "\n";
  static const char kBinary[] = "\x01\x02\x00\xff\xfe binary";
  garbage += QByteArray(kBinary, sizeof kBinary - 1) + "\n";
  garbage += "12\tno message id end\tf\td\t<open@x\t\t1\t2\n";
  garbage += "13\tmissing fields\n";
  CliResult r = Import(garbage, "40000000");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "added=2\ntotal=2\n");
  int bad = 0;
  for (const std::string& line : Lines(r.err)) bad += line.rfind("bad XOVER rec group 1: ", 0) == 0;
  EXPECT_EQ(bad, 4) << r.err;
  r = Run({"dump", File("FILES/X0000001.DAT")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("[record 1]\n"), std::string::npos);
  EXPECT_NE(r.out.find("messageId=p2@x\nreferences=<p1@x>\nsubject=beach.gif (2/2)\nfrom=ann@example.com\n"),
            std::string::npos)
      << r.out;
}

TEST_F(ArticlesCli, AWholeArticle) {
  CliResult r = Import(
      "From: bob@example.com\nSubject: notes.txt (1/1)\nMessage-ID: <whole@x>\nDate: 14 Nov 2023 10:00:00 GMT\n\nbody\n",
      "40000000", "import-article");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "added=1\ntotal=1\nid=1\n");
  r = Run({"article", "alt.binaries.test", "1"});
  EXPECT_NE(r.out.find("Source: 40000000\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Servers: 00000000\n"), std::string::npos);
  r = Run({"articles", "alt.binaries.test"});
  EXPECT_NE(r.out.find("\tX\t"), std::string::npos) << "the row shows its body: " << r.out;
}

TEST_F(ArticlesCli, KillRules) {
  ASSERT_EQ(Import(kOverview, "40000000").exitCode, 0);
  CliResult r = Run({"kill", "add", "--subject", "SPAM", "--action", "kill", "--criteria", "contains",
                           "--retain", "forever"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = Run({"kill", "add", "--from", "x@y", "--group", "1", "--action", "mark", "--criteria", "exact", "--retain",
           "week"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = Run({"kill", "add", "--action", "kill"});
  EXPECT_NE(r.exitCode, 0) << "a rule needs a subject or a From text";
  r = Run({"kill"});
  EXPECT_EQ(Lines(r.out),
            (std::vector<std::string>{"Group   Enabled   Last Used     #hits        Retain         Action      Rule",
                                      "   all\t    Y\tnever\t    0\tforever\tkill\tSubject: SPAM  ",
                                      "    1\t    Y\tnever\t    0\tweek\tmark\tFrom: x@y  ", "2 Rules"}));
  // New headers meet the rules.
  r = Import("20\tbuy spam\tz@z\tTue, 14 Nov 2023 23:00:00 GMT\t<s@x>\t\t10\t1\n", "40000000");
  EXPECT_EQ(r.out, "added=0\ntotal=2\n");
  r = Run({"dump", File("FILES/KILLFILE.DAT")});
  EXPECT_NE(r.out.find("hits=1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("subject=SPAM\n"), std::string::npos);
  // Applying a rule to the articles already stored.
  r = Run({"kill", "apply", "alt.binaries.test", "--select", "1", "--check-subject", "--criteria", "parts",
           "--action", "delete", "--apply-to", "all", "--retain", "single"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "2 articles deleted\n");
  r = Run({"dump", File("FILES/X0000001.DAT")});
  std::size_t deleted = 0;
  // Deleted multi-part articles; the low byte keeps the list's state.
  for (const std::string& line : Lines(r.out)) deleted += line.rfind("flags=0x800008", 0) == 0;
  EXPECT_EQ(deleted, 2u) << r.out;
  r = Run({"articles", "alt.binaries.test"});
  EXPECT_EQ(r.out, "");
}

}  // namespace
