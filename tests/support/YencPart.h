#pragma once
#include <cstddef>
#include <string>

// A yEnc part of `data` (bytes begin..end, 1-based) as a post body, lines of
// 128 characters, with its part CRC.
std::string YencPart(const std::string& name, const std::string& data, int part, int total, std::size_t begin,
                     std::size_t end);
