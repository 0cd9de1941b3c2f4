/*
 * Rotates letters in a byte string and finds where the body starts and how many lines a text has.
 */
#include "articles/Rot13.h"

#include <algorithm>

void Rot13(std::string& text, std::size_t from, std::size_t to) {
  to = std::min(to, text.size());
  for (std::size_t i = from; i < to; ++i) {
    const char c = text[i];
    if (c >= 'a' && c <= 'z')
      text[i] = static_cast<char>('a' + (c - 'a' + 13) % 26);
    else if (c >= 'A' && c <= 'Z')
      text[i] = static_cast<char>('A' + (c - 'A' + 13) % 26);
  }
}

std::size_t BodyStart(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) return text.size();
    std::size_t length = end - at;
    if (length > 0 && text[end - 1] == '\r') --length;
    // For "A: 1\r\n\r\nx" the second line shrinks from 1 to 0 once its CR is dropped, so 8 is
    // returned.
    if (length == 0) return end + 1;
    at = end + 1;
  }
  return text.size();
}

int CountLines(std::string_view text) {
  if (text.empty()) return 0;
  int n = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  // An unterminated last line counts too: "a\nb" and "a\nb\n" both give 2.
  return text.back() == '\n' ? n : n + 1;
}
