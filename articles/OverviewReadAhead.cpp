/*
 * Reads an overview file in batches on a few worker threads and hands the parsed batches to one
 * consumer in file order. A worker reads a batch while holding the lock, which ties its sequence
 * number to its place in the file, then parses it unlocked and puts it in the slot for that
 * number. Next waits for the slot that is due, and Done returns the batch for reuse, which lets a
 * worker read on. The calls go Open, Start, then Next and Done in pairs, then Stop.
 */
#include "articles/OverviewReadAhead.h"

#include <sched.h>

#include <chrono>
#include <cstring>
#include <new>
#include <system_error>

OverviewReadAhead::~OverviewReadAhead() { Stop(); }

int OverviewReadAhead::Open(const std::string& path) {
  Stop();
  if (reader.Open(path)) return 1;
  nextRead = nextTaken = 0;
  ahead = 0;
  atEnd = stopping = false;
  return 0;
}

std::atomic<unsigned> OverviewReadAhead::running{0};

// Starts what the budget leaves beside the threads already running, yet tries for at least one:
// with a budget of 3 and 2 busy, one thread starts and maxAhead is 4. The judge and the empty
// slots are set first, as workers use them from the start.
bool OverviewReadAhead::Start(const KillJudge* killJudge) {
  judge = killJudge;
  const unsigned budget = Available(), busy = running.load();
  const unsigned count = busy < budget ? budget - busy : 1;
  maxAhead = 2 * static_cast<std::size_t>(count) + 2;
  finished.clear();
  finished.resize(maxAhead);
  for (unsigned i = 0; i < count; ++i) {
    try {
      threads.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;
    }
  }
  running += static_cast<unsigned>(threads.size());
  return !threads.empty();
}

// A worker in the middle of a batch finishes it before it sees `stopping`. The joins come before
// the clearing because workers still use the slots, the spare batches and the reader. A batch got
// from Next is gone afterwards.
void OverviewReadAhead::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock);
    stopping = true;
  }
  room.notify_all();
  ready.notify_all();
  for (std::thread& t : threads) t.join();
  running -= static_cast<unsigned>(threads.size());
  threads.clear();
  finished.clear();
  spare.clear();
  taken.reset();
  reader.Close();
}

OverviewBatch* OverviewReadAhead::Next(std::int64_t deadlineMs) {
  std::unique_lock<std::mutex> hold(lock);
  const auto until = std::chrono::steady_clock::time_point(std::chrono::milliseconds(deadlineMs));
  std::unique_ptr<OverviewBatch>& slot = finished[nextTaken % maxAhead];
  if (!ready.wait_until(hold, until, [&] { return slot != nullptr; })) return nullptr;
  // This overwrites `taken`: a batch not yet given to Done would be destroyed and still count in
  // `ahead`.
  taken = std::move(slot);
  ++nextTaken;
  return taken.get();
}

void OverviewReadAhead::Done(OverviewBatch* batch) {
  if (!batch || batch != taken.get()) return;
  {
    std::lock_guard<std::mutex> hold(lock);
    spare.push_back(std::move(taken));
    --ahead;
  }
  room.notify_one();
}

// 8 processors give 3 threads, 2 give 1, and a failed affinity call counts as one processor.
unsigned OverviewReadAhead::Available() {
  cpu_set_t set;
  unsigned cpus = 1;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = static_cast<unsigned>(CPU_COUNT(&set));
  const unsigned others = cpus > 1 ? cpus - 1 : 1;
  return others < 3 ? others : 3;
}

void OverviewReadAhead::Work() {
  OverviewHeader scratch;
  std::string upper;
  std::unique_lock<std::mutex> hold(lock);
  for (;;) {
    room.wait(hold, [this] { return stopping || atEnd || ahead < maxAhead; });
    if (stopping || atEnd) return;
    std::unique_ptr<OverviewBatch> batch;
    try {
      if (spare.empty()) {
        batch = std::make_unique<OverviewBatch>();
      } else {
        batch = std::move(spare.back());
        spare.pop_back();
      }
      ++ahead;
      batch->sequence = nextRead++;
      batch->last = batch->failed = false;
      batch->lines.clear();
      batch->texts.clear();
      // When the file ends exactly at a batch's limit, the next batch is the last one and has no
      // lines.
      if (!Read(*batch)) atEnd = batch->last = true;
    } catch (const std::bad_alloc&) {
      // Nothing more is read; the store ends the import at this batch.
      atEnd = true;
      if (!batch) return;
      batch->last = batch->failed = true;
    }
    hold.unlock();
    Parse(*batch, scratch, upper);
    hold.lock();
    if (batch->failed) atEnd = true;
    // At most maxAhead batches are out, so each has a slot of its own.
    finished[batch->sequence % maxAhead] = std::move(batch);
    ready.notify_all();
  }
}

// Batches 0 to 3 take at most 128, 256, 512 and 1024 lines. Limits are tested before a line is
// added, so the last line may carry a batch past kBatchBytes.
bool OverviewReadAhead::Read(OverviewBatch& batch) {
  batch.raw.clear();
  batch.ends.clear();
  // The first batches are short, so the store starts merging soon after
  // the import starts.
  const std::size_t most = batch.sequence < 4 ? kBatchLines >> (4 - batch.sequence) : kBatchLines;
  std::string_view line;
  while (batch.ends.size() < most && batch.raw.size() < kBatchBytes) {
    if (!reader.Next(line)) {
      if (reader.File().HasError()) batch.failed = true;
      return false;
    }
    batch.raw.insert(batch.raw.end(), line.begin(), line.end());
    batch.ends.push_back(static_cast<std::uint32_t>(batch.raw.size()));
    // The position is noted under the lock, since other workers may have moved the reader on
    // before this batch is parsed.
    batch.lines.emplace_back().consumed = reader.Consumed();
  }
  return true;
}

void OverviewReadAhead::Parse(OverviewBatch& batch, OverviewHeader& scratch, std::string& upper) const {
  // A batch cut short by a failed read has fewer lines than ends.
  const std::size_t count = batch.ends.size() < batch.lines.size() ? batch.ends.size() : batch.lines.size();
  std::uint32_t from = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view line(batch.raw.data() + from, batch.ends[i] - from);
    from = batch.ends[i];
    ParsedOverviewLine& p = batch.lines[i];
    try {
      p.verdict = ParseOverviewLine(line, scratch);
      p.numbered = !line.empty() && line[0] >= '0' && line[0] <= '9';
      p.number = scratch.number;
      p.crossposts = scratch.crossposts;
      p.kill = KillVerdict();
      p.key = 0;
      std::string_view text;
      if (p.verdict == OverviewLine::Good) {
        std::memcpy(&p.fields, &scratch.fields, sizeof p.fields);
        text = scratch.Text();
        p.key = ArticleIndex::IncomingKey(p.fields, text);
        if (judge) p.kill = judge->Judge(p.fields, text, p.crossposts, upper);
      } else if (p.verdict == OverviewLine::Bad) {
        text = line.substr(0, kBadLineShown);
      }
      // An offset stays valid when `texts` grows and moves; a pointer would not.
      p.textAt = static_cast<std::uint32_t>(batch.texts.size());
      p.textLength = static_cast<std::uint32_t>(text.size());
      batch.texts.insert(batch.texts.end(), text.begin(), text.end());
    } catch (const std::bad_alloc&) {
      // Line i is only partly filled, so it goes together with those after it; the lines before it
      // are kept.
      batch.lines.resize(i);
      batch.last = batch.failed = true;
      return;
    }
  }
  batch.lines.resize(count);
}
