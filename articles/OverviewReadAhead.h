#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "articles/Article.h"
#include "articles/ArticleIndex.h"
#include "articles/KillFile.h"
#include "articles/LineReader.h"
#include "articles/OverviewLine.h"

// An overview work file read and parsed ahead of the store on a few
// threads of its own: each takes the next batch of lines from the file in
// turn, then parses them (fields, subject, date, the index's merge key and,
// with a judge, the kill rules' verdict) side by side with the others; the store's
// thread takes the finished batches in file order and only merges them.

// One line as parsed. The text (the header's for a good line, the line's
// head for a bad one) lies in the batch's texts.
struct ParsedOverviewLine {
  ARTICLE fields;
  OverviewLine verdict;
  bool numbered;  // the line starts with a digit (its number is read, bad lines included)
  std::uint32_t number;
  int crossposts;
  std::uint32_t key;  // ArticleIndex::IncomingKey of a good line
  KillVerdict kill;
  std::uint32_t textAt, textLength;
  std::int64_t consumed;  // how far into the file the line reaches
};

struct OverviewBatch {
  std::vector<ParsedOverviewLine> lines;
  std::vector<char> texts;
  bool last = false;    // no lines follow these
  bool failed = false;  // and that is because the file could not be read further, or memory ran out
  std::string_view Text(const ParsedOverviewLine& line) const { return {texts.data() + line.textAt, line.textLength}; }

private:
  friend class OverviewReadAhead;
  std::vector<char> raw;  // the lines as read, before they are parsed
  std::vector<std::uint32_t> ends;
  std::uint64_t sequence = 0;
};

class OverviewReadAhead {
public:
  static constexpr std::size_t kBatchLines = 2048;  // the first few batches hold fewer
  static constexpr std::size_t kBatchBytes = 1024 * 1024;  // a batch of long lines ends sooner
  static constexpr std::size_t kBadLineShown = 256;

  OverviewReadAhead() = default;
  ~OverviewReadAhead();
  OverviewReadAhead(const OverviewReadAhead&) = delete;
  OverviewReadAhead& operator=(const OverviewReadAhead&) = delete;

  // Opens the file: 0 on success; otherwise File() holds the error.
  int Open(const std::string& path);
  CFileIO& File() { return reader.File(); }
  std::int64_t Size() const { return reader.Size(); }
  // Starts its parsing threads: Available() of them shared among the
  // imports that run at the same time (the stores merge on one thread, so
  // more would only wait), at least one each. With a judge (which must
  // outlive them), each good line also gets its verdict. False when not one
  // thread could be started.
  bool Start(const KillJudge* judge);
  // The next batch in file order, waited for until `deadlineMs` (the
  // monotonic clock); null when it is not ready by then. It stays the
  // caller's until handed back with Done.
  OverviewBatch* Next(std::int64_t deadlineMs);
  void Done(OverviewBatch* batch);
  // Stops and joins the threads and closes the file; what was not taken is dropped.
  void Stop();

  // The parsing threads worth running here: the processors this process
  // may use less the stores' own, at least one and at most three.
  static unsigned Available();

private:
  void Work();
  // Under the lock: the next lines of the file into `batch`; false at its end.
  bool Read(OverviewBatch& batch);
  void Parse(OverviewBatch& batch, OverviewHeader& scratch, std::string& upper) const;

  static std::atomic<unsigned> running;  // the parsing threads of every import

  LineReader reader;
  const KillJudge* judge = nullptr;
  std::vector<std::thread> threads;
  std::mutex lock;
  std::condition_variable ready;   // a batch was finished (or the threads stopped)
  std::condition_variable room;    // a batch was handed back (or the threads stopped)
  std::vector<std::unique_ptr<OverviewBatch>> finished;  // by sequence number, modulo maxAhead
  std::unique_ptr<OverviewBatch> taken;  // the store's, until Done
  std::vector<std::unique_ptr<OverviewBatch>> spare;
  std::uint64_t nextRead = 0;  // the sequence number the next batch read gets
  std::uint64_t nextTaken = 0;  // the one the store takes next
  std::size_t ahead = 0;       // batches read and not yet handed back
  std::size_t maxAhead = 0;
  bool atEnd = false;
  bool stopping = false;
};
