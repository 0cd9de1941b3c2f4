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

// Nodes of every text size come back from their references, on unit
// boundaries, without overlapping one another.
TEST(NodeRefTest, ArenaNodesResolveAndDoNotOverlap) {
  NodeArena arena;
  struct Placed {
    NodeRef ref;
    ArticleNode* node;
    std::size_t text;
  };
  std::vector<Placed> placed;
  for (std::size_t i = 0; i < 3000; ++i) {
    const std::size_t text = (i * 37) % (kArticleMaxText + 1);
    NodeRef ref = 0;
    ArticleNode* node = arena.Allocate(text, ref);
    ASSERT_NE(ref, 0u);
    ASSERT_EQ(NodeRefOffset(ref) % kNodeUnit, 0u);
    ASSERT_EQ(arena.At(ref), node);
    ASSERT_GE(node->textBytes, text);
    EXPECT_EQ(node->row, -1);
    node->art.id = static_cast<std::uint32_t>(i + 1);
    std::memset(node->art.text, static_cast<int>(i & 0x7F), node->textBytes);
    placed.push_back({ref, node, text});
  }
  EXPECT_GT(arena.BlockCount(), 64u);  // past the single blocks, into the slabs
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const ArticleNode* node = arena.At(placed[i].ref);
    ASSERT_EQ(node->art.id, i + 1);
    for (std::size_t b = 0; b < node->textBytes; ++b)
      ASSERT_EQ(node->art.text[b], static_cast<char>(i & 0x7F)) << i << " " << b;
  }
}

}  // namespace
