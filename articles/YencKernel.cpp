/*
 * Decodes one line of yEnc text by taking 42 from every character, modulo 256, and 64 more from
 * one that follows an escape '=', which itself yields no byte. YencDecodeLine is the way in: where
 * the processor allows, it takes a line of 32 characters or more in blocks of 32 and leaves the
 * rest to the scalar loop; other lines go to that loop whole. Both ways report a line that ends in
 * an escape through danglingEscape. The block decoder stores more bytes than it keeps, so out
 * needs 8 bytes beyond length and must not overlap in.
 */
#include "articles/YencKernel.h"

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUORVEL_YENC_AVX2 1
#endif

std::size_t YencDecodeLineScalar(const unsigned char* in, std::size_t length, unsigned char* out,
                                 bool& danglingEscape) {
  unsigned char* o = out;
  danglingEscape = false;
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char c = in[i];
    if (c == '=') {
      // The character after '=' is data whatever it is, so "==" gives 61 - 64 - 42, which is 211
      // modulo 256.
      if (++i == length) {
        danglingEscape = true;
        break;
      }
      c = static_cast<unsigned char>(in[i] - 64);
    }
    *o++ = static_cast<unsigned char>(c - 42);
  }
  return static_cast<std::size_t>(o - out);
}

#ifdef QUORVEL_YENC_AVX2
namespace {

// For each 8-bit mask of dropped bytes: the shuffle that packs the kept
// bytes of an 8-byte group to its front.
struct PackTable {
  alignas(16) unsigned char shuffle[256][16];
  unsigned char kept[256];
  PackTable() {
    for (int m = 0; m < 256; ++m) {
      int n = 0;
      for (int b = 0; b < 8; ++b)
        if (!(m & (1 << b))) shuffle[m][n++] = static_cast<unsigned char>(b);
      kept[m] = static_cast<unsigned char>(n);
      // An index with its top bit set makes the shuffle write a zero. Mask 0x02 gives 0, 2, 3, 4,
      // 5, 6, 7, then nine of these, with 7 kept.
      for (; n < 16; ++n) shuffle[m][n] = 0x80;
    }
  }
};

const PackTable& Pack() {
  static const PackTable table;
  return table;
}

// The escape characters among the '=' of a block: a '=' that is itself
// escaped starts nothing. `carry` tells that the previous block ended in an
// escape character.
inline std::uint32_t EscapeStarts(std::uint32_t equals, std::uint32_t carry) {
  if ((equals & (equals << 1)) == 0) return equals & ~carry;  // no "==" in the block
  // Working from the lowest bit up, a start clears itself and the character after it: "===" is
  // 0b111, where bit 0 starts, bit 1 is data and bit 2 starts, giving 0b101.
  std::uint32_t t = equals & ~carry;
  std::uint32_t starts = 0;
  while (t) {
    std::uint32_t b = t & (0u - t);
    starts |= b;
    t &= ~(b | (b << 1));
  }
  return starts;
}

__attribute__((target("avx2,bmi,popcnt"))) inline void PackStore(__m256i v, std::uint32_t drop,
                                                                 unsigned char*& o) {
  const PackTable& p = Pack();
  __m128i lo = _mm256_castsi256_si128(v);
  __m128i hi = _mm256_extracti128_si256(v, 1);
  __m128i parts[4] = {lo, _mm_srli_si128(lo, 8), hi, _mm_srli_si128(hi, 8)};
  for (int j = 0; j < 4; ++j) {
    unsigned m = (drop >> (8 * j)) & 0xFF;
    __m128i s = _mm_load_si128(reinterpret_cast<const __m128i*>(p.shuffle[m]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(parts[j], s));
    // Moving on by the kept bytes lets the next 16-byte store cover this one's zeros.
    o += p.kept[m];
  }
}

__attribute__((target("avx2,bmi,popcnt"))) std::size_t DecodeAvx2(const unsigned char* in,
                                                                  std::size_t length,
                                                                  unsigned char* out,
                                                                  bool& danglingEscape) {
  const __m256i equalsSign = _mm256_set1_epi8('=');
  const __m256i minus42 = _mm256_set1_epi8(42);
  const __m256i minus64 = _mm256_set1_epi8(64);
  const __m256i byteOfBit =
      _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3,
                       3, 3, 3, 3, 3, 3);
  const __m256i bitOfByte = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
  unsigned char* o = out;
  std::size_t i = 0;
  std::uint32_t carry = 0;
  for (; i + 32 <= length; i += 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    std::uint32_t equals =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, equalsSign)));
    v = _mm256_sub_epi8(v, minus42);
    // A carry with no '=' in the block still makes the first character an escaped one, so both
    // must be zero here.
    if ((equals | carry) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v);
      o += 32;
      continue;
    }
    std::uint32_t starts = EscapeStarts(equals, carry);
    std::uint32_t escaped = (starts << 1) | carry;
    carry = starts >> 31;
    // The byte shuffle works within each 128-bit half, so the mask is repeated for both halves to
    // reach all four of its bytes.
    __m256i bits = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(escaped)), byteOfBit);
    __m256i isEscaped = _mm256_cmpeq_epi8(_mm256_and_si256(bits, bitOfByte), bitOfByte);
    v = _mm256_sub_epi8(v, _mm256_and_si256(isEscaped, minus64));
    if (starts == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v);
      o += 32;
    } else {
      PackStore(v, starts, o);
    }
  }
  // The rest of the line, fewer than 32 characters.
  danglingEscape = false;
  // The last block ended in an escape. Its character is taken here because the scalar loop would
  // read a '=' there as a new escape.
  if (carry) {
    if (i == length) {
      danglingEscape = true;
      return static_cast<std::size_t>(o - out);
    }
    *o++ = static_cast<unsigned char>(in[i++] - 64 - 42);
  }
  bool dangling = false;
  o += YencDecodeLineScalar(in + i, length - i, o, dangling);
  danglingEscape = dangling;
  return static_cast<std::size_t>(o - out);
}

bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                           __builtin_cpu_supports("popcnt");
  return have;
}

}  // namespace
#endif

std::size_t YencDecodeLine(const unsigned char* in, std::size_t length, unsigned char* out,
                           bool& danglingEscape) {
#ifdef QUORVEL_YENC_AVX2
  if (length >= 32 && HaveAvx2()) return DecodeAvx2(in, length, out, danglingEscape);
#endif
  return YencDecodeLineScalar(in, length, out, danglingEscape);
}
