// The threads that decode a run in pieces: every piece of every run is done
// exactly once, by whichever thread takes it, and Run returns only once all
// are done, also when runs follow one another at once, when a run has fewer
// pieces than there are threads, and when one piece holds its thread up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "decoder/PieceWorkers.h"

namespace {

TEST(PieceWorkers, EveryPieceOfEveryRunIsDoneOnceBeforeRunReturns) {
  struct Case {
    unsigned workers;
    unsigned pieces;
    int runs;
    bool firstHeldUp;
  } cases[] = {
      {0, 8, 100, false}, {3, 1, 500, false}, {3, 2, 2000, false}, {3, 8, 2000, false},
      {3, 300, 50, false}, {3, 8, 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.workers << " workers, " << c.pieces << " pieces"
                                    << (c.firstHeldUp ? ", the first held up" : ""));
    PieceWorkers workers(c.workers);
    EXPECT_EQ(workers.Threads(), c.workers + 1);
    std::vector<std::atomic<int>> done(c.pieces);
    for (int r = 0; r < c.runs; ++r) {
      for (auto& d : done) d.store(0);
      workers.Run(c.pieces, [&](unsigned i) {
        if (c.firstHeldUp && i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        done[i].fetch_add(1);
      });
      for (unsigned i = 0; i < c.pieces; ++i) ASSERT_EQ(done[i].load(), 1) << "run " << r << " piece " << i;
    }
  }
}

}  // namespace
