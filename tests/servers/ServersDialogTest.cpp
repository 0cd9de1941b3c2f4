#include "servers/ServersDialog.h"
#include "servers/ServerEdit.h"
#include "tests/servers/ServersFixture.h"

namespace {

class ServersDialog : public ServersDirTest {
protected:
  // The base fixture must be set up before OpenTables(). The link and the tester are members of
  // the fixture, so they live as long as the test that uses them.
  void SetUp() override {
    ServersDirTest::SetUp();
    OpenTables();
    SetCommLink(&comm);
    SetServerTester(&tester);
  }
  // The next edit dialog: fill it in and press OK.
  void FillEdit(std::function<void(ServerEditModel&)> fill) {
    ui.host.QueueDialog([fill](platform::DialogModel& model) {
      // The cast to a reference throws if some other dialog opens here, so a wrong order of
      // dialogs fails the test.
      auto& m = dynamic_cast<ServerEditModel&>(model);
      fill(m);
      // A refused Ok() ends the dialog as cancelled, since nobody is there to correct the entry.
      return m.Ok() ? platform::IdOk : platform::IdCancel;
    });
  }
  // The next reset dialog: note its presets, then press OK with them.
  void NoteReset() {
    ui.host.QueueDialog([this](platform::DialogModel& model) {
      auto& m = dynamic_cast<ResetGroupsModel&>(model);
      // Noted before IdOk is returned and without changing anything, so these are the values that
      // the command itself had preset.
      resets.push_back({m.server, m.getHeaders, m.resetHighest});
      return platform::IdOk;
    });
  }
  struct Reset {
    std::string server;
    int getHeaders;
    bool reset;
    // Lets whole vectors of resets be compared with EXPECT_EQ.
    bool operator==(const Reset&) const = default;
  };
  std::vector<Reset> resets;
  RecordingComm comm;
  ScriptedTester tester;
};

TEST_F(ServersDialog, EmptyTableOpensAddAndOffersTheTest) {
  ServersDialogModel dialog(*servers);
  FillEdit([](ServerEditModel& m) { EXPECT_EQ(m.Caption(), "news"); });
  Answer(1);  // test it now
  tester.outcomes = {{kServerUsable | kServerXover, platform::IdOk}};
  Answer(0);  // no reset of the group properties
  // Open() goes through the whole chain: the edit dialog, question 0x20011 about testing, the test
  // itself, then question 0x2001A about the reset.
  dialog.Open();
  ASSERT_EQ(servers->CountServers(true), 1);
  const SERVER* s = servers->ServerAt(0, true);
  EXPECT_EQ(CodesAsked(), std::vector<int>({0x20011, 0x2001A}));
  ASSERT_EQ(tester.seen.size(), 1u);
  // The flags of earlier outcomes were cleared before the test.
  EXPECT_EQ(tester.seen[0].Flags, kServerPostHere);
  // The outcome's flags are added to those the tester was given, so kServerPostHere survives the
  // test.
  EXPECT_EQ(s->Flags, kServerPostHere | kServerUsable | kServerXover);
  EXPECT_EQ(s->LastConnect, static_cast<std::uint32_t>(kNow));
  // A single test also reports the server as available, unlike a test of several servers.
  EXPECT_EQ(comm.calls, std::vector<std::string>({"connect", "available 40000000"}));
  EXPECT_EQ(dialog.Lines(), std::vector<std::string>({"40000000\t0.0.0.0\tPx\tnews"}));
}

TEST_F(ServersDialog, CommandsWithoutSelectionSayWhatIsMissing) {
  AddServer("a");
  ServersDialogModel dialog(*servers);
  const struct {
    std::function<int()> run;
    const char* text;
  } cases[] = {
      {[&] { return dialog.Edit(); }, "No servers selected for edit"},
      {[&] { return dialog.Delete(); }, "No servers selected for delete"},
      {[&] { return dialog.Test(); }, "No servers selected for test"},
      {[&] { return dialog.ResetGroups(); }, "No servers selected for reset groups"},
  };
  for (const auto& c : cases) {
    // Without this the box of an earlier command would still be listed.
    ui.host.asked.clear();
    EXPECT_EQ(c.run(), 0);
    EXPECT_TRUE(BoxShown(c.text)) << c.text;
  }
}

TEST_F(ServersDialog, RenamingInEditOffersTheTestAndTellsTheManager) {
  const std::uint32_t key = AddServer("a", kServerUsable);
  // Cleared first, so that finding the flag after the edit proves that the rename set it.
  servers->FindServer(key)->Flags &= ~kServerUntested;
  ServersDialogModel dialog(*servers);
  dialog.Select(0, true);
  FillEdit([](ServerEditModel& m) {
    m.name = "renamed";
    m.SetCheck(kServerUseIhave, true);
  });
  Answer(0);  // not now
  // Declining the test does not undo the edit: it still counts as one, and the link is told about
  // it.
  EXPECT_EQ(dialog.Edit(), 1);
  EXPECT_EQ(CodesAsked(), std::vector<int>({0x20011}));
  EXPECT_TRUE(servers->FindServer(key)->Flags & kServerUntested);
  EXPECT_EQ(comm.calls, std::vector<std::string>({"edited 40000000 ihave"}));

  // An edit that keeps the name asks nothing.
  ui.host.asked.clear();
  // The rename above set the flag again; the second edit has to start from a server that counts as
  // tested.
  servers->FindServer(key)->Flags &= ~kServerUntested;
  dialog.Select(0, true);
  FillEdit([](ServerEditModel& m) { m.sessions = 3; });
  EXPECT_EQ(dialog.Edit(), 1);
  EXPECT_TRUE(CodesAsked().empty());
  EXPECT_EQ(servers->FindServer(key)->Sessions, 3);
}

TEST_F(ServersDialog, DeleteAsksByNameAndHidesTheLineUntilShowDeleted) {
  AddServer("a");
  const std::uint32_t b = AddServer("b");
  auto g = groups->NewGroupRecord();
  CopyField(g->Name, std::string("alt.x"));
  groups->AppendNewGroup(*g);
  groups->RecordGroupCheck(1, b, 500, 40);
  // Makes sure there is something to reset, so the 0 expected after the delete means something.
  // Index 1 belongs to b, the second server.
  ASSERT_EQ(groups->GroupAt(1)->HighestRead[1], 500);

  ServersDialogModel dialog(*servers);
  dialog.Select(1, true);
  Answer(1);
  EXPECT_EQ(dialog.Delete(), 1);
  ASSERT_EQ(ui.host.asked.back().code, 0x20010);
  EXPECT_EQ(ui.host.asked.back().caption, "b");
  // Deleting only marks the server: its line is hidden here and comes back with a D once deleted
  // servers are shown.
  EXPECT_EQ(dialog.Lines().size(), 1u);
  EXPECT_STREQ(dialog.ShowDeletedText(), "Show Deleted");
  dialog.ToggleShowDeleted();
  EXPECT_STREQ(dialog.ShowDeletedText(), "Hide Deleted");
  EXPECT_EQ(dialog.Lines().back(), "20000000\t0.0.0.0\tD\tb");
  // The server's state is reset in every group; "Get Headers" is left alone.
  const GROUP* group = groups->GroupAt(1);
  // The highest read article and the carried bit go, while the bit in GetHeadersMask stays.
  EXPECT_EQ(group->HighestRead[1], 0);
  EXPECT_EQ(group->CarriedMask & b, 0u);
  EXPECT_EQ(group->GetHeadersMask & b, b);

  // No keeps it.
  dialog.Select(0, true);
  Answer(0);
  EXPECT_EQ(dialog.Delete(), 0);
  EXPECT_FALSE(servers->ServerAt(0, true)->Flags & kServerDeleted);
}

TEST_F(ServersDialog, TestOutcomesLeadToTheirResetOffers) {
  for (const char* name : {"a", "b", "c"}) AddServer(name);
  ServersDialogModel dialog(*servers);
  const struct {
    const char* what;
    ScriptedTester::Outcome outcome;
    bool answerReset;
    // Server, getHeaders preset and resetHighest preset. A usable server that gives headers leads
    // to 2, and the others that reach the dialog lead to 1. After a failed test the highest
    // numbers are not preset for reset.
    std::vector<Reset> wantResets;
    bool noXoverNote;
  } cases[] = {
      {"usable", {kServerUsable | kServerXover, platform::IdOk}, true, {{"a", 2, true}}, false},
      {"usable, no XOVER", {kServerUsable, platform::IdOk}, true, {{"a", 2, true}}, true},
      {"not usable", {kServerNotUsable | kServerXover, platform::IdOk}, true, {{"a", 1, true}}, false},
      {"barred from headers", {kServerUsable | kServerNoHeaders | kServerXover, platform::IdOk}, true,
       {{"a", 1, true}}, false},
      {"reset declined", {kServerUsable | kServerXover, platform::IdOk}, false, {}, false},
      {"failed", {0, 7}, true, {{"a", 1, false}}, false},
      {"cancelled", {0, platform::IdCancel}, true, {}, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    ui.host.asked.clear();
    resets.clear();
    tester.outcomes = {k.outcome};
    dialog.Select(0, true);
    // A cancelled test makes no offer. Nothing may be queued for it, or the unused answer and
    // dialog would be left over for the next command.
    const bool offered = k.outcome.result != platform::IdCancel;
    if (offered) Answer(k.answerReset ? 1 : 0);
    if (offered && k.answerReset) NoteReset();
    EXPECT_EQ(dialog.Test(), 1);
    EXPECT_EQ(resets, k.wantResets);
    // The note about missing XOVER appears only for the usable server whose outcome lacks
    // kServerXover, not for the failed one, which has no flags at all.
    EXPECT_EQ(Asked(0x410013), k.noXoverNote);
    EXPECT_EQ(Asked(0x2001A), offered);
  }
  // A series stops at "Abort All"; batch tests leave the unavailable set alone.
  tester.outcomes = {{kServerUsable | kServerXover, platform::IdOk}, {0, 3}, {0, platform::IdOk}};
  // Both logs still hold entries from the single tests above and are emptied to count the series
  // alone.
  tester.seen.clear();
  comm.calls.clear();
  for (int row = 0; row < 3; ++row) dialog.Select(row, true);
  Answer(0);
  // Three rows are selected, but the second result ends the series. The aborted test is counted,
  // and the third outcome is never used.
  EXPECT_EQ(dialog.Test(), 2);
  EXPECT_EQ(tester.seen.size(), 2u);
  EXPECT_EQ(comm.calls, std::vector<std::string>({"connect", "connect"}));
}

TEST_F(ServersDialog, ResetGroupsAppliesTheDialogToEveryGroup) {
  AddServer("a");
  const std::uint32_t b = AddServer("b");
  for (const char* name : {"g.one", "g.two"}) {
    auto g = groups->NewGroupRecord();
    CopyField(g->Name, std::string(name));
    groups->AppendNewGroup(*g);
  }
  groups->RecordGroupCheck(1, b, 10, 20);
  groups->RecordGroupCheck(2, b, 30, 40);
  // Group 2 starts without b's bit and group 1 with it, so kYes has to set the one and leave the
  // other set.
  groups->GroupAt(2)->GetHeadersMask &= ~b;
  ServersDialogModel dialog(*servers);
  dialog.Select(1, true);
  ui.host.QueueDialog([](platform::DialogModel& model) {
    auto& m = dynamic_cast<ResetGroupsModel&>(model);
    EXPECT_EQ(m.server, "b");
    // Called directly, the command presets no change at all, in contrast to the offers that follow
    // a test.
    EXPECT_EQ(m.getHeaders, ResetGroupsModel::kDontChange);
    EXPECT_FALSE(m.resetHighest);
    m.getHeaders = ResetGroupsModel::kYes;
    m.resetHighest = true;
    return platform::IdOk;
  });
  EXPECT_EQ(dialog.ResetGroups(), 1);
  // Slot 0 is included although the test appended only slots 1 and 2, so the reset must reach the
  // record that was already there.
  for (int slot = 0; slot <= 2; ++slot) {
    const GROUP* g = groups->GroupAt(slot);
    EXPECT_EQ(g->GetHeadersMask & b, b) << slot;
    EXPECT_EQ(g->HighestRead[1], 0) << slot;
    EXPECT_EQ(g->TotalPosts[1], 0) << slot;
    EXPECT_EQ(g->CheckedMask & b, 0u) << slot;
  }
}

}  // namespace
