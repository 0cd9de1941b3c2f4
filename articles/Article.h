#pragma once
#include <cstddef>
#include <cstdint>

// The records of a group's article file X<group>.DAT: a 1024-byte header
// block holding ARTICLEHDR, then one record per article (a 2-byte text
// length, the 46 fixed bytes of ARTICLE, the text), then a terminator of 48
// zero bytes.

#pragma pack(push, 1)

struct ARTICLEHDR {
  std::uint32_t signature;  // kArticlesSignature
  std::uint32_t version;    // kArticlesVersion when written; low byte = record layout
  std::uint32_t group;
  std::uint32_t nextId;
  std::uint32_t added;
  std::uint32_t flags;  // HDR_* bits
  std::uint32_t stamp;  // the configuration's StartTime of the run that last loaded the file
};

struct ARTICLE {
  std::uint32_t id;
  std::uint32_t servers;  // servers that offered the article
  std::uint32_t expired;  // servers that no longer have its body
  std::uint32_t source;   // servers the body came from
  std::uint32_t flags;    // ART_* bits
  std::uint32_t file;     // body file number (F<file>.TXT); 0 = none
  std::uint32_t date;
  std::uint32_t lines;
  std::uint32_t bytes;
  std::uint16_t root;  // CRC-16 of the starred subject
  std::uint16_t hash;  // CRC-16 of the message-id
  std::uint8_t part;
  std::uint8_t parts;
  std::uint8_t msgIdLen;
  std::uint8_t refsLen;
  std::uint8_t subjectLen;
  std::uint8_t fromLen;
  // message-id, tab, references, tab, subject, tab, From, NUL; in memory the
  // text continues past the end of the struct.
  char text[1];
};

#pragma pack(pop)

static_assert(sizeof(ARTICLEHDR) == 28);
static_assert(offsetof(ARTICLEHDR, version) == 4);
static_assert(offsetof(ARTICLEHDR, group) == 8);
static_assert(offsetof(ARTICLEHDR, nextId) == 12);
static_assert(offsetof(ARTICLEHDR, added) == 16);
static_assert(offsetof(ARTICLEHDR, flags) == 20);
static_assert(offsetof(ARTICLEHDR, stamp) == 24);
static_assert(sizeof(ARTICLE) == 47);
static_assert(offsetof(ARTICLE, servers) == 4);
static_assert(offsetof(ARTICLE, expired) == 8);
static_assert(offsetof(ARTICLE, source) == 12);
static_assert(offsetof(ARTICLE, flags) == 16);
static_assert(offsetof(ARTICLE, file) == 20);
static_assert(offsetof(ARTICLE, date) == 24);
static_assert(offsetof(ARTICLE, lines) == 28);
static_assert(offsetof(ARTICLE, bytes) == 32);
static_assert(offsetof(ARTICLE, root) == 36);
static_assert(offsetof(ARTICLE, hash) == 38);
static_assert(offsetof(ARTICLE, part) == 40);
static_assert(offsetof(ARTICLE, parts) == 41);
static_assert(offsetof(ARTICLE, msgIdLen) == 42);
static_assert(offsetof(ARTICLE, refsLen) == 43);
static_assert(offsetof(ARTICLE, subjectLen) == 44);
static_assert(offsetof(ARTICLE, fromLen) == 45);
static_assert(offsetof(ARTICLE, text) == 46);

constexpr std::uint32_t kArticlesSignature = 0xFADEC0D0;
constexpr std::uint32_t kArticlesVersion = 259;       // layout 3
constexpr std::uint32_t kArticlesVersionLimit = 260;  // first version not read
constexpr int kArticleHeaderBlock = 1024;
constexpr int kArticleFixedSize = 46;       // bytes 0..45 of ARTICLE
constexpr int kArticleRecordPrefix = 48;    // text length + fixed bytes
constexpr int kArticleMaxText = 1024;       // a longer text length is a fault
constexpr int kArticleMaxField = 255;       // what an 8-bit length can describe

// ARTICLEHDR.flags
constexpr std::uint32_t HDR_SORTED = 0x00800000;
constexpr std::uint32_t HDR_UPDATES_PENDING = 0x20000000;
constexpr std::uint32_t HDR_REWRITE = 0x80000000;
constexpr std::uint32_t HDR_SAVE_BITS = 0xF0000000;  // bits 28..31, never written

// ARTICLE.flags; the low byte holds the list's state.
constexpr std::uint32_t ART_DECODING = 0x00000001;
constexpr std::uint32_t ART_DIRTY = 0x00000002;
constexpr std::uint32_t ART_FETCH_QUEUED = 0x00000004;
constexpr std::uint32_t ART_UNAVAILABLE = 0x00000008;
constexpr std::uint32_t ART_IN_LISTBOX = 0x00000020;
constexpr std::uint32_t ART_SHOWN = 0x00000040;
constexpr std::uint32_t ART_SELECTED = 0x00000080;
constexpr std::uint32_t ART_PARTS_OVER_255 = 0x00000100;
constexpr std::uint32_t ART_PART_AMBIGUOUS = 0x00000200;
constexpr std::uint32_t ART_PART_TWICE = 0x00000400;
constexpr std::uint32_t ART_MULTIPART = 0x00000800;
constexpr std::uint32_t ART_INCOMPLETE = 0x00020000;
constexpr std::uint32_t ART_LENGTH_WRONG2 = 0x00040000;
constexpr std::uint32_t ART_NO_BODY = 0x00080000;
constexpr std::uint32_t ART_BAD_DATE = 0x00100000;
constexpr std::uint32_t ART_LENGTH_WRONG = 0x00200000;
constexpr std::uint32_t ART_MARKED = 0x00400000;
constexpr std::uint32_t ART_DECODED = 0x00800000;
constexpr std::uint32_t ART_PURGED = 0x10000000;
constexpr std::uint32_t ART_KILLED = 0x20000000;
constexpr std::uint32_t ART_DISCARDED = 0x40000000;
constexpr std::uint32_t ART_DELETED = 0x80000000;

constexpr std::uint32_t ART_LIST_BITS = 0x000000FF;
constexpr std::uint32_t ART_HIDDEN = ART_PURGED | ART_KILLED | ART_DISCARDED;
constexpr std::uint32_t ART_BODY_STATE =
    ART_INCOMPLETE | ART_LENGTH_WRONG2 | ART_NO_BODY | ART_LENGTH_WRONG;
// Cleared whenever a body is asked for again.
constexpr std::uint32_t ART_FETCH_RESET = ART_DELETED | ART_DECODED | ART_BODY_STATE |
                                          ART_UNAVAILABLE | ART_FETCH_QUEUED;
static_assert(ART_FETCH_RESET == 0x80AE000C);

inline bool IsHidden(const ARTICLE& a) { return (a.flags & ART_HIDDEN) != 0; }
inline bool IsDeleted(const ARTICLE& a) { return (a.flags & ART_DELETED) != 0; }

// Bytes of text including its NUL.
inline std::size_t TextSizeOf(const ARTICLE& a) {
  return static_cast<std::size_t>(a.msgIdLen) + a.refsLen + a.subjectLen + a.fromLen + 4;
}
// The text length field of the record on disk: text and NUL rounded up to even.
inline std::size_t DiskTextLength(std::size_t textWithNul) { return (textWithNul + 1) & ~std::size_t{1}; }
