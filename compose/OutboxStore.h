#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "comm/OutboxLink.h"
#include "compose/OutboxRecord.h"
#include "foundation/ChangeListeners.h"
#include "foundation/TableFile.h"

// One outbox item in memory: the fixed record and its 36 strings.
struct OutboxItem {
  OUTBOXITEM rec{};
  std::array<std::string, kOutboxStrings> strings;
  // Servers handed the item again after an earlier hand-over brought no
  // result (the program ended or the connection broke mid-transfer).
  std::uint32_t retried = 0;

  std::uint32_t Id() const { return rec.Id; }
  bool Deleted() const { return (rec.Flags & kItemDeleted) != 0; }
  bool Draft() const { return (rec.Flags & kItemDraft) != 0; }
  bool Unsent() const { return (rec.Flags & kItemUnsent) != 0; }
  std::uint32_t Untried() const { return rec.Destinations & ~rec.Attempted; }
  const std::string& MessageId() const { return strings[kStrMessageId]; }
  const std::string& Subject() const { return strings[kStrSubject]; }
  const std::string& Destination() const { return strings[kStrDestination]; }
  // The reply text of the last failed attempt at a destination bit.
  const std::string& StatusText(std::uint32_t bit) const { return strings[kStrStatus + DestinationIndex(bit)]; }
  // Bytes of the string area in the file: the strings, a NUL, padding to even.
  int StringArea() const;
  int StringTotal() const;
};

// The strings a composed item brings.
struct OutboxStrings {
  std::string messageId;
  std::string subject;
  std::string destination;  // Newsgroups for a post, else To
};

// The counts the window's status line shows.
struct OutboxCounts {
  int total = 0, deleted = 0, shown = 0, drafts = 0, unsent = 0;
  bool operator==(const OutboxCounts&) const = default;
};

// Operation bits of the outbox's operation word.
enum OutboxOperation : std::uint32_t {
  kOpRecordResult = 0x100,
  kOpSendPending = 0x200,
  kOpAdd = 0x400,
  kOpReplace = 0x800,
  kOpResend = 0x1000,
  kOpCancel = 0x2000,
  kOpDelete = 0x4000,
  kOpUndelete = 0x8000,
  kOpPurge = 0x10000,
  kOpProperties = 0x20000,
};

// The outbox: every post and e-mail waiting, sent or saved as a draft, in
// one list (newest first) mirrored in OUTBOX.DAT with OUTBOX.BAK. Items are
// handed to the SMTP and communications managers and their results come
// back through OutboxLink. The item id is the handle windows keep.
class OutboxStore : public OutboxLink, private TableFileOwner {
public:
  // Loads OUTBOX.DAT from the files directory (expiring what is due).
  OutboxStore();
  ~OutboxStore() override;
  OutboxStore(const OutboxStore&) = delete;
  OutboxStore& operator=(const OutboxStore&) = delete;

  int Load();
  // Writes the whole file when anything changed; 0 on success.
  int Save();
  bool IsChanged() const { return (header.Flags & kTableDirtyBit) != 0; }

  const OUTBOXHDR& Header() const { return header; }
  const std::list<OutboxItem>& Items() const { return items; }
  const OutboxItem* FindById(std::uint32_t id) const;
  std::string GetPostFilePath(std::uint32_t id) const;
  std::string GetSubject(std::uint32_t id) const;
  OutboxCounts Counts(bool showDeleted) const;

  // A new item (id 0, the kind flags, destinations, file number, lines and
  // bytes set): stored at the head, saved, and unless a draft dispatched.
  // Null when it could not be stored.
  const OutboxItem* AddItem(const OUTBOXITEM& item, const OutboxStrings& strings);
  // An edited item with the same id; sendNow dispatches it.
  const OutboxItem* ReplaceItem(const OUTBOXITEM& item, const OutboxStrings& strings, bool sendNow);

  // Hands an item to the senders for the given destinations. A server's
  // attempt time is written before the hand-over, so a later run knows the
  // server may already hold the article when no result was recorded.
  void Dispatch(std::uint32_t id, std::uint32_t destinations);
  // Resend: the failed destinations of an item become untried again.
  void ClearFailures(std::uint32_t id);
  // Resend from scratch: new servers, nothing attempted, unsent, not deleted.
  void Restart(std::uint32_t id, std::uint32_t destinations);

  void MarkDeleted(const std::vector<std::uint32_t>& ids);
  void Undelete(const std::vector<std::uint32_t>& ids);
  void Purge(const std::vector<std::uint32_t>& ids);
  // The OutBox Properties: delete when sent and the expiry days.
  void SetProperties(bool deleteWhenSent, std::uint32_t expirePosted, std::uint32_t expireFailed,
                     std::uint32_t expireShown, std::uint32_t expireDeleted);

  // OutboxLink.
  void RecordSendResult(std::int32_t outboxRef, std::uint32_t destination, int code,
                        const std::string& line) override;
  void SendPending() override;
  bool PendingWork() const override { return pendingWork; }
  void SetPendingWork(bool on) override { pendingWork = on; }

  // The operation word: a command claims its bit while no other operation
  // holds the word, pumping messages while it waits. A window command gives
  // up after 30 s with "Function temporarily unavailable".
  bool Claim(std::uint32_t bit, bool windowCommand);
  void Release(std::uint32_t bit);
  std::uint32_t Operation() const { return operation; }

  // Called after every change (the window redraws).
  int AddChangeListener(std::function<void()> listener) { return listeners.Add(std::move(listener)); }
  void RemoveChangeListener(int id) { listeners.Remove(id); }

  const std::string& DataPath() const { return dataPath; }

private:
  // TableFileOwner.
  void ClearTable() override;
  void InitNewHeader() override;
  void* HeaderBytes() override { return &header; }
  std::uint32_t& DirtyWord() override { return header.Flags; }
  int TakeHeader(const TableLayout& layout) override;
  int ReadRecords(CFileIO& file, const TableLayout& layout) override;
  int WriteRecords(CFileIO& file, const TableFileKind& kind) override;

  OutboxItem* Find(std::uint32_t id);
  void MarkChanged() { header.Flags |= kTableDirtyBit; }
  // Writes one item's record (and strings when their size is unchanged)
  // over its place in the file; a full save when that is not possible.
  void UpdateInPlace(OutboxItem& item, bool withStrings);
  // Saves when anything is pending and tells the listeners.
  void Commit();
  void ApplyResult(std::uint32_t id, std::uint32_t bit, int code, const std::string& line);
  void SetStrings(OutboxItem& item, const OutboxStrings& strings, int panicCode);

  struct Deferred {
    std::uint32_t id, bit;
    int code;
    std::string line;
  };

  OUTBOXHDR header{};
  std::list<OutboxItem> items;
  TableFile table;
  std::string dataPath, backupPath;
  std::string filesDirectory;
  bool pendingWork = false;
  std::uint32_t operation = 0;
  std::vector<Deferred> deferred;  // results that came while the word was held
  std::vector<std::uint32_t> expiredFiles;  // post files of items purged at load
  ChangeListeners listeners;
};
