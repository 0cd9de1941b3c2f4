// quorvel-cli compose against real peers on loopback: a new post and a
// follow-up taken by INN and read back as written, a post with an
// attachment, and a reply by e-mail that reaches an aiosmtpd peer.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

#include "tests/support/CliProcess.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RealPeers.h"
#include "tests/support/SmtpPeer.h"

namespace {

using testpeers::InnServer;

// Drives the command-line tool as a child process and compares the post file it wrote with what a
// live server hands back. Each test starts its server first, since the port is needed for the
// settings, then configures the tool, composes, sends and reads the result. File paths and item
// numbers travel between runs as text cut from the tool's output, so the tests depend on the
// wording of that output. Tool replaces the caller's string on each run but appends to its own
// log, which the setup steps print on failure.
class Tool : public CliProcess {
public:
  Tool() : CliProcess({120000, true}) {}
  int Run(const QStringList& args, std::string* out = nullptr) {
    // The qualified name is needed: a plain Run(args) would call this method again without end.
    const CliResult r = CliProcess::Run(args);
    log += r.out;
    if (out) *out = r.out;
    return r.exitCode;
  }
  QString Path(const std::string& name) const { return root.path() + "/" + QString::fromStdString(name); }
  QString Write(const std::string& name, const std::string& text) {
    WriteAll(Path(name), QByteArray::fromStdString(text));
    return Path(name);
  }
  std::string log;
};

// The post file a compose run printed.
std::string PostFileOf(const std::string& out) {
  // Takes the first "file " followed by an absolute path that ends in .OUT on the same line, so
  // "file /tmp/q/1.OUT" gives "/tmp/q/1.OUT". No match gives an empty string, which callers assert
  // on before they open the file.
  std::smatch m;
  return std::regex_search(out, m, std::regex("file (/[^\\n]+\\.OUT)")) ? m[1].str() : std::string();
}

// Searches only up to the first empty line, so body text that looks like a header can't match. The
// name is case-sensitive and the first hit wins; the 2 covers the colon and space, so "Lines: 2"
// gives "2". A missing header and an empty one both come back as an empty string.
std::string Header(const std::vector<std::string>& lines, const std::string& name) {
  for (const auto& l : lines) {
    if (l.empty()) break;
    if (l.compare(0, name.size() + 2, name + ": ") == 0) return l.substr(name.size() + 2);
  }
  return std::string();
}

// Strips one trailing CR from each line, so CRLF and LF files give the same vector and compare
// directly with lines from the server. A file that can't be opened gives an empty vector.
std::vector<std::string> FileLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

class ComposeRealTest : public ::testing::Test {
protected:
  // Runs before every test of the fixture, so the e-mail test is subject to the INN check too,
  // though it starts no InnServer.
  void SetUp() override { QUORVEL_REQUIRE_PEER(testpeers::InnMissing()); }

  // Settings every run shares: a posting server, the group, an identity.
  void Configure(Tool& tool, int port) {
    // ASSERT_ macros need a function returning void, and a failure here leaves only Configure, not
    // the calling test. The helpers below return lines, so they use EXPECT_ and carry on after a
    // failure.
    ASSERT_EQ(tool.Run({"server", "add", QString("127.0.0.1:%1").arg(port), "--flag", "Post Here"}), 0) << tool.log;
    ASSERT_EQ(tool.Run({"group", "add", "misc.test"}), 0) << tool.log;
    ASSERT_EQ(tool.Run({"group", "defaults", "--set", "FromAddress=poster@quorvel.test", "--set",
                        "PosterName=Pöster", "--set", "HeaderGenFlags=0xD0400000"}),
              0)
        << tool.log;
  }

  // Posts a post file to the server and reads the article back by its id.
  std::vector<std::string> PostAndReadBack(Tool& tool, InnServer& inn, const std::string& file) {
    std::string out;
    EXPECT_EQ(tool.Run({"post", QString::fromStdString(file), "--timeout", "60"}, &out), 0) << out;
    return ReadBack(inn, file);
  }

  // The article of a post file, as the server has it.
  std::vector<std::string> ReadBack(InnServer& inn, const std::string& file) {
    // The first line of a post file is "IHAVE <id>"; dropping its first 6 characters leaves the id
    // with its angle brackets, the form ARTICLE takes. The file must therefore still exist after
    // sending and hold that line, as nothing here checks for an empty one.
    const std::string id = FileLines(file)[0].substr(6);
    testpeers::LineClient client;
    EXPECT_TRUE(inn.Open(client));
    std::string reply;
    // Reply 220 announces that the article follows on the same connection, so ReadBody has to come
    // straight after this command.
    EXPECT_EQ(client.Command("ARTICLE " + id, &reply), 220) << reply;
    std::vector<std::string> lines;
    EXPECT_TRUE(client.ReadBody(lines));
    return lines;
  }
};

TEST_F(ComposeRealTest, NewPostAndFollowupAreTakenAndReadBackAsWritten) {
  InnServer inn;
  std::string error;
  ASSERT_TRUE(inn.Start(error)) << error;
  Tool tool;
  Configure(tool, inn.Port());
  const QString body = tool.Write("body.txt", "Hello from the composer.\nSecond line.\n");
  std::string out;
  ASSERT_EQ(tool.Run({"--yes", "compose", "new", "--group", "misc.test", "--subject", "Grüße aus dem Test", "--body",
                      body, "--print"},
                     &out),
            0)
      << out;
  const std::string file = PostFileOf(out);
  ASSERT_FALSE(file.empty()) << out;
  const std::vector<std::string> written = FileLines(file);
  for (const auto& l : written) EXPECT_NE(l.compare(0, 18, "NNTP-Posting-Host:"), 0);
  const std::vector<std::string> article = PostAndReadBack(tool, inn, file);
  const std::string id = Header(written, "Message-ID");
  // Header returns an empty string for a missing field, so without this check two missing ids
  // would compare as equal below.
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(Header(article, "Message-ID"), id);
  EXPECT_EQ(Header(article, "Lines"), Header(written, "Lines"));
  // Only the word with non-ASCII letters becomes an encoded word; the rest of the subject stays as
  // typed.
  EXPECT_EQ(Header(article, "Subject"), "=?UTF-8?B?R3LDvMOfZQ==?= aus dem Test");
  EXPECT_NE(std::find(article.begin(), article.end(), "Second line."), article.end());

  // The follow-up quotes the article as the server gave it.
  std::string whole;
  // The lines come without line ends, so CRLF is put back after each, including the empty one that
  // separates headers from body.
  for (const auto& l : article) whole += l + "\r\n";
  ASSERT_EQ(tool.Run({"import-article", "--group", "misc.test", "--server", "40000000",
                      tool.Write("fetched.txt", whole)},
                     &out),
            0)
      << out;
  ASSERT_EQ(tool.Run({"articles", "misc.test"}, &out), 0) << out;
  std::smatch row;
  // A row starts with digits and a tab, at the start of the output or after a newline. Group 1
  // holds that anchor, so the number is group 2.
  ASSERT_TRUE(std::regex_search(out, row, std::regex("(^|\n)([0-9]+)\t"))) << out;
  // Copied at once because the match points into out, which the next run overwrites.
  const std::string storeId = row[2].str();
  const QString reply = tool.Write("reply.txt", "And a reply below the quote.\n");
  ASSERT_EQ(tool.Run({"--yes", "compose", "followup", "--group", "misc.test", "--article",
                      QString::fromStdString(storeId), "--body", reply, "--print"},
                     &out),
            0)
      << out;
  const std::string followup = PostFileOf(out);
  ASSERT_FALSE(followup.empty()) << out;
  EXPECT_NE(out.find("> Hello from the composer."), std::string::npos) << out;
  EXPECT_NE(out.find("wrote in"), std::string::npos) << out;
  EXPECT_NE(out.find(id + ":"), std::string::npos) << out;
  const std::vector<std::string> fw = FileLines(followup);
  // The parent starts its thread and has no References of its own, so the follow-up lists just the
  // parent's id.
  EXPECT_EQ(Header(fw, "References"), id);
  EXPECT_EQ(Header(fw, "Subject"), "Re: =?UTF-8?B?R3LDvMOfZQ==?= aus dem Test");  // decoded to quote, encoded again
  const std::vector<std::string> back = PostAndReadBack(tool, inn, followup);
  EXPECT_EQ(Header(back, "Message-ID"), Header(fw, "Message-ID"));
  EXPECT_EQ(Header(back, "References"), id);
  EXPECT_EQ(Header(back, "Lines"), Header(fw, "Lines"));
}

TEST_F(ComposeRealTest, PostWithAnAttachmentIsTaken) {
  InnServer inn;
  std::string error;
  ASSERT_TRUE(inn.Start(error)) << error;
  Tool tool;
  Configure(tool, inn.Port());
  QByteArray data(50000, '\0');
  // As 31 is odd, the low byte passes through all 256 values before repeating: 7, 38, 69 and so on
  // to 255, then 30. The attachment thus contains NUL, CR and LF bytes, which must be encoded to
  // travel in an article.
  for (int i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + 7);
  WriteAll(tool.Path("picture.png"), data);
  const QString body = tool.Write("body.txt", "A picture.\n");
  std::string out;
  ASSERT_EQ(tool.Run({"--yes", "compose", "new", "--group", "misc.test", "--subject", "picture", "--body", body,
                      "--attach", tool.Path("picture.png"), "--encoding", "mime"},
                     &out),
            0)
      << out;
  // Into the outbox, then sent from there.
  std::smatch item;
  ASSERT_TRUE(std::regex_search(out, item, std::regex("item ([0-9]+)"))) << out;
  // Taken before the send, which replaces out and with it the printed path.
  const std::string file = PostFileOf(out);
  ASSERT_EQ(tool.Run({"outbox", "send", QString::fromStdString(item[1].str()), "--timeout", "60"}, &out), 0) << out;
  // The outbox run has already posted the article, so this reads it back directly; PostAndReadBack
  // would post it a second time.
  const std::vector<std::string> article = ReadBack(inn, file);
  EXPECT_EQ(Header(article, "Subject"), "picture - picture.png (1/1)");
  EXPECT_EQ(Header(article, "Lines"), Header(FileLines(file), "Lines"));
  EXPECT_EQ(Header(article, "MIME-Version"), "1.0");
}

TEST_F(ComposeRealTest, NewEmailReachesTheSmtpPeer) {
  QUORVEL_REQUIRE_PEER(testpeers::SmtpPeerMissing());
  Tool tool;
  testpeers::SmtpPeer peer;
  std::string error;
  ASSERT_TRUE(peer.Start(error)) << error;
  // Configure isn't used here: mail needs the SMTP server and a sender identity, not a news server
  // or a group.
  ASSERT_EQ(tool.Run({"config", "set", "SmtpServer", QString("127.0.0.1:%1").arg(peer.Port())}), 0) << tool.log;
  ASSERT_EQ(tool.Run({"config", "set", "EmailAddress", "me@quorvel.test"}), 0) << tool.log;
  ASSERT_EQ(tool.Run({"config", "set", "FullName", "Jörg Tester"}), 0) << tool.log;
  const QString body = tool.Write("body.txt", "Dear friend,\nüber alles.\n");
  std::string out;
  ASSERT_EQ(tool.Run({"--yes", "compose", "email", "--to", "\"Friend\" <friend@163.com>", "--subject", "hello",
                      "--body", body},
                     &out),
            0)
      << out;
  std::smatch item;
  ASSERT_TRUE(std::regex_search(out, item, std::regex("item ([0-9]+)"))) << out;
  ASSERT_EQ(tool.Run({"outbox", "send", QString::fromStdString(item[1].str()), "--timeout", "60"}, &out), 0) << out;
  const auto messages = peer.Messages();
  // Must be fatal, since the checks below index the first message.
  ASSERT_EQ(messages.size(), 1u) << out;
  // The display name given to --to is dropped: both the envelope recipient and the To header hold
  // the bare address.
  EXPECT_EQ(messages[0].recipients, std::vector<std::string>{"friend@163.com"});
  const std::string& data = messages[0].data;
  // The full name is encoded as one piece, space included, unlike the subject of the news post,
  // where only one word is.
  EXPECT_NE(data.find("From: =?UTF-8?B?SsO2cmcgVGVzdGVy?= <me@quorvel.test>"), std::string::npos) << data;
  EXPECT_NE(data.find("To: friend@163.com"), std::string::npos) << data;
  EXPECT_NE(data.find("Content-Type: text/plain; charset=UTF-8"), std::string::npos) << data;
  // The literal is split because a hex escape takes every hex digit after it: joined, the "be" of
  // "ber" would be read as part of \xBC. The leading empty line pins the text to the start of the
  // body, and the LF ends of the input file are expected as CRLF.
  EXPECT_NE(data.find("\r\n\r\nDear friend,\r\n\xC3\xBC" "ber alles.\r\n"), std::string::npos) << data;
}

}  // namespace
