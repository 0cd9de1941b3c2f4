/*
 * Checks the configuration record of CONFIGS.DAT from loading through editing to saving: fixed
 * offsets, defaults, conversion of older files, unusable files and the settings sheet. Many tests
 * write a byte image to disk and construct a CConfig, whose constructor loads it; a second CConfig
 * then shows what really reached the disk. The changed state links the steps, since a conversion
 * or an edit raises it and a successful save lowers it. The sheet, the bar handler and the current
 * configuration live outside a single CConfig, so the sheet tests reset them when they end.
 */
#include <functional>
#include <vector>

#include "foundation/Config.h"
#include "foundation/FileIO.h"
#include "platform/SecretStore.h"
#include "tests/foundation/ConfigFixture.h"

namespace {

using Config = ConfigDirTest;

// Turns a char array field into a std::string, so that EXPECT_EQ compares the letters; two char
// pointers would be compared by address.
std::string Text(const char* field) { return field; }

// ---------------------------------------------------------------- layout

TEST_F(Config, FieldsSitAtTheirStoredOffsets) {
  // Every number and text written by hand at its documented place.
  struct Number {
    // The width is the number of bytes the field takes in the file, 1, 2 or 4. The image loop
    // below writes just that many, so too large a width would overwrite the start of the next
    // field.
    int offset, width;
    // Signed fields are compared after conversion to 32 unsigned bits, which is why a left edge of
    // -10 is listed as 0xFFFFFFF6.
    std::uint32_t value;
    std::function<std::uint32_t(const CONFIG&)> read;
  };
  // Placements start at offset 40 and take 40 bytes apiece, ten 4-byte numbers. The left edge is
  // the seventh number, at 24, so WindowPlacement[2].left lies at 40 + 80 + 24 = 144. The bottom
  // edge is the tenth, at 36, which puts WindowPlacement[8].bottom at 40 + 320 + 36 = 396.
  const std::vector<Number> numbers = {
      {12, 4, 1, [](const CONFIG& c) { return c.StatusView; }},
      {16, 4, 9, [](const CONFIG& c) { return std::uint32_t(c.MaxSessions); }},
      {24, 4, 33, [](const CONFIG& c) { return std::uint32_t(c.YieldFactor); }},
      {28, 4, 2, [](const CONFIG& c) { return std::uint32_t(c.CommPort); }},
      {36, 4, 4711, [](const CONFIG& c) { return std::uint32_t(c.NextFileNumber); }},
      {40 + 40 * 2 + 24, 4, 0xFFFFFFF6u, [](const CONFIG& c) { return std::uint32_t(c.WindowPlacement[2].left); }},
      {40 + 40 * 8 + 36, 4, 777, [](const CONFIG& c) { return std::uint32_t(c.WindowPlacement[8].bottom); }},
      {1000, 4, 0x0100007F, [](const CONFIG& c) { return c.LocalAddress; }},
      {1084, 4, 2500, [](const CONFIG& c) { return std::uint32_t(c.StatusLogLines); }},
      {1088, 4, 2, [](const CONFIG& c) { return std::uint32_t(c.ResourceKind); }},
      {1412, 4, 0x00020E00, [](const CONFIG& c) { return c.PostingFlags; }},
      {1816, 4, 150, [](const CONFIG& c) { return std::uint32_t(c.MaxIncludedLines); }},
      {1820, 4, 1, [](const CONFIG& c) { return std::uint32_t(c.BinaryPostMode); }},
      {1824, 4, 5000, [](const CONFIG& c) { return std::uint32_t(c.LinesPerPost); }},
      {1828, 4, 2, [](const CONFIG& c) { return std::uint32_t(c.TextPartMode); }},
      {1856, 4, 12, [](const CONFIG& c) { return std::uint32_t(c.CrosspostLimit1); }},
      {1860, 4, 7, [](const CONFIG& c) { return std::uint32_t(c.CrosspostLimit2); }},
      {1864, 4, 0x0800C0E1, [](const CONFIG& c) { return c.CommFlags; }},
      {2112, 1, 0x83, [](const CONFIG& c) { return std::uint32_t(c.DiskWatch[0]); }},
      {2119, 1, 0x09, [](const CONFIG& c) { return std::uint32_t(c.DiskWatch[7]); }},
      {2120, 4, 1600000000, [](const CONFIG& c) { return c.InstanceNumber; }},
      {2124, 2, 90, [](const CONFIG& c) { return std::uint32_t(c.DcdReconnectDelay); }},
      {2126 + 63, 1, 0xC3, [](const CONFIG& c) { return std::uint32_t(c.ConfirmAnswers[63]); }},
      {2190, 2, 2, [](const CONFIG& c) { return std::uint32_t(c.ProxyMode); }},
      {2192, 2, 0x8000, [](const CONFIG& c) { return std::uint32_t(c.ProxyFlags); }},
      {2258, 2, 1080, [](const CONFIG& c) { return std::uint32_t(c.ProxyPort); }},
      {2324, 4, 0x08C00003, [](const CONFIG& c) { return c.SaveArticleFlags; }},
  };
  struct TextAt {
    int offset;
    const char* value;
    std::function<const char*(const CONFIG&)> read;
  };
  // The distance to the next offset limits a text together with its closing zero: FullName at 520
  // has 80 bytes before EmailAddress begins at 600.
  const std::vector<TextAt> texts = {
      {520, "Ann Example", [](const CONFIG& c) { return c.FullName; }},
      {600, "ann@example.org", [](const CONFIG& c) { return c.EmailAddress; }},
      {680, "smtp.example.org", [](const CONFIG& c) { return c.SmtpServer; }},
      {760, "Example Org", [](const CONFIG& c) { return c.Organization; }},
      {840, "reply@example.org", [](const CONFIG& c) { return c.ReplyTo; }},
      {920, "host.example.org", [](const CONFIG& c) { return c.LocalHostName; }},
      {1004, "sig.txt", [](const CONFIG& c) { return c.SignatureFile; }},
      {1092, "D\\BIN", [](const CONFIG& c) { return c.BinaryDecodeDir; }},
      {1172, "D\\PAN", [](const CONFIG& c) { return c.PanicsDir; }},
      {1252, "D\\SAVED", [](const CONFIG& c) { return c.SavedFilesDir; }},
      {1332, "D", [](const CONFIG& c) { return c.FilesDir; }},
      {1416, "Old From", [](const CONFIG& c) { return c.LegacyFrom; }},
      {1496, "Old Org", [](const CONFIG& c) { return c.LegacyOrganization; }},
      {1576, "Old Reply", [](const CONFIG& c) { return c.LegacyReplyTo; }},
      {1656, "old.sig", [](const CONFIG& c) { return c.LegacySignatureFile; }},
      {1736, "| ", [](const CONFIG& c) { return c.QuotePrefix; }},
      {1868, "X-One: 1", [](const CONFIG& c) { return c.LegacyHeader1; }},
      {1932, "X-Two: 2", [](const CONFIG& c) { return c.LegacyHeader2; }},
      {1996, "X-Three: 3", [](const CONFIG& c) { return c.LegacyHeader3; }},
      {2065, "CET", [](const CONFIG& c) { return c.TimeZone; }},
      {2194, "socks.example.org", [](const CONFIG& c) { return c.ProxyHost; }},
      {2260, "proxyuser", [](const CONFIG& c) { return c.ProxyUser; }},
      {2328, "-- cut --", [](const CONFIG& c) { return c.SaveSeparator; }},
  };

  QByteArray image = Image();
  for (const auto& n : numbers) {
    // Numbers are stored lowest byte first. 2500 is 0x09C4, so offsets 1084 to 1087 receive C4,
    // 09, 00 and 00.
    for (int i = 0; i < n.width; ++i) image[n.offset + i] = static_cast<char>((n.value >> (8 * i)) & 0xff);
  }
  // Bit 28 marks the disk rows as already built. Without it the load would rebuild DiskWatch from
  // the older disk bits, and the values placed at 2112 and 2119 would be lost.
  Put32(image, 8, (1u << 28) | kCfgMainStatusBar);
  for (const auto& t : texts) PutText(image, t.offset, t.value);
  // These bytes are in neither table. Offset 2064 is LegacyGroupBytes[4], directly before TimeZone
  // at 2065, so it shows that no padding lies between the two.
  image[2060] = 0x11;
  image[2064] = 0x55;
  WriteAll("CONFIGS.DAT", image);

  CConfig config;
  // Stops the test here, because a failed load leaves defaults in the record and the comparisons
  // below would then fail for a misleading reason.
  ASSERT_EQ(config.LoadFailed(), 0);
  const CONFIG& c = config.Record();
  for (const auto& n : numbers) EXPECT_EQ(n.read(c), n.value) << "offset " << n.offset;
  for (const auto& t : texts) EXPECT_STREQ(t.read(c), t.value) << "offset " << t.offset;
  EXPECT_EQ(c.LegacyGroupBytes[0], 0x11);
  EXPECT_EQ(c.LegacyGroupBytes[4], 0x55);
  EXPECT_EQ(c.Flags, (1u << 28) | kCfgMainStatusBar);
  EXPECT_EQ(c.StartTime, kNow);  // set at every load
  // Renewing StartTime does not count as a change, so merely loading a current file gives no
  // reason to write it.
  EXPECT_FALSE(config.IsChanged());
  EXPECT_FALSE(config.IsConfigurationNeeded());

  // Written back, every byte but StartTime's stays where it was.
  config.MarkChanged();
  ASSERT_EQ(config.Save(), 0);
  QByteArray saved = ReadAll("CONFIGS.DAT");
  ASSERT_EQ(saved.size(), 4096);
  // StartTime lies at offset 32 and was replaced at load, so the expected image takes the new
  // value first. The comparison of the whole file then also covers bytes that no table names.
  Put32(image, 32, static_cast<std::uint32_t>(kNow));
  EXPECT_EQ(saved, image);
}

// ---------------------------------------------------------------- new record

TEST_F(Config, NewRecordHasTheDefaultsAndIsSavedPrivately) {
  CConfig config;
  // Having no CONFIGS.DAT on disk counts as a first start and not as a failed load, hence 0 here
  // together with a needed configuration.
  ASSERT_EQ(config.LoadFailed(), 0);
  EXPECT_TRUE(config.IsConfigurationNeeded());
  const CONFIG& c = config.Record();
  EXPECT_EQ(c.signature, 0xFADEC0D2u);
  EXPECT_EQ(c.version, 256u);
  // The unsaved record carries kCfgChanged inside Flags itself, so that bit is masked out before
  // the defaults are compared.
  EXPECT_EQ(c.Flags & ~kCfgChanged, 0x72C00000u);
  EXPECT_EQ(c.MaxSessions, 6);
  EXPECT_EQ(c.YieldFactor, 64);
  EXPECT_EQ(c.CommPort, 0);
  EXPECT_EQ(c.NextFileNumber, 1);
  EXPECT_EQ(c.StatusLogLines, 100);
  EXPECT_EQ(c.DcdReconnectDelay, 30);
  EXPECT_EQ(c.CommFlags, 0x08000001u);
  // Both numbers come from the test clock, but InstanceNumber is kept once a file holds one, while
  // StartTime is renewed at every load.
  EXPECT_EQ(c.InstanceNumber, kNow);
  EXPECT_EQ(c.StartTime, kNow);
  // A row holds a drive number, 3 for C and 4 for D, and zero is an empty row. The mark 0x80 for
  // stopping, seen in the upgrade tests, is not set by default.
  const std::uint8_t rows[8] = {3, 4, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(c.DiskWatch, rows, 8), 0);
  EXPECT_EQ(c.SaveArticleFlags, 0x08400001u);
  EXPECT_EQ(Text(c.SaveSeparator), "========");
  EXPECT_EQ(Text(c.QuotePrefix), "> ");
  EXPECT_EQ(c.MaxIncludedLines, 200);
  EXPECT_EQ(c.LinesPerPost, 15000);
  EXPECT_EQ(c.TextPartMode, 1);
  EXPECT_EQ(c.CrosspostLimit1, 31);
  EXPECT_EQ(c.CrosspostLimit2, 4);
  EXPECT_EQ(Text(c.FilesDir), "FILES");
  EXPECT_EQ(Text(c.BinaryDecodeDir), "FILES\\BINARIES");
  EXPECT_EQ(Text(c.SavedFilesDir), "FILES\\BINARIES");
  EXPECT_EQ(Text(c.PanicsDir), "FILES\\PANICS");
  EXPECT_EQ(c.FullName[0], 0);
  EXPECT_EQ(c.ProxyPassword[0], 0);

  // The numbers follow the stored order, with left, top, right and bottom as the last four. Slot 5
  // is all zero, which GetPlacement treats as no stored placement.
  const std::vector<std::vector<int>> placements = {
      {1, 1, 96, 408, -4, -3, 25, -3, 647, 485},  {0, 1, 96, 324, -4, -23, -6, 240, 617, 403},
      {0, 1, 21, 324, -4, -23, -4, -22, 620, 266}, {2, 3, 21, 324, -4, -23, -4, -4, 617, 318},
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},              {2, 3, 21, 324, -4, -23, 92, 138, 628, 365},
      {2, 3, 21, 324, -4, -23, 139, 65, 614, 329}, {2, 3, 21, 324, -4, -23, -4, -4, 617, 318},
      {2, 3, 21, 324, -4, -23, 139, 65, 614, 329}};
  // Slots count from 1 while the array starts at 0, so slot 9 is WindowPlacement[8].
  for (int slot = 1; slot <= 9; ++slot) {
    std::int32_t got[10];
    std::memcpy(got, &c.WindowPlacement[slot - 1], sizeof got);
    EXPECT_EQ(std::vector<int>(got, got + 10), placements[slot - 1]) << "slot " << slot;
  }

  // Nothing is on disk until the record is saved (a cancelled first
  // configuration leaves no file); then 4096 bytes, for the user alone, with
  // the changed bit clear and "configuration needed" kept.
  EXPECT_TRUE(config.IsChanged());
  EXPECT_FALSE(QFile::exists("CONFIGS.DAT"));
  EXPECT_FALSE(QFile::exists("CONFIGS.BAK"));
  ASSERT_EQ(config.Save(), 0);
  QByteArray file = ReadAll("CONFIGS.DAT");
  ASSERT_EQ(file.size(), 4096);
  EXPECT_EQ(Mode("CONFIGS.DAT"), 0600);
  EXPECT_EQ(Get32(file, 8), 0x72C00000u);
  EXPECT_EQ(Get32(file, 16), 6u);
  // From 2360 to the end there are 1736 bytes. Counting the zeros among them proves that the
  // unused tail is written as zeros and not as leftover memory.
  EXPECT_TRUE(file.mid(2360).count('\0') == 4096 - 2360);

  // The need for a configuration is part of the saved flags, so the next start still sees it,
  // although the load itself finds nothing to change.
  CConfig again;
  EXPECT_TRUE(again.IsConfigurationNeeded());
  EXPECT_FALSE(again.IsChanged());
}

// ---------------------------------------------------------------- upgrades

TEST_F(Config, OlderShortFileIsUpgradedAndWrittenBackFull) {
  // 1024 bytes hold the early fields but end before CommFlags, DiskWatch and the proxy block,
  // which the load therefore has to fill in or convert.
  QByteArray old(1024, '\0');
  Put32(old, 0, 0xFADEC0D2u);
  Put32(old, 4, 256);
  Put32(old, 8, (1u << 15) | (1u << 14) | (1u << 11) | (1u << 25));  // older disk bits C (stop) and E
  Put32(old, 16, 3);
  PutText(old, 520, "Old User");
  WriteAll("CONFIGS.DAT", old);

  CConfig config;
  ASSERT_EQ(config.LoadFailed(), 0);
  // Filling in and converting raise the changed state, so the next save writes the record in its
  // full form.
  EXPECT_TRUE(config.IsChanged());
  const CONFIG& c = config.Record();
  EXPECT_EQ(c.MaxSessions, 3);
  EXPECT_EQ(Text(c.FullName), "Old User");
  EXPECT_EQ(c.InstanceNumber, kNow);
  EXPECT_EQ(c.DcdReconnectDelay, 30);
  EXPECT_EQ(c.DiskWatch[0], 0x83);
  // Rows are packed from the front: E, from bit 11, takes the second row although D was not
  // watched.
  EXPECT_EQ(c.DiskWatch[1], 5);
  EXPECT_EQ(c.DiskWatch[2], 0);
  // The older bits 15, 14 and 11 are gone and the built mark is set, while the unrelated bit 25
  // comes through.
  EXPECT_EQ(c.Flags & ~kCfgChanged, (1u << 25) | kCfgDiskRowsBuilt);
  // This bit records that placement slots 8 and 9 have received their defaults; the next two
  // checks look at one edge of each, at index 7 and 8.
  EXPECT_EQ(c.CommFlags, kCommSlots89Set);
  EXPECT_EQ(c.WindowPlacement[7].right, 617);
  EXPECT_EQ(c.WindowPlacement[8].left, 139);
  EXPECT_EQ(c.WindowPlacement[0].showCmd, 0);  // other slots as they were
  EXPECT_EQ(c.SaveArticleFlags, 0x08400001u);
  EXPECT_EQ(Text(c.SaveSeparator), "========");
  EXPECT_FALSE(config.IsConfigurationNeeded());

  ASSERT_EQ(config.Save(), 0);
  EXPECT_EQ(ReadAll("CONFIGS.DAT").size(), 4096);
  // The backup holds the file exactly as it was before the save, still 1024 bytes long.
  EXPECT_EQ(ReadAll("CONFIGS.BAK"), old);
  // A second load must find nothing to convert. Since the older bits are gone, another conversion
  // would leave the disk rows empty.
  CConfig again;
  EXPECT_FALSE(again.IsChanged());
  EXPECT_EQ(Text(again.Record().FullName), "Old User");
  EXPECT_EQ(again.Record().DiskWatch[0], 0x83);
}

// In the older form the drives C to H have a pair of bits apiece, going down from bit 15: the
// upper bit enables the watch, the lower one is its stop mark. C has 15 and 14, D has 13 and 12,
// and H ends with 5 and 4. The load turns enabled drives into rows and adds 0x80 for a stop mark.
TEST_F(Config, OlderDiskWatchBitsBecomeRows) {
  struct Case {
    std::uint32_t oldBits;
    std::vector<int> rows;
  };
  // 0xAAA0 has bits 15, 13, 11, 9, 7 and 5 set, which enables drives 3 to 8; bit 4 adds the stop
  // mark to the last one, 8 | 0x80 = 0x88. Bits 13, 9 and 8 give the rows 4 and 6 | 0x80 = 0x86.
  const std::vector<Case> cases = {
      {0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {1u << 15, {3, 0, 0, 0, 0, 0, 0, 0}},
      {(1u << 15) | (1u << 14), {0x83, 0, 0, 0, 0, 0, 0, 0}},
      {(1u << 13) | (1u << 9) | (1u << 8), {4, 0x86, 0, 0, 0, 0, 0, 0}},
      {(1u << 14) | (1u << 12), {0, 0, 0, 0, 0, 0, 0, 0}},  // stop bits without enable bits
      {0xAAA0u | (1u << 4), {3, 4, 5, 6, 7, 0x88, 0, 0}},
  };
  for (const auto& k : cases) {
    QByteArray image = Image();
    // Leaves out the built mark, which makes the load convert, and adds a bar bit to show that
    // unrelated flags survive.
    Put32(image, 8, k.oldBits | kCfgMainToolBar);
    image[2112] = 0x7F;  // stale rows are cleared
    WriteAll("CONFIGS.DAT", image);
    CConfig config;
    const CONFIG& c = config.Record();
    EXPECT_EQ(std::vector<int>(c.DiskWatch, c.DiskWatch + 8), k.rows) << std::hex << k.oldBits;
    EXPECT_EQ(c.Flags & ~kCfgChanged, kCfgMainToolBar | kCfgDiskRowsBuilt) << std::hex << k.oldBits;
    EXPECT_TRUE(config.IsChanged());
  }
}

// The older block begins with the host at 2190. The current one has ProxyMode and ProxyFlags
// there, so its other fields lie four bytes further on: host 2194, port 2258, user 2260. The load
// must also clear the older default bit, because that bit alone causes a move and the next load
// would shift the block again.
TEST_F(Config, ProxyBlockOfOlderLayoutMovesUp) {
  struct Case {
    bool oldDefaultBit;  // CommFlags bit 26
    const char* host;    // at 2190 in the older layout
    // 0x8000 takes over the meaning of the older default bit, and the moved block has the lowest
    // bit set as well.
    std::uint16_t expectFlags;
  };
  const std::vector<Case> cases = {
      {false, "socks.example.org", 1},
      {true, "socks.example.org", 0x8001},
      {true, "", 0x8001},  // bit 26 alone moves it too
  };
  for (const auto& k : cases) {
    QByteArray image = Image();
    Put32(image, 1864, kCommSlots89Set | (k.oldDefaultBit ? kCommOldProxyDefault : 0));
    // Read as the current 16-bit ProxyMode, the letters "so" would give 0x6F73. An empty host
    // gives 0 there, so in that case bit 26 is the one sign of the older layout.
    PutText(image, 2190, k.host);
    Put16(image, 2254, 1080);
    PutText(image, 2256, "olduser");
    PutText(image, 2288, "oldpass");
    WriteAll("CONFIGS.DAT", image);
    CConfig config;
    const CONFIG& c = config.Record();
    EXPECT_EQ(Text(c.ProxyHost), k.host);
    EXPECT_EQ(c.ProxyPort, 1080);
    EXPECT_EQ(Text(c.ProxyUser), "olduser");
    EXPECT_EQ(c.ProxyMode, 1);
    EXPECT_EQ(c.ProxyFlags, k.expectFlags);
    EXPECT_EQ(c.CommFlags & kCommOldProxyDefault, 0u);
    std::string password;
    ASSERT_TRUE(config.GetProxyPassword(password));
    EXPECT_EQ(password, "oldpass");
    // The plain password of the file does not stay in the record. The field now holds a reference
    // to the secret store, and GetProxyPassword gets the text back through it.
    EXPECT_TRUE(platform::IsSecretReference(c.ProxyPassword));
    EXPECT_TRUE(config.IsChanged());
  }
}

// Counterpart of the move: the 2 at 2190 is a mode and not the start of a host name, so the block
// is taken as it stands and nothing needs saving.
TEST_F(Config, CurrentProxyBlockStaysPut) {
  QByteArray image = Image();
  Put16(image, 2190, 2);
  Put16(image, 2192, 0x8000);
  PutText(image, 2194, "socks4.example.org");
  WriteAll("CONFIGS.DAT", image);
  CConfig config;
  EXPECT_EQ(config.Record().ProxyMode, 2);
  EXPECT_EQ(config.Record().ProxyFlags, 0x8000);
  EXPECT_EQ(Text(config.Record().ProxyHost), "socks4.example.org");
  EXPECT_FALSE(config.IsChanged());
}

// ---------------------------------------------------------------- bad input

TEST_F(Config, UnusableFileIsReportedAndKept) {
  struct Case {
    const char* what;
    QByteArray bytes;
    const char* problem;
  };
  // This image has its normal length, so the signature alone must cause the refusal.
  QByteArray foreign = Image();
  Put32(foreign, 0, 0x474E5089);  // a PNG
  const std::vector<Case> cases = {
      {"short", Image(500), "too short"},
      {"empty", QByteArray(), "too short"},
      {"foreign", foreign, "not a configuration file"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // The round before ends with a good CONFIGS.DAT and a CONFIGS.BAD, and either would blur the
    // checks of this round.
    QFile::remove("CONFIGS.DAT");
    QFile::remove("CONFIGS.BAD");
    WriteAll("CONFIGS.DAT", k.bytes);
    ui.host.asked.clear();
    CConfig config;
    EXPECT_EQ(config.LoadFailed(), 1);
    EXPECT_NE(config.LoadProblem().find(k.problem), std::string::npos) << config.LoadProblem();
    EXPECT_FALSE(ui.host.asked.empty());  // the user was told
    EXPECT_EQ(config.Record().MaxSessions, 6);  // usable defaults meanwhile
    EXPECT_EQ(ReadAll("CONFIGS.DAT"), k.bytes);  // nothing touched yet

    // Loading leaves the unusable file in place; the first save puts its bytes under CONFIGS.BAD
    // and a good record under the usual name.
    ASSERT_EQ(config.Save(), 0);
    EXPECT_EQ(ReadAll("CONFIGS.BAD"), k.bytes);
    CConfig again;
    EXPECT_EQ(again.LoadFailed(), 0);
  }
}

TEST_F(Config, ForeignSignatureIsNamedInTheWarning) {
  QByteArray foreign = Image();
  // Differs from the right signature 0xFADEC0D2 in the lowest byte alone, so the check has to
  // compare all 32 bits.
  Put32(foreign, 0, 0xFADEC0DE);  // a server table
  WriteAll("CONFIGS.DAT", foreign);
  CConfig config;
  bool warned = false;
  // Looks through every message, so the test does not depend on how many the load shows or in
  // which order.
  for (const auto& a : ui.host.asked) warned |= a.text == "CONFIGS file signature invalid";
  EXPECT_TRUE(warned);
}

TEST_F(Config, CutOffCurrentFileKeepsEveryByteThatIsThere) {
  // 3000 bytes lie between the older 1024-byte form and the full 4096, and reach past the last
  // named field, SaveSeparator at 2328. The stored values must win over the defaults that the
  // shorter form receives, yet the record still counts as changed so that it is written back in
  // full.
  QByteArray image = Image(3000);
  Put32(image, 8, 1u << 28);
  Put32(image, 1864, 1);
  // A stored InstanceNumber stays, whereas the 1024-byte file, which ends before this field, gets
  // the current time.
  Put32(image, 2120, 99);
  Put16(image, 2124, 40);
  PutText(image, 2260, "keptuser");
  Put32(image, 2324, 0x08000005u);
  PutText(image, 2328, "~~~~");
  WriteAll("CONFIGS.DAT", image);
  CConfig config;
  ASSERT_EQ(config.LoadFailed(), 0);
  EXPECT_EQ(Text(config.Record().ProxyUser), "keptuser");
  EXPECT_EQ(Text(config.Record().SaveSeparator), "~~~~");
  EXPECT_EQ(config.Record().InstanceNumber, 99u);
  EXPECT_TRUE(config.IsChanged());
}

TEST_F(Config, BadFileWithBackupIsRestoredWhenTheUserAgrees) {
  QByteArray good = Image();
  // 11 differs from the default 6, so the last check can tell the backup from a record of
  // defaults.
  Put32(good, 16, 11);
  WriteAll("CONFIGS.BAK", good);
  WriteAll("CONFIGS.DAT", Image(100));
  // The constructor loads and asks, so the answer must be queued before it runs.
  ui.host.QueueBoxAnswer(platform::IdYes);
  CConfig config;
  EXPECT_EQ(config.LoadFailed(), 0);
  EXPECT_EQ(config.Record().MaxSessions, 11);
}

TEST_F(Config, FailedSaveKeepsTheFilesAndTheChange) {
  { CConfig first; }
  const QByteArray before = ReadAll("CONFIGS.DAT");
  CConfig config;
  // A directory where the save writes its new generation: the write fails
  // even for a privileged user.
  ASSERT_TRUE(QDir().mkdir("CONFIGS.DAT.TMP"));
  // With something inside, the directory cannot be removed like an empty one to make room for the
  // file.
  ASSERT_TRUE(QDir().mkdir("CONFIGS.DAT.TMP/x"));
  config.Record().MaxSessions = 2;
  config.MarkChanged();
  ui.host.asked.clear();
  EXPECT_EQ(config.Save(), 1);
  // The changed state outlasts the failure, so the edit is still known to be unsaved.
  EXPECT_TRUE(config.IsChanged());
  EXPECT_FALSE(ui.host.asked.empty());
  EXPECT_EQ(ReadAll("CONFIGS.DAT"), before);
}

// ---------------------------------------------------------------- operations

TEST_F(Config, AllocateFileNumberSkipsNumbersInUse) {
  CConfig config;
  // The record holds the path with backslashes while the test makes FILES/WORK; the search for
  // used numbers must reach the same directory.
  std::strcpy(config.Record().FilesDir, "FILES\\WORK");
  ASSERT_TRUE(QDir().mkpath("FILES/WORK"));
  WriteAll("FILES/WORK/F0000001.TXT", "x");
  WriteAll("FILES/WORK/F0000003.TMP", "x");
  WriteAll("FILES/WORK/F0000004.PST", "x");
  // An outbox item's post file, a log and a composing window's draft copy.
  WriteAll("FILES/WORK/F0000005.OUT", "x");
  WriteAll("FILES/WORK/F0000006.LOG", "x");
  WriteAll("FILES/WORK/F0000007.DRF", "x");
  // A new record starts at 1, which a .TXT file has taken, so 2 is handed out and 3 becomes the
  // next number. The second call finds 3 to 7 in use under five different extensions and returns
  // 8.
  EXPECT_EQ(config.AllocateFileNumber(), 2);
  EXPECT_EQ(config.Record().NextFileNumber, 3);
  EXPECT_EQ(config.AllocateFileNumber(), 8);
  EXPECT_EQ(config.Record().NextFileNumber, 9);
  EXPECT_FALSE(config.IsChanged());  // saved
  // Because the number is saved as it is handed out, a restarted program goes on at 9 and does not
  // give out 2 or 8 again.
  CConfig again;
  EXPECT_EQ(again.Record().NextFileNumber, 9);
}

TEST_F(Config, LocalHostNameIsMadeUpOnceAndKept) {
  CConfig config;
  EXPECT_STREQ(config.GetLocalHostName(), "never.on1700000000.connected");
  // The made-up name contains the time, here kNow. Moving the clock shows that a later call keeps
  // the name and does not build one from the new time.
  platform::SetNowForTest(kNow + 50);
  EXPECT_STREQ(config.GetLocalHostName(), "never.on1700000000.connected");

  config.SetLocalHost("box.example.org", 0);
  EXPECT_STREQ(config.GetLocalHostName(), "box.example.org");
  EXPECT_EQ(config.Record().LocalAddress, 0u);
  // A null name leaves the name alone and changes just the address. 0x0100007F lies in memory as
  // 7F 00 00 01, which is 127.0.0.1.
  config.SetLocalHost(nullptr, 0x0100007F);
  EXPECT_STREQ(config.GetLocalHostName(), "box.example.org");
  EXPECT_EQ(config.Record().LocalAddress, 0x0100007Fu);
  // The test makes no call to Save, so SetLocalHost itself must have written the record.
  CConfig again;
  EXPECT_STREQ(again.GetLocalHostName(), "box.example.org");
  EXPECT_EQ(again.Record().LocalAddress, 0x0100007Fu);
}

TEST_F(Config, SetFlagsSetsClearsAndSaves) {
  CConfig config;
  // The first argument holds the bits to set and the second those to clear; bits in neither keep
  // their value.
  config.SetFlags(kCfgMainStatusBar | kCfgChildToolBar, kCfgMainToolBar);
  EXPECT_FALSE(config.IsChanged());
  CConfig again;
  const std::uint32_t f = again.Record().Flags;
  EXPECT_TRUE(f & kCfgMainStatusBar);
  EXPECT_TRUE(f & kCfgChildToolBar);
  EXPECT_FALSE(f & kCfgMainToolBar);
  EXPECT_TRUE(f & kCfgMainMenuBar);  // untouched
}

// The low byte of a code is the entry number, and four entries share a byte with the first in the
// top two bits: byte = entry / 4, shift = 6 - 2 * (entry % 4). Yes is 1, No is 2 and Cancel is 3.
// Entry 0x69 is 105, which gives byte 26 and remainder 1, so the shift is 4 and No becomes 2 << 4
// = 0x20.
TEST_F(Config, RememberedAnswersUseTheTwoBitSlots) {
  struct Case {
    int code;
    int answer;
    int byte;
    std::uint8_t value;
  };
  const std::vector<Case> cases = {
      {0x20030, kAnswerYes, 12, 0x40},    // entry 0x30: first pair of byte 12
      {0x20002, kAnswerCancel, 0, 0x0C},  // entry 2: third pair of byte 0
      {0x2004F, kAnswerNo, 19, 0x02},     // entry 0x4F: last pair of byte 19
      {0x10069, kAnswerNo, 26, 0x20},     // entry 0x69: second pair of byte 26
      {0x200A3, kAnswerYes, 40, 0x01},
      {0x300B0, kAnswerCancel, 44, 0xC0},
  };
  for (const auto& k : cases) {
    QFile::remove("CONFIGS.DAT");
    QFile::remove("CONFIGS.BAK");
    CConfig config;
    config.SetConfirmAnswer(k.code, k.answer);
    EXPECT_EQ(config.GetConfirmAnswer(k.code), k.answer);
    EXPECT_FALSE(config.IsChanged());
    const QByteArray file = ReadAll("CONFIGS.DAT");
    // Goes through the whole 64-byte field in the saved file, so a stray write to another byte is
    // noticed as well.
    for (int i = 0; i < 64; ++i)
      EXPECT_EQ(static_cast<std::uint8_t>(file[2126 + i]), i == k.byte ? k.value : 0)
          << std::hex << k.code << " byte " << std::dec << i;
    // Ask is the pair 00, so taking an answer back leaves the field as it is in a new record.
    config.SetConfirmAnswer(k.code, kAnswerAsk);
    EXPECT_EQ(ReadAll("CONFIGS.DAT").mid(2126, 64), QByteArray(64, '\0'));
  }
}

TEST_F(Config, NeighbouringSlotsDoNotDisturbEachOther) {
  CConfig config;
  config.SetConfirmAnswer(0x20030, kAnswerCancel);
  config.SetConfirmAnswer(0x20031, kAnswerNo);
  config.SetConfirmAnswer(0x20033, kAnswerYes);
  // Replaces No by Yes in one pair. The former bits must be cleared first, since 0x20 and 0x10
  // together would be 0x30, which reads as Cancel.
  config.SetConfirmAnswer(0x20031, kAnswerYes);
  // Entry 0x30 gives 3 << 6 = 0xC0, entry 0x31 gives 1 << 4 = 0x10 and entry 0x33 gives 1, while
  // the pair of 0x32 stays 00.
  EXPECT_EQ(config.Record().ConfirmAnswers[12], 0xC0 | 0x10 | 0x01);
  EXPECT_EQ(config.GetConfirmAnswer(0x20030), kAnswerCancel);
  EXPECT_EQ(config.GetConfirmAnswer(0x20032), kAnswerAsk);
}

// These codes use one bit in a flag word: set means ask, clear means do not show. One bit cannot
// tell which answer was given, so a Yes clears it and reads back as No.
TEST_F(Config, SpecialCodesLiveInTheirFlags) {
  struct Case {
    int code;
    // Returns a reference, so one entry serves both to set the bit and to check it afterwards.
    std::function<std::uint32_t&(CONFIG&)> word;
    std::uint32_t bit;
  };
  const std::vector<Case> cases = {
      {0x810001, [](CONFIG& c) -> std::uint32_t& { return c.CommFlags; }, 1u << 30},
      {0x810002, [](CONFIG& c) -> std::uint32_t& { return c.Flags; }, 1u << 3},
      {0x810003, [](CONFIG& c) -> std::uint32_t& { return c.PostingFlags; }, 1u << 9},
  };
  for (const auto& k : cases) {
    CConfig config;
    k.word(config.Record()) |= k.bit;
    EXPECT_EQ(config.GetConfirmAnswer(k.code), kAnswerAsk);
    config.SetConfirmAnswer(k.code, kAnswerYes);
    EXPECT_EQ(k.word(config.Record()) & k.bit, 0u);
    EXPECT_EQ(config.GetConfirmAnswer(k.code), kAnswerNo);
    EXPECT_FALSE(config.IsChanged());
    EXPECT_EQ(config.Record().ConfirmAnswers[0], 0);  // entries 1 to 3 untouched
    config.SetConfirmAnswer(k.code, kAnswerAsk);
    EXPECT_NE(k.word(config.Record()) & k.bit, 0u);
  }
}

TEST_F(Config, PlacementsAreStoredPerSlot) {
  CConfig config;
  const PLACEMENT p{0, 3, 1, 2, 3, 4, 10, 20, 810, 620};
  config.StorePlacement(kSlotArticles, p);
  EXPECT_TRUE(config.IsChanged());
  // The save writes the whole record, so the placement stored just before without a save reaches
  // the disk too.
  config.StorePlacementAndSave(kSlotGroups, p);
  EXPECT_FALSE(config.IsChanged());
  CConfig again;
  PLACEMENT got{};
  ASSERT_TRUE(again.GetPlacement(kSlotArticles, got));
  EXPECT_EQ(std::memcmp(&got, &p, sizeof p), 0);
  EXPECT_FALSE(again.GetPlacement(5, got));  // empty: the window keeps its default place
}

TEST_F(Config, PlacementSlotOutsideOneToNineIsReported) {
  CConfig config;
  // Compared at the end, this copy shows that a refused slot wrote nothing. Slots 0 and 10 would
  // be index -1 and 9, outside the array and inside the fields around it.
  const CONFIG before = config.Record();
  struct Case {
    int slot;
    bool store;
    const char* panic;
  };
  // The last number in the message tells the two operations apart, 2 for storing and 3 for
  // fetching.
  const std::vector<Case> cases = {{0, true, "PANIC 16 2"}, {10, true, "PANIC 16 2"},
                                   {0, false, "PANIC 16 3"}, {-1, false, "PANIC 16 3"}};
  for (const auto& k : cases) {
    ui.host.asked.clear();
    PLACEMENT p{1, 1, 0, 0, 0, 0, 0, 0, 100, 100};
    if (k.store) config.StorePlacement(k.slot, p);
    else EXPECT_FALSE(config.GetPlacement(k.slot, p));
    ASSERT_EQ(ui.host.asked.size(), 1u);
    EXPECT_NE(ui.host.asked[0].text.find(k.panic), std::string::npos) << ui.host.asked[0].text;
  }
  EXPECT_EQ(std::memcmp(&before, &config.Record(), sizeof before), 0);
}

// ---------------------------------------------------------------- sheet

class ConfigSheet : public ConfigDirTest {
protected:
  // Some of the lambdas below capture locals by reference. Left in place, they would let a later
  // test call into one that has ended.
  void TearDown() override {
    CConfig::SetSheet(nullptr);
    CConfig::SetBarsChangedHandler(nullptr);
    SetTheConfig(nullptr);
    ConfigDirTest::TearDown();
  }
};

TEST_F(ConfigSheet, NeededConfigurationWithoutSheetIsUsedAsItIs) {
  CConfig config;
  // With no sheet set, the need cannot be met by asking, so the record is handed out instead of
  // being refused.
  EXPECT_EQ(config.GetConfig(0), &config.Record());
  EXPECT_TRUE(config.IsConfigurationNeeded());
  EXPECT_EQ(config.EditConfig(), 2);
}

TEST_F(ConfigSheet, CancelledFirstSheetRefusesTheConfiguration) {
  CConfig config;
  CConfig::SetSheet([](CONFIG&) { return int(platform::IdCancel); });
  EXPECT_EQ(config.GetConfig(0), nullptr);
  ASSERT_FALSE(ui.host.asked.empty());
  EXPECT_EQ(ui.host.asked.back().text, "You must configure your News Client");
  // Cancelling does not count as configuring, so the need stays.
  EXPECT_TRUE(config.IsConfigurationNeeded());
}

TEST_F(ConfigSheet, ConfirmedSheetEndsTheNeedAndSaves) {
  CConfig config;
  // The sheet works on a copy. Its edits reach the record when the result is OK, and they are
  // saved without a further call.
  CConfig::SetSheet([](CONFIG& copy) {
    std::strcpy(copy.FullName, "Sheet User");
    return int(platform::IdOk);
  });
  ASSERT_EQ(config.GetConfig(0), &config.Record());
  EXPECT_FALSE(config.IsConfigurationNeeded());
  CConfig again;
  EXPECT_FALSE(again.IsConfigurationNeeded());
  EXPECT_EQ(Text(again.Record().FullName), "Sheet User");
}

TEST_F(ConfigSheet, IdentityIsAskedForBeforeTheSheet) {
  CConfig config;
  SetTheConfig(&config);
  std::vector<std::string> order;
  bool fillIdentity = false;
  CConfig::SetSheet([&](CONFIG& copy) {
    order.push_back("sheet");
    if (fillIdentity) {
      std::strcpy(copy.EmailAddress, "me@example.org");
      std::strcpy(copy.SmtpServer, "mail");
    }
    return int(platform::IdOk);
  });
  // Argument 0 does not demand an identity. Confirming this sheet with both fields empty ends the
  // general need, so the calls with 1 below can fail on the identity alone.
  ASSERT_EQ(config.GetConfig(0), &config.Record());  // the first sheet, no identity
  order.clear();
  ui.host.asked.clear();
  // Cancel in the question: no sheet, no record.
  ui.host.QueueConfirmReply({-1, false});
  EXPECT_EQ(config.GetConfig(1), nullptr);
  EXPECT_TRUE(order.empty());
  ASSERT_EQ(ui.host.asked.size(), 1u);
  EXPECT_EQ(ui.host.asked[0].code, 0x4400B3);
  EXPECT_EQ(ui.host.asked[0].text, "You must configure the \"EMail Address:\" and \"SMTP Server\"");
  // OK: the sheet opens and fills them in.
  fillIdentity = true;
  ui.host.QueueConfirmReply({1, false});
  EXPECT_EQ(config.GetConfig(1), &config.Record());
  EXPECT_EQ(order.size(), 1u);
  // Address and server are filled in by now, so neither question nor sheet comes up and the counts
  // stay at one sheet and two questions.
  EXPECT_EQ(config.GetConfig(1), &config.Record());  // asked no more
  EXPECT_EQ(order.size(), 1u);
  EXPECT_EQ(ui.host.asked.size(), 2u);
}

TEST_F(ConfigSheet, NumbersHandedOutWhileTheSheetIsOpenAreKept) {
  CConfig config;
  // The sheet's copy still says 1 while the record moves on to 3. Copying it back whole would make
  // the numbers 1 and 2 available again, so a number the sheet left alone must be taken from the
  // record.
  CConfig::SetSheet([&](CONFIG&) {
    config.AllocateFileNumber();
    config.AllocateFileNumber();
    return int(platform::IdOk);
  });
  EXPECT_EQ(config.EditConfig(), platform::IdOk);
  EXPECT_EQ(config.Record().NextFileNumber, 3);
  // A number the user typed in wins.
  CConfig::SetSheet([&](CONFIG& copy) {
    // Moves the record from 3 to 4, but the copy was altered by hand, so its 500 is kept.
    config.AllocateFileNumber();
    copy.NextFileNumber = 500;
    return int(platform::IdOk);
  });
  config.EditConfig();
  EXPECT_EQ(config.Record().NextFileNumber, 500);
}

TEST_F(ConfigSheet, BarBitsChangedAreAnnounced) {
  CConfig config;
  std::vector<std::uint32_t> seen;
  CConfig::SetBarsChangedHandler([&](std::uint32_t, std::uint32_t now) { seen.push_back(now); });
  CConfig::SetSheet([](CONFIG& copy) {
    copy.Flags |= kCfgScrollingTabs;  // not a bar
    return int(platform::IdOk);
  });
  config.EditConfig();
  EXPECT_TRUE(seen.empty());
  CConfig::SetSheet([](CONFIG& copy) {
    // The default has this bit clear, so flipping it sets it, and the handler receives the flags
    // as they are after the edit.
    copy.Flags ^= kCfgMainStatusBar;
    return int(platform::IdOk);
  });
  config.EditConfig();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0] & kCfgMainStatusBar);
}

// The result is built from defaults, but placements, InstanceNumber, NextFileNumber and StartTime
// come from the current record. The values set below differ from the defaults, so a field on the
// wrong side of that line shows up.
TEST(ConfigRecord, ResetToDefaultsClearsAllButThePlacementsAndTheRunsNumbers) {
  CONFIG current;
  MakeDefaultConfig(current);
  std::strcpy(current.FullName, "Someone");
  std::strcpy(current.ProxyHost, "proxy");
  current.ConfirmAnswers[3] = 0xFF;
  current.WindowPlacement[0].right = 1234;
  current.InstanceNumber = 4321;
  current.NextFileNumber = 77;
  current.DiskWatch[2] = 5;
  CONFIG copy;
  ResetConfigToDefaults(copy, current);
  EXPECT_EQ(copy.FullName[0], 0);
  EXPECT_EQ(copy.ProxyHost[0], 0);
  EXPECT_EQ(copy.ConfirmAnswers[3], 0);
  EXPECT_EQ(copy.WindowPlacement[0].right, 1234);
  EXPECT_EQ(copy.InstanceNumber, 4321u);
  EXPECT_EQ(copy.NextFileNumber, 77);
  EXPECT_EQ(copy.StartTime, current.StartTime);
  EXPECT_EQ(copy.SaveArticleFlags, kSaveArticleDefaults);
  EXPECT_EQ(Text(copy.SaveSeparator), "========");
  // These words are not those of a new record, which has 0x72C00000 in Flags and 0x08000001 in
  // CommFlags, so the two sets of defaults cannot stand in for each other.
  EXPECT_EQ(copy.Flags, 0x8F8C0000u | kCfgDiskRowsBuilt);
  EXPECT_EQ(copy.CommFlags, 0x0800C040u | kCommSlots89Set);
  EXPECT_EQ(copy.PostingFlags, 2048u);
  EXPECT_EQ(copy.MaxSessions, 6);
  EXPECT_EQ(Text(copy.QuotePrefix), "> ");
  EXPECT_EQ(Text(copy.PanicsDir), "FILES\\PANICS");
  const std::uint8_t rows[8] = {3, 4, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(copy.DiskWatch, rows, 8), 0);
}

}  // namespace
