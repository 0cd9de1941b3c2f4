#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/FileIO.h"

// Reads a work file line by line in large pieces without allocating per
// line. Lines of any length are taken: the buffer grows for a long line up
// to kMaxLine bytes, and what lies beyond that is skipped.
class LineReader {
public:
  static constexpr std::size_t kPiece = 256 * 1024;
  static constexpr std::size_t kMaxLine = 4 * 1024 * 1024;

  // 0 on success; otherwise File() holds the error.
  int Open(const std::string& path);
  // The next line without its line feed (and a carriage return before it);
  // false at the end of the file or after a read error.
  bool Next(std::string_view& line);
  void Close();
  bool IsOpen() const { return file.IsOpen(); }
  CFileIO& File() { return file; }
  // How far the lines handed out reach into the file, and its size.
  std::int64_t Consumed() const { return position - static_cast<std::int64_t>(end - start); }
  std::int64_t Size() const { return size; }

private:
  bool Refill();

  CFileIO file;
  std::vector<char> buffer;
  std::size_t start = 0, end = 0;
  std::int64_t position = 0, size = 0;
  bool atEnd = false;
  bool skipping = false;  // the rest of an over-long line is being dropped
};
