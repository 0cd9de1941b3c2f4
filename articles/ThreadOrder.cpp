/*
 * Turns a flat article list into display rows with depths. ThreadOrder works on positions in the
 * list, with n standing for "none": it first picks a parent for each article, then links children
 * to parents, then walks each tree depth first. The id map holds views into the articles' own
 * text, so the index must not change during the call.
 */
#include "articles/ThreadOrder.h"

#include <string_view>
#include <unordered_map>

namespace {

// The message-ids of a References text, last first, without brackets.
template <typename F>
void EachReferenceLastFirst(std::string_view refs, F&& f) {
  std::size_t end = refs.size();
  while (end > 0) {
    const std::size_t close = refs.rfind('>', end - 1);
    if (close == std::string_view::npos) return;
    const std::size_t open = refs.rfind('<', close);
    if (open == std::string_view::npos) return;
    if (f(refs.substr(open + 1, close - open - 1))) return;
    end = open;
  }
}

}  // namespace

ThreadedRows ThreadOrder(const ArticleIndex& index, const std::vector<NodeRef>& listed) {
  const std::size_t n = listed.size();
  std::unordered_map<std::string_view, std::size_t> byId;
  std::unordered_map<std::uint16_t, std::size_t> firstOfPost;
  byId.reserve(n);
  // With a duplicated message-id, emplace keeps the first listed article as the target of replies.
  for (std::size_t i = 0; i < n; ++i) byId.emplace(MessageIdOf(*index.Node(listed[i])), i);
  std::vector<std::size_t> parent(n, n);
  for (std::size_t i = 0; i < n; ++i) {
    const ARTICLE& a = index.Node(listed[i])->art;
    EachReferenceLastFirst(ReferencesOf(*index.Node(listed[i])), [&](std::string_view id) {
      auto it = byId.find(id);
      // An id that is not listed, or the article's own, passes the search on to the next older
      // reference.
      if (it == byId.end() || it->second == i) return false;
      parent[i] = it->second;
      return true;
    });
    if (parent[i] == n && (a.flags & ART_MULTIPART) && a.parts > 1) {
      auto [it, added] = firstOfPost.emplace(a.root, i);
      // The first such part becomes the thread's root; later ones with the same root value hang
      // under it.
      if (!added) parent[i] = it->second;
    }
  }
  // Children in list order; a cycle through broken References is cut where it closes.
  std::vector<std::size_t> firstChild(n, n), nextSibling(n, n), lastChild(n, n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t p = parent[i];
    if (p == n) continue;
    if (lastChild[p] == n) firstChild[p] = i; else nextSibling[lastChild[p]] = i;
    lastChild[p] = i;
  }
  ThreadedRows out;
  out.rows.reserve(n);
  out.depth.reserve(n);
  std::vector<bool> placed(n, false);
  std::vector<std::pair<std::size_t, int>> stack;
  auto walk = [&](std::size_t root) {
    stack.push_back({root, 0});
    while (!stack.empty()) {
      auto [i, d] = stack.back();
      stack.pop_back();
      if (placed[i]) continue;
      placed[i] = true;
      out.rows.push_back(listed[i]);
      out.depth.push_back(static_cast<std::uint8_t>(std::min(d, 255)));
      std::vector<std::size_t> kids;
      for (std::size_t c = firstChild[i]; c != n; c = nextSibling[c]) kids.push_back(c);
      // Pushed in reverse so that the first child is popped first.
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, d + 1});
    }
  };
  for (std::size_t i = 0; i < n; ++i)
    if (parent[i] == n) walk(i);
  // If A and B name each other, neither is a root: the first listed gets depth 0, the other depth
  // 1.
  for (std::size_t i = 0; i < n; ++i)
    if (!placed[i]) walk(i);  // articles of a References cycle
  return out;
}
