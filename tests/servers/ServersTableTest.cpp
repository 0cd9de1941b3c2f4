/*
 * Checks how the server table hands out keys, reuses slots, builds masks, records lookups and
 * keeps SERVERS.DAT. Tests either add servers through the table or write a hand-made file image
 * first and then open the tables, since opening is what loads, upgrades or restores the file.
 * Results are read back through the table, from the raw file bytes, or from the boxes the scripted
 * UI recorded. Closing and reopening shows what really reached the disk.
 */
#include <sys/stat.h>

#include <vector>

#include "platform/Clock.h"
#include "servers/ReserveServers.h"
#include "servers/ServerTable.h"
#include "tests/servers/ServersFixture.h"

namespace {

using ServerTable = ServersDirTest;

// SERVERS.DAT built from the documented layout with literal offsets.
struct ServerImage {
  QByteArray bytes;
  // The header takes a whole 1024-byte block and each record another, so two servers make 3072
  // bytes. Bytes that a test does not set stay zero.
  explicit ServerImage(std::uint32_t count, std::uint32_t nextKey, std::uint32_t headerFlags = 0x40000000) {
    bytes = QByteArray(1024 * (1 + static_cast<int>(count)), '\0');
    Put32(bytes, 0, 0xFADEC0DE);
    Put32(bytes, 4, 256);
    Put32(bytes, 8, count);
    Put32(bytes, 12, nextKey);
    Put32(bytes, 16, headerFlags);
  }
  // Skips the header block: record 0 starts at 1024, record 1 at 2048. Field offsets are added to
  // this.
  int At(int record) const { return 1024 * (record + 1); }
};

TEST_F(ServerTable, FirstServerIsNewsWithTheTopKeyAndPostHere) {
  OpenTables();
  const SERVER first = NewServerRecord(servers->Header().NextKey, true);
  ASSERT_GE(servers->AddServer(first), 0);
  const SERVER* s = servers->ServerAt(0, false);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(FieldText(s->Name), "news");
  EXPECT_EQ(s->Key, 0x40000000u);
  EXPECT_EQ(s->Flags, 0x40000800u);
  EXPECT_EQ(ServerListLine(*s), "40000000\t0.0.0.0\tP\tnews");
  EXPECT_EQ(s->ConnectTimeout, 60);
  EXPECT_EQ(s->ReceiveTimeout, 600);
  EXPECT_EQ(s->SendTimeout, 120);
  EXPECT_EQ(s->IdleTimeout, 600);
  EXPECT_EQ(s->Sessions, 2);
  // The next key is the one just used, moved one bit down.
  EXPECT_EQ(servers->Header().NextKey, 0x20000000u);
}

TEST_F(ServerTable, ThirtyOneKeysThenDeletedSlotsAreReusedThenTheTableIsFull) {
  OpenTables();
  for (int i = 0; i < 31; ++i) {
    std::uint32_t key = AddServer("s" + std::to_string(i));
    // Keys run from bit 30 down to bit 0: server 0 gets 0x40000000 and server 30 gets 1. Bit 31 is
    // not handed out.
    ASSERT_EQ(key, 0x40000000u >> i) << i;
  }
  // After key 1 no bit is left, and 0 records that the keys have run out.
  EXPECT_EQ(servers->Header().NextKey, 0u);
  EXPECT_EQ(servers->Header().Count, 31u);

  // No key and no deleted slot: nothing is added.
  SERVER extra = NewServerRecord(0, false);
  CopyField(extra.Name, std::string("extra"));
  EXPECT_EQ(servers->AddServer(extra), -1);
  EXPECT_TRUE(Asked(0x410012));
  EXPECT_EQ(servers->Header().Count, 31u);

  // Frees slots 5 and 9, whose keys are 0x02000000 and 0x00200000. Deleting only marks them, so 29
  // of the 31 servers stay live.
  ASSERT_EQ(servers->DeleteServer(0x40000000u >> 5), 0);
  ASSERT_EQ(servers->DeleteServer(0x40000000u >> 9), 0);
  EXPECT_EQ(servers->CountServers(false), 29);
  // The lowest deleted slot is taken first and keeps its old key, so no new key is needed. The
  // next add carries the same name and still gets slot 9, and after that the table is full again.
  EXPECT_EQ(servers->AddServer(extra), 5);
  EXPECT_EQ(servers->ServerAt(5, true)->Key, 0x40000000u >> 5);
  EXPECT_EQ(FieldText(servers->ServerAt(5, true)->Name), "extra");
  EXPECT_EQ(servers->AddServer(extra), 9);
  EXPECT_EQ(servers->AddServer(extra), -1);

  // All of it survives a reload.
  CloseTables();
  OpenTables();
  EXPECT_EQ(servers->Header().Count, 31u);
  EXPECT_EQ(servers->Header().NextKey, 0u);
  EXPECT_EQ(FieldText(servers->FindServer(0x40000000u >> 5)->Name), "extra");
}

// A mask with bit 31 set gives 0 whatever else it holds: 0x80000001 gives 0, not 1. In 0x130 the
// bits are 0x100, 0x20 and 0x10, and the highest wins.
TEST_F(ServerTable, HighestKeyBitScansFromTheTopKeyDown) {
  const struct {
    std::uint32_t mask, bit;
  } cases[] = {{0, 0},           {1, 1},
               {0x40000000, 0x40000000}, {0x40000001, 0x40000000},
               {0x00000130, 0x100},      {0x80000000, 0},
               {0x80000001, 0},          {0xFFFFFFFF, 0},
               {0x7FFFFFFF, 0x40000000}};
  for (const auto& c : cases) EXPECT_EQ(CServers::HighestKeyBit(c.mask), c.bit) << std::hex << c.mask;
}

// The all-ones case fixes the complete order of letters, and the mixed cases tie letters to flags.
// Deleted with posting permitted gives "pD", however the flags are combined in the source.
TEST_F(ServerTable, FlagLettersFollowTheirFixedOrder) {
  const struct {
    std::uint32_t flags;
    const char* letters;
  } cases[] = {
      {0, ""},
      {0xFFFFFFFF, "pPGTLRBxUID"},
      {kServerDeleted | kServerPostingPermitted, "pD"},
      {kServerXover | kServerBusy | kServerDeactivated, "BxI"},
      {kServerLoginRequired | kServerRestricted | kServerSetPcTime | kServerCheckAllGroups, "GTLR"},
      {kServerUnavailable | kServerPostHere, "PU"},
      // Bits without a letter.
      {kServerUsable | kServerUntested | kServerXpat | kServerIhave | kServerUseIhave, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ServerFlagLetters(c.flags), c.letters) << std::hex << c.flags;
}

TEST_F(ServerTable, MasksAndKeyLookups) {
  OpenTables();
  // The keys come out as a = 0x40000000, b = 0x20000000, c = 0x10000000 and d = 0x08000000.
  const std::uint32_t a = AddServer("a");                                    // news-like first: Post Here
  const std::uint32_t b = AddServer("b", kServerNoHeaders | kServerPostHere);
  const std::uint32_t c = AddServer("c", kServerDeactivated);
  const std::uint32_t d = AddServer("d", kServerPostHere);
  servers->DeleteServer(d);

  EXPECT_EQ(servers->DeletedMask(), d);
  // c has no Post Here flag, and d has it but is deleted, so neither is in the mask.
  EXPECT_EQ(servers->PostingMask(), a | b);
  // This mask starts from all 31 key bits and only takes servers out, giving 0x5FFFFFFF. Bits of
  // unused keys, of the deactivated c and of the deleted d therefore stay set.
  EXPECT_EQ(servers->HeadersMask(), 0x7FFFFFFFu & ~b);
  EXPECT_EQ(servers->DeactivatedMask(), c);
  // A deactivated server is still live; only deletion takes it out.
  EXPECT_EQ(servers->LiveMask(), a | b | c);
  EXPECT_EQ(servers->SlotOfKey(c), 2);
  EXPECT_EQ(servers->SlotOfKey(0x1000), -1);
  EXPECT_EQ(servers->SlotOfKey(0), -1);
  EXPECT_EQ(servers->CountServers(true), 4);
  EXPECT_EQ(servers->CountServers(false), 3);
  EXPECT_EQ(servers->ServerAt(2, false)->Key, c);
  // The deleted server keeps slot 3, but is visible only when deleted ones are asked for.
  EXPECT_EQ(servers->ServerAt(3, false), nullptr);
  EXPECT_EQ(servers->ServerAt(3, true)->Key, d);
  EXPECT_EQ(servers->GetServerSessions(b), 2);
  EXPECT_EQ(servers->GetServerFlags(c) & kServerDeactivated, kServerDeactivated);

  // Unknown keys are reported and give 0.
  EXPECT_EQ(servers->GetServerFlags(0x10), 0u);
  EXPECT_TRUE(BoxShown("PANIC 14 5"));
  EXPECT_EQ(servers->GetServerSessions(0x10), 0);
  EXPECT_TRUE(BoxShown("PANIC 14 6"));
  servers->RecordLookup(0x10, 0x0100007F);
  EXPECT_TRUE(BoxShown("PANIC 14 3"));

  // The lowest byte is the first part of the address, so 0x0100007F reads as 127.0.0.1. One call
  // stamps both the lookup and the connect time.
  servers->RecordLookup(b, 0x0100007F);
  EXPECT_EQ(servers->FindServer(b)->Address, 0x0100007Fu);
  EXPECT_EQ(servers->FindServer(b)->LastLookup, static_cast<std::uint32_t>(kNow));
  EXPECT_EQ(servers->FindServer(b)->LastConnect, static_cast<std::uint32_t>(kNow));
  EXPECT_EQ(ServerListLine(*servers->FindServer(b)), std::string(RecordingComm::Hex(b)) + "\t127.0.0.1\tP\tb");
}

TEST_F(ServerTable, TheSessionsOfAConnectBurstSaveTheirLookupOnce) {
  OpenTables();
  const std::uint32_t a = AddServer("a");
  int told = 0;
  servers->AddChangeListener([&told] { ++told; });
  // The inode number identifies the file on disk. A save puts a new file in place, so a changed
  // number means that the table was written. A missing file gives 0.
  const auto generation = [] {
    struct stat st{};
    return ::stat("FILES/SERVERS.DAT", &st) == 0 ? st.st_ino : ino_t(0);
  };
  struct Lookup {
    const char* what;
    std::int64_t at;
    std::uint32_t address;
    bool saved;
  };
  // The rows run in order and each builds on the state left by the one before. A save is expected
  // when the address or the second differs from what is stored, so the fourth row saves for its
  // time alone.
  const std::vector<Lookup> lookups = {
      {"the first session", kNow, 0x0100007F, true},
      {"another session of the burst", kNow, 0x0100007F, false},
      {"another address", kNow, 0x0200007F, true},
      {"a second later", kNow + 1, 0x0200007F, true},
      {"the same second again", kNow + 1, 0x0200007F, false},
  };
  for (const Lookup& l : lookups) {
    platform::SetNowForTest(l.at);
    const ino_t before = generation();
    const int toldBefore = told;
    servers->RecordLookup(a, l.address);
    EXPECT_EQ(generation() != before, l.saved) << l.what;
    // Listeners must hear of exactly those lookups that were saved.
    EXPECT_EQ(told != toldBefore, l.saved) << l.what;
  }
  // Replaces the table with one loaded from the file, so the checks below see stored values and
  // not those in memory.
  OpenTables();
  EXPECT_EQ(servers->FindServer(a)->Address, 0x0200007Fu);
  EXPECT_EQ(servers->FindServer(a)->LastConnect, static_cast<std::uint32_t>(kNow + 1));
}

TEST_F(ServerTable, NegativeKeysReachTheReserveList) {
  {
    // The list is saved and this object is gone before the tables open, so the lookup below has to
    // find the record without it.
    CReserve reserve;
    reserve.LoadReserve();
    SERVER r = NewServerRecord(0, false);
    CopyField(r.Name, std::string("reserve.example.net"));
    r.Flags = kServerUsable;
    reserve.AddReserve(r, true);
    ASSERT_EQ(reserve.SaveReserve(), 0);
  }
  OpenTables();
  // Bit 31 marks a reserve key. The single reserve answers to 0x80000001, 0x80000002 finds
  // nothing, and the server table itself stays empty.
  SERVER* found = servers->FindServer(0x80000001u);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(FieldText(found->Name), "reserve.example.net");
  EXPECT_EQ(servers->FindServer(0x80000002u), nullptr);
  EXPECT_EQ(servers->GetServerFlags(0x80000001u), kServerUsable);
  EXPECT_EQ(servers->CountServers(true), 0);
}

TEST_F(ServerTable, FixtureFromTheLayoutReadsBackAndIsWrittenIdentically) {
  ServerImage img(2, 0x10000000);
  int r = img.At(0);
  Put32(img.bytes, r + 0, 0x40000000);
  PutText(img.bytes, r + 4, "news.example.com");
  Put32(img.bytes, r + 68, 0x0201A8C0);  // 192.168.1.2
  Put32(img.bytes, r + 72, 1000);
  Put32(img.bytes, r + 76, 2000);
  Put32(img.bytes, r + 80, 3000);
  Put32(img.bytes, r + 84, 7);
  Put32(img.bytes, r + 88, 0x48008810);
  // Stored as 0xFFFFFFFB and read back as a signed -5.
  Put32(img.bytes, r + 92, -5);
  PutText(img.bytes, r + 96, "reader");
  Put32(img.bytes, r + 160, 61);
  Put32(img.bytes, r + 164, 601);
  Put32(img.bytes, r + 168, 121);
  Put32(img.bytes, r + 172, 602);
  Put32(img.bytes, r + 184, 4);
  Put32(img.bytes, r + 188, 45);
  // Each entry is a group number followed by its count, eight bytes in all, so the second entry
  // starts at 200. Its count of 0xFFFFFFFF reads back as -1.
  Put32(img.bytes, r + 192, 3);    // GroupCounts[0] group 3
  Put32(img.bytes, r + 196, 900);  // ... 900 articles
  Put32(img.bytes, r + 200, 4);
  Put32(img.bytes, r + 204, 0xFFFFFFFF);
  Put16(img.bytes, r + 320, 2);
  // Bit 0 marks the proxy fields as already upgraded. Without it, loading would change the record
  // and rewrite the file, and the byte comparisons would fail.
  Put16(img.bytes, r + 322, 0xC001);
  PutText(img.bytes, r + 324, "socks.example.com");
  Put16(img.bytes, r + 388, 1081);
  PutText(img.bytes, r + 390, "proxyuser");
  r = img.At(1);
  Put32(img.bytes, r + 0, 0x20000000);
  PutText(img.bytes, r + 4, "second");
  Put32(img.bytes, r + 88, 0x00000801);
  Put16(img.bytes, r + 322, 0x0001);
  WriteAll("FILES/SERVERS.DAT", img.bytes);

  OpenTables();
  ASSERT_EQ(servers->CountServers(true), 2);
  const SERVER* s = servers->ServerAt(0, true);
  EXPECT_EQ(FieldText(s->Name), "news.example.com");
  EXPECT_EQ(ServerListLine(*s), "40000000\t192.168.1.2\tPLx\tnews.example.com");
  EXPECT_EQ(s->LastConnect, 1000u);
  EXPECT_EQ(s->LastLookup, 2000u);
  EXPECT_EQ(s->LastCheck, 3000u);
  EXPECT_EQ(s->CheckGroupsDays, 7);
  EXPECT_EQ(s->TimeZone, -5);
  EXPECT_EQ(FieldText(s->UserId), "reader");
  EXPECT_EQ(s->ConnectTimeout, 61);
  EXPECT_EQ(s->ReceiveTimeout, 601);
  EXPECT_EQ(s->SendTimeout, 121);
  EXPECT_EQ(s->IdleTimeout, 602);
  EXPECT_EQ(s->Sessions, 4);
  EXPECT_EQ(s->KeepAliveSeconds, 45);
  EXPECT_EQ(s->GroupCounts[0].Group, 3);
  EXPECT_EQ(s->GroupCounts[0].Count, 900);
  EXPECT_EQ(s->GroupCounts[1].Count, -1);
  EXPECT_EQ(s->ProxyMode, 2);
  EXPECT_EQ(s->ProxyFlags, 0xC001);
  EXPECT_EQ(FieldText(s->ProxyHost), "socks.example.com");
  EXPECT_EQ(s->ProxyPort, 1081);
  EXPECT_EQ(FieldText(s->ProxyUser), "proxyuser");
  EXPECT_TRUE(servers->ServerAt(1, true)->Flags & kServerDeleted);
  EXPECT_EQ(servers->ServerAt(0, false)->Key, 0x40000000u);
  EXPECT_EQ(servers->ServerAt(1, false), nullptr);

  // Nothing needed an upgrade, so nothing was written; a forced save gives
  // back the very same bytes.
  EXPECT_EQ(ReadAll("FILES/SERVERS.DAT"), img.bytes);
  servers->MarkChanged();
  ASSERT_EQ(servers->Save(), 0);
  // This also covers the bytes between the fields set above, which have to stay zero through load
  // and save.
  EXPECT_EQ(ReadAll("FILES/SERVERS.DAT"), img.bytes);
  // The backup holds the file as it was before the save, which here is the same bytes.
  EXPECT_EQ(ReadAll("FILES/SERVERS.BAK"), img.bytes);
}

TEST_F(ServerTable, LoadingUpgradesTheProxyFlagsOnce) {
  // The four records use keys 0x40000000 to 0x08000000, so the next free key is 0x04000000.
  ServerImage img(4, 0x04000000);
  // Bit 0 of the flags means upgraded and bit 15 means proxy on. The first row loses its old mode
  // 2 because it has neither bit 15 nor a host, while the last keeps mode 2 because bit 0 is
  // already set.
  const struct {
    std::uint16_t flags;
    const char* host;
    std::uint16_t mode;
    std::uint16_t wantFlags;
    std::uint16_t wantMode;
  } cases[] = {
      {0x0000, "", 2, 0x0001, 0},                  // no proxy: mode 0
      {0x8000, "", 0, 0x8001, 1},                  // proxy on: SOCKS5
      {0x0000, "old.proxy", 0, 0x0001, 1},         // a host was set: SOCKS5
      {0x0001, "kept.proxy", 2, 0x0001, 2},        // already upgraded: left alone
  };
  for (int i = 0; i < 4; ++i) {
    int r = img.At(i);
    Put32(img.bytes, r, 0x40000000u >> i);
    PutText(img.bytes, r + 4, "s");
    Put16(img.bytes, r + 320, cases[i].mode);
    Put16(img.bytes, r + 322, cases[i].flags);
    PutText(img.bytes, r + 324, cases[i].host);
  }
  WriteAll("FILES/SERVERS.DAT", img.bytes);
  OpenTables();
  for (int i = 0; i < 4; ++i) {
    const SERVER* s = servers->ServerAt(i, true);
    EXPECT_EQ(s->ProxyFlags, cases[i].wantFlags) << i;
    EXPECT_EQ(s->ProxyMode, cases[i].wantMode) << i;
  }
  // The upgrade is stored: the file now holds the upgraded records.
  QByteArray stored = ReadAll("FILES/SERVERS.DAT");
  // No Save was called, so the new values can only have been written by loading.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Get16(stored, img.At(i) + 322), cases[i].wantFlags) << i;
    EXPECT_EQ(Get16(stored, img.At(i) + 320), cases[i].wantMode) << i;
  }
}

TEST_F(ServerTable, DamagedFilesGoThroughTheRestorePrompt) {
  // A good generation, then a second one that is saved as the data file.
  OpenTables();
  AddServer("kept");
  // The second add saves again, and that moves the file holding only "kept" to the backup. The
  // data file then has two servers and the backup one, which tells them apart below.
  AddServer("second");
  CloseTables();
  const QByteArray good = ReadAll("FILES/SERVERS.BAK");
  ASSERT_EQ(Get32(good, 8), 1u);

  struct Damage {
    const char* what;
    std::function<QByteArray(QByteArray)> make;
    const char* warning;  // a signature or version warning first, or null
  };
  // Each function gets its own copy of the bytes. The signature and version rows also raise the
  // count to 70, far more records than the file holds, so the restore prompt is expected after the
  // warning.
  const std::vector<Damage> damages = {
      {"truncated record", [](QByteArray b) { return b.left(1024 + 100); }, nullptr},
      {"truncated header", [](QByteArray b) { return b.left(10); }, nullptr},
      {"count beyond the table", [](QByteArray b) { Put32(b, 8, 4000); return b; }, nullptr},
      {"key that is not one bit", [](QByteArray b) { Put32(b, 12, 0x30000000); return b; }, nullptr},
      {"foreign signature", [](QByteArray b) { Put32(b, 0, 0x12345678); Put32(b, 8, 70); return b; },
       "SERVERS file signature invalid"},
      {"other version", [](QByteArray b) { Put32(b, 4, 999); Put32(b, 8, 70); return b; },
       "SERVERS file version invalid"},
  };
  const QByteArray current = ReadAll("FILES/SERVERS.DAT");
  for (const auto& d : damages) {
    SCOPED_TRACE(d.what);
    // Both files are written anew each round, since the round before restored the backup. The
    // recorded boxes are cleared so that an old one cannot satisfy a check.
    WriteAll("FILES/SERVERS.DAT", d.make(current));
    WriteAll("FILES/SERVERS.BAK", good);
    ui.host.asked.clear();
    OpenTables();
    if (d.warning) {
      EXPECT_TRUE(BoxShown(d.warning));
    }
    EXPECT_TRUE(BoxShown("Do you wish to restore the backup?"));
    // One server instead of two shows that the backup was loaded. No answer was queued, so the
    // scripted UI's default reply accepts the restore.
    ASSERT_EQ(servers->CountServers(true), 1);
    EXPECT_EQ(FieldText(servers->ServerAt(0, true)->Name), "kept");
    CloseTables();
  }

  // Refusing the restore leaves an empty table and the backup as it was.
  WriteAll("FILES/SERVERS.DAT", current.left(1500));
  WriteAll("FILES/SERVERS.BAK", good);
  ui.host.asked.clear();
  // Must be queued before opening, because the prompt comes up while the table loads.
  ui.host.QueueBoxAnswer(platform::IdNo);
  OpenTables();
  EXPECT_EQ(servers->CountServers(true), 0);
  EXPECT_EQ(ReadAll("FILES/SERVERS.BAK"), good);
}

}  // namespace
