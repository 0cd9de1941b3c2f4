// The requests of the communications manager: overview and whole-article
// imports, fetched and missing bodies, flag changes and deletions.
#include <cstdio>
#include <cstring>

#include "articles/ArticleEnvironment.h"
#include "articles/Articles.h"
#include "articles/ArticleServices.h"
#include "articles/Subject.h"
#include "foundation/Panic.h"
#include "foundation/Utils.h"
#include "platform/Clock.h"

namespace {

constexpr const char* kModule = "Articleq";
// How long one OverviewLines step goes on merging before it posts the next step.
constexpr std::int64_t kBatchMs = 4;
constexpr int kClockCheckLines = 64;
constexpr std::size_t kPrefetchLines = 8;
constexpr std::size_t kArticleLineMax = 1024;
constexpr std::size_t kArticleRefsMax = 150;

// Only s is folded, and only A to Z, so the prefix must be given in lower case.
bool StartsWithNoCase(std::string_view s, const char* prefix) {
  std::size_t n = std::strlen(prefix);
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

// A header line's value: after the first space that follows its name.
std::string_view HeaderValue(std::string_view line) {
  std::size_t space = line.find(' ');
  return space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
}

}  // namespace

void Articles::ImportOverview(std::uint32_t serverBit, std::uint32_t fileNumber, int xover, std::int32_t value,
                              std::uint32_t from, std::uint32_t to) {
  // The signed value travels in an unsigned field of the request, and StartOverview casts it back.
  Submit({xover ? StepStartOverview : StepHeadMode, serverBit, fileNumber, static_cast<std::uint32_t>(value), from, to});
}

void Articles::ImportArticle(std::uint32_t fileNumber, std::uint32_t serverBit) {
  Submit({StepImportArticle, fileNumber, serverBit, 0});
}

void Articles::BodyFetched(std::uint32_t id, std::uint32_t fileNumber, std::uint32_t serverMask, int result) {
  // File number 0 means that no body came, so the result has nothing to describe and is dropped.
  if (!fileNumber) return BodyMissing(id, serverMask);
  Submit({result == 0 ? StepBodyGood : result > 0 ? StepBodyLong : StepBodyBad, id, fileNumber, serverMask});
}

void Articles::BodyMissing(std::uint32_t id, std::uint32_t serverMask) {
  Submit({StepBodyMissing, id, serverMask, 0});
}

void Articles::SetFlags(std::uint32_t id, std::uint32_t set, std::uint32_t clear) {
  Submit({StepSetFlags, id, set, clear});
}

void Articles::DeleteArticle(std::uint32_t id) { Submit({StepDeleteArticle, id, 0, 0}); }

// Prepares the import and posts its first line step. If the work file cannot be opened or the
// reading cannot be started, the import is dropped and the operation ends at once, without a step
// being posted.
void Articles::StartOverview(const Request& r) {
  // An import still there is wound up first. Its reading is stopped before its filter is ended,
  // because the read-ahead was given a pointer to the judge made from that filter.
  if (import) {
    Panic(kModule, __LINE__, PanicWarning, 10065, 1, group);
    import->readAhead.Stop();
    if (import->killing && KillFile()) KillFile()->EndGroupFilter(group, import->kill);
  }
  import = std::make_unique<Import>();
  import->serverBit = r.a;
  import->fileNumber = r.b;
  import->value = static_cast<std::int32_t>(r.c);
  import->from = r.d;
  import->to = r.e;
  if (import->readAhead.Open(index.WorkPath(r.b))) {
    import->readAhead.File().ShowError();
    import.reset();
    EndOperation();
    return;
  }
  {
    const GROUP* g = TheGroups() ? TheGroups()->FindGroup(group) : nullptr;
    import->work = WorkTicket(std::string("Importing headers of ") + (g ? g->Name : "a group"), import->readAhead.Size());
  }
  // The judge has to be ready before Start, which takes a pointer to it. It is a member of the
  // import, so the pointer holds until the import is reset.
  if (CKillFile* kill = KillFile()) {
    kill->BeginGroupFilter(group, import->kill);
    import->judge = kill->MakeJudge(import->kill);
    import->killing = true;
  }
  if (!import->readAhead.Start(import->killing ? &import->judge : nullptr)) {
    ArticleLog("the overview lines of group " + std::to_string(group) + " could not be read: no thread could be started");
    if (import->killing) KillFile()->EndGroupFilter(group, import->kill);
    import.reset();
    EndOperation();
    return;
  }
  // Undone in OverviewDone. The failures above return before this point and so have nothing to
  // undo.
  index.DeferWrites(true);
  mask |= kOpSteps;
  step = StepOverviewLine;
  PostStep();
}

// Merges parsed lines into the index until the deadline, then posts a step to go on. The position
// is kept in the import (batch and at), so a step can stop in the middle of a batch and the next
// one resumes there.
void Articles::OverviewLines() {
  Import& im = *import;
  const std::int64_t deadline = platform::MonotonicMs() + kBatchMs;
  std::int64_t consumed = -1;
  for (;;) {
    if (!im.batch) {
      im.batch = im.readAhead.Next(deadline);
      im.at = 0;
      // Nothing to take for now: the step is posted again below, unchanged.
      if (!im.batch) break;
    }
    OverviewBatch& b = *im.batch;
    const std::size_t n = b.lines.size();
    bool late = false;
    while (im.at < n && !late) {
      // The index's slots of a line some lines ahead are asked for now, so
      // they are in the cache by the time that line is merged.
      if (im.at + kPrefetchLines < n) index.Prefetch(b.lines[im.at + kPrefetchLines].key);
      ParsedOverviewLine& line = b.lines[im.at++];
      TakeOverviewLine(line, b.Text(line));
      consumed = line.consumed;
      late = im.at % kClockCheckLines == 0 && platform::MonotonicMs() >= deadline;
    }
    // Lines are left in this batch, so it is kept and not yet given back through Done.
    if (im.at < n) break;
    // The last batch is not given back either, since OverviewDone still reads its failed flag.
    if (b.last) {
      step = StepOverviewDone;
      PostStep();
      return;
    }
    im.readAhead.Done(im.batch);
    im.batch = nullptr;
    if (late || platform::MonotonicMs() >= deadline) break;
  }
  // Still -1 when this step took no line, and then there is no progress to report.
  if (consumed >= 0) im.work.Report(consumed);
  PostStep();
}

// Sifts one line and stores what is left: first the number range, then the parser's verdict, then
// the kill rules, and last the insertion.
void Articles::TakeOverviewLine(ParsedOverviewLine& line, std::string_view text) {
  Import& im = *import;
  // Ignored and dropped lines count too, as OverviewDone names this figure when the reading broke
  // off.
  ++im.lines;
  if (line.numbered) {
    // A number the server was not asked for is neither stored nor taken
    // as the group's highest.
    if (im.to && (line.number < im.from || line.number > im.to)) {
      ++im.outside;
      return;
    }
    // Noted before the verdict is looked at, so the number of an ignored or bad line counts as
    // seen as well.
    im.last = line.number;
    if (line.number > im.highest) im.highest = line.number;
  }
  if (line.verdict == OverviewLine::Ignored) return;
  if (line.verdict == OverviewLine::Bad) {
    char head[64];
    std::snprintf(head, sizeof head, "bad XOVER rec group %ld: ", static_cast<long>(group));
    std::string logged = head;
    logged.append(text);
    ArticleLog(logged);
    return;
  }
  ARTICLE& h = line.fields;
  // Rules judge new headers only: one seen before was judged when it came (and
  // a hit is counted once). The verdict was found with the lines; its hit is
  // counted here.
  const bool judge = im.killing && !index.Knows(h, text, line.key);
  // The action stays -1 for a header that is not judged.
  int action = judge ? KillFile()->TakeVerdict(im.kill, im.judge, line.kill, h, text, line.crossposts) : -1;
  // KillKill keeps the header out of the store altogether, while KillDelete stores it flagged as
  // deleted.
  if (action == KillKill) return;
  if (action == KillDelete) h.flags |= ART_DELETED;
  if (action == KillFetch || action == KillMark) h.flags |= ART_MARKED;
  h.servers = im.serverBit;
  ArticleIndex::InsertResult res = index.Insert(im.serverBit, h, text, line.key);
  ArticleNode* node = res.node;
  if (!node) return;
  if (res.changed) RowChanged(node);
  if (res.tellFetcher) Services().QueueArticle(im.serverBit, group, node->art.id, 0);
  ARTICLE& a = node->art;
  // Queued only when there is no body yet, it is neither deleted nor queued, and a server is left
  // that has not expired it. With servers 6 and expired 2, server 4 is asked.
  if (action == KillFetch && !a.file && !(a.flags & (ART_DELETED | ART_FETCH_QUEUED)) &&
      (a.servers & ~a.expired)) {
    a.flags &= ~(ART_DELETED | ART_BODY_STATE | ART_DECODED | ART_UNAVAILABLE | ART_FETCH_QUEUED);
    a.flags |= ART_FETCH_QUEUED;
    a.source = 0;
    Services().QueueArticle(a.servers & ~a.expired, group, a.id, 1);
    // The flags changed after Insert, so the record is written once more.
    index.WriteRecord(node);
  }
}

void Articles::OverviewDone() {
  Import& im = *import;
  index.DeferWrites(false);
  // Looked up before Stop; the batch is not used after it.
  const bool cutShort = im.batch && im.batch->failed;
  im.readAhead.Stop();
  im.batch = nullptr;
  // The work file goes only once the reading has stopped.
  DeleteFileIfPresent(index.WorkPath(im.fileNumber));
  const GROUP* g = TheGroups() ? TheGroups()->FindGroup(group) : nullptr;
  // Room for a group name of 127 characters and the figures.
  if (cutShort) {
    char text[256];
    std::snprintf(text, sizeof text, "Overview of %s: the lines after line %u could not be read", g ? g->Name : "a group",
                  im.lines);
    ArticleLog(text);
  }
  if (im.outside) {
    char text[256];
    std::snprintf(text, sizeof text, "Overview of %s: %u lines numbered outside %u-%u dropped",
                  g ? g->Name : "a group", im.outside, im.from, im.to);
    ArticleLog(text);
  }
  if (im.killing && KillFile()) KillFile()->EndGroupFilter(group, im.kill);
  if (list.Visible()) list.BuildList(true);
  // Nothing is recorded for bit 31.
  if (!(im.serverBit & 0x80000000u)) {
    std::uint32_t n = im.last < im.highest ? im.last : im.highest;
    if (n && TheGroups())
      TheGroups()->RecordGroupCheck(group, im.serverBit, static_cast<std::int32_t>(n), im.value);
  }
  import.reset();
  step = StepSaveAfterImport;
  PostStep();
}

// Takes a whole article from a work file: reads its header lines, names the file as a body and
// inserts the header with that file number. When a header is repeated, its last value counts.
void Articles::DoImportArticle(std::uint32_t fileNumber, std::uint32_t serverBit) {
  const std::string work = index.WorkPath(fileNumber);
  CFileIO file;
  if (file.Open(work, ReadShared)) {
    file.ShowError();
    return;
  }
  std::string from, msgId, refs, subject;
  std::int64_t date = 0;
  std::uint32_t lines = 0;
  bool haveMsgId = false;
  char buf[kArticleLineMax + 1];
  while (file.ReadLine(buf, sizeof buf, 1)) {
    std::string_view line(buf);
    // An empty line, or one with a single character, ends the headers.
    if (line.size() <= 1) break;
    std::string_view value = HeaderValue(line);
    if (StartsWithNoCase(line, "from")) {
      from = value;
    } else if (StartsWithNoCase(line, "date")) {
      date = ParseArticleDate(value);
    } else if (StartsWithNoCase(line, "lines")) {
      // strtoul needs a terminated string, which a view is not, hence the copy. A value that is no
      // number gives 0.
      lines = static_cast<std::uint32_t>(std::strtoul(std::string(value).c_str(), nullptr, 10));
    } else if (StartsWithNoCase(line, "message-id")) {
      if (!value.empty() && value[0] == '<') value.remove_prefix(1);
      if (!value.empty() && value.back() == '>') value.remove_suffix(1);
      msgId = value;
      haveMsgId = true;
    } else if (StartsWithNoCase(line, "references")) {
      refs = value.substr(0, kArticleRefsMax);
    } else if (StartsWithNoCase(line, "subject")) {
      subject = value;
    }
  }
  file.Close();
  // Stands in for a missing Message-ID. The prefix and even 16 hex digits take 25 characters, so
  // the buffer is large enough.
  if (!haveMsgId) {
    char made[32];
    std::snprintf(made, sizeof made, "NO.MSGID:%08lX", static_cast<unsigned long>(platform::Now()));
    msgId = made;
  }
  // The stored lengths are 8-bit: longer values are cut to what they can describe.
  for (std::string* s : {&from, &msgId, &subject})
    if (s->size() > static_cast<std::size_t>(kArticleMaxField)) s->resize(kArticleMaxField);
  std::string text = msgId + '\t' + refs + '\t' + subject + '\t' + from;
  // Three of these characters are the tabs, so at most six are text. An article with the id "a@b"
  // and no other field comes to 6 and is discarded with its file.
  if (text.size() <= 9) {
    DeleteFileIfPresent(work);
    return;
  }
  ARTICLE h;
  std::memset(&h, 0, sizeof h);
  SubjectParse parse;
  ParseSubject(subject, parse);
  SetPartFields(h, ArticlePartFields(parse));
  SetTextFields(h, msgId, refs, subject, from);
  h.date = StoredDate(date);
  h.lines = lines;
  // Measured before the move below, after which the file may no longer have this name.
  std::int64_t size = FileSize(work);
  h.bytes = size > 0 ? static_cast<std::uint32_t>(size) : 0;
  h.source = serverBit;
  h.file = fileNumber;
  MoveFileIfFree(work, index.BodyPath(fileNumber));
  ArticleIndex::InsertResult res = index.Insert(serverBit, h, text);
  if (res.node && list.Visible()) list.RefreshList(res.node);
}

// Records the outcome of a fetch. With a file number the article gets that body, and the sign of
// the result tells whether it is flagged; with 0 the servers in the mask are noted as not having
// it.
void Articles::DoBody(std::uint32_t id, std::uint32_t fileNumber, std::uint32_t serverMask, int result) {
  ArticleNode* node = index.Find(id);
  if (!node) {
    Panic(kModule, __LINE__, PanicWarning, 10063, 2, group, static_cast<std::int32_t>(id));
    return;
  }
  ARTICLE& a = node->art;
  bool reappears = false;
  if (fileNumber) {
    // A new body replaces the old file and leaves the count alone. Only a first body raises it,
    // and only for an article that is not hidden, as ChangeFlags counts too.
    if (a.file) {
      DeleteFileIfPresent(index.BodyPath(a.file));
    } else if (!(a.flags & ART_HIDDEN)) {
      ++index.fetched;
    }
    // Done while the flag is still set; the mask below clears it.
    if (a.flags & ART_DELETED) {
      index.MarkUndeleted(node);
      reappears = true;
    }
    a.file = fileNumber;
    a.source = serverMask;
    a.flags &= ~(ART_DELETED | ART_DECODED | ART_MARKED | ART_FETCH_QUEUED);
    if (result > 0) a.flags |= ART_LENGTH_WRONG;
    if (result < 0) a.flags |= ART_NO_BODY;
    // A fetched body is mostly named already: the look-up of a name just made
    // is cheap, that of a missing work file is not.
    if (!FileExists(index.BodyPath(fileNumber))) MoveFileIfFree(index.WorkPath(fileNumber), index.BodyPath(fileNumber));
  } else {
    a.expired |= serverMask;
    // With servers 6, expired 2 and a mask of 4 no server is left, so the article becomes
    // unavailable. Excluded servers do not count as a chance either.
    if (!(a.servers & ~a.expired & ~Services().ExcludedServers())) {
      a.flags &= ~(ART_MARKED | ART_FETCH_QUEUED);
      a.flags |= ART_UNAVAILABLE;
    }
  }
  index.WriteRecord(node);
  // An article that was deleted may have had no row, so the list is refreshed and not just the
  // row.
  if (reappears && list.Visible())
    list.RefreshList(node);
  else
    RowChanged(node);
  if (fileNumber) {
    list.UpdateStatus();
    if (autoDecode) Services().DecodeArticle(group, id);
  }
}

// Takes the article out of the counts under its old flags and adds it again under the new ones, so
// one path serves all changes. Deleting a visible article with a body leaves total and fetched as
// they were and raises deleted by one.
void Articles::ChangeFlags(ArticleNode* node, std::uint32_t flags) {
  ARTICLE& a = node->art;
  const bool wasCounted = !(a.flags & ART_HIDDEN), nowCounted = !(flags & ART_HIDDEN);
  if (wasCounted) {
    --index.total;
    if (a.flags & ART_DELETED) --index.deleted;
    if (a.file) --index.fetched;
  }
  a.flags = flags;
  if (nowCounted) {
    ++index.total;
    if (a.flags & ART_DELETED) ++index.deleted;
    if (a.file) ++index.fetched;
  }
}

void Articles::DoSetFlags(std::uint32_t id, std::uint32_t set, std::uint32_t clear) {
  ArticleNode* node = index.Find(id);
  if (!node) Panic(kModule, __LINE__, PanicFatal, 10064, 2, group, static_cast<std::int32_t>(id));
  const std::uint32_t old = node->art.flags;
  // A bit in both masks ends up set. With old 6, set 1 and clear 3 the result is 5.
  const std::uint32_t now = set | (old & ~clear);
  if (now == old) return;
  ChangeFlags(node, now);
  // Deleting or hiding can change which rows are shown; other flags only alter the row itself.
  if ((old ^ now) & (ART_DELETED | ART_HIDDEN)) {
    if (list.Visible()) list.RefreshList(node);
  } else {
    RowChanged(node);
  }
  // A change in the ART_LIST_BITS alone is not written to the record.
  if ((old ^ now) & ~ART_LIST_BITS) index.WriteRecord(node);
}

void Articles::DoDeleteArticle(std::uint32_t id) {
  ArticleNode* node = index.Find(id);
  if (!node) return;
  index.MarkDeleted(node);
  index.DeleteBody(node);
  // Written after both changes, so one record covers them.
  index.WriteRecord(node);
  if (list.Visible()) {
    list.RefreshList(node);
    // When deleted articles are not shown and all are deleted, the list would be empty. The test
    // of total keeps 0 == 0 from counting as that.
    if (!list.ShowDeleted() && index.total > 0 && index.deleted == index.total) HideArticlesWindow();
  }
}
