#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "articles/ArticleNode.h"

namespace {

// A reference names its block and its offset in it, for blocks far past
// the 2^18 of 16 KB (4 GiB) a 14-bit offset in bytes could reach.
TEST(NodeRefTest, NamesBlockAndOffsetPastFourGiB) {
  struct Case {
    std::size_t block, offset;
  } cases[] = {
      {0, kNodeBlockHeader},
      {1, kNodeBlockSize - kNodeUnit},
      {(std::size_t{1} << 18) - 1, kNodeBlockHeader},  // the last block of the old reach
      {std::size_t{1} << 18, kNodeBlockHeader},         // the first past 4 GiB
      {200000 + (std::size_t{1} << 18), 4096},
      {kNodeMaxBlocks - 1, kNodeBlockSize - kNodeUnit},  // the last block of all
  };
  std::set<NodeRef> seen;
  for (const Case& c : cases) {
    const NodeRef ref = MakeNodeRef(c.block, c.offset);
    EXPECT_NE(ref, 0u) << c.block;
    EXPECT_EQ(NodeRefBlock(ref), c.block);
    EXPECT_EQ(NodeRefOffset(ref), c.offset) << c.block;
    EXPECT_TRUE(seen.insert(ref).second) << c.block;
  }
  // 50 million nodes of 320 bytes fit the reach.
  EXPECT_GE(kNodeMaxBlocks * (kNodeBlockSize - kNodeBlockHeader), std::size_t{50000000} * 320);
}

// Nodes come back from their references, on unit boundaries, without
// overlapping one another, past the first blocks into the slabs.
TEST(NodeRefTest, ArenaNodesResolveAndDoNotOverlap) {
  NodeArena arena;
  std::vector<NodeRef> refs;
  for (std::uint32_t i = 0; i < 20000; ++i) {
    NodeRef ref = 0;
    ArticleNode* node = arena.Allocate(ref);
    ASSERT_NE(ref, 0u);
    ASSERT_EQ(NodeRefOffset(ref) % kNodeUnit, 0u);
    ASSERT_EQ(arena.At(ref), node);
    EXPECT_EQ(node->row, -1);
    EXPECT_EQ(node->text, nullptr);
    std::memset(&node->art, static_cast<int>(i & 0x7F), kArticleFixedSize);
    node->art.id = i + 1;
    refs.push_back(ref);
  }
  EXPECT_GT(arena.BlockCount(), 64u);
  for (std::uint32_t i = 0; i < refs.size(); ++i) {
    const ArticleNode* node = arena.At(refs[i]);
    ASSERT_EQ(node->art.id, i + 1);
    ASSERT_EQ(node->art.fromLen, static_cast<std::uint8_t>(i & 0x7F)) << i;
    ASSERT_EQ(node->offset, 0u) << i;
  }
}

}  // namespace
