#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A few threads that run one task over the pieces of a block side by side:
// piece 0 on the calling thread, the others on the workers. Run returns
// when every piece is done.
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

  // The workers worth starting here: the other processors, at most three.
  static unsigned Available();

private:
  void Work(unsigned piece);

  std::mutex lock;
  std::condition_variable started, finished;
  std::vector<std::thread> threads;
  const std::function<void(unsigned)>* current = nullptr;
  unsigned count = 0;
  unsigned generation = 0;
  unsigned running = 0;
  bool stopping = false;
};
