/*
 * Supplies page-mapped memory for lookup slots and a seeded 32-bit hash of a message-id and date.
 * The seed is drawn once per process, so keys agree between threads but are of no use to another
 * run.
 */
#include "articles/ArticleIndexLookup.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <random>

namespace {

std::uint64_t ProcessSeed() {
  static const std::uint64_t seed = [] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }();
  return seed;
}

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

void* MapSlotMemory(std::size_t bytes) {
  if (bytes < 2 * kHugePage) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
  }
  // Aligned to a huge page: map one more and give back the ends.
  const std::size_t whole = bytes + kHugePage;
  void* p = mmap(nullptr, whole, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  const auto base = reinterpret_cast<std::uintptr_t>(p);
  // With base at 3 MiB and 4 MiB wanted, 6 MiB are mapped, `aligned` is 4 MiB, and 1 MiB is given
  // back at each end.
  const std::uintptr_t aligned = (base + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > base) munmap(p, aligned - base);
  const std::uintptr_t tail = aligned + bytes;
  if (base + whole > tail) munmap(reinterpret_cast<void*>(tail), base + whole - tail);
  // Only a hint, so its result is ignored: the memory works with ordinary pages too.
  madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void UnmapSlotMemory(void* memory, std::size_t bytes) { munmap(memory, bytes); }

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
  // The last 0 to 7 bytes are padded with zeros; the length mixed into the start value tells
  // padding from real zero bytes.
  std::uint64_t w = 0;
  std::memcpy(&w, p, n);
  h ^= w;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}
