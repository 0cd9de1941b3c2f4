#include "decoder/Crc32.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUORVEL_CRC_CLMUL 1
#endif

namespace {

constexpr std::uint32_t kPoly = 0xEDB88320u;

struct Tables {
  std::uint32_t t[8][256];
  Tables() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPoly : c >> 1;
      t[0][i] = c;
    }
    for (int s = 1; s < 8; ++s)
      for (int i = 0; i < 256; ++i) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  }
};

const Tables& T() {
  static const Tables tables;
  return tables;
}

inline std::uint32_t Load32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;  // little-endian host
}

#ifdef QUORVEL_CRC_CLMUL

// x^n mod P as a polynomial in normal bit order (bit i = x^i).
std::uint32_t PowerModP(unsigned n) {
  std::uint32_t r = 1;
  for (unsigned i = 0; i < n; ++i) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
  return r;
}

// A folding constant in the reflected 64-bit frame, where bit 63 - d holds
// the coefficient of x^d. Multiplying reflected operands adds one factor of
// x, so the constant for x^n is x^(n-1) mod P.
std::uint64_t FoldConstant(unsigned n) {
  std::uint32_t p = PowerModP(n - 1);
  std::uint64_t k = 0;
  for (int d = 0; d < 32; ++d)
    if (p & (1u << d)) k |= std::uint64_t{1} << (63 - d);
  return k;
}

struct FoldConstants {
  __m128i by1, by4;  // move a 16-byte block forward by 16 or 64 bytes
  FoldConstants() {
    by1 = _mm_set_epi64x(static_cast<long long>(FoldConstant(128 - 0)),
                         static_cast<long long>(FoldConstant(128 + 64)));
    by4 = _mm_set_epi64x(static_cast<long long>(FoldConstant(512 - 0)),
                         static_cast<long long>(FoldConstant(512 + 64)));
  }
};

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i acc, __m128i k, __m128i next) {
  __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
  __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

// Folds whole 16-byte blocks into one block whose CRC (register 0) equals the
// register over all of them; the entry register is folded into the first
// four bytes.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t ClmulBlock(std::uint32_t crc,
                                                                  const unsigned char* p,
                                                                  std::size_t length) {
  static const FoldConstants k;
  std::size_t blocks = length / 16;
  __m128i a0 = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                             _mm_cvtsi32_si128(static_cast<int>(crc)));
  std::size_t i = 1;
  if (blocks >= 8) {
    __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    __m128i a3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    for (i = 4; i + 4 <= blocks; i += 4) {
      const unsigned char* q = p + 16 * i;
      a0 = Fold(a0, k.by4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)));
      a1 = Fold(a1, k.by4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16)));
      a2 = Fold(a2, k.by4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 32)));
      a3 = Fold(a3, k.by4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 48)));
    }
    a0 = Fold(a0, k.by1, a1);
    a0 = Fold(a0, k.by1, a2);
    a0 = Fold(a0, k.by1, a3);
  }
  for (; i < blocks; ++i)
    a0 = Fold(a0, k.by1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)));
  alignas(16) unsigned char last[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(last), a0);
  std::uint32_t r = Crc32BlockSliced(0, last, 16);
  return Crc32BlockSliced(r, p + 16 * blocks, length - 16 * blocks);
}

bool HaveClmul() {
  static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return have;
}

#endif

// 32x32 matrix over GF(2) applied to a register: the step for one zero bit.
std::uint32_t MatrixTimes(const std::uint32_t* m, std::uint32_t v) {
  std::uint32_t r = 0;
  for (int i = 0; v; ++i, v >>= 1)
    if (v & 1) r ^= m[i];
  return r;
}

void MatrixSquare(std::uint32_t* out, const std::uint32_t* m) {
  for (int i = 0; i < 32; ++i) out[i] = MatrixTimes(m, m[i]);
}

}  // namespace

std::uint32_t Crc32Update(std::uint32_t crc, std::uint8_t byte) {
  return T().t[0][(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

std::uint32_t Crc32BlockSliced(std::uint32_t crc, const void* data, std::size_t length) {
  const auto& t = T().t;
  auto p = static_cast<const unsigned char*>(data);
  while (length >= 8) {
    std::uint32_t a = Load32(p) ^ crc, b = Load32(p + 4);
    crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^
          t[3][b & 0xFF] ^ t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
    p += 8;
    length -= 8;
  }
  while (length--) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
}

std::uint32_t Crc32Block(std::uint32_t crc, const void* data, std::size_t length) {
#ifdef QUORVEL_CRC_CLMUL
  if (length >= 64 && HaveClmul()) return ClmulBlock(crc, static_cast<const unsigned char*>(data), length);
#endif
  return Crc32BlockSliced(crc, data, length);
}

// The operators for 2^k zero bytes, k = 0..63, squared once at first use.
struct ZeroOperators {
  std::uint32_t power[64][32];
  ZeroOperators() {
    std::uint32_t odd[32], even[32];
    odd[0] = kPoly;  // one zero bit
    for (int i = 1; i < 32; ++i) odd[i] = 1u << (i - 1);
    MatrixSquare(even, odd);      // 2 bits
    MatrixSquare(odd, even);      // 4 bits
    MatrixSquare(power[0], odd);  // 8 bits: one zero byte
    for (int k = 1; k < 64; ++k) MatrixSquare(power[k], power[k - 1]);
  }
};

std::uint32_t Crc32Zeros(std::uint32_t crc, std::uint64_t length) {
  static const ZeroOperators ops;
  for (int k = 0; length; ++k, length >>= 1)
    if (length & 1) crc = MatrixTimes(ops.power[k], crc);
  return crc;
}
