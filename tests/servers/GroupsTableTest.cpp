#include <algorithm>

#include "servers/GroupSheet.h"
#include "servers/GroupTable.h"
#include "tests/servers/ServersFixture.h"

namespace {

using GroupTable = ServersDirTest;

// Offsets of the documented GROUP layout, written out by hand.
enum : int {
  // Offsets count from the start of a record, not of the file. kHighest, kEvery, kLastChecked and
  // kTotal begin arrays of 32 four-byte values, one per server, so kHighest at 140 ends where
  // kGetHeaders starts, at 268. The decode settings are five single bytes from 908 to 912. A font
  // takes 60 bytes, with its face name in the last 32.
  kNumber = 0, kName = 4, kCarried = 132, kChecked = 136, kHighest = 140, kGetHeaders = 268, kEvery = 272,
  kDays = 400, kLastChecked = 408, kFlags = 540, kExpDeleted = 544, kExpUnread = 548, kExpRead = 552,
  kFrom = 556, kOrg = 636, kReplyTo = 716, kSignature = 796, kMaxLines = 876, kMinLines = 880,
  kSpewLines1 = 884, kSpewParts3 = 904, kDecodeDir = 908, kDecodeError = 912, kHeaderGen = 916,
  kCustom1 = 920, kCustom3 = 1048, kFollowup = 1112, kPoster = 1192, kTotal = 1272, kListFont = 1400,
  kBodyFont = 1460,
};

std::string Name(int i) { return "group." + std::to_string(i); }

// Returns the number of the new group, not its slot. The result is 0 if the table is full or the
// append fails, which cannot be mistaken for a group because number 0 belongs to the default
// record.
std::int32_t AddGroup(CGroups& groups, const std::string& name) {
  auto g = groups.NewGroupRecord();
  if (!g) return 0;
  CopyField(g->Name, name);
  int slot = groups.AppendNewGroup(*g);
  return slot < 0 ? 0 : groups.GroupAt(slot)->Number;
}

// A new file is one block for the header and one for the default record, 4096 bytes. The header
// fields at 8 and 12 are the group count, 0 here, and the next group number, 1.
TEST_F(GroupTable, NewFileHoldsTheDefaultRecordIn2048ByteBlocks) {
  OpenTables();
  const QByteArray f = ReadAll("FILES/GROUPS.DAT");
  ASSERT_EQ(f.size(), 4096);
  EXPECT_EQ(Get32(f, 0), 0xFADEC0D0u);
  EXPECT_EQ(Get32(f, 4), 256u);
  EXPECT_EQ(Get32(f, 8), 0u);
  EXPECT_EQ(Get32(f, 12), 1u);
  EXPECT_EQ(Get32(f, 16), 0x0E000000u);
  // The default record fills the second block, right after the header block.
  const int d = 2048;
  EXPECT_EQ(Get32(f, d + kNumber), 0u);
  EXPECT_EQ(Get32(f, d + kHeaderGen), 0xD4000000u);
  EXPECT_EQ(f.mid(d + kDecodeDir, 5), QByteArray("\x03\x03\x03\x00\x00", 5));
  for (int font : {kListFont, kBodyFont}) {
    EXPECT_EQ(Get32(f, d + font), 8u);
    EXPECT_EQ(Get32(f, d + font + 16), 600u);
    EXPECT_EQ(static_cast<int>(f[d + font + 27]), 2);
    EXPECT_EQ(GetText(f, d + font + 28, 32), "MS Sans Serif");
  }
  EXPECT_EQ(groups->GroupCount(), 0);
  // The default record can be reached by its number 0 as well as by its slot 0.
  EXPECT_EQ(groups->FindGroup(0), groups->GroupAt(0));
}

// The older form has 1024-byte blocks and no default record. Opening it builds that record from
// the configuration, keeps the groups, writes the new form at once and leaves the old bytes as the
// backup.
TEST_F(GroupTable, OlderFileGainsADefaultRecordFromTheConfigurationAndIsSavedIn2048ByteBlocks) {
  CONFIG& c = config->Record();
  CopyField(c.FullName, std::string("Full Name"));
  CopyField(c.EmailAddress, std::string("me@example.org"));
  CopyField(c.LegacyOrganization, std::string("Legacy Org"));
  // The legacy and the newer field get different texts, so the checks can tell which of the two
  // was taken over.
  CopyField(c.Organization, std::string("New Org"));
  CopyField(c.ReplyTo, std::string("reply@example.org"));
  CopyField(c.LegacySignatureFile, std::string("old.sig"));
  CopyField(c.LegacyHeader1, std::string("X-One: 1"));
  CopyField(c.LegacyHeader3, std::string("X-Three: 3"));
  const unsigned char bytes[5] = {1, 2, 0, 1, 3};
  std::memcpy(c.LegacyGroupBytes, bytes, 5);
  c.CommFlags |= 1u << 23;
  c.PostingFlags = 0xFE000000u | (1u << 13) | (1u << 2) | (1u << 0) | (1u << 11);

  // One header block and two groups. Offset 16 stays zero, while the saved file has 0x0E000000
  // there.
  QByteArray img(1024 * 3, '\0');
  Put32(img, 0, 0xFADEC0D0);
  Put32(img, 4, 256);
  Put32(img, 8, 2);
  Put32(img, 12, 3);
  for (int i = 0; i < 2; ++i) {
    // Block 0 is the header, so group i lies in block i + 1. Only offsets below 1024 exist in such
    // a block, and the fonts at 1400 and 1460 have to be filled in on loading.
    const int r = 1024 * (i + 1);
    Put32(img, r + kNumber, i + 1);
    PutText(img, r + kName, Name(i).c_str());
    Put32(img, r + kCarried, 0x40000000);
    Put32(img, r + kHighest, 1000 + i);
    Put32(img, r + kFlags, 0x80800080);  // subscribed, get headers, own From
    PutText(img, r + kFrom, "own@example.org");
  }
  WriteAll("FILES/GROUPS.DAT", img);
  OpenTables();

  ASSERT_EQ(groups->GroupCount(), 2);
  const GROUP* d = groups->GroupAt(0);
  // From is expected to take the configuration's FullName and not its EmailAddress, and
  // Organization to take the legacy text.
  EXPECT_EQ(FieldText(d->FromAddress), "Full Name");
  EXPECT_EQ(FieldText(d->Organization), "Legacy Org");
  EXPECT_EQ(FieldText(d->ReplyTo), "reply@example.org");
  EXPECT_EQ(FieldText(d->SignatureFile), "old.sig");
  EXPECT_EQ(std::memcmp(&d->DecodeDirMode, bytes, 5), 0);
  EXPECT_TRUE(d->GroupFlags & kGroupAutoDecode);
  EXPECT_EQ(FieldText(d->CustomHeader1), "X-One: 1");
  EXPECT_EQ(FieldText(d->CustomHeader2), "");
  EXPECT_EQ(FieldText(d->CustomHeader3), "X-Three: 3");
  // The top seven bits keep their places. The lower ones move: bits 13, 11, 2 and 0 go in, and 23,
  // 21 and 19 come out.
  EXPECT_EQ(d->HeaderGenFlags, 0xFE000000u | (1u << 23) | (1u << 21) | (1u << 19));
  EXPECT_EQ(FieldText(d->ListFont.FaceName), "MS Sans Serif");
  EXPECT_EQ(FieldText(groups->GroupAt(2)->Name), Name(1));
  // The second group was written with 1000 + 1, and it sits in slot 2 now that the default record
  // has taken slot 0.
  EXPECT_EQ(groups->GroupAt(2)->HighestRead[0], 1001);
  EXPECT_EQ(FieldText(groups->GroupAt(1)->BodyFont.FaceName), "MS Sans Serif");

  const QByteArray f = ReadAll("FILES/GROUPS.DAT");
  // Header, default record and two groups make four blocks of 2048 bytes. The second group has
  // moved from offset 2048 to 2048 * 3.
  ASSERT_EQ(f.size(), 2048 * 4);
  EXPECT_EQ(Get32(f, 16), 0x0E000000u);
  EXPECT_EQ(GetText(f, 2048 + kFrom, 80), "Full Name");
  EXPECT_EQ(GetText(f, 2048 * 3 + kName, 128), Name(1));
  EXPECT_EQ(Get32(f, 2048 * 3 + kHighest), 1001u);
  EXPECT_EQ(ReadAll("FILES/GROUPS.BAK"), img);

  // Loaded again it stays as it is.
  CloseTables();
  OpenTables();
  EXPECT_EQ(ReadAll("FILES/GROUPS.DAT"), f);
  EXPECT_EQ(FieldText(groups->GroupAt(0)->Organization), "Legacy Org");
}

// Every part of the record gets a value of its own at a hand-written offset, is read through the
// struct, and is then saved again. Equal bytes at the end show that loading and saving agree with
// the layout and add nothing.
TEST_F(GroupTable, FixtureFromTheLayoutReadsBackAndIsWrittenIdentically) {
  QByteArray img(2048 * 4, '\0');  // header, default record, two groups
  Put32(img, 0, 0xFADEC0D0);
  Put32(img, 4, 256);
  Put32(img, 8, 2);
  Put32(img, 12, 9);
  Put32(img, 16, 0x0E000000);
  // Record 0 is the default record and lies in the second block, hence record + 1. The number is
  // independent of the position: records 1 and 2 are numbered 4 and 8.
  auto fill = [&](int record, int number, const char* name) {
    const int r = 2048 * (record + 1);
    Put32(img, r + kNumber, number);
    PutText(img, r + kName, name);
    Put32(img, r + kCarried, 0x60000000);
    Put32(img, r + kChecked, 0x70000000);
    for (int s = 0; s < 32; ++s) {
      // Server and group both go into the value, so a shifted array or a wrong record is noticed.
      // For server 31 of group 8 it is 100 * 31 + 8 = 3108.
      Put32(img, r + kHighest + 4 * s, 100 * s + number);
      Put32(img, r + kEvery + 4 * s, s + 1);
      Put32(img, r + kLastChecked + 4 * s, 1600000000 + s);
      Put32(img, r + kTotal + 4 * s, 7 * s);
    }
    Put32(img, r + kGetHeaders, 0x40000000);
    Put32(img, r + kDays, 0x7FFFFFFF);
    Put32(img, r + kFlags, 0xC08000FF);
    Put32(img, r + kExpDeleted, 11);
    Put32(img, r + kExpUnread, 12);
    Put32(img, r + kExpRead, 13);
    PutText(img, r + kFrom, "from@x");
    PutText(img, r + kOrg, "org");
    PutText(img, r + kReplyTo, "reply@x");
    PutText(img, r + kSignature, "sig.txt");
    Put32(img, r + kMaxLines, 5000);
    Put32(img, r + kMinLines, 2);
    Put32(img, r + kSpewLines1, 10);
    Put32(img, r + kSpewParts3, 30);
    img[r + kDecodeDir] = 2;
    img[r + kDecodeError] = 1;
    Put32(img, r + kHeaderGen, 0xFC00FC00);
    PutText(img, r + kCustom1, "X-A: a");
    PutText(img, r + kCustom3, "X-C: c");
    PutText(img, r + kFollowup, "poster");
    PutText(img, r + kPoster, "Poster Name");
    Put32(img, r + kListFont, 10);
    PutText(img, r + kListFont + 28, "Fixed");
    Put32(img, r + kBodyFont, 12);
    PutText(img, r + kBodyFont + 28, "Serif");
  };
  fill(0, 0, "");
  fill(1, 4, "comp.lang.c");
  fill(2, 8, "alt.binaries.test");
  WriteAll("FILES/GROUPS.DAT", img);
  OpenTables();
  ASSERT_EQ(groups->GroupCount(), 2);
  const GROUP* g = groups->FindGroup(8);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(FieldText(g->Name), "alt.binaries.test");
  EXPECT_EQ(g->HighestRead[31], 3108);
  EXPECT_EQ(g->Every[4], 5);
  EXPECT_EQ(g->LastChecked[2], 1600000002u);
  EXPECT_EQ(g->TotalPosts[3], 21);
  EXPECT_EQ(g->GroupFlags, 0xC08000FFu);
  EXPECT_EQ(g->ExpireReadDays, 13);
  EXPECT_EQ(FieldText(g->SignatureFile), "sig.txt");
  EXPECT_EQ(g->MinLines, 2);
  EXPECT_EQ(g->SpewParts3, 30);
  EXPECT_EQ(g->DecodeDirMode, 2);
  EXPECT_EQ(g->DecodeErrorMode, 1);
  EXPECT_EQ(g->HeaderGenFlags, 0xFC00FC00u);
  EXPECT_EQ(FieldText(g->CustomHeader3), "X-C: c");
  EXPECT_EQ(FieldText(g->PosterName), "Poster Name");
  EXPECT_EQ(g->BodyFont.Height, 12);
  EXPECT_EQ(FieldText(g->BodyFont.FaceName), "Serif");
  // No servers exist in this test, so the server column between the two tabs is empty.
  EXPECT_EQ(groups->ListLine(*g), "       8\t\tSMH\talt.binaries.test");

  // Loading a file in the current form must not rewrite or change it.
  EXPECT_EQ(ReadAll("FILES/GROUPS.DAT"), img);
  // Nothing was edited, so the table is marked as changed by hand before Save, which returns 0 on
  // success.
  groups->MarkChanged();
  ASSERT_EQ(groups->Save(), 0);
  EXPECT_EQ(ReadAll("FILES/GROUPS.DAT"), img);
}

// Each damaged file must lead to the restore question and then to the backup. The backup holds one
// group and the current file two, so a count of 1 proves which of them was loaded.
TEST_F(GroupTable, DamagedFilesGoThroughTheRestorePrompt) {
  OpenTables();
  AddGroup(*groups, "kept");
  AddGroup(*groups, "second");
  CloseTables();
  const QByteArray good = ReadAll("FILES/GROUPS.BAK");
  const QByteArray current = ReadAll("FILES/GROUPS.DAT");
  // Guards the setup: the backup has to be the state before the last save, with "kept" alone.
  ASSERT_EQ(Get32(good, 8), 1u);
  const struct {
    const char* what;
    QByteArray bytes;
  } damages[] = {
      {"shorter than one large block", current.left(1500)},
      {"cut inside a group", current.left(2048 * 3 + 100)},
      {"count beyond the table", [&] { QByteArray b = current; Put32(b, 8, 23); return b; }()},
      {"empty", QByteArray()},
  };
  for (const auto& d : damages) {
    SCOPED_TRACE(d.what);
    WriteAll("FILES/GROUPS.DAT", d.bytes);
    // Written anew in each round, so that no case depends on what the one before did to the
    // backup.
    WriteAll("FILES/GROUPS.BAK", good);
    ui.host.asked.clear();
    OpenTables();
    EXPECT_TRUE(BoxShown("Do you wish to restore the backup?"));
    ASSERT_EQ(groups->GroupCount(), 1);
    EXPECT_EQ(FieldText(groups->GroupAt(1)->Name), "kept");
    CloseTables();
  }
}

// The default record and the group differ in every compared setting. Each check sets one override
// bit and expects the group's value with it and the default's value without it.
TEST_F(GroupTable, EffectivePropertiesTakeEachFieldFromTheDefaultUnlessOverridden) {
  OpenTables();
  GROUP& d = *groups->GroupAt(0);
  CopyField(d.FromAddress, std::string("default@from"));
  CopyField(d.PosterName, std::string("Default Poster"));
  CopyField(d.Organization, std::string("Default Org"));
  CopyField(d.ReplyTo, std::string("default@reply"));
  CopyField(d.FollowupTo, std::string("default.followup"));
  CopyField(d.SignatureFile, std::string("default.sig"));
  CopyField(d.CustomHeader2, std::string("X-Default: 2"));
  d.MaxLines = 100;
  d.MinLines = 1;
  d.ExpireDeletedDays = 20;
  d.ExpireUnreadDays = 21;
  d.ExpireReadDays = 22;
  d.SpewParts2 = 5;
  d.SpewLines2 = 50;
  d.DecodeDirMode = 1;
  d.LongNameMode = 2;
  // The default record turns on other kill and decode flags than the group does. The flags must
  // therefore move together with the numbers they belong to, and not be merged from both records.
  d.GroupFlags = kGroupKillMaxLines | kGroupKillSpew2 | kGroupAutoDecode;
  d.HeaderGenFlags = kHdrDate | kHdrApproved | kHdrCustom2;
  d.ListFont.Height = 20;

  const std::int32_t n = AddGroup(*groups, "alt.test");
  GROUP g = *groups->FindGroup(n);
  CopyField(g.FromAddress, std::string("own@from"));
  CopyField(g.PosterName, std::string("Own Poster"));
  CopyField(g.Organization, std::string("Own Org"));
  CopyField(g.ReplyTo, std::string("own@reply"));
  CopyField(g.FollowupTo, std::string("own.followup"));
  CopyField(g.SignatureFile, std::string("own.sig"));
  CopyField(g.CustomHeader2, std::string("X-Own: 2"));
  g.MaxLines = 7;
  g.MinLines = 6;
  g.ExpireDeletedDays = 1;
  g.ExpireUnreadDays = 2;
  g.ExpireReadDays = 3;
  g.SpewParts2 = 9;
  g.SpewLines2 = 90;
  g.DecodeDirMode = 3;
  g.LongNameMode = 0;
  g.GroupFlags = kGroupSubscribed | kGroupKillMinLines | kGroupKillSpew1;
  g.HeaderGenFlags = kHdrMessageId | kHdrPath;
  g.ListFont.Height = 30;
  g.BodyFont.Height = 40;

  // One row per override. The function turns the resulting settings into text, so that strings,
  // numbers and flag bits can all be compared in the same loop.
  struct Check {
    const char* what;
    std::uint32_t overrideBit;   // in GroupFlags, or in HeaderGenFlags when header is set
    bool header;
    std::function<std::string(const GROUP&)> value;
    std::string own, fromDefault;
  };
  const std::vector<Check> checks = {
      {"From", kGroupOwnFrom, false, [](const GROUP& e) { return FieldText(e.FromAddress); }, "own@from", "default@from"},
      {"Poster", kGroupOwnPosterName, false, [](const GROUP& e) { return FieldText(e.PosterName); }, "Own Poster", "Default Poster"},
      {"Org", kGroupOwnOrganization, false, [](const GROUP& e) { return FieldText(e.Organization); }, "Own Org", "Default Org"},
      {"ReplyTo", kGroupOwnReplyTo, false, [](const GROUP& e) { return FieldText(e.ReplyTo); }, "own@reply", "default@reply"},
      {"Followup", kGroupOwnFollowupTo, false, [](const GROUP& e) { return FieldText(e.FollowupTo); }, "own.followup", "default.followup"},
      {"Signature", kGroupOwnSignature, false, [](const GROUP& e) { return FieldText(e.SignatureFile); }, "own.sig", "default.sig"},
      {"PostSize", kGroupOwnPostSize, false,
       [](const GROUP& e) { return std::to_string(e.MaxLines) + "/" + std::to_string(e.MinLines) + "/" +
                                   std::to_string(e.GroupFlags & (kGroupKillMaxLines | kGroupKillMinLines)); },
       "7/6/16384", "100/1/32768"},
      {"Expiry", kGroupOwnExpiry, false,
       [](const GROUP& e) { return std::to_string(e.ExpireDeletedDays) + "/" + std::to_string(e.ExpireUnreadDays) + "/" +
                                   std::to_string(e.ExpireReadDays); },
       "1/2/3", "20/21/22"},
      {"Spew", kGroupOwnSpew, false,
       [](const GROUP& e) { return std::to_string(e.SpewParts2) + "/" + std::to_string(e.SpewLines2) + "/" +
                                   std::to_string(e.GroupFlags & (kGroupKillSpew1 | kGroupKillSpew2 | kGroupKillSpew3)); },
       "9/90/8192", "5/50/4096"},
      {"Decode", kGroupOwnDecode, false,
       [](const GROUP& e) { return std::to_string(e.DecodeDirMode) + "/" + std::to_string(e.LongNameMode) + "/" +
                                   std::to_string((e.GroupFlags & kGroupAutoDecode) != 0); },
       "3/0/0", "1/2/1"},
      {"ListFont", kGroupOwnListFont, false, [](const GROUP& e) { return std::to_string(e.ListFont.Height); }, "30", "20"},
      {"Date", OverrideOf(kHdrDate), true, [](const GROUP& e) { return std::to_string((e.HeaderGenFlags & kHdrDate) != 0); }, "0", "1"},
      {"MessageId", OverrideOf(kHdrMessageId), true, [](const GROUP& e) { return std::to_string((e.HeaderGenFlags & kHdrMessageId) != 0); }, "1", "0"},
      {"Approved", OverrideOf(kHdrApproved), true, [](const GROUP& e) { return std::to_string((e.HeaderGenFlags & kHdrApproved) != 0); }, "0", "1"},
      {"Custom2", OverrideOf(kHdrCustom2), true,
       [](const GROUP& e) { return FieldText(e.CustomHeader2) + "/" + std::to_string((e.HeaderGenFlags & kHdrCustom2) != 0); },
       "X-Own: 2/0", "X-Default: 2/1"},
  };
  for (const auto& c : checks) {
    for (bool own : {false, true}) {
      // Each round starts from g, which has no override bits, so exactly one is set at a time and
      // no earlier round can affect the result.
      GROUP stored = g;
      // The choice in brackets yields the field itself, so the bit is added to whichever of the
      // two flag words this row names.
      if (own) (c.header ? stored.HeaderGenFlags : stored.GroupFlags) |= c.overrideBit;
      ASSERT_EQ(groups->StoreGroup(stored), 0);
      // The second argument says whether a From address is required. With false the call does not
      // ask for one.
      auto e = groups->EffectiveProperties(n, false);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(c.value(*e), own ? c.own : c.fromDefault) << c.what << (own ? " own" : " default");
    }
  }
  // The body font follows the resulting list font unless it is the group's own.
  GROUP stored = g;
  stored.GroupFlags |= kGroupOwnListFont;
  groups->StoreGroup(stored);
  // The group's own body font height of 40 is left out here, because only the list font has its
  // override bit set, and that font's height is 30.
  EXPECT_EQ(groups->EffectiveProperties(n, false)->BodyFont.Height, 30);
  stored.GroupFlags = kGroupOwnBodyFont;
  groups->StoreGroup(stored);
  EXPECT_EQ(groups->EffectiveProperties(n, false)->BodyFont.Height, 40);
  stored.GroupFlags = 0;
  groups->StoreGroup(stored);
  // With no override the height is 20, which comes from the default's list font. The default's
  // body font was not changed and is not used.
  EXPECT_EQ(groups->EffectiveProperties(n, false)->BodyFont.Height, 20);
  // An unknown number is a zero record with the default's settings.
  auto unknown = groups->EffectiveProperties(999, false);
  EXPECT_EQ(unknown->Number, 0);
  EXPECT_EQ(FieldText(unknown->FromAddress), "default@from");
}

// With the second argument true, a missing From opens the sheet for the default record, and if it
// is still missing afterwards the result is null.
TEST_F(GroupTable, AFromAddressIsRequiredWhenAsked) {
  OpenTables();
  const std::int32_t n = AddGroup(*groups, "alt.test");
  // The defaults sheet is cancelled: no From, no properties.
  EXPECT_EQ(groups->EffectiveProperties(n, true), nullptr);
  EXPECT_TRUE(Asked(0x410023));
  // Filled in on the defaults sheet, which opens on its posting page.
  ui.host.QueueDialog([](platform::DialogModel& model) {
    auto& sheet = dynamic_cast<GroupSheetModel&>(model);
    EXPECT_EQ(sheet.Mode(), kSheetDefault);
    EXPECT_EQ(sheet.activePage, kPagePosting);
    EXPECT_EQ(sheet.focusControl, 1422);
    sheet.posting[GroupSheetModel::kPostFrom].text = "me@example.org";
    return sheet.Ok() ? platform::IdOk : platform::IdCancel;
  });
  auto e = groups->EffectiveProperties(n, true);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(FieldText(e->FromAddress), "me@example.org");
  // The address went into the default record, so groups without a From of their own will find it
  // there and no question comes up again.
  EXPECT_EQ(FieldText(groups->GroupAt(0)->FromAddress), "me@example.org");
  // A group that insists on its own, empty, From gets nothing.
  GROUP own = *groups->FindGroup(n);
  // The override makes the group use its own empty text, so the address now in the default record
  // does not help. The last check shows that the settings are still given out when no From is
  // required.
  own.GroupFlags |= kGroupOwnFrom;
  groups->StoreGroup(own);
  EXPECT_EQ(groups->EffectiveProperties(n, true), nullptr);
  EXPECT_NE(groups->EffectiveProperties(n, false), nullptr);
}

// Covers the values of a new record and the upper limit of the table. Some of them come from the
// default record, such as Org and the 4 days, and some are set for each new group.
TEST_F(GroupTable, AddedGroupsStartFromTheDefaultsAndTheTableHoldsTwentyTwo) {
  OpenTables();
  const std::uint32_t a = AddServer("a");
  const std::uint32_t b = AddServer("b", kServerNoHeaders);
  GROUP& d = *groups->GroupAt(0);
  CopyField(d.Organization, std::string("Org"));
  d.ExpireReadDays = 4;
  auto g = groups->NewGroupRecord();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Number, 1);
  EXPECT_EQ(g->GroupFlags & (kGroupSubscribed | kGroupManual), kGroupSubscribed | kGroupManual);
  // Server b was added with kServerNoHeaders, so its bit is off while that of a is on. The next
  // line requires all the remaining bits to be on, which includes servers that do not exist yet.
  EXPECT_EQ(g->GetHeadersMask & (a | b | kReserveBit), a);
  EXPECT_EQ(g->GetHeadersMask | b | kReserveBit, 0xFFFFFFFFu);
  EXPECT_EQ(g->DaysMask, 0x7FFFFFFFu);
  EXPECT_EQ(g->ExpireDeletedDays, 10);
  EXPECT_EQ(g->ExpireUnreadDays, 10);
  EXPECT_EQ(g->ExpireReadDays, 4);
  EXPECT_EQ(FieldText(g->Organization), "Org");
  for (int s = 0; s < 32; ++s) EXPECT_EQ(g->Every[s], 1);

  // The record looked at above was not appended, so its number is still free and the 22 groups get
  // 1 to 22.
  for (int i = 0; i < 22; ++i) ASSERT_EQ(AddGroup(*groups, Name(i)), i + 1);
  EXPECT_EQ(groups->Header().NextGroupNumber, 23);
  // A full table gives no new record and shows a box. Adding from the list is refused as well and
  // returns 0.
  EXPECT_EQ(groups->NewGroupRecord(), nullptr);
  EXPECT_TRUE(Asked(0x410024));
  EXPECT_EQ(groups->SubscribeFromList(1000000, "more", "", true), 0);
  EXPECT_EQ(groups->GroupCount(), 22);

  // Numbers taken from the list of all groups are skipped by later adds.
  CloseTables();
  // The file and its backup both go, so that the table starts empty and numbering begins at 1
  // again.
  QFile::remove("FILES/GROUPS.DAT");
  QFile::remove("FILES/GROUPS.BAK");
  OpenTables();
  ASSERT_EQ(groups->SubscribeFromList(1, "from.list", "", true), 1);
  // Number 1 came in from the list, not from the table's own counter, so the next group made by
  // hand has to get 2.
  EXPECT_EQ(AddGroup(*groups, "by.hand"), 2);
}

// The text holds one character per live server: a letter for carried, x for checked but not
// carried, ? for not checked. The carried and checked masks are rebuilt from it.
TEST_F(GroupTable, SubscribingFromTheListTakesTheServerColumn) {
  OpenTables();
  const std::uint32_t a = AddServer("a");
  const std::uint32_t b = AddServer("b");
  const std::uint32_t gone = AddServer("gone");
  const std::uint32_t c = AddServer("c");
  // After this the third place belongs to c and not to the deleted server, so places must be
  // counted over live servers only.
  servers->DeleteServer(gone);
  // "Ax?" gives a as carrier, a and b as checked, and leaves c unknown.
  ASSERT_EQ(groups->SubscribeFromList(1000001, "alt.listed", "Ax?", true), 1);
  const GROUP* g = groups->FindGroup(1000001);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->CarriedMask, a);
  EXPECT_EQ(g->CheckedMask, a | b);
  EXPECT_EQ(g->GroupFlags, kGroupSubscribed);
  EXPECT_EQ(g->Reserved404, 30);
  // Headers from the servers that carry it; from every server when none is known.
  EXPECT_EQ(g->GetHeadersMask, a);
  EXPECT_EQ(groups->ListLine(*g), " 1000001	Ax?	S	alt.listed");
  // Already there: nothing changes; unsubscribed: added without the bit.
  EXPECT_EQ(groups->SubscribeFromList(1000001, "other", "AAA", false), 0);
  EXPECT_EQ(groups->GroupCount(), 1);
  // The third place holds a B although the server there is c. Only the place counts, so the
  // carrier is c and all three servers are checked.
  ASSERT_EQ(groups->SubscribeFromList(1000002, "alt.other", "xxB", false), 1);
  EXPECT_EQ(groups->FindGroup(1000002)->GroupFlags, 0u);
  ASSERT_EQ(groups->SubscribeFromList(1000009, "alt.unknown", "???", true), 1);
  EXPECT_EQ(groups->FindGroup(1000009)->GetHeadersMask, servers->HeadersMask());
  EXPECT_EQ(groups->FindGroup(1000002)->CarriedMask, c);
  EXPECT_EQ(groups->FindGroup(1000002)->CheckedMask, a | b | c);
}

// Follows the per-server values of a group through checks and through the three modes of
// ResetServerState, and then through a reload.
TEST_F(GroupTable, ServerStateIsRecordedAndReset) {
  OpenTables();
  const std::uint32_t a = AddServer("a");
  const std::uint32_t b = AddServer("b");
  AddServer("c");
  const std::int32_t n = AddGroup(*groups, "alt.test");
  groups->RecordGroupCheck(n, a, 120, 300);
  // Moves the clock on by a minute, so that the two check times differ and cannot be mixed up.
  platform::SetNowForTest(kNow + 60);
  // Zero for both numbers records that b was checked and does not carry the group, which is why
  // the line below shows x for it.
  groups->RecordGroupCheck(n, b, 0, 0);
  groups->RecordGroupCheck(999, a, 1, 1);  // unknown group: ignored
  const GROUP* g = groups->FindGroup(n);
  EXPECT_EQ(g->CarriedMask, a);
  EXPECT_EQ(g->CheckedMask, a | b);
  EXPECT_EQ(g->HighestRead[0], 120);
  EXPECT_EQ(g->TotalPosts[0], 300);
  EXPECT_EQ(g->LastChecked[0], static_cast<std::uint32_t>(kNow));
  EXPECT_EQ(g->LastChecked[1], static_cast<std::uint32_t>(kNow + 60));
  EXPECT_EQ(groups->ListLine(*g), "       1	Ax?	SM	alt.test");

  GROUP changed = *g;
  // Moves the interval and the unit away from their starting values, because the reset has to
  // bring both back.
  changed.Every[0] = 30;
  changed.DaysMask &= ~a;
  groups->StoreGroup(changed);
  // Mode 0 clears all that is known about server a in every record, the default record in slot 0
  // included. The interval goes back to 1 day, and the state of b is left alone.
  groups->ResetServerState(a, 0, 1);
  for (int slot : {0, 1}) {
    const GROUP* r = groups->GroupAt(slot);
    EXPECT_EQ(r->CarriedMask & a, 0u);
    EXPECT_EQ(r->CheckedMask & a, 0u);
    EXPECT_EQ(r->HighestRead[0], 0);
    EXPECT_EQ(r->TotalPosts[0], 0);
    EXPECT_EQ(r->LastChecked[0], 0u);
    EXPECT_EQ(r->Every[0], 1);
    EXPECT_EQ(r->DaysMask & a, a);
  }
  EXPECT_EQ(groups->FindGroup(n)->GetHeadersMask & a, a);
  EXPECT_EQ(groups->FindGroup(n)->CheckedMask, b);
  // Mode 1 only switches off header fetching from b, and mode 2 below switches it on again. What
  // is known from the last check stays in both cases.
  groups->ResetServerState(b, 1, 0);
  EXPECT_EQ(groups->FindGroup(n)->GetHeadersMask & b, 0u);
  EXPECT_EQ(groups->FindGroup(n)->CheckedMask, b);
  groups->ResetServerState(b, 2, 0);
  EXPECT_EQ(groups->FindGroup(n)->GetHeadersMask & b, b);
  // Reloaded, the table holds the same.
  CloseTables();
  OpenTables();
  EXPECT_EQ(groups->FindGroup(n)->CheckedMask, b);
  EXPECT_EQ(groups->FindGroup(n)->LastChecked[1], static_cast<std::uint32_t>(kNow + 60));
}

// The column has one place per live server, in order, and deleting a server closes the gap. The
// first mask says who carries the group, the second who was checked.
TEST_F(GroupTable, ServerColumnAndTabStopsFollowTheLiveServers) {
  OpenTables();
  const std::uint32_t a = AddServer("a");
  const std::uint32_t b = AddServer("b");
  AddServer("c");
  EXPECT_EQ(ServerColumn(a | b, a | b), "AB?");
  EXPECT_EQ(ServerColumn(b, a | b), "xB?");
  // The argument is the width of a character, so 54 is nine characters of 6. The server column is
  // nine characters wide with three servers, ten with eight (9 to 19) and nine again with seven (9
  // to 18).
  EXPECT_EQ(groups->TabStops(6), std::vector<int>({54, 108, 138, 258, 378}));
  for (int i = 0; i < 5; ++i) AddServer("more" + std::to_string(i));
  EXPECT_EQ(groups->TabStops(1), std::vector<int>({9, 19, 24, 44, 64}));
  servers->DeleteServer(b);
  EXPECT_EQ(groups->TabStops(1), std::vector<int>({9, 18, 23, 43, 63}));
  // Seven servers are left and seven places are shown. The bit of the deleted b is still in both
  // masks but has no place any more.
  EXPECT_EQ(ServerColumn(a | b, a | b), "A??????");
  EXPECT_STREQ(CGroups::Heading(), "   Group\tServers\tFlags\tGroup Name");
}

// A group goes only if the user agrees and its store manages to delete the data. If either fails
// the result is 0 and the group stays.
TEST_F(GroupTable, DeletingAsksByNameAndLetsTheStoreDropItsData) {
  StandInFactory factory;
  SetArticleStoreFactory(&factory);
  OpenTables();
  const std::int32_t one = AddGroup(*groups, "one");
  const std::int32_t two = AddGroup(*groups, "two");
  Answer(0);
  EXPECT_EQ(groups->DeleteGroup(one), 0);
  EXPECT_EQ(ui.host.asked.back().code, 0x20020);
  EXPECT_EQ(ui.host.asked.back().caption, "one");
  factory.deleteResult = 1;  // the data cannot be deleted: the group stays
  Answer(1);
  EXPECT_EQ(groups->DeleteGroup(one), 0);
  EXPECT_EQ(groups->GroupCount(), 2);
  factory.deleteResult = 0;
  Answer(1);
  EXPECT_EQ(groups->DeleteGroup(one), 1);
  // One create but two deletes: the store opened for the failed attempt stayed in the cache and
  // was used again. It is closed once the group is gone.
  EXPECT_EQ(factory.log, std::vector<std::string>({"create 1", "delete 1", "delete 1", "close 1"}));
  EXPECT_EQ(groups->GroupCount(), 1);
  // The second group moves up into slot 1 and keeps its number, so a number must not be used as a
  // slot.
  EXPECT_EQ(groups->GroupAt(1)->Number, two);
  EXPECT_EQ(groups->CachedStores(), 0);
  Answer(1);
  EXPECT_EQ(groups->DeleteGroup(two), 1);
  EXPECT_EQ(groups->GroupCount(), 0);
  EXPECT_EQ(groups->GroupAt(0)->Number, 0);
  CloseTables();
  // Only the header and the default record remain, so the saved file has shrunk to two blocks.
  EXPECT_EQ(ReadAll("FILES/GROUPS.DAT").size(), 4096);

  // Without a store there is nothing to delete the data with.
  factory.fail = true;
  OpenTables();
  const std::int32_t three = AddGroup(*groups, "three");
  EXPECT_EQ(groups->DeleteGroup(three), 0);
  EXPECT_TRUE(BoxShown("PANIC 7 7"));
  EXPECT_EQ(groups->GroupCount(), 1);
  CloseTables();
}

// Covers the count of users for each store and the size of the cache. A released store stays
// loaded, so only closing frees its place.
TEST_F(GroupTable, TheStoreCacheHoldsTwentyTwoStores) {
  StandInFactory factory;
  SetArticleStoreFactory(&factory);
  OpenTables();
  // With the second argument false only a store that is already loaded is returned, and releasing
  // one that is not loaded gives 0.
  EXPECT_EQ(groups->AcquireStore(1, false, false), nullptr);
  EXPECT_EQ(groups->ReleaseStore(1), 0);
  ArticleStore* first = groups->AcquireStore(1, true, false);
  ASSERT_NE(first, nullptr);
  // The same store comes back and now has two users. Two releases succeed, and the third finds no
  // user and returns 0.
  EXPECT_EQ(groups->AcquireStore(1, false, true), first);
  EXPECT_EQ(groups->ReleaseStore(1), 1);
  EXPECT_EQ(groups->ReleaseStore(1), 1);
  EXPECT_EQ(groups->ReleaseStore(1), 0);
  EXPECT_EQ(groups->CachedStores(), 1);  // stays loaded
  for (int n = 2; n <= 22; ++n) ASSERT_NE(groups->AcquireStore(n, true, false), nullptr) << n;
  // Store 1 has no users any more but still fills a place. It is not dropped to make room, so the
  // 23rd store is refused.
  EXPECT_EQ(groups->AcquireStore(23, true, false), nullptr);
  EXPECT_TRUE(BoxShown("PANIC 7 3"));
  EXPECT_EQ(groups->CachedStores(), 22);
  factory.fail = true;
  groups->CloseAllStores();
  // Store 5 was closed with the others, so it would have to be created again, which the factory
  // now refuses. This shows a different box from that of the full cache.
  EXPECT_EQ(groups->AcquireStore(5, true, false), nullptr);
  EXPECT_TRUE(BoxShown("PANIC 7 4"));
  EXPECT_EQ(std::count(factory.log.begin(), factory.log.end(), std::string("close 22")), 1);
  CloseTables();
}

// Storing a record must reach the stores that are already open, but only if the resulting
// automatic decoding can have changed.
TEST_F(GroupTable, OpenStoresAreToldWhenTheirAutoDecodeSettingChanges) {
  StandInFactory factory;
  SetArticleStoreFactory(&factory);
  OpenTables();
  const std::int32_t a = AddGroup(*groups, "a");
  const std::int32_t b = AddGroup(*groups, "b");
  groups->AcquireStore(a, true, false);
  groups->AcquireStore(b, true, false);
  // Opening the stores has been logged too, so the log is emptied before looking for messages.
  factory.log.clear();
  GROUP g = *groups->FindGroup(a);
  CopyField(g.Organization, std::string("no decode change"));
  groups->StoreGroup(g);
  EXPECT_TRUE(factory.log.empty());
  // The group needs both bits: the override, so that its own setting counts, and the setting
  // itself.
  g.GroupFlags |= kGroupOwnDecode | kGroupAutoDecode;
  groups->StoreGroup(g);
  EXPECT_EQ(factory.log, std::vector<std::string>({"autodecode 1 on"}));
  factory.log.clear();
  GROUP d = *groups->GroupAt(0);
  d.GroupFlags |= kGroupAutoDecode;
  groups->StoreGroup(d);
  // A change in the default record is passed to both open stores. Group 1 keeps its own setting,
  // which is on anyway, and group 2 has no override and now follows the default.
  EXPECT_EQ(factory.log, std::vector<std::string>({"autodecode 1 on", "autodecode 2 on"}));
  CloseTables();  // before the stand-in factory goes
}

}  // namespace
