#pragma once
#include <cstddef>

#include "decoder/BlockFile.h"
#include "decoder/TaskThread.h"

// Writes one block at a time to a file on a thread of its own, so decoding
// goes on while the system takes the last block (page allocation and the
// copy into the file cache cost about as much as decoding it). The file's
// error state is set by the thread and read after Wait.
class BackgroundWriter {
public:
  // Waits for the block in progress, then starts writing `data`, which must
  // stay untouched until the next Start or Wait returns. The result is the
  // earlier block's, as Wait gives it; after a failure nothing is started.
  int Start(BlockFile& file, const void* data, std::size_t length);
  // Waits until no block is in progress. Non-zero: a block since the last
  // Wait could not be written (the file tells why).
  int Wait();

private:
  int result = 0;  // written by the thread, read after it is done
  TaskThread thread;
};
