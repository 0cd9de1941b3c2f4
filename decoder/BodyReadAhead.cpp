/*
 * Reads the first block of a named file on a second thread and hands it over by swapping, which
 * copies no bytes. A non-empty path marks a pending read, and the thread is waited for before its
 * results are used.
 */
#include "decoder/BodyReadAhead.h"

BodyReadAhead::BodyReadAhead(std::size_t blockSize, std::size_t bufferSize)
    : blockSize(blockSize), buffer(new char[bufferSize]) {}

void BodyReadAhead::Start(const std::string& next) {
  Drop();
  path = next;
  thread.Start([this] {
    count = 0;
    atEnd = false;
    good = file.OpenRead(path) == 0;
    while (good && count < blockSize) {
      const long got = file.Read(buffer.get() + count, blockSize - count);
      if (got < 0) good = false;
      if (got <= 0) break;
      count += static_cast<std::size_t>(got);
    }
    // A file that fills the block exactly leaves atEnd false; the caller's next read finds the
    // end.
    atEnd = good && count < blockSize;
  });
}

bool BodyReadAhead::Take(const std::string& wanted, BlockFile& out, std::unique_ptr<char[]>& block,
                         std::size_t& got, bool& ended) {
  if (path.empty() || path != wanted) {
    Drop();
    return false;
  }
  thread.Wait();
  path.clear();
  if (!good) {
    file.Close();
    return false;
  }
  out.Swap(file);
  file.Close();
  block.swap(buffer);
  got = count;
  ended = atEnd;
  return true;
}

void BodyReadAhead::Drop() {
  if (path.empty()) return;
  thread.Wait();
  file.Close();
  path.clear();
}
