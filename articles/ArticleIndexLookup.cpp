#include "articles/ArticleIndexLookup.h"

#include <cstring>
#include <random>

namespace {

constexpr std::size_t kFirstSlots = 1024;

std::uint64_t ProcessSeed() {
  static const std::uint64_t seed = [] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }();
  return seed;
}

inline std::uint64_t Mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

}  // namespace

std::uint32_t MessageIdKey(std::string_view messageId, std::uint32_t date) {
  const char* p = messageId.data();
  std::size_t n = messageId.size();
  std::uint64_t h = ProcessSeed() ^ (static_cast<std::uint64_t>(date) << 16) ^ n;
  for (; n >= 8; n -= 8, p += 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  std::uint64_t w = 0;
  std::memcpy(&w, p, n);
  h = Mix(h ^ w);
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

void NodeRefTable::Clear() {
  std::vector<Slot>().swap(slots);
  mask = 0;
  shift = 64;
  used = 0;
}

void NodeRefTable::Grow() {
  std::vector<Slot> old;
  old.swap(slots);
  const std::size_t size = old.empty() ? kFirstSlots : old.size() * 2;
  slots.assign(size, Slot{0, 0});
  mask = size - 1;
  shift = 64 - static_cast<unsigned>(__builtin_ctzll(size));
  for (const Slot& s : old) {
    if (!s.ref) continue;
    std::size_t i = Start(s.key);
    while (slots[i].ref) i = (i + 1) & mask;
    slots[i] = s;
  }
}

void NodeRefTable::Add(std::uint32_t key, NodeRef ref) {
  if ((used + 1) * 4 > slots.size() * 3) Grow();
  std::size_t i = Start(key);
  while (slots[i].ref) i = (i + 1) & mask;
  slots[i] = Slot{key, ref};
  ++used;
}

void DateRunTable::Clear() {
  std::vector<Run>().swap(slots);
  mask = 0;
  shift = 64;
  used = 0;
}

void DateRunTable::Grow() {
  std::vector<Run> old;
  old.swap(slots);
  const std::size_t size = old.empty() ? kFirstSlots : old.size() * 2;
  slots.assign(size, Run{0, 0, 0});
  mask = size - 1;
  shift = 64 - static_cast<unsigned>(__builtin_ctzll(size));
  for (const Run& r : old) {
    if (!r.first) continue;
    std::size_t i = Start(r.date);
    while (slots[i].first) i = (i + 1) & mask;
    slots[i] = r;
  }
}

DateRunTable::Run* DateRunTable::Find(std::uint32_t date) {
  if (slots.empty()) return nullptr;
  for (std::size_t i = Start(date);; i = (i + 1) & mask) {
    Run& r = slots[i];
    if (!r.first) return nullptr;
    if (r.date == date) return &r;
  }
}

DateRunTable::Run& DateRunTable::Take(std::uint32_t date) {
  if (Run* r = Find(date)) return *r;
  if ((used + 1) * 4 > slots.size() * 3) Grow();
  std::size_t i = Start(date);
  while (slots[i].first) i = (i + 1) & mask;
  ++used;
  slots[i] = Run{date, 0, 0};
  return slots[i];
}
