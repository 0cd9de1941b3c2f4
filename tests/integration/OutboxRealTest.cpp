// The outbox through quorvel-cli against INN and an aiosmtpd peer together:
// one item to a group and to mail recipients, refusals kept with their text,
// a cancel from the outbox, and IHAVE without the headers a reader adds.
#include <gtest/gtest.h>

#include <QThread>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/CliProcess.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RealPeers.h"
#include "tests/support/SmtpPeer.h"

namespace {

using testpeers::InnServer;

// Each test gets a fresh object, so nothing carries over between tests except through servers a
// test starts itself. A test usually starts its peers, registers them with Server, turns an
// article text into an item with Add, sends it with Cli, then looks at the peer through Fetch or
// the mail list to see what really arrived.
class OutboxRealTest : public ::testing::Test, public CliProcess {
public:
  OutboxRealTest() : CliProcess({120000, true}) {}

protected:
  // A fatal failure here keeps the test body from running, so no command works in a directory that
  // was never made.
  void SetUp() override { ASSERT_TRUE(root.isValid()); }

  // The exit status; both streams in out.
  int Cli(const QStringList& words, std::string* out = nullptr) {
    // The qualified name is needed: testing::Test has a Run of its own, and the bare name would be
    // ambiguous between the two bases.
    const CliResult r = CliProcess::Run(words);
    log += r.out;
    // Overwritten, not appended, so a search in out sees the last command alone, while log keeps
    // the output of all of them.
    if (out) *out = r.out;
    return r.exitCode;
  }
  // The tests address the server added here as 40000000. An ASSERT leaves only this helper; the
  // calling test goes on.
  void Server(const InnServer& inn, const char* extraFlag = nullptr) {
    QStringList words{"server", "add", QString("127.0.0.1:%1").arg(inn.Port()), "--flag", "Post Here"};
    if (extraFlag) words << "--flag" << extraFlag;
    ASSERT_EQ(Cli(words), 0) << log;
  }
  // An outbox item from an article text; its id.
  QString Add(const std::string& name, const std::string& text) {
    const QString path = root.path() + "/" + QString::fromStdString(name);
    WriteAll(path, QByteArray::fromStdString(text));
    std::string out;
    EXPECT_EQ(Cli({"outbox", "add", path}, &out), 0) << out;
    // The id is the last line printed. Starting at size - 2 steps over the closing newline: in
    // "added\n7\n", 8 characters long, the search from 6 finds the newline at 5 and the rest is
    // "7\n", trimmed to "7". With a single line nothing is found, and npos + 1 wraps to 0, taking
    // the whole output.
    return QString::fromStdString(out.substr(out.rfind('\n', out.size() - 2) + 1)).trimmed();
  }
  // The article on the server, dot-unstuffed; empty when it has none.
  static std::vector<std::string> Fetch(InnServer& inn, const std::string& id) {
    testpeers::LineClient client;
    std::vector<std::string> lines;
    if (!inn.Open(client) || client.Command("ARTICLE " + id) != 220) return lines;
    client.ReadBody(lines);
    return lines;
  }

  // Output of every Cli call so far, streamed into failure messages where the failing command's
  // own output was not asked for.
  std::string log;
};

// Header names compare without regard to case. The length test comes first because std::equal
// reads prefix.size() characters from the line. The casts keep bytes above 127 from reaching
// tolower as negative values, which is undefined.
bool HasLineStarting(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), l.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
  });
}

TEST_F(OutboxRealTest, OneItemReachesTheGroupAndTheMailRecipientsWithoutItsBcc) {
  QUORVEL_REQUIRE_PEER(testpeers::SmtpPeerMissing());
  InnServer inn;
  testpeers::SmtpPeer smtp;
  std::string error;
  ASSERT_TRUE(inn.Start(error)) << error;
  ASSERT_TRUE(smtp.Start(error)) << error;
  Server(inn);
  ASSERT_EQ(Cli({"config", "set", "SmtpServer", QString("127.0.0.1:%1").arg(smtp.Port())}), 0) << log;
  ASSERT_EQ(Cli({"config", "set", "EmailAddress", "me@quorvel.test"}), 0) << log;
  // The Bcc header is folded over two lines on purpose: whoever strips it must take the
  // continuation line along, or bcc2 would stay behind as part of the header before it.
  const QString id = Add("both.txt",
                         "IHAVE <both1@quorvel.test>\nFrom: me@quorvel.test\nNewsgroups: misc.test\n"
                         "To: to@quorvel.test\nCc: cc@quorvel.test\nBcc: bcc1@quorvel.test,\n bcc2@quorvel.test\n"
                         "Subject: to both\nMessage-ID: <both1@quorvel.test>\n\nthe words\n");
  std::string out;
  ASSERT_EQ(Cli({"outbox", "send", "--timeout", "60"}, &out), 0) << out;
  // The middle number is the destination: 40000000 is the news server, answering 240 to POST, and
  // 80000000 is mail, answering 250.
  EXPECT_NE(out.find("result " + id.toStdString() + " 40000000 240"), std::string::npos) << out;
  EXPECT_NE(out.find("result " + id.toStdString() + " 80000000 250"), std::string::npos) << out;

  const auto article = Fetch(inn, "<both1@quorvel.test>");
  ASSERT_FALSE(article.empty()) << out;
  EXPECT_FALSE(HasLineStarting(article, "bcc")) << "a news server never sees the blind copies";
  EXPECT_FALSE(HasLineStarting(article, " bcc2")) << "nor the continuation of the header";
  EXPECT_NE(std::find(article.begin(), article.end(), "the words"), article.end());

  const auto mails = smtp.Messages();
  ASSERT_EQ(mails.size(), 1u) << out;
  // One mail carries all four recipients in its envelope, in the order To, Cc, Bcc. The blind
  // copies may show up here but not in the data.
  EXPECT_EQ(mails[0].recipients,
            (std::vector<std::string>{"to@quorvel.test", "cc@quorvel.test", "bcc1@quorvel.test", "bcc2@quorvel.test"}));
  // The search is case-sensitive, yet it also catches a header spelled "Bcc:", because the
  // addresses in it contain "bcc" in lower case.
  EXPECT_EQ(mails[0].data.find("bcc"), std::string::npos) << mails[0].data;
  EXPECT_NE(mails[0].data.find("Newsgroups: misc.test"), std::string::npos) << mails[0].data;

  // Both destinations show their success, in the list and in the query.
  ASSERT_EQ(Cli({"outbox"}, &out), 0) << out;
  EXPECT_NE(out.find(id.toStdString() + "\tEA\tX\t"), std::string::npos) << out;
  ASSERT_EQ(Cli({"outbox", "query", id}, &out), 0) << out;
  EXPECT_NE(out.find("Failed: 00000000"), std::string::npos) << out;
  // Sent combines the destinations bit by bit: 40000000 | 80000000 = C0000000.
  EXPECT_NE(out.find("Sent: C0000000"), std::string::npos) << out;
  ASSERT_EQ(Cli({"outbox", "send", "--timeout", "60"}, &out), 0) << out;
  EXPECT_NE(out.find("nothing to send"), std::string::npos) << out;
  // Still one mail: an item whose destinations have all succeeded is not sent again.
  EXPECT_EQ(smtp.Messages().size(), 1u);
}

TEST_F(OutboxRealTest, ARefusedPostKeepsTheReplyTextAndResendGoesOnlyWhereItFailed) {
  InnServer inn;
  std::string error;
  ASSERT_TRUE(inn.Start(error)) << error;
  // In INN the flag "n" refuses posts from local readers but still takes articles from peers; "y"
  // allows both.
  ASSERT_TRUE(inn.NewGroup("misc.readonly", "n"));
  Server(inn);
  // The text has no Message-ID, Date or Path header. The id stands only in the IHAVE line, and the
  // fetch by that id below finds the article only if it was carried over.
  const QString id = Add("refused.txt",
                         "IHAVE <ro1@quorvel.test>\nFrom: me@quorvel.test\nNewsgroups: misc.readonly\n"
                         "Subject: refused\n\nno\n");
  std::string out;
  // A refusal by the server must show in the exit status, not just in the stored item.
  EXPECT_NE(Cli({"outbox", "send", "--timeout", "60"}, &out), 0) << out;
  ASSERT_EQ(Cli({"outbox", "query", id}, &out), 0) << out;
  EXPECT_NE(out.find("Failed: 40000000"), std::string::npos) << out;
  EXPECT_NE(out.find("\t441 "), std::string::npos) << out;  // the server's own words are kept
  ASSERT_EQ(Cli({"outbox"}, &out), 0) << out;
  EXPECT_NE(out.find(id.toStdString() + "\t-!\tXE\t"), std::string::npos) << out;

  // Posting there is allowed now: Resend sends again, to that server only.
  ASSERT_EQ(Cli({"server", "edit", "40000000", "--flag", "Use IHAVE instead of POST"}), 0) << log;
  ASSERT_TRUE(inn.NewGroup("misc.readonly", "y"));
  EXPECT_EQ(Cli({"outbox", "resend", id, "--timeout", "60"}, &out), 0) << out;
  EXPECT_NE(out.find("result " + id.toStdString() + " 40000000 235"), std::string::npos) << out;
  // A relaying server needs a Date and a Path of the article's own (a
  // reading server adds them itself): the IHAVE path adds the missing ones.
  const auto article = Fetch(inn, "<ro1@quorvel.test>");
  EXPECT_TRUE(HasLineStarting(article, "Date: ")) << out;
  const auto path = std::find_if(article.begin(), article.end(), [](const std::string& l) { return l.rfind("Path: ", 0) == 0; });
  // Fatal, because the next line dereferences the iterator.
  ASSERT_NE(path, article.end());
  EXPECT_NE(path->find("not-for-mail"), std::string::npos) << *path;

  // The same Message-ID offered again by IHAVE is refused, and the refusal kept.
  const QString again = Add("again.txt",
                            "IHAVE <ro1@quorvel.test>\nFrom: me@quorvel.test\nNewsgroups: misc.readonly\n"
                            "Subject: again\n\nno\n");
  EXPECT_NE(Cli({"outbox", "send", "--timeout", "60"}, &out), 0) << out;
  ASSERT_EQ(Cli({"outbox", "query", again}, &out), 0) << out;
  EXPECT_NE(out.find("\t435 "), std::string::npos) << out;
}

TEST_F(OutboxRealTest, CancelFromTheOutboxRemovesTheArticle) {
  InnServer inn;
  std::string error;
  ASSERT_TRUE(inn.Start(error)) << error;
  Server(inn);
  ASSERT_EQ(Cli({"group", "defaults", "--set", "FromAddress=me@quorvel.test"}), 0) << log;
  const QString id = Add("mine.txt",
                         "IHAVE <mine1@quorvel.test>\nFrom: me@quorvel.test\nNewsgroups: misc.test\n"
                         "Subject: mine\nMessage-ID: <mine1@quorvel.test>\n\nmy words\n");
  std::string out;
  ASSERT_EQ(Cli({"outbox", "send", "--timeout", "60"}, &out), 0) << out;
  ASSERT_FALSE(Fetch(inn, "<mine1@quorvel.test>").empty()) << out;
  // Not without the user's Yes.
  EXPECT_NE(Cli({"outbox", "cancel", id, "--timeout", "60"}, &out), 0) << out;
  ASSERT_EQ(Cli({"--yes", "outbox", "cancel", id, "--timeout", "60"}, &out), 0) << out;
  // The cancel reports under id 0, not under the id of the item it cancels, and goes out by POST,
  // hence 240.
  EXPECT_NE(out.find("result 0 40000000 240"), std::string::npos) << out;
  bool gone = false;
  // Accepting the cancel and removing the article are separate steps on the server, so this polls:
  // up to 50 tries with 100 ms between them, about 5 seconds.
  for (int i = 0; i < 50 && !gone; ++i) {
    gone = Fetch(inn, "<mine1@quorvel.test>").empty();
    if (!gone) QThread::msleep(100);
  }
  EXPECT_TRUE(gone) << out;
}

TEST_F(OutboxRealTest, ACancelWrittenOfflineGoesWithTheNextConnection) {
  InnServer inn;
  std::string error;
  ASSERT_TRUE(inn.Start(error)) << error;
  Server(inn);
  ASSERT_EQ(Cli({"group", "defaults", "--set", "FromAddress=me@quorvel.test"}), 0) << log;
  const QString id = Add("later.txt",
                         "IHAVE <later1@quorvel.test>\nFrom: me@quorvel.test\nNewsgroups: misc.test\n"
                         "Subject: later\nMessage-ID: <later1@quorvel.test>\n\nwords\n");
  std::string out;
  ASSERT_EQ(Cli({"outbox", "send", "--timeout", "60"}, &out), 0) << out;
  // Only writes the cancel; the connect that follows has to deliver it without any outbox command.
  ASSERT_EQ(Cli({"--yes", "outbox", "cancel", id, "--write-only"}, &out), 0) << out;
  ASSERT_EQ(Cli({"--yes", "connect", "--timeout", "60"}, &out), 0) << out;
  // Since out now holds the output of connect alone, this line proves that the cancel went with
  // that connection.
  EXPECT_NE(out.find("result 0 40000000 240"), std::string::npos) << out;
  bool gone = false;
  for (int i = 0; i < 50 && !gone; ++i) {
    gone = Fetch(inn, "<later1@quorvel.test>").empty();
    if (!gone) QThread::msleep(100);
  }
  EXPECT_TRUE(gone) << out;
}

}  // namespace
