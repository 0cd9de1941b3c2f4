/*
 * Keeps the newsgroup records of the program in a fixed array whose slot 0 holds the defaults, and
 * the article stores opened for them in a cache. Construction registers the object for TheGroups()
 * and loads the file. Loading converts older data, which marks the table changed and so makes
 * Load() write it back. Later edits end in Changed(), which saves and then tells the listeners.
 * Readers wanting a group's working settings go through EffectiveProperties(), which merges the
 * group with slot 0 on every call. The store factory must be set before a store can be created.
 */
#include "servers/GroupTable.h"

#include <cstdio>
#include <cstring>

#include "foundation/Confirmations.h"
#include "foundation/Config.h"
#include "foundation/FileIO.h"
#include "foundation/Panic.h"
#include "foundation/Utils.h"
#include "servers/GroupSheet.h"

namespace {

const TableFileKind kGroupsKind = {"GROUPS", kGroupsSignature, kTableVersion, kTableVersion,
                                   sizeof(GROUPHDR), 2048, sizeof(GROUP), 2048, 1024, 1024};

// Set by the CGroups constructor and cleared by its destructor; it does not own the table.
CGroups* theGroups = nullptr;
// Not owned and never deleted here, so the factory must outlive every AcquireStore() call that may
// create a store.
ArticleStoreFactory* storeFactory = nullptr;

constexpr int kConfirmFromNeeded = 0x410023;
constexpr int kConfirmGroupTableFull = 0x410024;
constexpr int kConfirmDeleteGroup = 0x20020;
constexpr std::int32_t kFromListReserved = 30;

CONFIG* Config() { return TheConfig() ? &TheConfig()->Record() : nullptr; }
std::string FilesDir() { return TheConfig() ? TheConfig()->FilesDirectory() : std::string(); }

// The first non-empty of the configuration's 80-byte texts.
void CopyFirstNonEmpty(char (&field)[80], std::initializer_list<const char*> sources) {
  // When every source is empty the field stays as it was. BuildLegacyDefault() has zeroed the
  // record beforehand, so there it stays empty.
  for (const char* s : sources)
    if (s[0]) {
      // The length is capped at 80 because a text that fills its whole field has no terminating
      // zero.
      CopyField(field, std::string(s, strnlen(s, 80)));
      return;
    }
}

// An empty face name marks a font that was never set, as in a default record built from zeros by
// BuildLegacyDefault().
void FixFont(GROUPFONT& font) {
  if (!font.FaceName[0]) font = StandardFont();
}

// The header bits whose override bit lets a group keep its own choice.
constexpr std::uint32_t kHeaderBits[] = {kHdrDate,     kHdrMessageId,  kHdrReplyTo,      kHdrLines,
                                         kHdrOrganization, kHdrPath, kHdrApproved,     kHdrNoArchive,
                                         kHdrPostingHost,  kHdrCustom1, kHdrCustom2,   kHdrCustom3,
                                         kHdrFollowupTo,   kHdrFollowupPoster};

// Copies only the selected bits and leaves the others of the target alone: to 1100, from 0011,
// bits 0110 gives 1000 | 0010 = 1010.
void TakeBits(std::uint32_t& to, std::uint32_t from, std::uint32_t bits) { to = (to & ~bits) | (from & bits); }

}  // namespace

GROUPFONT StandardFont() {
  GROUPFONT f;
  // The font becomes part of records that are written to disk whole, so the fields not set below
  // and the bytes after the face name must have a defined value.
  std::memset(&f, 0, sizeof f);
  f.Height = 8;
  f.Weight = 600;
  f.PitchAndFamily = 2;
  std::strcpy(f.FaceName, "MS Sans Serif");
  return f;
}

void SetArticleStoreFactory(ArticleStoreFactory* factory) { storeFactory = factory; }
ArticleStoreFactory* GetArticleStoreFactory() { return storeFactory; }
CGroups* TheGroups() { return theGroups; }

// The string has one position per live server, in LiveServers() order. The letter advances for
// skipped servers too, so it identifies the position: with the first and third of three servers
// carrying the group and the second only checked, the result is "AxC". Carried wins over checked,
// and without a server table the column is empty.
std::string ServerColumn(std::uint32_t carried, std::uint32_t checked) {
  std::string column;
  if (!TheServers()) return column;
  char letter = 'A';
  for (const SERVER* s : TheServers()->LiveServers()) {
    column += (carried & s->Key) ? letter : (checked & s->Key) ? 'x' : '?';
    ++letter;
  }
  return column;
}

CGroups::CGroups() : table(kGroupsKind, *this) {
  dataPath = MakeDataPath(FilesDir(), "GROUPS.DAT");
  backupPath = MakeDataPath(FilesDir(), "GROUPS.BAK");
  table.SetPaths(dataPath, backupPath);
  // Registered before Load(), so TheGroups() already answers while the file is being read.
  theGroups = this;
  Load();
}

CGroups::~CGroups() {
  Save();
  CloseAllStores();
  // Cleared last, so TheGroups() still works while the stores close. The test keeps a table
  // constructed later registered.
  if (theGroups == this) theGroups = nullptr;
}

// ---- Loading and saving ---------------------------------------------------

void CGroups::ClearTable() {
  std::memset(&header, 0, sizeof header);
  std::memset(records, 0, sizeof records);
}

void CGroups::InitNewHeader() {
  header.signature = kGroupsSignature;
  header.version = kTableVersion;
  header.Count = 0;
  header.NextGroupNumber = 1;
  // A new table has nothing to convert. With these three bits set, a later load skips the
  // default-record and decode conversions and accepts the current block size.
  header.HeaderFlags = kGroupsHdrDefaultRecord | kGroupsHdrDecodeTaken | kGroupsHdrLargeBlocks;
  GROUP& d = records[0];
  std::memset(&d, 0, sizeof d);
  d.HeaderGenFlags = kHdrDate | kHdrMessageId | kHdrLines | kHdrPath;
  d.DecodeDirMode = 3;
  d.LongNameMode = HostAllowsLongFileNames() ? 3 : 1;
  d.CollisionMode = 3;
  d.ListFont = d.BodyFont = StandardFont();
}

int CGroups::TakeHeader(const TableLayout& layout) {
  // Bounds the loops in ReadRecords(): 22 groups and the default record exactly fill the 23
  // elements of records.
  if (header.Count > kMaxGroups) return HeaderRejected;
  // A file that says it has 2048-byte blocks but is too short for one is damaged.
  if (layout.older && (header.HeaderFlags & kGroupsHdrLargeBlocks)) return HeaderRejected;
  // A file without the large-blocks bit is first turned away with a request for the older layout.
  // When it comes back under that layout, the bit is set and the table marked changed, so Load()
  // saves it in the current block size.
  if (!(header.HeaderFlags & kGroupsHdrLargeBlocks)) {
    if (!layout.older) return ReadOlderLayout;
    header.HeaderFlags |= kGroupsHdrLargeBlocks;
    MarkChanged();
  }
  return HeaderAccepted;
}

void CGroups::BuildLegacyDefault() {
  GROUP& d = records[0];
  std::memset(&d, 0, sizeof d);
  if (const CONFIG* c = Config()) {
    // Each list runs from the legacy text to the general one, so a legacy value wins when both are
    // present.
    CopyFirstNonEmpty(d.FromAddress, {c->LegacyFrom, c->FullName, c->EmailAddress});
    CopyFirstNonEmpty(d.Organization, {c->LegacyOrganization, c->Organization});
    CopyFirstNonEmpty(d.ReplyTo, {c->LegacyReplyTo, c->ReplyTo});
    CopyFirstNonEmpty(d.SignatureFile, {c->LegacySignatureFile, c->SignatureFile});
  }
  header.HeaderFlags |= kGroupsHdrDefaultRecord;
  MarkChanged();
}

void CGroups::TakeLegacyDecodeBytes() {
  GROUP& d = records[0];
  if (const CONFIG* c = Config()) {
    // Fills the five adjacent mode bytes from DecodeDirMode to DecodeErrorMode in one copy. This
    // relies on their order in the packed GROUP, which the offset assertions in the header hold
    // fixed.
    std::memcpy(&d.DecodeDirMode, c->LegacyGroupBytes, 5);
    if (c->CommFlags & (1u << 23)) d.GroupFlags |= kGroupAutoDecode;
  }
  header.HeaderFlags |= kGroupsHdrDecodeTaken;
  MarkChanged();
}

void CGroups::TakeLegacyHeaders() {
  GROUP& d = records[0];
  const CONFIG* c = Config();
  if (!c) return;
  CopyField(d.CustomHeader1, FieldText(c->LegacyHeader1));
  CopyField(d.CustomHeader2, FieldText(c->LegacyHeader2));
  CopyField(d.CustomHeader3, FieldText(c->LegacyHeader3));
  const std::uint32_t p = c->PostingFlags;
  // Bits 25 to 31 have the same position in both words; five lower bits move. For example
  // 0x80002004 keeps bit 31, moves 13 to 23 and 2 to 21, and gives 0x80A00000.
  std::uint32_t flags = p & 0xFE000000u;
  static const struct {
    int from, to;
  } moves[] = {{13, 23}, {12, 22}, {2, 21}, {1, 20}, {0, 19}};
  for (const auto& m : moves)
    if (p & (1u << m.from)) flags |= 1u << m.to;
  // Replaces the whole word, so the override bits in its lower half end up clear.
  d.HeaderGenFlags = flags;
  MarkChanged();
}

// The default record comes first in the file, followed by the groups. The conversions of the
// default record run after it has been read or built, because they overwrite parts of it. Any
// failed block read returns 1.
int CGroups::ReadRecords(CFileIO& file, const TableLayout& layout) {
  const int block = layout.recordBlockSize;
  if (header.HeaderFlags & kGroupsHdrDefaultRecord) {
    if (TableFile::ReadBlock(file, &records[0], sizeof(GROUP), block)) return 1;
  } else {
    // Such a file holds no default record, so no block is read here and the next one belongs to
    // group 1.
    BuildLegacyDefault();
  }
  if (!(header.HeaderFlags & kGroupsHdrDecodeTaken)) TakeLegacyDecodeBytes();
  if (layout.older) TakeLegacyHeaders();
  // Lookups find the defaults by number 0, whatever the file had in this place.
  records[0].Number = 0;
  for (std::uint32_t i = 1; i <= header.Count; ++i)
    if (TableFile::ReadBlock(file, &records[i], sizeof(GROUP), block)) return 1;
  for (std::uint32_t i = 0; i <= header.Count; ++i) {
    GROUP& g = records[i];
    // The last of the 128 bytes is forced to zero, which limits a name to 127 characters and lets
    // it be read as a C string.
    g.Name[sizeof g.Name - 1] = 0;
    FixFont(g.ListFont);
    FixFont(g.BodyFont);
  }
  return 0;
}

int CGroups::WriteRecords(CFileIO& file, const TableFileKind& kind) {
  for (std::uint32_t i = 0; i <= header.Count; ++i)
    if (TableFile::WriteBlock(file, &records[i], kind.recordSize, kind.recordBlockSize)) return 1;
  return 0;
}

int CGroups::Load() {
  int failed = table.Load();
  // A conversion during loading sets the dirty bit, and the converted table is written at once.
  // The return value still reports the load, not this save.
  if (IsChanged()) Save();
  return failed;
}

int CGroups::Save() { return table.Save(); }

// The mark must come first because Save() writes only a changed table. Listeners run last and see
// the finished state.
void CGroups::Changed() {
  MarkChanged();
  Save();
  changeListeners.Notify();
}

// ---- Access ------------------------------------------------------------------

GROUP* CGroups::GroupAt(int slot) {
  return slot >= 0 && slot <= static_cast<int>(header.Count) ? &records[slot] : nullptr;
}

// Searches slot 0 as well, so number 0 yields the default record. Slots move when a group is
// deleted; numbers do not, so keep numbers rather than slots or GROUP pointers across changes.
int CGroups::SlotOfGroup(std::int32_t number) const {
  for (std::uint32_t i = 0; i <= header.Count; ++i)
    if (records[i].Number == number) return static_cast<int>(i);
  return -1;
}

// An unknown number gives slot -1, which GroupAt() turns into null.
GROUP* CGroups::FindGroup(std::int32_t number) { return GroupAt(SlotOfGroup(number)); }

std::unique_ptr<GROUP> CGroups::EffectiveProperties(std::int32_t number, bool requireFrom) {
  auto copy = std::unique_ptr<GROUP>(new (std::nothrow) GROUP);
  if (!copy) {
    Panic("Groups", __LINE__, PanicWarning, 70006, 0);
    return nullptr;
  }
  std::memset(copy.get(), 0, sizeof(GROUP));
  if (const GROUP* g = FindGroup(number)) *copy = *g;
  GROUP& e = *copy;
  const GROUP& d = records[0];
  // Taken before the merging starts, so every test below sees the group's own override bits.
  const std::uint32_t own = e.GroupFlags;
  if (!(own & kGroupOwnListFont)) e.ListFont = d.ListFont;
  // Uses the list font settled on the line above, so these two lines must stay in this order.
  if (!(own & kGroupOwnBodyFont)) e.BodyFont = e.ListFont;
  if (!(own & kGroupOwnFrom)) std::memcpy(e.FromAddress, d.FromAddress, sizeof e.FromAddress);
  if (!(own & kGroupOwnPosterName)) std::memcpy(e.PosterName, d.PosterName, sizeof e.PosterName);
  if (!(own & kGroupOwnOrganization)) std::memcpy(e.Organization, d.Organization, sizeof e.Organization);
  if (!(own & kGroupOwnReplyTo)) std::memcpy(e.ReplyTo, d.ReplyTo, sizeof e.ReplyTo);
  if (!(own & kGroupOwnFollowupTo)) std::memcpy(e.FollowupTo, d.FollowupTo, sizeof e.FollowupTo);
  if (!(own & kGroupOwnSignature)) std::memcpy(e.SignatureFile, d.SignatureFile, sizeof e.SignatureFile);
  // The limits and the flags that switch them on are inherited together; taking only one would
  // pair a group's limit with the default's switch.
  if (!(own & kGroupOwnPostSize)) {
    e.MaxLines = d.MaxLines;
    e.MinLines = d.MinLines;
    TakeBits(e.GroupFlags, d.GroupFlags, kGroupKillMaxLines | kGroupKillMinLines);
  }
  if (!(own & kGroupOwnExpiry)) {
    e.ExpireDeletedDays = d.ExpireDeletedDays;
    e.ExpireUnreadDays = d.ExpireUnreadDays;
    e.ExpireReadDays = d.ExpireReadDays;
  }
  if (!(own & kGroupOwnSpew)) {
    e.SpewLines1 = d.SpewLines1;
    e.SpewLines2 = d.SpewLines2;
    e.SpewLines3 = d.SpewLines3;
    e.SpewParts1 = d.SpewParts1;
    e.SpewParts2 = d.SpewParts2;
    e.SpewParts3 = d.SpewParts3;
    TakeBits(e.GroupFlags, d.GroupFlags, kGroupKillSpew1 | kGroupKillSpew2 | kGroupKillSpew3);
  }
  if (!(own & kGroupOwnDecode)) {
    TakeBits(e.GroupFlags, d.GroupFlags, kGroupAutoDecode);
    std::memcpy(&e.DecodeDirMode, &d.DecodeDirMode, 5);
  }
  // Each header bit has its override bit 16 places lower: bit 31 is taken from the defaults unless
  // bit 15 is set.
  for (std::uint32_t bit : kHeaderBits)
    if (!(e.HeaderGenFlags & OverrideOf(bit))) TakeBits(e.HeaderGenFlags, d.HeaderGenFlags, bit);
  if (!(e.HeaderGenFlags & OverrideOf(kHdrCustom1))) std::memcpy(e.CustomHeader1, d.CustomHeader1, 64);
  if (!(e.HeaderGenFlags & OverrideOf(kHdrCustom2))) std::memcpy(e.CustomHeader2, d.CustomHeader2, 64);
  if (!(e.HeaderGenFlags & OverrideOf(kHdrCustom3))) std::memcpy(e.CustomHeader3, d.CustomHeader3, 64);

  if (requireFrom && !e.FromAddress[0]) {
    CConfirm::Ask(kConfirmFromNeeded);
    // The sheet edits a copy, so cancelling leaves the table untouched. StoreGroup() calls back
    // into this method with requireFrom false, which keeps the prompt from recurring.
    GROUP defaults = records[0];
    if (EditGroupSheet(defaults, kSheetDefault) == 1) StoreGroup(defaults);
    // The merge above ran before the sheet, so the address is fetched again from the stored
    // defaults.
    if (!(own & kGroupOwnFrom)) std::memcpy(e.FromAddress, records[0].FromAddress, sizeof e.FromAddress);
    if (!e.FromAddress[0]) return nullptr;
  }
  return copy;
}

// ---- Adding, storing, subscribing, deleting -----------------------------------

std::unique_ptr<GROUP> CGroups::NewGroupRecord() {
  if (header.Count >= kMaxGroups) {
    CConfirm::Ask(kConfirmGroupTableFull);
    return nullptr;
  }
  // Number 0 means the defaults themselves, so a new group starts with their settings.
  auto g = EffectiveProperties(0, false);
  if (!g) return nullptr;
  // Only provisional: AppendNewGroup() assigns the final number when the record enters the table.
  g->Number = header.NextGroupNumber;
  g->GroupFlags |= kGroupSubscribed | kGroupManual;
  g->GetHeadersMask = TheServers() ? TheServers()->HeadersMask() : ~kReserveBit;
  g->DaysMask = 0x7FFFFFFF;
  g->ExpireDeletedDays = 10;
  g->ExpireUnreadDays = 10;
  for (auto& every : g->Every) every = 1;
  return g;
}

int CGroups::AppendNewGroup(const GROUP& record) {
  if (header.Count >= kMaxGroups) {
    CConfirm::Ask(kConfirmGroupTableFull);
    return -1;
  }
  // A number taken from the list of all groups is never handed out again.
  while (header.NextGroupNumber <= 0 || SlotOfGroup(header.NextGroupNumber) >= 0) ++header.NextGroupNumber;
  // Slot 0 is the default record, so the new count is also the new slot: with 4 groups, the fifth
  // goes to slot 5.
  int slot = static_cast<int>(++header.Count);
  records[slot] = record;
  records[slot].Number = header.NextGroupNumber++;
  records[slot].Name[sizeof records[slot].Name - 1] = 0;
  Changed();
  return slot;
}

int CGroups::AddGroup() {
  auto g = NewGroupRecord();
  if (!g) return 0;
  if (EditGroupSheet(*g, kSheetNew) != 1) return 0;
  return AppendNewGroup(*g) > 0 ? 1 : 0;
}

int CGroups::StoreGroup(const GROUP& record) {
  int slot = SlotOfGroup(record.Number);
  if (slot < 0) return 1;
  auto autoDecode = [this](std::int32_t number) {
    auto e = EffectiveProperties(number, false);
    return e && (e->GroupFlags & kGroupAutoDecode);
  };
  // The effective setting is read before the record is replaced, since it may come from the
  // defaults. A group that gets its own decode settings with the same auto-decode value as the
  // defaults therefore sends no notice to its store.
  bool before = autoDecode(record.Number);
  records[slot] = record;
  records[slot].Name[sizeof records[slot].Name - 1] = 0;
  Changed();
  // The open stores follow the new setting (all of them for the defaults).
  if (record.Number == 0 || autoDecode(record.Number) != before) AutoDecodeChanged(record.Number);
  return 0;
}

int CGroups::SubscribeFromList(std::int32_t number, const std::string& name,
                               const std::string& serverLetters, bool subscribe) {
  if (number <= 0 || SlotOfGroup(number) >= 0) return 0;
  if (header.Count >= kMaxGroups) {
    CConfirm::Ask(kConfirmGroupTableFull);
    return 0;
  }
  // Starts from zeros, so no override bit is set and EffectiveProperties() supplies the
  // inheritable settings from the defaults.
  GROUP& g = records[++header.Count];
  std::memset(&g, 0, sizeof g);
  g.Number = number;
  CopyField(g.Name, name);
  if (subscribe) g.GroupFlags = kGroupSubscribed;
  g.Reserved404 = kFromListReserved;
  if (TheServers()) {
    std::size_t i = 0;
    for (const SERVER* s : TheServers()->LiveServers()) {
      // A string shorter than the server list counts as '?' for the rest. "Ax?" marks the first
      // server checked and carried, the second only checked and the third neither.
      char c = i < serverLetters.size() ? serverLetters[i] : '?';
      // Advanced before the continue, so letters and servers stay in step.
      ++i;
      if (c == '?') continue;
      g.CheckedMask |= s->Key;
      if (c != 'x') g.CarriedMask |= s->Key;
    }
  }
  // Headers come from the servers known to carry it, else from every server
  // that may list posts, as for a group added by hand.
  const std::uint32_t mayList = TheServers() ? TheServers()->HeadersMask() : ~kReserveBit;
  // With carried 0x5 and mayList 0x3 the result is 0x1; with nothing carried it is 0x3.
  g.GetHeadersMask = (g.CarriedMask ? g.CarriedMask : ~0u) & mayList;
  Changed();
  return 1;
}

int CGroups::DeleteGroup(std::int32_t number) {
  int slot = SlotOfGroup(number);
  // Refuses the default record in slot 0 as well as unknown numbers.
  if (slot <= 0) return 0;
  ArticleStore* store = AcquireStore(number, true, false);
  if (!store) {
    Panic("Groups", __LINE__, PanicWarning, 70007, 1, number);
    return 0;
  }
  // Releasing only lowers the use count. The entry stays in the cache, so the pointer remains
  // valid until DropCacheEntry() below, also when the user declines.
  ReleaseStore(number);
  std::string name = FieldText(records[slot].Name);
  CConfirm::SetTexts(name.c_str(), nullptr);
  if (CConfirm::Ask(kConfirmDeleteGroup) != 1) return 0;
  if (store->DeleteArticleData() != 0) return 0;
  store->Close();
  // Destroys the store, so it has to be closed first and must not be used afterwards.
  DropCacheEntry(number);
  // Closes the gap so that slots 1 to Count stay in use without holes. Deleting slot 3 of 5 moves
  // 4 to 3 and 5 to 4, then slot 5 is zeroed.
  for (std::uint32_t i = static_cast<std::uint32_t>(slot); i < header.Count; ++i) records[i] = records[i + 1];
  std::memset(&records[header.Count], 0, sizeof(GROUP));
  --header.Count;
  Changed();
  return 1;
}

// ---- Per-server state --------------------------------------------------------

void CGroups::RecordGroupCheck(std::int32_t number, std::uint32_t key, std::int32_t highest,
                               std::int32_t total) {
  int slot = KeySlot(key);
  // The default record has no server state to record, so number 0 is ignored, as are unknown
  // groups and keys without a slot.
  GROUP* g = number > 0 ? FindGroup(number) : nullptr;
  if (!g || slot < 0) return;
  // A highest of 0 keeps the earlier position and carried bit; the check itself, its time and the
  // total are still recorded.
  if (highest != 0) {
    g->HighestRead[slot] = highest;
    g->CarriedMask |= key;
  }
  g->CheckedMask |= key;
  g->LastChecked[slot] = static_cast<std::uint32_t>(Now());
  g->TotalPosts[slot] = total;
  Changed();
}

void CGroups::ResetServerState(std::uint32_t key, int getHeaders, int reset) {
  const int slot = KeySlot(key);
  // Begins at slot 0, so the default record changes too and groups created from it later start
  // with the new state.
  for (std::uint32_t i = 0; i <= header.Count; ++i) {
    GROUP& g = records[i];
    if (getHeaders == 1) g.GetHeadersMask &= ~key;
    if (getHeaders == 2) g.GetHeadersMask |= key;
    if (reset) {
      g.CarriedMask &= ~key;
      g.CheckedMask &= ~key;
      g.DaysMask |= key;
      // The masks work with the key alone, but the arrays need an index; a key without a slot has
      // only its mask bits reset.
      if (slot >= 0) {
        g.HighestRead[slot] = 0;
        g.LastChecked[slot] = 0;
        g.TotalPosts[slot] = 0;
        g.Every[slot] = 1;
      }
    }
  }
  Changed();
}

// ---- Article-store cache -------------------------------------------------------

ArticleStore* CGroups::AcquireStore(std::int32_t number, bool create, bool windowOpen) {
  for (auto& e : cache)
    if (e.number == number) {
      ++e.useCount;
      // A later call with windowOpen false does not clear the mark.
      if (windowOpen) e.windowOpen = true;
      return e.store.get();
    }
  if (!create) return nullptr;
  if (cache.size() >= static_cast<std::size_t>(kMaxGroups)) {
    Panic("Groups", __LINE__, PanicWarning, 70003, 1, static_cast<std::int32_t>(cache.size()));
    return nullptr;
  }
  std::unique_ptr<ArticleStore> store = storeFactory ? storeFactory->CreateStore(number) : nullptr;
  if (!store) {
    Panic("Groups", __LINE__, PanicWarning, 70004, 1, number);
    return nullptr;
  }
  cache.push_back({number, std::move(store), 1, windowOpen});
  return cache.back().store.get();
}

// Never destroys a store, even at use count zero; returns 0 when there was no use to give back.
int CGroups::ReleaseStore(std::int32_t number) {
  for (auto& e : cache)
    if (e.number == number && e.useCount > 0) {
      --e.useCount;
      return 1;
    }
  return 0;
}

void CGroups::DropCacheEntry(std::int32_t number) {
  for (auto it = cache.begin(); it != cache.end(); ++it)
    if (it->number == number) {
      cache.erase(it);
      return;
    }
}

void CGroups::AutoDecodeChanged(std::int32_t number) {
  for (auto& e : cache) {
    if (number != 0 && e.number != number) continue;
    // Computed per store, because a change of the defaults reaches only groups without their own
    // decode settings.
    auto effective = EffectiveProperties(e.number, false);
    if (effective) e.store->AutoDecodeChanged((effective->GroupFlags & kGroupAutoDecode) != 0);
  }
}

void CGroups::CloseAllStores() {
  for (auto& e : cache) e.store->Close();
  cache.clear();
}

// ---- The list ------------------------------------------------------------------

std::string CGroups::ListLine(const GROUP& g) const {
  char number[32];
  std::snprintf(number, sizeof number, "%8ld\t", static_cast<long>(g.Number));
  std::string flags;
  if (g.GroupFlags & kGroupSubscribed) flags += 'S';
  if (g.GroupFlags & kGroupManual) flags += 'M';
  if (g.GroupFlags & kGroupGetHeaders) flags += 'H';
  return number + ServerColumn(g.CarriedMask, g.CheckedMask) + "\t" + flags + "\t" + FieldText(g.Name);
}

std::vector<int> CGroups::TabStops(int w) const {
  int n = TheServers() ? TheServers()->CountServers(false) : 0;
  // The server column is at least 8 digits wide and grows from 7 servers on, with one digit to
  // spare. With 3 servers and width 6 the stops are 54, 108, 138, 258 and 378; with 10 servers a
  // is 11 and the second becomes 126.
  int a = n >= 7 ? n + 1 : 8;
  return {9 * w, (a + 10) * w, (a + 15) * w, (a + 35) * w, (a + 55) * w};
}
