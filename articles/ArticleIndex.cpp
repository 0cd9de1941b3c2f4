/*
 * Keeps one group's articles in memory as a list, newest first, and on disk as a store file plus a
 * journal of later changes. After Configure, LoadBegin and repeated LoadStep calls read the store
 * file and replay the journal over it. Insert merges an arriving header with a known article or
 * adds a new one; WriteRecord updates the store file in place or queues the node through
 * MarkDirty. SaveBegin and SaveStep write the queued nodes, or the whole store into a new file
 * that replaces the old. A node's offset, 0 without a current store-file record, steers these
 * choices.
 */
#include "articles/ArticleIndex.h"

#include <algorithm>
#include <cstring>

#include "articles/Crc16.h"
#include "articles/Subject.h"
#include "foundation/Panic.h"
#include "foundation/TextFormat.h"
#include "platform/Clock.h"
#include "platform/UiHost.h"

namespace {

constexpr const char* kModule = "Articleq";
constexpr std::size_t kLoadBuffer = 65536;
constexpr std::size_t kSaveChunk = 65536;
// The clock is read once per this many records, so a step can overrun its deadline by about that
// many.
constexpr int kDeadlineCheckEvery = 256;
// A save writes the whole store file anew rather than let the journal grow
// past this share of it; a close, past the smaller one.
constexpr std::int64_t kFoldShare = 4;
// With a 64 MB store file, a save folds at the latest when journal and pending records pass 16 MB,
// a close when the journal passes 4 MB.
constexpr std::int64_t kCloseFoldShare = 16;
// A batch's length is a 32-bit field; a journal stays well below it.
std::int64_t journalLimit = std::int64_t{1} << 30;

// Low byte first, whatever the machine's own order: hex 34 12 gives 0x1234. PutRecord writes the
// length the same way.
std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Asks for a node's cache lines before the walk needs them. The nodes of a
// list lie mostly side by side, so the two after it are guessed at from
// the step between the last two: the walk then need not wait for each
// link to arrive before it can ask for the next node.
inline void PrefetchNode(const ArticleNode* node, const ArticleNode* from) {
  const auto* p = reinterpret_cast<const char*>(node);
  const std::ptrdiff_t step = p - reinterpret_cast<const char*>(from);
  for (int line = 0; line < 256; line += 64) __builtin_prefetch(p + line);
  // Only a small step suggests neighbouring nodes. With a step of 200 bytes, four cache lines from
  // p + 400 and one at p + 600 are asked for; a wrong guess costs a useless fetch, since a
  // prefetch of a bad address does not fault.
  if (step > -1024 && step < 1024) {
    const char* ahead = p + 2 * step;
    for (int line = 0; line < 256; line += 64) __builtin_prefetch(ahead + line);
    __builtin_prefetch(p + 3 * step);
  }
}

// A deadline of 0 means none, and the clock is then not read.
bool PastDeadline(std::int64_t deadlineMs) { return deadlineMs && platform::MonotonicMs() >= deadlineMs; }

std::uint32_t DaysBefore(std::int64_t now, int days) {
  // Worked in 64 bits so that the result can go below zero and be clamped: now = 1000000 and 10
  // days give 136000, 20 days give 0.
  std::int64_t t = now - static_cast<std::int64_t>(days) * 86400;
  return t > 0 ? static_cast<std::uint32_t>(t) : 0;
}

// The record's text holds the four parts the lengths describe, and its NUL.
bool LengthsFit(const ARTICLE& a, std::size_t textBytes) {
  // The size comes from the record's own length fields, which a damaged file can make larger than
  // the bytes read; without this test, copies sized by TextSizeOf would run past the record.
  std::size_t need = TextSizeOf(a);
  return need <= textBytes && need <= static_cast<std::size_t>(kArticleMaxText);
}

// The date merges compare: an article whose Date could not be read is stored
// at the moment it arrived, which differs at every arrival, so it is merged
// by its Message-ID alone.
constexpr std::uint32_t kUnreadDate = 0;
// Both functions must map a bad date to the same value: a header with date 0 is stored under its
// arrival time with ART_BAD_DATE set, and when it arrives again both give 0 and the keys agree.
std::uint32_t MergeDate(const ARTICLE& a) { return (a.flags & ART_BAD_DATE) ? kUnreadDate : a.date; }
std::uint32_t IncomingMergeDate(const ARTICLE& fields) { return fields.date < 10 ? kUnreadDate : fields.date; }

std::uint32_t StoredKey(const ArticleNode& n) { return MessageIdKey(MessageIdOf(n), MergeDate(n.art)); }

}  // namespace

// Turns ages in days into the dates Admit compares with. A limit of 0 switches expiry off, as no
// unsigned date lies below it; zero days for deleted articles mean 10 instead.
ExpiryLimits MakeExpiryLimits(std::int64_t now, int deletedDays, int unreadDays, int readDays) {
  ExpiryLimits l;
  l.deleted = DaysBefore(now, deletedDays > 0 ? deletedDays : 10);
  l.unread = unreadDays > 0 ? DaysBefore(now, unreadDays) : 0;
  l.read = readDays > 0 ? DaysBefore(now, readDays) : 0;
  return l;
}

ArticleIndex::ArticleIndex() : list(arena) {}

// Changes a value shared by all ArticleIndex objects in the process, not this one's alone.
void ArticleIndex::SetJournalLimitForTest(std::int64_t bytes) { journalLimit = bytes; }

// Sets names, run stamp and limits but loads no articles, so LoadBegin or StartEmpty has to
// follow. Both carry over the group number stored here.
void ArticleIndex::Configure(std::uint32_t group, const std::string& dir, std::uint32_t stamp,
                             const ExpiryLimits& expiry) {
  header = {};
  header.group = group;
  filesDir = dir;
  dataPath = MakeNumberedFileName(dir, static_cast<long>(group), "DAT", 'X');
  backupPath = MakeNumberedFileName(dir, static_cast<long>(group), "BAK", 'X');
  pendingPath = MakeNumberedFileName(dir, static_cast<long>(group), "NEW", 'X');
  journal.Configure(MakeNumberedFileName(dir, static_cast<long>(group), "JNL", 'X'), group);
  runStamp = stamp;
  limits = expiry;
}

std::string ArticleIndex::BodyPath(std::uint32_t file) const {
  return MakeNumberedFileName(filesDir, static_cast<long>(file), "TXT", 'F');
}

std::string ArticleIndex::WorkPath(std::uint32_t file) const {
  return MakeNumberedFileName(filesDir, static_cast<long>(file), "TMP", 'F');
}

// Starts a new store in memory. As storeFileBytes is 0, FoldDue holds as soon as a record is
// pending, which leads to a whole store file being written.
void ArticleIndex::StartEmpty() {
  Release();
  std::uint32_t group = header.group;
  header = {};
  header.signature = kArticlesSignature;
  header.version = kArticlesVersion;
  header.group = group;
  header.nextId = 1;
  header.stamp = runStamp;
  header.flags = HDR_SORTED;
  storeFileBytes = pendingBytes = 0;
  loaded = true;
  loading = false;
}

// Shared by load and save, which pass their own panic numbers so that a report tells the two
// apart.
bool ArticleIndex::CheckHeader(const ARTICLEHDR& h, int signaturePanic, int versionPanic) {
  if (h.signature != kArticlesSignature) {
    platform::ShowMessage("ARTICLES file signature invalid");
    Panic(kModule, __LINE__, PanicWarning, signaturePanic, 2, static_cast<std::int32_t>(header.group),
          static_cast<std::int32_t>(h.signature));
    return false;
  }
  if (h.version >= kArticlesVersionLimit) {
    platform::ShowMessage("ARTICLES file version invalid");
    Panic(kModule, __LINE__, PanicWarning, versionPanic, 2, static_cast<std::int32_t>(header.group),
          static_cast<std::int32_t>(h.version));
    return false;
  }
  return true;
}

// Opens the store file and reads its header, leaving the records to LoadStep. Finished means
// OpenOrRestore gave no store file and an empty store stands ready; More means LoadStep must be
// called; Failed leaves the index unloaded.
ArticleIndex::Progress ArticleIndex::LoadBegin() {
  Release();
  loadFault.clear();
  total = deleted = fetched = dropped = 0;
  loaded = false;
  CFileIO probe;
  if (!probe.OpenOrRestore(dataPath, backupPath)) {
    StartEmpty();
    return Finished;
  }
  loading = true;
  load.file.Close();
  if (load.file.Open(dataPath, ReadWrite)) return Failed;
  unsigned char block[kArticleHeaderBlock];
  if (load.file.ReadAt(0, block, sizeof block)) return Failed;
  ARTICLEHDR h;
  std::memcpy(&h, block, sizeof h);
  if (!CheckHeader(h, 10052, 10053)) return Failed;
  // The low byte of the version is the record layout. The parser knows layouts 0 to 3 and would
  // misread a higher one, so that is refused.
  load.layout = static_cast<int>(h.version & 0xFF);
  if (load.layout > 3) {
    Panic(kModule, __LINE__, PanicWarning, 10054, 2, static_cast<std::int32_t>(header.group),
          static_cast<std::int32_t>(h.version));
    return Failed;
  }
  std::uint32_t group = header.group;
  header = h;
  header.group = group;
  header.flags &= ~HDR_SAVE_BITS;
  load.claimedSorted = (h.flags & HDR_SORTED) != 0;
  load.sorted = true;
  // List bits belong to the run that set them: if the store was written under another run stamp,
  // TakeRecord clears them from the records it reads.
  load.clearListBits = h.stamp != runStamp;
  header.stamp = runStamp;
  load.fileSize = load.file.GetSize();
  // With a mapping, nodes point into it and their texts are not copied; without one, TakeRecord
  // copies each text.
  load.mapped = texts.Map(dataPath, static_cast<std::size_t>(load.fileSize));
  storeFileBytes = load.fileSize;
  pendingBytes = 0;
  load.fromJournal = false;
  load.readPos = kArticleHeaderBlock;
  load.buffer.resize(kLoadBuffer);
  load.start = load.end = 0;
  load.havePrevious = false;
  return More;
}

// Parses records from the window load.start to load.end of a buffer, refilled first from the store
// file and then from the journal's batches. Damage in the store file fails the load; damage in the
// journal ends the replay at the current batch and the load still finishes. More means the
// deadline passed, and the next call goes on from the kept state.
ArticleIndex::Progress ArticleIndex::LoadStep(std::int64_t deadlineMs) {
  int sinceCheck = 0;
  for (;;) {
    std::size_t have = load.end - load.start;
    // Buffer and batch are both used up. This also holds right after the switch to the journal,
    // when readPos and fileSize are 0, and so fetches the first batch.
    if (load.fromJournal && have == 0 && load.readPos >= load.fileSize && !NextJournalBatch()) {
      journal.EndReplay();
      FinishLoad();
      return Finished;
    }
    if (have >= 2) {
      std::uint16_t textLength = Le16(&load.buffer[load.start]);
      // A zero length ends the store file. A journal batch is bounded by its own length instead,
      // so a zero there counts as damage.
      if (textLength == 0 && !load.fromJournal) {
        StoreFileLoaded();
        if (!journal.Replay()) {
          FinishLoad();
          return Finished;
        }
        load.fromJournal = true;
        load.readPos = load.fileSize = 0;
        load.start = load.end = 0;
        continue;
      }
      if (textLength > kArticleMaxText || (textLength == 0 && load.fromJournal)) {
        if (load.fromJournal) {
          // A batch that checked whole but does not parse: it and what follows are dropped.
          journal.EndReplay(load.batchStart);
          FinishLoad();
          return Finished;
        }
        // A damaged file: offered for restore rather than ending the program.
        Panic(kModule, __LINE__, PanicWarning, 10073, 2, static_cast<std::int32_t>(header.group),
              textLength);
        loadFault = FormatText("the record at offset %lld gives a text length of %u, more than %d",
                               static_cast<long long>(load.readPos - static_cast<std::int64_t>(have)),
                               static_cast<unsigned>(textLength), kArticleMaxText);
        load.file.Close();
        return Failed;
      }
      // Layout 0 stored the length without one byte of the text, so a length of 100 there takes
      // 101 bytes. Journal records do not follow that rule, whatever the store file's layout.
      std::size_t textBytes = load.layout == 0 && !load.fromJournal ? textLength + 1u : textLength;
      std::size_t need = kArticleRecordPrefix + textBytes;
      if (have >= need) {
        if (load.fromJournal) {
          TakeJournalRecord(&load.buffer[load.start + 2], textBytes);
        } else {
          // readPos is the file position after the last buffered byte, so the record starts that
          // many unparsed bytes earlier: 70000 read with 500 left gives 69500.
          auto offset = static_cast<std::uint64_t>(load.readPos - static_cast<std::int64_t>(have));
          TakeRecord(&load.buffer[load.start + 2], textBytes, offset);
        }
        // Moves on whether the record was kept or not; a dropped record does not fail the load.
        load.start += need;
        if (++sinceCheck >= kDeadlineCheckEvery) {
          sinceCheck = 0;
          if (PastDeadline(deadlineMs)) return More;
        }
        continue;
      }
    }
    // Refill: keep the unparsed bytes, read what follows.
    if (load.readPos >= load.fileSize) {
      if (load.fromJournal) {
        journal.EndReplay(load.batchStart);
        FinishLoad();
        return Finished;
      }
      const long long at = static_cast<long long>(load.readPos - static_cast<std::int64_t>(have));
      if (have == 0) {
        loadFault = FormatText("the file ends at offset %lld without the record that ends the list", at);
      } else if (have < 2) {
        loadFault = FormatText("the record at offset %lld is cut short: the file ends inside its length", at);
      } else {
        const std::size_t textLength = Le16(&load.buffer[load.start]);
        const std::size_t need = kArticleRecordPrefix + (load.layout == 0 ? textLength + 1 : textLength);
        loadFault = FormatText("the record at offset %lld is cut short: the file ends after %zu of its %zu bytes",
                               at, have, need);
      }
      load.file.Close();
      return Failed;
    }
    CFileIO& in = load.fromJournal ? journal.File() : load.file;
    // The cut-off record moves to the front so that the bytes read next continue it; the loop then
    // parses it again from its length. Source and target can overlap, hence memmove.
    std::memmove(load.buffer.data(), load.buffer.data() + load.start, have);
    load.start = 0;
    load.end = have;
    std::size_t room = load.buffer.size() - have;
    std::int64_t left = load.fileSize - load.readPos;
    // Reads no further than fileSize, which for the journal is the end of the batch, so a record
    // cannot run on into the next one.
    std::size_t n = left < static_cast<std::int64_t>(room) ? static_cast<std::size_t>(left) : room;
    if (in.ReadAt(load.readPos, load.buffer.data() + have, n)) {
      if (load.fromJournal) {
        journal.EndReplay(load.batchStart);
        FinishLoad();
        return Finished;
      }
      load.file.Close();
      return Failed;
    }
    load.readPos += static_cast<std::int64_t>(n);
    load.end += n;
  }
}

bool ArticleIndex::NextJournalBatch() {
  JOURNALBATCH batch;
  std::int64_t at = 0;
  if (!journal.NextBatch(batch, at)) return false;
  // The batch header lies just before its records. EndReplay gets this position when the batch
  // turns out bad, so that the batch goes as a whole.
  load.batchStart = at - static_cast<std::int64_t>(sizeof batch);
  load.batchStamp = batch.stamp;
  load.readPos = at;
  load.fileSize = at + batch.bytes;
  load.start = load.end = 0;
  // Raised but not lowered, so that ids already given out are not used again.
  if (batch.nextId > header.nextId) header.nextId = batch.nextId;
  return true;
}

// Decides whether a loaded record stays; expired tells the caller to queue the change made to it.
// An article past its age limit is first marked deleted and then tested against the deleted limit
// in the same call. Without a body, with an unread limit of 500 and a deleted limit of 300, one
// dated 400 stays as deleted and one dated 100 is dropped at once.
bool ArticleIndex::Admit(ARTICLE& a, bool& expired) {
  expired = false;
  // A killed article stays as a hidden record until it expires, so that its
  // overview line arriving again does not bring it back.
  if (a.flags & ART_PURGED) return false;
  if (!(a.flags & (ART_DELETED | ART_KILLED))) {
    if (!a.file && a.date < limits.unread) {
      a.flags |= ART_DELETED;
      expired = true;
    } else if (a.file && a.date < limits.read) {
      // The body goes with the expiry, and file is zeroed so that nothing refers to the removed
      // file later.
      DeleteFileIfPresent(BodyPath(a.file));
      a.file = 0;
      a.flags |= ART_DELETED;
      expired = true;
    }
  }
  return !((a.flags & (ART_DELETED | ART_KILLED)) && a.date < limits.deleted);
}

// n leaves out the NUL. The copy is needed because the source is a read buffer that the next
// refill overwrites.
const char* ArticleIndex::CopyText(const unsigned char* text, std::size_t n) {
  char* to = texts.Take(n);
  std::memcpy(to, text, n);
  return to;
}

// Moves the texts over to the store file just installed. storeFileBytes and the nodes' offsets
// must already describe that file; if it cannot be mapped, the old texts stay in use.
void ArticleIndex::TextsFromStoreFile() {
  NodeTexts fresh;
  const char* map = fresh.Map(dataPath, static_cast<std::size_t>(storeFileBytes));
  if (!map) return;
  for (NodeRef r = list.Head(); r; r = list.Node(r)->next) {
    ArticleNode* n = list.Node(r);
    if (n->offset) {
      n->text = map + n->offset + kArticleRecordPrefix;
    } else {
      // The node has no record in the new file, being left out of it or added while the save ran.
      // Its old storage does not outlast the swap, so the text is copied.
      const std::size_t size = TextSizeOf(n->art) - 1;
      char* to = fresh.Take(size);
      std::memcpy(to, n->text, size);
      n->text = to;
    }
  }
  texts.Swap(fresh);
}

// Used when the mapped file was altered from outside. Mapped texts are checked against the fixed
// fields in memory; those still there are copied and the rest purged. After that no text depends
// on the file, so it can be moved aside and the store written whole.
void ArticleIndex::TextsFromChangedFile() {
  NodeTexts fresh;
  int lost = 0;
  for (NodeRef r = list.Head(); r; r = list.Node(r)->next) {
    ArticleNode* n = list.Node(r);
    const std::size_t size = TextSizeOf(n->art) - 1;
    char* to = fresh.Take(size);  // zeros until copied
    bool gone = false;
    if (texts.InMapping(n->text)) {
      // A record still there as this store wrote it has its fixed fields
      // before its text.
      gone = texts.Lost(n->text - kArticleFixedSize, kArticleFixedSize + size);
      if (!gone) {
        // The comparison keeps to id, date and lengths, which do not change once stored; flags,
        // servers and file can be ahead of the disk in a node waiting to be saved.
        ARTICLE onDisk;
        std::memcpy(&onDisk, n->text - kArticleFixedSize, kArticleFixedSize);
        gone = onDisk.id != n->art.id || onDisk.date != n->art.date || onDisk.msgIdLen != n->art.msgIdLen ||
               onDisk.refsLen != n->art.refsLen || onDisk.subjectLen != n->art.subjectLen ||
               onDisk.fromLen != n->art.fromLen;
      }
    }
    if (gone) {
      if (!(n->art.flags & ART_PURGED)) ++lost;
      // Taken out of the counters while the flags still say how it was counted.
      NodeCountersRemove(n->art);
      n->art.flags |= ART_PURGED;
    } else {
      std::memcpy(to, n->text, size);
    }
    n->text = to;
    // With offset 0, no node is updated in place at a position in the file being moved away.
    n->offset = 0;
  }
  texts.Swap(fresh);
  const std::string aside = MakeNumberedFileName(filesDir, static_cast<long>(header.group), "BAD", 'X');
  DeleteFileIfPresent(aside);
  MoveFileIfFree(dataPath, aside);
  CloseFile();
  storeFileBytes = 0;
  dirtyCount = 0;
  std::vector<ArticleNode*>().swap(changed);
  header.flags |= HDR_REWRITE | HDR_UPDATES_PENDING;
  platform::ShowMessage("The article file " + dataPath + " was changed by another program while it was open; " +
                        std::to_string(lost) + " articles it no longer holds were dropped, the changed file is kept as " +
                        aside + " and the store is written anew");
}

// Gives up a running pass without showing an error, unlike SaveFailed. Records put into the
// abandoned batch have lost their dirty bit, so the next save has to write the whole store.
void ArticleIndex::AbandonPass() {
  save.active = false;
  save.file.Close();
  if (save.full) DeleteFileIfPresent(pendingPath);
  if (journal.InBatch()) journal.Abandon();
  KeepChangedAfterFailure();
  save.journalFirst = save.journaledFirst = false;
  save.used = 0;
  header.flags |= HDR_REWRITE;
}

// Adds one store-file record at the end of the list. False means it was left out, which dropped
// counts for FinishLoad. The offset is that of the record's length field.
bool ArticleIndex::TakeRecord(const unsigned char* fixed, std::size_t textBytes, std::uint64_t offset) {
  ARTICLE a;
  std::memcpy(&a, fixed, kArticleFixedSize);
  if (!LengthsFit(a, textBytes)) {
    ++dropped;
    return false;
  }
  if (load.clearListBits) a.flags &= ~ART_LIST_BITS;
  a.flags &= ~ART_DIRTY;
  bool expired = false;
  if (!Admit(a, expired)) {
    ++dropped;
    return false;
  }
  // Compares with the last record kept, not the last read. One break is enough: sorted goes false,
  // which also stops further warnings, and StoreFileLoaded then sorts the list.
  if (load.claimedSorted && load.havePrevious && load.sorted && !Newer(load.previous, a)) {
    Panic(kModule, __LINE__, PanicWarning, 10055, 3, static_cast<std::int32_t>(header.group),
          static_cast<std::int32_t>(a.id), static_cast<std::int32_t>(load.previous.id));
    load.sorted = false;  // sorted once loaded, so the merge search can rely on the order
  }
  if (!load.claimedSorted) load.sorted = false;
  load.previous = a;
  load.havePrevious = true;

  NodeRef ref;
  ArticleNode* node = arena.Allocate(ref);
  std::memcpy(&node->art, &a, kArticleFixedSize);
  // Read from the mapping when it is shown, not now.
  node->text = load.mapped ? load.mapped + offset + kArticleRecordPrefix
                           : CopyText(fixed + kArticleFixedSize, TextSizeOf(a) - 1);
  // For layouts below 3 both checksums are computed anew, from the parsed subject and from the
  // Message-ID at the start of the text.
  if (load.layout < 3) {
    SubjectParse parse;
    ParseSubject(SubjectOfArticle(*node), parse);
    node->art.root = Crc16(parse.starred, parse.starredLength);
    node->art.hash = Crc16(node->text, node->art.msgIdLen);
  }
  // The header block comes first in the file, so no record starts at 0 and that value is free to
  // mean none.
  node->offset = offset;
  if (expired) MarkDirty(node);
  list.Append(ref);  // ordered once loaded when the file was not
  NodeCountersAdd(node->art);
  return true;
}

// Keeps total, deleted and fetched in step with one article; hidden ones are in none of them.
// NodeCountersRemove must see the same flags and file that were counted here, so call it before
// changing either, or the counts drift.
void ArticleIndex::NodeCountersAdd(const ARTICLE& a) {
  if (a.flags & ART_HIDDEN) return;
  ++total;
  if (a.flags & ART_DELETED) ++deleted;
  if (a.file) ++fetched;
}

void ArticleIndex::NodeCountersRemove(const ARTICLE& a) {
  if (a.flags & ART_HIDDEN) return;
  --total;
  if (a.flags & ART_DELETED) --deleted;
  if (a.file) --fetched;
}

// Queues a changed node for the next save. The dirty bit guards the bookkeeping, so marking twice
// counts once: a node with a store-file record adds 1 to dirtyCount, one without adds its whole
// record size to pendingBytes. FoldDue weighs both.
void ArticleIndex::MarkDirty(ArticleNode* node) {
  ARTICLE& a = node->art;
  if (!(a.flags & ART_DIRTY)) {
    if (node->offset)
      ++dirtyCount;
    else
      pendingBytes += static_cast<std::int64_t>(kArticleRecordPrefix + DiskTextLength(TextSizeOf(a)));
    // Not decided during a load, when the list is incomplete, nor during a save, which has already
    // chosen its kind. A whole-file save walks the list itself, so the queue can be released.
    if (loaded && !save.active && !(header.flags & HDR_REWRITE) && FoldDue()) {
      header.flags |= HDR_REWRITE;
      std::vector<ArticleNode*>().swap(changed);
    }
    // Not needed when the next save writes the whole store file anyway.
    if (save.active || (!(header.flags & HDR_REWRITE) && storeFileBytes > 0)) changed.push_back(node);
  }
  a.flags |= ART_DIRTY;
  header.flags |= HDR_UPDATES_PENDING;
}

// Replays one journal record: a known id takes the recorded state, an unknown one becomes a new
// node. Batches are applied in file order, so the state written last wins.
void ArticleIndex::TakeJournalRecord(const unsigned char* fixed, std::size_t textBytes) {
  ARTICLE a;
  std::memcpy(&a, fixed, kArticleFixedSize);
  if (!LengthsFit(a, textBytes)) return;
  if (load.batchStamp != runStamp) a.flags &= ~ART_LIST_BITS;
  a.flags &= ~ART_DIRTY;
  // Keeps the next id above this one, even if the record is dropped below: with nextId 40, id 41
  // moves it to 42.
  if (a.id >= header.nextId) header.nextId = a.id + 1;
  bool expired = false;
  if (ArticleNode* node = NodeOfId(a.id)) {
    // A later state of an article: its fixed fields; the text never changes.
    if (node->art.date != a.date) return;
    // Taken out under the old flags before the copy replaces them, and added again below under the
    // new ones.
    NodeCountersRemove(node->art);
    std::memcpy(&node->art, &a, kArticleFixedSize);
    node->offset = 0;  // its record in the store file is out of date
    if (!Admit(node->art, expired)) {
      // The node is flagged rather than unlinked, so the lookups stay valid; a whole-file save
      // leaves it out.
      node->art.flags |= ART_PURGED;
      ++dropped;
      return;
    }
    NodeCountersAdd(node->art);
    if (expired) MarkDirty(node);
    return;
  }
  if (!Admit(a, expired)) {
    ++dropped;
    return;
  }
  NodeRef ref;
  ArticleNode* node = arena.Allocate(ref);
  std::memcpy(&node->art, &a, kArticleFixedSize);
  node->text = CopyText(fixed + kArticleFixedSize, TextSizeOf(a) - 1);
  // PlaceFor builds the merge lookups if they are missing, and does so before the node is linked.
  // Built afterwards, they would already contain the node and Enter would add it twice.
  LinkBefore(ref, PlaceFor(a.date, a.id));
  Enter(ref, StoredKey(*node));
  list.SetCursor(ref);
  NodeCountersAdd(node->art);
  if (expired) MarkDirty(node);
}

void ArticleIndex::StoreFileLoaded() {
  load.file.Close();
  load.mapped = nullptr;  // the journal's texts are copied
  // The sort has to come before the replay, since PlaceFor needs the articles of one date side by
  // side.
  if (!load.sorted) {
    list.Sort();
    load.sorted = true;
  }
}

// Common end of a load, also reached when a damaged journal was cut short.
void ArticleIndex::FinishLoad() {
  load.buffer.clear();
  load.buffer.shrink_to_fit();
  list.SetCursor(0);
  arena.Trim();
  header.flags |= HDR_SORTED;
  header.added = static_cast<std::uint32_t>(total);
  // A file in an older layout is not updated in place; the next save converts it as a whole.
  if (header.version != kArticlesVersion) {
    header.version = kArticlesVersion;
    header.flags |= HDR_REWRITE;
  }
  // With a total of 100, 51 dropped records ask for a rewrite and 50 do not.
  if (dropped * 2 > total) header.flags |= HDR_REWRITE;
  loaded = true;
  loading = false;
}

// Deals with a failed load. True means the backup now carries the data file's name and the load
// must be begun again, the index being empty until then. False means there was no backup, or a
// move failed and an empty store was started.
bool ArticleIndex::OfferBackup() {
  loading = false;
  load.file.Close();
  Release();
  if (FileExists(backupPath)) {
    // Restored without asking: every answer but Yes would lose the store.
    // The damaged file is set aside, not deleted.
    const std::string damaged = MakeNumberedFileName(filesDir, static_cast<long>(header.group), "BAD", 'X');
    const std::string text = LoadFailureText();
    DeleteFileIfPresent(damaged);
    if (MoveFileIfFree(dataPath, damaged) && MoveFileIfFree(backupPath, dataPath)) {
      platform::ShowMessage(text + "\nThe backup " + backupPath + " was restored; the damaged file is kept as " + damaged);
      return true;
    }
    platform::ShowMessage(text + "\nRestore of backup file failed");
    StartEmpty();
    return false;
  }
  if (loadFault.empty())
    load.file.ShowError();
  else
    platform::ShowMessage(LoadFailureText(), platform::AppTitle(), platform::Buttons::Ok, platform::Icon::Error);
  return false;
}

std::string ArticleIndex::LoadFailureText() const {
  if (!loadFault.empty()) return "The article file " + dataPath + " is damaged: " + loadFault + ".";
  std::string text;
  load.file.FormatError(text);
  return text;
}

// With 1600 articles, 101 dirty store-file records are enough; with an 8 MB store file, journal
// and pending bytes above 2 MB are. Without a store file the limit is 0, so a single pending
// record will do.
bool ArticleIndex::FoldDue() const {
  // Many pending updates are cheaper written as a whole new file; so is a
  // journal that would grow past its share of the store file.
  return dirtyCount > list.Count() / 16 ||
         journal.End() + pendingBytes > std::min(storeFileBytes / kFoldShare, journalLimit);
}

// Chooses the kind of save and prepares it; SaveStep does the writing. Changed nodes go into the
// store file in place or into the journal, or the whole store goes into a new file. A whole save
// that meets a journal with content runs a journal pass first. Finished means there was nothing to
// save.
ArticleIndex::Progress ArticleIndex::SaveBegin() {
  // Has to come first: it can ask for a rewrite, which the choices below depend on.
  if (loaded && texts.Changed()) TextsFromChangedFile();
  if (!SaveWanted()) return Finished;
  CloseFile();
  save.file.Close();
  if (FoldDue()) header.flags |= HDR_REWRITE;
  save.full = (header.flags & HDR_REWRITE) || !FileExists(dataPath);
  // A journal that outlives the new file must hold what that file holds.
  save.journalFirst = save.full && journal.End() > 0 && !save.journaledFirst;
  // Say the journal has article 7 as not deleted, and it was deleted since. If the program stopped
  // after installing the new file but before removing the journal, the replay would undo the
  // deletion; with the deletion journaled first, it does not.
  if (save.journalFirst) save.full = false;
  save.walkList = save.full || save.journalFirst;
  TakeChangedForSave(!save.walkList);
  // From here on the two counts stand for changes made while the pass runs.
  dirtyCount = 0;
  pendingBytes = 0;
  save.havePrevious = false;
  save.used = 0;
  save.journaled = 0;
  save.inPlace = false;
  // A record is put in before the fill is checked, so there is room for one of the largest size
  // beyond the chunk. The zeros matter too: they fill the rest of the header block.
  save.out.assign(kSaveChunk + kArticleRecordPrefix + kArticleMaxText, 0);
  if (save.journalFirst) {
    // Oldest first, the order a replay wants; the whole-file pass goes newest first, as the file
    // is laid out.
    save.next = list.Tail();
  } else if (save.full) {
    save.next = list.Head();
    // The new generation is written beside the current one and takes its
    // name only when complete: a full disk or a kill leaves the data file
    // and its backup as they were.
    DeleteFileIfPresent(pendingPath);
    header.flags |= HDR_REWRITE;
    if (save.file.Open(pendingPath, CreateWrite)) {
      SaveFailed(save.file);
      return Failed;
    }
    ARTICLEHDR h = header;
    h.flags &= ~HDR_SAVE_BITS;
    h.version = kArticlesVersion;
    std::memcpy(save.out.data(), &h, sizeof h);
    save.used = kArticleHeaderBlock;
    // Counts what has been put into the buffer, flushed or not; FlushOut subtracts used to find
    // where the buffer goes.
    save.position = kArticleHeaderBlock;
  } else {
    // The header is read again because records will be overwritten in place. A file that fails the
    // check is left as it is and a whole new one asked for.
    unsigned char block[kArticleHeaderBlock];
    ARTICLEHDR h;
    if (save.file.Open(dataPath, ReadWrite) || save.file.ReadAt(0, block, sizeof block)) {
      SaveFailed(save.file);
      return Failed;
    }
    std::memcpy(&h, block, sizeof h);
    if (!CheckHeader(h, 10059, 10060)) {
      save.file.Close();
      header.flags |= HDR_REWRITE;
      KeepChangedAfterFailure();
      return Failed;
    }
  }
  save.active = true;
  return More;
}

// Gathers the nodes for an incremental save, including those left over from a failed one. Nodes
// without the dirty bit need no writing and fall out.
void ArticleIndex::TakeChangedForSave(bool ordered) {
  save.changedAt = 0;
  if (!ordered) {
    // A pass over every node: should it fail, the next save is one too.
    std::vector<ArticleNode*>().swap(changed);
    std::vector<ArticleNode*>().swap(save.changed);
    return;
  }
  save.changed.insert(save.changed.end(), changed.begin(), changed.end());
  std::vector<ArticleNode*>().swap(changed);
  // Oldest first, so that a replay places each article as an import did;
  // sorted by key, not through the nodes, and each node once.
  std::vector<std::pair<std::uint64_t, ArticleNode*>> keyed;
  keyed.reserve(save.changed.size());
  for (ArticleNode* n : save.changed)
    if (n->art.flags & ART_DIRTY) keyed.emplace_back(std::uint64_t{n->art.date} << 32 | n->art.id, n);
  // The key orders by date, then id: date 5 with id 9 comes before date 6 with id 1. A node queued
  // twice gives equal pairs, which become neighbours here for unique to remove.
  std::sort(keyed.begin(), keyed.end());
  keyed.erase(std::unique(keyed.begin(), keyed.end()), keyed.end());
  save.changed.clear();
  for (const auto& k : keyed) save.changed.push_back(k.second);
}

// Gives the taken nodes back to the queue. Those already written may be among them, as
// TakeChangedForSave passes over them.
void ArticleIndex::KeepChangedAfterFailure() {
  changed.insert(changed.end(), save.changed.begin(), save.changed.end());
  save.changed.clear();
  save.changedAt = 0;
}

// Returns the pass's next node, null at its end. The position moves on before the node is written,
// so a pass that stopped at its deadline resumes with the following one.
ArticleNode* ArticleIndex::NextToSave() {
  if (!save.walkList) {
    while (save.changedAt < save.changed.size()) {
      if (save.changedAt + 4 < save.changed.size()) {
        const char* ahead = reinterpret_cast<const char*>(save.changed[save.changedAt + 4]);
        for (int line = 0; line < 256; line += 64) __builtin_prefetch(ahead + line);
      }
      ArticleNode* node = save.changed[save.changedAt++];
      if (node->art.flags & ART_DIRTY) return node;
    }
    return nullptr;
  }
  if (!save.next) return nullptr;
  ArticleNode* node = list.Node(save.next);
  save.next = save.full ? node->next : node->prev;
  if (save.next) PrefetchNode(list.Node(save.next), node);
  return node;
}

// Sends the buffer to the journal or the pending file. True means success, whereas the file and
// journal calls return nonzero on failure.
bool ArticleIndex::FlushOut() {
  if (!save.used) return true;
  if (!save.full) {
    if (journal.Append(save.out.data(), save.used)) return false;
    save.used = 0;
    return true;
  }
  // With position 70000 and 66000 bytes in the buffer, the buffer belongs at 4000.
  const std::int64_t at = save.position - static_cast<std::int64_t>(save.used);
  if (save.file.WriteAt(at, save.out.data(), save.used)) return false;
  save.used = 0;
  return true;
}

// Ends a pass on an I/O error: the taken nodes return to the queue, and the error of the file
// passed in is shown before that file is closed.
void ArticleIndex::SaveFailed(CFileIO& file) {
  const bool full = save.full;
  save.active = false;
  KeepChangedAfterFailure();
  save.journalFirst = save.journaledFirst = false;
  save.used = 0;
  saveFailed = true;
  file.ShowError();
  file.Close();
  save.file.Close();
  if (journal.InBatch()) {
    // The batch's records lost their marks: the next save writes them all.
    journal.Abandon();
    header.flags |= HDR_REWRITE;
  }
  if (full) {
    DeleteFileIfPresent(pendingPath);
    header.flags |= HDR_REWRITE;  // the next save writes the whole store again
  }
}

// Lays out length, fixed fields, text and padding at p and returns the bytes used. The caller must
// leave room for the largest record.
std::size_t ArticleIndex::PutRecord(unsigned char* p, ArticleNode* node) {
  ARTICLE& a = node->art;
  std::size_t text = TextSizeOf(a);
  std::size_t diskText = DiskTextLength(text);
  if (diskText > static_cast<std::size_t>(kArticleMaxText))
    Panic(kModule, __LINE__, PanicFatal, 10074, 2, static_cast<std::int32_t>(header.group),
          static_cast<std::int32_t>(diskText));
  // Cleared before the copy so that the bit does not reach the disk. A change made later in the
  // pass sets it again and queues the node anew.
  a.flags &= ~ART_DIRTY;
  p[0] = static_cast<unsigned char>(diskText);
  p[1] = static_cast<unsigned char>(diskText >> 8);
  std::memcpy(p + 2, &a, kArticleFixedSize);
  std::memcpy(p + kArticleRecordPrefix, node->text, text - 1);
  // For a text of 101 bytes with its NUL, padded to 104, 100 bytes are copied above and 4 zeros
  // follow.
  std::memset(p + kArticleRecordPrefix + text - 1, 0, diskText - text + 1);  // the NUL and the padding
  return kArticleRecordPrefix + diskText;
}

bool ArticleIndex::JournalRecord(ArticleNode* node) {
  // The batch is opened by its first record, so a save with in-place updates alone opens none.
  if (!journal.InBatch() && journal.Begin()) return false;
  save.used += PutRecord(save.out.data() + save.used, node);
  ++save.journaled;
  if (save.used < kSaveChunk) return true;
  if (!FlushOut()) return false;
  // A batch's length is a 32-bit field: a pass that puts very many changes
  // into the journal closes its batch and goes on in a new one.
  if (journal.BatchBytes() < journalLimit) return true;
  // The count passed is that of the open batch, not of the whole pass, and so restarts after the
  // commit.
  if (journal.Commit(save.journaled, header.nextId, header.stamp)) return false;
  save.journaled = 0;
  return true;
}

// Writes one node as the save's pass asks; false when the save failed.
bool ArticleIndex::SaveNode(ArticleNode* node) {
  ARTICLE& a = node->art;
  if (save.full) {
    // Left out of the new file; offset 0 keeps later updates from looking for it there.
    if (a.flags & (ART_PURGED | ART_DISCARDED)) {
      a.flags |= ART_PURGED;
      node->offset = 0;
      return true;
    }
    // A misplaced record is reported but still written; forgetting the previous one keeps its
    // successor from being reported for the same break.
    if ((header.flags & HDR_SORTED) && save.havePrevious && !Newer(save.previous, a)) {
      Panic(kModule, __LINE__, PanicWarning, 10061, 3, static_cast<std::int32_t>(header.group),
            static_cast<std::int32_t>(a.id), static_cast<std::int32_t>(save.previous.id));
      save.havePrevious = false;
    } else {
      save.previous = a;
      save.havePrevious = true;
    }
    // Names a place in the pending file, not in the current data file. HDR_REWRITE stands until
    // the install and keeps WriteRecord from using it too early.
    node->offset = save.position;
    const std::size_t n = PutRecord(save.out.data() + save.used, node);
    save.used += n;
    save.position += static_cast<std::int64_t>(n);
    if (save.used >= kSaveChunk && !FlushOut()) {
      SaveFailed(save.file);
      return false;
    }
  } else if (save.journalFirst ? (a.flags & (ART_DIRTY | ART_PURGED | ART_DISCARDED)) != 0
                               : (a.flags & ART_DIRTY) && !(a.flags & ART_PURGED)) {
    // The journal pass before a whole save sends nodes with a store-file record to the journal
    // too, and purged or discarded ones, so that a replay meets their latest state.
    if (!node->offset || save.journalFirst) {
      // New, or last saved into the journal: from now on its record there
      // is the one that counts, whatever becomes of the whole file.
      if (!JournalRecord(node)) {
        SaveFailed(journal.File());
        return false;
      }
      node->offset = 0;
      return true;
    }
    unsigned char fixed[kArticleFixedSize];
    // The 2 skips the length field. Only the fixed fields are rewritten, so the record keeps its
    // size and text.
    if (save.file.ReadAt(static_cast<std::int64_t>(node->offset) + 2, fixed, sizeof fixed)) {
      SaveFailed(save.file);
      return false;
    }
    ARTICLE onDisk;
    std::memcpy(&onDisk, fixed, sizeof fixed);
    if (onDisk.id != a.id || onDisk.date != a.date) {
      // The file is not what this store wrote: the next save writes it whole.
      Panic(kModule, __LINE__, PanicWarning, 10062, 3, static_cast<std::int32_t>(header.group),
            static_cast<std::int32_t>(a.id), static_cast<std::int32_t>(onDisk.id));
      journal.Abandon();
      header.flags |= HDR_REWRITE;
      save.journalFirst = save.journaledFirst = false;
      save.active = false;
      KeepChangedAfterFailure();
      save.file.Close();
      return false;
    }
    // Cleared first so that the disk copy lacks the bit, and put back if the write fails, or the
    // next save would pass the change over.
    a.flags &= ~ART_DIRTY;
    if (save.file.WriteAt(static_cast<std::int64_t>(node->offset) + 2, &a, kArticleFixedSize)) {
      a.flags |= ART_DIRTY;
      SaveFailed(save.file);
      return false;
    }
    save.inPlace = true;
  }
  return true;
}

// Carries a save on until it is done, has failed or is past the deadline; call it again while it
// returns More. The end of one pass can begin another, as when a journal pass is followed by the
// whole-file one.
ArticleIndex::Progress ArticleIndex::SaveStep(std::int64_t deadlineMs) {
  if (!save.active) return SaveBegin() == Failed ? Failed : More;
  int sinceCheck = 0;
  while (ArticleNode* node = NextToSave()) {
    if (!SaveNode(node)) return Failed;
    if (++sinceCheck >= kDeadlineCheckEvery) {
      sinceCheck = 0;
      if (PastDeadline(deadlineMs)) return More;
    }
  }
  // Texts copied during the pass may stem from a file that changed meanwhile, so the pass is given
  // up before its file can take the store's name, and the save begins again.
  if (texts.Changed()) {
    AbandonPass();
    return SaveBegin() == Failed ? Failed : More;
  }
  if (save.full) {
    // The first two zero bytes are the length at which LoadStep stops. They are written explicitly
    // because the buffer still holds older records.
    std::memset(save.out.data() + save.used, 0, kArticleRecordPrefix);
    save.used += kArticleRecordPrefix;
    save.position += kArticleRecordPrefix;
    // Synced before the install, so that the store's name does not pass to a file whose bytes are
    // still on their way to the disk.
    if (!FlushOut() || save.file.Sync()) {
      SaveFailed(save.file);
      return Failed;
    }
  } else {
    // Reported saved only once on disk.
    if (save.inPlace && save.file.Sync()) {
      SaveFailed(save.file);
      return Failed;
    }
    // The partly filled buffer has to go out before the commit, which closes the batch with its
    // record count.
    if (journal.InBatch() &&
        (!FlushOut() || journal.Commit(save.journaled, header.nextId, header.stamp))) {
      save.journalFirst = save.journaledFirst = false;
      SaveFailed(journal.File());
      return Failed;
    }
  }
  if (save.file.Close()) {
    SaveFailed(save.file);
    return Failed;
  }
  if (save.full) {
    CloseFile();  // an update handle would name the generation that becomes the backup
    if (int error = InstallNewGeneration(pendingPath, dataPath, backupPath)) {
      // The install returns a plain error number; recording it in save.file lets SaveFailed show
      // it like other file errors.
      save.file.RecordFailure(OpClose, error);
      save.full = true;
      SaveFailed(save.file);
      return Failed;
    }
    header.flags &= ~HDR_REWRITE;
    // Set before TextsFromStoreFile, which maps this many bytes.
    storeFileBytes = save.position;
    // Its records are in the new store file.
    journal.Remove();
    TextsFromStoreFile();
  }
  saveFailed = false;
  save.active = false;
  save.used = 0;
  save.out.clear();
  save.out.shrink_to_fit();
  save.changed.clear();
  save.changed.shrink_to_fit();
  // What changed while the save ran is left for the next one.
  const std::uint32_t stillPending = changed.empty() ? 0 : HDR_UPDATES_PENDING;
  // A whole save settles the save bits together; an incremental one settles just the pending bit,
  // since a rewrite asked for is still owed.
  if (save.full) {
    header.version = kArticlesVersion;
    header.flags &= ~HDR_SAVE_BITS;
    header.flags |= stillPending;
  } else {
    header.flags &= ~HDR_UPDATES_PENDING;
    header.flags |= stillPending;
    // A record that was never written asked for the whole file, as does a
    // save that put its changes into the journal first.
    save.journaledFirst = save.journalFirst;
    save.journalFirst = false;
    // After a journal pass journaledFirst is set, so SaveBegin does not choose another one and
    // writes the whole file.
    if (header.flags & HDR_REWRITE) return SaveBegin() == Failed ? Failed : More;
  }
  save.journaledFirst = false;
  return Finished;
}

// Runs a save to its end in one call, taking over a pass already begun; the deadline of 0 means no
// pause. Returns 1 on failure, else 0.
int ArticleIndex::SaveNow() {
  Progress p = save.active ? More : SaveBegin();
  while (p == More) p = SaveStep(0);
  return p == Failed ? 1 : 0;
}

int ArticleIndex::FoldAtClose() {
  if (loaded && texts.Changed()) {
    TextsFromChangedFile();
    return SaveNow();
  }
  // With a 32 MB store file, a journal of up to 2 MB is left for the next load to replay.
  if (!loaded || journal.End() <= storeFileBytes / kCloseFoldShare) return 0;
  header.flags |= HDR_REWRITE;
  return SaveNow();
}

// Opens the handle for in-place updates on first use and keeps it for later calls. A missing data
// file asks for a whole save instead.
bool ArticleIndex::OpenForUpdate() {
  if (updateFile.IsOpen()) return true;
  if (!FileExists(dataPath)) {
    header.flags |= HDR_REWRITE;
    return false;
  }
  return updateFile.Open(dataPath, ReadWrite) == 0;
}

// Writes a changed article's fixed fields at once if it has a current record in the store file. In
// the other cases, failures included, the node is queued and a later save writes it; purged nodes
// are ignored.
void ArticleIndex::WriteRecord(ArticleNode* node) {
  ARTICLE& a = node->art;
  if (a.flags & ART_PURGED) return;
  auto keep = [&] { MarkDirty(node); };
  // New, or last saved into the journal: the next save appends it there.
  // A save that writes the whole file puts the marked ones into the journal first.
  if (deferWrites || !node->offset || (header.flags & HDR_REWRITE)) return keep();
  // During a pass the store file is left to SaveNode; marking puts the node into the queue for the
  // following save.
  if (save.active) {
    Panic(kModule, __LINE__, PanicWarning, 10042, 2, static_cast<std::int32_t>(header.group),
          static_cast<std::int32_t>(a.id));
    return keep();
  }
  if (!OpenForUpdate()) return keep();
  unsigned char fixed[kArticleFixedSize];
  if (updateFile.ReadAt(static_cast<std::int64_t>(node->offset) + 2, fixed, sizeof fixed)) {
    updateFile.Close();
    return keep();
  }
  ARTICLE onDisk;
  std::memcpy(&onDisk, fixed, sizeof fixed);
  // Id and date identify the record at that offset. If they differ, a write would hit something
  // else, so the file is left alone and replaced whole.
  if (onDisk.id != a.id || onDisk.date != a.date) {
    Panic(kModule, __LINE__, PanicWarning, 10044, 3, static_cast<std::int32_t>(header.group),
          static_cast<std::int32_t>(a.id), static_cast<std::int32_t>(onDisk.id));
    header.flags |= HDR_REWRITE;
    return keep();
  }
  // Cleared so that the disk copy lacks the bit; keep() sets it again if the write fails.
  a.flags &= ~ART_DIRTY;
  if (updateFile.WriteAt(static_cast<std::int64_t>(node->offset) + 2, &a, kArticleFixedSize)) {
    updateFile.Close();
    keep();
  }
}

void ArticleIndex::CloseFile() { updateFile.Close(); }


// Different articles can share a key, so candidates are compared in full, with the text last.
// Purged nodes do not match: such an article arriving again is added anew.
NodeRef ArticleIndex::FindSame(std::uint32_t date, std::string_view msgId, std::uint32_t key) const {
  NeedMergeLookups();
  return byMessageId.Find(key, [&](NodeRef r) {
    const ARTICLE& a = list.Node(r)->art;
    return MergeDate(a) == date && a.msgIdLen == msgId.size() && !(a.flags & ART_PURGED) &&
           MessageIdOf(*list.Node(r)) == msgId;
  });
}

// Returns the node a new article goes before, 0 for the end of the list.
NodeRef ArticleIndex::PlaceFor(std::uint32_t date, std::uint32_t id) const {
  NeedMergeLookups();
  if (const DateRunTable::Run* run = dateRuns.Find(date)) {
    // Among its date by id, higher first: a new article has the highest
    // id, and a replayed one comes after the one placed last.
    NodeRef r = run->first;
    // In a run with ids 9, 7 and 4, id 10 goes before 9 at once; id 6 passes 9 and 7 and returns
    // 4. With the cursor on 7, the walk starts there.
    if (list.Node(r)->art.id < id) return r;
    const NodeRef c = list.Cursor();
    if (c && list.Node(c)->art.date == date && list.Node(c)->art.id > id) r = c;
    while (r && list.Node(r)->art.date == date && list.Node(r)->art.id > id) r = list.Node(r)->next;
    return r;
  }
  // Otherwise before the newest older article, found from the cursor (the
  // last article placed, most likely close) a whole run at a time.
  NodeRef r = list.Cursor() ? list.Cursor() : list.Head();
  if (!r) return 0;
  // With dates 50, 40, 30 and the cursor at 50, date 35 hops over the runs of 50 and 40 and
  // returns the first node of 30. An equal date cannot turn up here, as it would have had a run
  // above.
  if (list.Node(r)->art.date > date) {
    while (r) {
      const std::uint32_t d = list.Node(r)->art.date;
      if (d < date) break;
      r = list.Node(dateRuns.Find(d)->last)->next;
    }
    return r;
  }
  // The other direction: from a cursor at 30, date 45 steps back over the run of 40, meets 50 and
  // returns the first node of 40.
  NodeRef first = dateRuns.Find(list.Node(r)->art.date)->first;
  for (NodeRef p = list.Node(first)->prev; p && list.Node(p)->art.date < date; p = list.Node(first)->prev)
    first = dateRuns.Find(list.Node(p)->art.date)->first;
  return first;
}

// Links the node and keeps its date's run exact by looking at the neighbours: put before ids 7 and
// 4 of its date it becomes the first, put between them it moves neither end, and with a new date
// it is both first and last.
void ArticleIndex::LinkBefore(NodeRef ref, NodeRef before) {
  list.InsertBefore(ref, before);
  const ArticleNode* n = list.Node(ref);
  DateRunTable::Run& run = dateRuns.Take(n->art.date);
  if (!n->prev || list.Node(n->prev)->art.date != n->art.date) run.first = ref;
  if (!n->next || list.Node(n->next)->art.date != n->art.date) run.last = ref;
}

// byId may wait, as NeedIds later takes the node from the list; byMessageId must already be built,
// which PlaceFor sees to. Hence the order PlaceFor, LinkBefore, Enter.
void ArticleIndex::Enter(NodeRef ref, std::uint32_t key) {
  if (idsBuilt) byId.Add(list.Node(ref)->art.id, ref);
  byMessageId.Add(key, ref);
}

ArticleNode* ArticleIndex::NodeOfId(std::uint32_t id) const {
  NeedIds();
  return list.Node(byId.Find(id, [](NodeRef) { return true; }));  // ids are unique
}

// Built on first need and kept current by Enter from then on, until Release clears it.
void ArticleIndex::NeedIds() const {
  if (idsBuilt) return;
  byId.Reserve(list.Count());
  for (NodeRef r = list.Head(); r; r = list.Node(r)->next) byId.Add(list.Node(r)->art.id, r);
  idsBuilt = true;
}

// Put off until needed, because the keys require the Message-ID of each article, which a load
// leaves unread in the mapping.
void ArticleIndex::NeedMergeLookups() const {
  if (mergeLookupsBuilt) return;
  byMessageId.Reserve(list.Count());
  dateRuns.Reserve(list.Count() / 4);
  for (NodeRef r = list.Head(); r; r = list.Node(r)->next) {
    const ArticleNode& n = *list.Node(r);
    const ARTICLE& a = n.art;
    byMessageId.Add(StoredKey(n), r);
    DateRunTable::Run& run = dateRuns.Take(a.date);
    // The list is sorted, so a date is one unbroken stretch: the first node met opens the run and
    // the last one met closes it.
    if (!run.first) run.first = r;
    run.last = r;
  }
  mergeLookupsBuilt = true;
}

// The text starts with the Message-ID. The key must equal the StoredKey of the same article, hence
// the merge date and not the raw one.
std::uint32_t ArticleIndex::IncomingKey(const ARTICLE& fields, std::string_view text) {
  return MessageIdKey(text.substr(0, fields.msgIdLen), IncomingMergeDate(fields));
}

bool ArticleIndex::Knows(const ARTICLE& fields, std::string_view text) const {
  return Knows(fields, text, IncomingKey(fields, text));
}

// Remembers the search, a failed one included, so that an Insert of the same header right after
// need not repeat it.
bool ArticleIndex::Knows(const ARTICLE& fields, std::string_view text, std::uint32_t key) const {
  if (!loaded) return false;
  const std::uint32_t date = IncomingMergeDate(fields);
  lastLookup.key = key;
  lastLookup.found = FindSame(date, text.substr(0, fields.msgIdLen), key);
  lastLookup.text = text.data();
  lastLookup.date = date;
  return lastLookup.found != 0;
}

ArticleIndex::InsertResult ArticleIndex::Insert(std::uint32_t serverBit, const ARTICLE& fields,
                                                std::string_view text) {
  return Insert(serverBit, fields, text, IncomingKey(fields, text));
}

// Merges the header into a known article or adds a new one; result.node is the article either way.
// With neither added nor changed set, the header brought nothing to store.
ArticleIndex::InsertResult ArticleIndex::Insert(std::uint32_t serverBit, const ARTICLE& fields,
                                                std::string_view text, std::uint32_t key) {
  if (!loaded)
    Panic(kModule, __LINE__, PanicFatal, 10049, 1, static_cast<std::int32_t>(header.group));
  InsertResult result;
  ARTICLE h;
  std::memcpy(&h, &fields, kArticleFixedSize);
  const std::uint32_t mergeDate = IncomingMergeDate(fields);
  if (h.date < 10) {
    h.flags |= ART_BAD_DATE;
    h.date = static_cast<std::uint32_t>(platform::Now());
  }
  std::string_view msgId = text.substr(0, h.msgIdLen);
  const bool lookedUp = lastLookup.text == text.data() && lastLookup.date == mergeDate && lastLookup.key == key;
  // A remembered search serves one Insert: the buffer behind the pointer may hold another header
  // next time, and a failed search is out of date once the article is added.
  lastLookup.text = nullptr;
  if (NodeRef r = lookedUp ? lastLookup.found : FindSame(mergeDate, msgId, key)) {
    ArticleNode* d = list.Node(r);
    ARTICLE& a = d->art;
    result.node = d;
    // The next header from this server most likely belongs next to this one.
    list.SetCursor(r);
    if (!a.file && (h.flags & ART_DELETED)) {
      if (a.flags & ART_DELETED) return result;
      MarkDeleted(d);
    } else if (h.file) {
      if (a.flags & (ART_KILLED | ART_DISCARDED | ART_DELETED)) {
        if (a.flags & ART_KILLED) ++total;
        if (a.flags & ART_DELETED) --deleted;
        a.flags &= ~(ART_KILLED | ART_DISCARDED | ART_DELETED);
      }
      // A body already on file is replaced, not left behind.
      if (a.file && a.file != h.file) DeleteFileIfPresent(BodyPath(a.file));
      if (!a.file) ++fetched;
      a.file = h.file;
    } else if (a.servers & serverBit) {
      // This server is already recorded, so there is nothing to write.
      result.tellFetcher = (a.flags & ART_FETCH_QUEUED) != 0;
      return result;
    }
    a.servers |= serverBit;
    WriteRecord(d);
    result.changed = true;
    result.tellFetcher = (a.flags & ART_FETCH_QUEUED) != 0;
    return result;
  }

  NodeRef ref;
  ArticleNode* node = arena.Allocate(ref);
  std::memcpy(&node->art, &h, kArticleFixedSize);
  {
    // What the lengths describe; a text shorter than that is padded.
    const std::size_t n = TextSizeOf(h) - 1;
    char* to = texts.Take(n);
    // If the lengths describe 100 bytes and the text has 80, 80 are copied and 20 zeros follow, so
    // reads by length stay inside the storage.
    const std::size_t have = std::min(n, text.size());
    std::memcpy(to, text.data(), have);
    std::memset(to + have, 0, n - have);
    node->text = to;
  }
  // Has to precede PlaceFor and Enter, which order and look up by id.
  node->art.id = header.nextId++;
  ++header.added;
  MarkDirty(node);
  NodeCountersAdd(node->art);
  LinkBefore(ref, PlaceFor(node->art.date, node->art.id));
  // Under the key a reload gives it (fields that came in flagged with a bad
  // date merge by Message-ID alone).
  Enter(ref, MergeDate(node->art) == mergeDate ? key : StoredKey(*node));
  list.SetCursor(ref);
  result.node = node;
  result.added = true;
  return result;
}

// An unloaded index is a fatal panic here, whereas Knows answers false.
ArticleNode* ArticleIndex::Find(std::uint32_t id) const {
  if (!loaded)
    Panic(kModule, __LINE__, PanicFatal, 10048, 2, static_cast<std::int32_t>(header.group),
          static_cast<std::int32_t>(id));
  return NodeOfId(id);
}

// Removes the body file and adjusts memory. Like the Mark functions below, it neither writes nor
// queues the record; WriteRecord has to follow for the change to last, as in Insert after
// MarkDeleted.
void ArticleIndex::DeleteBody(ArticleNode* node) {
  ARTICLE& a = node->art;
  if (!a.file) return;
  DeleteFileIfPresent(BodyPath(a.file));
  a.file = 0;
  if (!(a.flags & ART_HIDDEN)) --fetched;
}

void ArticleIndex::MarkDeleted(ArticleNode* node) {
  ARTICLE& a = node->art;
  if (a.flags & ART_DELETED) return;
  a.flags |= ART_DELETED;
  if (!(a.flags & ART_HIDDEN)) ++deleted;
}

void ArticleIndex::MarkUndeleted(ArticleNode* node) {
  ARTICLE& a = node->art;
  if (!(a.flags & ART_DELETED)) return;
  a.flags &= ~ART_DELETED;
  if (!(a.flags & ART_HIDDEN)) --deleted;
}

// The counters lose the article while its flags are still as counted. A hidden one is in no
// counter, so it just gets the flag.
void ArticleIndex::MarkKilled(ArticleNode* node) {
  ARTICLE& a = node->art;
  if (a.flags & ART_HIDDEN) {
    a.flags |= ART_KILLED;
    return;
  }
  --total;
  if (a.flags & ART_DELETED) --deleted;
  if (a.file) --fetched;
  a.flags |= ART_KILLED;
}

// Body files go first, because their numbers come from the nodes, which Release discards. A
// failure does not stop the rest; it makes the result 1. Afterwards the index is unloaded, and
// Insert and Find need a new load or StartEmpty.
int ArticleIndex::DeleteAll() {
  int failures = 0;
  for (NodeRef r = list.Head(); r; r = list.Node(r)->next) {
    ARTICLE& a = list.Node(r)->art;
    if (a.file) failures += DeleteFileIfPresent(BodyPath(a.file));
  }
  CloseFile();
  save.file.Close();
  save.active = false;
  failures += DeleteFileIfPresent(dataPath);
  failures += DeleteFileIfPresent(backupPath);
  journal.Remove();
  Release();
  total = deleted = fetched = dropped = 0;
  loaded = false;
  return failures ? 1 : 0;
}

// Drops the articles together with whatever refers to them: queues, lookups, the remembered
// search, the arena and the texts. Header, counters and paths stay as they are.
void ArticleIndex::Release() {
  CloseFile();
  changed.clear();
  changed.shrink_to_fit();
  save.changed.clear();
  save.changedAt = 0;
  list.Clear();
  byId.Clear();
  byMessageId.Clear();
  dateRuns.Clear();
  idsBuilt = mergeLookupsBuilt = false;
  lastLookup.text = nullptr;
  arena.Clear();
  texts.Clear();
  load.mapped = nullptr;
}
