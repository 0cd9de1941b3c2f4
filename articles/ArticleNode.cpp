/*
 * Carves article nodes one after another out of large blocks and links them into a list by 32-bit
 * references. Blocks do not move as the arena grows, so node pointers stay good until the arena's
 * Clear. That call ends every node at once, so a list over the arena must be cleared with it.
 */
#include "articles/ArticleNode.h"

#include <algorithm>
#include <cstring>

#include <sys/mman.h>

#include <new>

#include "foundation/Panic.h"

namespace {

constexpr std::size_t kSlabBlocks = 16;  // 256 KB: cleared at once, still in the cache when filled
constexpr std::size_t kSlabSize = kSlabBlocks * kNodeBlockSize;
constexpr std::size_t kSingleBlocks = 64;

}  // namespace

void NodeArena::Unmap::operator()(unsigned char* p) const { munmap(p, kSlabSize); }

unsigned char* NodeArena::NewBlock() {
  if (blocks.size() < kSingleBlocks) {
    singles.emplace_back(new unsigned char[kNodeBlockSize]);
    return singles.back().get();
  }
  if (slabs.empty() || slabUsed >= kSlabBlocks) {
    void* p = mmap(nullptr, kSlabSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    slabs.emplace_back(static_cast<unsigned char*>(p));
    slabUsed = 0;
  }
  return slabs.back().get() + kNodeBlockSize * slabUsed++;
}

// A node's 74 bytes are rounded up to 76, so a block holds 215 nodes and its last 32 bytes stay
// unused.
ArticleNode* NodeArena::Allocate(NodeRef& ref) {
  constexpr std::size_t size = (kNodeFixedSize + kNodeUnit - 1) & ~(kNodeUnit - 1);
  BlockHeader* h = blocks.empty() ? nullptr : reinterpret_cast<BlockHeader*>(blocks.back());
  if (!h || h->free < size) {
    if (blocks.size() >= kNodeMaxBlocks) Panic("Articleq", __LINE__, PanicFatal, 10057, 1, static_cast<std::int32_t>(blocks.size()));
    blocks.push_back(NewBlock());
    h = reinterpret_cast<BlockHeader*>(blocks.back());
    h->next = 0;
    h->used = kNodeBlockHeader;
    h->free = kNodeBlockSize - kNodeBlockHeader;
    h->count = 0;
    if (blocks.size() > 1)
      reinterpret_cast<BlockHeader*>(blocks[blocks.size() - 2])->next =
          static_cast<std::uint32_t>(blocks.size() - 1);
  }
  std::uint32_t offset = h->used;
  h->used = static_cast<std::uint16_t>(h->used + size);
  h->free = static_cast<std::uint16_t>(h->free - size);
  ++h->count;
  // The first node of the second block, at offset 12, gets (1 << 12) | 3 = 4099. The header keeps
  // offset 0 from being handed out, so no node gets reference 0.
  ref = MakeNodeRef(blocks.size() - 1, offset);
  auto* node = reinterpret_cast<ArticleNode*>(blocks.back() + offset);
  // Singly allocated blocks are not zeroed, so each node is cleared here.
  std::memset(node, 0, kNodeFixedSize);
  node->row = -1;
  return node;
}

void NodeArena::Trim() {
  if (slabs.empty() || slabUsed >= kSlabBlocks) return;
  // With 5 of 16 blocks taken, the other 11 (176 KB) are given back; they stay mapped, so NewBlock
  // can still hand them out.
  madvise(slabs.back().get() + kNodeBlockSize * slabUsed, kNodeBlockSize * (kSlabBlocks - slabUsed), MADV_DONTNEED);
}

void NodeArena::Clear() {
  blocks.clear();
  singles.clear();
  slabs.clear();
  slabUsed = 0;
}

void NodeList::Append(NodeRef ref) { InsertBefore(ref, 0); }

void NodeList::InsertBefore(NodeRef ref, NodeRef before) {
  ArticleNode* n = arena.At(ref);
  if (!before) {
    n->prev = tail;
    n->next = 0;
    if (tail) arena.At(tail)->next = ref; else head = ref;
    tail = ref;
  } else {
    ArticleNode* b = arena.At(before);
    n->prev = b->prev;
    n->next = before;
    if (b->prev) arena.At(b->prev)->next = ref; else head = ref;
    b->prev = ref;
  }
  ++count;
}

// The references are gathered first because Append overwrites the links the walk follows. The
// cursor keeps naming the same node.
void NodeList::Sort() {
  // Gather, order, re-link: stable, so equal keys keep file order.
  std::vector<NodeRef> refs;
  refs.reserve(count);
  for (NodeRef r = head; r; r = arena.At(r)->next) refs.push_back(r);
  std::stable_sort(refs.begin(), refs.end(), [this](NodeRef a, NodeRef b) {
    return Newer(arena.At(a)->art, arena.At(b)->art);
  });
  head = tail = 0;
  count = 0;
  for (NodeRef r : refs) Append(r);
}

void NodeList::Clear() {
  head = tail = cursor = 0;
  count = 0;
}
