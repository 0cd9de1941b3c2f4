#include "decoder/BackgroundWriter.h"

BackgroundWriter::~BackgroundWriter() {
  {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [this] { return !busy; });
    stopping = true;
  }
  changed.notify_all();
  if (thread.joinable()) thread.join();
}

int BackgroundWriter::Start(BlockFile& file, const void* data, std::size_t length) {
  int earlier;
  {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [this] { return !busy; });
    earlier = result;
    result = 0;
    if (earlier != 0) return earlier;  // a failed file takes no more blocks
    target = &file;
    pending = data;
    pendingLength = length;
    busy = true;
    if (!thread.joinable()) thread = std::thread([this] { Run(); });
  }
  changed.notify_all();
  return 0;
}

int BackgroundWriter::Wait() {
  std::unique_lock<std::mutex> hold(lock);
  changed.wait(hold, [this] { return !busy; });
  int r = result;
  result = 0;
  return r;
}

void BackgroundWriter::Run() {
  std::unique_lock<std::mutex> hold(lock);
  for (;;) {
    changed.wait(hold, [this] { return busy || stopping; });
    if (!busy) return;
    BlockFile* file = target;
    const void* data = pending;
    std::size_t length = pendingLength;
    hold.unlock();
    int r = file->Write(data, length);
    hold.lock();
    result = r;
    busy = false;
    changed.notify_all();
  }
}
