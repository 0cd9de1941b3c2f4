#pragma once
#include <cstddef>
#include <cstring>
#include <string_view>

// Small prefix tests on lines that are not NUL-terminated.

inline bool StartsWith(const char* s, std::size_t n, std::string_view prefix) {
  return n >= prefix.size() && std::memcmp(s, prefix.data(), prefix.size()) == 0;
}

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// `prefix` is given in small letters.
inline bool StartsWithNoCase(const char* s, std::size_t n, std::string_view prefix) {
  if (n < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (LowerAscii(s[i]) != prefix[i]) return false;
  return true;
}

// Copies the line in small letters into `out` (room for n bytes).
inline std::string_view LowerInto(const char* s, std::size_t n, char* out) {
  for (std::size_t i = 0; i < n; ++i) out[i] = LowerAscii(s[i]);
  return std::string_view(out, n);
}

// Position of `needle` (small letters) in the line, any case; npos if absent.
inline std::size_t FindNoCase(std::string_view line, std::string_view needle) {
  if (needle.size() > line.size()) return std::string_view::npos;
  for (std::size_t i = 0; i + needle.size() <= line.size(); ++i)
    if (StartsWithNoCase(line.data() + i, line.size() - i, needle)) return i;
  return std::string_view::npos;
}
