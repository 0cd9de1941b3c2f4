#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "decoder/BlockFile.h"
#include "decoder/TaskThread.h"

// The next body of a stream opened and its first block read on a thread of
// its own while the current body decodes, so the copy out of the file cache
// costs the decoding thread nothing.
class BodyReadAhead {
public:
  // Blocks of `blockSize` bytes read into buffers of `bufferSize`.
  BodyReadAhead(std::size_t blockSize, std::size_t bufferSize);

  // Starts reading `path`; what was read ahead before is dropped.
  void Start(const std::string& path);
  // When `path` is what was read ahead, and it opened and read: hands over
  // the open file, positioned after the block, and the block (swapped with
  // `block`, a buffer of the same size); `got` bytes are in it and `ended`
  // tells that the file ended there. Otherwise false, nothing handed over,
  // and the caller opens and reads the file itself.
  bool Take(const std::string& path, BlockFile& file, std::unique_ptr<char[]>& block, std::size_t& got,
            bool& ended);
  // Drops what was read ahead, closing its file.
  void Drop();

private:
  const std::size_t blockSize;
  std::unique_ptr<char[]> buffer;
  BlockFile file;
  std::string path;  // what is read ahead, "" for nothing
  // Set by the thread, read after it is done.
  std::size_t count = 0;
  bool atEnd = false;
  bool good = false;
  TaskThread thread;
};
