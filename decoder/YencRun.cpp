/*
 * Takes LF-ended lines one by one, and `consumed` and `lines` move on only once a line is fully
 * handled. Whatever stops the loop, the stopping line is left whole for the caller.
 */
#include "decoder/YencRun.h"

#include <cstring>

#include "decoder/YencKernel.h"

YencRun DecodeYencRun(const char* text, std::size_t length, unsigned char* out, std::size_t room,
                      std::size_t maxLine) {
  YencRun run;
  while (run.consumed < length) {
    if (run.produced >= room) {
      run.full = true;
      break;
    }
    const char* s = text + run.consumed;
    auto* nl = static_cast<const char*>(std::memchr(s, '\n', length - run.consumed));
    if (!nl) break;
    std::size_t n = static_cast<std::size_t>(nl - s);
    const std::size_t next = run.consumed + n + 1;
    if (n > 0 && s[n - 1] == '\r') --n;
    // Tested after the CR is dropped, so a lone "=" has n = 1 and stops here. A longer data line
    // may start with "-".
    if (n > 0 && ((s[0] == '=' && (n < 2 || s[1] == 'y' || s[1] == 'Y')) || (s[0] == '-' && n <= 4) ||
                  (n == 1 && s[0] == ' ')))
      break;
    if (n > maxLine) n = maxLine;
    if (n > 0) {
      bool dangling = false;
      const std::size_t got =
          YencDecodeLinePadded(reinterpret_cast<const unsigned char*>(s), n, out + run.produced, dangling);
      if (dangling) break;  // the full rules report it, at its line
      run.produced += got;
      run.data = true;
    }
    run.consumed = next;
    ++run.lines;
  }
  return run;
}
