#pragma once
#include <cstddef>
#include <string>

// Texts in the fixed, NUL-padded fields of stored records.

// Copies text into a fixed field, cut to the field's size minus one.
void CopyField(char* field, std::size_t size, const std::string& text);
template <std::size_t N>
void CopyField(char (&field)[N], const std::string& text) {
  CopyField(field, N, text);
}
// The field's text up to its first NUL (or its whole width).
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
  std::size_t n = 0;
  while (n < N && field[n]) ++n;
  return std::string(field, n);
}
