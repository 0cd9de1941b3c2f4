/*
 * Loads and saves a table as a header block followed by records, with the owner holding the data
 * and the file code driving it through hooks. Load reads the data file in one or two layouts and,
 * if that fails, offers the backup before leaving the owner with an empty table. Save does nothing
 * unless the dirty bit is set; it writes a pending file, syncs and closes it, and only then lets
 * it take the data name. An unreadable data file noted by Load is moved aside by the next Save.
 */
#include "foundation/TableFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

std::uint32_t LittleEndianWord(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

TableLayout OlderLayout(const TableFileKind& kind) {
  // An older record block size of 0 means the records kept their current block size.
  return {kind.olderHeaderBlockSize, kind.olderRecordBlockSize ? kind.olderRecordBlockSize : kind.recordBlockSize,
          true};
}

}  // namespace

int TableFileOwner::ReadRecords(CFileIO& file, const TableLayout& layout) {
  const int count = RecordCount();
  // The count comes from the owner after TakeHeader has accepted the header; a negative one fails
  // the load.
  if (count < 0) return 1;
  // One buffer serves all records, so TakeRecord must copy whatever it wants to keep.
  std::vector<std::uint8_t> block(static_cast<std::size_t>(layout.recordBlockSize));
  for (int i = 0; i < count; ++i) {
    if (file.Read(block.data(), block.size())) return 1;
    if (TakeRecord(i, block.data(), layout.recordBlockSize)) return 1;
  }
  return 0;
}

int TableFileOwner::WriteRecords(CFileIO& file, const TableFileKind& kind) {
  const int count = SavedRecordCount();
  for (int i = 0; i < count; ++i) {
    const void* record = SavedRecord(i);
    // A null record fails the save. The default SavedRecord returns null, so an owner with a
    // non-zero count must supply its own.
    if (!record || TableFile::WriteBlock(file, record, kind.recordSize, kind.recordBlockSize)) return 1;
  }
  return 0;
}

void TableFileOwner::AfterFailedLoad() {
  ClearTable();
  InitNewHeader();
  // With the bit clear, Save writes nothing until the owner's data is marked changed.
  DirtyWord() &= ~kTableDirtyBit;
}

void TableFile::SetPaths(const std::string& data, const std::string& backup) {
  dataPath = data;
  backupPath = backup;
}

int TableFile::ReadBlock(CFileIO& file, void* dest, int size, int blockSize) {
  std::vector<std::uint8_t> block(static_cast<std::size_t>(blockSize));
  if (file.Read(block.data(), block.size())) return 1;
  std::memcpy(dest, block.data(), static_cast<std::size_t>(std::min(size, blockSize)));
  return 0;
}

int TableFile::WriteBlock(CFileIO& file, const void* source, int size, int blockSize) {
  // The buffer takes the larger size so that the copy fits. A 100-byte record in a 1024-byte block
  // gets 924 zero bytes; a block size of 0 writes just the record, and a smaller block cuts it.
  std::vector<std::uint8_t> block(static_cast<std::size_t>(std::max(size, blockSize)), 0);
  std::memcpy(block.data(), source, static_cast<std::size_t>(size));
  return file.Write(block.data(), static_cast<std::size_t>(blockSize > 0 ? blockSize : size));
}

void TableFile::ShowWarning(const char* what) {
  platform::ShowMessage(std::string(kind.name) + " file " + what + " invalid", platform::AppTitle(),
                        platform::Buttons::Ok, platform::Icon::Warning);
}

// An owner's refusal carries no platform error; it is reported as an
// unspecified one rather than as success.
static int RecordRefusal(CFileIO& file, int failed) {
  if (failed && !file.HasError()) file.RecordFailure(file.Operation(), EINVAL);
  return failed;
}

// One pass over the data file; 0 when header and records were read.
int TableFile::ReadOnce(CFileIO& file, bool& warned) {
  // The loop runs at most twice: once layout.older is set, neither a failed header read nor the
  // owner's request can start another pass.
  TableLayout layout{kind.headerBlockSize, kind.recordBlockSize, false};
  const bool hasOlder = kind.olderHeaderBlockSize > 0;
  for (;;) {
    if (file.Open(dataPath, ReadWrite)) return 1;
    std::vector<std::uint8_t> block(static_cast<std::size_t>(layout.headerBlockSize));
    if (file.Read(block.data(), block.size())) {
      file.Close();
      if (hasOlder && !layout.older) {
        layout = OlderLayout(kind);
        continue;
      }
      return 1;
    }
    // Header bytes beyond a shorter block stay zero instead of keeping values from an earlier
    // pass.
    std::memset(owner.HeaderBytes(), 0, static_cast<std::size_t>(kind.headerSize));
    std::memcpy(owner.HeaderBytes(), block.data(),
                static_cast<std::size_t>(std::min(kind.headerSize, layout.headerBlockSize)));
    // A wrong signature or version only warns, and loading goes on. The flag belongs to Load, so
    // reopening the same file in the older layout does not warn twice.
    if (!warned && block.size() >= 8) {
      warned = true;
      if (LittleEndianWord(block.data()) != kind.signature) ShowWarning("signature");
      const std::uint32_t version = LittleEndianWord(block.data() + 4);
      if (version < kind.oldestVersion || version > kind.newestVersion) ShowWarning("version");
    }
    const int action = owner.TakeHeader(layout);
    if (action == ReadOlderLayout && hasOlder && !layout.older) {
      file.Close();
      layout = OlderLayout(kind);
      continue;
    }
    if (action != HeaderAccepted) {
      file.Close();
      return RecordRefusal(file, 1);
    }
    const int failed = owner.ReadRecords(file, layout);
    // The bitwise or closes the file even when the records failed, and a failed close also fails
    // the pass.
    return RecordRefusal(file, file.Close() | failed);
  }
}

int TableFile::CreateNew() {
  owner.ClearTable();
  owner.InitNewHeader();
  MarkDirty();
  return Save();
}

int TableFile::Load() {
  owner.ClearTable();
  if (dataPath.empty()) {
    owner.AfterFailedLoad();
    return 1;
  }
  CFileIO file;
  // Must be reset before CreateNew, whose Save looks at this flag.
  dataUnreadable = false;
  // The result is not used: the new file is read back below like any other, and that read decides.
  if (!file.OpenOrRestore(dataPath, backupPath)) CreateNew();
  bool warned = false;
  bool restored = false;
  for (;;) {
    if (ReadOnce(file, warned) == 0) return 0;
    if (!restored && FileExists(backupPath)) {
      if (file.ShowError(kRestoreBackupQuestion, platform::Buttons::YesNo) != platform::IdYes) break;
      restored = true;
      owner.ClearTable();
      // The backup is a different file, so its header gets its own warnings.
      warned = false;
      DeleteFileIfPresent(dataPath);
      if (MoveFileIfFree(backupPath, dataPath)) continue;
      platform::ShowMessage("Restore of backup file failed", platform::AppTitle(), platform::Buttons::Ok,
                            platform::Icon::Error);
      CreateNew();
      if (ReadOnce(file, warned) == 0) return 0;
    }
    file.ShowError(std::string(), platform::Buttons::Ok);
    break;
  }
  dataUnreadable = FileExists(dataPath);
  owner.AfterFailedLoad();
  return 1;
}

std::string TableFile::RejectedPath() const {
  const std::size_t slash = dataPath.find_last_of("/\\");
  const std::size_t dot = dataPath.rfind('.');
  // A dot counts only after the last slash: "files/servers.DAT" becomes "files/servers.BAD", but
  // "a.b/servers" becomes "a.b/servers.BAD".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? dataPath.substr(0, dot) : dataPath) + ".BAD";
}

// A header that was loaded with a wrong signature or version (after its
// warning) is written as this kind's, so the warning does not come back at
// every start.
static void StampKind(const TableFileKind& kind, void* header) {
  auto* bytes = static_cast<std::uint8_t*>(header);
  std::memcpy(bytes, &kind.signature, sizeof kind.signature);
  std::uint32_t version;
  std::memcpy(&version, bytes + 4, sizeof version);
  // A version within the range is kept: with 256 to 258 accepted, 257 stays and 300 becomes 258.
  if (version < kind.oldestVersion || version > kind.newestVersion)
    std::memcpy(bytes + 4, &kind.newestVersion, sizeof kind.newestVersion);
}

int TableFile::Save() {
  if (!IsDirty()) return 0;
  if (dataPath.empty() || backupPath.empty()) return 1;
  if (kind.headerSize >= 8) StampKind(kind, owner.HeaderBytes());
  const std::string pending = PendingPath();
  DeleteFileIfPresent(pending);
  CFileIO file;
  // Cleared before the header is written, so the stored header does not carry the bit; the failure
  // path sets it again.
  owner.DirtyWord() &= ~kTableDirtyBit;
  int failed = file.Open(pending, CreateWrite);
  if (!failed) failed = WriteBlock(file, owner.HeaderBytes(), kind.headerSize, kind.headerBlockSize);
  if (!failed) failed = RecordRefusal(file, owner.WriteRecords(file, kind));
  // The contents must be synced before the file takes the data name, or a crash could leave that
  // name on incomplete data.
  if (!failed) failed = file.Sync();
  failed |= file.Close();
  if (!failed && dataUnreadable && FileExists(dataPath)) {
    // Any earlier .BAD file is given up for this one. If the move fails, the save fails before the
    // new file is installed.
    DeleteFileIfPresent(RejectedPath());
    if (!MoveFileIfFree(dataPath, RejectedPath())) failed = 1;
  }
  if (!failed) {
    // Only a complete new file takes the data name; until then the data
    // file and its backup stay as they were.
    if (int error = InstallNewGeneration(pending, dataPath, backupPath)) {
      file.RecordFailure(OpClose, error);
      failed = 1;
    }
  }
  if (!failed) {
    dataUnreadable = false;
    return 0;
  }
  DeleteFileIfPresent(pending);
  MarkDirty();
  file.ShowError(std::string(), platform::Buttons::Ok);
  return 1;
}
