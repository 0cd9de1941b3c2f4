/*
 * Computes a table-driven 16-bit CRC, with its tables built at compile time. kTable serves single
 * bytes, and kAhead extends it so that Crc16Update can take eight or four bytes per step. Crc16 is
 * the same calculation started from 0.
 */
#include "articles/Crc16.h"

#include <array>

namespace {

constexpr std::array<std::uint16_t, 256> MakeTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    // The byte starts in the high half because the CRC runs from the top bit down. For i = 1 seven
    // shifts reach 0x8000, and the eighth drops that bit and leaves 0x1021.
    std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    table[i] = crc;
  }
  return table;
}

constexpr auto kTable = MakeTable();

// kAhead[k][x]: the CRC of byte x followed by k zero bytes, so that eight
// bytes are folded in with eight independent look-ups.
constexpr std::array<std::array<std::uint16_t, 256>, 8> MakeAhead() {
  std::array<std::array<std::uint16_t, 256>, 8> t{};
  t[0] = kTable;
  // Row k feeds one more zero byte into row k - 1, so the rows must be filled in rising order. For
  // x = 1, row 1 holds 0x2100 ^ kTable[0x10], which is 0x2100 ^ 0x1231 = 0x3331.
  for (int k = 1; k < 8; ++k)
    for (unsigned x = 0; x < 256; ++x)
      t[k][x] = static_cast<std::uint16_t>((t[k - 1][x] << 8) ^ kTable[t[k - 1][x] >> 8]);
  return t;
}

constexpr auto kAhead = MakeAhead();

}  // namespace

std::uint16_t Crc16Update(std::uint16_t crc, const void* data, std::size_t length) {
  const auto* p = static_cast<const unsigned char*>(data);
  std::size_t i = 0;
  // The running CRC is 16 bits wide and so touches just the first two bytes of a block; the others
  // are looked up as they are. Fifteen bytes go as 8 + 4 + 3, with the same result as byte by
  // byte. A length of 0 returns crc unchanged.
  for (; i + 8 <= length; i += 8)
    crc = static_cast<std::uint16_t>(kAhead[7][(crc >> 8) ^ p[i]] ^ kAhead[6][(crc & 0xFF) ^ p[i + 1]] ^
                                     kAhead[5][p[i + 2]] ^ kAhead[4][p[i + 3]] ^ kAhead[3][p[i + 4]] ^
                                     kAhead[2][p[i + 5]] ^ kAhead[1][p[i + 6]] ^ kAhead[0][p[i + 7]]);
  for (; i + 4 <= length; i += 4)
    crc = static_cast<std::uint16_t>(kAhead[3][(crc >> 8) ^ p[i]] ^ kAhead[2][(crc & 0xFF) ^ p[i + 1]] ^
                                     kAhead[1][p[i + 2]] ^ kAhead[0][p[i + 3]]);
  for (; i < length; ++i)
    crc = static_cast<std::uint16_t>(kTable[((crc >> 8) ^ p[i]) & 0xFF] ^ (crc << 8));
  return crc;
}

std::uint16_t Crc16(const void* data, std::size_t length) { return Crc16Update(0, data, length); }
