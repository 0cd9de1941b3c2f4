/*
 * Shares the numbered pieces of a run between the calling thread and a few workers. Run publishes
 * the task and the piece count in one atomic word; Take claims pieces from it by compare-and-swap,
 * and Finish counts them until the last one releases the caller. The mutex and condition variables
 * serve only threads that gave up spinning. Runs must not overlap, since current, done and runs
 * belong to one run at a time.
 */
#include "decoder/PieceWorkers.h"

#include <sched.h>

#include <algorithm>

namespace {

constexpr auto kSpin = std::chrono::microseconds(300);

}  // namespace

PieceWorkers::PieceWorkers(unsigned workers) {
  for (unsigned i = 0; i < workers; ++i) threads.emplace_back([this] { Work(); });
}

PieceWorkers::~PieceWorkers() {
  {
    // Setting the flag under the lock keeps a worker from missing the wake-up between its check
    // and its sleep.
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
  // With 8 processors this gives 3 workers, with one it gives 0, and the caller then does every
  // piece itself.
  return cores > 1 ? std::min(cores - 1, 3u) : 0u;
}

bool PieceWorkers::Take(unsigned& piece, unsigned& count) {
  std::uint64_t v = state.load(std::memory_order_acquire);
  for (;;) {
    const auto next = static_cast<unsigned>(v & 0xFFFF), pieces = static_cast<unsigned>((v >> 16) & 0xFFFF);
    if (next >= pieces) return false;
    // Adding 1 moves only the next-piece field, which stops at the count and so can't carry into
    // it. The run number makes the exchange fail for a value left from an earlier run.
    if (state.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
      piece = next;
      count = pieces;
      return true;
    }
  }
}

bool PieceWorkers::PieceLeft() const {
  const std::uint64_t v = state.load(std::memory_order_acquire);
  return (v & 0xFFFF) < ((v >> 16) & 0xFFFF);
}

void PieceWorkers::Finish(unsigned count) {
  if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
    // The lock orders this against the caller going to sleep: it is either seen asleep here, or
    // finds done complete before it waits.
    std::lock_guard<std::mutex> hold(lock);
    if (callerAsleep) finished.notify_one();
  }
}

void PieceWorkers::Run(unsigned count, const std::function<void(unsigned)>& task) {
  count = std::min(count, kMaxPieces);
  if (count == 0) return;
  // No piece of the last run is still held, so nobody reads these now.
  current = &task;
  done.store(0, std::memory_order_relaxed);
  ++runs;
  // The release store makes current and done visible to whoever takes a piece. Run 1 with 4 pieces
  // is stored as 0x100040000.
  state.store(std::uint64_t{runs} << 32 | std::uint64_t{count} << 16, std::memory_order_release);
  {
    std::lock_guard<std::mutex> hold(lock);
    if (sleepers > 0) started.notify_all();
  }
  unsigned piece = 0, pieces = 0;
  while (Take(piece, pieces)) {
    task(piece);
    Finish(pieces);
  }
  auto all = [this, count] { return done.load(std::memory_order_acquire) == count; };
  if (SpinFor(all, kSpin)) return;
  std::unique_lock<std::mutex> hold(lock);
  callerAsleep = true;
  finished.wait(hold, all);
  callerAsleep = false;
}

void PieceWorkers::Work() {
  auto ready = [this] { return stopping.load(std::memory_order_relaxed) || PieceLeft(); };
  for (;;) {
    if (!SpinFor(ready, kSpin)) {
      std::unique_lock<std::mutex> hold(lock);
      ++sleepers;
      started.wait(hold, ready);
      --sleepers;
    }
    if (stopping.load()) return;
    unsigned piece = 0, pieces = 0;
    while (Take(piece, pieces)) {
      (*current)(piece);
      Finish(pieces);
    }
  }
}
