/*
 * Turns bytes into UU, XX or Base 64 text, three bytes becoming four characters of 6 bits. One
 * grouping loop serves the three encodings, which differ in alphabet, in padding and in the count
 * character before a UU or XX line.
 */
#include "compose/AttachmentEncoding.h"

namespace {

constexpr char kXx[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A short last group still gives four characters. The single byte 0x41 splits into 16 and 16:
// "QQ==" in Base 64, "00``" in UU, where the zero padding is told apart by the line's count.
void AppendGroups(std::string& out, LineEncoding e, const unsigned char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; i += 3) {
    const std::size_t left = n - i;
    const unsigned b0 = p[i], b1 = left > 1 ? p[i + 1] : 0, b2 = left > 2 ? p[i + 2] : 0;
    out += EncodedChar(e, b0 >> 2);
    out += EncodedChar(e, ((b0 & 3) << 4) | (b1 >> 4));
    if (left > 1) out += EncodedChar(e, ((b1 & 15) << 2) | (b2 >> 6));
    else if (e == LineEncoding::Base64) out += '=';
    else out += EncodedChar(e, (b1 & 15) << 2);
    if (left > 2) out += EncodedChar(e, b2 & 63);
    else if (e == LineEncoding::Base64) out += '=';
    else out += EncodedChar(e, 0);
  }
}

}  // namespace

char EncodedChar(LineEncoding e, unsigned v) {
  v &= 63;
  switch (e) {
    // Zero would be a blank, which can get lost at a line end, so "`" stands in.
    case LineEncoding::Uu: return v ? static_cast<char>(32 + v) : '`';
    case LineEncoding::Xx: return kXx[v];
    case LineEncoding::Base64: return kBase64[v];
  }
  return '?';
}

std::string EncodeLine(LineEncoding e, const unsigned char* data, std::size_t length) {
  std::string out;
  out.reserve(2 + (length + 2) / 3 * 4);
  // 45 bytes give "M" in UU (32 + 45 = 77).
  if (e != LineEncoding::Base64) out += EncodedChar(e, static_cast<unsigned>(length));
  AppendGroups(out, e, data, length);
  return out;
}

const char* TransferName(LineEncoding e) {
  switch (e) {
    case LineEncoding::Uu: return "x-uue";
    case LineEncoding::Xx: return "x-xxe";
    case LineEncoding::Base64: return "base64";
  }
  return "";
}

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  AppendGroups(out, LineEncoding::Base64, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return out;
}
