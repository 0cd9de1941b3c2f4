/*
 * Runs queued decode jobs in short time slices on posted messages. RunStep moves between starting
 * an article, reading its lines and ending it; ProcessLine works out the encoding from MIME
 * headers, begin lines and yEnc headers, sets the mode and state in `lines` and hands data lines
 * to it, while `output` receives names and settings. In a job that is not per-article, `lines` and
 * the boundaries live on from one article to the next, so a file may span several. EndArticle
 * gathers finished articles in `pending` until ApplyOutcomes can settle their flags and bodies
 * together.
 */
#include "decoder/Decoder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "articles/Article.h"
#include "articles/Subject.h"
#include "articles/TextMatch.h"
#include "foundation/SessionLog.h"
#include "foundation/Utils.h"
#include "platform/Clock.h"
#include "platform/UiHost.h"

namespace {

constexpr std::size_t kBlockSize = 1024 * 1024;  // bodies are read in blocks this large
constexpr std::size_t kBlockBuffer = kBlockSize + 64;  // a line's decoding may read past its end
constexpr std::size_t kMaxBoundaries = 6;
constexpr std::size_t kBoundaryMax = 80;
constexpr int kMaxPostedSteps = 4;

std::string_view Trimmed(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

// The value of a header line: what follows its name, the colon and blanks.
std::string_view HeaderValue(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] != ':' && line[i] != ' ' && line[i] != '\t') ++i;
  while (i < line.size() && (line[i] == ':' || line[i] == ' ' || line[i] == '\t')) ++i;
  return line.substr(i);
}

// The position just past "key=" where key stands as a parameter name (not
// inside a longer word); npos when absent.
std::size_t FindParameter(std::string_view line, std::string_view key) {
  std::size_t from = 0;
  for (;;) {
    std::size_t at = FindNoCase(line.substr(from), key);
    if (at == std::string_view::npos) return at;
    at += from;
    char before = at > 0 ? line[at - 1] : ' ';
    // A letter or hyphen before the key means a longer word: looking for `name=` in
    // `filename=a.bin` meets the `e` in front and searches on from the next character. A key at
    // the very start passes, as a blank is assumed before it.
    bool letter = (before >= 'a' && before <= 'z') || (before >= 'A' && before <= 'Z') || before == '-';
    if (!letter) return at + key.size();
    from = at + 1;
  }
}

std::string_view SkipQuote(std::string_view v) {
  if (!v.empty() && (v.front() == '"' || v.front() == '\'')) v.remove_prefix(1);
  return v;
}

bool EndsWithSemicolon(std::string_view v) {
  v = Trimmed(v);
  return !v.empty() && v.back() == ';';
}

}  // namespace

Decoder::Decoder(DecodeArticles& store)
    : articles(store), lines(output), block(new char[kBlockBuffer]), readAhead(kBlockSize, kBlockBuffer) {}

Decoder::~Decoder() {
  if (bodyOpen) body.Close();
}

void Decoder::QueueDecodeJob(DecodeJob newJob) {
  jobs.push_back(std::move(newJob));
  Wake();
}

void Decoder::Wake() {
  // At most four step messages are out at once, so queueing many jobs does not flood the message
  // queue; the jobs themselves wait in `jobs`.
  if (postedSteps >= kMaxPostedSteps) return;
  ++postedSteps;
  Post(kStepMessage);
}

void Decoder::OnMessage(unsigned message, std::uintptr_t, std::intptr_t) {
  if (message != kStepMessage) return;
  if (postedSteps > 0) --postedSteps;
  RunStep();
  // Another message is posted only when none is under way, so the steps follow one another without
  // piling up.
  if (Busy() && postedSteps == 0) Wake();
}

// Drives the steps directly, without messages. Messages posted earlier may still arrive afterwards
// and find nothing to do: RunStep returns at once when idle with no job.
void Decoder::RunToIdle() {
  while (Busy()) RunStep();
}

void Decoder::RunStep() {
  // The loop runs at least one step, whatever the time. It also stops when a job ends and leaves
  // the next job to a later call.
  std::int64_t deadline = platform::MonotonicMs() + kStepBudgetMs;
  do {
    switch (step) {
      case Step::Idle:
        if (jobs.empty()) return;
        StartJob();
        break;
      case Step::StartArticle: StartArticle(); break;
      case Step::ReadLines: ReadLines(deadline); break;
      case Step::EndArticle: EndArticle(); break;
    }
  } while (step != Step::Idle && platform::MonotonicMs() < deadline);
}

void Decoder::Log(const std::string& text) {
  if (onLog) {
    onLog(text);
  } else if (SessionLogSink* log = GetSessionLogSink()) {
    log->AppendSessionLine(text);
  }
}

void Decoder::Box(const std::string& text) {
  if (!quiet) platform::ShowMessage(text);
}

void Decoder::StartJob() {
  job = std::move(jobs.front());
  jobs.pop_front();
  // Settings and directory are read when the group differs from the previous job's; consecutive
  // jobs for one group share them.
  if (job.group != lastGroup) {
    lastGroup = job.group;
    DecodeSettings settings = articles.GroupSettings(job.group);
    output.SetSettings(settings);
    output.SetDirectory(
        DecodeDirectory(articles.DecodeBaseDirectory(), articles.GroupName(job.group), settings.dirMode));
  }
  work = WorkTicket("Decoding " + articles.GroupName(job.group), static_cast<std::int64_t>(job.articles.size()));
  automatic = (job.options & kJobAutomatic) != 0;
  quiet = (job.options & kJobQuiet) != 0;
  perArticle = (job.options & kJobPerArticle) != 0;
  output.StartJob(job.fileName, job.incrementName, job.incrementExtension, quiet);
  output.onLog = [this](const std::string& line) { Log(line); };
  current = 0;
  filesApplied = 0;
  pending.clear();
  applefileRetry = false;
  // Comes after the option flags are unpacked, because it takes `automatic` from them to choose
  // the starting mode.
  ResetStream();
  step = job.articles.empty() ? Step::Idle : Step::StartArticle;
}

// Forgets what is carried from line to line and from article to article. Per-article jobs come
// here for each article, so `skipLines` applies to each; a job joining several articles comes here
// once and drops lines from the front of the whole stream.
void Decoder::ResetStream() {
  lines.Reset(automatic ? kModeNone : job.mode);
  lines.automatic = automatic;
  lines.ignoreBeginEnd = (job.options & kJobIgnoreBeginEnd) != 0;
  boundaries.clear();
  nextBoundary = 0;
  output.ClearName();
  output.SetContentType("");
  output.ClearFailed();
  skipCount = job.skipLines;
  mimeMode = false;
  inPartHeaders = false;
  applefileSeen = false;
}

void Decoder::StartArticle() {
  work.Report(static_cast<std::int64_t>(current));
  std::uint32_t id = job.articles[current];
  // A missing article or body ends the whole job, not just this article; FinishJob then unmarks it
  // and those after it.
  if (!articles.FindArticle(job.group, id, article)) {
    FinishJob();
    return;
  }
  // On the second reading of an applefile article EndArticle has already reset the stream.
  if (perArticle && !applefileRetry) ResetStream();
  // For part 0, data counts as seen from the start, so one without encoded lines does not end as
  // error -9.
  lines.dataSeen = article.partZero;
  if (!OpenBody(article.bodyPath)) {
    if (!quiet) body.ShowError();
    else Log(body.ErrorText());
    FinishJob();
    return;
  }
  // Has to follow OpenBody, which may still take the current body from the same reader.
  ReadNextAhead();
  if (article.bodyPath.size() > 255) article.bodyPath = article.bodyPath.substr(article.bodyPath.size() - 255);
  savedTextPath.clear();
  const DecodeSettings& s = output.Settings();
  // The saved text is the article without its encoded lines, kept to take the body's place. An
  // empty path means there is none, and ApplyOutcomes decides by that.
  if (s.afterDecodeMode == 1 || s.errorMode == 1) {
    savedTextPath = articles.NewSavedTextPath();
    if (!savedTextPath.empty() && output.OpenSavedText(savedTextPath) != 0) savedTextPath.clear();
  }
  inArticleHeaders = true;
  lines.lineNumber = 0;
  stopReading = false;
  endArticleNow = false;
  // With headers ignored, the file is begun here instead of by a line in the article, and its name
  // comes from the job or, failing that, from the subject.
  if (job.options & kJobIgnoreHeaders) {
    inArticleHeaders = false;
    lines.state = kStateFirstLine;
    lines.BeginFile();
    if (!job.fileName.empty()) {
      output.SetName(job.fileName);
    } else {
      SubjectParse parse;
      ParseSubject(article.subject, parse);
      if (parse.flags & PS_NAME)
        output.SetName(std::string(parse.name) + (parse.extension[0] ? "." + std::string(parse.extension) : ""));
    }
  }
  step = Step::ReadLines;
}

bool Decoder::OpenBody(const std::string& path) {
  if (bodyOpen) body.Close();
  bodyOpen = false;
  std::size_t got = 0;
  bool ended = false;
  // Take may hand over an open file along with its first `got` bytes; otherwise the file is opened
  // here and NextRawLine makes the first read.
  if (!readAhead.Take(path, body, block, got, ended) && body.OpenRead(path) != 0) return false;
  bodyOpen = true;
  bodyEnded = ended;
  blockStart = 0;
  blockEnd = got;
  // A pushed-back line points into the previous body's data and must not surface in this one.
  unread = false;
  return true;
}

void Decoder::ReadNextAhead() {
  // Per-article jobs are mostly small bodies, which gain nothing.
  if (perArticle || current + 1 >= job.articles.size()) return;
  DecodeArticles::Article next;
  // Nothing depends on this succeeding: StartArticle looks the article up again, and OpenBody
  // opens the file itself when nothing was read ahead.
  if (articles.FindArticle(job.group, job.articles[current + 1], next)) readAhead.Start(next.bodyPath);
}

// Returns one line without its line ending, as a pointer into the block that holds until the block
// is refilled, or into `lineCopy` for an over-long line. Each turn of the loop finds a newline,
// reads more, or deals with what is left at the end.
bool Decoder::NextRawLine(const char*& line, std::size_t& length) {
  bool dropping = false;  // the rest of an over-long line
  for (;;) {
    const char* start = block.get() + blockStart;
    auto* nl = static_cast<const char*>(std::memchr(start, '\n', blockEnd - blockStart));
    if (nl) {
      // `blockStart` moves past the full line even when `length` is cut to kMaxLine, so the tail
      // does not come back as a line of its own.
      std::size_t n = static_cast<std::size_t>(nl - start);
      blockStart += n + 1;
      if (dropping) return true;
      if (n > 0 && start[n - 1] == '\r') --n;
      line = start;
      length = n > LineDecoder::kMaxLine ? LineDecoder::kMaxLine : n;
      return true;
    }
    if (!bodyEnded) {
      std::size_t rest = blockEnd - blockStart;
      // No newline in half a block (524288 bytes) or more marks the line as over-long. Copying
      // kMaxLine bytes relies on kMaxLine being no larger than that half. From then on, block
      // after block is thrown away until a newline or the end turns up.
      if (dropping || rest >= kBlockSize / 2) {
        // A line longer than the block: keep its first characters only.
        if (!dropping) {
          std::memcpy(lineCopy, start, LineDecoder::kMaxLine);
          line = lineCopy;
          length = LineDecoder::kMaxLine;
          dropping = true;
        }
        rest = 0;
        blockStart = blockEnd = 0;
      } else if (blockStart > 0) {
        // The unfinished line moves to the front so the read can append to it. It is shorter than
        // half a block, so at least half a block is free for new bytes. The two ranges may
        // overlap, hence memmove.
        std::memmove(block.get(), start, rest);
        blockStart = 0;
        blockEnd = rest;
      }
      long got = body.Read(block.get() + blockEnd, kBlockSize - blockEnd);
      if (got <= 0) bodyEnded = true;  // the end, or a read error, ends the body
      else blockEnd += static_cast<std::size_t>(got);
      continue;
    }
    if (dropping) {
      blockStart = blockEnd;
      return true;
    }
    // The last line of a body may lack its newline and is returned all the same.
    if (blockStart < blockEnd) {
      std::size_t n = blockEnd - blockStart;
      blockStart = blockEnd;
      if (n > 0 && start[n - 1] == '\r') --n;
      line = start;
      length = n > LineDecoder::kMaxLine ? LineDecoder::kMaxLine : n;
      return true;
    }
    return false;
  }
}

bool Decoder::ReadLine(const char*& line, std::size_t& length) {
  // A pushed-back line skips the steps below, since it was already counted, stripped and saved the
  // first time.
  if (unread) {
    unread = false;
    line = lastLine;
    length = lastLength;
    return true;
  }
  for (;;) {
    if (!NextRawLine(line, length)) return false;
    // Counted before the skipping, so that dropped lines are included in reported line numbers.
    ++lines.lineNumber;
    if (!job.stripQuote.empty() && StartsWith(line, length, job.stripQuote)) {
      line += job.stripQuote.size();
      length -= job.stripQuote.size();
    }
    if (skipCount > 0) {
      --skipCount;
      continue;
    }
    // A line starting with byte 26 is taken as empty, except in yEnc, whose data can begin with
    // that byte.
    if (length > 0 && line[0] == 26 && lines.mode != kModeYenc) length = 0;
    if (output.SavedTextOpen()) {
      // Keeps the readable text: lines of the text modes, the article's headers and what stands
      // between encoded files.
      int m = lines.mode;
      if (m == kModeNone || m == kModeText || m == kModeHtml || m == kModeQuotedPrintable ||
          lines.state == kStateIdle || inArticleHeaders)
        output.SavedTextLine(std::string_view(line, length));
    }
    lastLine = line;
    lastLength = length;
    return true;
  }
}

void Decoder::FastYencLines() {
  // Each condition names something that has to be handled line by line, such as a boundary, a
  // signature, a quote prefix to strip or a pushed-back line; with one of them present, the lines
  // go through ReadLine instead.
  if (lines.mode != kModeYenc || lines.state != kStateData || unread || skipCount > 0 || inArticleHeaders ||
      !boundaries.empty() || !job.signature.empty() || !job.stripQuote.empty())
    return;
  blockStart += lines.DecodeYencLines(block.get() + blockStart, blockEnd - blockStart);
  if (lines.outputFailed) stopReading = true;
}

void Decoder::ReadLines(std::int64_t deadline) {
  unsigned batches = 0;
  for (;;) {
    FastYencLines();
    if (lines.result < 0 || stopReading) {
      EndOfReading(false);
      return;
    }
    for (int k = 0; k < kLinesPerBatch; ++k) {
      const char* s;
      std::size_t n;
      if (!ReadLine(s, n)) {
        EndOfReading(true);
        return;
      }
      ProcessLine(s, n);
      if (endArticleNow) {
        step = Step::EndArticle;
        return;
      }
      if (lines.result < 0 || stopReading) {
        EndOfReading(false);
        return;
      }
      // Back to the whole-block path as soon as yEnc data goes on.
      if (lines.mode == kModeYenc && lines.state == kStateData) break;
    }
    // The clock is read on every 16th batch to keep its cost low. Returning here leaves the step
    // unchanged, and the next RunStep goes on at `blockStart`.
    if ((++batches & 15) == 0 && platform::MonotonicMs() >= deadline) return;
  }
}

void Decoder::EndOfReading(bool atEnd) {
  // The body ran out while yEnc data was still expected.
  if (atEnd && lines.mode == kModeYenc && lines.state == kStateData) lines.SetError(-24, -1);
  bool last = current + 1 >= job.articles.size();
  // Before the last article of a joined stream an open file is left alone, so that the next
  // article can continue it.
  if (perArticle || last) {
    // The stream ends while a yEnc file still waits for parts: less data
    // than its "size=" promised.
    if (lines.mode == kModeYenc && (lines.state == kStateYencNextPart || lines.state == kStateYencPart))
      lines.SetError(-17, -1);
    int m = lines.mode;
    // A base64 file still in its data state is counted as complete, since base64 may simply stop.
    // UU, XX and table files count once they have reached kStateUUEnd; other unfinished files are
    // closed without being counted.
    if (m == kModeBase64 && lines.state == kStateData) {
      lines.FinishFile();
      lines.CountFile();
    } else if ((m == kModeUU || m == kModeXX || m == kModeTable) && lines.state == kStateUUEnd) {
      lines.FinishFile();
      lines.CountFile();
    } else if (lines.state != kStateIdle || lines.FileInProgress()) {
      lines.FinishFile();
    }
    lines.state = kStateIdle;
  }
  step = Step::EndArticle;
}

void Decoder::ReportError() {
  char text[1200];
  int n = std::snprintf(text, sizeof text, "Error %d decoding file%s", lines.result,
                        LineDecoder::ErrorText(lines.result));
  // snprintf returns the length it wanted to write, which may exceed the buffer; `sizeof text - n`
  // would then wrap around, hence the test before each addition.
  if (lines.errorLine >= 0 && n < static_cast<int>(sizeof text))
    n += std::snprintf(text + n, sizeof text - n, "\nAt Line %ld", lines.errorLine);
  if (lines.errorColumn >= 0 && n < static_cast<int>(sizeof text))
    n += std::snprintf(text + n, sizeof text - n, " column %d", lines.errorColumn);
  if (n < static_cast<int>(sizeof text))
    std::snprintf(text + n, sizeof text - n, "\nIn file %s\n%s", article.bodyPath.c_str(),
                  article.subject.c_str());
  // Quiet jobs show no box: each non-empty line of the message goes to the log separately.
  if (quiet) {
    std::string all(text);
    std::size_t from = 0;
    while (from <= all.size()) {
      std::size_t nl = all.find('\n', from);
      if (nl == std::string::npos) nl = all.size();
      if (nl > from) Log(all.substr(from, nl - from));
      from = nl + 1;
    }
  } else {
    platform::ShowMessage(text, "Error decoding file");
  }
  if (onError) onError(lines.result, text);
}

void Decoder::EndArticle() {
  // Both files are closed first, because ApplyOutcomes may delete the body or move the saved text
  // onto its name.
  if (bodyOpen) body.Close();
  bodyOpen = false;
  output.CloseSavedText();
  bool failed = output.OutputFailed() || lines.outputFailed;
  // A file that could not be written is closed while that is still known,
  // so it is never told as finished.
  if (failed && lines.FileInProgress()) lines.FinishFile();
  // An article without data is -9; an error found before any data line
  // (a part out of order, a bad table) stays the one reported, and an
  // unknown transfer encoding ends the article without a code.
  if (!failed && !lines.dataSeen && lines.result >= 0 && !endArticleNow) {
    lines.result = -9;
    // With -1 for line and column, ReportError prints no position.
    lines.errorLine = -1;
    lines.errorColumn = -1;
  }

  // A per-article job that found only an applefile part reads the article
  // once more, decoding that part like any other.
  if (perArticle && lines.result <= 0 && lines.state == kStateIdle && applefileSeen &&
      !applefileRetry && !lines.FileInProgress()) {
    // The second reading asks for a new saved text path, so this file would be left over. With
    // applefileRetry set, MimeHeader no longer switches to the applefile mode, which lets the part
    // be decoded and rules out a third reading.
    if (!savedTextPath.empty()) DeleteFileIfPresent(savedTextPath);
    applefileRetry = true;
    ResetStream();
    step = Step::StartArticle;
    return;
  }
  applefileRetry = false;

  int result = lines.result;
  if (result < 0) ReportError();
  pending.push_back({job.articles[current], article.bodyPath, savedTextPath});
  savedTextPath.clear();

  // The articles read since the last outcome share the next one: it comes
  // when a file is finished, the stream stops or ends.
  bool more = current + 1 < job.articles.size();
  // An error, or a file that could not be written, stops a stream: the
  // articles after it belong to the same file.
  bool stop = (result < 0 || failed) && !perArticle;
  // For a file spread over three articles `result` stays 0 for the first two, which wait in
  // `pending`; the third brings it to 1, above filesApplied = 0, and settles all three.
  bool fileDone = lines.state == kStateIdle && result > filesApplied;
  if (perArticle || fileDone || !more || stop) {
    bool success = result > filesApplied && !failed;
    ApplyOutcomes(success, failed);
    filesApplied = perArticle ? 0 : std::max(result, 0);
  }
  if (perArticle) lines.result = 0;
  if (more && !stop) {
    ++current;
    step = Step::StartArticle;
  } else {
    // Moved on before FinishJob, which unmarks from `current` onwards: after an error in the
    // second of five articles, that is the last three.
    ++current;
    FinishJob();
  }
}

void Decoder::ApplyOutcomes(bool success, bool failed) {
  const DecodeSettings& s = output.Settings();
  for (const Pending& p : pending) {
    // The decoding mark goes whatever the outcome, so the article can be chosen again.
    articles.SetFlags(job.group, p.id, success ? ART_DECODED : 0, ART_DECODING);
    bool replaceBody = false, remove = false;
    if (success) {
      // Mode 1 swaps the body for its saved text, or deletes the article if there is none.
      if (s.afterDecodeMode == 1) {
        if (!p.savedTextPath.empty()) replaceBody = true;
        else remove = true;
      } else if (s.afterDecodeMode == 2) {
        remove = true;
      }
    } else if (failed) {
      // errorMode acts on files that could not be written. After a plain decoding error neither
      // branch runs, and the article keeps its body.
      if (s.errorMode == 1 && !p.savedTextPath.empty()) replaceBody = true;
      else if (s.errorMode == 3) remove = true;
    }
    // The old body has to go first, since the move needs its name to be free. The results read
    // differently: 0 from DeleteFileIfPresent is success, as is non-zero from MoveFileIfFree.
    bool moved = false;
    if (replaceBody && DeleteFileIfPresent(p.bodyPath) == 0)
      moved = MoveFileIfFree(p.savedTextPath, p.bodyPath) != 0;
    if (remove) articles.DeleteArticle(job.group, p.id);
    // A saved text that did not become the body is of no further use.
    if (!moved && !p.savedTextPath.empty()) DeleteFileIfPresent(p.savedTextPath);
  }
  pending.clear();
  // Otherwise one failed write would count against the next article too.
  output.ClearFailed();
}

void Decoder::FinishJob() {
  if (lines.FileInProgress()) lines.FinishFile();
  lines.state = kStateIdle;
  if (bodyOpen) body.Close();
  bodyOpen = false;
  readAhead.Drop();
  output.CloseSavedText();
  // Entries are left here when a later article or its body is missing. The articles read so far
  // belong to a file that will not be completed, so they are settled as not decoded.
  if (!pending.empty()) ApplyOutcomes(false, output.OutputFailed());
  for (std::size_t i = current; i < job.articles.size(); ++i)
    articles.SetFlags(job.group, job.articles[i], 0, ART_DECODING);
  step = Step::Idle;
  work.End();
}

// ---- detection ----

void Decoder::ModeConflict() { Box("mode conflict !!!!!"); }

// Automatic jobs follow what the text announces. A job with a fixed mode keeps it, and a warning
// is shown unless that mode is in `forcedOk`.
void Decoder::SelectMode(int wanted, std::initializer_list<int> forcedOk) {
  if (automatic) {
    lines.mode = wanted;
    return;
  }
  for (int m : forcedOk)
    if (lines.mode == m) return;
  ModeConflict();
}

void Decoder::AddBoundary(std::string_view value) {
  // Cut so that the dashes and the value together stay within 80 characters. Lines are compared by
  // prefix, so the closing form with two more dashes at its end matches as well.
  std::string b = "--" + std::string(value.substr(0, kBoundaryMax - 2));
  if (boundaries.size() < kMaxBoundaries) {
    boundaries.push_back(b);
  } else {
    // Once six are held the oldest is overwritten: the seventh goes to slot 0, the eighth to slot
    // 1.
    boundaries[nextBoundary] = b;
    nextBoundary = (nextBoundary + 1) % kMaxBoundaries;
  }
}

void Decoder::ProcessLine(const char* s, std::size_t n) {
  // The order of the tests below matters: MIME lines are looked at before the article's other
  // headers are skipped, because a Content-Type there announces how the body is encoded.
  int state = lines.state;
  // 1. MIME lines before any data.
  if (automatic && state <= kStateFirstLine) {
    if (StartsWithNoCase(s, n, "mime")) {
      mimeMode = true;
      return;
    }
    if (StartsWithNoCase(s, n, "content-")) {
      mimeMode = true;
      MimeHeader(s, n);
      return;
    }
  }
  // 2. The article's own headers.
  if (inArticleHeaders) {
    // An empty or one-character line ends the headers, so a line holding a single blank does it
    // too.
    if (n < 2) {
      inArticleHeaders = false;
      inPartHeaders = false;
      return;
    }
    if (StartsWithNoCase(s, n, "subject")) {
      std::string_view value = HeaderValue(std::string_view(s, n));
      if (article.subject.empty()) article.subject = std::string(value);
      SubjectParse parse;
      ParseSubject(value, parse);
      if (parse.flags & PS_NAME)
        output.SetName(std::string(parse.name) + (parse.extension[0] ? "." + std::string(parse.extension) : ""));
    }
    return;
  }
  // 3. A MIME boundary ends the part.
  for (const std::string& b : boundaries) {
    if (StartsWith(s, n, b)) {
      // Data cut off by the boundary counts as a finished file; a file begun but still without
      // data is closed uncounted.
      if (lines.state >= kStateData && lines.FileInProgress()) {
        lines.FinishFile();
        lines.CountFile();
      } else if (lines.FileInProgress()) {
        lines.FinishFile();
      }
      lines.state = kStateIdle;
      lines.mode = kModeNone;
      inPartHeaders = true;
      return;
    }
  }
  // 4. Parts that are not decoded.
  if (lines.mode == kModeText || lines.mode == kModeHtml || lines.mode == kModeApplefile) return;
  // 5. The next part of a yEnc file.
  if (state == kStateYencNextPart && StartsWith(s, n, "=ybegin")) {
    YencHeader(s, n);
    return;
  }
  // 6.
  if (n == 1 && s[0] == ' ') n = 0;
  // 7.
  if (state >= kStateData) {
    DataLine(s, n);
    return;
  }
  if (n == 0) {
    inPartHeaders = false;
    return;
  }
  if (mimeMode && StartsWithNoCase(s, n, "content-")) {
    MimeHeader(s, n);
    return;
  }
  // Other header lines of a part are passed over until its blank line, so they are not taken for
  // data.
  if (inPartHeaders) return;
  // 9. A custom alphabet.
  if (!(job.options & kJobIgnoreTable) && StartsWithNoCase(s, n, "table")) {
    TableLine();
    return;
  }
  // 10.
  if (StartsWith(s, n, "=ybegin")) {
    YencHeader(s, n);
    return;
  }
  // 11.
  if (!lines.ignoreBeginEnd && BeginLine(s, n)) return;
  if (lines.mode == kModeNone && StartsWith(s, n, "(This file must be converted")) {
    // Sets the mode but leaves the state as it is; when that is idle, a following line opens the
    // file at the end of this method.
    lines.mode = kModeBinHex;
    return;
  }
  if (state == kStateFirstLine) {
    DataLine(s, n);
    return;
  }
  if (state == kStateIdle &&
      (lines.mode == kModeBase64 || lines.mode == kModeBinary || lines.mode == kModeBinHex)) {
    // These encodings can start without a begin line, so the first line to get this far opens the
    // file and is also its first data.
    lines.BeginFile();
    lines.state = kStateFirstLine;
    DataLine(s, n);
  }
}

void Decoder::MimeHeader(const char* s, std::size_t n) {
  // Works on a copy, because reading a continuation line can refill the block that `s` points
  // into.
  std::string header(s, n);
  std::string_view line(header);
  std::string_view value = HeaderValue(line);
  if (StartsWithNoCase(s, n, "content-type")) {
    // The mode left by an earlier text part is lifted for an image, whose lines would otherwise be
    // passed over.
    if (StartsWithNoCase(value.data(), value.size(), "image") &&
        (lines.mode == kModeText || lines.mode == kModeHtml))
      lines.mode = kModeNone;
    if (StartsWithNoCase(value.data(), value.size(), "text"))
      lines.mode = StartsWithNoCase(value.data(), value.size(), "text/html") ? kModeHtml : kModeText;
    if (StartsWithNoCase(value.data(), value.size(), "application/applefile") && !applefileRetry) {
      lines.mode = kModeApplefile;
      applefileSeen = true;
    }
    std::size_t end = value.find_first_of("; \t");
    output.SetContentType(value.substr(0, end));
    std::string_view params = end == std::string_view::npos ? std::string_view() : value.substr(end);
    ContentTypeParameters(params);
    bool more = EndsWithSemicolon(value);
    while (more) {
      const char* next;
      std::size_t m;
      if (!ReadLine(next, m)) break;
      // Continuation lines start with a blank or tab. Anything else belongs to what follows the
      // header and is pushed back for the next ReadLine.
      if (m == 0 || (next[0] != ' ' && next[0] != '\t')) {
        UnreadLine();
        break;
      }
      std::string continued(next, m);
      // Each line is searched alone, so a parameter has to stand whole on one line.
      ContentTypeParameters(continued);
      more = EndsWithSemicolon(continued);
    }
    return;
  }
  if (StartsWithNoCase(s, n, "content-transfer")) {
    std::string v(Trimmed(value));
    for (char& c : v) c = LowerAscii(c);
    // In automatic jobs a mode set by Content-Type holds against the transfer encoding, so a text
    // part stays undecoded even when sent as base64.
    bool marked = lines.mode == kModeText || lines.mode == kModeHtml || lines.mode == kModeApplefile;
    if (v.rfind("base64", 0) == 0) {
      if (automatic) {
        if (!marked) lines.mode = kModeBase64;
      } else if (lines.mode != kModeBase64) {
        ModeConflict();
      }
      lines.BeginFile();
      lines.BuildTable(lines.mode);
      lines.state = kStateFirstLine;
    } else if (v.rfind("x-uue", 0) == 0 || v.rfind("x-xxe", 0) == 0) {
      // The third character tells the two apart. No file is begun here, as the begin line brings
      // both its name and its start.
      int wanted = v[2] == 'u' ? kModeUU : kModeXX;
      if (automatic) {
        if (!marked) lines.mode = wanted;
      } else if (lines.mode != wanted) {
        ModeConflict();
      }
      lines.BuildTable(lines.mode);
    } else if (v.rfind("7bit", 0) == 0 || v.rfind("8bit", 0) == 0) {
      if (lines.state < kStateData) lines.state = kStateIdle;
    } else if (v.rfind("quoted-printable", 0) == 0) {
      if (lines.mode != kModeText && lines.mode != kModeHtml) lines.mode = kModeQuotedPrintable;
      lines.BeginFile();
      lines.state = kStateFirstLine;
    } else {
      Box(header);
      // Also keeps EndArticle from reporting -9 for the missing data.
      endArticleNow = true;
    }
    return;
  }
  if (StartsWithNoCase(s, n, "content-disposit")) {
    std::size_t at = FindParameter(line, "filename=");
    bool more = at == std::string_view::npos && EndsWithSemicolon(line);
    while (more) {
      const char* next;
      std::size_t m;
      if (!ReadLine(next, m)) break;
      if (m == 0 || (next[0] != ' ' && next[0] != '\t')) {
        UnreadLine();
        break;
      }
      header.assign(next, m);
      // The view has to be renewed, since assigning to `header` may move its characters.
      line = header;
      at = FindParameter(line, "filename=");
      more = at == std::string_view::npos && EndsWithSemicolon(line);
    }
    if (at != std::string_view::npos) output.SetNameFromText(SkipQuote(line.substr(at)));
  }
}

void Decoder::ContentTypeParameters(std::string_view params) {
  std::size_t from = 0;
  for (;;) {
    std::size_t at = FindParameter(params.substr(from), "name=");
    if (at == std::string_view::npos) break;
    at += from;
    output.SetNameFromText(SkipQuote(params.substr(at)));
    from = at;
  }
  std::size_t b = FindParameter(params, "boundary=");
  if (b != std::string_view::npos) {
    std::string_view v = params.substr(b);
    // A quoted value runs to the closing quote, so "a;b" gives a;b, whereas the same text unquoted
    // ends at the semicolon and gives a.
    bool quoted = !v.empty() && v.front() == '"';
    if (quoted) v.remove_prefix(1);
    std::size_t end = v.find(quoted ? '"' : ';');
    if (end == std::string_view::npos && !quoted) end = v.find_first_of(" \t");
    if (end != std::string_view::npos) v = v.substr(0, end);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    if (!v.empty()) AddBoundary(v);
  }
}

void Decoder::TableLine() {
  if (automatic || lines.mode == kModeUU || lines.mode == kModeXX) {
    lines.mode = kModeTable;
  } else if (lines.mode != kModeTable) {
    ModeConflict();
  }
  std::string alphabet;
  // The alphabet may be spread over several lines, for instance two of 32 characters.
  // SetCustomAlphabet gets a bare pointer, so 64 characters must be there before the call.
  while (alphabet.size() < 64) {
    const char* s;
    std::size_t n;
    if (!ReadLine(s, n)) break;
    alphabet.append(s, n);
  }
  if (alphabet.size() < 64 || !lines.SetCustomAlphabet(alphabet.data())) {
    Box("Inconsistent TABLE headers");
    lines.SetError(-7, -1);
    return;
  }
  lines.BuildTable(kModeTable);
}

bool Decoder::BeginLine(const char* s, std::size_t n) {
  bool base64 = StartsWithNoCase(s, n, "begin-base64 ");
  if (!base64 && !StartsWithNoCase(s, n, "begin ")) return false;
  std::string text(s, n);
  const char* word = NextWord(text.c_str());  // the mode, or the name
  if (!(job.options & kJobFileModeOmitted)) {
    // In `begin 644 a.jpg` the word converts to 644 and the name comes next; in a sentence such as
    // `begin the day` it converts to 0 and the line is dropped.
    if (std::atol(word) == 0) return true;  // not a begin line: ignored
    word = NextWord(word);
  }
  if (base64) {
    lines.beginBase64Seen = true;
    SelectMode(kModeBase64, {kModeBase64});
  } else {
    lines.beginBase64Seen = false;
    if (automatic) {
      // An alphabet given earlier by a table line stays in force.
      if (lines.mode != kModeTable) lines.mode = kModeUU;
    } else if (lines.mode != kModeUU && lines.mode != kModeXX && lines.mode != kModeTable) {
      ModeConflict();
    }
  }
  output.SetNameFromText(SkipQuote(word));
  lines.BeginFile();
  lines.BuildTable(lines.mode);
  lines.state = kStateFirstLine;
  return true;
}

void Decoder::YencHeader(const char* s, std::size_t n) {
  SelectMode(kModeYenc, {kModeYenc});
  std::string_view line(s, n);
  // The name: "name=" as yEnc writes it, or any case of it.
  std::size_t nameAt = std::string_view::npos, keywordsEnd = n;
  // Searching for `ame=` in either case covers name=, Name= and NAME=; the loop below handles
  // other mixtures. Both want a blank in front. npos is the largest value, so min picks whichever
  // was found.
  std::size_t a = std::min(line.find("ame="), line.find("AME="));
  if (a != std::string_view::npos && a >= 2 && line[a - 2] == ' ' && (line[a - 1] == 'n' || line[a - 1] == 'N')) {
    nameAt = a + 4;
    keywordsEnd = a - 2;
  } else {
    for (std::size_t e = line.find('='); e != std::string_view::npos; e = line.find('=', e + 1)) {
      if (e >= 5 && StartsWithNoCase(s + e - 5, 5, " name")) {
        nameAt = e + 1;
        keywordsEnd = e - 5;
        break;
      }
    }
  }
  // Without this, a header lacking a name would inherit the previous file's.
  output.ClearName();
  if (nameAt != std::string_view::npos) {
    std::string_view name = line.substr(nameAt);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
      name = name.substr(1, name.size() - 2);
    output.SetName(name);
  }
  char lowered[LineDecoder::kMaxLine + 1];
  // Numbers are searched in front of the name, so a file called `a size=5.txt` does not alter the
  // size. The buffer suffices because ReadLine returns at most kMaxLine characters.
  std::string_view keys = LowerInto(s, keywordsEnd, lowered);
  auto number = [&](std::string_view key, std::int64_t& value) {
    std::size_t at = keys.find(key);
    if (at == std::string_view::npos) return false;
    // Eighteen digits fit in 64 bits, and strtoll stops at the first character that is no digit.
    value = std::strtoll(std::string(keys.substr(at + key.size(), 18)).c_str(), nullptr, 10);
    return true;
  };
  std::int64_t part = 0, size = 0;
  // Parts must come in order: after part 2, part 3 is accepted, while 2 again or 4 ends with -10.
  // Part 1 starts a new file at any point.
  if (number(" part=", part)) {
    if (part == 1) {
      lines.BeginFile(true);
      lines.currentPart = 1;
      lines.nextOffset = 1;
    } else if (lines.currentPart >= 1 && part == lines.currentPart + 1) {
      lines.currentPart = static_cast<int>(part);
    } else {
      lines.SetError(-10, -1);
      return;
    }
    lines.state = kStateYencPart;
  } else {
    // A file waiting for its next part cannot be continued by a header without a part number.
    if (lines.state == kStateYencNextPart) {
      lines.SetError(-10, -1);
      return;
    }
    lines.BeginFile(true);
    // With -1 here, a later header with `part=2` fails the order test above.
    lines.currentPart = -1;
    lines.nextOffset = 1;
    lines.state = kStateData;
  }
  if (number(" size=", size)) lines.totalSize = size;
  lines.StartYencPart();
}

void Decoder::DataLine(const char* s, std::size_t n) {
  if (lines.mode == kModeText) return;
  // BinHex data lines may begin "--": there only a line outside the alphabet
  // (a "-- " signature) suspends the data.
  const bool dashes =
      StartsWith(s, n, "--") && !(lines.mode == kModeBinHex && lines.InAlphabet(s, n));
  // yEnc is exempt from the dash and underscore tests, as its data lines may begin with such
  // characters.
  if ((!job.signature.empty() && StartsWith(s, n, job.signature)) ||
      (lines.mode != kModeYenc && (dashes || StartsWith(s, n, "_____")))) {
    // Ends the reading of this article; in a joined stream the file itself stays open for the next
    // one.
    lines.state = kStateUUSuspended;
    stopReading = true;
    return;
  }
  lines.DecodeLine(s, n);
  if (lines.suspended || lines.outputFailed) stopReading = true;
}
