#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "articles/ArticleNode.h"

// The lookups of the article index, so that neither a merge nor a fetched
// body walks the list: node references by a 32-bit key (an article's id,
// or its Message-ID and date), and the run of articles of each date
// (where a new one of that date goes, and how a walk skips a whole run).

// The key of a Message-ID and date: equal for the same message from
// several servers. Seeded once per process, so a server cannot choose
// Message-IDs that collide.
std::uint32_t MessageIdKey(std::string_view messageId, std::uint32_t date);

// Zeroed memory for a table's slots, straight from the system: a large
// table is faulted in as it fills, in huge pages where the system allows,
// so that the random probes of a big group miss the cache but rarely the
// address translation too. Throws std::bad_alloc like new.
void* MapSlotMemory(std::size_t bytes);
void UnmapSlotMemory(void* memory, std::size_t bytes);

// Open addressing over slots that know their key and whether they are free;
// grows at three quarters full, never shrinks. Keys that come in runs (ids)
// take the slot of their own number, so neighbours share cache lines;
// others are spread.
// A slot whose bytes are all zero is free.
template <class Slot, bool Spread = true>
class SlotTable {
public:
  SlotTable() = default;
  SlotTable(const SlotTable&) = delete;
  SlotTable& operator=(const SlotTable&) = delete;
  ~SlotTable() { Clear(); }

  // Room for `count` keys without growing.
  void Reserve(std::size_t count) {
    std::size_t size = 1024;
    while (size * 3 < count * 4) size *= 2;
    if (size > capacity) Grow(size);
  }
  void Clear() {
    if (slots) UnmapSlotMemory(slots, capacity * sizeof(Slot));
    slots = nullptr;
    capacity = mask = used = 0;
  }
  // The first slot of `key` that `match` accepts, or null.
  template <class Match>
  Slot* Find(std::uint32_t key, Match&& match) {
    if (!slots) return nullptr;
    for (std::size_t i = Start(key);; i = (i + 1) & mask) {
      Slot& s = slots[i];
      if (s.Free()) return nullptr;
      if (s.key == key && match(s)) return &s;
    }
  }
  // Asks for the cache lines a look-up of `key` reads first.
  void Prefetch(std::uint32_t key) const {
    if (!slots) return;
    const std::size_t i = Start(key);
    __builtin_prefetch(slots + i);
    __builtin_prefetch(slots + ((i + kSlotsPerLine) & mask));
  }
  // A free slot for `key`, which the caller fills before the next call.
  Slot& Add(std::uint32_t key) {
    if ((used + 1) * 4 > capacity * 3) Grow(slots ? capacity * 2 : 1024);
    std::size_t i = Start(key);
    while (!slots[i].Free()) i = (i + 1) & mask;
    ++used;
    slots[i].key = key;
    return slots[i];
  }
  std::size_t Bytes() const { return capacity * sizeof(Slot); }

private:
  static constexpr std::size_t kSlotsPerLine = 64 / sizeof(Slot) ? 64 / sizeof(Slot) : 1;

  std::size_t Start(std::uint32_t key) const {
    if constexpr (!Spread) return key & mask;
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift);
  }
  void Grow(std::size_t size) {
    Slot* old = slots;
    const std::size_t oldCount = capacity;
    slots = static_cast<Slot*>(MapSlotMemory(size * sizeof(Slot)));
    capacity = size;
    mask = size - 1;
    shift = 64 - static_cast<unsigned>(__builtin_ctzll(size));
    // Spread keys keep their order when the table doubles (the start is
    // the key's top bits), so the old slots in order fill the new ones
    // nearly in order too.
    for (std::size_t k = 0; k < oldCount; ++k) {
      const Slot& s = old[k];
      if (s.Free()) continue;
      std::size_t i = Start(s.key);
      while (!slots[i].Free()) i = (i + 1) & mask;
      slots[i] = s;
    }
    if (old) UnmapSlotMemory(old, oldCount * sizeof(Slot));
  }

  Slot* slots = nullptr;
  std::size_t capacity = 0;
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
  void Prefetch(std::uint32_t key) const { table.Prefetch(key); }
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
