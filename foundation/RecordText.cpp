/*
 * Zeroes the whole field before copying, so no old bytes remain behind the text.
 */
#include "foundation/RecordText.h"

#include <algorithm>
#include <cstring>

void CopyField(char* field, std::size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}
