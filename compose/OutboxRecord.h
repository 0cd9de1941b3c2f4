#pragma once
#include <cstddef>
#include <cstdint>

// The records of OUTBOX.DAT: a 1024-byte header block, then per item a
// 2-byte string-area length, the stored part of the fixed record (from Id
// on, 204 bytes) and the string area; a zero length of 206 zero bytes ends
// the list.

constexpr std::uint32_t kOutboxSignature = 0xFADEC0D1u;
constexpr std::uint32_t kOutboxVersion = 256;
constexpr int kOutboxHeaderBlock = 1024;
constexpr const char* kOutboxDataName = "OUTBOX.DAT";
constexpr const char* kOutboxBackupName = "OUTBOX.BAK";

// Header flags.
constexpr std::uint32_t kOutboxDeleteWhenSent = 0x8000u;
constexpr std::uint32_t kOutboxChangeBits = 0xF0000000u;  // in memory only

// Item flags.
constexpr std::uint32_t kItemEmail = 0x2000u;       // the text has To, Cc or Bcc
constexpr std::uint32_t kItemPost = 0x4000u;        // the text has Newsgroups
constexpr std::uint32_t kItemDraft = 0x8000u;       // saved without sending
constexpr std::uint32_t kItemKindBits = kItemEmail | kItemPost | kItemDraft;
constexpr std::uint32_t kItemUnsent = 0x4000000u;   // not yet tried at every destination
constexpr std::uint32_t kItemDeleted = 0x8000000u;
constexpr std::uint32_t kItemSubmitted = 0x10000000u;  // Post/Mail rather than Save
constexpr std::uint32_t kItemChanged = 0x80000000u;    // in memory only

// Strings of an item.
enum OutboxString { kStrReserved = 0, kStrMessageId = 1, kStrSubject = 2, kStrDestination = 3, kStrStatus = 4 };
constexpr int kOutboxStrings = 36;
constexpr int kOutboxStringLimit = 4095;  // total of all string lengths stays below
constexpr int kOutboxItemStored = 204;    // bytes of the fixed part in the file
constexpr int kOutboxTerminator = 2 + kOutboxItemStored;

#pragma pack(push, 1)
struct OUTBOXHDR {
  std::uint32_t Signature;
  std::uint32_t Version;
  std::uint32_t Count;
  std::uint32_t NextId;
  std::uint32_t Date;           // StartTime of the load
  std::uint32_t Flags;
  std::uint32_t ExpireDeleted;  // days; 0 = never
  std::uint32_t ExpirePosted;
  std::uint32_t ExpireFailed;
  std::uint32_t ExpireShown;
};

struct OUTBOXITEM {
  std::uint32_t Next;           // in memory only, not stored
  std::uint32_t Previous;       // in memory only, not stored
  std::uint32_t FilePosition;   // offset of the length word in OUTBOX.DAT; 0 = not written
  std::uint32_t Id;
  std::uint32_t FileNumber;     // F<n>.OUT; 0 = no text
  std::uint32_t Created;
  std::uint32_t LastSent;
  std::uint32_t Lines;
  std::uint32_t Bytes;
  std::uint32_t Destinations;   // bit 31 e-mail, else server keys
  std::uint32_t Attempted;
  std::uint32_t Failed;
  std::uint32_t Flags;
  std::uint32_t AttemptTimes[32];  // by destination index (bit 31 = index 0)
  std::uint8_t Lengths[kOutboxStrings];
};
#pragma pack(pop)

static_assert(sizeof(OUTBOXHDR) == 40);
static_assert(offsetof(OUTBOXHDR, Date) == 16);
static_assert(offsetof(OUTBOXHDR, Flags) == 20);
static_assert(offsetof(OUTBOXHDR, ExpireDeleted) == 24);
static_assert(offsetof(OUTBOXHDR, ExpireShown) == 36);
static_assert(sizeof(OUTBOXITEM) == 216);
static_assert(offsetof(OUTBOXITEM, Id) == 12);
static_assert(offsetof(OUTBOXITEM, FileNumber) == 16);
static_assert(offsetof(OUTBOXITEM, LastSent) == 24);
static_assert(offsetof(OUTBOXITEM, Destinations) == 36);
static_assert(offsetof(OUTBOXITEM, Flags) == 48);
static_assert(offsetof(OUTBOXITEM, AttemptTimes) == 52);
static_assert(offsetof(OUTBOXITEM, Lengths) == 180);
static_assert(sizeof(OUTBOXITEM) - offsetof(OUTBOXITEM, Id) == kOutboxItemStored);

// The slot of a destination bit in the per-destination arrays: bit 31 is 0,
// bit 0 is 31.
inline int DestinationIndex(std::uint32_t bit) {
  int index = 0;
  for (std::uint32_t b = 0x80000000u; b && !(b & bit); b >>= 1) ++index;
  return index;
}
