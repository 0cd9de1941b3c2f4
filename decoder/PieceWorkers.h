#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A few threads that run one task over the pieces of a block side by side:
// piece 0 on the calling thread, the others on the workers. Run returns
// when every piece is done. Blocks follow one another closely, and waking
// a sleeping thread costs more than a piece's wait, so the workers (and the
// caller waiting for them) spin a little before they sleep.
class PieceWorkers {
public:
  explicit PieceWorkers(unsigned workers);
  ~PieceWorkers();
  PieceWorkers(const PieceWorkers&) = delete;
  PieceWorkers& operator=(const PieceWorkers&) = delete;

  // How many pieces one Run can take.
  unsigned Pieces() const { return static_cast<unsigned>(threads.size()) + 1; }
  // task(i) for i from 0 to count - 1 (count at most Pieces()).
  void Run(unsigned count, const std::function<void(unsigned)>& task);

  // The workers worth starting here: the other processors this process may
  // use, at most three.
  static unsigned Available();

private:
  void Work(unsigned piece);

  std::vector<std::thread> threads;
  // Written by Run only while no worker is inside a run (running is 0).
  const std::function<void(unsigned)>* current = nullptr;
  unsigned count = 0;
  std::atomic<unsigned> generation{0};  // one more for every run
  std::atomic<unsigned> running{0};     // workers not yet through the run
  std::atomic<bool> stopping{false};
  std::mutex lock;  // for sleeping only
  std::condition_variable started, finished;
  unsigned sleepers = 0;       // workers asleep, under lock
  bool callerAsleep = false;   // under lock
};
