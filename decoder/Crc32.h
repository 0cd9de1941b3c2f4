#pragma once
#include <cstddef>
#include <cstdint>

// CRC-32 with the reflected polynomial 0xEDB88320, kept as the raw register:
// no inversion on entry or exit. The usual file checksum is
// ~Crc32Block(0xFFFFFFFF, data, n).

// One byte: table[(crc ^ byte) & 0xFF] ^ (crc >> 8).
std::uint32_t Crc32Update(std::uint32_t crc, std::uint8_t byte);

// The register after `length` bytes, the same as Crc32Update byte by byte.
// Uses carry-less multiplication where the processor has it, slicing by 8
// otherwise.
std::uint32_t Crc32Block(std::uint32_t crc, const void* data, std::size_t length);

// The register after `length` zero bytes. Because the step is linear, two
// registers started at a and b over the same bytes differ by exactly
// Crc32Zeros(a ^ b, length).
std::uint32_t Crc32Zeros(std::uint32_t crc, std::uint64_t length);

// The portable path alone, for tests and for comparison.
std::uint32_t Crc32BlockSliced(std::uint32_t crc, const void* data, std::size_t length);
