#pragma once
#include <cstdint>
#include <vector>

#include "articles/ArticleIndex.h"

// The threaded way of showing a list: each article under the article its
// References name last (the nearest one the list holds), and a part of a
// multi-part post without References under the first listed article of its
// post (the root the store keeps). Threads keep the order of their first
// articles, replies the order they came in.
struct ThreadedRows {
  std::vector<NodeRef> rows;
  std::vector<std::uint8_t> depth;  // 0 for a thread's first article, at most 255
};
ThreadedRows ThreadOrder(const ArticleIndex& index, const std::vector<NodeRef>& listed);
