// SOCKS4 and SOCKS5 negotiation inside the session, against a scripted
// proxy on loopback, and the proxy table.
// Before any Qt header: the server table has a member named like Qt's "slots" keyword.
#include "servers/ServerTable.h"

#include "comm/Socks.h"
#include "foundation/Config.h"
#include "tests/comm/NntpSessionHarness.h"

namespace sessiontest {
namespace {

using testpeers::Await;
using testpeers::Close;
using testpeers::Pause;
using testpeers::ScriptedPeer;
using testpeers::Send;

// Takes ints so that zero and high bytes can be written plainly: a string literal would end at its
// first zero when turned into a QByteArray. The cast keeps the low eight bits, so 0xFF goes out as
// one byte.
QByteArray Bytes(std::initializer_list<int> values) {
  QByteArray out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}
// Network order, high byte first: 563 is 0x0233 and gives 2, 0x33, while 119 gives 0, 119.
QByteArray PortBytes(int port) { return Bytes({port >> 8, port & 0xFF}); }

// A whole SOCKS5 reply of ten bytes: version, code 0 for success, a reserved zero, address type 1,
// four address bytes and a two-byte port.
const QByteArray kSocks5Ok = Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0, 119});

TEST(ProxyTable, NamesPortsAndReplyTexts) {
  // The names are in the order of the mode numbers, so 0 is none, 1 SOCKS5 and 2 SOCKS4. A number
  // beyond the table gives port 0 and a name that quotes it, and a reply code without a text gives
  // a null pointer, which a caller has to check before use.
  EXPECT_EQ(ProxyModeNames(), (std::vector<std::string>{"none", "SOCKS5", "SOCKS4"}));
  EXPECT_EQ(ProxyModeDefaultPort(0), 0);
  EXPECT_EQ(ProxyModeDefaultPort(1), 1080);
  EXPECT_EQ(ProxyModeDefaultPort(2), 1080);
  EXPECT_EQ(ProxyModeDefaultPort(9), 0);
  EXPECT_EQ(ProxyModeName(2), "SOCKS4");
  EXPECT_EQ(ProxyModeName(7), "unknown mode 7");
  EXPECT_STREQ(Socks5ReplyText(4), "Host unreachable");
  EXPECT_EQ(Socks5ReplyText(9), nullptr);
  EXPECT_STREQ(Socks4ReplyText(91), "request rejected or failed");
}

class SocksTest : public SessionTest {
protected:
  // The server the proxy is asked for; it need not exist.
  static constexpr int kNewsPort = 119;
  // Sets the proxy on the current session, so it comes after MakeSession, where a test calls that,
  // and before Connect. The user id also shapes the SOCKS5 greeting, so a script has to await the
  // form that fits it.
  void Through(int mode, const ScriptedPeer& proxy, const std::string& user = "", const std::string& pass = "") {
    session->SetProxy(mode, "127.0.0.1", proxy.Port(), user, pass);
  }
};

struct GreetingCase {
  std::string user;
  QByteArray greeting;
};

TEST_F(SocksTest, Socks5GreetingOffersLoginOnlyWithAUserId) {
  // The second byte counts the methods offered: without a user id only 0, no login, and with one
  // both 0 and 2, name and password.
  const GreetingCase cases[] = {{"", Bytes({5, 1, 0})}, {"joe", Bytes({5, 2, 0, 2})}};
  for (const GreetingCase& c : cases) {
    ScriptedPeer proxy;
    proxy.AddScript({Await(c.greeting)});
    MakeSession();
    // Both cases get a password, so the first one shows that the user id alone decides whether a
    // login is offered.
    Through(kProxySocks5, proxy, c.user, "pw");
    ASSERT_EQ(session->Connect("news.example", -1), 0);
    ASSERT_TRUE(WaitFor(kNoteSocks5Greeting)) << Dump();
    ASSERT_TRUE(testpeers::RunUntil([&] { return proxy.Finished(); }));
    // Gives the session a few more rounds after the greeting arrived, so that a request sent
    // without waiting for the proxy's answer would show up in Received.
    for (int i = 0; i < 5; ++i) platform::PumpMessages();
    EXPECT_EQ(proxy.Received(), c.greeting);
    EXPECT_EQ(session->State(), kSessionSocks5Greeting);
    EXPECT_TRUE(lookup.started.empty());  // the news server's name goes to the proxy
    EXPECT_TRUE(Logged("Connecting to Proxy server 127.0.0.1"));
    EXPECT_TRUE(Logged("Proxy Connection established"));
  }
}

// A server as given to Connect, and the exact request the proxy must then see.
struct RequestCase {
  const char* server;
  QByteArray request;
};

TEST_F(SocksTest, Socks5ConnectsByAddressOrByNameThenReadsTheGreeting) {
  // One row for each address type: 1 is four IPv4 bytes, 3 a length byte and a name, 4 sixteen
  // IPv6 bytes. "news.example" has 12 characters, hence the 12 before it. It names no port and
  // Connect gets -1, so the request carries 119.
  const RequestCase cases[] = {
      {"10.1.2.3:563", Bytes({5, 1, 0, 1, 10, 1, 2, 3}) + PortBytes(563)},
      {"news.example", Bytes({5, 1, 0, 3, 12}) + "news.example" + PortBytes(119)},
      {"[2001:db8::7]:563", Bytes({5, 1, 0, 4, 0x20, 1, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}) + PortBytes(563)},
  };
  for (const RequestCase& c : cases) {
    ScriptedPeer proxy;
    // The pause parts the proxy's reply from the news greeting, so here they come as two reads.
    // The login test sends them in one piece.
    proxy.AddScript({Await(Bytes({5, 1, 0})), Send(Bytes({5, 0})), Await(c.request), Send(kSocks5Ok), Pause(),
                     Send("200 news via proxy\r\n")});
    MakeSession();
    Through(kProxySocks5, proxy);
    ASSERT_EQ(session->Connect(c.server, -1), 0);
    ASSERT_TRUE(WaitFor(kNoteGreeting)) << c.server << Dump();
    // Equality, not a prefix: the proxy chose method 0, so no login may stand between the greeting
    // and the request.
    EXPECT_EQ(proxy.Received(), Bytes({5, 1, 0}) + c.request) << c.server;
    EXPECT_EQ(owner.Codes(), (std::vector<int>{kNoteProxyConnecting, kNoteSocks5Greeting, kNoteSocksRequest,
                                                kNoteProxyReady, kNoteGreeting}))
        << c.server;
    EXPECT_EQ(owner.Find(kNoteGreeting)->value, 200);
    // Once the proxy has connected through, the mode reads none again and the session goes on like
    // a direct one.
    EXPECT_EQ(session->ProxyMode(), kProxyNone);
    EXPECT_EQ(session->State(), kSessionIdle);
  }
}

TEST_F(SocksTest, Socks5LoginIsSentAsUserNameAndPassword) {
  // The status byte of the login answer and the note it must lead to: 0 accepts, and 1 here stands
  // for a refusal.
  struct Case {
    int status;
    int note;
  };
  for (Case c : {Case{0, kNoteGreeting}, Case{1, kNoteProxyFailed}}) {
    ScriptedPeer proxy;
    // The login has a version byte of its own, 1, not 5. The name and the password each follow a
    // length byte, here 5 and 6.
    QByteArray login = Bytes({1, 5}) + "alice" + Bytes({6}) + "pa55wd";
    proxy.AddScript({Await(Bytes({5, 2, 0, 2})), Send(Bytes({5, 2})), Await(login), Send(Bytes({1, c.status})),
                     Await(Bytes({5, 1, 0, 1, 127, 0, 0, 9, 0, 119})), Send(kSocks5Ok + "200 hi\r\n")});
    MakeSession();
    // Drops what was logged so far, so that the checks below judge this case's lines alone.
    log.clear();
    Through(kProxySocks5, proxy, "alice", "pa55wd");
    ASSERT_EQ(session->Connect("127.0.0.9", -1), 0);
    ASSERT_TRUE(WaitFor(c.note)) << Dump();
    EXPECT_TRUE(owner.Has(kNoteSocks5Login));
    // Only a prefix is compared, because after an accepted login the connect request follows in
    // the same stream.
    EXPECT_TRUE(proxy.Received().startsWith(Bytes({5, 2, 0, 2}) + login));
    if (c.note == kNoteProxyFailed) {
      EXPECT_TRUE(Logged("Proxy server rejected authentication"));
      EXPECT_EQ(owner.Find(kNoteProxyFailed)->value, 1);
      EXPECT_EQ(session->State(), kSessionOff);
    } else {
      // The reply and the greeting came in one piece: the greeting is not lost.
      EXPECT_STREQ(session->Line(), "200 hi");
    }
    // Holds for the accepted and the refused login alike: the password must not reach the log
    // either way.
    EXPECT_FALSE(LogMentions("pa55wd"));
  }
}

// One failed negotiation. The mode is the table's number, 1 for SOCKS5 and 2 for SOCKS4, and the
// expected text must be both a log line and the session's ErrorText.
struct FailCase {
  const char* name;
  int mode;
  QByteArray first;      // what the proxy awaits
  QByteArray answer;     // what it answers
  std::string expected;  // the log line
};

TEST_F(SocksTest, NegotiationFailuresCloseTheSessionWithTheirText) {
  const QByteArray request5 = Bytes({5, 1, 0, 1, 127, 0, 0, 9, 0, 119});
  const QByteArray request4 = Bytes({4, 1, 0, 119, 127, 0, 0, 9}) + "qv" + Bytes({0});
  // The "Unexpected response" texts give the state, the count of bytes received and a dump of
  // eight bytes, filled up with zeros. Bytes 4 and 0x5A give "(2)", "04 5A 00 ..." and "*Z", the
  // star standing for an unprintable byte. The HTTP answer is 28 bytes long, of which eight appear
  // in hex while the text runs to the line end.
  std::vector<FailCase> cases = {
      {"method ff", 1, Bytes({5, 1, 0}), Bytes({5, 0xFF}), "No acceptable authentication for Proxy Server"},
      {"greeting answered by socks4", 1, Bytes({5, 1, 0}), Bytes({4, 0x5A}),
       "Unexpected response from proxy server mode SOCKS5 state 22 (2)  04 5A 00 00 00 00 00 00  <*Z>"},
      {"reply starting with 4", 1, request5, Bytes({4, 0x5A, 0, 0, 0, 0, 0, 0}),
       "Unexpected response from proxy server mode SOCKS5 state 24 (8)  04 5A 00 00 00 00 00 00  <*Z>"},
      {"socks5 code 9", 1, request5, Bytes({5, 9, 0, 1, 0, 0, 0, 0, 0, 0}), "Unexpected response code 9"},
      {"http answer", 2, request4, "HTTP/1.0 400 Bad Request\r\n\r\n",
       "Unexpected response from proxy server mode SOCKS4 state 24 (28)  48 54 54 50 2F 31 2E 30  "
       "<HTTP/1.0 400 Bad Request>"},
      {"socks4 code 77", 2, request4, Bytes({0, 77, 0, 0, 0, 0, 0, 0}), "Unexpected response code 77"},
  };
  // The expected texts come from the table itself, so these rows check that each one reaches the
  // log and not how it is worded. Code 9 has no text there and needs its row above.
  for (int code = 1; code <= 8; ++code)
    cases.push_back({"socks5 table", 1, request5, Bytes({5, code, 0, 1, 0, 0, 0, 0, 0, 0}), Socks5ReplyText(code)});
  // Starts at 91 because 90 is the SOCKS4 code for success.
  for (int code = 91; code <= 93; ++code)
    cases.push_back({"socks4 table", 2, request4, Bytes({0, code, 0, 0, 0, 0, 0, 0}), Socks4ReplyText(code)});
  for (const FailCase& c : cases) {
    ScriptedPeer proxy;
    std::vector<testpeers::PeerStep> steps;
    // A case that fails at the connect reply must first get through the method exchange. The cases
    // whose first bytes are the greeting itself skip this, or the script would await the greeting
    // twice.
    if (c.mode == kProxySocks5 && c.first == request5) steps = {Await(Bytes({5, 1, 0})), Send(Bytes({5, 0}))};
    steps.insert(steps.end(), {Await(c.first), Send(c.answer)});
    proxy.AddScript(steps);
    MakeSession();
    log.clear();
    // A user id in SOCKS5 mode would turn the greeting into 5, 2, 0, 2, and the scripts here await
    // 5, 1, 0.
    Through(c.mode, proxy, c.mode == kProxySocks4 ? "qv" : "");
    ASSERT_EQ(session->Connect("127.0.0.9", -1), 0);
    ASSERT_TRUE(WaitFor(kNoteProxyFailed)) << c.name << Dump();
    EXPECT_EQ(owner.Find(kNoteProxyFailed)->value, 1) << c.name;
    EXPECT_EQ(session->State(), kSessionOff) << c.name;
    EXPECT_TRUE(Logged(c.expected)) << c.name << Dump();
    EXPECT_EQ(session->ErrorText(), c.expected) << c.name;
    EXPECT_FALSE(owner.Has(kNoteGreeting)) << c.name;
    // The state alone would not show it: the proxy's side must see the connection closed too.
    EXPECT_TRUE(testpeers::RunUntil([&] { return proxy.ClientClosed(); })) << c.name;
  }
}

TEST_F(SocksTest, Socks4SendsAddressPortAndUserIdThenReadsTheGreeting) {
  ScriptedPeer proxy;
  QByteArray request = Bytes({4, 1, 0x02, 0x33, 10, 0, 0, 7}) + "reader" + Bytes({0});
  // The reply is eight bytes long but arrives as six and then two, with the news greeting right
  // behind. The session has to wait for all eight and still keep the rest as the first line.
  proxy.AddScript({Await(request), Send(Bytes({0, 90, 0, 0, 0, 0})), Pause(), Send(Bytes({0, 0}) + "200 v4\r\n")});
  Through(kProxySocks4, proxy, "reader");
  ASSERT_EQ(session->Connect("10.0.0.7:563", -1), 0);
  ASSERT_TRUE(WaitFor(kNoteGreeting)) << Dump();
  EXPECT_EQ(proxy.Received(), request);
  EXPECT_STREQ(session->Line(), "200 v4");  // the reply came in two pieces
  EXPECT_EQ(owner.Codes(),
            (std::vector<int>{kNoteProxyConnecting, kNoteSocksRequest, kNoteProxyReady, kNoteGreeting}));
}

TEST_F(SocksTest, Socks4LooksUpTheNewsServerFirst) {
  ScriptedPeer proxy;
  // A SOCKS4 request has room for an IPv4 address only, so the name must be looked up before the
  // proxy is called. Without a user id just its closing zero remains.
  QByteArray request = Bytes({4, 1, 0, 119, 192, 0, 2, 8, 0});
  proxy.AddScript({Await(request), Send(Bytes({0, 90, 0, 0, 0, 0, 0, 0})), Send("200 v4\r\n")});
  lookup.results.push_back({0, 0xC0000208});  // the news server: 192.0.2.8
  Through(kProxySocks4, proxy);
  ASSERT_EQ(session->Connect("news.example", -1), 0);
  EXPECT_EQ(session->State(), kSessionLookup);
  ASSERT_TRUE(WaitFor(kNoteGreeting)) << Dump();
  EXPECT_EQ(lookup.started, std::vector<std::string>{"news.example"});
  EXPECT_EQ(owner.Codes(), (std::vector<int>{kNoteProxyPreLookup, kNoteAddressReady, kNoteProxyConnecting,
                                              kNoteSocksRequest, kNoteProxyReady, kNoteGreeting}));
  EXPECT_TRUE(Logged("Looking up host news.example"));
}

TEST_F(SocksTest, SilentProxyTimesOutAfterThirtySeconds) {
  ScriptedPeer proxy;
  proxy.AddScript({Await(Bytes({5, 1, 0}))});
  Through(kProxySocks5, proxy);
  ASSERT_EQ(session->Connect("127.0.0.9", -1), 0);
  ASSERT_TRUE(WaitFor(kNoteSocks5Greeting));
  // The limit is tested from both sides: 29 ticks leave the session waiting, the thirtieth ends
  // it.
  Ticks(29);
  EXPECT_FALSE(owner.Has(kNoteTimedOut));
  Ticks(1);
  ASSERT_TRUE(owner.Has(kNoteTimedOut)) << Dump();
  EXPECT_TRUE(Logged("read timed out"));
  EXPECT_EQ(session->State(), kSessionOff);
}

TEST_F(SocksTest, ProxyThatClosesWhileNegotiatingClosesTheSession) {
  ScriptedPeer proxy;
  // One byte of the two-byte method answer, then the end. That must count as a closed connection
  // and not as a refusal, so no kNoteProxyFailed comes.
  proxy.AddScript({Await(Bytes({5, 1, 0})), Send(Bytes({5})), Pause(), Close()});
  Through(kProxySocks5, proxy);
  ASSERT_EQ(session->Connect("127.0.0.9", -1), 0);
  ASSERT_TRUE(WaitFor(kNoteClosed)) << Dump();
  EXPECT_TRUE(Logged("connection closed"));
  EXPECT_EQ(session->State(), kSessionOff);
  EXPECT_FALSE(owner.Has(kNoteProxyFailed));
}

// Which proxy block a server record chooses.
TEST_F(SocksTest, ProxyComesFromTheServerTheConfigurationOrNowhere) {
  // Both are set before CConfig is made, so that the settings and the stored password stay in the
  // test's own directory.
  qputenv("QUORVEL_SECRET_STORE", "file");
  qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
  CConfig config;
  SetTheConfig(&config);
  // A reference to the live record: the changes to c below take effect at the next
  // SetProxyFromServer without another SetTheConfig.
  CONFIG& c = config.Record();
  c.ProxyMode = kProxySocks4;
  std::snprintf(c.ProxyHost, sizeof c.ProxyHost, "config.proxy");
  c.ProxyPort = 1081;
  std::snprintf(c.ProxyUser, sizeof c.ProxyUser, "cfguser");
  ASSERT_EQ(config.SetProxyPassword("cfgpass"), 0);

  struct Case {
    std::uint16_t serverFlags;
    std::uint16_t configFlags;
    int mode;
    const char* host;
  };
  // In the server's flags 0x8000 asks for a proxy, and 0x4000 beside it picks the server's own
  // block. 0x4000 alone chooses nothing. With no server flags, 0x8000 in the configuration
  // decides. The server's block says SOCKS5 and the configuration's SOCKS4, so the resulting mode
  // tells which one was taken.
  const Case cases[] = {
      {0x0000, 0x0000, kProxyNone, ""},
      {0x0000, 0x8000, kProxySocks4, "config.proxy"},
      {0x8000, 0x0000, kProxySocks4, "config.proxy"},
      {0xC000, 0x0000, kProxySocks5, "own.proxy"},
      {0x4000, 0x0000, kProxyNone, ""},
  };
  for (const Case& k : cases) {
    SERVER server{};
    server.ProxyFlags = k.serverFlags;
    server.ProxyMode = kProxySocks5;
    std::snprintf(server.ProxyHost, sizeof server.ProxyHost, "own.proxy");
    server.ProxyPort = 1082;
    c.ProxyFlags = k.configFlags;
    session->SetProxyFromServer(server);
    EXPECT_EQ(session->ProxyMode(), k.mode) << k.serverFlags << "/" << k.configFlags;
  }

  // The configuration's password reaches the proxy through the secret store.
  ScriptedPeer proxy;
  QByteArray login = Bytes({1, 7}) + "cfguser" + Bytes({7}) + "cfgpass";
  proxy.AddScript({Await(Bytes({5, 2, 0, 2})), Send(Bytes({5, 2})), Await(login), Send(Bytes({1, 0}))});
  // SOCKS4 has no field for a password, so the configured proxy is switched to SOCKS5 to see the
  // password sent.
  c.ProxyMode = kProxySocks5;
  std::snprintf(c.ProxyHost, sizeof c.ProxyHost, "127.0.0.1");
  c.ProxyPort = static_cast<std::uint16_t>(proxy.Port());
  c.ProxyFlags = 0x8000;
  // An empty record has no proxy flags, which leaves the choice to the configuration's 0x8000.
  session->SetProxyFromServer(SERVER{});
  ASSERT_EQ(session->Connect("127.0.0.9", -1), 0);
  EXPECT_TRUE(WaitFor(kNoteSocksRequest)) << Dump();
  EXPECT_TRUE(proxy.Received().contains(login));
  // The session is closed and the global pointer cleared while config, a local object, still
  // exists.
  session->Close();
  SetTheConfig(nullptr);
}

}  // namespace
}  // namespace sessiontest
