/*
 * Encodes one byte range as a yEnc part: header lines, escaped data lines and a trailer with the
 * CRC of the plain bytes.
 */
#include "tests/support/YencPart.h"

#include <cstdio>

#include "decoder/Crc32.h"

std::string YencPart(const std::string& name, const std::string& data, int part, int total, std::size_t begin,
                     std::size_t end) {
  std::string body = "=ybegin part=" + std::to_string(part) + " total=" + std::to_string(total) +
                     " line=128 size=" + std::to_string(data.size()) + " name=" + name + "\n";
  body += "=ypart begin=" + std::to_string(begin) + " end=" + std::to_string(end) + "\n";
  std::string line;
  for (std::size_t i = begin - 1; i < end; ++i) {
    unsigned char c = static_cast<unsigned char>(static_cast<unsigned char>(data[i]) + 42);
    // Byte 214 gives 256, which wraps to 0, so it is written as '=' and '@' (0 + 64).
    if (c == 0 || c == '\n' || c == '\r' || c == '=' || (line.empty() && (c == '.' || c == ' ' || c == '\t'))) {
      line += '=';
      c = static_cast<unsigned char>(c + 64);
    }
    line += static_cast<char>(c);
    // An escape pair is never split, so a line may reach 129 characters.
    if (line.size() >= 128) {
      body += line + "\n";
      line.clear();
    }
  }
  if (!line.empty()) body += line + "\n";
  char crc[16];
  // The CRC starts from all ones and is inverted at the end.
  std::snprintf(crc, sizeof crc, "%08x", ~Crc32Block(0xFFFFFFFFu, data.data() + begin - 1, end - begin + 1));
  body += "=yend size=" + std::to_string(end - begin + 1) + " part=" + std::to_string(part) + " pcrc32=" + crc;
  return body;
}

