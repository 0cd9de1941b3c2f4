/*
 * Runs each file write on a thread, joining the previous one first so that two never overlap.
 */
#include "decoder/BackgroundWriter.h"

int BackgroundWriter::Start(BlockFile& file, const void* data, std::size_t length) {
  const int earlier = Wait();
  if (earlier != 0) return earlier;  // a failed file takes no more blocks
  thread.Start([this, &file, data, length] { result = file.Write(data, length); });
  return 0;
}

int BackgroundWriter::Wait() {
  thread.Wait();
  const int r = result;
  // Cleared after reading, so one failure is reported once.
  result = 0;
  return r;
}
