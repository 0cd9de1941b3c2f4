/*
 * Judges texts byte by byte: bytes below 0x20 and 0x7F are refused, and an empty text passes both
 * tests.
 */
#include "servers/CommandTexts.h"

bool HasControlCharacter(std::string_view text) {
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would otherwise be negative and count as control
    // characters.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return true;
  }
  return false;
}

bool IsUsableGroupName(std::string_view name) {
  if (HasControlCharacter(name)) return false;
  for (char c : name)
    if (c == ' ') return false;
  return true;
}
