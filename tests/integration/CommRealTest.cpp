// The whole path through quorvel-cli against real servers on loopback: two
// INN instances with overlapping articles, a server that wants a login, a
// SOCKS5 proxy, posting, mail through aiosmtpd and the server test.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "articles/ArticleIndex.h"
#include "tests/support/CliProcess.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RealPeers.h"
#include "tests/support/SmtpPeer.h"
#include "tests/support/YencPart.h"

namespace {

using testpeers::InnOptions;
using testpeers::InnServer;

// Each server owns one bit, the first one added 0x40000000 and the second 0x20000000, so a set of
// servers is the OR of their keys. The same key in hex, 40000000, names the server on the command
// line.
constexpr std::uint32_t kKeyA = 0x40000000u;
constexpr std::uint32_t kKeyB = 0x20000000u;

// A data directory and the tool run in it, its output kept.
class Tool : public CliProcess {
public:
  // The base class is built before the members, so Data() can already be asked when data is
  // initialised.
  Tool() : CliProcess({120000, true}), data(Data().toStdString()) {}
  // The exit code; what the tool printed, both streams, in out.
  int Run(const QStringList& args, std::string* out = nullptr, const std::string& input = std::string()) {
    // The output is added to log before anything is judged, so a failing run is kept too. log
    // grows over the runs of this Tool, while out is replaced by the latest run alone; checks on
    // one command use out, and checks that something was never printed use log.
    const CliResult r = CliProcess::Run(args, QByteArray::fromStdString(input));
    log += r.out;
    if (out) *out = r.out;
    return r.exitCode;
  }
  std::string Files() const { return data + "/FILES"; }
  // Places test input under the root directory, not under data, so that a file becomes visible to
  // the tool only when it is named in a command or copied into FILES.
  std::string Path(const std::string& name) const { return root.path().toStdString() + "/" + name; }
  void Write(const std::string& name, const std::string& text) {
    WriteAll(QString::fromStdString(Path(name)), QByteArray::fromStdString(text));
  }

  std::string data;
  std::string log;  // everything the tool printed, for failure messages
};

// Builds a complete article with its own Path, Date and Message-ID, because a server taking an
// article by IHAVE does not fill these in as it may for POST. The id must be the one given to
// Ihave. The empty line ends the headers, and lines end in a bare LF here.
std::string Article(const std::string& id, const std::string& subject, const std::string& body,
                    const std::string& date = "Mon, 21 Dec 2026 10:00:00 +0000") {
  return "Path: quorvel.test!not-for-mail\nFrom: tester <t@quorvel.test>\nNewsgroups: misc.test\nSubject: " + subject +
         "\nMessage-ID: " + id + "\nDate: " + date + "\n\n" + body + "\n";
}

// Counts plain substrings and moves on by one character, so overlapping hits count as well. A
// search text also matches longer ones that begin with it: "XOVER 1-2" is found in "XOVER 1-27",
// so the articles on a server have to be chosen with that in mind.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The articles of a group as its file holds them, by subject.
struct StoredArticle {
  // servers and expired are sets of server keys: who lists the article, and who turned out not to
  // have it any more. source is the key of the server that delivered the body, and file is the
  // number of the body file, which is not 0 once a body has been fetched.
  std::uint32_t id, servers, expired, source, file, flags;
};
// Opens the group's file with an index of its own, separate from the tool's process, and copies
// the list into a map that stays valid after Release. The subject is the key, so two articles with
// the same subject would fall into one entry; the tests therefore give every article its own.
// Looking up a missing subject with [] adds an entry of zeros, so check size() before such
// lookups.
std::map<std::string, StoredArticle> LoadArticles(const std::string& files, std::uint32_t group) {
  ArticleIndex index;
  index.Configure(group, files, 1, ExpiryLimits{});
  std::map<std::string, StoredArticle> out;
  if (index.LoadBegin() == ArticleIndex::More) index.LoadStep(0);
  for (NodeRef ref = index.Head(); ref; ref = index.Node(ref)->next) {
    const ARTICLE& a = index.Node(ref)->art;
    out[std::string(SubjectOfArticle(*index.Node(ref)))] = {a.id, a.servers, a.expired, a.source, a.file, a.flags};
  }
  index.Release();
  return out;
}

// Cancels on one server only, by running ctlinnd as the news user. INNCONF points it at this
// instance's configuration; without it the command would address the system's default INN. The
// result is false if the program does not start, takes longer than 20 seconds or exits with an
// error.
bool Cancel(InnServer& server, const std::string& messageId) {
  QProcess p;
  p.start("setpriv", {"--reuid=news", "--regid=news", "--init-groups", "env",
                      QString::fromStdString("INNCONF=" + server.Dir() + "/etc/inn.conf"),
                      "/usr/lib/news/bin/ctlinnd", "-s", "cancel", QString::fromStdString(messageId)});
  return p.waitForFinished(20000) && p.exitCode() == 0;
}

class CommRealTest : public ::testing::Test {
protected:
  // Checked in SetUp so that each test of this fixture, and of the fixtures derived from it, asks
  // for INN before its body starts a server.
  void SetUp() override { QUORVEL_REQUIRE_PEER(testpeers::InnMissing()); }
};

// Killed articles stay in the file but carry ART_HIDDEN, so this number can be lower than
// stored.size().
int Shown(const std::map<std::string, StoredArticle>& stored) {
  int n = 0;
  for (const auto& [subject, a] : stored) n += !(a.flags & ART_HIDDEN);
  return n;
}

// A new user's first steps: the server's group list over one session, a
// group subscribed from it gets headers, and a killed article stays killed
// however often the header fetch's overlap brings its line again.
TEST_F(CommRealTest, SubscribedFromTheListGetsHeadersAndKilledArticlesStayKilled) {
  InnServer server;
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  for (int i = 1; i <= 4; ++i) {
    const std::string id = "<n" + std::to_string(i) + "@quorvel.test>";
    // 235 is the NNTP reply for an article taken over by IHAVE. Stopping at any other reply keeps
    // the later counts meaningful.
    ASSERT_EQ(server.Ihave(id, Article(id, "note " + std::to_string(i), "body")), 235);
  }
  ASSERT_EQ(server.Ihave("<spam@quorvel.test>", Article("<spam@quorvel.test>", "Buy SPAM now", "junk")), 235);

  Tool tool;
  std::string out;
  ASSERT_EQ(tool.Run({"--no", "server", "add", QString("127.0.0.1:%1").arg(server.Port())}), 0) << tool.log;
  ASSERT_EQ(tool.Run({"get-group-list", "40000000", "--timeout", "60"}, &out), 0) << out;
  EXPECT_EQ(Count(out, "Connecting to host"), 1) << out;
  ASSERT_EQ(tool.Run({"allgroups"}, &out), 0) << out;
  std::smatch m;
  // The first column is the group's number and the last one its name. [^\n]* keeps the match
  // within a single line, so the number cannot come from another group's row. The same number is
  // used below to subscribe and to open the group's article file.
  ASSERT_TRUE(std::regex_search(out, m, std::regex("(\\d+)\\t[^\\n]*\\tmisc\\.test\\n"))) << out;
  const std::string number = m[1].str();
  const auto group = static_cast<std::uint32_t>(std::stoul(number));
  ASSERT_EQ(tool.Run({"allgroups", "subscribe", QString::fromStdString(number)}, &out), 0) << out;

  ASSERT_EQ(tool.Run({"get-headers", "--timeout", "60"}, &out), 0) << out;
  EXPECT_EQ(Count(out, "XOVER"), 1) << out;
  std::map<std::string, StoredArticle> stored = LoadArticles(tool.Files(), group);
  // Four notes and the spam article.
  ASSERT_EQ(stored.size(), 5u) << out;

  ASSERT_EQ(tool.Run({"--no", "kill", "apply", "misc.test", "--subject", "spam"}, &out), 0) << out;
  // The pattern "spam" has to match the subject "Buy SPAM now", so letter case does not count
  // here.
  EXPECT_NE(out.find("1 articles killed"), std::string::npos) << out;
  ASSERT_EQ(server.Ihave("<n5@quorvel.test>", Article("<n5@quorvel.test>", "note 5", "body")), 235);
  // The first run brings note 5; the second has nothing new to add. In both the file holds six
  // articles, of which five are shown, since the killed one stays hidden even though its overview
  // line is within the overlap.
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(tool.Run({"get-headers", "--timeout", "60"}, &out), 0) << out;
    stored = LoadArticles(tool.Files(), group);
    EXPECT_EQ(Shown(stored), 5) << out;
    EXPECT_TRUE(stored["Buy SPAM now"].flags & ART_KILLED) << out;
  }
}

TEST_F(CommRealTest, TwoServersMergeFetchFallBackAndDecode) {
  InnServer a, b;
  std::string error;
  ASSERT_TRUE(a.Start(error)) << error;
  ASSERT_TRUE(b.Start(error)) << error;
  // The common articles go in first, so they have the numbers 1 to 3 on both servers. After the
  // loops below, server a holds 3 + 24 = 27 articles and server b 3 + 1 = 4, which gives the two
  // XOVER ranges expected later.
  for (int i = 1; i <= 3; ++i) {
    const std::string id = "<common" + std::to_string(i) + "@quorvel.test>";
    const std::string text = Article(id, "common " + std::to_string(i), "shared body " + std::to_string(i));
    ASSERT_EQ(a.Ihave(id, text), 235);
    ASSERT_EQ(b.Ihave(id, text), 235);
  }
  // There must be more than 20 articles on a, or the overlap of the second check would reach back
  // to article 1 and look the same as a full fetch.
  for (int i = 1; i <= 24; ++i) {
    const std::string id = "<a" + std::to_string(i) + "@quorvel.test>";
    ASSERT_EQ(a.Ihave(id, Article(id, "only a " + std::to_string(i), "a body")), 235);
  }
  ASSERT_EQ(b.Ihave("<b1@quorvel.test>", Article("<b1@quorvel.test>", "only b 1", "b body")), 235);

  Tool tool;
  ASSERT_EQ(tool.Run({"server", "add", QString("127.0.0.1:%1").arg(a.Port()), "--flag", "Post Here"}), 0) << tool.log;
  ASSERT_EQ(tool.Run({"server", "add", QString("127.0.0.1:%1").arg(b.Port())}), 0) << tool.log;
  ASSERT_EQ(tool.Run({"group", "add", "misc.test"}), 0) << tool.log;

  std::string out;
  ASSERT_EQ(tool.Run({"get-headers", "--timeout", "60"}, &out), 0) << out;
  EXPECT_EQ(Count(out, "XOVER 1-27"), 1) << out;
  EXPECT_EQ(Count(out, "XOVER 1-4"), 1) << out;
  auto stored = LoadArticles(tool.Files(), 1);
  // 3 common + 24 only on a + 1 only on b = 28: an article offered by both servers is stored once,
  // with both keys in its servers field.
  ASSERT_EQ(stored.size(), 28u) << out;
  EXPECT_EQ(stored["common 2"].servers, kKeyA | kKeyB);
  EXPECT_EQ(stored["only a 7"].servers, kKeyA);
  EXPECT_EQ(stored["only b 1"].servers, kKeyB);

  // Only what is new since the last check is asked for, from 20 below it.
  ASSERT_EQ(a.Ihave("<a25@quorvel.test>", Article("<a25@quorvel.test>", "only a 25", "new")), 235);
  ASSERT_EQ(tool.Run({"get-headers", "--timeout", "60"}, &out), 0) << out;
  // Server b has nothing new and gets no XOVER at all, so the single request is the one to a. Its
  // last known article was 27 and the newest is now 28, hence the range from 27 - 20 = 7 to 28.
  EXPECT_EQ(Count(out, "XOVER"), 1) << out;
  EXPECT_EQ(Count(out, "XOVER 7-28"), 1) << out;
  stored = LoadArticles(tool.Files(), 1);
  EXPECT_EQ(stored.size(), 29u);
  EXPECT_EQ(stored["only a 25"].servers, kKeyA);

  // A body comes from a server that has it; one cancelled on the first
  // server tried comes from the other.
  ASSERT_TRUE(Cancel(a, "<common1@quorvel.test>"));
  const std::string onlyB = std::to_string(stored["only b 1"].id);
  const std::string common = std::to_string(stored["common 1"].id);
  ASSERT_EQ(tool.Run({"fetch", "misc.test", QString::fromStdString(onlyB), QString::fromStdString(common),
                      "--timeout", "60"},
                     &out),
            0)
      << out;
  stored = LoadArticles(tool.Files(), 1);
  EXPECT_EQ(stored["only b 1"].source, kKeyB);
  EXPECT_NE(stored["only b 1"].file, 0u);
  // Server a answers 430, no such article, which puts its key into expired; the body then comes
  // from b, whose key becomes the source.
  EXPECT_EQ(stored["common 1"].source, kKeyB) << out;
  EXPECT_EQ(stored["common 1"].expired, kKeyA) << out;
  EXPECT_NE(out.find("430"), std::string::npos) << out;

  // A three-part yEnc post comes back byte for byte.
  std::string data;
  // 7 is odd, so 256 bytes in a row with the same i / 256 take every value once, among them NUL,
  // CR, LF and '=', which yEnc has to escape. The i / 256 term shifts the pattern from block to
  // block, so that exchanged or repeated parts do not compare equal.
  for (int i = 0; i < 3 * 5000; ++i) data += static_cast<char>((i * 7 + i / 256) & 0xFF);
  for (int part = 1; part <= 3; ++part) {
    // yEnc part ranges count from 1 and include both ends: part 2 covers bytes 5001 to 10000.
    const std::size_t begin = static_cast<std::size_t>(part - 1) * 5000 + 1;
    const std::string id = "<y" + std::to_string(part) + "@quorvel.test>";
    ASSERT_EQ(a.Ihave(id, Article(id, "blob.bin (" + std::to_string(part) + "/3)",
                                  YencPart("blob.bin", data, part, 3, begin, begin + 4999))),
              235);
  }
  ASSERT_EQ(tool.Run({"get-headers", "--timeout", "60"}, &out), 0) << out;
  stored = LoadArticles(tool.Files(), 1);
  QStringList fetch{"fetch", "misc.test"};
  for (int part = 1; part <= 3; ++part)
    fetch << QString::number(stored["blob.bin (" + std::to_string(part) + "/3)"].id);
  ASSERT_EQ(tool.Run(fetch + QStringList{"--timeout", "60"}, &out), 0) << out;
  std::smatch m;
  std::vector<std::string> bodies;
  std::string rest = out;
  // The fetch command reports each body as "article", a number and a path relative to the data
  // directory. The paths are collected from there rather than built from the file number, so the
  // decode step works on what the tool says it wrote.
  std::regex bodyLine("article [0-9]+ (\\S+)");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), bodyLine); it != std::sregex_iterator(); ++it)
    bodies.push_back(tool.data + "/" + (*it)[1].str());
  ASSERT_EQ(bodies.size(), 3u) << out;
  QStringList decode{"decode"};
  for (const auto& path : bodies) decode << QString::fromStdString(path);
  ASSERT_EQ(tool.Run(decode, &out), 0) << out;
  // The decoded file's path is the first field of a line that mentions blob.bin, ended by a blank
  // or a tab. If several lines mention it, the last one counts.
  QString decoded;
  for (const QString& line : QString::fromStdString(out).split('\n'))
    if (line.contains("blob.bin")) decoded = line.section(' ', 0, 0).section('\t', 0, 0);
  ASSERT_FALSE(decoded.isEmpty()) << out;
  // The tool may print a path relative to its data directory, which is not the directory this test
  // runs in.
  if (QDir::isRelativePath(decoded)) decoded = QString::fromStdString(tool.data) + "/" + decoded;
  QFile file(decoded);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << decoded.toStdString() << "\n" << out;
  // Compared inside EXPECT_TRUE, so that a mismatch does not print 15000 raw bytes twice.
  EXPECT_TRUE(file.readAll() == QByteArray(data.data(), static_cast<int>(data.size())));
}

// A post of up to 255 parts keeps its part numbers in the article records;
// a larger one keeps them only in its subjects. Either is decoded once its
// last part is fetched, and not before.
struct AutoDecodeCase {
  int parts;
  std::size_t partSize;
};
// GoogleTest finds this function by the argument's type and uses it when it names the parameter;
// otherwise it would print the raw bytes of the struct.
void PrintTo(const AutoDecodeCase& c, std::ostream* out) { *out << c.parts << " parts of " << c.partSize << " bytes"; }

class AutoDecodeTest : public CommRealTest, public ::testing::WithParamInterface<AutoDecodeCase> {};

// Fetches in two steps, everything but the last part and then the last part alone, and looks for
// the decoded file after each. No decode command is given anywhere, so the file can only come from
// the group's automatic decoding.
TEST_P(AutoDecodeTest, AnAutoDecodeGroupDecodesAPostOnceItsLastPartIsFetched) {
  const int parts = GetParam().parts;
  const std::size_t partSize = GetParam().partSize;
  InnServer inn;
  std::string error;
  ASSERT_TRUE(inn.Start(error)) << error;
  std::string data;
  for (std::size_t i = 0; i < parts * partSize; ++i) data += static_cast<char>((i * 13 + i / 97) & 0xFF);
  // The same text serves as the article's subject and later as the key into stored, so both have
  // to come from one place.
  auto subject = [parts](int part) { return "auto.bin (" + std::to_string(part) + "/" + std::to_string(parts) + ")"; };
  std::vector<std::pair<std::string, std::string>> post;
  for (int part = 1; part <= parts; ++part) {
    // For 256 parts of 200 bytes the last part covers bytes 51001 to 51200, the end of the data.
    const std::size_t begin = static_cast<std::size_t>(part - 1) * partSize + 1;
    const std::string id = "<auto" + std::to_string(part) + "@quorvel.test>";
    post.emplace_back(id, Article(id, subject(part), YencPart("auto.bin", data, part, parts, begin, begin + partSize - 1)));
  }
  ASSERT_EQ(inn.IhaveAll(post), 235);
  Tool tool;
  ASSERT_EQ(tool.Run({"server", "add", QString("127.0.0.1:%1").arg(inn.Port())}), 0) << tool.log;
  ASSERT_EQ(tool.Run({"group", "add", "misc.test"}), 0) << tool.log;
  // The group's own decode settings, with automatic decoding on.
  ASSERT_EQ(tool.Run({"group", "edit", "1", "--set", "GroupFlags=0xc0200001"}), 0) << tool.log;
  std::string out;
  ASSERT_EQ(tool.Run({"get-headers", "--timeout", "60"}, &out), 0) << out;
  auto stored = LoadArticles(tool.Files(), 1);
  // A missing header has to stop the test here: the lookups below would otherwise make up an entry
  // with id 0.
  ASSERT_EQ(stored.size(), static_cast<std::size_t>(parts)) << out;

  QStringList allButLast{"fetch", "misc.test"};
  for (int part = 1; part < parts; ++part) allButLast << QString::number(stored[subject(part)].id);
  ASSERT_EQ(tool.Run(allButLast + QStringList{"--timeout", "60"}, &out), 0) << out;
  // Searched recursively, so the test does not depend on the directory below FILES that decoding
  // picks.
  QDirIterator none(QString::fromStdString(tool.Files()), {"auto.bin"}, QDir::Files, QDirIterator::Subdirectories);
  EXPECT_FALSE(none.hasNext()) << "a post without its last part is not yet a file";

  ASSERT_EQ(tool.Run({"fetch", "misc.test", QString::number(stored[subject(parts)].id), "--timeout", "60"}, &out), 0)
      << out;
  QDirIterator found(QString::fromStdString(tool.Files()), {"auto.bin"}, QDir::Files, QDirIterator::Subdirectories);
  ASSERT_TRUE(found.hasNext()) << out;
  // next() moves the iterator to the first hit and returns its full path.
  QFile file(found.next());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll() == QByteArray(data.data(), static_cast<int>(data.size())));
}

// One case on each side of the limit of 255 parts: 2 fits the article records, 256 is the first
// count that does not.
INSTANTIATE_TEST_SUITE_P(PartCounts, AutoDecodeTest,
                         ::testing::Values(AutoDecodeCase{2, 6000}, AutoDecodeCase{256, 200}),
                         [](const ::testing::TestParamInfo<AutoDecodeCase>& info) {
                           return std::to_string(info.param.parts) + "Parts";
                         });

TEST_F(CommRealTest, LoginGoodAndBadPasswordAndNeverLogged) {
  InnOptions options;
  options.users = {{"reader", "s3cretpw"}};
  options.authRequired = true;
  InnServer inn(options);
  std::string error;
  ASSERT_TRUE(inn.Start(error)) << error;
  // 240 is the NNTP reply to an accepted POST, where Ihave above gives 235.
  ASSERT_EQ(inn.Post(Article("<l1@quorvel.test>", "login 1", "x")), 240);
  ASSERT_EQ(inn.Post(Article("<l2@quorvel.test>", "login 2", "x")), 240);

  Tool tool;
  // The password goes in by standard input and not as an argument, so it takes no part in the
  // command line; the line break ends it.
  ASSERT_EQ(tool.Run({"server", "add", QString("127.0.0.1:%1").arg(inn.Port()), "--user", "reader",
                      "--password-stdin", "--flag", "Login Required"},
                     nullptr, "s3cretpw\n"),
            0)
      << tool.log;
  ASSERT_EQ(tool.Run({"group", "add", "misc.test"}), 0) << tool.log;
  std::string out;
  ASSERT_EQ(tool.Run({"get-headers", "--timeout", "60"}, &out), 0) << out;
  EXPECT_NE(out.find("AUTHINFO USER reader"), std::string::npos) << out;
  // 281 is the server's reply to an accepted login. The XOVER below shows that the session went on
  // to real work after it.
  EXPECT_NE(out.find("281"), std::string::npos) << out;
  EXPECT_EQ(Count(out, "XOVER 1-2"), 1) << out;

  // Only the password is replaced; the user name and the login flag set when the server was added
  // stay in force for the next run.
  ASSERT_EQ(tool.Run({"server", "edit", "40000000", "--password-stdin"}, nullptr, "wrongpw\n"), 0) << tool.log;
  // The refused login gives the server up for the run; its task is left over.
  ASSERT_EQ(tool.Run({"get-headers", "--timeout", "60"}, &out), 2) << out;
  EXPECT_NE(out.find("unfinished: 1 header tasks"), std::string::npos) << out;
  // 481 is the reply to a refused login. The header task cannot be done without it, so no XOVER
  // may go out and the run ends with exit code 2 instead of 0.
  EXPECT_NE(out.find("481"), std::string::npos) << out;
  EXPECT_EQ(Count(out, "XOVER"), 0) << out;
  EXPECT_EQ(Count(out, "AUTHINFO USER"), 1) << out;  // barred after the refusal: no second try
  // log holds the output of both runs, the accepted and the refused login, and of the commands
  // that set the passwords. The user name may appear in it, but neither password nor the command
  // that carries one.
  EXPECT_EQ(tool.log.find("s3cretpw"), std::string::npos);
  EXPECT_EQ(tool.log.find("wrongpw"), std::string::npos);
  EXPECT_EQ(tool.log.find("AUTHINFO PASS"), std::string::npos);
}

TEST_F(CommRealTest, HeadersThroughDanteWithSocks5Login) {
  QUORVEL_REQUIRE_PEER(testpeers::DanteMissing());
  InnServer inn;
  testpeers::DanteServer dante;
  std::string error;
  ASSERT_TRUE(inn.Start(error)) << error;
  ASSERT_TRUE(dante.Start("quorvelsocks", "proxypw1", false, error)) << error;
  // The two articles are posted to INN directly; only the tool is told about the proxy. A range of
  // 1-2 below then shows that it reached this server.
  ASSERT_EQ(inn.Post(Article("<s1@quorvel.test>", "socks 1", "x")), 240);
  ASSERT_EQ(inn.Post(Article("<s2@quorvel.test>", "socks 2", "x")), 240);
  Tool tool;
  // Here --proxy-password-stdin makes the line on standard input the proxy's password; the news
  // server itself needs no login.
  ASSERT_EQ(tool.Run({"server", "add", QString("127.0.0.1:%1").arg(inn.Port()), "--proxy", "socks5", "--proxy-host",
                      "127.0.0.1", "--proxy-port", QString::number(dante.Port()), "--proxy-user",
                      QString::fromStdString(dante.User()),
                      "--proxy-password-stdin"},
                     nullptr, "proxypw1\n"),
            0)
      << tool.log;
  ASSERT_EQ(tool.Run({"group", "add", "misc.test"}), 0) << tool.log;
  std::string out;
  ASSERT_EQ(tool.Run({"get-headers", "--timeout", "60"}, &out), 0) << out;
  EXPECT_EQ(Count(out, "XOVER 1-2"), 1) << out;
  EXPECT_EQ(tool.log.find("proxypw1"), std::string::npos);
  // The system account made for the proxy's login goes with it.
  const std::string account = dante.User();
  dante.Stop();
  EXPECT_NE(std::system(("id " + account + " >/dev/null 2>&1").c_str()), 0) << account;
}

// Sends one file by POST and one by IHAVE, then reads them back over a separate plain connection,
// so that the check does not depend on the tool's own account of what it sent.
TEST_F(CommRealTest, PostAndIhaveThenReadable) {
  InnServer inn;
  std::string error;
  ASSERT_TRUE(inn.Start(error)) << error;
  Tool tool;
  ASSERT_EQ(tool.Run({"server", "add", QString("127.0.0.1:%1").arg(inn.Port()), "--flag", "Post Here"}), 0) << tool.log;
  // The first line gives the message id and is not part of the article. The body holds a line with
  // a single dot and one that starts with two: NNTP ends an article at a lone dot, so the sender
  // has to double a leading dot or the text after it would be lost.
  const std::string body = "IHAVE <posted1@quorvel.test>\nFrom: t@quorvel.test\nNewsgroups: misc.test\n"
                           "Subject: by POST\n\n.\n..two\nend\n";
  tool.Write("post1.txt", body);
  std::string out;
  ASSERT_EQ(tool.Run({"post", QString::fromStdString(tool.Path("post1.txt")), "--timeout", "60"}, &out), 0) << out;
  EXPECT_NE(out.find("result"), std::string::npos);
  EXPECT_EQ(out.find("IHAVE"), std::string::npos) << out;  // POST mode never sends the first line

  ASSERT_EQ(tool.Run({"server", "edit", "40000000", "--flag", "Use IHAVE instead of POST"}), 0) << tool.log;
  // IHAVE hands over a finished article, so Path and Date are in the file this time. It has no
  // Message-ID line; the server still has to know the article by the id on the first line, as the
  // ARTICLE command below shows.
  tool.Write("post2.txt", "IHAVE <posted2@quorvel.test>\nFrom: t@quorvel.test\nNewsgroups: misc.test\n"
                          "Subject: by IHAVE\nPath: quorvel.test!not-for-mail\n"
                          "Date: Mon, 21 Dec 2026 10:00:00 +0000\n\nihave body\n");
  ASSERT_EQ(tool.Run({"post", QString::fromStdString(tool.Path("post2.txt")), "--timeout", "60"}, &out), 0) << out;
  // The last two fields are the server's key and its reply code, 235 for an accepted IHAVE.
  EXPECT_NE(out.find("result 2 40000000 235"), std::string::npos) << out;

  testpeers::LineClient client;
  ASSERT_TRUE(inn.Open(client));
  std::string reply;
  ASSERT_EQ(client.Command("ARTICLE <posted2@quorvel.test>", &reply), 220) << reply;
  std::vector<std::string> lines;
  // The text after a 220 or 224 reply has to be read to its end before the next command, or its
  // lines would be taken for the next reply.
  ASSERT_TRUE(client.ReadBody(lines));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "ihave body"), lines.end());
  // XOVER with a range of numbers works on the selected group, so GROUP has to come first.
  ASSERT_EQ(client.Command("GROUP misc.test", &reply), 211) << reply;
  ASSERT_EQ(client.Command("XOVER 1-10", &reply), 224) << reply;
  lines.clear();
  ASSERT_TRUE(client.ReadBody(lines));
  bool posted = false;
  // Overview fields are separated by tabs; with a tab on both sides the text must be the whole
  // subject and not a part of some other field.
  for (const auto& l : lines) posted |= l.find("\tby POST\t") != std::string::npos;
  EXPECT_TRUE(posted);
  ASSERT_EQ(client.Command("STAT <posted2@quorvel.test>", &reply), 223);
}

// Runs connect three times: with nothing scheduled, with headers due and a post file waiting, and
// again at once, when neither is left to do.
TEST_F(CommRealTest, ConnectTakesScheduledHeadersAndQueuedPostFiles) {
  InnServer inn;
  std::string error;
  ASSERT_TRUE(inn.Start(error)) << error;
  ASSERT_EQ(inn.Post(Article("<c1@quorvel.test>", "connect 1", "x")), 240);
  ASSERT_EQ(inn.Post(Article("<c2@quorvel.test>", "connect 2", "x")), 240);
  Tool tool;
  ASSERT_EQ(tool.Run({"server", "add", QString("127.0.0.1:%1").arg(inn.Port()), "--flag", "Post Here"}), 0) << tool.log;
  ASSERT_EQ(tool.Run({"group", "add", "misc.test"}), 0) << tool.log;
  std::string out;
  // Without "Get headers" on the group nothing is scheduled.
  ASSERT_EQ(tool.Run({"connect", "--timeout", "60"}, &out), 0) << out;
  EXPECT_EQ(Count(out, "XOVER"), 0) << out;
  // Sets the group's flags so that its headers are scheduled; the next connect has to ask for them
  // without a get-headers command.
  ASSERT_EQ(tool.Run({"group", "edit", "1", "--set", "GroupFlags=0xC0800000"}), 0) << tool.log;
  // A post file left in the files directory is offered when connecting.
  tool.Write("queued.txt", "IHAVE <queued1@quorvel.test>\nFrom: t@quorvel.test\nNewsgroups: misc.test\n"
                           "Subject: queued post\n\nqueued body\n");
  // The name counts as well as the place: the text is copied into FILES as a .PST file, and --yes
  // on the next run accepts the offer to send it.
  QFile::copy(QString::fromStdString(tool.Path("queued.txt")), QString::fromStdString(tool.Files() + "/F0000099.PST"));
  ASSERT_EQ(tool.Run({"--yes", "connect", "--timeout", "60"}, &out), 0) << out;
  // The post and the headers go out on different slots at once, so the
  // queued post may already be in the group when it is asked for.
  EXPECT_EQ(Count(out, "XOVER"), 1) << out;
  // The group starts with two articles and the queued post would be the third, so either range is
  // right, but just one of them may be asked for.
  EXPECT_EQ(Count(out, "XOVER 1-2") + Count(out, "XOVER 1-3"), 1) << out;
  EXPECT_NE(out.find("sending: F0000099.PST"), std::string::npos) << out;
  // The reply 240 means that the server took the post. Only then is it right that the file is
  // gone, which the last check on it expects.
  EXPECT_NE(out.find("result 0 40000000 240"), std::string::npos) << out;
  EXPECT_FALSE(QFile::exists(QString::fromStdString(tool.Files() + "/F0000099.PST")));  // not posted twice
  // The headers are not due again at once: the group was checked a moment ago
  // and its interval is a day.
  ASSERT_EQ(tool.Run({"--yes", "connect", "--timeout", "60"}, &out), 0) << out;
  EXPECT_EQ(Count(out, "XOVER"), 0) << out;
  EXPECT_EQ(out.find("sending:"), std::string::npos) << out;
}

TEST_F(CommRealTest, ServerTestSeesWhatInnAnswers) {
  InnServer inn;
  std::string error;
  ASSERT_TRUE(inn.Start(error)) << error;
  Tool tool;
  ASSERT_EQ(tool.Run({"server", "add", QString("127.0.0.1:%1").arg(inn.Port())}), 0) << tool.log;
  ASSERT_EQ(tool.Run({"group", "add", "misc.test"}), 0) << tool.log;
  std::string out;
  ASSERT_EQ(tool.Run({"test-server", "40000000", "--timeout", "60"}, &out), 0) << out;
  // Each line is searched for on its own, so their order in the output does not matter, and a
  // failure names the line that is absent.
  for (const char* line : {"Server is available", "Posting is accepted", "XOVERview is supported",
                           "XPAT is supported", "IHAVE is supported", "GROUP misc.test"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  EXPECT_EQ(Count(out, "GROUP misc.test"), 1) << "each protocol line once\n" << out;
  std::smatch m;
  // Takes the flags as eight hex digits from the printed text; stoul with base 16 turns them back
  // into a number for the two mask checks.
  ASSERT_TRUE(std::regex_search(out, m, std::regex("flags ([0-9A-F]{8})"))) << out;
  const std::uint32_t flags = static_cast<std::uint32_t>(std::stoul(m[1].str(), nullptr, 16));
  // The first mask must be set as a whole, which is why the result is compared with the mask
  // itself and not just with 0. Of the second mask no bit may be set.
  EXPECT_EQ(flags & 0x8000E010u, 0x8000E010u) << out;
  EXPECT_EQ(flags & 0x2C0u, 0u) << out;

  // The server's list of groups goes into the list of all groups.
  ASSERT_TRUE(inn.NewGroup("alt.quorvel.listed"));
  ASSERT_EQ(tool.Run({"get-group-list", "40000000", "--timeout", "60"}, &out), 0) << out;
  EXPECT_NE(out.find("LIST"), std::string::npos) << out;
  EXPECT_NE(out.find("NEW GROUPS request complete"), std::string::npos) << out;
  ASSERT_EQ(tool.Run({"allgroups"}, &out), 0) << out;
  EXPECT_NE(out.find("alt.quorvel.listed"), std::string::npos) << out;
  EXPECT_NE(out.find("misc.test"), std::string::npos) << out;
}

TEST_F(CommRealTest, MailReachesToCcAndBccWithoutTheBccLine) {
  QUORVEL_REQUIRE_PEER(testpeers::SmtpPeerMissing());
  testpeers::SmtpPeer peer;
  std::string error;
  ASSERT_TRUE(peer.Start(error)) << error;
  Tool tool;
  ASSERT_EQ(tool.Run({"config", "set", "SmtpServer", QString("127.0.0.1:%1").arg(peer.Port())}), 0) << tool.log;
  ASSERT_EQ(tool.Run({"config", "set", "EmailAddress", "me@quorvel.test"}), 0) << tool.log;
  // Covers the forms an address can take: bare, with a quoted name and angle brackets, and on a
  // header written in lower case. The body begins with a lone dot, which SMTP would read as the
  // end of the message if it were sent undoubled.
  tool.Write("mail.txt", "IHAVE <mail1@quorvel.test>\nFrom: me@quorvel.test\n"
                         "To: plain@quorvel.test, \"Some One\" <angle@quorvel.test>\nCc: copy@quorvel.test\n"
                         "bcc: hidden@quorvel.test\nSubject: hello\n\n.\nbody line\n");
  std::string out;
  ASSERT_EQ(tool.Run({"mail", QString::fromStdString(tool.Path("mail.txt")), "--timeout", "60"}, &out), 0) << out;
  const auto mails = peer.Messages();
  ASSERT_EQ(mails.size(), 1u) << out;
  std::string recipients;
  // Joined with line breaks so that one comparison checks the number, the order and the exact
  // form: addresses without names, first To, then Cc, then Bcc.
  for (const auto& r : mails[0].recipients) recipients += (recipients.empty() ? "" : "\n") + r;
  std::stringstream d(mails[0].data);
  EXPECT_EQ(recipients, "plain@quorvel.test\nangle@quorvel.test\ncopy@quorvel.test\nhidden@quorvel.test") << out;
  // The Bcc address belongs in the envelope only; the search is for the address text, so it would
  // also be noticed under another header.
  EXPECT_EQ(d.str().find("hidden"), std::string::npos) << d.str();
  EXPECT_NE(d.str().find("Subject: hello"), std::string::npos) << d.str();
  EXPECT_NE(d.str().find("\r\n.\r\nbody line"), std::string::npos) << d.str();  // the dot line arrives whole
  // The name given in HELO equals the domain of the EmailAddress configured above.
  EXPECT_NE(out.find("HELO quorvel.test"), std::string::npos) << out;
}

// The article is gone from the server: 430 within a few seconds (the
// server handles the cancel as it arrives, but gives it a moment).
bool Gone(InnServer& server, const std::string& messageId) {
  // Up to 50 tries with a pause of 100 ms, about five seconds plus the time for the connections.
  // Each try opens a connection of its own and gives up at once if that fails, so false means
  // either that the article is still there or that the server cannot be reached.
  for (int i = 0; i < 50; ++i) {
    testpeers::LineClient client;
    if (!server.Open(client)) return false;
    if (client.Command("ARTICLE " + messageId) == 430) return true;
    client.Close();
    QThread::msleep(100);
  }
  return false;
}

TEST_F(CommRealTest, OwnPostIsCancelledOnTheServerAndOthersAreRefused) {
  InnServer inn;
  std::string error;
  ASSERT_TRUE(inn.Start(error)) << error;
  // The sender has a display name here, while the address set as FromAddress below has none and is
  // written with other capitals. The post still has to count as the user's own.
  ASSERT_EQ(inn.Post("From: \"Me Myself\" <me@quorvel.test>\nNewsgroups: misc.test\nSubject: mine\n"
                     "Message-ID: <own1@quorvel.test>\n\nmy words\n"),
            240);
  ASSERT_EQ(inn.Post("From: other@quorvel.test\nNewsgroups: misc.test\nSubject: theirs\n"
                     "Message-ID: <other1@quorvel.test>\n\ntheir words\n"),
            240);
  Tool tool;
  ASSERT_EQ(tool.Run({"server", "add", QString("127.0.0.1:%1").arg(inn.Port()), "--flag", "Post Here"}), 0) << tool.log;
  ASSERT_EQ(tool.Run({"group", "add", "misc.test"}), 0) << tool.log;
  ASSERT_EQ(tool.Run({"group", "defaults", "--set", "FromAddress=me@Quorvel.TEST"}), 0) << tool.log;
  std::string out;
  ASSERT_EQ(tool.Run({"get-headers", "--timeout", "60"}, &out), 0) << out;
  auto stored = LoadArticles(tool.Files(), 1);
  const QString mine = QString::number(stored["mine"].id), theirs = QString::number(stored["theirs"].id);
  // The body is fetched and read before the cancel, to show that the stored article is the one the
  // user wrote.
  ASSERT_EQ(tool.Run({"fetch", "misc.test", mine, "--timeout", "60"}, &out), 0) << out;
  ASSERT_EQ(tool.Run({"read", "misc.test", mine}, &out), 0) << out;
  EXPECT_NE(out.find("my words"), std::string::npos) << out;

  // Refused with an exit code other than 0; the check at the end of the test makes sure that the
  // article really stayed on the server.
  EXPECT_NE(tool.Run({"cancel", "misc.test", theirs, "--timeout", "60"}, &out), 0) << out;
  EXPECT_NE(out.find("You may not cancel someone else's post"), std::string::npos) << out;
  ASSERT_EQ(tool.Run({"cancel", "misc.test", mine, "--timeout", "60"}, &out), 0) << out;
  EXPECT_TRUE(Gone(inn, "<own1@quorvel.test>")) << out;
  testpeers::LineClient client;
  ASSERT_TRUE(inn.Open(client));
  EXPECT_EQ(client.Command("ARTICLE <other1@quorvel.test>"), 220) << "the other post stays";
  // A second connection, because the first still has the unread text of the article that follows
  // its 220 reply.
  testpeers::LineClient again;
  ASSERT_TRUE(inn.Open(again));
  EXPECT_EQ(again.Command("STAT <cancel.own1@quorvel.test>"), 223) << "the cancel itself is an article";
}

// Two readers work from one NZB file: a second data directory of the tool, and nzbget if it is
// installed. Without nzbget the test ends as skipped, but only after the tool's own export and
// import have been checked.
TEST_F(CommRealTest, AnExportedNzbIsFetchedAndDecodedByImportAndByNzbget) {
  InnServer inn;
  std::string error;
  ASSERT_TRUE(inn.Start(error)) << error;
  std::string data;
  // The largest product is 14999 * 7919, about 119 million, which still fits an int. The division
  // by 251 moves the pattern along, so that the three parts differ from each other.
  for (int i = 0; i < 15000; ++i) data += static_cast<char>((i * 7919 + i / 251) & 0xFF);
  for (int part = 1; part <= 3; ++part) {
    const std::size_t begin = static_cast<std::size_t>(part - 1) * 5000 + 1;
    const std::string id = "<nzb" + std::to_string(part) + "@quorvel.test>";
    ASSERT_EQ(inn.Ihave(id, Article(id, "\"nzb.bin\" yEnc (" + std::to_string(part) + "/3)",
                                    YencPart("nzb.bin", data, part, 3, begin, begin + 4999))),
              235);
  }
  Tool first;
  ASSERT_EQ(first.Run({"server", "add", QString("127.0.0.1:%1").arg(inn.Port())}), 0) << first.log;
  ASSERT_EQ(first.Run({"group", "add", "misc.test"}), 0) << first.log;
  std::string out;
  ASSERT_EQ(first.Run({"get-headers", "--timeout", "60"}, &out), 0) << out;
  auto stored = LoadArticles(first.Files(), 1);
  const std::string nzb = first.Path("post.nzb");
  // Only part 2 of 3 is named, yet the file must lead to the whole post, so the export has to find
  // the other parts by itself. It works from headers alone: this Tool never fetches a body.
  ASSERT_EQ(first.Run({"nzb", "export", "misc.test", QString::number(stored["\"nzb.bin\" yEnc (2/3)"].id), "--file",
                       QString::fromStdString(nzb)}, &out), 0) << out;

  // A new data directory with the same server and group but without get-headers, so what it knows
  // of the articles comes from the NZB file.
  Tool fresh;
  ASSERT_EQ(fresh.Run({"server", "add", QString("127.0.0.1:%1").arg(inn.Port())}), 0) << fresh.log;
  ASSERT_EQ(fresh.Run({"group", "add", "misc.test"}), 0) << fresh.log;
  ASSERT_EQ(fresh.Run({"nzb", "import", QString::fromStdString(nzb), "--group", "misc.test", "--timeout", "60"}, &out), 0)
      << out;
  // Here the path is everything up to the first tab, so a path with blanks would stay whole.
  QString decoded;
  for (const QString& line : QString::fromStdString(out).split('\n'))
    if (line.contains("nzb.bin")) decoded = line.section('\t', 0, 0);
  ASSERT_FALSE(decoded.isEmpty()) << out;
  if (QDir::isRelativePath(decoded)) decoded = QString::fromStdString(fresh.data) + "/" + decoded;
  QFile file(decoded);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << decoded.toStdString() << "\n" << out;
  EXPECT_TRUE(file.readAll() == QByteArray(data.data(), static_cast<int>(data.size())));

  // nzbget takes the same file and gets the same bytes.
  if (QStandardPaths::findExecutable("nzbget").isEmpty()) GTEST_SKIP() << "nzbget is not installed";
  // A directory for this run alone; the configuration below keeps nzbget's queue, lock, log and
  // output inside it, away from any settings the user has. The directory must exist before the
  // configuration file can be opened.
  const std::string dir = first.Path("nzbget");
  QDir().mkpath(QString::fromStdString(dir + "/dst"));
  std::ofstream conf(dir + "/nzbget.conf");
  conf << "MainDir=" << dir << "\nDestDir=" << dir << "/dst\nInterDir=" << dir << "/inter\nTempDir=" << dir
       << "/tmp\nQueueDir=" << dir << "/queue\nNzbDir=" << dir << "/nzb\nScriptDir=" << dir
       << "/scripts\nLockFile=" << dir << "/nzbget.lock\nLogFile=" << dir << "/nzbget.log\n"
       << "Server1.Active=yes\nServer1.Level=0\nServer1.Host=127.0.0.1\nServer1.Port=" << inn.Port()
       << "\nServer1.Connections=2\nServer1.Encryption=no\nDecode=yes\nCrcCheck=yes\nDirectWrite=yes\n"
          "ParCheck=manual\nParRepair=no\nUnpack=no\nHealthCheck=none\nDupeCheck=no\nWriteLog=none\n"
          "OutputMode=loggable\nDiskSpace=0\nArticleRetries=0\nControlPort=0\nControlIP=127.0.0.1\n"
          "ControlPassword=\nAppendCategoryDir=no\nKeepHistory=0\n";
  // Closed before nzbget starts, or part of the text could still be in the stream's buffer when
  // the program reads the file.
  conf.close();
  QProcess nzbget;
  nzbget.setProcessChannelMode(QProcess::MergedChannels);
  nzbget.start("nzbget", {"-c", QString::fromStdString(dir + "/nzbget.conf"), QString::fromStdString(nzb)});
  // Waits up to 60 seconds for the program to end. Success is judged by the file it leaves behind,
  // and its output is shown if that file is absent or different.
  ASSERT_TRUE(nzbget.waitForFinished(60000));
  const QString log = QString::fromUtf8(nzbget.readAll());
  QString got;
  // nzbget may put the result into a folder of its own below DestDir, so the search goes through
  // the subdirectories.
  QDirIterator it(QString::fromStdString(dir + "/dst"), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (path.endsWith("nzb.bin")) got = path;
  }
  ASSERT_FALSE(got.isEmpty()) << log.toStdString();
  QFile theirs(got);
  ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
  EXPECT_TRUE(theirs.readAll() == QByteArray(data.data(), static_cast<int>(data.size()))) << log.toStdString();
}

// The article commands as a user runs them on a group fetched from INN:
// Mark before the body is there, Save and a manual decode of fetched bodies,
// ReFetch going to the server again, and UnExpire after the server lost it.
TEST_F(CommRealTest, ArticleCommandsSaveAndManualDecodeOnFetchedArticles) {
  InnServer inn;
  std::string error;
  ASSERT_TRUE(inn.Start(error)) << error;
  ASSERT_EQ(inn.Ihave("<note@quorvel.test>", Article("<note@quorvel.test>", "a note", "first line\nsecond line")), 235);
  std::string data;
  for (int i = 0; i < 3 * 4000; ++i) data += static_cast<char>((i * 29 + i / 113) & 0xFF);
  for (int part = 1; part <= 3; ++part) {
    const std::size_t begin = static_cast<std::size_t>(part - 1) * 4000 + 1;
    // Part 3 covers bytes 8001 to 12000. The subjects are just "chunk 1" to "chunk 3", with no
    // total and no file name, so they do not tell that the articles belong together.
    const std::string id = "<m" + std::to_string(part) + "@quorvel.test>";
    ASSERT_EQ(inn.Ihave(id, Article(id, "chunk " + std::to_string(part), YencPart("manual.bin", data, part, 3, begin,
                                                                                  begin + 3999))),
              235);
  }
  Tool tool;
  ASSERT_EQ(tool.Run({"server", "add", QString("127.0.0.1:%1").arg(inn.Port())}), 0) << tool.log;
  ASSERT_EQ(tool.Run({"group", "add", "misc.test"}), 0) << tool.log;
  std::string out;
  ASSERT_EQ(tool.Run({"get-headers", "--timeout", "60"}, &out), 0) << out;
  auto stored = LoadArticles(tool.Files(), 1);
  ASSERT_EQ(stored.size(), 4u) << out;
  const QString note = QString::number(stored["a note"].id);
  // Finds the article's row in the latest output and returns its second and third columns with the
  // tab between them. out is captured by reference, so each call sees the run just before it. The
  // tab after the id keeps 1 from matching the row of 10.
  auto row = [&](const QString& id) {
    for (const QString& line : QString::fromStdString(out).split('\n'))
      if (line.startsWith(id + "\t")) return line.section('\t', 1, 2).toStdString();
    return std::string("(no row)");
  };

  ASSERT_EQ(tool.Run({"article-cmd", "misc.test", "mark", note}, &out), 0) << out;
  EXPECT_EQ(row(note), "x\tM") << "marked until its body comes";
  QStringList fetch{"fetch", "misc.test", note};
  for (int part = 1; part <= 3; ++part) fetch << QString::number(stored["chunk " + std::to_string(part)].id);
  ASSERT_EQ(tool.Run(fetch + QStringList{"--timeout", "60"}, &out), 0) << out;
  const std::string saved = tool.Path("saved.txt");
  ASSERT_EQ(tool.Run({"save", "misc.test", note, "--file", QString::fromStdString(saved), "--headers", "none"}, &out), 0)
      << out;
  // The article was built with LF alone, but the saved text has CR LF on each line; with "none"
  // for the headers, nothing stands before the first body line.
  EXPECT_EQ(ReadAll(QString::fromStdString(saved)).toStdString(), "first line\r\nsecond line\r\n");

  // Subjects without part numbers: the manual order makes them one stream.
  QStringList decode{"decode", "--group", "misc.test", "--manual"};
  // The ids are given in part order, since with --manual that order decides how the pieces are
  // joined; the byte comparison below would fail for any other.
  for (int part = 1; part <= 3; ++part) decode << QString::number(stored["chunk " + std::to_string(part)].id);
  ASSERT_EQ(tool.Run(decode, &out), 0) << out;
  QDirIterator found(QString::fromStdString(tool.Files()), {"manual.bin"}, QDir::Files, QDirIterator::Subdirectories);
  ASSERT_TRUE(found.hasNext()) << out;
  EXPECT_EQ(ReadAll(found.next()).toStdString(), data);

  // ReFetch fetches the body again from the server; once the server has lost
  // it the article is unavailable there, and UnExpire offers it again.
  const std::uint32_t firstFile = LoadArticles(tool.Files(), 1)["a note"].file;
  ASSERT_EQ(tool.Run({"article-cmd", "misc.test", "refetch", note, "--timeout", "60"}, &out), 0) << out;
  EXPECT_EQ(row(note), "A\tX") << "the body came from the first server again: " << out;
  const std::uint32_t secondFile = LoadArticles(tool.Files(), 1)["a note"].file;
  EXPECT_NE(secondFile, 0u);
  // The number must change and not just be non-zero: the old body file would still be there if the
  // command had done nothing.
  EXPECT_NE(secondFile, firstFile) << "a new body file";
  ASSERT_TRUE(Cancel(inn, "<note@quorvel.test>"));
  // The exit code is left unchecked here, as the server no longer has the article; the row and the
  // 430 in the output tell what happened.
  tool.Run({"article-cmd", "misc.test", "refetch", note, "--timeout", "60"}, &out);
  EXPECT_EQ(row(note), "-\tx") << out;
  EXPECT_NE(out.find("430"), std::string::npos) << out;
  ASSERT_EQ(tool.Run({"article-cmd", "misc.test", "unexpire", note}, &out), 0) << out;
  // Back to the "x" it had before its body was first fetched, but with a blank in the next column,
  // as the mark is gone.
  EXPECT_EQ(row(note), "x\t ") << out;
}

}  // namespace
