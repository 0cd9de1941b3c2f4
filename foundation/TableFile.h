#pragma once
#include <cstdint>
#include <string>

#include "foundation/FileIO.h"

// The load/save protocol shared by every table file: a header block that
// starts with a signature and a version, record blocks, and a .DAT/.BAK pair
// with a restore prompt. The owner keeps the header and records in memory
// and answers the hooks of TableFileOwner; TableFile does the file work.

constexpr std::uint32_t kTableVersion = 256;
constexpr std::uint32_t kTableDirtyBit = 0x80000000u;  // bit 31 of the owner's header word

// What kind of table a file holds.
struct TableFileKind {
  const char* name;                    // "SERVERS": used in "<name> file signature invalid"
  std::uint32_t signature;
  std::uint32_t oldestVersion = kTableVersion;  // accepted versions: oldest..newest
  std::uint32_t newestVersion = kTableVersion;
  int headerSize = 0;                  // bytes of the owner's in-memory header
  int headerBlockSize = 1024;          // block the header is written in
  int recordSize = 0;                  // bytes of one record (fixed-record tables)
  int recordBlockSize = 1024;          // block each record is written in
  // An older layout still read (0: none). Tried when reading the header block
  // at the current size fails, or when the owner asks for it after seeing the
  // header (TakeHeader returning ReadOlderLayout).
  int olderHeaderBlockSize = 0;
  int olderRecordBlockSize = 0;
};

// The block sizes in force while a file is read.
struct TableLayout {
  int headerBlockSize = 0;
  int recordBlockSize = 0;
  bool older = false;  // the kind's older layout is being read
};

enum TableHeaderAction { HeaderAccepted = 0, HeaderRejected = 1, ReadOlderLayout = 2 };

class TableFileOwner {
public:
  virtual ~TableFileOwner() = default;

  // Empties the in-memory header and all records.
  virtual void ClearTable() = 0;
  // Fills in the header of a new, empty file: the kind's signature, version
  // 256, count 0 and the owner's initial values. The protocol marks it dirty.
  virtual void InitNewHeader() = 0;
  // The in-memory header (the kind's headerSize bytes).
  virtual void* HeaderBytes() = 0;
  // The header word whose bit 31 is the changed bit.
  virtual std::uint32_t& DirtyWord() = 0;

  // Called once the header block is in HeaderBytes() (signature and version
  // already judged). The owner may inspect it, adjust it (and mark it dirty
  // when reading an older layout), reject it, or ask for the older layout;
  // the file is then read again from the start.
  virtual int TakeHeader(const TableLayout& layout) {
    (void)layout;
    return HeaderAccepted;
  }

  // Fixed-record tables: RecordCount() records are read after the header,
  // one per record block, each given to TakeRecord (0 = taken, 1 = failure);
  // saving writes SavedRecordCount() records from SavedRecord().
  virtual int RecordCount() { return 0; }
  virtual int TakeRecord(int index, const void* record, int blockSize) {
    (void)index; (void)record; (void)blockSize;
    return 1;
  }
  virtual int SavedRecordCount() { return RecordCount(); }
  virtual const void* SavedRecord(int index) { (void)index; return nullptr; }

  // Tables whose records are not one per block (variable-length entries,
  // terminator records) override these and use the file directly; the file
  // is positioned right after the header block. Return 0 on success.
  virtual int ReadRecords(CFileIO& file, const TableLayout& layout);
  virtual int WriteRecords(CFileIO& file, const TableFileKind& kind);

  // The in-memory state after a load that failed and was not repaired: by
  // default an empty table with a fresh header (not dirty), so a later save
  // writes a valid file.
  virtual void AfterFailedLoad();
};

class TableFile {
public:
  TableFile(const TableFileKind& kind, TableFileOwner& owner) : kind(kind), owner(owner) {}

  // Both built with MakeDataPath by the owner (files directory + name).
  void SetPaths(const std::string& dataPath, const std::string& backupPath);
  const std::string& DataPath() const { return dataPath; }
  const std::string& BackupPath() const { return backupPath; }

  // Loads the table; creates a new empty file when there is none. Returns 0
  // when the table was loaded (possibly from the restored backup or as a new
  // file), 1 when it was left empty after a failure.
  int Load();
  // Writes the table when the dirty bit is set: the previous file becomes
  // the backup (an existing backup is kept when there is no previous file).
  // The new file is written under PendingPath() and takes the data name only
  // when complete, so a failed save is shown and leaves the data and backup
  // files as they were (and the table dirty). Returns 0 on success or when
  // there was nothing to do, 1 on failure.
  int Save();

  bool IsDirty() { return (owner.DirtyWord() & kTableDirtyBit) != 0; }
  void MarkDirty() { owner.DirtyWord() |= kTableDirtyBit; }

  // Block helpers for owners that read or write records themselves.
  // ReadBlock reads `blockSize` bytes and copies the first `size` into
  // `dest` (the rest of `dest` untouched when size > blockSize).
  static int ReadBlock(CFileIO& file, void* dest, int size, int blockSize);
  // Writes `size` bytes of `source` zero-padded to `blockSize`.
  static int WriteBlock(CFileIO& file, const void* source, int size, int blockSize);

  // The name of the file a save writes before it takes the data file's name.
  std::string PendingPath() const { return dataPath + ".TMP"; }
  // A data file that could not be loaded (and was not replaced by its
  // backup) is kept under this name at the next save, so the save neither
  // destroys it nor makes it the backup in place of the good one.
  std::string RejectedPath() const;

private:
  int ReadOnce(CFileIO& file, bool& warned);
  void ShowWarning(const char* what);
  int CreateNew();

  const TableFileKind& kind;
  TableFileOwner& owner;
  std::string dataPath;
  std::string backupPath;
  bool dataUnreadable = false;
};
