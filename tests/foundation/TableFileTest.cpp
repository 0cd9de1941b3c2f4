/*
 * Tests how a table file is loaded, saved and recovered, using small tables made up here. A
 * TableFile does the file work and calls its TableFileOwner to clear the table, set up or check
 * the header, and take or supply records. Load fills the owner from the data file and may offer
 * the backup when that file is missing or damaged; Save writes if the table is marked dirty, and
 * the former data file becomes the backup. Tests place byte images in a temporary directory, queue
 * the user's answers, then compare files, boxes and the owner's contents.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/TableFile.h"
#include "tests/foundation/FileIOTestSupport.h"

using filetest::Exists;
using filetest::ReadBytes;
using filetest::RecordingUi;
using filetest::TempDir;
using filetest::WriteBytes;

namespace {

constexpr std::uint32_t kSignature = 0xFADEC0DE;
// LayoutTable uses this flag to tell a header in the current layout from an older one.
constexpr std::uint32_t kNewLayoutBit = 0x02000000;

#pragma pack(push, 1)
// Copied byte for byte to and from file images, so it is packed and its size is asserted below.
// The flags word also serves as the owner's dirty word; its changed bit lives in memory and is
// cleared in what is stored.
struct TESTHDR {
  std::uint32_t signature;
  std::uint32_t version;
  std::uint32_t count;
  std::uint32_t flags;  // bit 31: changed
  std::uint32_t initial;
};
struct TESTREC {
  std::uint32_t key;
  char name[60];
};
#pragma pack(pop)
static_assert(sizeof(TESTHDR) == 20 && sizeof(TESTREC) == 64);

// A table of up to 31 records kept in a vector. Tests reach into its header and records directly,
// and can make loading fail with too many records or saving fail at a chosen index.
class TestTable : public TableFileOwner {
public:
  explicit TestTable(TableFileKind kind = TableFileKind{"TESTS", kSignature, 256, 256, sizeof(TESTHDR), 1024,
                                                        sizeof(TESTREC), 1024})
      : kind(kind), file(this->kind, *this) {}

  void ClearTable() override {
    header = {};
    records.clear();
  }
  void InitNewHeader() override {
    header.signature = kSignature;
    header.version = kTableVersion;
    header.count = 0;
    // Differs from the 5 in GoodHeader, so a test can tell a newly made header from one read from
    // a file.
    header.initial = 77;
  }
  void* HeaderBytes() override { return &header; }
  std::uint32_t& DirtyWord() override { return header.flags; }
  int RecordCount() override { return static_cast<int>(header.count); }
  int TakeRecord(int index, const void* record, int) override {
    // A nonzero result refuses the record and makes the load fail. A file with 32 records is
    // refused at its last one, index 31.
    if (index >= 31) return 1;
    TESTREC r;
    std::memcpy(&r, record, sizeof r);
    records.push_back(r);
    return 0;
  }
  const void* SavedRecord(int index) override {
    // Null refuses the record, which makes Save fail. The default of -1 matches no index.
    return index == failSavingAt ? nullptr : &records[static_cast<std::size_t>(index)];
  }

  // Keeps header.count in step with the vector, since RecordCount reports the header's value, and
  // marks the table dirty, without which Save would write nothing. The zeroed record and the
  // shortened copy keep the name terminated.
  void Add(std::uint32_t key, const char* name) {
    TESTREC r{};
    r.key = key;
    std::strncpy(r.name, name, sizeof r.name - 1);
    records.push_back(r);
    header.count = static_cast<std::uint32_t>(records.size());
    file.MarkDirty();
  }
  std::vector<std::uint32_t> Keys() const {
    std::vector<std::uint32_t> keys;
    for (const TESTREC& r : records) keys.push_back(r.key);
    return keys;
  }

  // Must stay declared before file: members are initialised in this order, and the constructor of
  // file is given this one.
  TableFileKind kind;
  TableFile file;
  TESTHDR header{};
  std::vector<TESTREC> records;
  int failSavingAt = -1;
};

// Table-file bytes as this system writes them.
std::string FileImage(TESTHDR header, const std::vector<std::uint32_t>& keys, int blockSize = 1024) {
  // One block for the header and one for each record, zero-filled: three keys with 1024-byte
  // blocks make 4096 bytes. The record bytes sit at the start of their block.
  std::string image(static_cast<std::size_t>(blockSize) * (keys.size() + 1), '\0');
  // Replaces whatever count the caller passed, which is why the headers given here carry 0.
  header.count = static_cast<std::uint32_t>(keys.size());
  std::memcpy(image.data(), &header, sizeof header);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    TESTREC r{};
    r.key = keys[i];
    // Images are compared byte for byte, so a record added by hand must be named the same way,
    // such as "record 1" for key 1.
    std::snprintf(r.name, sizeof r.name, "record %u", keys[i]);
    std::memcpy(image.data() + (i + 1) * static_cast<std::size_t>(blockSize), &r, sizeof r);
  }
  return image;
}

TESTHDR GoodHeader(std::uint32_t flags = 0) { return {kSignature, 256, 0, flags, 5}; }

// Gives a test its own directory and a UI that records boxes. FILES is not created here, which
// lets the first test check that Load creates it.
class TableFileTest : public ::testing::Test {
protected:
  void Use(TestTable& table) {
    table.file.SetPaths(MakeDataPath(dir / "FILES", "TESTS.DAT"), MakeDataPath(dir / "FILES", "TESTS.BAK"));
  }
  std::string Data() const { return dir / "FILES/TESTS.DAT"; }
  std::string Backup() const { return dir / "FILES/TESTS.BAK"; }
  void Place(const std::string& data, const std::string& backup) {
    std::filesystem::create_directories(dir / "FILES");
    // An empty string means that no such file is placed, not that an empty file is.
    if (!data.empty()) WriteBytes(Data(), data);
    if (!backup.empty()) WriteBytes(Backup(), backup);
  }

  TempDir dir;
  RecordingUi ui;
};

TEST_F(TableFileTest, AMissingFileIsCreatedEmptyInMissingDirectories) {
  TestTable table;
  Use(table);
  EXPECT_EQ(0, table.file.Load());
  EXPECT_TRUE(ui.boxes.empty());
  const std::string image = ReadBytes(Data());
  // A new table is one header block without records.
  ASSERT_EQ(1024u, image.size());
  TESTHDR stored;
  std::memcpy(&stored, image.data(), sizeof stored);
  EXPECT_EQ(kSignature, stored.signature);
  EXPECT_EQ(256u, stored.version);
  EXPECT_EQ(0u, stored.count);
  EXPECT_EQ(0u, stored.flags) << "the changed bit is never stored";
  EXPECT_EQ(77u, stored.initial);
  EXPECT_EQ(std::string(1024 - sizeof stored, '\0'), image.substr(sizeof stored));
  EXPECT_FALSE(table.file.IsDirty());
  EXPECT_EQ(0600u, filetest::PermissionBits(Data()));
  EXPECT_FALSE(Exists(Backup()));
  EXPECT_FALSE(Exists(table.file.PendingPath()));
}

TEST_F(TableFileTest, EachSaveKeepsThePreviousGenerationAsBackup) {
  TestTable table;
  Use(table);
  ASSERT_EQ(0, table.file.Load());
  const std::string empty = ReadBytes(Data());

  table.Add(1, "record 1");
  EXPECT_EQ(0, table.file.Save());
  const std::string first = ReadBytes(Data());
  // The header value 77 came from InitNewHeader and has to survive the save; the flags are 0
  // although the table was dirty.
  EXPECT_EQ(FileImage({kSignature, 256, 0, 0, 77}, {1}), first);
  EXPECT_EQ(empty, ReadBytes(Backup()));

  table.Add(2, "record 2");
  EXPECT_EQ(0, table.file.Save());
  EXPECT_EQ(first, ReadBytes(Backup()));
  EXPECT_EQ(FileImage({kSignature, 256, 0, 0, 77}, {1, 2}), ReadBytes(Data()));
  EXPECT_EQ(0600u, filetest::PermissionBits(Data()));
  EXPECT_EQ(0600u, filetest::PermissionBits(Backup()));

  // Nothing changed: nothing is written, the backup stays.
  std::filesystem::remove(Data());
  // The data file was removed first so that any write would show: Save reports success, yet the
  // file does not come back.
  EXPECT_EQ(0, table.file.Save());
  EXPECT_FALSE(Exists(Data()));
  EXPECT_EQ(first, ReadBytes(Backup()));
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(TableFileTest, LoadReadsHeaderAndRecords) {
  Place(FileImage(GoodHeader(), {10, 20, 30}), "");
  TestTable table;
  Use(table);
  EXPECT_EQ(0, table.file.Load());
  EXPECT_EQ((std::vector<std::uint32_t>{10, 20, 30}), table.Keys());
  EXPECT_STREQ("record 20", table.records[1].name);
  EXPECT_EQ(5u, table.header.initial);
  EXPECT_FALSE(table.file.IsDirty());
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(TableFileTest, SignatureAndVersionWarningsDoNotStopLoading) {
  struct Case {
    std::uint32_t signature, version, oldest, newest;
    std::vector<std::string> warnings;
  };
  // A wrong signature or a version outside oldest to newest gives one warning each, signature
  // first. Versions inside the range, such as 255 in 0 to 259, load silently.
  const Case cases[] = {
      {0x12345678, 256, 256, 256, {"TESTS file signature invalid"}},
      {kSignature, 257, 256, 256, {"TESTS file version invalid"}},
      {0, 0, 256, 256, {"TESTS file signature invalid", "TESTS file version invalid"}},
      {kSignature, 257, 256, 257, {}},
      {kSignature, 255, 0, 259, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    ui.boxes.clear();
    // Clears away the data file and backup that the previous case's save left behind.
    std::filesystem::remove_all(dir / "FILES");
    Place(FileImage({c.signature, c.version, 0, 0, 0}, {7, 8}), "");
    TestTable table({"TESTS", kSignature, c.oldest, c.newest, sizeof(TESTHDR), 1024, sizeof(TESTREC), 1024});
    Use(table);
    EXPECT_EQ(0, table.file.Load());
    EXPECT_EQ((std::vector<std::uint32_t>{7, 8}), table.Keys());
    ASSERT_EQ(c.warnings.size(), ui.boxes.size());
    for (std::size_t i = 0; i < c.warnings.size(); ++i) {
      EXPECT_EQ(c.warnings[i], ui.boxes[i].text);
      EXPECT_EQ(platform::Buttons::Ok, ui.boxes[i].buttons);
    }
    // Once saved, the file carries the kind's signature and a version it
    // reads, so the next load warns no more.
    table.file.MarkDirty();
    ASSERT_EQ(0, table.file.Save());
    ui.boxes.clear();
    TestTable again(table.kind);
    Use(again);
    EXPECT_EQ(0, again.file.Load());
    EXPECT_EQ((std::vector<std::uint32_t>{7, 8}), again.Keys());
    EXPECT_TRUE(ui.boxes.empty());
    // A version within the range is kept; one outside becomes the newest, so 257 in a 256 to 256
    // kind is stored as 256.
    EXPECT_EQ(c.version >= c.oldest && c.version <= c.newest ? c.version : c.newest, again.header.version);
  }
}

TEST_F(TableFileTest, ADamagedFileIsReplacedByTheBackupWhenTheUserAgrees) {
  const std::string backup = FileImage(GoodHeader(), {4, 5});
  struct Case {
    const char* name;
    std::string data;
  };
  // The truncated image is cut from 4096 to 3000 bytes, which ends inside the second record's
  // block. The last image is well formed, but TakeRecord refuses its 32nd record.
  const Case cases[] = {
      {"truncated", FileImage(GoodHeader(), {1, 2, 3}).substr(0, 3000)},
      {"foreign", "This is not a table file\r\n"},
      {"too many records", FileImage(GoodHeader(), std::vector<std::uint32_t>(32, 9))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui.boxes.clear();
    std::filesystem::remove_all(dir / "FILES");
    Place(c.data, backup);
    ui.answers = {platform::IdYes};
    TestTable table;
    Use(table);
    EXPECT_EQ(0, table.file.Load());
    EXPECT_EQ((std::vector<std::uint32_t>{4, 5}), table.Keys());
    ASSERT_FALSE(ui.boxes.empty());
    // The last box is taken because signature or version warnings may come before the prompt.
    const platform::MessageBoxRequest& prompt = ui.boxes.back();
    EXPECT_EQ(0u, prompt.text.rfind("Error ", 0)) << prompt.text;
    EXPECT_NE(std::string::npos, prompt.text.find(Data())) << prompt.text;
    EXPECT_NE(std::string::npos, prompt.text.find("\nDo you wish to restore the backup?")) << prompt.text;
    EXPECT_EQ(platform::Buttons::YesNo, prompt.buttons);
    EXPECT_EQ(backup, ReadBytes(Data()));
    // The backup is moved into place rather than copied, so none is left.
    EXPECT_FALSE(Exists(Backup()));
  }
}

TEST_F(TableFileTest, DecliningTheRestoreLeavesTheTableEmptyAndTheBackupAlone) {
  // 1500 bytes end inside the first record's block, so the header can be read but the records
  // cannot.
  const std::string damaged = FileImage(GoodHeader(), {1, 2}).substr(0, 1500);
  const std::string backup = FileImage(GoodHeader(), {4, 5});
  Place(damaged, backup);
  ui.answers = {platform::IdNo};
  TestTable table;
  Use(table);
  EXPECT_EQ(1, table.file.Load());
  EXPECT_TRUE(table.records.empty());
  EXPECT_EQ(1u, ui.boxes.size());
  EXPECT_EQ(backup, ReadBytes(Backup()));
  EXPECT_EQ(damaged, ReadBytes(Data()));
  // The header is a fresh one, so a later save writes a valid file.
  EXPECT_EQ(kSignature, table.header.signature);
  EXPECT_EQ(0u, table.header.count);
  EXPECT_FALSE(table.file.IsDirty());
}

TEST_F(TableFileTest, WithoutABackupTheErrorIsShownWithOkOnly) {
  Place("short", "");
  TestTable table;
  Use(table);
  EXPECT_EQ(1, table.file.Load());
  EXPECT_TRUE(table.records.empty());
  ASSERT_EQ(1u, ui.boxes.size());
  EXPECT_EQ(platform::Buttons::Ok, ui.boxes[0].buttons);
  // The file merely ends too early, so the message carries error number 0 and the end-of-file
  // text.
  EXPECT_EQ("Error 0 file " + Data() + "\nreading record\nThe end of file was reached.", ui.boxes[0].text);
}

TEST_F(TableFileTest, ADamagedBackupIsRestoredOnlyOnce) {
  Place("damaged data", "damaged backup");
  // Two answers are queued, so a second offer would be accepted too. The first restore used up the
  // backup, and the second box therefore just reports the error.
  ui.answers = {platform::IdYes, platform::IdYes};
  TestTable table;
  Use(table);
  EXPECT_EQ(1, table.file.Load());
  ASSERT_EQ(2u, ui.boxes.size());
  EXPECT_EQ(platform::Buttons::YesNo, ui.boxes[0].buttons);
  EXPECT_EQ(platform::Buttons::Ok, ui.boxes[1].buttons);
  EXPECT_TRUE(table.records.empty());
}

TEST_F(TableFileTest, ARestoreThatCannotMoveTheBackupStartsANewFile) {
  // A directory in the data file's place can be neither read nor replaced.
  std::filesystem::create_directories(Data());
  WriteBytes(Backup(), FileImage(GoodHeader(), {4}));
  ui.answers = {platform::IdYes};
  TestTable table;
  Use(table);
  // Load succeeds with a new empty table: the header has the 77 of InitNewHeader, not the 5 in the
  // backup.
  EXPECT_EQ(0, table.file.Load());
  ASSERT_EQ(2u, ui.boxes.size());
  EXPECT_NE(std::string::npos, ui.boxes[0].text.find("Do you wish to restore the backup?"));
  EXPECT_EQ("Restore of backup file failed", ui.boxes[1].text);
  EXPECT_TRUE(table.records.empty());
  EXPECT_EQ(77u, table.header.initial);
  // Reading a directory would give no bytes, so a real file of one header block now stands in its
  // place.
  EXPECT_EQ(1024u, ReadBytes(Data()).size());
}

TEST_F(TableFileTest, AMissingFileIsRestoredFromTheBackupOnRequest) {
  const std::string backup = FileImage(GoodHeader(), {6});
  Place("", backup);
  ui.answers = {platform::IdYes};
  TestTable table;
  Use(table);
  EXPECT_EQ(0, table.file.Load());
  EXPECT_EQ((std::vector<std::uint32_t>{6}), table.Keys());
  ASSERT_EQ(1u, ui.boxes.size());
  // A missing file gets its own wording, without the error number and cause shown for a damaged
  // one.
  EXPECT_EQ("File " + Data() + " not found\nDo you wish to restore the backup?", ui.boxes[0].text);
  EXPECT_EQ(backup, ReadBytes(Data()));
}

TEST_F(TableFileTest, ASaveAfterDecliningKeepsTheGoodBackupAndSetsTheDamagedFileAside) {
  const std::string damaged = FileImage(GoodHeader(), {1, 2}).substr(0, 1500);
  const std::string backup = FileImage(GoodHeader(), {4, 5});
  Place(damaged, backup);
  ui.answers = {platform::IdNo};
  TestTable table;
  Use(table);
  EXPECT_EQ(1, table.file.Load());
  table.Add(9, "new");
  ASSERT_EQ(0, table.file.Save());
  EXPECT_EQ(backup, ReadBytes(Backup())) << "the damaged file must not become the backup";
  // The damaged bytes are kept under a third name, so the save loses neither them nor the backup.
  EXPECT_EQ(damaged, ReadBytes(dir / "FILES/TESTS.BAD"));
  TestTable reread;
  Use(reread);
  ASSERT_EQ(0, reread.file.Load());
  EXPECT_EQ(std::vector<std::uint32_t>{9}, reread.Keys());

  // Once a good generation exists, saving goes back to the usual rotation.
  reread.file.MarkDirty();
  ASSERT_EQ(0, reread.file.Save());
  // The table was marked dirty without a change, so the old generation, now the backup, and the
  // new one have the same bytes.
  EXPECT_EQ(ReadBytes(Data()), ReadBytes(Backup()));
}

TEST_F(TableFileTest, ANewFileStartedAfterDecliningKeepsTheBackup) {
  const std::string backup = FileImage(GoodHeader(), {6});
  Place("", backup);
  ui.answers = {platform::IdNo};
  TestTable table;
  Use(table);
  // Declining succeeds here because there is no data file to protect and a new one can be started.
  // With a damaged file in place, declining makes Load return 1.
  EXPECT_EQ(0, table.file.Load());
  EXPECT_TRUE(table.records.empty());
  EXPECT_EQ(1024u, ReadBytes(Data()).size());
  EXPECT_EQ(backup, ReadBytes(Backup())) << "the only copy of the old table survives";
}

TEST_F(TableFileTest, AFailedSaveLeavesThePreviousGenerationsRestorable) {
  struct Case {
    const char* name;
    bool diskFull;
    const char* causeText;
  };
  const Case cases[] = {
      {"record refused", false, "An unspecified error occurred."},
      {"disk full", true, "The disk is full."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui.boxes.clear();
    std::filesystem::remove_all(dir / "FILES");
    const std::string older = FileImage(GoodHeader(), {1});
    const std::string current = FileImage(GoodHeader(), {1, 2});
    Place(current, older);
    TestTable table;
    Use(table);
    ASSERT_EQ(0, table.file.Load());
    table.Add(3, "record 3");
    table.Add(4, "record 4");
    int failed;
    if (c.diskFull) {
      // Four records need 5 * 1024 = 5120 bytes, so writing stops part way. The limit holds for
      // this block only, which leaves the later save free to succeed.
      filetest::FileSizeLimit limit(3000);
      failed = table.file.Save();
    } else {
      // Index 3 is the last of the four records, added after loading two.
      table.failSavingAt = 3;
      failed = table.file.Save();
    }
    EXPECT_EQ(1, failed);
    EXPECT_EQ(current, ReadBytes(Data()));
    EXPECT_EQ(older, ReadBytes(Backup()));
    // A failed save removes its unfinished pending file, and the data file and backup have not
    // been touched.
    EXPECT_FALSE(Exists(table.file.PendingPath()));
    EXPECT_TRUE(table.file.IsDirty()) << "the change is still to be saved";
    ASSERT_EQ(1u, ui.boxes.size());
    EXPECT_EQ(platform::Buttons::Ok, ui.boxes[0].buttons);
    EXPECT_NE(std::string::npos, ui.boxes[0].text.find(c.causeText)) << ui.boxes[0].text;

    // The next save succeeds and rotates the generations as usual.
    table.failSavingAt = -1;
    EXPECT_EQ(0, table.file.Save());
    EXPECT_EQ(current, ReadBytes(Backup()));
    // The header still has the 5 that was read from the file, and both records added before the
    // failure are there.
    EXPECT_EQ(FileImage(GoodHeader(), {1, 2, 3, 4}), ReadBytes(Data()));
  }
}

// A table whose older files used smaller blocks and lack a layout bit.
class LayoutTable : public TestTable {
public:
  // The last two sizes are the older header and record blocks, 512 bytes each against 1024 now.
  LayoutTable()
      : TestTable({"GROUPS", kSignature, 256, 256, sizeof(TESTHDR), 1024, sizeof(TESTREC), 1024, 512, 512}) {}
  // Decides whether the header just read fits its layout. Without the layout bit in the current
  // layout it asks for a second read with the older sizes; on that read it sets the bit itself and
  // marks the table dirty, so the next save converts the file.
  int TakeHeader(const TableLayout& layout) override {
    seen.push_back(layout.headerBlockSize);
    if (header.flags & kNewLayoutBit) return HeaderAccepted;
    if (!layout.older) return ReadOlderLayout;
    header.flags |= kNewLayoutBit | kTableDirtyBit;
    return HeaderAccepted;
  }
  std::vector<int> seen;
};

TEST_F(TableFileTest, AnOlderLayoutIsReadAndWrittenBackInTheCurrentOne) {
  Place(FileImage(GoodHeader(), {1, 2}, 512), "");
  LayoutTable table;
  Use(table);
  EXPECT_EQ(0, table.file.Load());
  // The current size is tried first, then the older one. After conversion a single read is enough,
  // as the second table shows.
  EXPECT_EQ((std::vector<int>{1024, 512}), table.seen);
  EXPECT_EQ((std::vector<std::uint32_t>{1, 2}), table.Keys());
  EXPECT_TRUE(table.file.IsDirty());
  EXPECT_EQ(0, table.file.Save());
  // The layout bit is stored, but the dirty bit set beside it is not.
  EXPECT_EQ(FileImage(GoodHeader(kNewLayoutBit), {1, 2}, 1024), ReadBytes(Data()));
  EXPECT_TRUE(ui.boxes.empty());

  LayoutTable again;
  Use(again);
  EXPECT_EQ(0, again.file.Load());
  EXPECT_EQ((std::vector<int>{1024}), again.seen);
  EXPECT_EQ((std::vector<std::uint32_t>{1, 2}), again.Keys());
  EXPECT_FALSE(again.file.IsDirty());
}

TEST_F(TableFileTest, AShortOlderHeaderBlockIsReadWithTheOlderSize) {
  // A settings-style file: one header record, no records, 4096-byte block
  // now, 1024 bytes in older files.
  struct BIGHDR {
    // At 1500 bytes the header is larger than the older 1024-byte block but fits in the current
    // 4096, so an older file can fill just part of it.
    TESTHDR head;
    char rest[1500 - sizeof(TESTHDR)];
  };
  // An owner with a header and no records; it leaves the record methods to the base class.
  class BigHeaderTable : public TableFileOwner {
  public:
    void ClearTable() override { std::memset(&header, 0, sizeof header); }
    void InitNewHeader() override { header.head = GoodHeader(); }
    void* HeaderBytes() override { return &header; }
    std::uint32_t& DirtyWord() override { return header.head.flags; }
    int TakeHeader(const TableLayout& layout) override {
      // An older block was used, so the table is marked dirty to have it rewritten at the current
      // size.
      if (layout.older) header.head.flags |= kTableDirtyBit;
      return HeaderAccepted;
    }
    BIGHDR header{};
  };
  static const TableFileKind kind{"CONFIGS", kSignature, 256, 256, sizeof(BIGHDR), 4096, 0, 0, 1024, 0};
  // A nonzero filler makes it visible how far the header was filled from the file.
  std::string old(1024, 'o');
  TESTHDR head = GoodHeader();
  std::memcpy(old.data(), &head, sizeof head);
  Place(old, "");
  BigHeaderTable owner;
  TableFile file(kind, owner);
  file.SetPaths(Data(), Backup());
  EXPECT_EQ(0, file.Load());
  EXPECT_TRUE(ui.boxes.empty());
  // The 20 bytes of head come first, so rest[1003] is file byte 1023, the last one of the older
  // block, and rest[1004] is the first beyond it.
  EXPECT_EQ('o', owner.header.rest[1024 - sizeof(TESTHDR) - 1]);
  EXPECT_EQ('\0', owner.header.rest[1024 - sizeof(TESTHDR)]) << "beyond the older block stays clear";
  EXPECT_TRUE(file.IsDirty());
  EXPECT_EQ(0, file.Save());
  const std::string saved = ReadBytes(Data());
  ASSERT_EQ(4096u, saved.size());
  EXPECT_EQ(old.substr(sizeof head), saved.substr(sizeof head, 1024 - sizeof head));
  // Covers both the part of the header that the older file lacked and the padding from 1500 up to
  // 4096.
  EXPECT_EQ(std::string(4096 - 1024, '\0'), saved.substr(1024));
}

}  // namespace
