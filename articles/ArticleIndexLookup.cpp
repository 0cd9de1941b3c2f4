#include "articles/ArticleIndexLookup.h"

#include <cstring>
#include <random>

namespace {

std::uint64_t ProcessSeed() {
  static const std::uint64_t seed = [] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }();
  return seed;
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
  h ^= w;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}
