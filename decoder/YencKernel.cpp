/*
 * Decodes one line of yEnc text into bytes: 42 is taken off each character, and a further 64 off
 * one that follows an escaping '='. A plain loop handles any processor, and an AVX2 path, chosen
 * at run time, handles 32 characters at a time with the same result. Both return the number of
 * bytes written and report through danglingEscape a line that ends in an escape character, which
 * itself yields no byte.
 */
#include "decoder/YencKernel.h"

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
      if (++i == length) {
        danglingEscape = true;
        break;
      }
      // Arithmetic wraps modulo 256. For "=}" the character 125 becomes 61 here and 19 below, a
      // byte that would otherwise have been encoded as '=' itself.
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
  // Mask 0x02 drops byte 1, so its row begins 0, 2, 3, 4, 5, 6, 7 and the rest is 0x80, which
  // makes the shuffle write zeros.
  alignas(16) unsigned char shuffle[256][16];
  unsigned char kept[256];
  PackTable() {
    for (int m = 0; m < 256; ++m) {
      int n = 0;
      for (int b = 0; b < 8; ++b)
        if (!(m & (1 << b))) shuffle[m][n++] = static_cast<unsigned char>(b);
      kept[m] = static_cast<unsigned char>(n);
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
  // Without neighbouring '=' signs each one starts an escape, except one in bit 0 that the
  // previous block escaped.
  if ((equals & (equals << 1)) == 0) return equals & ~carry;  // no "==" in the block
  std::uint32_t t = equals & ~carry;
  std::uint32_t starts = 0;
  // Goes from the lowest bit up, and each start strikes out the '=' after it. For "===a" the mask
  // 0b0111 gives 0b0101: the first escapes the second, and the third escapes the 'a'.
  while (t) {
    std::uint32_t b = t & (0u - t);
    starts |= b;
    t &= ~(b | (b << 1));
  }
  return starts;
}

__attribute__((target("avx2,bmi,popcnt"))) inline void PutGroup(const PackTable& p, __m128i part, unsigned m,
                                                                unsigned char* at) {
  __m128i s = _mm_load_si128(reinterpret_cast<const __m128i*>(p.shuffle[m]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_shuffle_epi8(part, s));
}

// Each 8-byte group is packed and stored at an offset computed from the
// whole mask, so the four stores do not wait on one another.
__attribute__((target("avx2,bmi,popcnt"))) inline void PackStore(const PackTable& p, __m256i v,
                                                                 std::uint32_t drop, unsigned char* o) {
  __m128i lo = _mm256_castsi256_si128(v);
  __m128i hi = _mm256_extracti128_si256(v, 1);
  // Each offset is the group's place less the bytes dropped before it. With bits 1 and 8 set in
  // drop, the groups go to 0, 7, 14 and 22.
  const std::size_t at1 = 8 - static_cast<std::size_t>(__builtin_popcount(drop & 0xFFu));
  const std::size_t at2 = 16 - static_cast<std::size_t>(__builtin_popcount(drop & 0xFFFFu));
  const std::size_t at3 = 24 - static_cast<std::size_t>(__builtin_popcount(drop & 0xFFFFFFu));
  // Every store writes 16 bytes, of which at most 8 count, so the order must stay ascending for
  // the next group to cover the zeros of the last. The output needs room for up to 40 bytes from
  // o.
  PutGroup(p, lo, drop & 0xFF, o);
  PutGroup(p, _mm_srli_si128(lo, 8), (drop >> 8) & 0xFF, o + at1);
  PutGroup(p, hi, (drop >> 16) & 0xFF, o + at2);
  PutGroup(p, _mm_srli_si128(hi, 8), drop >> 24, o + at3);
}

// `padded`: the input may be read up to 32 bytes past its end, so the last
// piece of the line goes through the vector path too.
template <bool padded>
__attribute__((target("avx2,bmi,popcnt"))) std::size_t DecodeAvx2(const unsigned char* in,
                                                                  std::size_t length,
                                                                  unsigned char* out,
                                                                  bool& danglingEscape) {
  const PackTable& pack = Pack();
  const __m256i equalsSign = _mm256_set1_epi8('=');
  const __m256i minus42 = _mm256_set1_epi8(42);
  const __m256i minus64 = _mm256_set1_epi8(64);
  // Copies mask byte 0 to the first eight bytes, byte 1 to the next eight and so on; bitOfByte
  // then picks one bit in each, turning the 32-bit mask into a byte mask.
  const __m256i byteOfBit =
      _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3,
                       3, 3, 3, 3, 3, 3);
  const __m256i bitOfByte = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
  unsigned char* o = out;
  std::size_t i = 0;
  std::uint32_t carry = 0;
  // For 70 characters the unpadded form stops at 64 and leaves 6 to the scalar loop; the padded
  // form takes a third, partial block.
  const std::size_t end = padded ? length : length & ~std::size_t{31};
  for (; i < end; i += 32) {
    std::size_t rest = length - i;
    // Masks out '=' signs past the end of the line: with 6 characters left it is 0x3F. A full
    // block is a separate case because shifting a 32-bit value by 32 is undefined.
    std::uint32_t valid = rest >= 32 ? 0xFFFFFFFFu : (1u << rest) - 1;
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    std::uint32_t equals =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, equalsSign))) & valid;
    v = _mm256_sub_epi8(v, minus42);
    std::size_t kept = rest >= 32 ? 32 : rest;
    if ((equals | carry) == 0) {
      // Stores 32 bytes even when fewer count; o advances only by those that do.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v);
      o += kept;
      continue;
    }
    std::uint32_t starts = EscapeStarts(equals, carry);
    std::uint32_t escaped = (starts << 1) | carry;
    // Taken from the last character that belongs to the line, not always bit 31. The shift above
    // loses a start in bit 31, so the carry has to bring it to the next block.
    carry = (starts >> (kept - 1)) & 1;
    __m256i bits = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(escaped)), byteOfBit);
    __m256i isEscaped = _mm256_cmpeq_epi8(_mm256_and_si256(bits, bitOfByte), bitOfByte);
    v = _mm256_sub_epi8(v, _mm256_and_si256(isEscaped, minus64));
    // Reached when only the carry was set or the sole '=' was itself escaped: nothing is dropped,
    // so no packing is needed.
    if (starts == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v);
      o += kept;
    } else {
      PackStore(pack, v, starts, o);
      o += kept - static_cast<std::size_t>(__builtin_popcount(starts));
    }
  }
  danglingEscape = false;
  // In the padded form i may have passed length, so the comparison alone wouldn't do.
  if (padded || i == length) {
    danglingEscape = carry != 0;
    return static_cast<std::size_t>(o - out);
  }
  // The rest of the line, fewer than 32 characters.
  if (carry) *o++ = static_cast<unsigned char>(in[i++] - 64 - 42);
  bool dangling = false;
  // A character escaped across the block border has been consumed already, because the scalar loop
  // starts with no escape pending.
  o += YencDecodeLineScalar(in + i, length - i, o, dangling);
  danglingEscape = dangling;
  return static_cast<std::size_t>(o - out);
}

bool HaveAvx2() {
  // All three are checked because the vector functions are compiled for all three; the answer is
  // kept after the first call.
  static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                           __builtin_cpu_supports("popcnt");
  return have;
}

}  // namespace
#endif

std::size_t YencDecodeLine(const unsigned char* in, std::size_t length, unsigned char* out,
                           bool& danglingEscape) {
#ifdef QUORVEL_YENC_AVX2
  // Below 32 characters there is no full block, so the vector path would gain nothing.
  if (length >= 32 && HaveAvx2()) return DecodeAvx2<false>(in, length, out, danglingEscape);
#endif
  return YencDecodeLineScalar(in, length, out, danglingEscape);
}

std::size_t YencDecodeLinePadded(const unsigned char* in, std::size_t length, unsigned char* out,
                                 bool& danglingEscape) {
#ifdef QUORVEL_YENC_AVX2
  // Loads reach beyond the line's end, so the caller must keep 32 readable bytes there, whatever
  // the length.
  if (HaveAvx2()) return DecodeAvx2<true>(in, length, out, danglingEscape);
#endif
  return YencDecodeLineScalar(in, length, out, danglingEscape);
}
