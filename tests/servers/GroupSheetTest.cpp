/*
 * Tests the property sheet of a group, the server page inside it and the window that lists the
 * groups. A sheet works on its own copy of a GROUP record: the tests change page fields, call Ok,
 * Restore or Defaults, and read Result or the stored table. Dialogs are scripted with QueueDialog,
 * whose function gets the model in place of the user and returns the closing code, so it must be
 * queued before the call that opens the dialog. Requests to servers go to a recording link and are
 * compared as text, in order.
 */
#include "foundation/Utils.h"
#include "servers/GroupServerEdit.h"
#include "servers/GroupSheet.h"
#include "servers/GroupWindow.h"
#include "tests/servers/ServersFixture.h"

namespace {

// Every test starts with the servers alpha and beta and the group "alt.test". In the recorded
// calls alpha is 40000000 and beta 20000000, and their per-server values lie at index 0 and 1 of
// the record's arrays.
class GroupSheet : public ServersDirTest {
protected:
  void SetUp() override {
    ServersDirTest::SetUp();
    OpenTables();
    a = AddServer("alpha");
    b = AddServer("beta");
    SetCommLink(&comm);
    auto g = groups->NewGroupRecord();
    CopyField(g->Name, std::string("alt.test"));
    // AppendNewGroup returns the slot in the table, not the group number, so the number is read
    // from the stored record.
    number = groups->GroupAt(groups->AppendNewGroup(*g))->Number;
  }
  std::vector<std::string> Captions(const GroupSheetModel& sheet) {
    std::vector<std::string> captions;
    for (GroupPageId id : sheet.Pages()) captions.push_back(GroupSheetModel::PageInfo(id).caption);
    return captions;
  }
  std::uint32_t a = 0, b = 0;
  std::int32_t number = 0;
  RecordingComm comm;
};

// The mode decides which pages exist, their order, the first page and the caption. Only an
// existing group has the servers page, and a new one opens on its name field.
TEST_F(GroupSheet, PagesComeInTheOrderOfTheMode) {
  GROUP g = *groups->FindGroup(number);
  GroupSheetModel existing(g, kSheetExisting);
  EXPECT_EQ(Captions(existing), std::vector<std::string>({"S)ervers", "P(r)operties", "F)ilters", "P)osting",
                                                          "H)eaders", "E)xpiry", "D)ecode"}));
  EXPECT_EQ(existing.Caption(), "alt.test");
  EXPECT_EQ(existing.activePage, kPageServers);
  GroupSheetModel defaults(*groups->GroupAt(0), kSheetDefault);
  EXPECT_EQ(Captions(defaults),
            std::vector<std::string>({"F)ilters", "P)osting", "H)eaders", "E)xpiry", "P(r)operties", "D)ecode"}));
  EXPECT_EQ(defaults.Caption(), "Default group properties");
  EXPECT_FALSE(defaults.GroupControlsShown());
  GroupSheetModel fresh(*groups->NewGroupRecord(), kSheetNew);
  EXPECT_EQ(Captions(fresh),
            std::vector<std::string>({"P(r)operties", "F)ilters", "P)osting", "H)eaders", "E)xpiry", "D)ecode"}));
  EXPECT_EQ(fresh.Caption(), "Add new newsgroup");
  EXPECT_EQ(fresh.activePage, kPageProperties);
  EXPECT_EQ(fresh.focusControl, 1436);
  // Both arrays are indexed by page id, so their entries follow the ids from kPageServers to
  // kPageDecode and not the page order of any one mode.
  const char shortcuts[] = {'S', 'R', 'F', 'P', 'H', 'E', 'D'};
  const int dialogs[] = {149, 148, 147, 146, 133, 145, 144};
  for (int id = kPageServers; id <= kPageDecode; ++id) {
    EXPECT_EQ(GroupSheetModel::PageInfo(static_cast<GroupPageId>(id)).shortcut, shortcuts[id]);
    EXPECT_EQ(GroupSheetModel::PageInfo(static_cast<GroupPageId>(id)).dialog, dialogs[id]);
  }
}

// Fills every page with values that differ from each other, so a field written to the wrong place
// shows up in the result.
TEST_F(GroupSheet, OkWritesEveryPageBackAndNeedsAName) {
  GROUP g = *groups->FindGroup(number);
  GroupSheetModel sheet(g, kSheetExisting);
  sheet.properties.name = "";
  // An empty name stops Ok, which shows a box and moves to the properties page with the focus on
  // the name control.
  EXPECT_FALSE(sheet.Ok());
  EXPECT_TRUE(Asked(0x410025));
  EXPECT_EQ(sheet.activePage, kPageProperties);
  EXPECT_EQ(sheet.focusControl, 1436);

  sheet.properties.name = std::string(130, 'n');
  sheet.properties.getHeaders = true;
  // Own size limits with the maximum of 5000 switched on and the minimum of 3 switched off, then
  // own spew rules with the second one off. Values that are switched off must still be stored, as
  // the checks for MinLines and for 5/50 show.
  sheet.filters = {true, true, 5000, false, 3, true, {{true, 4, 40}, {false, 5, 50}, {true, 6, 60}}};
  sheet.posting[GroupSheetModel::kPostReplyTo] = {true, std::string(90, 'r')};
  sheet.posting[GroupSheetModel::kPostSignature] = {true, "my.sig"};
  sheet.headers[0] = {false, true, ""};  // Date: off, own choice
  sheet.headers[7] = {true, true, ""};   // X-no-archive
  sheet.headers[12] = {true, true, std::string(70, 'h')};
  sheet.expiry = {true, 1, 2, 3};
  // Own decode settings with automatic decoding on. The five numbers are the modes for directory,
  // long names, collision, after decoding and errors, in the order checked at the end.
  sheet.decode = {true, true, 2, 1, 0, 2, 3};
  ASSERT_TRUE(sheet.Ok());
  const GROUP& r = sheet.Result();
  EXPECT_EQ(FieldText(r.Name), std::string(127, 'n'));
  // The mask leaves out the top byte, where the subscribed bit lies, so only the flags set on the
  // pages are compared. kGroupKillMinLines and kGroupKillSpew2 are missing from the list because
  // those two were off.
  EXPECT_EQ(r.GroupFlags & 0x00FFFFFF, kGroupGetHeaders | kGroupAutoDecode | kGroupOwnPostSize | kGroupKillMaxLines |
                                           kGroupOwnSpew | kGroupKillSpew1 | kGroupKillSpew3 | kGroupOwnReplyTo |
                                           kGroupOwnSignature | kGroupOwnExpiry | kGroupOwnDecode);
  EXPECT_EQ(r.MaxLines, 5000);
  EXPECT_EQ(r.MinLines, 3);
  EXPECT_EQ(std::vector<int>({r.SpewParts1, r.SpewLines1, r.SpewParts2, r.SpewLines2, r.SpewParts3, r.SpewLines3}),
            std::vector<int>({4, 40, 5, 50, 6, 60}));
  // Text is cut to what the sheet allows, which can be less than the field: the 90 characters
  // become 78 in an 80-byte field. In the same way 70 become 62 for the custom header, and 130
  // become 127 for the name.
  EXPECT_EQ(FieldText(r.ReplyTo), std::string(78, 'r'));
  EXPECT_EQ(FieldText(r.SignatureFile), "my.sig");
  // The override bit alone means that the group has decided not to generate this header. With
  // neither bit set the default record would decide.
  EXPECT_EQ(r.HeaderGenFlags & (kHdrDate | OverrideOf(kHdrDate)), OverrideOf(kHdrDate));
  EXPECT_EQ(r.HeaderGenFlags & (kHdrNoArchive | OverrideOf(kHdrNoArchive)), kHdrNoArchive | OverrideOf(kHdrNoArchive));
  EXPECT_EQ(r.HeaderGenFlags & (kHdrCustom2 | OverrideOf(kHdrCustom2)), kHdrCustom2 | OverrideOf(kHdrCustom2));
  EXPECT_EQ(FieldText(r.CustomHeader2), std::string(62, 'h'));
  EXPECT_EQ(std::vector<int>({r.ExpireDeletedDays, r.ExpireUnreadDays, r.ExpireReadDays}), std::vector<int>({1, 2, 3}));
  EXPECT_EQ(std::vector<int>({r.DecodeDirMode, r.LongNameMode, r.CollisionMode, r.AfterDecodeMode, r.DecodeErrorMode}),
            std::vector<int>({2, 1, 0, 2, 3}));
}

// Restore goes back to the record the sheet was opened with. Defaults loads the page values from
// the default record but keeps the name and the override boxes, so a value only counts for the
// group where its box was set before.
TEST_F(GroupSheet, RestoreAndDefaults) {
  GROUP& d = *groups->GroupAt(0);
  CopyField(d.FromAddress, std::string("default@x"));
  // These three differ from the values of a fresh record, so their arrival on the pages proves
  // that Defaults reads the default record.
  d.ExpireReadDays = 9;
  d.SpewParts2 = 7;
  d.DecodeDirMode = 1;
  GROUP g = *groups->FindGroup(number);
  g.GroupFlags |= kGroupOwnFrom | kGroupOwnExpiry;
  g.HeaderGenFlags = kHdrApproved | OverrideOf(kHdrApproved);
  CopyField(g.FromAddress, std::string("own@x"));
  GroupSheetModel sheet(g, kSheetExisting);
  sheet.properties.name = "changed";
  // Typed in but not yet written back, which is what Restore has to undo.
  sheet.posting[GroupSheetModel::kPostFrom].text = "typed@x";
  sheet.Restore();
  EXPECT_EQ(sheet.properties.name, "alt.test");
  EXPECT_EQ(sheet.posting[GroupSheetModel::kPostFrom].text, "own@x");

  sheet.properties.name = "kept.name";
  sheet.Defaults();
  EXPECT_EQ(sheet.properties.name, "kept.name");
  EXPECT_EQ(sheet.posting[GroupSheetModel::kPostFrom].text, "default@x");
  EXPECT_EQ(sheet.expiry.readDays, 9);
  EXPECT_EQ(sheet.filters.spew[1].parts, 7);
  EXPECT_EQ(sheet.decode.dirMode, 1);
  EXPECT_TRUE(sheet.filters.killMax && sheet.filters.killMin && sheet.filters.spew[0].kill &&
              sheet.filters.spew[1].kill && sheet.filters.spew[2].kill);
  EXPECT_TRUE(sheet.properties.subscribed);
  EXPECT_TRUE(sheet.properties.getHeaders);
  EXPECT_FALSE(sheet.properties.manual);
  // The override boxes stay as they were.
  EXPECT_TRUE(sheet.posting[GroupSheetModel::kPostFrom].override);
  EXPECT_TRUE(sheet.expiry.override);
  EXPECT_FALSE(sheet.decode.override);
  ASSERT_TRUE(sheet.Ok());
  // Six header bits are on after Defaults, while the only override bit is the one the group came
  // with.
  EXPECT_EQ(sheet.Result().HeaderGenFlags, 0xFC000000u | OverrideOf(kHdrApproved));
}

// The default record has no name, so Ok must accept it without one. Its body font has no override
// of its own here and takes over the list font picked in the sheet.
TEST_F(GroupSheet, DefaultRecordHasNoNameCheckAndItsBodyFontFollowsTheListFont) {
  GroupSheetModel sheet(*groups->GroupAt(0), kSheetDefault);
  EXPECT_EQ(sheet.activePage, kPagePosting);  // no From yet
  GROUPFONT f = StandardFont();
  f.Height = 14;
  std::memset(f.FaceName, 'x', sizeof f.FaceName);  // 32 characters, no end mark
  // The face name fills all 32 bytes without an end mark. The sheet must stop at 31 characters, or
  // reading the name would run on into whatever follows it.
  sheet.SelectListFont(f);
  EXPECT_EQ(sheet.ListFontFace(), std::string(31, 'x'));
  ASSERT_TRUE(sheet.Ok());
  EXPECT_EQ(sheet.Result().BodyFont.Height, 14);
  EXPECT_EQ(FieldText(sheet.Result().BodyFont.FaceName), std::string(31, 'x'));
  EXPECT_EQ(FieldText(sheet.Result().Name), "");
}

// Only the override bit decides whose From is used. The group's own text stays in the page, and
// once the box is cleared a later change to the default record shows through without storing the
// group again.
TEST_F(GroupSheet, ClearingTheFromOverrideFollowsTheDefaultFromThenOn) {
  CopyField(groups->GroupAt(0)->FromAddress, std::string("default@x"));
  GROUP g = *groups->FindGroup(number);
  g.GroupFlags |= kGroupOwnFrom;
  CopyField(g.FromAddress, std::string("own@x"));
  groups->StoreGroup(g);
  ASSERT_EQ(FieldText(groups->EffectiveProperties(number, false)->FromAddress), "own@x");
  ui.host.QueueDialog([](platform::DialogModel& model) {
    auto& sheet = dynamic_cast<GroupSheetModel&>(model);
    sheet.posting[GroupSheetModel::kPostFrom].override = false;
    return sheet.Ok() ? platform::IdOk : platform::IdCancel;
  });
  GroupWindowModel window(*groups);
  window.Select(0, true);
  EXPECT_EQ(window.Edit(), 1);
  EXPECT_EQ(FieldText(groups->EffectiveProperties(number, false)->FromAddress), "default@x");
  CopyField(groups->GroupAt(0)->FromAddress, std::string("later@x"));
  EXPECT_EQ(FieldText(groups->EffectiveProperties(number, false)->FromAddress), "later@x");
}

// Each line shows carried state, highest article read, total posts, header fetching, interval, day
// of the last check and server name. A server that was not checked shows "?" and "never", and one
// whose header bit is off shows no interval.
TEST_F(GroupSheet, ServersPageLinesAndEditGroupServers) {
  groups->RecordGroupCheck(number, a, 1234, 5678);
  // Copied after RecordGroupCheck, since storing an older copy would put back the state from
  // before the check.
  GROUP g = *groups->FindGroup(number);
  g.GetHeadersMask &= ~b;
  g.Every[0] = 15;
  // With a server's bit in DaysMask cleared its interval counts in minutes, so the line reads "15
  // min". Setting the bit again below turns the same 15 into days.
  g.DaysMask &= ~a;
  groups->StoreGroup(g);
  g = *groups->FindGroup(number);
  const std::string checked = FormatDateTime(kNow);
  const std::string day = FormatDate(kNow);
  GroupSheetModel sheet(g, kSheetExisting);
  GroupServersPage& page = sheet.ServersPage();
  EXPECT_EQ(page.Lines(), std::vector<std::string>({"\tY\t  1234\t  5678\tY\t 15 min\t" + day + "\talpha",
                                                    "\t?\t     0\t     0\tN\t\tnever\tbeta"}));
  // The first row is selected from the start, so ServersEdit below opens alpha without a Select
  // call.
  EXPECT_EQ(page.SelectedRows(), std::vector<int>({0}));

  // Changing "Highest Article Read" closes the whole sheet with the change stored.
  sheet.properties.subscribed = false;
  ui.host.QueueDialog([checked](platform::DialogModel& model) {
    auto& m = dynamic_cast<GroupServerModel&>(model);
    EXPECT_EQ(m.groupName, "alt.test");
    EXPECT_EQ(m.serverName, "alpha");
    EXPECT_EQ(m.carries, 1);
    EXPECT_TRUE(m.getHeaders);
    EXPECT_EQ(m.every, 15);
    EXPECT_FALSE(m.days);
    EXPECT_EQ(m.highestRead, 1234);
    EXPECT_EQ(m.totalPosts, 5678);
    EXPECT_EQ(m.lastChecked, checked);
    m.highestRead = 99;
    m.days = true;
    return platform::IdOk;
  });
  // IdOk comes back from the sheet itself, not only from the inner dialog, and Accepted confirms
  // that the pages were written back.
  EXPECT_EQ(sheet.ServersEdit(), platform::IdOk);
  EXPECT_TRUE(sheet.Accepted());
  EXPECT_EQ(sheet.Result().HighestRead[0], 99);
  EXPECT_EQ(sheet.Result().DaysMask & a, a);
  EXPECT_FALSE(sheet.Result().GroupFlags & kGroupSubscribed);
  EXPECT_EQ(page.Line(0), "\tY\t    99\t  5678\tY\t 15 days\t" + day + "\talpha");
}

// Both actions end the sheet as if it had been cancelled, so what was typed on its pages is lost,
// but the request to the server still goes out.
TEST_F(GroupSheet, GetHeadersAndCatchUpLeaveTheSheetWithoutStoringItsEdits) {
  GROUP g = *groups->FindGroup(number);
  g.HighestRead[1] = 70;
  groups->StoreGroup(g);
  GROUP entry = *groups->FindGroup(number);
  ui.host.QueueDialog([&](platform::DialogModel& model) {
    auto& sheet = dynamic_cast<GroupSheetModel&>(model);
    sheet.properties.name = "not.stored";
    // SelectOnly takes away the selection that the first row has from the start. With Select both
    // servers would be asked.
    sheet.ServersPage().SelectOnly(1);
    return sheet.ServersGetHeaders();
  });
  EXPECT_EQ(EditGroupSheet(entry, kSheetExisting), 0);
  EXPECT_EQ(FieldText(entry.Name), "alt.test");
  // The link is first asked whether beta is available and then gets the request, which carries the
  // group number, the server bit and the highest article read, 70.
  EXPECT_EQ(comm.calls, std::vector<std::string>({"available 20000000", "headers 1 20000000 70"}));

  comm.calls.clear();
  GroupSheetModel sheet(entry, kSheetExisting);
  // Adds beta to the row selected at the start, so the catch-up goes to both servers, alpha first.
  // Both get the same fixed number in place of the highest article read.
  sheet.ServersPage().Select(1, true);
  EXPECT_EQ(sheet.ServersCatchUp(), platform::IdCancel);
  EXPECT_EQ(comm.calls, std::vector<std::string>({"catchup 1 40000000 268435455", "catchup 1 20000000 268435455"}));

  sheet.ServersPage().Select(0, false);
  sheet.ServersPage().Select(1, false);
  // With no row selected, each action returns 0 and shows its own box, and the sheet stays open.
  EXPECT_EQ(sheet.ServersGetHeaders(), 0);
  EXPECT_TRUE(BoxShown("No servers selected for fetch"));
  EXPECT_EQ(sheet.ServersEdit(), 0);
  EXPECT_TRUE(BoxShown("No servers selected for edit"));
}

TEST_F(GroupSheet, UnknownServerInEditGroupServersIsReported) {
  GROUP g = *groups->FindGroup(number);
  // Only servers 0 and 1 exist, so index 5 finds no server. The call reports it and returns 0
  // without opening a dialog.
  EXPECT_EQ(EditGroupServer(5, g), 0);
  EXPECT_TRUE(BoxShown("PANIC 4 2"));
}

// Of five servers three drop out for different reasons: beta is unavailable, delta deleted and
// epsilon excluded. That leaves alpha and gamma, asked from the higher bit down, each with its own
// highest article read.
TEST_F(GroupSheet, GroupWindowFetchesFromUsableServersHighestKeyFirst) {
  const std::uint32_t c = AddServer("gamma");
  const std::uint32_t d = AddServer("delta");
  const std::uint32_t e = AddServer("epsilon");
  GROUP g = *groups->FindGroup(number);
  g.GetHeadersMask = a | b | c | d | e;
  g.HighestRead[0] = 10;
  g.HighestRead[2] = 30;
  groups->StoreGroup(g);
  // The group's header mask still named delta when it was stored, so the window has to take the
  // server table into account as well.
  servers->DeleteServer(d);
  comm.unavailable = b;
  comm.excluded = e;
  GroupWindowModel window(*groups);
  EXPECT_EQ(window.GetHeaders(), 0);
  EXPECT_TRUE(BoxShown("No groups selected for headers"));
  window.Select(0, true);
  // The result counts the requests sent, not the groups: one selected group and two usable servers
  // give 2.
  EXPECT_EQ(window.GetHeaders(), 2);
  EXPECT_EQ(comm.calls, std::vector<std::string>({"headers 1 40000000 10", "headers 1 10000000 30"}));
  comm.calls.clear();
  EXPECT_EQ(window.CatchUp(), 2);
  EXPECT_EQ(comm.calls, std::vector<std::string>({"catchup 1 40000000 268435455", "catchup 1 10000000 268435455"}));
  // Four places in the server column for the four servers left, all "?" because neither fetching
  // nor catching up counts as a check by itself.
  EXPECT_EQ(window.Lines(), std::vector<std::string>({"       1\t????\tSM\talt.test"}));
}

// Articles and KillFile act on the selected group and return how many they handled. Edit differs
// from both: with nothing selected it opens the sheet for the default record.
TEST_F(GroupSheet, GroupWindowOpensArticlesAndTheKillFile) {
  StandInFactory factory;
  SetArticleStoreFactory(&factory);
  // Stands in for the kill file editor and records the group numbers it is called with.
  struct Kill : KillFileEditor {
    std::vector<std::int32_t> groups;
    void EditForGroup(std::int32_t group) override { groups.push_back(group); }
  } kill;
  SetKillFileEditor(&kill);
  GroupWindowModel window(*groups);
  EXPECT_EQ(window.KillFile(), 0);
  EXPECT_TRUE(BoxShown("No groups selected for kill file"));
  window.Select(0, true);
  EXPECT_EQ(window.Articles(), 1);
  EXPECT_EQ(factory.log, std::vector<std::string>({"create 1", "window 1"}));
  EXPECT_EQ(window.KillFile(), 1);
  EXPECT_EQ(kill.groups, std::vector<std::int32_t>({1}));
  // Edit with nothing selected edits the defaults.
  window.Select(0, false);
  ui.host.QueueDialog([](platform::DialogModel& model) {
    auto& sheet = dynamic_cast<GroupSheetModel&>(model);
    EXPECT_EQ(sheet.Mode(), kSheetDefault);
    sheet.expiry.readDays = 33;
    return sheet.Ok() ? platform::IdOk : platform::IdCancel;
  });
  EXPECT_EQ(window.Edit(), 1);
  EXPECT_EQ(groups->GroupAt(0)->ExpireReadDays, 33);
  // Articles left a store from the local factory in the cache, so the tables must close before the
  // factory goes out of scope.
  CloseTables();
}

// Add opens a sheet on a new record and appends it only if the sheet is accepted.
TEST_F(GroupSheet, AddGroupRunsTheNewGroupSheet) {
  GroupWindowModel window(*groups);
  ui.host.QueueDialog([](platform::DialogModel& model) {
    auto& sheet = dynamic_cast<GroupSheetModel&>(model);
    EXPECT_TRUE(sheet.properties.manual);
    EXPECT_TRUE(sheet.properties.subscribed);
    sheet.properties.name = "comp.lang.c";
    return sheet.Ok() ? platform::IdOk : platform::IdCancel;
  });
  EXPECT_EQ(window.Add(), 1);
  EXPECT_EQ(groups->GroupCount(), 2);
  EXPECT_EQ(FieldText(groups->GroupAt(2)->Name), "comp.lang.c");
  EXPECT_EQ(groups->GroupAt(2)->Number, 2);
  // Rows leave out the default record, so the group in table slot 2 is row 1.
  EXPECT_EQ(window.SelectedRows(), std::vector<int>({1}));
  // Cancelled: nothing is added and the number is not used up.
  EXPECT_EQ(window.Add(), 0);
  // Numbers 1 and 2 are in use. The cancelled sheet had a record numbered 3, but the number is
  // only taken when the record is appended.
  EXPECT_EQ(groups->Header().NextGroupNumber, 3);
}

}  // namespace

namespace {

// One name with a blank, one with a line end and one with a tab. Each must keep Ok from writing
// anything back and send the user to the name field.
TEST_F(GroupSheet, AGroupNameWithBlanksOrControlCharactersIsRefused) {
  GROUP g = *groups->FindGroup(number);
  for (const char* bad : {"alt.two words", "alt.test\r\nQUIT", "alt.\ttab"}) {
    GroupSheetModel sheet(g, kSheetExisting);
    // Starts on another page, so that finding the properties page active afterwards shows that Ok
    // has moved there.
    sheet.activePage = kPageExpiry;
    sheet.properties.name = bad;
    EXPECT_FALSE(sheet.Ok()) << bad;
    EXPECT_EQ(sheet.activePage, kPageProperties);
    EXPECT_EQ(sheet.focusControl, 1436);
  }
  EXPECT_TRUE(BoxShown("The group name must not contain blanks or control characters"));
  GroupSheetModel sheet(g, kSheetExisting);
  sheet.properties.name = "alt.binaries.good-name_2";
  EXPECT_TRUE(sheet.Ok());
}

}  // namespace
