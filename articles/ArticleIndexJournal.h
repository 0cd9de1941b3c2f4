#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/FileIO.h"

// X<group>.JNL: the records a store saved since its file X<group>.DAT was
// last written whole, so that a save writes what changed. A 16-byte head
// names the group; one batch per save follows: a 24-byte batch head, then
// the records exactly as the store file holds them (text length, fixed
// fields, text). A later record of an article stands for every earlier one.
//
// Before the store file is written anew, what changed goes into the journal
// first, and the journal is removed only once the new file has its name: a
// journal left by a crash in between holds what the new file holds, so
// replaying it there changes nothing.
//
// A batch is written records first and head last, then forced to disk; it
// counts only when its head's length and CRC-32 match what follows, so a
// save cut short (a kill, a full disk) leaves a tail that loading drops and
// the next save writes over.

#pragma pack(push, 1)
struct JOURNALHDR {
  std::uint32_t signature;   // kJournalSignature
  std::uint32_t version;     // kJournalVersion
  std::uint32_t group;
  std::uint32_t reserved;  // 0
};
struct JOURNALBATCH {
  std::uint32_t mark;     // kJournalBatchMark
  std::uint32_t bytes;    // of the records that follow
  std::uint32_t records;
  std::uint32_t crc;      // CRC-32 of the records, then of the four other fields
  std::uint32_t nextId;   // the store's next id as of the save
  std::uint32_t stamp;    // the run that saved it
};
#pragma pack(pop)
static_assert(sizeof(JOURNALHDR) == 16);
static_assert(sizeof(JOURNALBATCH) == 24);

constexpr std::uint32_t kJournalSignature = 0xFADEC0D7;
constexpr std::uint32_t kJournalVersion = 1;
constexpr std::uint32_t kJournalBatchMark = 0x4A424154;

class ArticleJournal {
public:
  void Configure(const std::string& path, std::uint32_t group);
  const std::string& Path() const { return path; }
  // Bytes of whole batches (head included); 0 when there is no journal.
  std::int64_t End() const { return end; }

  // Loading: Replay opens the journal (one whose head is not this group's is
  // removed). NextBatch checks the next batch and tells where its records
  // lie; false at the end, a cut or damaged batch included.
  bool Replay();
  bool NextBatch(JOURNALBATCH& batch, std::int64_t& recordsAt);
  CFileIO& File() { return file; }
  // Ends a replay; `cut` >= 0 drops what follows it (a batch whose records
  // did not read right).
  void EndReplay(std::int64_t cut = -1);

  // Saving one batch: Begin (creating the journal with its head when there
  // is none), Append the records, Commit (the head, forced to disk), or
  // Abandon (the file cut back to what was committed).
  int Begin();
  int Append(const void* data, std::size_t length);
  int Commit(std::uint32_t records, std::uint32_t nextId, std::uint32_t stamp);
  void Abandon();
  bool InBatch() const { return batching; }
  std::int64_t BatchBytes() const { return written; }  // records appended to the open batch
  // After the records went into a new store file.
  void Remove();

private:
  bool ReadHead();

  CFileIO file;
  std::string path;
  std::uint32_t group = 0;
  std::int64_t end = 0;
  std::int64_t size = 0;     // while replaying: the file's size
  std::int64_t written = 0;  // records of the open batch
  unsigned long crc = 0;
  bool batching = false;
};
