#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// A server's TLS and compression settings. SERVERS.DAT keeps them in the
// record block's unused bytes after the SERVER record (offset 512), so
// files written before them read as "no TLS, no pin, no compression" and
// older readers skip them.

#pragma pack(push, 1)

struct SERVERSECURITY {
  std::uint8_t TlsMode;  // 0 none, 1 implicit TLS, 2 STARTTLS (the session's SessionTls)
  std::uint8_t Flags;    // kSecurity* bits below
  std::uint8_t reserved[2];
  std::uint8_t PinnedSha256[32];  // the one certificate accepted; all zero: none
};

#pragma pack(pop)

static_assert(sizeof(SERVERSECURITY) == 36);
static_assert(offsetof(SERVERSECURITY, PinnedSha256) == 4);

constexpr int kSecurityBlockOffset = 512;
constexpr std::uint8_t kSecurityCompress = 1u << 0;  // COMPRESS DEFLATE when the server offers it

// "none", "implicit", "starttls"; -1 for any other word.
int TlsModeFromWord(const std::string& word);
const char* TlsModeWord(int mode);

bool HasPin(const SERVERSECURITY& security);
// Uppercase hex without colons, or empty.
std::string PinText(const SERVERSECURITY& security);
// Takes 64 hex digits (colons allowed) or an empty text (no pin).
bool SetPin(SERVERSECURITY& security, const std::string& text);
