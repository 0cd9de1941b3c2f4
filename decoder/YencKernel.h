#pragma once
#include <cstddef>

// The inner loop of yEnc: decodes the data characters of one line into
// bytes. '=' escapes the next character (its code minus 64 is taken), and
// every byte is the code minus 42, modulo 256. `out` needs length + 64
// bytes of room. Returns the number of bytes written; `danglingEscape` tells
// that the line ended in a lone '='.
std::size_t YencDecodeLine(const unsigned char* in, std::size_t length, unsigned char* out,
                           bool& danglingEscape);

// The same where `in` may be read up to 32 bytes past `length` (a line
// inside a larger buffer).
std::size_t YencDecodeLinePadded(const unsigned char* in, std::size_t length, unsigned char* out,
                                 bool& danglingEscape);

// The portable loop alone, for tests and for comparison.
std::size_t YencDecodeLineScalar(const unsigned char* in, std::size_t length, unsigned char* out,
                                 bool& danglingEscape);
