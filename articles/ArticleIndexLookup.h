#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "articles/ArticleNode.h"

// The lookups of the article index, so that neither a merge nor a fetched
// body walks the list: node references by a 32-bit key (an article's id,
// or its Message-ID and date), and the run of articles of each date
// (where a new one of that date goes, and how a walk skips a whole run).

// The key of a Message-ID and date: equal for the same message from
// several servers. Seeded once per process, so a server cannot choose
// Message-IDs that collide.
std::uint32_t MessageIdKey(std::string_view messageId, std::uint32_t date);

// An open-addressed table of (key, reference) pairs; a key may occur more
// than once. Reference 0 marks a free slot (no node has it).
class NodeRefTable {
public:
  void Clear();
  void Add(std::uint32_t key, NodeRef ref);
  // The first reference under `key` that `match` accepts, or 0.
  template <class Match>
  NodeRef Find(std::uint32_t key, Match&& match) const {
    if (slots.empty()) return 0;
    for (std::size_t i = Start(key);; i = (i + 1) & mask) {
      const Slot& s = slots[i];
      if (!s.ref) return 0;
      if (s.key == key && match(s.ref)) return s.ref;
    }
  }
  std::size_t Size() const { return used; }
  std::size_t Bytes() const { return slots.capacity() * sizeof(Slot); }

private:
  struct Slot {
    std::uint32_t key;
    NodeRef ref;
  };
  std::size_t Start(std::uint32_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift);
  }
  void Grow();

  std::vector<Slot> slots;
  std::size_t mask = 0;
  unsigned shift = 64;
  std::size_t used = 0;
};

// The first (newest) and last node of each date's run in store order.
class DateRunTable {
public:
  struct Run {
    std::uint32_t date;
    NodeRef first, last;  // first = 0: a free slot
  };
  void Clear();
  Run* Find(std::uint32_t date);
  const Run* Find(std::uint32_t date) const { return const_cast<DateRunTable*>(this)->Find(date); }
  // The run of `date`, made empty (first = last = 0) when it was not there;
  // the caller fills it in before the next call.
  Run& Take(std::uint32_t date);
  std::size_t Bytes() const { return slots.capacity() * sizeof(Run); }

private:
  std::size_t Start(std::uint32_t date) const {
    return static_cast<std::size_t>((date * 0x9E3779B97F4A7C15ull) >> shift);
  }
  void Grow();

  std::vector<Run> slots;
  std::size_t mask = 0;
  unsigned shift = 64;
  std::size_t used = 0;
};
