/*
 * Encodes bytes as text lines in one pass, with column counting the characters since the last
 * break; lineLength must not be 0, as it divides.
 */
#include "compose/YencEncoding.h"

void YencEncodeLines(const unsigned char* data, std::size_t length, int lineLength, std::string& out) {
  out.reserve(out.size() + length + length / 32 + length / static_cast<std::size_t>(lineLength) * 2 + 8);
  int column = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char e = static_cast<unsigned char>(data[i] + 42);
    const bool last = i + 1 == length || column + 1 >= lineLength;
    bool escape = e == 0 || e == '\n' || e == '\r' || e == '=';
    if ((e == '\t' || e == ' ') && (column == 0 || last)) escape = true;
    if (e == '.' && column == 0) escape = true;
    if (escape) {
      out += '=';
      // Byte 214 becomes 256, wraps to 0 and is written as "=@" (0 + 64).
      out += static_cast<char>(e + 64);
      column += 2;
    } else {
      out += static_cast<char>(e);
      ++column;
    }
    if (column >= lineLength) {
      out += "\r\n";
      column = 0;
    }
  }
  if (column) out += "\r\n";
}
