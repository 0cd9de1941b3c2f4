/*
 * Holds the reserve servers in memory and in a data file with a backup. CReserve hands itself to
 * the table object, which handles the file while ReadRecords and WriteRecords here move the
 * records. LoadReserve must come before a save, since SaveReserve does nothing on a list that is
 * not loaded or not changed. FindReserve works without the loaded list and reads the data file
 * directly, block by block. Imports pass each line through ExtractServerName and store the names
 * found with AddReserve.
 */
#include "servers/ReserveServers.h"

#include <cstring>
#include <strings.h>

#include "foundation/Confirmations.h"
#include "foundation/Config.h"
#include "foundation/FileIO.h"
#include "foundation/ZeroAlloc.h"
#include "foundation/Utils.h"
#include "platform/SecretStore.h"
#include "servers/ServerScan.h"

namespace {

const TableFileKind kReserveKind = {"RSRVSRVR", kReserveSignature, kTableVersion, kTableVersion,
                                    sizeof(RSRVHDR), 1024, sizeof(SERVER), 1024};
// FindReserve works out file positions with this, so it must equal the header and record block
// sizes in kReserveKind. The first record is at byte 1024, the second at 2048.
constexpr int kBlock = 1024;
constexpr int kConfirmAddCandidate = 0x20015;
constexpr int kImportLineSize = 256;

std::string FilesDir() { return TheConfig() ? TheConfig()->FilesDirectory() : std::string(); }

// Tests both bits at once: the usable bit must be set and the deleted bit clear.
bool Usable(const SERVER& s) { return (s.Flags & (kServerUsable | kServerDeleted)) == kServerUsable; }

// Puts the passwords themselves into the record. One that cannot be resolved becomes empty, so a
// stored reference is not used as a password.
void ResolvePasswords(SERVER& s) {
  std::string secret;
  if (!platform::ResolveSecretField(s.Password, sizeof s.Password, secret)) secret.clear();
  CopyField(s.Password, secret);
  if (!platform::ResolveSecretField(s.ProxyPassword, sizeof s.ProxyPassword, secret)) secret.clear();
  CopyField(s.ProxyPassword, secret);
}

}  // namespace

std::string ReserveDataPath() { return MakeDataPath(FilesDir(), "RSRVSRVR.DAT"); }
std::string ReserveBackupPath() { return MakeDataPath(FilesDir(), "RSRVSRVR.BAK"); }

// With copy set, returns the record with this key whatever its flags. Otherwise the key marks a
// place, and the next usable record after it is returned; kAnyReserveKey takes the first usable
// one. With claim set, the record at that place is also marked not usable. For A usable, B not
// usable and C usable, claiming from A marks A not usable and returns C. There is no wrap to the
// start, so the result is null when none follows.
std::unique_ptr<SERVER> FindReserve(std::uint32_t key, bool copy, bool claim) {
  CFileIO file;
  const std::string data = ReserveDataPath();
  if (!file.OpenOrRestore(data, ReserveBackupPath())) return nullptr;
  // Write access is needed because a claim rewrites its record in place.
  if (file.Open(data, ReadWrite)) return nullptr;
  auto found = std::make_unique<SERVER>();
  bool passedKey = false;
  bool result = false;
  for (std::int64_t at = kBlock;; at += kBlock) {
    SERVER s;
    // Key 0 is the end record that WriteRecords puts after the last server.
    if (file.ReadAt(at, &s, sizeof s) || s.Key == 0) break;
    s.Name[sizeof s.Name - 1] = 0;
    if (key == kAnyReserveKey || (!copy && passedKey)) {
      if (Usable(s)) {
        *found = s;
        result = true;
        break;
      }
      continue;
    }
    if (s.Key != key) continue;
    if (copy) {
      *found = s;
      result = true;
      break;
    }
    passedKey = true;
    if (claim && (s.Flags & kServerUsable)) {
      // Clears one verdict while setting the other, so the record does not carry both.
      s.Flags = (s.Flags & ~kServerUsable) | kServerNotUsable;
      // If the mark cannot be written, the search ends without a result and no next server is
      // given out.
      if (file.WriteAt(at, &s, sizeof s)) break;
    }
  }
  file.Close();
  if (!result) return nullptr;
  // Only the returned copy is changed; the file keeps its stored form.
  ResolvePasswords(*found);
  return found;
}

CReserve::CReserve() : table(kReserveKind, *this) {}

CReserve::~CReserve() { FreeBlocks(); }

void CReserve::FreeBlocks() {
  // The blocks come from ZeroAlloc, so they are released with FreeAndClear and not with delete.
  for (Block*& b : blocks) FreeAndClear(&b);
  blocks.clear();
}

void CReserve::ClearTable() {
  FreeBlocks();
  std::memset(&header, 0, sizeof header);
  clearPasswordSeen = false;
  usable = 0;
}

void CReserve::InitNewHeader() {
  header.signature = kReserveSignature;
  header.version = kTableVersion;
  header.Count = 0;
  header.NextReserveKey = kFirstReserveKey;
}

int CReserve::TakeHeader(const TableLayout&) {
  // A next key outside the reserve range would produce records that ReadRecords refuses as
  // damaged, so such a header is rejected.
  return IsReserveKey(header.NextReserveKey) ? HeaderAccepted : HeaderRejected;
}

int CReserve::ReadRecords(CFileIO& file, const TableLayout& layout) {
  // The stored count is not relied on: Append counts each record kept, so skipped deleted ones do
  // not show in it.
  header.Count = 0;
  for (;;) {
    SERVER s;
    if (TableFile::ReadBlock(file, &s, sizeof s, layout.recordBlockSize)) return 1;
    if (s.Key == 0) return 0;
    if (!IsReserveKey(s.Key)) return 1;  // not a reserve record: the file is damaged
    s.Name[sizeof s.Name - 1] = 0;
    bool clear = passwords.Loaded(s);
    if (s.Flags & kServerDeleted) {
      MarkChanged();  // the next save leaves it out
      continue;
    }
    if (clear) clearPasswordSeen = true;
    if (s.Flags & kServerUsable) ++usable;
    Append(s);
  }
}

int CReserve::WriteRecords(CFileIO& file, const TableFileKind& kind) {
  for (Block* b : blocks)
    for (int i = 0; i < b->count; ++i) {
      // Protection is applied to a copy, so the record in memory stays as it is.
      SERVER disk = b->records[i];
      passwords.Protect(disk);
      if (TableFile::WriteBlock(file, &disk, kind.recordSize, kind.recordBlockSize)) return 1;
    }
  // The zeroed record has key 0, which ends the list for both ReadRecords and FindReserve.
  SERVER end;
  std::memset(&end, 0, sizeof end);
  return TableFile::WriteBlock(file, &end, kind.recordSize, kind.recordBlockSize);
}

int CReserve::LoadReserve() {
  // A second call must not read the file again over changes that are not yet saved.
  if (loaded) return 0;
  table.SetPaths(ReserveDataPath(), ReserveBackupPath());
  duplicates = fresh = 0;
  int failed = table.Load();
  passwords.BackupRefersTo(ReserveBackupPath());
  // Set before the saves below, which would do nothing without it, and set even when loading
  // failed.
  loaded = true;
  if (clearPasswordSeen) {
    MarkChanged();
    SaveReserve();
    MarkChanged();  // the backup is the file that held the password in the clear
    SaveReserve();
  }
  return failed;
}

int CReserve::SaveReserve() {
  if (!loaded || !IsChanged()) return 0;
  int failed = table.Save();
  if (failed)
    passwords.SaveFailed();
  else
    passwords.Saved();
  return failed;
}

void CReserve::FreeReserve() {
  ClearTable();
  loaded = false;
  duplicates = fresh = 0;
}

// Takes each block's count off the index until it falls inside one: with blocks of 3 and 5
// records, index 4 is record 1 of the second. Out of range gives null.
SERVER* CReserve::At(int index) {
  if (index < 0) return nullptr;
  for (Block* b : blocks) {
    if (index < b->count) return &b->records[index];
    index -= b->count;
  }
  return nullptr;
}

// Counts in the same order as At, so the result can be passed to it. The -1 for a missing key
// makes Find return null.
int CReserve::IndexOfKey(std::uint32_t key) {
  int index = 0;
  for (Block* b : blocks)
    for (int i = 0; i < b->count; ++i, ++index)
      if (b->records[i].Key == key) return index;
  return -1;
}

SERVER* CReserve::Find(std::uint32_t key) { return At(IndexOfKey(key)); }

bool CReserve::FindByName(const std::string& name, SERVER** found) {
  for (Block* b : blocks)
    for (int i = 0; i < b->count; ++i)
      if (strcasecmp(FieldText(b->records[i].Name).c_str(), name.c_str()) == 0) {
        // Callers that only ask whether the name exists pass null.
        if (found) *found = &b->records[i];
        return true;
      }
  return false;
}

SERVER* CReserve::Append(const SERVER& record) {
  Block* room = nullptr;
  for (Block* b : blocks)
    if (b->count < b->capacity) {
      room = b;
      break;
    }
  if (!room) {
    // The list grows by whole blocks and existing ones are not moved, so pointers to records stay
    // valid until FreeBlocks.
    room = static_cast<Block*>(ZeroAlloc(sizeof(Block)));
    room->capacity = kReserveBlockRecords;
    blocks.push_back(room);
  }
  SERVER* stored = &room->records[room->count++];
  *stored = record;
  ++header.Count;
  return stored;
}

SERVER* CReserve::AddReserve(const SERVER& record, bool markChanged) {
  // Key 0 asks for a key to be assigned, and only then is the name compared. A known name returns
  // the existing record unchanged and counts as a duplicate.
  if (record.Key == 0) {
    SERVER* existing = nullptr;
    if (FindByName(FieldText(record.Name), &existing)) {
      ++duplicates;
      return existing;
    }
  }
  SERVER* stored = Append(record);
  if (stored->Flags & kServerUntested) ++fresh;
  if (markChanged) MarkChanged();
  if (stored->Key == 0) stored->Key = header.NextReserveKey++;
  return stored;
}

// Takes at most one name from a line: the first certain candidate, or a doubtful one the user
// accepts. Certain names are not compared here, because AddReserve does that.
int CReserve::ExtractServerName(std::string& out, const char* line) {
  out.clear();
  std::size_t pos = 0;
  ServerCandidate candidate;
  while (NextServerCandidate(line, pos, candidate)) {
    if (!candidate.doubtful) {
      out = candidate.name;
      return 1;
    }
    bool seen = false;
    // A doubtful name is asked about once in an import, whatever the answer was.
    for (const auto& name : offered) seen |= strcasecmp(name.c_str(), candidate.name.c_str()) == 0;
    if (seen) continue;
    if (FindByName(candidate.name, nullptr)) {
      ++duplicates;
      continue;
    }
    offered.push_back(candidate.name);
    std::string question = "Add server " + candidate.name + "?";
    CConfirm::SetTexts(nullptr, question.c_str());
    if (CConfirm::Ask(kConfirmAddCandidate) == 1) {
      out = candidate.name;
      return 1;
    }
  }
  return 0;
}

int CReserve::ImportCandidates(const std::string& path) {
  // Names can only be recognised as duplicates once the existing list is in memory.
  if (!loaded) LoadReserve();
  duplicates = fresh = 0;
  CFileIO file;
  if (file.Open(path, ReadShared)) {
    file.ShowError();
    return 1;
  }
  // Taken once, so all records of one import carry the same time.
  const std::uint32_t started = static_cast<std::uint32_t>(Now());
  char line[kImportLineSize];
  std::string name;
  while (file.ReadLine(line, sizeof line, 1)) {
    if (!ExtractServerName(name, line)) continue;
    // Key 0 makes AddReserve check the name and assign the key.
    SERVER record = NewServerRecord(0, false);
    CopyField(record.Name, name);
    record.LastCheck = started;
    AddReserve(record, true);
  }
  // Read before the file is closed. Servers found before a read error are kept and saved all the
  // same.
  int failed = file.HasError();
  if (failed) file.ShowError();
  file.Close();
  MarkChanged();
  SaveReserve();
  // A later import may ask about the same names again.
  offered.clear();
  return failed;
}
