#pragma once
#include <cstddef>
#include <cstdint>

// CRC-16 with polynomial 0x1021, initial value 0, most significant bit
// first, no final inversion: the key of multi-part posts (the starred
// subject) and of message-ids, and of the kill rules.
std::uint16_t Crc16(const void* data, std::size_t length);
// Continues a running CRC over more bytes.
std::uint16_t Crc16Update(std::uint16_t crc, const void* data, std::size_t length);
