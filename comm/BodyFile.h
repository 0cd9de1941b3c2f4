#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "comm/LineAssembler.h"
#include "foundation/FileIO.h"

// A multi-line response on its way into its work file: lines end at CR LF,
// the dot-stuffing is taken out, the "." line ends it, a line longer than
// 1022 characters keeps its first 1020, the bytes are counted against a cap,
// and the highest leading number above 1000 is kept (overview lines). Whole
// lines are written from where they lie in the receive buffer. The file has
// no name while it fills: a complete body gets its complete name, what
// arrived of one that broke off the work name. The receiving thread feeds
// and completes it, so the event loop makes no directory entry; failures
// are shown by the owning thread (Finish).
class BodyFile {
public:
  enum Step { kMore, kEnded, kCapPassed };

  // `completePath` empty: a complete body keeps the work name `path`.
  BodyFile(std::string path, std::int64_t cap, std::string completePath = {});
  BodyFile(const BodyFile&) = delete;
  BodyFile& operator=(const BodyFile&) = delete;

  // Creates the work file; after a failure the body is still taken in step
  // and Finish reports the failure.
  void Open();
  // Takes bytes from p (moved past them) until the body ends, the cap is
  // passed, or the bytes run out; `lines` counts the lines completed.
  Step Feed(const char*& p, const char* end, int& lines);
  // The body ended: writes what is held, names the file with its complete
  // name and closes it.
  void Complete();
  // Completes the file unless that was done: false (with the failure's
  // text, after its message) when anything could not be written or named.
  bool Finish(std::string& failure);
  // Closes, keeping what arrived (the connection broke off).
  void Keep();
  // Closes and removes the work file (the cap was passed).
  void Drop();

  // The complete name was taken by a file made meanwhile (Finish is false).
  bool NameTaken() const { return nameTaken; }
  const std::string& Path() const { return path; }
  const std::string& CompletePath() const { return completePath; }
  // Read by the owning thread while the body is still coming.
  int HighestNumber() const { return highestNumber.load(std::memory_order_relaxed); }

private:
  Step Scan(const char*& p, const char* end, int& lines);
  Step CompleteLine(int length);
  void NoteLeadingNumber(const char* text, int length);
  bool Count(int length);
  void Emit(const char* data, std::size_t length);
  void Flush();

  std::string path;
  std::int64_t cap;
  std::string completePath;
  CFileIO file;
  bool writeFailed = false;
  bool completed = false;
  bool closeFailed = false;
  bool nameTaken = false;
  std::int64_t bytes = 0;
  std::atomic<int> highestNumber{0};
  std::string held;  // short runs and assembled lines, written together
  char line[1024] = {};
  LineAssembler assembler{line, 1022};
};
