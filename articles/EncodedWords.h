#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Header and body texts of articles shown as UTF-8: RFC 2047 encoded words,
// declared charsets, and raw 8-bit text that is not UTF-8.

bool IsUtf8(std::string_view text);
// Bytes in `charset` as UTF-8. An unknown or empty charset: the bytes when
// they are UTF-8 already, else read as Windows-1252 (what unlabelled 8-bit
// news mostly is).
std::string ToUtf8(std::string_view bytes, std::string_view charset);
// A header value with its encoded words ("=?charset?B|Q?text?=") decoded;
// blanks between two adjacent encoded words vanish (RFC 2047 6.2). A word
// that does not decode stays as it stands.
std::string DecodeHeaderText(std::string_view value);
// The first `characters` characters of UTF-8 text, never half a character.
std::string_view CutCharacters(std::string_view utf8, std::size_t characters);

// Base64 and quoted-printable of MIME bodies and encoded words.
std::string DecodeBase64(std::string_view text);
// `underscoreIsBlank`: the Q encoding of encoded words. A soft line break
// ("=" at the end) is removed.
std::string DecodeQuotedPrintable(std::string_view text, bool underscoreIsBlank = false);
