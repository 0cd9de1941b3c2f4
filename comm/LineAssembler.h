#pragma once
#include <cstddef>

// Assembles response lines from received bytes into a fixed line area, as
// the sessions do: only CR LF ends a line (both removed); a line that grows
// past `keep` characters drops the rest up to the next LF and ends with its
// first keep - 2 characters.
class LineAssembler {
public:
  LineAssembler(char* area, int keep) : line(area), keep(keep) {}
  // Takes bytes from p until a line ends (true, p after its LF) or the
  // bytes run out (false); the line area is NUL-terminated either way.
  bool Feed(const char*& p, const char* end);
  int Length() const { return length; }
  // The next byte starts a new line (the completed one stays readable).
  void Restart() { length = 0; }

private:
  char* line;
  int keep;
  int length = 0;
};
