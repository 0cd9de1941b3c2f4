#include "comm/BodyFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// Held bytes are written in blocks of about this size; a run of whole lines
// at least this long is written straight from the receive buffer.
constexpr std::size_t kWriteSize = 64 * 1024;
constexpr std::size_t kDirectWriteSize = 16 * 1024;
constexpr int kLineKeep = 1022;

// The leading decimal number of a line, read as atol reads it but never past
// the line's end; only positive values matter (a sign gives 0).
long LeadingNumber(const char* text, int length) {
  const char* p = text;
  const char* const end = text + length;
  while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  if (p < end && *p == '+') ++p;
  long value = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    const int digit = *p - '0';
    if (value > (LONG_MAX - digit) / 10) return LONG_MAX;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

BodyFile::BodyFile(std::string path, std::int64_t cap, std::string completePath)
    : path(std::move(path)), cap(cap), completePath(completePath.empty() ? this->path : std::move(completePath)) {
  held.reserve(kWriteSize + 2 * sizeof line);
}

void BodyFile::Open() {
  if (file.Open(path, CreateUnnamed)) writeFailed = true;
}

BodyFile::Step BodyFile::Feed(const char*& p, const char* end, int& lines) {
  while (p < end) {
    if (assembler.Length() == 0) {
      const Step step = Scan(p, end, lines);
      if (step != kMore || p == end) return step;
    }
    // A line the scan cannot take whole: cut off by the buffer's end, with a
    // bare LF, or over-long.
    if (!assembler.Feed(p, end)) return kMore;
    ++lines;
    const int length = assembler.Length();
    assembler.Restart();
    const Step step = CompleteLine(length);
    if (step != kMore) return step;
  }
  return kMore;
}

// Whole lines where they lie: each ends in CR LF within the line limit; the
// bytes from `run` up to p go to the file as they are.
BodyFile::Step BodyFile::Scan(const char*& p, const char* end, int& lines) {
  const char* run = p;
  while (p < end) {
    const std::size_t window = std::min<std::size_t>(static_cast<std::size_t>(end - p), kLineKeep);
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', window));
    if (!lf || lf == p || lf[-1] != '\r') break;
    const int length = static_cast<int>(lf - 1 - p);
    ++lines;
    if (length == 1 && p[0] == '.') {
      Emit(run, static_cast<std::size_t>(p - run));
      p = lf + 1;
      return kEnded;
    }
    const int stuffed = length >= 2 && p[0] == '.' && p[1] == '.' ? 1 : 0;
    NoteLeadingNumber(p + stuffed, length - stuffed);
    if (!Count(length - stuffed)) {
      p = lf + 1;
      return kCapPassed;
    }
    if (stuffed) {
      Emit(run, static_cast<std::size_t>(p - run));
      run = p + 1;
    }
    p = lf + 1;
  }
  Emit(run, static_cast<std::size_t>(p - run));
  return kMore;
}

BodyFile::Step BodyFile::CompleteLine(int length) {
  if (length == 1 && line[0] == '.') return kEnded;
  const char* text = line;
  if (line[0] == '.' && line[1] == '.') {
    ++text;
    --length;
  }
  NoteLeadingNumber(text, length);
  if (!Count(length)) return kCapPassed;
  if (writeFailed) return kMore;
  held.append(text, static_cast<std::size_t>(length));
  held.append("\r\n", 2);
  if (held.size() >= kWriteSize) Flush();
  return kMore;
}

void BodyFile::NoteLeadingNumber(const char* text, int length) {
  if (length <= 0 || !((text[0] >= '0' && text[0] <= '9') || text[0] == ' ')) return;
  const long leading = LeadingNumber(text, length);
  if (leading > 1000 && leading > HighestNumber())
    highestNumber.store(static_cast<int>(std::min(leading, 0x7FFFFFFFL)), std::memory_order_relaxed);
}

// Counts a line of `length` bytes with its CR LF; false past the cap.
bool BodyFile::Count(int length) {
  if (writeFailed) return true;
  bytes += length + 2;
  return bytes <= cap;
}

void BodyFile::Emit(const char* data, std::size_t length) {
  if (length == 0 || writeFailed) return;
  if (length < kDirectWriteSize) {
    held.append(data, length);
    if (held.size() >= kWriteSize) Flush();
    return;
  }
  Flush();
  if (!writeFailed && file.WriteBlock(data, length)) writeFailed = true;
}

void BodyFile::Flush() {
  if (held.empty()) return;
  // After a failure the body is still read to its end, so the connection stays in step.
  if (!writeFailed && file.WriteBlock(held.data(), held.size())) writeFailed = true;
  held.clear();
}

void BodyFile::Complete() {
  Flush();
  // A body that could not be written whole gets no complete name. The work
  // name replaces a file there, as creating it would; a complete name that
  // differs never does.
  if (!writeFailed && file.Name(completePath, completePath == path)) {
    writeFailed = true;
    // Another run made a file of this number since its listing was read.
    nameTaken = file.ErrorNumber() == EEXIST;
  }
  const bool named = file.HasName();
  closeFailed = file.Close() != 0 && !writeFailed;
  // The body is fetched again under another number: no work file stays of it.
  if (nameTaken && named) DeleteFileIfPresent(path);
  completed = true;
}

bool BodyFile::Finish(std::string& failure) {
  if (!completed) Complete();
  if (!writeFailed && !closeFailed) return true;
  if (nameTaken) {
    failure = completePath + " was made by another run meanwhile: the body is fetched again under a new number";
    return false;
  }
  // A failed creation, write or naming is shown; a failed close is only told.
  if (writeFailed) file.ShowError();
  file.FormatError(failure);
  return false;
}

void BodyFile::Keep() {
  if (completed) {
    // Ended, but the session let it go before it heard: the work name it is.
    if (!writeFailed && completePath != path) MoveFileIfFree(completePath, path);
    return;
  }
  Flush();
  if (!writeFailed) file.Name(path, true);
  file.Close();
}

void BodyFile::Drop() {
  held.clear();
  const bool named = file.HasName();
  file.Close();
  if (named) DeleteFileIfPresent(path);
}
