/*
 * Holds the server records in memory, with each server's security in a parallel array under the
 * same slot, and moves both to and from the table file. Edits end in Changed(), which marks the
 * table, saves it and then tells the listeners. Keys are given out from bit 30 downwards as slots
 * are appended, and deletion only sets a flag, so the other servers keep their slots and keys.
 * Passwords stay readable in records; saving works on diskCopies, which hold the protected form
 * just for the duration of the write.
 */
#include "servers/ServerTable.h"

#include <cstring>

#include "foundation/Confirmations.h"
#include "foundation/Config.h"
#include "foundation/FileIO.h"
#include "foundation/Panic.h"
#include "foundation/Utils.h"
#include "servers/GroupTable.h"
#include "servers/ReserveServers.h"

namespace {

// A record block holds the record and, at kSecurityBlockOffset, its security.
const TableFileKind kServersKind = {"SERVERS", kServersSignature, kTableVersion, kTableVersion, sizeof(SERVHDR),
                                    1024, kSecurityBlockOffset + static_cast<int>(sizeof(SERVERSECURITY)), 1024};
const SERVERSECURITY kNoSecurity{};

CServers* theServers = nullptr;

constexpr int kConfirmTableFull = 0x410012;
constexpr int kMaxServers = 31;  // one key per bit below bit 31

bool SingleBit(std::uint32_t v) { return v && !(v & (v - 1)); }

std::string FilesDir() { return TheConfig() ? TheConfig()->FilesDirectory() : std::string(); }

}  // namespace

CServers* TheServers() { return theServers; }

// The paths must be set before Load(), which reads the file and may write it again at once.
CServers::CServers() : table(kServersKind, *this) {
  dataPath = MakeDataPath(FilesDir(), "SERVERS.DAT");
  backupPath = MakeDataPath(FilesDir(), "SERVERS.BAK");
  table.SetPaths(dataPath, backupPath);
  theServers = this;
  Load();
}

CServers::~CServers() {
  Save();
  if (theServers == this) theServers = nullptr;
}

// clearPasswordSeen is reset with the data it describes, so a finding from an earlier read does
// not carry over.
void CServers::ClearTable() {
  std::memset(&header, 0, sizeof header);
  std::memset(records, 0, sizeof records);
  std::memset(security, 0, sizeof security);
  clearPasswordSeen = false;
}

void CServers::InitNewHeader() {
  header.signature = kServersSignature;
  header.version = kTableVersion;
  header.Count = 0;
  header.NextKey = kFirstKey;
  header.HeaderFlags = kFirstKey;
}

int CServers::TakeHeader(const TableLayout&) {
  // A count or key that no table of ours can have means the file is not one.
  if (header.Count > kMaxServers) return HeaderRejected;
  // Zero passes, as it means that all keys are given out. 0x60000000 fails because it has two
  // bits, 0x80000000 because it lies above kFirstKey.
  if (header.NextKey && (!SingleBit(header.NextKey) || header.NextKey > kFirstKey)) return HeaderRejected;
  return HeaderAccepted;
}

int CServers::RecordCount() { return static_cast<int>(header.Count); }

int CServers::TakeRecord(int index, const void* record, int blockSize) {
  if (index >= kServerSlots) return 1;
  SERVER& s = records[index];
  std::memcpy(&s, record, sizeof s);
  // The security part ends at byte 548 (512 + 36). A shorter block does not reach it, and the
  // slot's entry is left as it was.
  if (blockSize >= kSecurityBlockOffset + static_cast<int>(sizeof(SERVERSECURITY)))
    std::memcpy(&security[index], static_cast<const std::uint8_t*>(record) + kSecurityBlockOffset,
                sizeof(SERVERSECURITY));
  s.Name[sizeof s.Name - 1] = 0;
  // A record without the upgrade bit gets its ProxyMode derived: SOCKS5 if the connect bit or a
  // proxy host is set, otherwise none. The bit makes this happen once, and MarkChanged() lets
  // Load() write the result back.
  if (!(s.ProxyFlags & kProxyUpgraded)) {
    s.ProxyFlags |= kProxyUpgraded;
    s.ProxyMode = (s.ProxyFlags & kProxyConnect) || s.ProxyHost[0] ? 1 : 0;
    MarkChanged();
  }
  if (passwords.Loaded(s)) clearPasswordSeen = true;
  return 0;
}

// Points into diskCopies, which hold records only while Save() is running; before and after that
// they are zero.
const void* CServers::SavedRecord(int index) {
  return index < kServerSlots ? &diskCopies[index] : nullptr;
}

int CServers::Load() {
  int failed = table.Load();
  passwords.BackupRefersTo(backupPath);
  // A clear password does not mark the table by itself, and Save() returns early on an unmarked
  // table, hence the MarkChanged() before each save here.
  if (IsChanged() || clearPasswordSeen) {
    bool protectBackup = clearPasswordSeen;
    MarkChanged();
    Save();
    // The backup is the file just replaced, which held a password in the clear.
    if (protectBackup) {
      MarkChanged();
      Save();
    }
  }
  return failed;
}

int CServers::Save() {
  if (!IsChanged()) return 0;
  int count = static_cast<int>(header.Count);
  for (int i = 0; i < count && i < kServerSlots; ++i) {
    diskCopies[i].server = records[i];
    diskCopies[i].security = security[i];
    // Only the copy is protected. Doing this on records would replace the clear passwords that the
    // running program uses.
    passwords.Protect(diskCopies[i].server);
  }
  int failed = table.Save();
  if (failed)
    passwords.SaveFailed();
  else
    passwords.Saved();
  // Wipes the copies whether or not the write succeeded; the next Save() fills them again.
  std::memset(diskCopies, 0, sizeof diskCopies);
  return failed;
}

void CServers::Changed() {
  MarkChanged();
  Save();
  changeListeners.Notify();
}

int CServers::CountServers(bool includeDeleted) const {
  if (includeDeleted) return static_cast<int>(header.Count);
  int n = 0;
  for (std::uint32_t i = 0; i < header.Count; ++i)
    if (!(records[i].Flags & kServerDeleted)) ++n;
  return n;
}

// n counts down over the records that qualify. With slots live, deleted, live, n = 1 gives slot 2
// without deleted records and slot 1 with them.
SERVER* CServers::ServerAt(int n, bool includeDeleted) {
  if (n < 0) return nullptr;
  for (std::uint32_t i = 0; i < header.Count; ++i) {
    if (!includeDeleted && (records[i].Flags & kServerDeleted)) continue;
    if (n-- == 0) return &records[i];
  }
  return nullptr;
}

// Deleted servers are found too, so callers must test the flag. Changes made through a reserve
// server's pointer touch only reserveCopy and are not saved.
SERVER* CServers::FindServer(std::uint32_t key) {
  if (IsReserveKey(key)) {
    auto copy = FindReserve(key, true, false);
    if (!copy) return nullptr;
    reserveCopy = *copy;
    return &reserveCopy;
  }
  int slot = SlotOfKey(key);
  return slot < 0 ? nullptr : &records[slot];
}

const SERVERSECURITY& CServers::SecurityOf(std::uint32_t key) const {
  int slot = IsReserveKey(key) ? -1 : SlotOfKey(key);
  return slot < 0 ? kNoSecurity : security[slot];
}

bool CServers::SetSecurity(std::uint32_t key, const SERVERSECURITY& value) {
  int slot = IsReserveKey(key) ? -1 : SlotOfKey(key);
  if (slot < 0) return false;
  // Unchanged settings are not saved again, so the backup stays the previous generation.
  if (std::memcmp(&security[slot], &value, sizeof value) == 0) return true;
  security[slot] = value;
  Changed();
  return true;
}

// Compares the whole key, so a mask of several servers finds nothing. Zero is refused before the
// search.
int CServers::SlotOfKey(std::uint32_t key) const {
  if (!key) return -1;
  for (std::uint32_t i = 0; i < header.Count; ++i)
    if (records[i].Key == key) return static_cast<int>(i);
  return -1;
}

// For 0x30000000 the result is 0x20000000. A mask with the reserve bit gives 0, whatever its other
// bits are.
std::uint32_t CServers::HighestKeyBit(std::uint32_t mask) {
  if (mask & kReserveBit) return 0;
  for (std::uint32_t bit = kFirstKey; bit; bit >>= 1)
    if (mask & bit) return bit;
  return 0;
}

std::uint32_t CServers::GetServerFlags(std::uint32_t key) {
  SERVER* s = FindServer(key);
  if (!s) {
    Panic("Servers", __LINE__, PanicWarning, 140005, 1, static_cast<std::int32_t>(key));
    return 0;
  }
  return s->Flags;
}

int CServers::GetServerSessions(std::uint32_t key) {
  SERVER* s = FindServer(key);
  if (!s) {
    Panic("Servers", __LINE__, PanicWarning, 140006, 1, static_cast<std::int32_t>(key));
    return 0;
  }
  return s->Sessions;
}

void CServers::RecordLookup(std::uint32_t key, std::uint32_t address) {
  int slot = SlotOfKey(key);
  if (slot < 0) {
    Panic("Servers", __LINE__, PanicWarning, 140003, 1, static_cast<std::int32_t>(key));
    return;
  }
  SERVER& record = records[slot];
  const std::uint32_t now = static_cast<std::uint32_t>(Now());
  // The sessions of a connect burst record the same: one save serves them all.
  if (record.Address == address && record.LastConnect == now && record.LastLookup == now) return;
  record.Address = address;
  record.LastConnect = record.LastLookup = now;
  Changed();
}

int CServers::AddServer(const SERVER& record) {
  int slot = -1;
  std::uint32_t key = 0;
  // The first server gets slot 0 and key 0x40000000, leaving NextKey at 0x20000000. The 31st gets
  // slot 30 and key 1, and the shift then leaves NextKey at 0, which sends later calls to the
  // search for a deleted slot.
  if (header.NextKey && header.Count < kServerSlots) {
    slot = static_cast<int>(header.Count);
    key = header.NextKey;
    ++header.Count;
    header.NextKey >>= 1;
  } else {
    for (std::uint32_t i = 0; i < header.Count && i < kMaxServers; ++i)
      if (records[i].Flags & kServerDeleted) {
        slot = static_cast<int>(i);
        // This is the key the slot was given when first appended, so slot and key keep matching
        // after reuse.
        key = kFirstKey >> i;
        break;
      }
  }
  if (slot < 0) {
    CConfirm::Ask(kConfirmTableFull);
    return -1;
  }
  records[slot] = record;
  // Whatever key the caller's record carries is overridden. The security is cleared as well, or a
  // reused slot would pass on the deleted server's TLS mode and pin.
  records[slot].Key = key;
  security[slot] = {};
  Changed();
  // A reused key may still have group state from its former server. The first 1 equals
  // ResetGroupsModel::kNo, the second resets the highest read.
  if (CGroups* groups = TheGroups()) groups->ResetServerState(key, 1, 1);
  return slot;
}

int CServers::DeleteServer(std::uint32_t key) {
  int slot = SlotOfKey(key);
  if (slot < 0) return 1;
  records[slot].Flags |= kServerDeleted;
  Changed();
  if (CGroups* groups = TheGroups()) groups->ResetServerState(key, 0, 1);
  return 0;
}

// The whole record is overwritten, flags included, so callers should start from a current copy.
// The slot's security is not touched.
int CServers::ReplaceServer(const SERVER& record) {
  int slot = SlotOfKey(record.Key);
  if (slot < 0) return 1;
  records[slot] = record;
  Changed();
  return 0;
}

std::uint32_t CServers::DeletedMask() const {
  std::uint32_t mask = 0;
  for (std::uint32_t i = 0; i < header.Count; ++i)
    if (records[i].Flags & kServerDeleted) mask |= records[i].Key;
  return mask;
}

// Testing both bits in one comparison demands that posting is set and deleted is clear.
std::uint32_t CServers::PostingMask() const {
  std::uint32_t mask = 0;
  for (std::uint32_t i = 0; i < header.Count; ++i)
    if ((records[i].Flags & (kServerPostHere | kServerDeleted)) == kServerPostHere) mask |= records[i].Key;
  return mask;
}

// Built by exclusion, so keys of deleted servers and keys not yet given out are included. If only
// 0x40000000 is barred, the result is 0x3FFFFFFF.
std::uint32_t CServers::HeadersMask() const {
  std::uint32_t barred = 0;
  for (std::uint32_t i = 0; i < header.Count; ++i)
    if (records[i].Flags & kServerNoHeaders) barred |= records[i].Key;
  return ~kReserveBit & ~barred;
}

std::uint32_t CServers::DeactivatedMask() const {
  std::uint32_t mask = 0;
  for (std::uint32_t i = 0; i < header.Count; ++i)
    if (records[i].Flags & kServerDeactivated) mask |= records[i].Key;
  return mask;
}

std::uint32_t CServers::LiveMask() const {
  std::uint32_t mask = 0;
  for (std::uint32_t i = 0; i < header.Count; ++i)
    if (!(records[i].Flags & kServerDeleted)) mask |= records[i].Key;
  return mask;
}

// The pointers lead into records, so later edits show through them, but the list itself does not
// follow additions or deletions. After a deleted slot, a position in the list is no longer the
// slot number.
std::vector<const SERVER*> CServers::LiveServers() const {
  std::vector<const SERVER*> live;
  for (std::uint32_t i = 0; i < header.Count; ++i)
    if (!(records[i].Flags & kServerDeleted)) live.push_back(&records[i]);
  return live;
}
