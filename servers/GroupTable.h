#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ChangeListeners.h"
#include "servers/ServerTable.h"

// The group table: up to 22 subscribed groups plus the default record
// (number 0) in GROUPS.DAT, each with its state on every server, and the
// cache of open article stores.

#pragma pack(push, 1)

struct GROUPHDR {
  std::uint32_t signature;  // 0xFADEC0D0
  std::uint32_t version;    // 256
  std::uint32_t Count;      // groups, the default record not counted
  std::int32_t NextGroupNumber;
  std::uint32_t HeaderFlags;  // kGroupsHdr* bits below
};

// A logical font as the lists store it.
struct GROUPFONT {
  std::int32_t Height;
  std::int32_t Width;
  std::int32_t Escapement;
  std::int32_t Orientation;
  std::int32_t Weight;
  std::uint8_t Italic;
  std::uint8_t Underline;
  std::uint8_t StrikeOut;
  std::uint8_t CharSet;
  std::uint8_t OutPrecision;
  std::uint8_t ClipPrecision;
  std::uint8_t Quality;
  std::uint8_t PitchAndFamily;
  char FaceName[32];
};

struct GROUP {
  std::int32_t Number;
  char Name[128];
  std::uint32_t CarriedMask;
  std::uint32_t CheckedMask;
  std::int32_t HighestRead[32];
  std::uint32_t GetHeadersMask;
  std::int32_t Every[32];
  std::uint32_t DaysMask;
  std::int32_t Reserved404;  // 30 when subscribed from the list of all groups
  std::uint32_t LastChecked[32];
  std::int32_t Reserved536;
  std::uint32_t GroupFlags;  // kGroup* bits below
  std::int32_t ExpireDeletedDays;
  std::int32_t ExpireUnreadDays;
  std::int32_t ExpireReadDays;
  char FromAddress[80];
  char Organization[80];
  char ReplyTo[80];
  char SignatureFile[80];
  std::int32_t MaxLines;
  std::int32_t MinLines;
  std::int32_t SpewLines1;
  std::int32_t SpewLines2;
  std::int32_t SpewLines3;
  std::int32_t SpewParts1;
  std::int32_t SpewParts2;
  std::int32_t SpewParts3;
  std::uint8_t DecodeDirMode;
  std::uint8_t LongNameMode;
  std::uint8_t CollisionMode;
  std::uint8_t AfterDecodeMode;
  std::uint8_t DecodeErrorMode;
  std::uint8_t Reserved913[3];
  std::uint32_t HeaderGenFlags;  // kHdr* bits below
  char CustomHeader1[64];
  char CustomHeader2[64];
  char CustomHeader3[64];
  char FollowupTo[80];
  char PosterName[80];
  std::int32_t TotalPosts[32];
  GROUPFONT ListFont;
  GROUPFONT BodyFont;
};

#pragma pack(pop)

static_assert(sizeof(GROUPHDR) == 20);
static_assert(offsetof(GROUPHDR, Count) == 8);
static_assert(offsetof(GROUPHDR, NextGroupNumber) == 12);
static_assert(offsetof(GROUPHDR, HeaderFlags) == 16);
static_assert(sizeof(GROUPFONT) == 60);
static_assert(offsetof(GROUPFONT, Italic) == 20);
static_assert(offsetof(GROUPFONT, PitchAndFamily) == 27);
static_assert(offsetof(GROUPFONT, FaceName) == 28);
static_assert(sizeof(GROUP) == 1520);
static_assert(offsetof(GROUP, Name) == 4);
static_assert(offsetof(GROUP, CarriedMask) == 132);
static_assert(offsetof(GROUP, CheckedMask) == 136);
static_assert(offsetof(GROUP, HighestRead) == 140);
static_assert(offsetof(GROUP, GetHeadersMask) == 268);
static_assert(offsetof(GROUP, Every) == 272);
static_assert(offsetof(GROUP, DaysMask) == 400);
static_assert(offsetof(GROUP, Reserved404) == 404);
static_assert(offsetof(GROUP, LastChecked) == 408);
static_assert(offsetof(GROUP, Reserved536) == 536);
static_assert(offsetof(GROUP, GroupFlags) == 540);
static_assert(offsetof(GROUP, ExpireDeletedDays) == 544);
static_assert(offsetof(GROUP, ExpireUnreadDays) == 548);
static_assert(offsetof(GROUP, ExpireReadDays) == 552);
static_assert(offsetof(GROUP, FromAddress) == 556);
static_assert(offsetof(GROUP, Organization) == 636);
static_assert(offsetof(GROUP, ReplyTo) == 716);
static_assert(offsetof(GROUP, SignatureFile) == 796);
static_assert(offsetof(GROUP, MaxLines) == 876);
static_assert(offsetof(GROUP, MinLines) == 880);
static_assert(offsetof(GROUP, SpewLines1) == 884);
static_assert(offsetof(GROUP, SpewLines2) == 888);
static_assert(offsetof(GROUP, SpewLines3) == 892);
static_assert(offsetof(GROUP, SpewParts1) == 896);
static_assert(offsetof(GROUP, SpewParts2) == 900);
static_assert(offsetof(GROUP, SpewParts3) == 904);
static_assert(offsetof(GROUP, DecodeDirMode) == 908);
static_assert(offsetof(GROUP, LongNameMode) == 909);
static_assert(offsetof(GROUP, CollisionMode) == 910);
static_assert(offsetof(GROUP, AfterDecodeMode) == 911);
static_assert(offsetof(GROUP, DecodeErrorMode) == 912);
static_assert(offsetof(GROUP, HeaderGenFlags) == 916);
static_assert(offsetof(GROUP, CustomHeader1) == 920);
static_assert(offsetof(GROUP, CustomHeader2) == 984);
static_assert(offsetof(GROUP, CustomHeader3) == 1048);
static_assert(offsetof(GROUP, FollowupTo) == 1112);
static_assert(offsetof(GROUP, PosterName) == 1192);
static_assert(offsetof(GROUP, TotalPosts) == 1272);
static_assert(offsetof(GROUP, ListFont) == 1400);
static_assert(offsetof(GROUP, BodyFont) == 1460);

constexpr std::uint32_t kGroupsSignature = 0xFADEC0D0;
constexpr int kMaxGroups = 22;

// GROUPHDR.HeaderFlags
constexpr std::uint32_t kGroupsHdrDefaultRecord = 1u << 27;
constexpr std::uint32_t kGroupsHdrDecodeTaken = 1u << 26;
constexpr std::uint32_t kGroupsHdrLargeBlocks = 1u << 25;

// GROUP.GroupFlags
constexpr std::uint32_t kGroupSubscribed = 1u << 31;
constexpr std::uint32_t kGroupManual = 1u << 30;
constexpr std::uint32_t kGroupGetHeaders = 1u << 23;
constexpr std::uint32_t kGroupAutoDecode = 1u << 21;
constexpr std::uint32_t kGroupOwnBodyFont = 1u << 17;
constexpr std::uint32_t kGroupKillMaxLines = 1u << 15;
constexpr std::uint32_t kGroupKillMinLines = 1u << 14;
constexpr std::uint32_t kGroupKillSpew1 = 1u << 13;
constexpr std::uint32_t kGroupKillSpew2 = 1u << 12;
constexpr std::uint32_t kGroupKillSpew3 = 1u << 11;
constexpr std::uint32_t kGroupOwnListFont = 1u << 10;
constexpr std::uint32_t kGroupOwnPosterName = 1u << 9;
constexpr std::uint32_t kGroupOwnFollowupTo = 1u << 8;
constexpr std::uint32_t kGroupOwnFrom = 1u << 7;
constexpr std::uint32_t kGroupOwnOrganization = 1u << 6;
constexpr std::uint32_t kGroupOwnReplyTo = 1u << 5;
constexpr std::uint32_t kGroupOwnSignature = 1u << 4;
constexpr std::uint32_t kGroupOwnPostSize = 1u << 3;
constexpr std::uint32_t kGroupOwnSpew = 1u << 2;
constexpr std::uint32_t kGroupOwnExpiry = 1u << 1;
constexpr std::uint32_t kGroupOwnDecode = 1u << 0;

// GROUP.HeaderGenFlags: a header bit, and (shifted 16 down) its override bit.
constexpr std::uint32_t kHdrDate = 1u << 31;
constexpr std::uint32_t kHdrMessageId = 1u << 30;
constexpr std::uint32_t kHdrReplyTo = 1u << 29;
constexpr std::uint32_t kHdrLines = 1u << 28;
constexpr std::uint32_t kHdrOrganization = 1u << 27;
constexpr std::uint32_t kHdrPath = 1u << 26;
constexpr std::uint32_t kHdrApproved = 1u << 25;
constexpr std::uint32_t kHdrNoArchive = 1u << 23;
constexpr std::uint32_t kHdrPostingHost = 1u << 22;
constexpr std::uint32_t kHdrCustom1 = 1u << 21;
constexpr std::uint32_t kHdrCustom2 = 1u << 20;
constexpr std::uint32_t kHdrCustom3 = 1u << 19;
constexpr std::uint32_t kHdrFollowupTo = 1u << 18;
constexpr std::uint32_t kHdrFollowupPoster = 1u << 17;
inline constexpr std::uint32_t OverrideOf(std::uint32_t headerBit) { return headerBit >> 16; }

// The standard list font: height 8, weight 600, "MS Sans Serif".
GROUPFONT StandardFont();

// The article store of one group as the cache sees it; the article
// subsystem's store derives from it.
class ArticleStore {
public:
  virtual ~ArticleStore() = default;
  // Deletes the group's article data; 0 on success.
  virtual int DeleteArticleData() = 0;
  // Closes the store's window (if any) and ends the store's work.
  virtual void Close() = 0;
  // The group's "Automatically decode attachments after fetch" changed.
  virtual void AutoDecodeChanged(bool on) = 0;
  // Opens (or brings up) the group's articles window.
  virtual void OpenWindow() = 0;
};

// Creates the store of a group number (it builds its file names and loads);
// null when it cannot be created.
class ArticleStoreFactory {
public:
  virtual ~ArticleStoreFactory() = default;
  virtual std::unique_ptr<ArticleStore> CreateStore(std::int32_t groupNumber) = 0;
};
void SetArticleStoreFactory(ArticleStoreFactory* factory);
ArticleStoreFactory* GetArticleStoreFactory();

class CGroups : private TableFileOwner {
public:
  // Loads the table; registers as the table of the process (TheGroups())
  // until destroyed, when it is saved and every cached store closed.
  CGroups();
  ~CGroups() override;
  CGroups(const CGroups&) = delete;
  CGroups& operator=(const CGroups&) = delete;

  int Load();
  int Save();  // writes only when changed; 0 on success
  void MarkChanged() { header.HeaderFlags |= kTableDirtyBit; }
  bool IsChanged() const { return (header.HeaderFlags & kTableDirtyBit) != 0; }

  const GROUPHDR& Header() const { return header; }
  int GroupCount() const { return static_cast<int>(header.Count); }
  GROUP* GroupAt(int slot);  // slot 0 is the default record
  GROUP* FindGroup(std::int32_t number);
  int SlotOfGroup(std::int32_t number) const;

  // A copy of the group with every field whose override bit is clear taken
  // from the default record (a zero record for an unknown number). With
  // requireFrom and no From address, asks for one; null when still empty.
  std::unique_ptr<GROUP> EffectiveProperties(std::int32_t number, bool requireFrom);

  // The new-group record the "Add" sheet starts from, or null after "Group
  // table is full".
  std::unique_ptr<GROUP> NewGroupRecord();
  // Takes a new group edited from NewGroupRecord() into the table, with
  // the next free number, and saves. Returns its slot, or -1 when full.
  int AppendNewGroup(const GROUP& record);
  // The "Add" command: the sheet, then AppendNewGroup. Returns 1 when added.
  int AddGroup();
  // Stores an edited group (or the default record, number 0) and saves.
  int StoreGroup(const GROUP& record);

  // Subscribes a group of the list of all groups; serverLetters has one
  // character per live server ('?', 'x' or the carried letter). 1 when added.
  int SubscribeFromList(std::int32_t number, const std::string& name,
                        const std::string& serverLetters, bool subscribe);
  // Deletes one group (asking first, then its article data); 1 when deleted.
  int DeleteGroup(std::int32_t number);

  void RecordGroupCheck(std::int32_t number, std::uint32_t key, std::int32_t highest,
                        std::int32_t total);
  // getHeaders: 0 unchanged, 1 off, 2 on; reset clears the slot's counters.
  void ResetServerState(std::uint32_t key, int getHeaders, int reset);

  ArticleStore* AcquireStore(std::int32_t number, bool create, bool windowOpen);
  int ReleaseStore(std::int32_t number);
  int CachedStores() const { return static_cast<int>(cache.size()); }
  // Tells the group's open store (every open store for the default record)
  // its effective auto-decode setting.
  void AutoDecodeChanged(std::int32_t number);
  void CloseAllStores();

  // "%8ld\t" servers "\t" flags "\t" name.
  std::string ListLine(const GROUP& group) const;
  static const char* Heading() { return "   Group\tServers\tFlags\tGroup Name"; }
  // The list's tab stops for the width of the digit 0.
  std::vector<int> TabStops(int digitWidth) const;

  const std::string& DataPath() const { return dataPath; }
  const std::string& BackupPath() const { return backupPath; }

  // Called after every change of the table (the views redraw); the id
  // removes the listener again.
  int AddChangeListener(std::function<void()> listener) { return changeListeners.Add(std::move(listener)); }
  void RemoveChangeListener(int id) { changeListeners.Remove(id); }
  // The lines depend on the server table too: redraw after it changed.
  void Redraw() {
    changeListeners.Notify();
  }

private:
  struct CacheEntry {
    std::int32_t number;
    std::unique_ptr<ArticleStore> store;
    int useCount;
    bool windowOpen;
  };
  // TableFileOwner.
  void ClearTable() override;
  void InitNewHeader() override;
  void* HeaderBytes() override { return &header; }
  std::uint32_t& DirtyWord() override { return header.HeaderFlags; }
  int TakeHeader(const TableLayout& layout) override;
  int ReadRecords(CFileIO& file, const TableLayout& layout) override;
  int WriteRecords(CFileIO& file, const TableFileKind& kind) override;

  void BuildLegacyDefault();
  void TakeLegacyDecodeBytes();
  void TakeLegacyHeaders();
  void Changed();
  void DropCacheEntry(std::int32_t number);

  GROUPHDR header{};
  GROUP records[kMaxGroups + 1]{};
  std::vector<CacheEntry> cache;
  std::string dataPath;
  std::string backupPath;
  TableFile table;
  ChangeListeners changeListeners;
};

// One character per live server: its letter when carried, 'x' when only
// asked, '?' otherwise (the lists of groups and of all groups).
std::string ServerColumn(std::uint32_t carried, std::uint32_t checked);

// The group table of the process, or null before it is created.
CGroups* TheGroups();
