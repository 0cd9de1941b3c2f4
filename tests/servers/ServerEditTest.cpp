/*
 * Drives the server edit model without a window: a test hands it a SERVER record, sets its public
 * fields as the dialog's controls would, calls Ok() and compares the record from Result(). Ok()
 * either accepts and builds that record or returns false after putting up a note, so Result() is
 * read here only once Ok() has succeeded. Proxy defaults come from the CONFIG record and group
 * names from the group table, both reached through the fixture. The defaults that
 * NewServerForTable() gives a new record are checked as well.
 */
#include "servers/ServersDialog.h"
#include "servers/ServerEdit.h"
#include "tests/servers/ServersFixture.h"

namespace {

using ServerEdit = ServersDirTest;

// Flags is overwritten as a whole, so bits that NewServerRecord() may set cannot leak into the
// expected values.
SERVER Record(const char* name, std::uint32_t flags) {
  SERVER s = NewServerRecord(0x20000000, false);
  CopyField(s.Name, std::string(name));
  s.Flags = flags;
  return s;
}

TEST_F(ServerEdit, OkKeepsTestResultsTakesTheBoxesAndDropsTheRest) {
  const struct {
    std::uint32_t before;
    std::uint32_t boxesOn;
    // The kept part of before combined with boxesOn. In the third row kServerUsable and
    // kServerXover survive from the record, while kServerPostHere and kServerDeleted come from the
    // boxes.
    std::uint32_t after;
  } cases[] = {
      // Test results 5, 6 and 7 and the unknown bits go; 2, 4, 11, 13, 14, 15, 31 stay.
      {0xFFFFFFFF, 0, 0x8000E814},
      {kServerLookupFailed | kServerNotUsable | kServerRefused | kServerMarkA, 0, 0},
      {kServerUsable | kServerXover, kServerPostHere | kServerDeleted, kServerUsable | kServerXover | kServerPostHere | kServerDeleted},
      {0, kServerNoHeaders | kServerSetPcTime | kServerCheckAllGroups | kServerBusy | kServerLimitsTime |
              kServerLimitsSessions | kServerDeactivateOnError | kServerKeepAlive | kServerRestricted |
              kServerLoginRequired | kServerUseIhave | kServerDeactivated,
       0x2FE30202},
  };
  for (const auto& c : cases) {
    ServerEditModel m(Record("host", c.before));
    // Every editable box is set explicitly, on or off, so the outcome does not depend on how the
    // constructor preset it from before. In the first row this unticks them all, and 0x8000E814 is
    // what Ok() keeps without any box.
    for (const auto& f : EditableServerFlags()) m.SetCheck(f.bit, (c.boxesOn & f.bit) != 0);
    ASSERT_TRUE(m.Ok());
    EXPECT_EQ(m.Result().Flags, c.after) << std::hex << c.before;
  }
  // A box that is not on the dialog cannot be set.
  ServerEditModel m(Record("host", 0));
  m.SetCheck(kServerXover, true);
  ASSERT_TRUE(m.Ok());
  EXPECT_EQ(m.Result().Flags & kServerXover, 0u);
}

TEST_F(ServerEdit, RenamingMakesTheServerUntestedAndTheTimeoutsAreReadBack) {
  // The control case: with the name unchanged, Ok() must not add kServerUntested, so the flag seen
  // further down can only come from the rename.
  ServerEditModel same(Record("host", kServerUsable));
  ASSERT_TRUE(same.Ok());
  EXPECT_FALSE(same.Result().Flags & kServerUntested);

  SERVER r = Record("host", kServerUsable);
  // Nonzero on purpose: the dialog has no field for these two, and Ok() must turn 9 and 8 into 0
  // and 0.
  r.Timeout5 = 9;
  r.Timeout6 = 8;
  ServerEditModel m(r);
  EXPECT_EQ(m.Caption(), "host");
  m.name = "other.host";
  m.connectTimeout = 1;
  m.sendTimeout = 2;
  m.receiveTimeout = 3;
  m.idleTimeout = 4;
  m.sessions = 5;
  m.keepAliveSeconds = 6;
  // Longer than the record's field. Ok() still accepts it and cuts the 40 characters to 31.
  m.userId = std::string(40, 'u');
  ASSERT_TRUE(m.Ok());
  const SERVER& out = m.Result();
  EXPECT_TRUE(out.Flags & kServerUntested);
  // Renaming adds kServerUntested but does not erase the earlier result, so both flags stand side
  // by side.
  EXPECT_TRUE(out.Flags & kServerUsable);
  EXPECT_EQ(FieldText(out.Name), "other.host");
  EXPECT_EQ(std::vector<int>({out.ConnectTimeout, out.SendTimeout, out.ReceiveTimeout, out.IdleTimeout,
                              out.Sessions, out.KeepAliveSeconds, out.Timeout5, out.Timeout6}),
            std::vector<int>({1, 2, 3, 4, 5, 6, 0, 0}));
  EXPECT_EQ(FieldText(out.UserId), std::string(31, 'u'));
}

TEST_F(ServerEdit, RefusedOksStayOpenWithTheirNote) {
  // This record has no name, so the caption falls back to a fixed text and Ok() refuses with note
  // 0x410014.
  ServerEditModel unnamed(NewServerRecord(0x40000000, false));
  EXPECT_EQ(unnamed.Caption(), "Add New Server");
  EXPECT_FALSE(unnamed.Ok());
  EXPECT_FALSE(unnamed.Accepted());
  EXPECT_TRUE(Asked(0x410014));

  ServerEditModel proxy(Record("host", 0));
  proxy.proxyConnect = true;
  // Connecting through a proxy needs a protocol, and mode 0 does not count as one.
  proxy.proxyMode = 0;
  EXPECT_FALSE(proxy.Ok());
  EXPECT_TRUE(Asked(0x410019));
  // A refusal leaves the model usable: the same object passes once a protocol is chosen.
  proxy.ChooseProtocol(2);
  EXPECT_TRUE(proxy.Ok());
  EXPECT_EQ(proxy.Result().ProxyMode, 2);
  // The mask covers both bits, so this also proves that kProxyOwnSettings stays off when proxyOwn
  // was not ticked.
  EXPECT_EQ(proxy.Result().ProxyFlags & (kProxyConnect | kProxyOwnSettings), kProxyConnect);
}

TEST_F(ServerEdit, ProxyControlsFollowTheTwoChecks) {
  CONFIG& c = config->Record();
  CopyField(c.ProxyHost, std::string("config.proxy"));
  c.ProxyPort = 1999;
  CopyField(c.ProxyUser, std::string("cfguser"));
  CopyField(c.EmailAddress, std::string("me@example.org"));

  SERVER r = Record("host", 0);
  CopyField(r.ProxyHost, std::string("own.proxy"));
  r.ProxyPort = 1234;
  ServerEditModel m(r);
  EXPECT_FALSE(m.ProxyFieldsEnabled());
  // Until proxyOwn is ticked the dialog shows the configuration's proxy, although the record
  // carries own.proxy and port 1234.
  EXPECT_EQ(m.ShownProxyHost(), "config.proxy");
  EXPECT_EQ(m.ShownProxyPort(), 1999);
  EXPECT_EQ(m.ShownProxyUser(), "cfguser");
  m.proxyConnect = true;
  // proxyConnect alone does not open the fields; both checks must be on.
  EXPECT_FALSE(m.ProxyFieldsEnabled());
  m.proxyOwn = true;
  EXPECT_TRUE(m.ProxyFieldsEnabled());
  EXPECT_EQ(m.ShownProxyHost(), "own.proxy");

  // Protocol 1 replaces the port 1234 with 1080 and, as the record has no proxy user, fills in an
  // anonymous login with the configured e-mail address as password.
  m.ChooseProtocol(1);
  EXPECT_EQ(m.proxyPort, 1080);
  EXPECT_EQ(m.proxyUser, "anonymous");
  EXPECT_EQ(m.proxyPassword, "me@example.org");
  m.proxyUser = "me";
  m.proxyPassword = "secret";
  // Going back to protocol 0 clears the port but keeps the login typed in by hand.
  m.ChooseProtocol(0);
  EXPECT_EQ(m.proxyPort, 0);
  EXPECT_EQ(m.proxyUser, "me");
  EXPECT_EQ(m.proxyPassword, "secret");
}

TEST_F(ServerEdit, GroupsOnServerListsKnownGroupsAndCountsNotAvailable) {
  OpenTables();
  auto g = groups->NewGroupRecord();
  CopyField(g->Name, std::string("alt.test"));
  const int slot = groups->AppendNewGroup(*g);
  // Read back from the table after the append, because the counts below refer to a group by this
  // number and not by its slot.
  const std::int32_t number = groups->GroupAt(slot)->Number;

  SERVER r = Record("host", 0);
  ServerEditModel none(r);
  EXPECT_FALSE(none.GroupsEnabled());
  // Entries 0, 3 and 5 are used with gaps between them, so the list must skip unused entries
  // instead of stopping at the first one.
  r.GroupCounts[0] = {number, 1234};
  r.GroupCounts[3] = {number, -1};
  r.GroupCounts[5] = {777, 5};  // not in the group table
  ServerEditModel m(r);
  EXPECT_TRUE(m.GroupsEnabled());
  EXPECT_EQ(m.GroupsCaption(), "host");
  // Numbers are padded to four places and counts to six. A count of -1 becomes n/a, and the entry
  // for 777 gives no line.
  EXPECT_EQ(m.GroupLines(), std::vector<std::string>({"\t   1\t  1234\talt.test", "\t   1\t   n/a\talt.test"}));
  // The counts are still in the record, yet a server marked not usable has its groups disabled.
  r.Flags |= kServerNotUsable;
  EXPECT_FALSE(ServerEditModel(r).GroupsEnabled());
  CopyField(r.Name, std::string());
  EXPECT_EQ(ServerEditModel(r).GroupsCaption(), "Article counts");
}

TEST_F(ServerEdit, NewServerTakesTheConfigurationsProxyWhenItIsOnByDefault) {
  OpenTables();
  CONFIG& c = config->Record();
  c.ProxyFlags = kProxyByDefault;
  CopyField(c.ProxyHost, std::string("socks.local"));
  c.ProxyPort = 1080;
  CopyField(c.ProxyUser, std::string("pu"));
  // The password goes in through its setter, unlike the other proxy fields, and the new server
  // must receive it as readable text.
  ASSERT_EQ(config->SetProxyPassword("proxy-secret"), 0);
  SERVER s = NewServerForTable();
  EXPECT_EQ(FieldText(s.Name), "news");
  EXPECT_EQ(s.Flags, 0x40000800u);
  EXPECT_EQ(s.ProxyFlags, kProxyConnect);
  EXPECT_EQ(FieldText(s.ProxyHost), "socks.local");
  EXPECT_EQ(s.ProxyPort, 1080);
  EXPECT_EQ(FieldText(s.ProxyUser), "pu");
  EXPECT_EQ(FieldText(s.ProxyPassword), "proxy-secret");

  // The second half needs both changes: without kProxyByDefault no proxy is taken over, and with a
  // server already in the table the new one gets neither the name "news" nor bit 0x40000000.
  c.ProxyFlags = 0;
  AddServer("first");
  SERVER t = NewServerForTable();
  EXPECT_EQ(t.Flags, 0x800u);
  EXPECT_EQ(FieldText(t.Name), "");
  EXPECT_EQ(t.ProxyFlags, 0);
}

}  // namespace

namespace {

TEST_F(ServerEdit, TextsThatGoIntoCommandsRefuseControlCharacters) {
  const struct {
    // A pointer to member lets one loop run the same check on six different text fields.
    std::string ServerEditModel::*field;
    const char* what;
  } fields[] = {{&ServerEditModel::name, "server name"},   {&ServerEditModel::userId, "user id"},
                {&ServerEditModel::password, "password"},  {&ServerEditModel::proxyHost, "proxy name"},
                {&ServerEditModel::proxyUser, "proxy id"}, {&ServerEditModel::proxyPassword, "proxy password"}};
  for (const auto& f : fields)
    for (const char* bad : {"a\r\nQUIT", "tab\there", "bell\x07", "del\x7f"}) {
      // A fresh model for each pair, so a bad text left in one field cannot cause the refusal
      // expected for another.
      ServerEditModel m(Record("host", 0));
      m.*(f.field) = bad;
      EXPECT_FALSE(m.Ok()) << f.what << " " << bad;
      EXPECT_FALSE(m.Accepted());
      EXPECT_TRUE(BoxShown(std::string("The ") + f.what + " must not contain control characters")) << f.what;
    }
  // Blanks and eight-bit text are no control characters.
  ServerEditModel m(Record("host", 0));
  // Where char is signed these two last bytes are negative, so a plain comparison with the blank
  // would wrongly take them for control characters.
  m.password = "pass word \xc3\xa9";
  EXPECT_TRUE(m.Ok());
  EXPECT_EQ(FieldText(m.Result().Password), "pass word \xc3\xa9");
}

}  // namespace
