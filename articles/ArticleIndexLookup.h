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

// Open addressing over slots that know their key and whether they are free;
// grows at three quarters full, never shrinks. Keys that come in runs (ids)
// take the slot of their own number, so neighbours share cache lines;
// others are spread.
template <class Slot, bool Spread = true>
class SlotTable {
public:
  // Room for `count` keys without growing.
  void Reserve(std::size_t count) {
    std::size_t size = 1024;
    while (size * 3 < count * 4) size *= 2;
    if (size > slots.size()) Grow(size);
  }
  void Clear() {
    std::vector<Slot>().swap(slots);
    mask = used = 0;
  }
  // The first slot of `key` that `match` accepts, or null.
  template <class Match>
  Slot* Find(std::uint32_t key, Match&& match) {
    if (slots.empty()) return nullptr;
    for (std::size_t i = Start(key);; i = (i + 1) & mask) {
      Slot& s = slots[i];
      if (s.Free()) return nullptr;
      if (s.key == key && match(s)) return &s;
    }
  }
  // A free slot for `key`, which the caller fills before the next call.
  Slot& Add(std::uint32_t key) {
    if ((used + 1) * 4 > slots.size() * 3) Grow(slots.empty() ? 1024 : slots.size() * 2);
    std::size_t i = Start(key);
    while (!slots[i].Free()) i = (i + 1) & mask;
    ++used;
    slots[i].key = key;
    return slots[i];
  }
  std::size_t Bytes() const { return slots.capacity() * sizeof(Slot); }

private:
  std::size_t Start(std::uint32_t key) const {
    if constexpr (!Spread) return key & mask;
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift);
  }
  void Grow(std::size_t size) {
    std::vector<Slot> old(size);
    old.swap(slots);
    mask = slots.size() - 1;
    shift = 64 - static_cast<unsigned>(__builtin_ctzll(slots.size()));
    for (const Slot& s : old) {
      if (s.Free()) continue;
      std::size_t i = Start(s.key);
      while (!slots[i].Free()) i = (i + 1) & mask;
      slots[i] = s;
    }
  }

  std::vector<Slot> slots;
  std::size_t mask = 0;
  unsigned shift = 64;
  std::size_t used = 0;
};

// Node references by key; a key may occur more than once.
template <bool Spread>
class NodeRefTable {
public:
  void Clear() { table.Clear(); }
  void Reserve(std::size_t count) { table.Reserve(count); }
  void Add(std::uint32_t key, NodeRef ref) { table.Add(key).ref = ref; }
  // The first reference under `key` that `match` accepts, or 0.
  template <class Match>
  NodeRef Find(std::uint32_t key, Match&& match) const {
    const Slot* s = const_cast<SlotTable<Slot, Spread>&>(table).Find(key, [&](const Slot& slot) { return match(slot.ref); });
    return s ? s->ref : 0;
  }
  std::size_t Bytes() const { return table.Bytes(); }

private:
  struct Slot {
    std::uint32_t key = 0;
    NodeRef ref = 0;  // no node has reference 0
    bool Free() const { return ref == 0; }
  };
  SlotTable<Slot, Spread> table;
};

// The first (newest) and last node of each date's run in store order.
class DateRunTable {
public:
  struct Run {
    std::uint32_t key = 0;  // the date
    NodeRef first = 0, last = 0;
    bool Free() const { return first == 0; }
  };
  void Clear() { table.Clear(); }
  void Reserve(std::size_t count) { table.Reserve(count); }
  Run* Find(std::uint32_t date) const {
    return const_cast<SlotTable<Run>&>(table).Find(date, [](const Run&) { return true; });
  }
  // The run of `date`; a new one (first = 0) is filled in by the caller.
  Run& Take(std::uint32_t date) {
    Run* r = Find(date);
    return r ? *r : table.Add(date);
  }
  std::size_t Bytes() const { return table.Bytes(); }

private:
  SlotTable<Run> table;
};
