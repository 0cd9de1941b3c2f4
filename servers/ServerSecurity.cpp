/*
 * Converts a server's TLS mode and certificate pin between their stored form and the words or hex
 * digits shown as text.
 */
#include "servers/ServerSecurity.h"

#include <cstring>

#include "platform/TlsStream.h"

int TlsModeFromWord(const std::string& word) {
  if (word == "none") return 0;
  if (word == "implicit") return 1;
  if (word == "starttls") return 2;
  return -1;
}

const char* TlsModeWord(int mode) {
  switch (mode) {
    case 1: return "implicit";
    case 2: return "starttls";
    default: return "none";
  }
}

bool HasPin(const SERVERSECURITY& security) {
  for (std::uint8_t b : security.PinnedSha256)
    if (b) return true;
  return false;
}

std::string PinText(const SERVERSECURITY& security) {
  if (!HasPin(security)) return {};
  return platform::NormalFingerprint(platform::FormatFingerprint(security.PinnedSha256));
}

// Parsing goes into a local buffer first, so text that does not parse returns false and leaves the
// pin already stored unchanged. Empty text is a valid request and removes the pin.
bool SetPin(SERVERSECURITY& security, const std::string& text) {
  if (text.empty()) {
    std::memset(security.PinnedSha256, 0, sizeof security.PinnedSha256);
    return true;
  }
  std::uint8_t digest[32];
  if (!platform::ParseFingerprint(text, digest)) return false;
  std::memcpy(security.PinnedSha256, digest, sizeof digest);
  return true;
}
