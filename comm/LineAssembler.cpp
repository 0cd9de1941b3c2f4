/*
 * Gathers received bytes into one line across calls, keeping its place in length; the caller must
 * restart it after a completed line, or the next bytes would be appended to that line.
 */
#include "comm/LineAssembler.h"

#include <algorithm>
#include <cstring>

bool LineAssembler::Feed(const char*& p, const char* end) {
  while (p < end) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (length < keep) {
      const char* stop = lf ? lf + 1 : end;
      int n = static_cast<int>(std::min<std::ptrdiff_t>(stop - p, keep - length));
      std::memcpy(line + length, p, static_cast<std::size_t>(n));
      length += n;
      p += n;
      if (lf && p == stop && length >= 2 && line[length - 2] == '\r') {
        length -= 2;
        line[length] = '\0';
        return true;
      }
    } else {
      if (!lf) {
        p = end;
        break;
      }
      p = lf + 1;
      length = keep - 2;
      line[length] = '\0';
      return true;
    }
  }
  // length can have reached keep here, so the area needs keep + 1 bytes.
  line[length] = '\0';
  return false;
}
