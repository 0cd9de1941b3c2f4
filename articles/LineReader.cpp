/*
 * Hands out lines as views into one buffer, whose bytes from start to end are read but not yet
 * returned. Next looks there for a line feed and calls Refill when it finds none. Refill may move
 * the bytes or reallocate the buffer, so a line is good only until the next call of Next or Close.
 */
#include "articles/LineReader.h"

#include <cstring>

int LineReader::Open(const std::string& path) {
  Close();
  if (file.Open(path, ReadShared)) return 1;
  size = file.GetSize();
  position = 0;
  start = end = 0;
  atEnd = false;
  skipping = false;
  buffer.resize(kPiece);
  return 0;
}

void LineReader::Close() {
  file.Close();
  buffer.clear();
  buffer.shrink_to_fit();
  start = end = 0;
}

// False has two meanings, told apart by atEnd: set, no more can be read; not set, the buffer is
// full at kMaxLine.
bool LineReader::Refill() {
  if (atEnd) return false;
  std::size_t have = end - start;
  if (start) {
    std::memmove(buffer.data(), buffer.data() + start, have);
    start = 0;
    end = have;
  }
  if (end == buffer.size()) {
    if (buffer.size() >= kMaxLine) return false;
    buffer.resize(buffer.size() * 2 > kMaxLine ? kMaxLine : buffer.size() * 2);
  }
  std::int64_t left = size - position;
  std::size_t room = buffer.size() - end;
  std::size_t n = left < static_cast<std::int64_t>(room) ? static_cast<std::size_t>(left) : room;
  if (n == 0 || file.ReadAt(position, buffer.data() + end, n)) {
    atEnd = true;
    return false;
  }
  position += static_cast<std::int64_t>(n);
  end += n;
  return true;
}

bool LineReader::Next(std::string_view& line) {
  for (;;) {
    const char* base = buffer.data();
    const void* lf = std::memchr(base + start, '\n', end - start);
    if (lf) {
      std::size_t stop = static_cast<const char*>(lf) - base;
      std::size_t from = start;
      start = stop + 1;
      if (skipping) {
        skipping = false;
        continue;
      }
      if (stop > from && base[stop - 1] == '\r') --stop;
      line = std::string_view(base + from, stop - from);
      return true;
    }
    if (skipping) {
      start = end;
      if (!Refill()) return false;
      continue;
    }
    if (Refill()) continue;
    // After a read error the unfinished piece is not passed off as a line.
    if (end > start && !(atEnd && file.HasError())) {
      // The last line without a line feed, or the kept head of an over-long one.
      base = buffer.data();
      std::size_t from = start, stop = end;
      // Without atEnd the buffer was full, so the rest of this line is still to come.
      skipping = !atEnd;
      start = end;
      if (stop > from && base[stop - 1] == '\r') --stop;
      line = std::string_view(buffer.data() + from, stop - from);
      return true;
    }
    return false;
  }
}
