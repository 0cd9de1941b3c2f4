#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A few threads that run one task over the pieces of a block side by side,
// the calling thread among them. Each takes the next piece nobody has taken
// until none is left, so a thread the system does not run just now holds up
// no one; Run returns when every piece is done. Blocks follow one another
// closely, and waking a sleeping thread costs more than the wait between
// them, so the workers (and the caller waiting for them) spin a little
// before they sleep.
class PieceWorkers {
public:
  static constexpr unsigned kMaxPieces = 0xFFFF;

  explicit PieceWorkers(unsigned workers);
  ~PieceWorkers();
  PieceWorkers(const PieceWorkers&) = delete;
  PieceWorkers& operator=(const PieceWorkers&) = delete;

  // The threads that take pieces, the caller's included.
  unsigned Threads() const { return static_cast<unsigned>(threads.size()) + 1; }
  // task(i) once for each i from 0 to count - 1 (at most kMaxPieces), on
  // whichever thread takes it.
  void Run(unsigned count, const std::function<void(unsigned)>& task);

  // The workers worth starting here: the other processors this process may
  // use, at most three.
  static unsigned Available();

  // Spins until done() or `limit` has passed; whether done() came true.
  template <typename Done>
  static bool SpinFor(const Done& done, std::chrono::microseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (unsigned n = 0;; ++n) {
      if (done()) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
      if ((n & 63) == 63 && std::chrono::steady_clock::now() >= until) return done();
    }
  }

private:
  // The next piece of the run going on, and how many the run has.
  bool Take(unsigned& piece, unsigned& count);
  void Finish(unsigned count);
  bool PieceLeft() const;
  void Work();

  std::vector<std::thread> threads;
  // Set before a run is published, read only by who took one of its pieces.
  const std::function<void(unsigned)>* current = nullptr;
  std::uint32_t runs = 0;
  // The run's number (bits 32 to 63), its piece count (16 to 31) and the
  // next piece to take (0 to 15), changed together.
  std::atomic<std::uint64_t> state{0};
  std::atomic<unsigned> done{0};  // pieces of the run finished
  std::atomic<bool> stopping{false};
  std::mutex lock;  // for sleeping only
  std::condition_variable started, finished;
  unsigned sleepers = 0;      // workers asleep, under lock
  bool callerAsleep = false;  // under lock
};
