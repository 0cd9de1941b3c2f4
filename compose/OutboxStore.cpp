// Before any Qt header: the server table has a member named like Qt's "slots" keyword.
#include "servers/ServerTable.h"

#include "compose/OutboxStore.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>

#include "comm/CommManager.h"
#include "comm/ConnectionControl.h"
#include "comm/SmtpManager.h"
#include "foundation/Config.h"
#include "foundation/Confirmations.h"
#include "foundation/FileIO.h"
#include "foundation/Panic.h"
#include "platform/Clock.h"
#include "platform/MessageTarget.h"

namespace {

constexpr const char* kModule = "Outbox";
constexpr int kConfirmUnavailable = 0x4100AA;
constexpr std::int64_t kDay = 86400;
// Claim's limit: a window command gives up after it, other callers log a warning each time it
// passes.
constexpr std::int64_t kClaimLimitMs = 30000;

const TableFileKind kOutboxKind = {"OUTBOX", kOutboxSignature, kOutboxVersion, kOutboxVersion,
                                   sizeof(OUTBOXHDR), kOutboxHeaderBlock, 0, 0};

std::uint32_t Now32() { return static_cast<std::uint32_t>(platform::Now()); }

// A refusal that says the server already holds the article: 435 to IHAVE,
// or a POST refusal naming the duplicate.
bool AlreadyThere(int code, const std::string& line) {
  if (code == 435) return true;
  if (code != 441) return false;
  std::string lower(line);
  // The cast to unsigned char is needed: tolower is undefined for negative values, which bytes
  // above 127 can be.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find(" 435") != std::string::npos || lower.find("duplicate") != std::string::npos;
}

// Counts bytes, not characters. Callers pass 255 because the record keeps each string length in
// one byte.
std::string Cut(const std::string& text, std::size_t limit) { return text.substr(0, std::min(text.size(), limit)); }

}  // namespace

int OutboxItem::StringTotal() const {
  int total = 0;
  for (const auto& s : strings) total += static_cast<int>(s.size());
  return total;
}

// Size of the string area in the file: room for at least one NUL, rounded to an even number.
// Totals of 40 and 41 both give 42, and 42 gives 44; no strings at all give 2, so an item's length
// word is never the 0 that ends the list.
int OutboxItem::StringArea() const { return (StringTotal() + 2) & ~1; }

// The paths must be set before Load, which reads through the table and may at once save and delete
// post files.
OutboxStore::OutboxStore() : table(kOutboxKind, *this) {
  filesDirectory = TheConfig() ? TheConfig()->FilesDirectory() : std::string();
  dataPath = MakeDataPath(filesDirectory, kOutboxDataName);
  backupPath = MakeDataPath(filesDirectory, kOutboxBackupName);
  table.SetPaths(dataPath, backupPath);
  Load();
}

OutboxStore::~OutboxStore() {
  // The link is taken away first, and only if it points to this store, so nobody reaches the
  // outbox through it during the last save.
  if (&Outbox() == this) SetOutboxLink(nullptr);
  Save();
}

// ReadRecords appends to items and expiredFiles and can only raise pendingWork, so all of them
// must be emptied before another read.
void OutboxStore::ClearTable() {
  std::memset(&header, 0, sizeof header);
  items.clear();
  expiredFiles.clear();
  pendingWork = false;
}

void OutboxStore::InitNewHeader() {
  header.Signature = kOutboxSignature;
  header.Version = kOutboxVersion;
  header.Count = 0;
  // Ids start at 1: RecordSendResult takes a reference of 0 as no item, and Resend uses 0 for no
  // draft found.
  header.NextId = 1;
  header.Flags = 0;
  header.ExpireDeleted = 10;
  header.ExpirePosted = 3;
  header.ExpireFailed = 0;
  header.ExpireShown = 0;
  header.Date = TheConfig() ? TheConfig()->Record().StartTime : Now32();
}

int OutboxStore::TakeHeader(const TableLayout&) {
  if (header.Signature != kOutboxSignature || header.Version != kOutboxVersion) return HeaderRejected;
  // The change bits describe memory, not the file, so values found on disk are dropped.
  header.Flags &= ~kOutboxChangeBits;
  header.Date = TheConfig() ? TheConfig()->Record().StartTime : Now32();
  if (!header.NextId) header.NextId = 1;
  return HeaderAccepted;
}

// Reads items up to the zero length word, applying the expiry rules on the way. A short read, a
// bad length or strings that overrun their area return 1; what was read until then stays in items.
// Dropped or newly marked items set the changed state, which makes Load save.
int OutboxStore::ReadRecords(CFileIO& file, const TableLayout&) {
  const std::int64_t date = header.Date;
  std::uint32_t position = kOutboxHeaderBlock;
  std::uint32_t highestId = 0;
  for (;;) {
    std::uint8_t lengthBytes[2];
    if (file.Read(lengthBytes, sizeof lengthBytes)) return 1;
    const int length = lengthBytes[0] | lengthBytes[1] << 8;
    if (length == 0) break;
    OutboxItem item;
    if (file.Read(&item.rec.Id, kOutboxItemStored)) return 1;
    if (length >= 4096) {
      Panic(kModule, __LINE__, PanicWarning, 200035, 2, static_cast<std::int32_t>(item.rec.Id), length);
      return 1;
    }
    std::string area(static_cast<std::size_t>(length), '\0');
    if (file.Read(area.data(), area.size())) return 1;
    std::size_t at = 0;
    for (int i = 0; i < kOutboxStrings; ++i) {
      const std::size_t n = item.rec.Lengths[i];
      if (at + n >= area.size()) return 1;  // the strings must leave room for the NUL
      item.strings[static_cast<std::size_t>(i)].assign(area, at, n);
      at += n;
    }
    item.rec.FilePosition = position;
    position += static_cast<std::uint32_t>(2 + kOutboxItemStored + length);
    item.rec.Next = item.rec.Previous = 0;
    item.rec.Flags &= ~kItemChanged;
    // Taken before an item can be dropped below, so the id of a dropped item is not given out
    // again either.
    highestId = std::max(highestId, item.rec.Id);

    // An item without a text file is left out, and the next save writes the list without it.
    if (item.rec.FileNumber == 0) {
      MarkChanged();
      continue;
    }
    // Age counts from the last sending, or from creation if never sent. It is not the time of
    // deletion, so an old item deleted yesterday can already be past ExpireDeleted.
    const std::int64_t reference = item.rec.LastSent ? item.rec.LastSent : item.rec.Created;
    if (!item.Deleted()) {
      std::uint32_t limit = header.ExpireShown;
      // Drafts and items with untried destinations follow ExpireShown; finished ones follow
      // ExpireFailed or ExpirePosted. With a limit of 3 days and a date of 1000000, items from
      // before 740800 are marked deleted.
      if (!item.Draft() && item.Untried() == 0) limit = item.rec.Failed ? header.ExpireFailed : header.ExpirePosted;
      if (limit && reference < date - static_cast<std::int64_t>(limit) * kDay) {
        // Only marked here. The item can be dropped by a later load at the earliest, because the
        // other branch looks at items that were already deleted when read.
        item.rec.Flags |= kItemDeleted | kItemChanged;
        MarkChanged();
      }
    } else if (header.ExpireDeleted && reference < date - static_cast<std::int64_t>(header.ExpireDeleted) * kDay) {
      // The number is only noted; Load deletes the file after a successful save.
      expiredFiles.push_back(item.rec.FileNumber);
      MarkChanged();
      continue;
    }
    if (!item.Deleted() && !item.Draft() && item.Untried()) pendingWork = true;
    items.push_back(std::move(item));
  }
  // Ids are never given twice, even when the header lost count.
  if (header.NextId <= highestId) {
    header.NextId = highestId + 1;
    MarkChanged();
  }
  return 0;
}

// Writes in list order and notes each item's new offset for UpdateInPlace. The first item sits at
// 1024; with a string area of 42 bytes the next one follows at 1024 + 2 + 204 + 42 = 1272.
int OutboxStore::WriteRecords(CFileIO& file, const TableFileKind&) {
  std::uint32_t position = kOutboxHeaderBlock;
  for (OutboxItem& item : items) {
    for (int i = 0; i < kOutboxStrings; ++i)
      item.rec.Lengths[i] = static_cast<std::uint8_t>(item.strings[static_cast<std::size_t>(i)].size());
    const int length = item.StringArea();
    const std::uint8_t lengthBytes[2] = {static_cast<std::uint8_t>(length & 0xFF),
                                         static_cast<std::uint8_t>(length >> 8)};
    // The copy lets the changed flag stay set in memory until Save knows that the whole file was
    // written.
    OUTBOXITEM stored = item.rec;
    stored.Flags &= ~kItemChanged;
    std::string area;
    area.reserve(static_cast<std::size_t>(length));
    for (const auto& s : item.strings) area += s;
    area.resize(static_cast<std::size_t>(length), '\0');
    if (file.Write(lengthBytes, 2) || file.Write(&stored.Id, kOutboxItemStored) || file.Write(area.data(), area.size()))
      return 1;
    item.rec.FilePosition = position;  // taken back when the save fails
    position += static_cast<std::uint32_t>(2 + kOutboxItemStored + length);
  }
  const std::uint8_t terminator[kOutboxTerminator] = {};
  return file.Write(terminator, sizeof terminator);
}

// Expiry during the read leaves the table changed, so it is saved here at once. If that save
// fails, the post files are kept, since the file on disk may still name their items.
int OutboxStore::Load() {
  const int failed = table.Load();
  if (IsChanged()) Save();
  if (!IsChanged()) {
    // The post files of purged items go only once the file no longer names them.
    for (std::uint32_t number : expiredFiles) DeleteFileIfPresent(MakeNumberedFileName(filesDirectory, number, "OUT", 'F'));
    expiredFiles.clear();
  }
  return failed;
}

// Returns 0 also when there was nothing to write, so callers can call it after UpdateInPlace at no
// cost: it does work only where the update fell back to a full save.
int OutboxStore::Save() {
  if (!IsChanged()) return 0;
  header.Count = static_cast<std::uint32_t>(items.size());
  // Clears the in-memory change bits except the table's dirty bit, which is left for table.Save.
  header.Flags &= ~(kOutboxChangeBits & ~kTableDirtyBit);
  const int failed = table.Save();
  if (failed) {
    // The file on disk is the one before; in-place updates wait for the next full save.
    for (OutboxItem& item : items) item.rec.FilePosition = 0;
    return failed;
  }
  for (OutboxItem& item : items) item.rec.Flags &= ~kItemChanged;
  return 0;
}

// Null for an unknown id. Items may be purged while an id is waiting in a queue, so callers must
// test the result.
OutboxItem* OutboxStore::Find(std::uint32_t id) {
  for (OutboxItem& item : items)
    if (item.rec.Id == id) return &item;
  return nullptr;
}

const OutboxItem* OutboxStore::FindById(std::uint32_t id) const {
  for (const OutboxItem& item : items)
    if (item.rec.Id == id) return &item;
  return nullptr;
}

std::string OutboxStore::GetPostFilePath(std::uint32_t id) const {
  const OutboxItem* item = FindById(id);
  if (!item || !item->rec.FileNumber) return std::string();
  return MakeNumberedFileName(filesDirectory, item->rec.FileNumber, "OUT", 'F');
}

std::string OutboxStore::GetSubject(std::uint32_t id) const {
  const OutboxItem* item = FindById(id);
  return item ? item->Subject() : std::string();
}

// The total and deleted numbers cover the whole list; the others cover what the window shows. With
// 5 items of which 2 are deleted, shown is 3, or 5 with showDeleted.
OutboxCounts OutboxStore::Counts(bool showDeleted) const {
  OutboxCounts c;
  for (const OutboxItem& item : items) {
    ++c.total;
    if (item.Deleted()) ++c.deleted;
    if (item.Deleted() && !showDeleted) continue;
    ++c.shown;
    if (item.Draft()) ++c.drafts;
    if (item.Unsent()) ++c.unsent;
  }
  return c;
}

// Rewrites one record inside OUTBOX.DAT instead of saving the whole file. Whenever that can't be
// done, it marks the table changed and leaves the work to the next Save, so callers must call Save
// afterwards. Pass withStrings when a string has changed; otherwise only the fixed part is
// written.
void OutboxStore::UpdateInPlace(OutboxItem& item, bool withStrings) {
  item.rec.Flags |= kItemChanged;
  if (IsChanged()) return;  // the full save writes it
  // Position 0 means the record has no known place in the file: it is new, or the last full save
  // failed.
  if (!item.rec.FilePosition || !FileExists(dataPath)) {
    MarkChanged();
    return;
  }
  CFileIO file;
  if (file.Open(dataPath, ReadWrite)) {
    file.ShowError();
    MarkChanged();
    return;
  }
  OUTBOXITEM stored{};
  std::uint8_t lengthBytes[2] = {};
  const std::int64_t at = item.rec.FilePosition;
  if (file.ReadAt(at, lengthBytes, 2) || file.ReadAt(at + 2, &stored.Id, kOutboxItemStored)) {
    file.ShowError();
    MarkChanged();
    return;
  }
  // The id and creation time on disk must be those of this item; otherwise the offset points at
  // something else and writing would destroy another record.
  if (stored.Id != item.rec.Id || stored.Created != item.rec.Created) {
    Panic(kModule, __LINE__, PanicWarning, 200021, 4, static_cast<std::int32_t>(stored.Id),
          static_cast<std::int32_t>(item.rec.Id), static_cast<std::int32_t>(stored.Created),
          static_cast<std::int32_t>(item.rec.Created));
    MarkChanged();
    return;
  }
  const int storedLength = lengthBytes[0] | lengthBytes[1] << 8;
  // Records follow each other without gaps, so a string area of another size can't be written in
  // place.
  if (withStrings && storedLength != item.StringArea()) {
    MarkChanged();
    return;
  }
  for (int i = 0; i < kOutboxStrings; ++i)
    item.rec.Lengths[i] = static_cast<std::uint8_t>(item.strings[static_cast<std::size_t>(i)].size());
  OUTBOXITEM record = item.rec;
  record.Flags &= ~kItemChanged;
  std::string bytes(reinterpret_cast<const char*>(&record.Id), kOutboxItemStored);
  if (withStrings) {
    for (const auto& s : item.strings) bytes += s;
    bytes.resize(static_cast<std::size_t>(kOutboxItemStored + storedLength), '\0');
  }
  // One write of the whole record, forced to disk: a result once recorded stays recorded.
  if (file.WriteAt(at + 2, bytes.data(), bytes.size()) || file.Sync() || file.Close()) {
    file.ShowError();
    MarkChanged();
    return;
  }
  item.rec.Flags &= ~kItemChanged;
}

// For changes made outside the claiming methods and for results: saves what is still unsaved, then
// tells the listeners.
void OutboxStore::Commit() {
  Save();
  listeners.Notify();
}

// Sets the three text strings and leaves the status strings of the destinations alone, so a
// replaced item keeps them.
void OutboxStore::SetStrings(OutboxItem& item, const OutboxStrings& strings, int panicCode) {
  item.strings[kStrReserved].clear();
  item.strings[kStrMessageId] = Cut(strings.messageId, 255);
  item.strings[kStrSubject] = Cut(strings.subject, 255);
  item.strings[kStrDestination] = Cut(strings.destination, 255);
  if (item.StringTotal() >= kOutboxStringLimit)
    Panic(kModule, __LINE__, PanicWarning, panicCode, 2, static_cast<std::int32_t>(item.rec.Id), item.StringTotal());
}

// Puts a new item at the front, so the list runs from newest to oldest, and gives it its own id
// whatever fixed holds. A draft is stored but not dispatched.
const OutboxItem* OutboxStore::AddItem(const OUTBOXITEM& fixed, const OutboxStrings& strings) {
  Claim(kOpAdd, false);
  items.emplace_front();
  OutboxItem& item = items.front();
  item.rec = fixed;
  item.rec.Next = item.rec.Previous = item.rec.FilePosition = 0;
  item.rec.Id = header.NextId++;
  const std::uint32_t now = Now32();
  item.rec.Created = now;
  item.rec.LastSent = item.Draft() ? 0 : now;
  item.rec.Attempted = item.rec.Failed = 0;
  std::memset(item.rec.AttemptTimes, 0, sizeof item.rec.AttemptTimes);
  // The deleted and changed bits of the caller are dropped; the kind bits are kept.
  item.rec.Flags = (fixed.Flags & ~(kItemDeleted | kItemChanged)) | kItemUnsent | kItemChanged;
  SetStrings(item, strings, 200034);
  const std::uint32_t id = item.rec.Id;
  const bool draft = item.Draft();
  const std::uint32_t destinations = item.rec.Destinations;
  MarkChanged();
  // On disk before Dispatch hands it to a manager, so a result that comes back has a stored item
  // to go to.
  Save();
  Release(kOpAdd);
  // After Release: a result that arrives during the hand-over is then applied directly instead of
  // being deferred.
  if (!draft) Dispatch(id, destinations);
  listeners.Notify();
  // Looked up again, because a listener may have changed the list; null if the item is gone.
  return FindById(id);
}

// Puts an edited text and its strings into an existing item, which keeps its id and creation time.
// An unknown id is logged and added as a new item.
const OutboxItem* OutboxStore::ReplaceItem(const OUTBOXITEM& fixed, const OutboxStrings& strings, bool sendNow) {
  OutboxItem* item = Find(fixed.Id);
  if (!item) {
    Panic(kModule, __LINE__, PanicWarning, 200032, 1, static_cast<std::int32_t>(fixed.Id));
    OUTBOXITEM fresh = fixed;
    fresh.Id = 0;
    return AddItem(fresh, strings);
  }
  Claim(kOpReplace, false);
  const bool online = LineUp() && ((TheCommMgr() && TheCommMgr()->Connected()) || (TheSmtpMgr() && TheSmtpMgr()->Started()));
  item->rec.LastSent = sendNow && online ? Now32() : 0;
  if (item->rec.FileNumber != fixed.FileNumber) {
    Panic(kModule, __LINE__, PanicWarning, 200031, 2, static_cast<std::int32_t>(item->rec.FileNumber),
          static_cast<std::int32_t>(fixed.FileNumber));
    item->rec.FileNumber = fixed.FileNumber;
  }
  item->rec.Lines = fixed.Lines;
  item->rec.Bytes = fixed.Bytes;
  // Saving as a draft overrides sendNow, and the item counts as not sent.
  if (fixed.Flags & kItemDraft) {
    item->rec.LastSent = 0;
    sendNow = false;
  }
  item->rec.Flags = (item->rec.Flags & ~kItemKindBits) | (fixed.Flags & kItemKindBits);
  // Destinations and results are taken over only on Post or Mail; a plain save keeps the old ones.
  if (fixed.Flags & kItemSubmitted) {
    item->rec.Flags |= kItemSubmitted | kItemUnsent;
    item->rec.Destinations = fixed.Destinations;
    item->rec.Attempted = fixed.Attempted;
    item->rec.Failed = fixed.Failed;
  }
  // The size must be taken before SetStrings, since it decides between an update in place and a
  // full save.
  const int before = item->StringArea();
  SetStrings(*item, strings, 200039);
  if (item->StringArea() == before) {
    UpdateInPlace(*item, true);
  } else {
    item->rec.Flags |= kItemChanged;
    MarkChanged();
  }
  const std::uint32_t id = item->rec.Id;
  const std::uint32_t destinations = item->rec.Destinations;
  Save();
  Release(kOpReplace);
  // Posted from the editor: handed over as a new post is, so the managers
  // go online for it (or ask to); a line that is down leaves it pending.
  if (sendNow) Dispatch(id, destinations);
  listeners.Notify();
  return FindById(id);
}

// Hands an item to the mail and news managers. Drafts, unknown ids and items without a text are
// ignored. Nothing is reported to the caller: outcomes arrive through RecordSendResult, and what
// could not be handed over sets pendingWork for SendPending.
void OutboxStore::Dispatch(std::uint32_t id, std::uint32_t destinations) {
  OutboxItem* item = Find(id);
  if (!item || !item->rec.FileNumber || item->Draft()) return;
  // Times are stamped only when the post can really go out; a stamp made with the line down would
  // later look like a hand-over without a result.
  if (const std::uint32_t servers = destinations & ~kEmailDestination; servers && TheCommMgr() && LineUp()) {
    const std::uint32_t now = Now32();
    for (std::uint32_t bit = 0x40000000u; bit; bit >>= 1) {
      if (!(servers & bit)) continue;
      std::uint32_t& when = item->rec.AttemptTimes[DestinationIndex(bit)];
      // A time without the attempted bit means an earlier hand-over whose result never came. The
      // server may hold the article already, so ApplyResult will accept a duplicate refusal as
      // success.
      if (when && !(item->rec.Attempted & bit)) item->retried |= bit;
      when = now;
    }
    // Stored before QueuePost, so that the hand-over is still known if the program ends before the
    // result is in.
    UpdateInPlace(*item, false);
    Save();
  }
  const auto number = static_cast<std::int32_t>(item->rec.FileNumber);
  const auto ref = static_cast<std::int32_t>(id);
  if (destinations & kEmailDestination) {
    SmtpMgr* smtp = TheSmtpMgr();
    CConfig* config = TheConfig();
    // A mail not handed over now waits for the next connection.
    if (!smtp || !config || !config->GetConfig(1) || !smtp->QueueMail(number, ref) || !LineUp()) pendingWork = true;
  }
  if (const std::uint32_t servers = destinations & ~kEmailDestination) {
    CommMgr* comm = TheCommMgr();
    // The manager refuses a post while the line is down; the item stays
    // pending and goes with the next connection.
    if (!comm || !LineUp()) pendingWork = true;
    if (comm) comm->QueuePost(number, ref, servers);
  }
}

// Makes the failed destinations untried again. With Attempted 0x60000000 and Failed 0x20000000,
// Attempted becomes 0x40000000.
void OutboxStore::ClearFailures(std::uint32_t id) {
  OutboxItem* item = Find(id);
  if (!item || !item->rec.Failed) return;
  item->rec.Attempted &= ~item->rec.Failed;
  for (std::uint32_t bit = 0x40000000u; bit; bit >>= 1)
    if (item->rec.Failed & bit) item->rec.AttemptTimes[DestinationIndex(bit)] = 0;
  item->rec.Failed = 0;
  item->rec.Flags |= kItemUnsent;
  UpdateInPlace(*item, false);
  Commit();
}

// Forgets all results and sends the item to the given destinations as if new. A deleted item
// becomes visible again. The caller dispatches afterwards.
void OutboxStore::Restart(std::uint32_t id, std::uint32_t destinations) {
  OutboxItem* item = Find(id);
  if (!item) return;
  item->rec.LastSent = Now32();
  item->rec.Destinations = destinations;
  item->rec.Attempted = item->rec.Failed = 0;
  std::memset(item->rec.AttemptTimes, 0, sizeof item->rec.AttemptTimes);
  item->rec.Flags = (item->rec.Flags | kItemUnsent) & ~kItemDeleted;
  UpdateInPlace(*item, false);
  Commit();
}

// Entry for the outcome of a hand-over. References of 0 or less belong to posts without an outbox
// item and are dropped. While an operation holds the word, the result is queued and Release
// applies it.
void OutboxStore::RecordSendResult(std::int32_t outboxRef, std::uint32_t destination, int code,
                                   const std::string& line) {
  if (outboxRef <= 0) return;
  const auto id = static_cast<std::uint32_t>(outboxRef);
  if (operation) {
    // Applied as soon as the operation that holds the word ends.
    deferred.push_back({id, destination, code, line});
    return;
  }
  // Set directly rather than through Claim, since the word was just seen to be 0 and there is
  // nothing to wait for.
  operation |= kOpRecordResult;
  ApplyResult(id, destination, code, line);
  Release(kOpRecordResult);
}

// Runs with kOpRecordResult held, so a result arriving while Commit notifies the listeners is
// queued. A listener must not start a claiming operation from there: Claim would wait for the bit
// held by its own caller.
void OutboxStore::ApplyResult(std::uint32_t id, std::uint32_t bit, int code, const std::string& line) {
  OutboxItem* item = Find(id);
  if (!item) {
    Panic(kModule, __LINE__, PanicWarning, 200029, 3, static_cast<std::int32_t>(id), static_cast<std::int32_t>(bit),
          code);
    return;
  }
  // A server given the item again after a hand-over without a result may
  // have taken it the first time: its "already have it" is a success.
  if ((item->retried & bit) && AlreadyThere(code, line)) code = 240;
  item->retried &= ~bit;
  const int i = DestinationIndex(bit);
  const std::uint32_t now = Now32();
  item->rec.LastSent = item->rec.AttemptTimes[i] = now;
  // Bit 31 has index 0 and string 4, bit 30 has string 5, and bit 0 has string 35, the last of the
  // 36.
  std::string& status = item->strings[static_cast<std::size_t>(kStrStatus + i)];
  const int before = item->StringArea();
  bool textChanged = false;
  // Any code outside 200 to 299 is a failure and keeps the server's line as status text; a success
  // clears the text.
  if (code / 100 != 2) {
    item->rec.Failed |= bit;
    std::string text = Cut(line, 255);
    const int others = item->StringTotal() - static_cast<int>(status.size());
    if (others + static_cast<int>(text.size()) >= kOutboxStringLimit) {
      Panic(kModule, __LINE__, PanicWarning, 200036, 2, static_cast<std::int32_t>(id), others);
      text = Cut(text, static_cast<std::size_t>(std::max(0, kOutboxStringLimit - 1 - others)));
    }
    textChanged = status != text;
    status = text;
  } else {
    item->rec.Failed &= ~bit;
    textChanged = !status.empty();
    status.clear();
  }
  item->rec.Attempted |= bit;
  // Passed once, when the last untried destination has its result. One failure is enough to keep
  // the item from being deleted automatically, so the user still sees it.
  if (item->Unsent() && item->Untried() == 0) {
    item->rec.Flags &= ~kItemUnsent;
    if ((header.Flags & kOutboxDeleteWhenSent) && !item->Deleted() && !item->rec.Failed)
      item->rec.Flags |= kItemDeleted;
  }
  // Going from 40 to 41 string bytes keeps the area at 42, and the record is updated in place;
  // going to 50 needs 52 and so a full save.
  if (textChanged && item->StringArea() != before) {
    item->rec.Flags |= kItemChanged;
    MarkChanged();
  } else {
    UpdateInPlace(*item, textChanged);
  }
  Commit();
}

// Hands over whatever still has untried destinations. The list is copied under the claim and
// dispatched after Release, so results and changes meanwhile don't disturb the loop; Dispatch
// looks each item up again.
void OutboxStore::SendPending() {
  Claim(kOpSendPending, false);
  // Cleared before the hand-over, because Dispatch sets it again for whatever still can't go out.
  pendingWork = false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> waiting;
  // Oldest first, as they were queued.
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (!it->Draft() && !it->Deleted() && it->Untried()) waiting.emplace_back(it->Id(), it->Untried());
  Release(kOpSendPending);
  for (const auto& [id, destinations] : waiting) Dispatch(id, destinations);
}

void OutboxStore::MarkDeleted(const std::vector<std::uint32_t>& ids) {
  Claim(kOpDelete, false);
  for (std::uint32_t id : ids)
    if (OutboxItem* item = Find(id); item && !item->Deleted()) {
      item->rec.Flags |= kItemDeleted;
      UpdateInPlace(*item, false);
    }
  Save();
  Release(kOpDelete);
  // After Release, so a listener that starts another operation does not wait for this one.
  listeners.Notify();
}

void OutboxStore::Undelete(const std::vector<std::uint32_t>& ids) {
  Claim(kOpUndelete, false);
  for (std::uint32_t id : ids)
    if (OutboxItem* item = Find(id); item && item->Deleted()) {
      item->rec.Flags &= ~kItemDeleted;
      UpdateInPlace(*item, false);
    }
  Save();
  Release(kOpUndelete);
  listeners.Notify();
}

// Takes the items out of the list for good, deleted or not; unknown ids are passed over.
void OutboxStore::Purge(const std::vector<std::uint32_t>& ids) {
  Claim(kOpPurge, false);
  std::vector<std::uint32_t> files;
  for (std::uint32_t id : ids)
    for (auto it = items.begin(); it != items.end(); ++it)
      if (it->rec.Id == id) {
        if (it->rec.FileNumber) files.push_back(it->rec.FileNumber);
        items.erase(it);
        MarkChanged();
        // Needed: erase has made the iterator invalid.
        break;
      }
  // The post files go only once the file no longer names their items.
  if (Save() == 0)
    for (std::uint32_t number : files) {
      DeleteFileIfPresent(MakeNumberedFileName(filesDirectory, number, "OUT", 'F'));
      DeleteFileIfPresent(MakeNumberedFileName(filesDirectory, number, "PST", 'F'));
    }
  Release(kOpPurge);
  listeners.Notify();
}

// The expiry days take effect at the next load, where ReadRecords applies them; deleteWhenSent
// counts from the next result on.
void OutboxStore::SetProperties(bool deleteWhenSent, std::uint32_t expirePosted, std::uint32_t expireFailed,
                                std::uint32_t expireShown, std::uint32_t expireDeleted) {
  Claim(kOpProperties, false);
  header.Flags = deleteWhenSent ? header.Flags | kOutboxDeleteWhenSent : header.Flags & ~kOutboxDeleteWhenSent;
  header.ExpirePosted = expirePosted;
  header.ExpireFailed = expireFailed;
  header.ExpireShown = expireShown;
  header.ExpireDeleted = expireDeleted;
  MarkChanged();
  Save();
  Release(kOpProperties);
  listeners.Notify();
}

// Waits until no operation holds the word, then sets the bit. Window commands get false after 30
// seconds and must not go on, nor call Release. Others wait without limit, which is why the
// callers here ignore the result.
bool OutboxStore::Claim(std::uint32_t bit, bool windowCommand) {
  const std::int64_t start = platform::MonotonicMs();
  std::int64_t reported = start;
  while (operation) {
    const std::int64_t now = platform::MonotonicMs();
    if (windowCommand && now - start >= kClaimLimitMs) {
      CConfirm::Ask(kConfirmUnavailable);
      return false;
    }
    if (!windowCommand && now - reported >= kClaimLimitMs) {
      Panic(kModule, __LINE__, PanicWarning, 200004, 2, static_cast<std::int32_t>(bit),
            static_cast<std::int32_t>(operation));
      // Restarts the interval, so the warning comes every 30 seconds and not on every pass.
      reported = now;
    }
    // Messages are handled while waiting, so other code, including results and commands, can run
    // before Claim returns.
    platform::PumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  operation |= bit;
  return true;
}

// Ends an operation and then applies the results that came in during it, in order of arrival.
// Releasing a bit that is not held is logged, with 200010 if the word is empty and 200011 if
// another operation holds it.
void OutboxStore::Release(std::uint32_t bit) {
  if (!(operation & bit)) {
    Panic(kModule, __LINE__, PanicWarning, operation ? 200011 : 200010, 2, static_cast<std::int32_t>(bit),
          static_cast<std::int32_t>(operation));
    return;
  }
  operation &= ~bit;
  while (!operation && !deferred.empty()) {
    Deferred d = std::move(deferred.front());
    // Removed before it is applied, since ApplyResult can cause new results to be appended to the
    // queue.
    deferred.erase(deferred.begin());
    operation |= kOpRecordResult;
    ApplyResult(d.id, d.bit, d.code, d.line);
    operation &= ~kOpRecordResult;
  }
}
