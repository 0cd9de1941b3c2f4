#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "articles/ArticleIndexJournal.h"
#include "articles/ArticleIndexLookup.h"
#include "articles/ArticleNode.h"
#include "articles/NodeTexts.h"
#include "foundation/FileIO.h"

// The article index of one group: the records of X<group>.DAT and its
// journal X<group>.JNL held as nodes in store order, with the counters the
// window shows, the loader and saver that move them between memory and the
// files in bounded pieces, the single-record update in place and the merge
// of new headers. A save appends what changed to the journal; it writes the
// whole store file anew (and empties the journal) when the journal would
// grow past a share of it, or when asked to.

// Moments before which articles expire when the store is loaded.
struct ExpiryLimits {
  std::uint32_t deleted = 0;  // deleted articles are dropped
  std::uint32_t unread = 0;   // articles without a body become deleted (0 = never)
  std::uint32_t read = 0;     // articles with a body lose it and become deleted (0 = never)
};
// The limits of a group's three settings in days, as of `now`.
ExpiryLimits MakeExpiryLimits(std::int64_t now, int deletedDays, int unreadDays, int readDays);

class ArticleIndex {
public:
  enum Progress { More = 0, Finished = 1, Failed = 2 };

  ArticleIndex();
  ArticleIndex(const ArticleIndex&) = delete;
  ArticleIndex& operator=(const ArticleIndex&) = delete;

  // Names the files and fixes what loading needs; the store must be empty.
  void Configure(std::uint32_t group, const std::string& filesDir, std::uint32_t runStamp,
                 const ExpiryLimits& limits);
  std::uint32_t Group() const { return header.group; }
  const std::string& DataPath() const { return dataPath; }
  const std::string& BackupPath() const { return backupPath; }
  std::string BodyPath(std::uint32_t file) const;
  std::string WorkPath(std::uint32_t file) const;  // F<file>.TMP

  // Loading. LoadBegin finds (or restores) the file and checks its header:
  // Finished for an empty new store, More when records follow, Failed.
  // LoadStep reads records until `deadlineMs` (0: to the end).
  Progress LoadBegin();
  Progress LoadStep(std::int64_t deadlineMs);
  // After a failed load: offers the backup. true when it was restored and
  // loading should start again; otherwise the store stays empty (not loaded).
  bool OfferBackup();
  void StartEmpty();

  // Saving, when a header bit 28..31 asks for it. SaveStep writes until
  // `deadlineMs` (0: to the end).
  bool SaveWanted() const { return (header.flags & HDR_SAVE_BITS) != 0; }
  Progress SaveBegin();
  Progress SaveStep(std::int64_t deadlineMs);
  // Runs a whole save at once; 0 on success.
  int SaveNow();
  // At close: a journal grown past a smaller share goes into a new store
  // file; 0 on success or when there was nothing to do.
  int FoldAtClose();
  const std::string& JournalPath() const { return journal.Path(); }
  // Tests: the bytes of a journal batch, and of a journal, at most (1 GiB).
  static void SetJournalLimitForTest(std::int64_t bytes);
  bool Saving() const { return save.active; }

  // Writes one changed record in place (or leaves it marked for the next
  // save); closes nothing, see CloseFile.
  void WriteRecord(ArticleNode* node);
  // While a long import runs its single changes wait for the save that
  // ends it (the save writes them in place, or the whole file when many).
  void DeferWrites(bool on) { deferWrites = on; }
  void CloseFile();

  // Adds a header or merges it into the article with the same message-id.
  struct InsertResult {
    ArticleNode* node = nullptr;
    bool added = false;       // a new node
    bool changed = false;     // an existing article changed (its row wants a repaint)
    bool tellFetcher = false;  // the article's fetch is queued: the server can supply it too
  };
  InsertResult Insert(std::uint32_t serverBit, const ARTICLE& fields, std::string_view text);
  // The header's article is in the store already (hidden ones included).
  bool Knows(const ARTICLE& fields, std::string_view text) const;
  // The same with the header's merge key (its Message-ID and merge date)
  // given, as IncomingKey computes it: a pure function, safe on any thread,
  // so an import can compute it ahead. Knows and then Insert of the same
  // header look it up once.
  static std::uint32_t IncomingKey(const ARTICLE& fields, std::string_view text);
  bool Knows(const ARTICLE& fields, std::string_view text, std::uint32_t key) const;
  InsertResult Insert(std::uint32_t serverBit, const ARTICLE& fields, std::string_view text, std::uint32_t key);
  // A hint some lines ahead of the Knows or Insert of `key`: asks for the
  // memory its look-up reads first. No effect on any result.
  void Prefetch(std::uint32_t key) const { byMessageId.Prefetch(key); }

  ArticleNode* Find(std::uint32_t id) const;
  ArticleNode* Node(NodeRef ref) const { return list.Node(ref); }
  NodeRef Head() const { return list.Head(); }
  NodeRef Tail() const { return list.Tail(); }
  std::size_t NodeCount() const { return list.Count(); }

  // Counter upkeep for changes made by the requests and commands.
  void DeleteBody(ArticleNode* node);  // removes the body file, file = 0
  void MarkDeleted(ArticleNode* node);
  void MarkUndeleted(ArticleNode* node);
  void MarkKilled(ArticleNode* node);

  // Deletes every body file and both article files; empties the store.
  int DeleteAll();
  // Frees every node and the open file.
  void Release();

  ARTICLEHDR header{};
  bool loaded = false;
  bool loading = false;
  std::int32_t total = 0;
  std::int32_t deleted = 0;
  std::int32_t fetched = 0;
  std::int32_t dropped = 0;
  bool saveFailed = false;  // the last save did not complete (what was saved before stands)

private:
  // The stored article with the header's date and Message-ID, or 0.
  NodeRef FindSame(std::uint32_t date, std::string_view msgId, std::uint32_t key) const;
  // The node an article not yet linked goes before (0: at the tail).
  NodeRef PlaceFor(std::uint32_t date, std::uint32_t id) const;
  void LinkBefore(NodeRef ref, NodeRef before);
  void Enter(NodeRef ref, std::uint32_t key);  // a new node and its merge key, into the lookups already built
  // The lookups are built when first needed, so that a store only opened
  // to be shown does not build them.
  void NeedIds() const;
  ArticleNode* NodeOfId(std::uint32_t id) const;
  void NeedMergeLookups() const;
  bool CheckHeader(const ARTICLEHDR& h, int signaturePanic, int versionPanic);
  // What the user is told of a load that failed.
  std::string LoadFailureText() const;
  // Applies the expiry rules; false when the record is dropped.
  bool Admit(ARTICLE& a, bool& expired);
  const char* CopyText(const unsigned char* text, std::size_t n);
  // After a full save: the texts of the records written are read from the
  // new store file, the others copied anew; the copies and mappings before
  // go (so does the hold on the generation that was loaded).
  void TextsFromStoreFile();
  // The store file was cut or rewritten by someone else while its texts
  // were read from it: what it still holds is copied out, the articles it
  // lost are dropped, and it is set aside for a whole new file.
  void TextsFromChangedFile();
  // A save's pass read texts the file no longer holds: it is given up.
  void AbandonPass();
  bool TakeRecord(const unsigned char* rec, std::size_t textBytes, std::uint64_t fileOffset);
  void TakeJournalRecord(const unsigned char* rec, std::size_t textBytes);
  bool NextJournalBatch();
  void StoreFileLoaded();
  void FinishLoad();
  void MarkDirty(ArticleNode* node);
  bool FoldDue() const;  // the next save writes the whole store file
  // The next node a save looks at: the whole list in store order for a
  // new store file or the pass before it, otherwise the changed ones.
  ArticleNode* NextToSave();
  bool SaveNode(ArticleNode* node);
  void TakeChangedForSave(bool ordered);
  void KeepChangedAfterFailure();
  std::size_t PutRecord(unsigned char* to, ArticleNode* node);
  bool JournalRecord(ArticleNode* node);
  void NodeCountersRemove(const ARTICLE& a);
  void SaveFailed(CFileIO& file);
  bool OpenForUpdate();
  bool FlushOut();
  void NodeCountersAdd(const ARTICLE& a);

  NodeArena arena;
  NodeTexts texts;
  NodeList list;
  mutable NodeRefTable<false> byId;
  mutable NodeRefTable<true> byMessageId;
  mutable DateRunTable dateRuns;
  mutable bool idsBuilt = false;
  mutable bool mergeLookupsBuilt = false;
  // Knows and the Insert of the same header look it up once.
  mutable struct {
    const char* text = nullptr;
    std::uint32_t date = 0;
    std::uint32_t key = 0;
    NodeRef found = 0;
  } lastLookup;
  std::string filesDir;
  std::string dataPath;
  std::string backupPath;
  std::string pendingPath;  // a full save's new generation until it is complete
  ArticleJournal journal;
  std::int64_t storeFileBytes = 0;  // the store file's size as loaded or last written
  std::int64_t pendingBytes = 0;    // records the next save puts into the journal
  std::uint32_t runStamp = 0;
  ExpiryLimits limits;
  std::string loadFault;  // what is wrong with the records of a store file that failed to load
  CFileIO updateFile;  // open while single records are written
  bool deferWrites = false;
  std::size_t dirtyCount = 0;  // records marked for an update in place
  // Every node marked ART_DIRTY since the last save took the list, so a
  // save visits only those; an entry whose mark was cleared meanwhile is
  // passed over.
  std::vector<ArticleNode*> changed;

  struct LoadState {
    CFileIO file;
    const char* mapped = nullptr;  // the store file's bytes, where its records' texts stay
    int layout = 3;
    bool claimedSorted = false;
    bool clearListBits = false;
    bool sorted = true;
    bool fromJournal = false;   // replaying the journal's batches
    std::uint32_t batchStamp = 0;
    std::int64_t batchStart = 0;
    std::int64_t readPos = 0;   // next file byte to read into the buffer
    std::int64_t fileSize = 0;  // where the records end (of a batch, in the journal)
    std::vector<unsigned char> buffer;
    std::size_t start = 0, end = 0;  // unparsed bytes in the buffer
    ARTICLE previous{};
    bool havePrevious = false;
  } load;

  struct SaveState {
    bool active = false;
    bool full = false;
    CFileIO file;
    NodeRef next = 0;
    bool walkList = false;               // every node, not only the changed ones
    std::vector<ArticleNode*> changed;   // the changed nodes this save visits
    std::size_t changedAt = 0;
    std::int64_t position = 0;  // where the next record goes in a new store file
    std::vector<unsigned char> out;  // records not yet written
    std::size_t used = 0;
    std::uint32_t journaled = 0;  // records in the journal's open batch
    bool journalFirst = false;    // this pass puts every change into the journal, the next writes the whole file
    bool journaledFirst = false;  // that pass is done
    bool inPlace = false;         // records of the store file were written over
    ARTICLE previous{};
    bool havePrevious = false;
  } save;
};
