#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/ChangeListeners.h"
#include "foundation/RecordText.h"
#include "foundation/TableFile.h"
#include "servers/ServerPasswords.h"
#include "servers/ServerSecurity.h"

// The server table: up to 31 live news servers, each named by a one-bit key,
// kept in SERVERS.DAT. Sets of servers are masks (ORs of keys); per-server
// arrays of the group table are indexed by the server's slot.

#pragma pack(push, 1)

struct SERVHDR {
  std::uint32_t signature;    // 0xFADEC0DE
  std::uint32_t version;      // 256
  std::uint32_t Count;        // records in the file, deleted ones included
  std::uint32_t NextKey;      // key of the next appended server; 0 when all 31 are given out
  std::uint32_t HeaderFlags;  // bit 31: changed (memory only)
};

struct SERVERGROUPCOUNT {
  std::int32_t Group;  // group number; 0 = unused pair
  std::int32_t Count;  // articles the server reported; -1 = not available
};

struct SERVER {
  std::uint32_t Key;  // one bit for a table server; 0x80000001 and up for reserve servers
  char Name[64];
  std::uint32_t Address;  // IPv4, first octet in the lowest byte
  std::uint32_t LastConnect;
  std::uint32_t LastLookup;
  std::uint32_t LastCheck;
  std::int32_t CheckGroupsDays;
  std::uint32_t Flags;  // kServer* bits below
  std::int32_t TimeZone;
  char UserId[32];
  char Password[32];  // clear in memory; on disk a reference into the secret store
  std::int32_t ConnectTimeout;
  std::int32_t ReceiveTimeout;
  std::int32_t SendTimeout;
  std::int32_t IdleTimeout;
  std::int32_t Timeout5;
  std::int32_t Timeout6;
  std::int32_t Sessions;
  std::int32_t KeepAliveSeconds;
  SERVERGROUPCOUNT GroupCounts[16];
  std::uint16_t ProxyMode;   // 0 none, 1 SOCKS5, 2 SOCKS4
  std::uint16_t ProxyFlags;  // kProxy* bits below
  char ProxyHost[64];
  std::uint16_t ProxyPort;
  char ProxyUser[32];
  char ProxyPassword[32];  // protected like Password
};

#pragma pack(pop)

static_assert(sizeof(SERVHDR) == 20);
static_assert(offsetof(SERVHDR, Count) == 8);
static_assert(offsetof(SERVHDR, NextKey) == 12);
static_assert(offsetof(SERVHDR, HeaderFlags) == 16);
static_assert(sizeof(SERVERGROUPCOUNT) == 8);
static_assert(sizeof(SERVER) == 454);
static_assert(offsetof(SERVER, Name) == 4);
static_assert(offsetof(SERVER, Address) == 68);
static_assert(offsetof(SERVER, LastConnect) == 72);
static_assert(offsetof(SERVER, LastLookup) == 76);
static_assert(offsetof(SERVER, LastCheck) == 80);
static_assert(offsetof(SERVER, CheckGroupsDays) == 84);
static_assert(offsetof(SERVER, Flags) == 88);
static_assert(offsetof(SERVER, TimeZone) == 92);
static_assert(offsetof(SERVER, UserId) == 96);
static_assert(offsetof(SERVER, Password) == 128);
static_assert(offsetof(SERVER, ConnectTimeout) == 160);
static_assert(offsetof(SERVER, ReceiveTimeout) == 164);
static_assert(offsetof(SERVER, SendTimeout) == 168);
static_assert(offsetof(SERVER, IdleTimeout) == 172);
static_assert(offsetof(SERVER, Timeout5) == 176);
static_assert(offsetof(SERVER, Timeout6) == 180);
static_assert(offsetof(SERVER, Sessions) == 184);
static_assert(offsetof(SERVER, KeepAliveSeconds) == 188);
static_assert(offsetof(SERVER, GroupCounts) == 192);
static_assert(offsetof(SERVER, ProxyMode) == 320);
static_assert(offsetof(SERVER, ProxyFlags) == 322);
static_assert(offsetof(SERVER, ProxyHost) == 324);
static_assert(offsetof(SERVER, ProxyPort) == 388);
static_assert(offsetof(SERVER, ProxyUser) == 390);
static_assert(offsetof(SERVER, ProxyPassword) == 422);

constexpr std::uint32_t kServersSignature = 0xFADEC0DE;
constexpr int kServerSlots = 32;
constexpr std::uint32_t kFirstKey = 0x40000000u;
constexpr std::uint32_t kReserveBit = 0x80000000u;  // a key with it names a reserve server
constexpr std::uint32_t kAnyReserveKey = 0x80000000u;

inline bool IsReserveKey(std::uint32_t key) { return (key & kReserveBit) != 0; }
// The slot a table key belongs to (key 0x40000000 >> slot); -1 for anything
// that is not a single bit below bit 31.
inline int KeySlot(std::uint32_t key) {
  if (!key || (key & (key - 1)) || IsReserveKey(key)) return -1;
  int slot = 0;
  for (std::uint32_t bit = kFirstKey; bit != key; bit >>= 1) ++slot;
  return slot;
}

// SERVER.Flags
constexpr std::uint32_t kServerDeleted = 1u << 0;
constexpr std::uint32_t kServerDeactivated = 1u << 1;
constexpr std::uint32_t kServerUnavailable = 1u << 2;
constexpr std::uint32_t kServerUsable = 1u << 4;         // set by the server test
constexpr std::uint32_t kServerLookupFailed = 1u << 5;   // set by the server test
constexpr std::uint32_t kServerNotUsable = 1u << 6;      // set by the server test
constexpr std::uint32_t kServerRefused = 1u << 7;        // set by the server test
constexpr std::uint32_t kServerNoHeaders = 1u << 9;      // "May not get list of posts"
constexpr std::uint32_t kServerMarkA = 1u << 10;         // only shown ("a")
constexpr std::uint32_t kServerUntested = 1u << 11;
constexpr std::uint32_t kServerIhave = 1u << 13;         // "Server supports IHAVE"
constexpr std::uint32_t kServerXpat = 1u << 14;
constexpr std::uint32_t kServerXover = 1u << 15;
constexpr std::uint32_t kServerSetPcTime = 1u << 16;
constexpr std::uint32_t kServerCheckAllGroups = 1u << 17;
constexpr std::uint32_t kServerBusy = 1u << 21;
constexpr std::uint32_t kServerLimitsTime = 1u << 22;
constexpr std::uint32_t kServerLimitsSessions = 1u << 23;
constexpr std::uint32_t kServerDeactivateOnError = 1u << 24;
constexpr std::uint32_t kServerKeepAlive = 1u << 25;
constexpr std::uint32_t kServerRestricted = 1u << 26;
constexpr std::uint32_t kServerLoginRequired = 1u << 27;
constexpr std::uint32_t kServerUseIhave = 1u << 29;      // "Use IHAVE instead of POST"
constexpr std::uint32_t kServerPostHere = 1u << 30;
constexpr std::uint32_t kServerPostingPermitted = 1u << 31;  // set by the server test

// SERVER.ProxyFlags
constexpr std::uint16_t kProxyConnect = 1u << 15;      // "Connect using proxy"
constexpr std::uint16_t kProxyOwnSettings = 1u << 14;  // else the configuration's proxy
constexpr std::uint16_t kProxyUpgraded = 1u << 0;

// The checkable flag bits of the edit dialog with their control texts, in
// dialog order; the letter of the list's "Flags" column.
struct ServerFlagInfo {
  std::uint32_t bit;
  const char* text;  // control text; also the CLI's --flag name
};
const std::vector<ServerFlagInfo>& EditableServerFlags();

// "p P G T L R B x U I D" for the bits that are set, in that order.
std::string ServerFlagLetters(std::uint32_t flags);

// A new record: all zero, the key given, the new-server time-outs and
// session count; untested (and "news" with "Post Here" as the first server).
SERVER NewServerRecord(std::uint32_t key, bool firstServer);

// Dialog line of the servers list: "%08lX\t%s\t%s\t%s".
std::string ServerListLine(const SERVER& server);


class CServers : private TableFileOwner {
public:
  // Loads the table from the files directory; registers as the table of the
  // process (TheServers()) until destroyed, when it is saved.
  CServers();
  ~CServers() override;
  CServers(const CServers&) = delete;
  CServers& operator=(const CServers&) = delete;

  int Load();
  int Save();  // writes only when changed; 0 on success
  void MarkChanged() { header.HeaderFlags |= kTableDirtyBit; }
  bool IsChanged() const { return (header.HeaderFlags & kTableDirtyBit) != 0; }

  const SERVHDR& Header() const { return header; }
  int CountServers(bool includeDeleted) const;
  // The n-th record counting all slots or only live ones; null when out of range.
  SERVER* ServerAt(int n, bool includeDeleted);
  // A table server, or for a reserve key a copy of the reserve record that
  // stays valid until the next reserve look-up; null when unknown.
  SERVER* FindServer(std::uint32_t key);
  int SlotOfKey(std::uint32_t key) const;
  static std::uint32_t HighestKeyBit(std::uint32_t mask);

  std::uint32_t GetServerFlags(std::uint32_t key);
  int GetServerSessions(std::uint32_t key);
  void RecordLookup(std::uint32_t key, std::uint32_t address);

  // A table server's TLS and compression settings; all zero for an unknown
  // key and for reserve servers.
  const SERVERSECURITY& SecurityOf(std::uint32_t key) const;
  // Stores them and saves; false for a key that is not a table server.
  bool SetSecurity(std::uint32_t key, const SERVERSECURITY& security);

  // Appends (or reuses the first deleted slot once all keys are given out),
  // saves and resets the server's state in every group. Returns the slot,
  // or -1 after "Server table is full".
  int AddServer(const SERVER& record);
  // Sets the deleted bit, resets the server's state in every group, saves.
  int DeleteServer(std::uint32_t key);
  // Stores an edited record into its slot and saves.
  int ReplaceServer(const SERVER& record);

  std::uint32_t DeletedMask() const;
  std::uint32_t PostingMask() const;
  std::uint32_t HeadersMask() const;  // every key but those with "May not get list of posts"
  std::uint32_t DeactivatedMask() const;
  std::uint32_t LiveMask() const;     // keys of the servers that are not deleted

  // The live servers in slot order (deleted ones skipped), as the group
  // lists show one column per server.
  std::vector<const SERVER*> LiveServers() const;

  const std::string& DataPath() const { return dataPath; }
  const std::string& BackupPath() const { return backupPath; }

  // Called after every change of the table (the views redraw); the id
  // removes the listener again.
  int AddChangeListener(std::function<void()> listener) { return changeListeners.Add(std::move(listener)); }
  void RemoveChangeListener(int id) { changeListeners.Remove(id); }

private:
  // TableFileOwner.
  void ClearTable() override;
  void InitNewHeader() override;
  void* HeaderBytes() override { return &header; }
  std::uint32_t& DirtyWord() override { return header.HeaderFlags; }
  int TakeHeader(const TableLayout& layout) override;
  int RecordCount() override;
  int TakeRecord(int index, const void* record, int blockSize) override;
  const void* SavedRecord(int index) override;

  void Changed();

  SERVHDR header{};
  SERVER records[kServerSlots]{};
  // What a record block holds on disk: the record, then its security.
  struct RecordBlock {
    SERVER server;
    std::uint8_t unused[kSecurityBlockOffset - sizeof(SERVER)];
    SERVERSECURITY security;
  };
  static_assert(sizeof(RecordBlock) == kSecurityBlockOffset + sizeof(SERVERSECURITY));
  SERVERSECURITY security[kServerSlots]{};
  RecordBlock diskCopies[kServerSlots]{};
  SERVER reserveCopy{};
  std::string dataPath;
  std::string backupPath;
  TableFile table;
  ServerPasswords passwords{"SERVERS"};
  bool clearPasswordSeen = false;
  ChangeListeners changeListeners;
};

// The server table of the process, or null before it is created.
CServers* TheServers();
