#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/TableFile.h"
#include "servers/ServerTable.h"
#include "servers/ServerPasswords.h"

// Reserve servers: SERVER records with negative keys (0x80000001 and up) kept
// in RSRVSRVR.DAT, without the limit of the server table, harvested from text
// files or added by hand, and moved into the server table when wanted.

#pragma pack(push, 1)
struct RSRVHDR {
  std::uint32_t signature;       // 0xFADEC0D5
  std::uint32_t version;         // 256
  std::uint32_t Count;           // records in memory
  std::uint32_t NextReserveKey;  // 0x80000001 in a new file
  std::uint32_t HeaderFlags;     // bit 31 changed (memory only)
};
#pragma pack(pop)
static_assert(sizeof(RSRVHDR) == 20);
static_assert(offsetof(RSRVHDR, Count) == 8);
static_assert(offsetof(RSRVHDR, NextReserveKey) == 12);
static_assert(offsetof(RSRVHDR, HeaderFlags) == 16);

constexpr std::uint32_t kReserveSignature = 0xFADEC0D5;
constexpr std::uint32_t kFirstReserveKey = 0x80000001u;
constexpr int kReserveBlockRecords = 128;

// The reserve list file's paths in the files directory.
std::string ReserveDataPath();
std::string ReserveBackupPath();

// Reads RSRVSRVR.DAT directly: key 0x80000000 gives the first usable record;
// another key with copy set gives that record; with copy clear the first
// usable record after it (claiming the keyed one first when claim is set:
// it is rewritten as no longer usable). Passwords come back in the clear.
std::unique_ptr<SERVER> FindReserve(std::uint32_t key, bool copy, bool claim);

class CReserve : private TableFileOwner {
public:
  CReserve();
  ~CReserve() override;
  CReserve(const CReserve&) = delete;
  CReserve& operator=(const CReserve&) = delete;

  // 0 when loaded (deleted records dropped), 1 when left empty.
  int LoadReserve();
  int SaveReserve();  // writes when changed; 0 on success
  void FreeReserve();
  bool IsLoaded() const { return loaded; }
  void MarkChanged() { header.HeaderFlags |= kTableDirtyBit; }
  bool IsChanged() const { return (header.HeaderFlags & kTableDirtyBit) != 0; }

  const RSRVHDR& Header() const { return header; }
  int Count() const { return static_cast<int>(header.Count); }
  SERVER* At(int index);
  SERVER* Find(std::uint32_t key);
  int IndexOfKey(std::uint32_t key);
  // Takes a record into the list: a harvested one (key 0) is matched by
  // name first and counted as a duplicate. Returns the stored record.
  SERVER* AddReserve(const SERVER& record, bool markChanged);
  // Hands out NextReserveKey for a record added by hand.
  std::uint32_t TakeNextKey() {
    MarkChanged();
    return header.NextReserveKey++;
  }

  // The next accepted server name on the line; doubtful names are offered
  // once per import and names already listed count as duplicates.
  int ExtractServerName(std::string& out, const char* line);
  // Reads a text file of candidates (the first of each line); 0 on success.
  int ImportCandidates(const std::string& path);

  int usable = 0;
  int duplicates = 0;
  int fresh = 0;  // the "new" counter: untested records added

private:
  struct Block {
    int count;
    int capacity;
    SERVER records[kReserveBlockRecords];
  };
  // TableFileOwner.
  void ClearTable() override;
  void InitNewHeader() override;
  void* HeaderBytes() override { return &header; }
  std::uint32_t& DirtyWord() override { return header.HeaderFlags; }
  int TakeHeader(const TableLayout& layout) override;
  int ReadRecords(CFileIO& file, const TableLayout& layout) override;
  int WriteRecords(CFileIO& file, const TableFileKind& kind) override;

  SERVER* Append(const SERVER& record);
  bool FindByName(const std::string& name, SERVER** found);
  void FreeBlocks();

  RSRVHDR header{};
  std::vector<Block*> blocks;
  bool loaded = false;
  TableFile table;
  ServerPasswords passwords{"RSRVSRVR"};
  std::vector<std::string> offered;  // names offered during this import
  bool clearPasswordSeen = false;
};
