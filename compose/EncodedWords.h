#pragma once
#include <string>
#include <string_view>

// Header text with characters beyond ASCII, made safe for the wire as
// encoded words ("=?UTF-8?B?...?="). ASCII words stay readable; a run of
// words that needs encoding becomes one or more encoded words of at most
// 75 characters, never splitting a character.

bool IsAscii(std::string_view text);

// An unstructured value (Subject, Organization, ...).
std::string EncodeUnstructured(std::string_view value);

// An address list value (From, To, Cc, Reply-To, ...): only the display
// names and comments are encoded; the addresses stay as typed.
std::string EncodeAddressList(std::string_view value);

// The header line "Name: value" as it goes out: encoded when the name is
// one whose value may carry encoded words and the value is not ASCII;
// other lines unchanged.
std::string EncodeHeaderLine(std::string_view line);
