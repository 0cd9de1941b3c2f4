#include "decoder/PieceWorkers.h"

#include <sched.h>

#include <algorithm>
#include <chrono>

namespace {

constexpr auto kSpin = std::chrono::microseconds(300);

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Spins until done() or kSpin has passed; whether done() came true.
template <typename Done>
bool SpinFor(const Done& done) {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (unsigned n = 0;; ++n) {
    if (done()) return true;
    Relax();
    if ((n & 63) == 63 && std::chrono::steady_clock::now() >= until) return done();
  }
}

}  // namespace

PieceWorkers::PieceWorkers(unsigned workers) {
  for (unsigned i = 0; i < workers; ++i) threads.emplace_back([this, i] { Work(i + 1); });
}

PieceWorkers::~PieceWorkers() {
  {
    std::lock_guard<std::mutex> hold(lock);
    stopping.store(true);
  }
  started.notify_all();
  for (auto& t : threads) t.join();
}

unsigned PieceWorkers::Available() {
  // The processors this process may run on (taskset and container limits
  // narrow them), not all the machine has.
  cpu_set_t allowed;
  const unsigned cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                             ? static_cast<unsigned>(CPU_COUNT(&allowed))
                             : std::thread::hardware_concurrency();
  return cores > 1 ? std::min(cores - 1, 3u) : 0u;
}

void PieceWorkers::Run(unsigned pieces, const std::function<void(unsigned)>& task) {
  pieces = std::min(pieces, Pieces());
  current = &task;
  count = pieces;
  // Every worker takes part in a run, those without a piece only to say so,
  // so none still reads `current` or `count` when the next run sets them.
  running.store(static_cast<unsigned>(threads.size()), std::memory_order_relaxed);
  generation.fetch_add(1, std::memory_order_release);
  {
    std::lock_guard<std::mutex> hold(lock);
    if (sleepers > 0) started.notify_all();
  }
  task(0);
  auto done = [this] { return running.load(std::memory_order_acquire) == 0; };
  if (SpinFor(done)) return;
  std::unique_lock<std::mutex> hold(lock);
  callerAsleep = true;
  finished.wait(hold, done);
  callerAsleep = false;
}

void PieceWorkers::Work(unsigned piece) {
  unsigned seen = 0;
  auto ready = [&] { return stopping.load(std::memory_order_relaxed) || generation.load(std::memory_order_acquire) != seen; };
  for (;;) {
    if (!SpinFor(ready)) {
      std::unique_lock<std::mutex> hold(lock);
      ++sleepers;
      started.wait(hold, ready);
      --sleepers;
    }
    if (stopping.load()) return;
    seen = generation.load(std::memory_order_acquire);
    if (piece < count) (*current)(piece);
    if (running.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard<std::mutex> hold(lock);
      if (callerAsleep) finished.notify_one();
    }
  }
}
