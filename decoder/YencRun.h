#pragma once
#include <cstddef>

// A run of yEnc data lines decoded in one call, with no state but its
// arguments, so that pieces of a block can be decoded side by side.
struct YencRun {
  std::size_t consumed = 0;  // bytes of text taken: whole lines, each with its LF
  std::size_t produced = 0;  // bytes decoded
  long lines = 0;            // lines taken, empty ones included
  bool data = false;         // a non-empty data line was among them
  bool full = false;         // it stopped because `room` bytes were decoded
};

// Decodes whole lines of yEnc data (each ended by LF, a CR before it
// dropped, at most `maxLine` characters of each used) from `text` into
// `out`. It stops before the first line the full rules must see (a "=y"
// keyword line, a lone blank, a short "--" line, one ending in a lone
// escape), before a line without its LF, or once at least `room` bytes are
// decoded. `text` must be readable 32 bytes past `length`; `out` needs
// room + maxLine + 64 bytes.
YencRun DecodeYencRun(const char* text, std::size_t length, unsigned char* out, std::size_t room,
                      std::size_t maxLine);
