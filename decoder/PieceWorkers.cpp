#include "decoder/PieceWorkers.h"

#include <algorithm>

PieceWorkers::PieceWorkers(unsigned workers) {
  for (unsigned i = 0; i < workers; ++i) threads.emplace_back([this, i] { Work(i + 1); });
}

PieceWorkers::~PieceWorkers() {
  {
    std::lock_guard<std::mutex> hold(lock);
    stopping = true;
  }
  started.notify_all();
  for (auto& t : threads) t.join();
}

unsigned PieceWorkers::Available() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 1 ? std::min(cores - 1, 3u) : 0u;
}

void PieceWorkers::Run(unsigned pieces, const std::function<void(unsigned)>& task) {
  pieces = std::min(pieces, Pieces());
  {
    std::lock_guard<std::mutex> hold(lock);
    current = &task;
    count = pieces;
    running = pieces - 1;
    ++generation;
  }
  if (pieces > 1) started.notify_all();
  task(0);
  std::unique_lock<std::mutex> hold(lock);
  finished.wait(hold, [this] { return running == 0; });
  current = nullptr;
}

void PieceWorkers::Work(unsigned piece) {
  unsigned seen = 0;
  std::unique_lock<std::mutex> hold(lock);
  for (;;) {
    started.wait(hold, [&] { return stopping || generation != seen; });
    if (stopping) return;
    seen = generation;
    if (piece >= count) continue;
    const auto* task = current;
    hold.unlock();
    (*task)(piece);
    hold.lock();
    if (--running == 0) finished.notify_one();
  }
}
