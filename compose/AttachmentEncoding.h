#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The three line encodings of an attachment: 45 bytes make one line.
// UU and XX lines begin with the character of the line's byte count.
enum class LineEncoding { Uu, Xx, Base64 };

constexpr std::size_t kBytesPerEncodedLine = 45;

// One line of at most 45 bytes, without its line break.
std::string EncodeLine(LineEncoding encoding, const unsigned char* data, std::size_t length);

// The character of a 6-bit value in UU or XX ("`" and "+" for 0).
char EncodedChar(LineEncoding encoding, unsigned value);

// The transfer name a MIME part gives: "x-uue", "x-xxe", "base64".
const char* TransferName(LineEncoding encoding);

// Bytes as one Base 64 text without line breaks.
std::string Base64Encode(std::string_view bytes);
