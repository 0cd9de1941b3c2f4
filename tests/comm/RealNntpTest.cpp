// The NNTP session against real servers started on loopback: INN for NNTP,
// Dante and microsocks as SOCKS proxies.
#include <QDateTime>

#include "tests/comm/NntpSessionHarness.h"
#include "tests/support/RealPeers.h"

#include "comm/Socks.h"

namespace sessiontest {
namespace {

// These constants both set up the servers and log the sessions in, so a change here reaches both
// sides.
const char* const kReader = "reader";
const char* const kReaderPassword = "g00d-pass";
const char* const kProxyUser = "qvsocks";
const char* const kProxyPassword = "s0cks-pass";

// One set of servers for the whole suite.
struct Servers {
  testpeers::InnServer inn{testpeers::InnOptions{{"misc.test", "alt.test"}, {{kReader, kReaderPassword}}, false, {}, {}}};
  testpeers::DanteServer dante;
  testpeers::MicrosocksServer microsocks;
  // An empty string means that no failure was recorded, which also holds for a server that isn't
  // installed. Tests therefore ask the Missing function before they trust it.
  std::string innError, danteError, microsocksError;
  std::vector<std::string> messageIds;
};
Servers* servers = nullptr;

// The body is made of the awkward cases for dot-stuffing: a line with one leading dot, one with
// two, and a dot alone, which unstuffed would end the article early. The Message-ID has to match
// the one SetUpTestSuite builds for the same number.
std::string Article(int n) {
  return "From: tester <tester@quorvel.test>\nNewsgroups: misc.test\nSubject: article " + std::to_string(n) +
         "\nMessage-ID: <fed" + std::to_string(n) + "@quorvel.test>\n\nbody of " + std::to_string(n) +
         "\n.dot line\n..double\n.\n";
}

class RealNntpTest : public SessionTest {
protected:
  // Starts the servers once, as that is slow to repeat for each test. Failures are only recorded
  // here; SetUp and the proxy test turn them into failed assertions.
  static void SetUpTestSuite() {
    servers = new Servers;
    if (testpeers::InnMissing().empty() && servers->inn.Start(servers->innError)) {
      // Fed both ways a test of another kind may feed a server.
      for (int n = 1; n <= 3; ++n) {
        std::string id = "<fed" + std::to_string(n) + "@quorvel.test>", reply;
        // Articles 1 and 2 go in by POST, which answers 240 when it worked, and article 3 by
        // IHAVE, which answers 235. Any other code leaves the identifier out, so messageIds ends
        // up shorter than three.
        int code = n == 3 ? servers->inn.Ihave(id, Article(n), &reply) : servers->inn.Post(Article(n), &reply);
        if (code == (n == 3 ? 235 : 240))
          servers->messageIds.push_back(id);
        else
          servers->innError = "feeding failed: " + reply;
      }
    }
    if (testpeers::DanteMissing().empty()) servers->dante.Start(kProxyUser, kProxyPassword, false, servers->danteError);
    if (testpeers::MicrosocksMissing().empty())
      servers->microsocks.Start(kProxyUser, kProxyPassword, servers->microsocksError);
  }
  static void TearDownTestSuite() {
    delete servers;
    servers = nullptr;
  }
  void SetUp() override {
    SessionTest::SetUp();
    platform::SetHostLookup(nullptr);  // real names, real lookups
    // This has to come before the assertions: without INN nothing was fed, and the count of three
    // would fail instead of the test being skipped.
    QUORVEL_REQUIRE_PEER(testpeers::InnMissing());
    ASSERT_TRUE(servers->innError.empty()) << servers->innError;
    ASSERT_EQ(servers->messageIds.size(), 3u);
  }
  std::string Inn() const { return "127.0.0.1:" + std::to_string(servers->inn.Port()); }

  // Sends a command and waits for its status line.
  int Command(const std::string& text, int log = 1) {
    // Old notes go first, or WaitFor would be satisfied by the response to the command before.
    owner.notes.clear();
    // -1 stands both for a command that wasn't accepted and for a response that didn't come; no
    // status code is negative, so callers can compare with the code they expect.
    if (session->SendCommand(text.c_str(), log) != 0) return -1;
    if (!WaitFor(kNoteResponse)) return -1;
    return owner.Find(kNoteResponse)->value;
  }
  // Receives a multi-line response through the line by line path. On each body line note the
  // handler copies the session's current line and then calls ContinueLines to let the next one
  // come; the closing dot line isn't among the results.
  std::vector<std::string> BodyLines() {
    std::vector<std::string> lines;
    owner.react = [&](NNTPSession& s, const Note& n) {
      if (n.code != kNoteBodyLine) return;
      lines.emplace_back(s.Line());
      s.ContinueLines();
    };
    owner.notes.clear();
    EXPECT_EQ(session->ReceiveLines(), 0);
    EXPECT_TRUE(WaitFor(kNoteBodyDone)) << Dump();
    // The handler refers to the local vector, so it must be gone before the function returns.
    owner.react = nullptr;
    return lines;
  }
  // Takes a session from Connect to its greeting, which has to be in before the first command. A
  // greeting of 200 says that posting is allowed, which the posting test depends on.
  void ConnectToInn() {
    ASSERT_EQ(session->Connect(Inn().c_str(), -1), 0);
    ASSERT_TRUE(WaitFor(kNoteGreeting)) << Dump();
    ASSERT_EQ(owner.Find(kNoteGreeting)->value, 200) << session->Line();
  }
  // Writes a file to post: the IHAVE line first, then headers, an empty line and a body with dots
  // in every awkward place. The IHAVE line is there in POST mode too. The name is the same each
  // time, so one post must be over before the next file is written.
  std::string PostFileFor(const std::string& ihaveLine, const std::string& headers) {
    std::string text = ihaveLine + "\nFrom: tester <tester@quorvel.test>\nNewsgroups: alt.test\n" + headers +
                       "\n\nfirst\n.\n..\n.leading dot\nlast\n";
    WriteFile("F0000009.PST", text);
    return "F0000009.PST";
  }
};

TEST_F(RealNntpTest, GreetingGroupOverviewIntoFileAndArticleLineByLine) {
  ConnectToInn();
  ASSERT_EQ(Command("GROUP misc.test"), 211);
  // A reply such as "211 3 1 3 misc.test" gives count 3, first 1 and last 3, and the range for
  // XOVER is built from it.
  std::istringstream group(session->Line());
  int code = 0, count = 0, first = 0, last = 0;
  group >> code >> count >> first >> last;
  EXPECT_GE(count, 3);

  ASSERT_EQ(Command("XOVER " + std::to_string(first) + "-" + std::to_string(last)), 224);
  owner.notes.clear();
  ASSERT_EQ(session->ReceiveToFile("FILES/F0000001.TMP"), 0);
  ASSERT_TRUE(WaitFor(kNoteBodyDone)) << Dump();
  std::vector<std::string> overview = FileLines("FILES/F0000001.TMP");
  // One overview line for each article the group reported, so neither the status line nor the
  // closing dot may end up in the file.
  ASSERT_EQ(overview.size(), static_cast<std::size_t>(count));
  for (int n = 1; n <= 3; ++n) {
    bool found = false;
    for (const std::string& l : overview)
      found |= l.find("\tarticle " + std::to_string(n) + "\t") != std::string::npos &&
               l.find(servers->messageIds[static_cast<std::size_t>(n - 1)]) != std::string::npos;
    EXPECT_TRUE(found) << n;
  }

  ASSERT_EQ(Command("ARTICLE " + servers->messageIds[1]), 220);
  std::vector<std::string> article = BodyLines();
  // The first empty line ends the headers; what follows it is the body.
  std::vector<std::string> body(std::find(article.begin(), article.end(), "") + 1, article.end());
  // On the wire these lines carry one more dot, ".dot line" as "..dot line" and "." as "..", and
  // the session has to take exactly that one away.
  EXPECT_EQ(body, (std::vector<std::string>{"body of 2", ".dot line", "..double", "."}));
  EXPECT_NE(std::find(article.begin(), article.end(), "Subject: article 2"), article.end());

  EXPECT_EQ(Command("QUIT"), 205);
  ASSERT_TRUE(WaitFor(kNoteClosed)) << Dump();  // the server hangs up
  EXPECT_EQ(session->State(), kSessionOff);
}

TEST_F(RealNntpTest, PostFileWithPostAndWithIhave) {
  struct Case {
    bool ihave;
    std::string messageId;
    bool ownHeader;  // the file carries its Message-ID header
    int expected;
  };
  // The time in milliseconds makes the identifiers differ from run to run. The second and third
  // case share one on purpose, so their order matters: the article must be accepted before it can
  // be refused as known.
  const std::string stamp = std::to_string(QDateTime::currentMSecsSinceEpoch());
  const Case cases[] = {
      {false, "<post" + stamp + "@quorvel.test>", true, 240},
      {true, "<ihave" + stamp + "@quorvel.test>", false, 235},
      {true, "<ihave" + stamp + "@quorvel.test>", false, 435},  // the server has it already
  };
  for (const Case& c : cases) {
    MakeSession();
    session->SetIhaveMode(c.ihave);
    ConnectToInn();
    // In the IHAVE cases the file has no Message-ID header, only the identifier in its first line.
    // The check at the end of the loop still finds the header in the stored article.
    std::string path = PostFileFor("IHAVE " + c.messageId, std::string("Subject: posted\n") +
                                                               (c.ownHeader ? "Message-ID: " + c.messageId : "X-No: id"));
    owner.notes.clear();
    ASSERT_EQ(session->PostFile(path), 0);
    ASSERT_TRUE(WaitFor(kNotePostDone)) << Dump();
    EXPECT_EQ(owner.Find(kNotePostDone)->value, c.expected) << session->Line();
    // The session is idle again after a refused offer as well: 435 ends the post, not the
    // connection.
    EXPECT_EQ(session->State(), kSessionIdle);
    session->Disconnect();
    if (c.expected == 435) continue;

    // The article is read back with a separate client, so that a mistake in the session's dot
    // handling can't cancel itself out between sending and receiving.
    testpeers::LineClient check;
    ASSERT_TRUE(check.Connect(servers->inn.Port()));
    ASSERT_EQ(check.Command(""), 200);
    ASSERT_EQ(check.Command("ARTICLE " + c.messageId), 220);
    std::vector<std::string> lines;
    ASSERT_TRUE(check.ReadBody(lines));
    std::vector<std::string> body(std::find(lines.begin(), lines.end(), "") + 1, lines.end());
    EXPECT_EQ(body, (std::vector<std::string>{"first", ".", "..", ".leading dot", "last"}));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Message-ID: " + c.messageId), lines.end());
  }
}

TEST_F(RealNntpTest, AuthinfoWithGoodAndBadPasswordNeverLogsIt) {
  struct Case {
    std::string password;
    int expected;
  };
  // Each password gets a new session, so the second attempt doesn't start from a connection that
  // is already logged in.
  for (const Case& c : {Case{kReaderPassword, 281}, Case{"wrong-pass", 481}}) {
    MakeSession();
    ConnectToInn();
    ASSERT_EQ(Command(std::string("AUTHINFO USER ") + kReader), 381);
    // The 0 replaces the logging default of Command, since this line holds the password itself.
    EXPECT_EQ(Command("AUTHINFO PASS " + c.password, 0), c.expected);
    EXPECT_FALSE(LogMentions(c.password)) << Dump();
    session->Disconnect();
  }
}

// note is the one that settles the attempt, greeting or proxy failure. logLine is looked for only
// in the failing cases and may be null in the others.
struct ProxyCase {
  const char* name;
  int server;  // 0 Dante, 1 microsocks
  int mode;
  const char* user;
  const char* password;
  const char* host;  // the news server as given to the session
  int note;
  const char* logLine;
};

TEST_F(RealNntpTest, ThroughDanteAndMicrosocks) {
  const ProxyCase cases[] = {
      {"dante socks4", 0, kProxySocks4, "anyone", "", "127.0.0.1", kNoteGreeting, nullptr},
      {"dante socks5 login", 0, kProxySocks5, kProxyUser, kProxyPassword, "127.0.0.1", kNoteGreeting, nullptr},
      {"dante socks5 by name", 0, kProxySocks5, kProxyUser, kProxyPassword, "localhost", kNoteGreeting, nullptr},
      {"dante socks5 bad password", 0, kProxySocks5, kProxyUser, "nope", "127.0.0.1", kNoteProxyFailed,
       "Proxy server rejected authentication"},
      {"microsocks login", 1, kProxySocks5, kProxyUser, kProxyPassword, "127.0.0.1", kNoteGreeting, nullptr},
      {"microsocks without login", 1, kProxySocks5, "", "", "127.0.0.1", kNoteProxyFailed,
       "No acceptable authentication for Proxy Server"},
  };
  for (const ProxyCase& c : cases) {
    if (c.server == 0) {
      // GTEST_SKIP returns from the whole test, and the Dante cases come first, so without Dante
      // the microsocks cases don't run either.
      if (!testpeers::DanteMissing().empty()) GTEST_SKIP() << testpeers::DanteMissing();
      ASSERT_TRUE(servers->danteError.empty()) << servers->danteError;
    } else {
      if (!testpeers::MicrosocksMissing().empty()) GTEST_SKIP() << testpeers::MicrosocksMissing();
      ASSERT_TRUE(servers->microsocksError.empty()) << servers->microsocksError;
    }
    MakeSession();
    // An emptied log makes sure that the line found below comes from this case and not from an
    // earlier refusal.
    log.clear();
    int proxyPort = c.server == 0 ? servers->dante.Port() : servers->microsocks.Port();
    // Dante's login is a system account of the server's own name.
    const std::string user = c.server == 0 && c.user == kProxyUser ? servers->dante.User() : c.user;
    session->SetProxy(c.mode, "127.0.0.1", proxyPort, user, c.password);
    std::string host = std::string(c.host) + ":" + std::to_string(servers->inn.Port());
    ASSERT_EQ(session->Connect(host.c_str(), -1), 0) << c.name;
    ASSERT_TRUE(WaitFor(c.note)) << c.name << Dump();
    if (c.note == kNoteGreeting) {
      EXPECT_EQ(owner.Find(kNoteGreeting)->value, 200) << c.name;
      EXPECT_TRUE(owner.Has(kNoteProxyReady)) << c.name;
      EXPECT_EQ(Command("GROUP misc.test"), 211) << c.name;
    } else {
      EXPECT_TRUE(Logged(c.logLine)) << c.name << Dump();
      EXPECT_EQ(session->State(), kSessionOff) << c.name;
    }
    // The cases with an empty password have nothing to look for.
    if (c.password[0]) {
      EXPECT_FALSE(LogMentions(c.password)) << c.name;
    }
    session->Close();
  }
}

}  // namespace
}  // namespace sessiontest
