/*
 * Drives the command line program through importing, listing, killing, changing, saving and
 * decoding articles. Each test starts with one group, feeds it text through Import, and then
 * judges the result from the printed output, the error text and dumps of the data files. Later
 * commands work on what earlier ones stored, so the order of the steps within a test matters, and
 * article ids follow the order of import.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QFile>

#include <map>
#include <sstream>

#include "ConfigCliFixture.h"
#include "tests/support/YencPart.h"

namespace {

class ArticlesCli : public ConfigCli {
protected:
  // The group must exist before any import. It is the first one added, so the tests can also call
  // it group 1, and its articles are in X0000001.DAT.
  void SetUp() override {
    ConfigCli::SetUp();
    ASSERT_EQ(Run({"group", "add", "alt.binaries.test"}).exitCode, 0);
  }
  CliResult Import(const QByteArray& lines, const QString& server, const QString& command = "import-overview") {
    // Every import overwrites the same input file, so only the lines passed in this call are read.
    const QString path = root.path() + "/in.txt";
    WriteAll(path, lines);
    return Run({command, "--group", "alt.binaries.test", "--server", server, path});
  }
  // A final newline adds no empty line and empty output gives no lines, so the size can be used
  // directly as a row count.
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

// The tab-separated fields are number, subject, sender, date, message id, references, bytes and
// lines. The second part refers to the first, and its empty counterpart in the first line must
// keep its tab.
const QByteArray kOverview =
    "10\tbeach.gif (1/2)\tann@example.com\tTue, 14 Nov 2023 22:13:20 GMT\t<p1@x>\t\t5000\t80\n"
    "11\tbeach.gif (2/2)\tann@example.com\tTue, 14 Nov 2023 22:14:20 GMT\t<p2@x>\t<p1@x>\t5000\t80\n";

TEST_F(ArticlesCli, ParseSubjectPrintsTheParse) {
  // The 1/2 stands before the file name, so it is forgotten and shows up neither as previous nor
  // as first.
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
  // Only the first line, newline included, goes in for the third server. Both articles are known
  // by then, so nothing is added and the total stays 2.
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
  // One article seen on three servers has their values combined: 40000000, 20000000 and 10000000
  // make 70000000.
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
  // The array size is used because the bytes contain a zero, at which a plain C string would end.
  // The size less one drops only the terminator.
  static const char kBinary[] = "\x01\x02\x00\xff\xfe binary";
  garbage += QByteArray(kBinary, sizeof kBinary - 1) + "\n";
  garbage += "12\tno message id end\tf\td\t<open@x\t\t1\t2\n";
  garbage += "13\tmissing fields\n";
  // Four of the six lines are unusable: the run of z, the binary bytes, the unclosed message id
  // and the line with too few fields. Each is logged and skipped, and the import still succeeds
  // with the two good ones.
  CliResult r = Import(garbage, "40000000");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "added=2\ntotal=2\n");
  int bad = 0;
  // A search that may only match at position 0 is a starts-with test, and the bool adds 0 or 1 to
  // the count.
  for (const std::string& line : Lines(r.err)) bad += line.rfind("bad XOVER rec group 1: ", 0) == 0;
  EXPECT_EQ(bad, 4) << r.err;
  r = Run({"dump", File("FILES/X0000001.DAT")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("[record 1]\n"), std::string::npos);
  // The message id is stored without its angle brackets, while the references keep theirs.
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
  // An article imported whole records where it came from as its source and leaves the servers
  // value at zero, unlike an overview import.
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
  // This refused rule must leave nothing behind, since the listing below expects exactly two
  // rules.
  r = Run({"kill", "add", "--action", "kill"});
  EXPECT_NE(r.exitCode, 0) << "a rule needs a subject or a From text";
  r = Run({"kill"});
  // A rule added without a group is listed under "all", the other under its group number.
  EXPECT_EQ(Lines(r.out),
            (std::vector<std::string>{"Group   Enabled   Last Used     #hits        Retain         Action      Rule",
                                      "   all\t    Y\tnever\t    0\tforever\tkill\tSubject: SPAM  ",
                                      "    1\t    Y\tnever\t    0\tweek\tmark\tFrom: x@y  ", "2 Rules"}));
  // New headers meet the rules.
  r = Import("20\tbuy spam\tz@z\tTue, 14 Nov 2023 23:00:00 GMT\t<s@x>\t\t10\t1\n", "40000000");
  // "buy spam" meets the rule for "SPAM", so case does not matter here. The killed header is not
  // stored, which keeps the total at 2, and the rule's hit count below goes up to 1.
  EXPECT_EQ(r.out, "added=0\ntotal=2\n");
  r = Run({"dump", File("FILES/KILLFILE.DAT")});
  EXPECT_NE(r.out.find("hits=1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("subject=SPAM\n"), std::string::npos);
  // Applying a rule to the articles already stored.
  r = Run({"kill", "apply", "alt.binaries.test", "--select", "1", "--check-subject", "--criteria", "parts",
           "--action", "delete", "--apply-to", "all", "--retain", "single"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "2 articles deleted\n");
  // Deleting only marks the articles: both records are still in the file with changed flags, while
  // the listing at the end comes out empty.
  r = Run({"dump", File("FILES/X0000001.DAT")});
  std::size_t deleted = 0;
  // Deleted multi-part articles; the low byte keeps the list's state.
  for (const std::string& line : Lines(r.out)) deleted += line.rfind("flags=0x800008", 0) == 0;
  EXPECT_EQ(deleted, 2u) << r.out;
  r = Run({"articles", "alt.binaries.test"});
  EXPECT_EQ(r.out, "");
}

// The rows a command prints: id and state letter.
std::map<std::string, std::string> Letters(const std::string& out) {
  std::map<std::string, std::string> letters;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream f(line);
    // Empty fields between tabs are kept, so the state letter is the third field even when the
    // servers column is empty.
    for (std::string field; std::getline(f, field, '\t');) fields.push_back(field);
    // Only rows that begin with a number count, which passes over messages and headings in the
    // same output.
    if (fields.size() > 2 && !fields[0].empty() && fields[0].find_first_not_of("0123456789") == std::string::npos)
      letters[fields[0]] = fields[2];
  }
  return letters;
}

TEST_F(ArticlesCli, ArticleCommandsChangeTheRowsTheyNameAndTheStoreKeepsIt) {
  // Dated today: a deleted article older than the retention would leave the store when it is next opened.
  const QByteArray today = QLocale::c().toString(QDateTime::currentDateTimeUtc(), "ddd, dd MMM yyyy hh:mm:ss").toLatin1();
  ASSERT_EQ(Import("10\tnotes one\tann@example.com\t" + today + " GMT\t<c1@x>\t\t500\t8\n"
                   "11\tnotes two\tann@example.com\t" + today + " GMT\t<c2@x>\t\t500\t8\n",
                   "40000000")
                .exitCode,
            0);
  // The steps share one store and each starts from what the one before left, so adding or moving a
  // step changes what the later ones should expect.
  struct Step {
    QStringList words;
    std::map<std::string, std::string> letters;  // of the rows printed
    std::size_t listed;                          // rows `articles` lists afterwards
  };
  // Marks and deletion are kept apart. After both articles are deleted, article 1 still shows M
  // rather than D, yet neither is listed; undeleting then brings both back with a blank letter.
  const Step steps[] = {
      {{"delete", "2"}, {{"2", "D"}}, 1},
      {{"mark", "1"}, {{"1", "M"}}, 1},
      {{"undelete", "2"}, {{"2", " "}}, 2},
      {{"undelete", "1"}, {{"1", "M"}}, 2},  // not deleted: it keeps its mark
      {{"delete", "1", "2"}, {{"1", "M"}, {"2", "D"}}, 0},
      {{"undelete", "1", "2"}, {{"1", " "}, {"2", " "}}, 2},  // undeleting clears the mark
      {{"unexpire", "2"}, {{"2", " "}}, 2},
  };
  for (const Step& step : steps) {
    CliResult r = Run(QStringList{"article-cmd", "alt.binaries.test"} + step.words);
    ASSERT_EQ(r.exitCode, 0) << step.words.join(' ').toStdString() << ": " << r.err;
    EXPECT_EQ(Letters(r.out), step.letters) << step.words.join(' ').toStdString() << ": " << r.out;
    r = Run({"articles", "alt.binaries.test"});
    EXPECT_EQ(Lines(r.out).size(), step.listed) << step.words.join(' ').toStdString() << ": " << r.out;
  }
  struct Refusal {
    QStringList words;
    const char* reason;
  };
  // Each refusal stops at a different check: the command word, the article number, a word that is
  // no number, the group, and missing ids.
  const Refusal refusals[] = {
      {{"article-cmd", "alt.binaries.test", "purge", "1"}, "takes delete, undelete, mark, unexpire or refetch"},
      {{"article-cmd", "alt.binaries.test", "delete", "9"}, "no article 9"},
      {{"article-cmd", "alt.binaries.test", "delete", "x"}, "no article x"},
      {{"article-cmd", "no.such.group", "delete", "1"}, "no group no.such.group"},
      {{"article-cmd", "alt.binaries.test", "delete"}, "usage: article-cmd"},
  };
  for (const Refusal& refusal : refusals) {
    const CliResult r = Run(refusal.words);
    EXPECT_NE(r.exitCode, 0) << refusal.words.join(' ').toStdString();
    EXPECT_NE(r.err.find(refusal.reason), std::string::npos) << refusal.words.join(' ').toStdString() << ": " << r.err;
  }
  // A refused command changed nothing.
  EXPECT_EQ(Lines(Run({"articles", "alt.binaries.test"}).out).size(), 2u);
}

class StoredBodiesCli : public ArticlesCli {
protected:
  // A whole article taken into the store with its body; its id.
  std::string Take(const std::string& article) {
    const CliResult r = Import(QByteArray::fromStdString(article), "40000000", "import-article");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::size_t at = r.out.find("id=");
    // For "added=1\ntotal=1\nid=1\n" the key is found at 16 and the newline at 20, which leaves
    // one character, "1". Without an id the result is an empty string.
    return at == std::string::npos ? std::string() : r.out.substr(at + 3, r.out.find('\n', at) - at - 3);
  }
  std::string Saved(const QStringList& words) {
    const QString path = root.path() + "/saved.txt";
    // Removing the file first keeps a failed save from being judged by the previous case's output.
    QFile::remove(path);
    const CliResult r = Run(QStringList{"save", "alt.binaries.test"} + words + QStringList{"--file", path});
    EXPECT_EQ(r.exitCode, 0) << words.join(' ').toStdString() << ": " << r.err;
    QFile f(path);
    // The file is read without text mode, so the carriage returns written to it take part in the
    // comparison.
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "(no file)";
  }
};

TEST_F(StoredBodiesCli, SaveWritesTheChosenHeadersTheSeparatorAndRot13) {
  const std::string longLine(600, 'a');
  // The literal is split before the final "e" because that letter is a hex digit and would
  // otherwise be read as part of the escape before it.
  const std::string first = Take("From: Ann <ann@example.com>\nSubject: notes\nMessage-ID: <n1@x>\n"
                                 "Date: 14 Nov 2023 10:00:00 GMT\nX-Other: o\n\nHello\n" + longLine +
                                 "\nGr\xC3\xBC\xC3\x9F" "e\n");
  const std::string second = Take("From: bob@example.com\nSubject: more\nMessage-ID: <n2@x>\n"
                                  "Date: 14 Nov 2023 11:00:00 GMT\n\nSecond\n");
  ASSERT_FALSE(first.empty());
  // Articles go in with bare line feeds and are saved with carriage return and line feed, so the
  // expected text differs from the input in every line end.
  const std::string firstAll = "From: Ann <ann@example.com>\r\nSubject: notes\r\nMessage-ID: <n1@x>\r\n"
                               "Date: 14 Nov 2023 10:00:00 GMT\r\nX-Other: o\r\n\r\n";
  const std::string firstBody = "Hello\r\n" + longLine + "\r\nGr\xC3\xBC\xC3\x9F" "e\r\n";
  struct Case {
    QStringList words;
    std::string file;
  };
  // The address choice keeps From, Subject and Date, and drops Message-ID and X-Other. The
  // separator goes before each article, the first one included. With ROT-13 "Hello" becomes
  // "Uryyb".
  const Case cases[] = {
      {{QString::fromStdString(first)}, firstAll + firstBody},
      {{QString::fromStdString(first), "--headers", "none"}, firstBody},
      {{QString::fromStdString(first), "--headers", "address"},
       "From: Ann <ann@example.com>\r\nSubject: notes\r\nDate: 14 Nov 2023 10:00:00 GMT\r\n\r\n" + firstBody},
      // ROT-13 turns the letters of the body only; the long line stays whole and
      // the UTF-8 bytes stay as they are.
      {{QString::fromStdString(first), "--headers", "none", "--rot13"},
       "Uryyb\r\n" + std::string(600, 'n') + "\r\nTe\xC3\xBC\xC3\x9F" "r\r\n"},
      {{QString::fromStdString(first), QString::fromStdString(second), "--headers", "none", "--separator", "-- next --"},
       "-- next --\r\n" + firstBody + "-- next --\r\nSecond\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Saved(c.words), c.file) << c.words.join(' ').toStdString();
  // Overview lines bring headers only. The two articles taken before have ids 1 and 2, so article
  // 3 is the first one without a body.
  ASSERT_EQ(Import(kOverview, "40000000").exitCode, 0);
  CliResult r = Run({"save", "alt.binaries.test", "3", "--file", root.path() + "/none.txt"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("has no body (fetch it first)"), std::string::npos) << r.err;
  // The refusal must come before the output file is created.
  EXPECT_FALSE(QFile::exists(root.path() + "/none.txt"));
  r = Run({"save", "alt.binaries.test", QString::fromStdString(first), "--file", root.path() + "/x.txt", "--headers",
           "some"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("--headers wants all, address or none"), std::string::npos) << r.err;
}

TEST_F(StoredBodiesCli, ManualDecodeTakesTheGivenArticlesAsOneStream) {
  std::string data;
  // The i / 97 term keeps the bytes from repeating every 256, so a part that is lost or out of
  // place shows up in the comparison.
  for (int i = 0; i < 9000; ++i) data += static_cast<char>((i * 131 + i / 97) & 0xFF);
  std::vector<std::string> ids;
  for (int part = 1; part <= 3; ++part) {
    // Part offsets count from 1 and include the end: 1 to 3000, 3001 to 6000 and 6001 to 9000.
    const std::size_t begin = static_cast<std::size_t>(part - 1) * 3000 + 1;
    // Subjects that name no parts: only the manual order puts them together.
    ids.push_back(Take("From: p@example.com\nSubject: piece " + std::to_string(part) + "\nMessage-ID: <y" +
                       std::to_string(part) + "@x>\nDate: 14 Nov 2023 1" + std::to_string(part) +
                       ":00:00 GMT\n\n" + YencPart("stream.bin", data, part, 3, begin, begin + 2999)));
  }
  // The ids are given in part order, and that order is what the manual decode follows.
  CliResult r = Run({"decode", "--group", "alt.binaries.test", "--manual", QString::fromStdString(ids[0]),
                     QString::fromStdString(ids[1]), QString::fromStdString(ids[2])});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  QString decoded;
  // The path is the first tab-separated field of the output line that names the file.
  for (const QString& line : QString::fromStdString(r.out).split('\n'))
    if (line.contains("stream.bin")) decoded = line.section('\t', 0, 0);
  ASSERT_FALSE(decoded.isEmpty()) << r.out;
  if (QDir::isRelativePath(decoded)) decoded = Data() + "/" + decoded;
  QFile file(decoded);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << decoded.toStdString();
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both 9000-byte arrays.
  EXPECT_TRUE(file.readAll() == QByteArray(data.data(), static_cast<int>(data.size())));
  // Refusals: an article without a body, one that is not there, no group.
  ASSERT_EQ(Import(kOverview, "40000000").exitCode, 0);
  struct Refusal {
    QStringList words;
    const char* reason;
  };
  // The three pieces took ids 1 to 3, so article 4 is the first overview header and has no body.
  const Refusal refusals[] = {
      {{"decode", "--group", "alt.binaries.test", "--manual", "4"}, "has no body (fetch it first)"},
      {{"decode", "--group", "alt.binaries.test", "--manual", "99"}, "no article 99"},
      {{"decode", "--manual", "1"}, "--manual goes with --group"},
  };
  for (const Refusal& refusal : refusals) {
    r = Run(refusal.words);
    EXPECT_NE(r.exitCode, 0) << refusal.words.join(' ').toStdString();
    EXPECT_NE(r.err.find(refusal.reason), std::string::npos) << refusal.words.join(' ').toStdString() << ": " << r.err;
  }
}

}  // namespace
