/*
 * Checks the CRC and yEnc line routines by running the same input through two routes and comparing
 * the results, with a few known values as anchors. The CRC functions work on the raw register: the
 * caller passes the start value and inverts the result itself. Inputs come from RandomBytes with
 * fixed seeds, so a failure repeats exactly, and the seed or length is printed with it.
 */
#include <gtest/gtest.h>

#include <string>

#include "decoder/Crc32.h"
#include "decoder/YencKernel.h"
#include "DecodeHarness.h"

namespace {

using decodetest::RandomBytes;

// The slow reference for the block routines. Reading as unsigned char keeps bytes from 0x80 up at
// 128 to 255 instead of going negative.
std::uint32_t ByteByByte(std::uint32_t crc, const std::string& s) {
  for (unsigned char c : s) crc = Crc32Update(crc, c);
  return crc;
}

TEST(Crc32, StandardCheckValue) {
  // 0xCBF43926 is the published CRC-32 result for these nine digits. It needs both the all-ones
  // start and the final inversion.
  EXPECT_EQ(~Crc32Block(0xFFFFFFFFu, "123456789", 9), 0xCBF43926u);
  EXPECT_EQ(~ByteByByte(0xFFFFFFFFu, "123456789"), 0xCBF43926u);
}

TEST(Crc32, BlockPathsAgreeWithTheByteStepAtEveryLength) {
  // Lengths just below, at and above 8, 16, 64 and 128 exercise the change from blocks to leftover
  // bytes; 65536 + 3 ends a long run with a tail of three.
  for (std::size_t n : {0, 1, 7, 8, 15, 16, 17, 63, 64, 65, 127, 128, 129, 255, 1000, 4097, 65536 + 3}) {
    std::string data = RandomBytes(n, static_cast<std::uint32_t>(n));
    for (std::uint32_t start : {0u, 0xFFFFFFFFu, 0x12345678u}) {
      std::uint32_t expected = ByteByByte(start, data);
      EXPECT_EQ(Crc32Block(start, data.data(), n), expected) << n;
      EXPECT_EQ(Crc32BlockSliced(start, data.data(), n), expected) << n;
    }
  }
}

TEST(Crc32, ZerosCarryTheDifferenceOfTwoStarts) {
  std::string data = RandomBytes(100003, 9);
  std::uint32_t a = Crc32Block(0xFFFFFFFFu, data.data(), data.size());
  std::uint32_t b = Crc32Block(0, data.data(), data.size());
  // CRC is linear, so the data cancels out of a ^ b. What is left is the difference of the two
  // starts carried over as many zero bytes.
  EXPECT_EQ(a ^ b, Crc32Zeros(0xFFFFFFFFu, data.size()));
  std::string zeros(777, '\0');
  EXPECT_EQ(Crc32Zeros(0xDEADBEEFu, zeros.size()), Crc32Block(0xDEADBEEFu, zeros.data(), zeros.size()));
}

TEST(YencKernel, VectorPathAgreesWithTheScalarLoop) {
  // Lines dense with escapes, "==" runs and an escape across the 32-byte
  // block boundary, at every length around the block size.
  for (std::uint32_t seed = 1; seed < 4000; ++seed) {
    // Lengths run from 0 to 199 and come round about twenty times, each time with other bytes.
    std::string line = RandomBytes(seed % 200, seed);
    for (std::size_t i = 0; i < line.size(); ++i)
      if ((static_cast<unsigned char>(line[i]) % 5) == 0) line[i] = '=';
    std::string a(line.size() + 64, '\0'), b(line.size() + 64, '\0');
    bool da = false, db = false;
    std::size_t na = YencDecodeLine(reinterpret_cast<const unsigned char*>(line.data()), line.size(),
                                    reinterpret_cast<unsigned char*>(a.data()), da);
    std::size_t nb = YencDecodeLineScalar(reinterpret_cast<const unsigned char*>(line.data()), line.size(),
                                          reinterpret_cast<unsigned char*>(b.data()), db);
    ASSERT_EQ(na, nb) << seed;
    ASSERT_EQ(da, db) << seed;
    // Only the bytes reported as written are compared; what lies beyond them in the buffers is not
    // judged.
    ASSERT_EQ(a.substr(0, na), b.substr(0, nb)) << seed;
  }
}

TEST(YencKernel, EscapesAndTheDanglingEqualsSign) {
  // "*" is 0; "=}" is '}' - 64 - 42 = 0x13; "==" unescapes to '=' - 106.
  const std::string line = "*+=}==";
  std::string out(line.size() + 64, '\0');
  // Starts as true so that the expected false can only come from the call.
  bool dangling = true;
  std::size_t n = YencDecodeLine(reinterpret_cast<const unsigned char*>(line.data()), line.size(),
                                 reinterpret_cast<unsigned char*>(out.data()), dangling);
  ASSERT_EQ(n, 4u);
  EXPECT_FALSE(dangling);
  EXPECT_EQ(out.substr(0, 4), std::string("\x00\x01\x13", 3) + static_cast<char>('=' - 106));
  // Forty plain characters put the lone "=" beyond the first 32-byte block.
  std::string tail = std::string(40, '*') + "=";
  YencDecodeLine(reinterpret_cast<const unsigned char*>(tail.data()), tail.size(),
                 reinterpret_cast<unsigned char*>(out.data()), dangling);
  EXPECT_TRUE(dangling);
}

}  // namespace
