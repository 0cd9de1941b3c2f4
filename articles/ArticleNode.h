#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <string_view>

#include "articles/Article.h"

// An article in memory: a 28-byte link part followed by the fixed fields of
// its ARTICLE; the text lies elsewhere (in the mapped store file it was read
// from, or in the store's copies, see NodeTexts). Nodes are carved one after
// another out of 16 KB blocks and are only freed with the whole store; they
// refer to each other by a 32-bit reference
// (block number << 12 | offset in the block in 4-byte units), 0 being none,
// which reaches 2^20 blocks: 16 GiB of nodes.

using NodeRef = std::uint32_t;

#pragma pack(push, 1)
struct ArticleNode {
  std::uint64_t offset;     // file offset of the record (store files pass 4 GiB); 0 = not yet written
  NodeRef prev;             // newer neighbour in store order
  NodeRef next;             // older neighbour
  std::int32_t row;         // position in the list's shown array; -1 = not shown
  const char* text;         // message-id, tab, references, tab, subject, tab, From
  ARTICLE art;              // the fixed fields; its text member is not used
};
#pragma pack(pop)
static_assert(offsetof(ArticleNode, art) == 28);

constexpr std::size_t kNodeBlockSize = 16384;
constexpr std::size_t kNodeBlockHeader = 12;  // next block, used, free, count; the first node 4-aligned
constexpr std::size_t kNodeUnit = 4;          // nodes start and end on multiples of it
constexpr unsigned kNodeOffsetBits = 12;      // 16384 / kNodeUnit offsets in a block
constexpr std::size_t kNodeMaxBlocks = std::size_t{1} << (32 - kNodeOffsetBits);

constexpr NodeRef MakeNodeRef(std::size_t block, std::size_t offset) {
  return static_cast<NodeRef>((block << kNodeOffsetBits) | (offset / kNodeUnit));
}
constexpr std::size_t NodeRefBlock(NodeRef ref) { return ref >> kNodeOffsetBits; }
constexpr std::size_t NodeRefOffset(NodeRef ref) {
  return (ref & ((NodeRef{1} << kNodeOffsetBits) - 1)) * kNodeUnit;
}
constexpr std::size_t kNodeFixedSize = offsetof(ArticleNode, art) + kArticleFixedSize;  // 74

// The parts of the text, located by the stored lengths.
inline std::string_view MessageIdOf(const ArticleNode& n) { return {n.text, n.art.msgIdLen}; }
inline std::string_view ReferencesOf(const ArticleNode& n) {
  return {n.text + n.art.msgIdLen + 1, n.art.refsLen};
}
inline std::string_view SubjectOfArticle(const ArticleNode& n) {
  return {n.text + n.art.msgIdLen + n.art.refsLen + 2, n.art.subjectLen};
}
inline std::string_view FromOf(const ArticleNode& n) {
  return {n.text + n.art.msgIdLen + n.art.refsLen + n.art.subjectLen + 3, n.art.fromLen};
}
// The four parts with their tabs, without the NUL.
inline std::string_view TextOf(const ArticleNode& n) { return {n.text, TextSizeOf(n.art) - 1}; }

// Store order: newer first (higher date, then higher id).
inline bool Newer(const ARTICLE& a, const ARTICLE& b) {
  return a.date > b.date || (a.date == b.date && a.id > b.id);
}

class NodeArena {
public:
  // A node with its link part cleared, row -1, no text.
  ArticleNode* Allocate(NodeRef& ref);
  ArticleNode* At(NodeRef ref) const {
    return reinterpret_cast<ArticleNode*>(blocks[NodeRefBlock(ref)] + NodeRefOffset(ref));
  }
  void Clear();
  // Returns the blocks of the last slab not yet taken to the system (they
  // are faulted in again should the store grow into them).
  void Trim();
  std::size_t BlockCount() const { return blocks.size(); }

private:
  struct BlockHeader {
    std::uint32_t next;
    std::uint16_t used, free, count;
  };
  struct Unmap {
    void operator()(unsigned char* p) const;
  };
  unsigned char* NewBlock();

  std::vector<unsigned char*> blocks;
  // The first blocks of a store are single allocations; a store that grows
  // past them takes its blocks from slabs that the system fills in one call
  // rather than one page fault at a time.
  std::vector<std::unique_ptr<unsigned char[]>> singles;
  std::vector<std::unique_ptr<unsigned char, Unmap>> slabs;
  std::size_t slabUsed = 0;  // blocks taken from the last slab
};

// The doubly linked list of nodes in store order.
class NodeList {
public:
  explicit NodeList(NodeArena& arena) : arena(arena) {}

  ArticleNode* Node(NodeRef ref) const { return ref ? arena.At(ref) : nullptr; }
  NodeRef Head() const { return head; }
  NodeRef Tail() const { return tail; }
  NodeRef Cursor() const { return cursor; }
  void SetCursor(NodeRef ref) { cursor = ref; }
  std::size_t Count() const { return count; }

  void Append(NodeRef ref);                  // at the tail
  void InsertBefore(NodeRef ref, NodeRef before);  // before = 0: at the tail
  // Re-links every node in store order (a stable insertion from the tail,
  // cheap for lists that are nearly in order).
  void Sort();
  void Clear();

private:
  NodeArena& arena;
  NodeRef head = 0, tail = 0, cursor = 0;
  std::size_t count = 0;
};
