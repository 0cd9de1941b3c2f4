#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "comm/NntpTasks.h"
#include "platform/MessageTarget.h"
#include "servers/TableLinks.h"

class NNTPSession;
struct SERVER;
struct GROUP;

// The message of the session notifications, and the one a caller waiting
// for a queue marker posts to itself.
constexpr unsigned kCommNotifyMessage = 1234;
constexpr unsigned kCommWaitMessage = 2135;
// The value of a notification that stands for a kick.
constexpr int kKickValue = 9999;
// A header request's start number that only checks the group ("Catch Up").
constexpr std::uint32_t kCatchUpStart = 0xFFFFFFF;
// At most this many sessionSlots: the per-slot error counts hold 32 entries.
constexpr int kMaxSlots = 31;
// A server whose responses fail (the connection lost or timed out in the
// middle of one) this many times in a row is barred for the run; before
// that, each failure makes it wait before the next connection, from
// kFirstRetryWait seconds doubling up to kLongestRetryWait.
constexpr int kFailedResponsesToBar = 6;
constexpr int kFirstRetryWait = 1;
constexpr int kLongestRetryWait = 60;

// Commands the managers post to the main frame.
enum FrameCommand : unsigned {
  kCmdConnect = 32775,
  kCmdDisconnect = 32780,
  kCmdDisconnectNow = 32783,
  kCmdExit = 57665,
};
// Where those commands go; the main frame (or the headless run) installs it.
void SetFrameTarget(platform::MessageTarget* target);
// Posts a command to the frame target (as the frame's own message).
void PostFrameCommand(unsigned command);
constexpr unsigned kFrameCommandMessage = 0x0111;

// One session slot (slot number = session number, 1-based).
struct CommSlot {
  enum Task {
    kNone = 0, kGroupList = 1, kHeaders = 3, kArticle = 4, kPost = 5, kSearch = 6,
    kLookupSelf = 7, kAssigning = 8, kKicked = 9, kGiveWay = 11, kGroupListDone = 12,
  };
  enum Step {
    kOff = 0, kReady = 1, kKeptOpen = 2, kLoggedIn = 3, kAddressKnown = 4, kConnecting = 5,
    kUserSent = 6, kPasswordSent = 7, kKeepAliveSent = 8, kFailed = 9, kQuitting = 10,
    kDateAsked = 11, kListAsked = 12, kGroupSelected = 21, kOverviewAsked = 22,
    kArticleGroup = 31, kArticleAsked = 32,
    kArticleAhead = 33,  // the article's command went ahead of the body before it; its answer is awaited
    kPosting = 41,
    kSearchGroup = 51, kSearchCandidates = 52, kSearchArticle = 53,
    kLookupStarted = 61, kLookupReturned = 62, kLookupBlocking = 63,
  };
  static constexpr std::uint32_t kTimedOut = 1u << 31;
  static constexpr std::uint32_t kLimitsSessions = 1u << 30;
  static constexpr std::uint32_t kViaProxy = 1u << 29;

  std::uint32_t server = 0;  // 0 none; bit 31 set: a reserve server
  int number = 0;
  std::unique_ptr<NNTPSession> session;
  int code = 0;
  int task = kNone;
  std::uint32_t flags = 0;
  std::int32_t item = 0;      // group id, or outbox reference of a post
  std::int32_t position = 0;  // start number, article id, post block or search block
  std::uint32_t expected = 0;
  std::uint32_t overviewFrom = 0, overviewTo = 0;  // the XOVER range asked for
  int step = kOff;
  int serverTime = 0;
  std::uint32_t workFile = 0;
  std::int32_t currentGroup = 0;
  bool bodyExpected = false;
  int failures = 0;
  std::int32_t postNumber = 0;  // the post being sent
  // The next article of the group, whose command went ahead while a body
  // streams (0 none), with its expected size; and whether the article in
  // hand was asked for that way.
  std::uint32_t ahead = 0;
  std::uint32_t aheadBytes = 0, aheadLines = 0;
  bool sentAhead = false;
  std::unique_ptr<SERVER> reserveRecord;  // the reserve server a search slot is on
};

// The queues. Capacities and scanning order are those the scheduling
// depends on; blocks are freed as soon as they empty.
struct GroupListRequest {
  std::uint32_t servers = 0;
  std::uint32_t limited = 0;   // servers the session limit applies to
  std::uint32_t since[32] = {};  // by server slot; 0 = the whole list
};
struct HeaderBlock {
  static constexpr int kEntries = 256;
  struct Entry {
    std::int32_t group;  // 0 = empty
    std::uint32_t start;
  };
  std::uint32_t server = 0;
  std::uint32_t flags = 0;  // bit 31: the server limits its number of sessions
  int added = 0;            // entries ever added (emptied ones are not reused)
  Entry entries[kEntries] = {};
};
struct ArticleBlock {
  static constexpr int kEntries = 128;
  struct Entry {
    std::uint32_t servers;  // still to try; 0 with articleId 0 = free
    std::uint32_t articleId;
    int slot;  // fetching it, or 0
  };
  std::int32_t group = 0;
  int count = 0;
  int free = kEntries;
  Entry entries[kEntries] = {};
};
struct PostBlock {
  static constexpr int kEntries = 128;
  struct Entry {
    std::uint32_t wanted;
    std::uint32_t done;  // done or busy
    std::int32_t postNumber;  // 0 = free
    std::int32_t outboxRef;
    bool unsent;  // some server did not take it
  };
  int count = 0;
  int free = kEntries;
  Entry entries[kEntries] = {};
};
struct SearchBlock {
  static constexpr int kHits = 16;
  struct Hit {
    std::int32_t article;
    std::uint32_t bytes;
    std::uint32_t lines;
    int part;
  };
  int slot = 0;
  std::uint32_t reserve = 0x80000000u;  // the reserve server reached
  std::int32_t group = 0;
  std::int32_t caller = 0;  // non-zero: active
  std::string groupName;
  std::string text;
  int parts = 0;
  std::uint8_t missing[32] = {};
  std::uint32_t resultFile = 0;
  int examined = 0;  // result lines already looked at
  std::int32_t first = 0, last = 0;  // the numbers the reserve server announced
  int outside = 0;  // result lines numbered outside them, passed over
  bool useXpat = false;
  bool refused = false;  // the last reserve server answered 502
  Hit hits[kHits] = {};
  int hitCount = 0;
  int hitNext = 0;
};

// Guards a queue against re-entry through message dispatch.
class QueueMarker {
public:
  void Mark(int value);
  void Unmark(int value);
  int Value() const { return marker; }

private:
  int marker = 0;
};

// The communications manager: turns requests into tasks on a fixed set of
// session sessionSlots (slot 1 group lists and headers, sessionSlots 2..n articles, posts
// and searches), keeps each server within its session limit, bars failing
// servers for the rest of the connection run and reacts to every session
// notification. The command sequences of each task are in Nntptask*.cpp.
class CommMgr : public platform::MessageTarget, public CommLink {
public:
  enum RunState { kNever = 0, kConnectRequested = 2, kLookingUp = 3, kRunning = 4, kUserDisconnected = 6,
                  kDestroying = 7, kExitRequested = 9 };

  CommMgr();
  ~CommMgr() override;
  CommMgr(const CommMgr&) = delete;
  CommMgr& operator=(const CommMgr&) = delete;

  // Requests.
  int QueueHeaders(std::uint32_t server, std::int32_t group, std::uint32_t startNumber);
  void QueueArticle(std::uint32_t servers, std::int32_t group, std::uint32_t articleId, bool add);
  void QueuePost(std::int32_t postNumber, std::int32_t outboxRef, std::uint32_t servers);
  void QueueSearch(std::int32_t group, std::int32_t id, int parts, const std::string& text,
                   const std::uint8_t missing[32]);
  // A group list of one server; since 0 for the whole list, else the time
  // from which new groups are wanted.
  void QueueGroupList(std::uint32_t server, std::uint32_t since);

  // Connect and Disconnect commands. scheduled: also queue the groups whose
  // header interval has passed (the Connect command does).
  void Connect(bool scheduled);
  void Connect() override { Connect(true); }
  void Disconnect();
  void ScanPostFiles(int mode);
  bool ConfirmStop(bool forDisconnect);
  bool HasWork(bool diskCheck) const;
  void SetIhaveMode(std::uint32_t server, bool on);
  void SetBarred(std::uint32_t mask) { barred = mask; }
  void RefreshDeactivated(int clear);
  void StartIfQueued();
  void Kick();
  // The "Tickle NNTP Comm Session" diagnostic: event 0..3 signals read,
  // write, connect, close; 4..8 the receive, send, connect, close and lookup
  // time-outs. false for a session number outside 1..slot count.
  bool Tickle(int number, int event, bool disableServer, bool disableAll);

  // CommLink.
  std::uint32_t UnavailableMask() override { return barred; }
  std::uint32_t ExcludedMask() override { return deactivated; }
  // Also forgets the server's broken-off responses: the user asked for it again.
  void MakeAvailable(std::uint32_t key) override;
  void ServerEdited(std::uint32_t key, bool useIhave) override { SetIhaveMode(key, useIhave); }
  void QueueHeaders(std::int32_t group, std::uint32_t key, std::int32_t after) override {
    QueueHeaders(key, group, static_cast<std::uint32_t>(after));
  }
  void QueueCatchUp(std::int32_t group, std::uint32_t key, std::int32_t) override {
    QueueHeaders(key, group, kCatchUpStart);
  }
  void QueueGroupList(std::uint32_t server) override { QueueGroupList(server, 0); }

  // State, for connection control, the headless run and tests.
  int RunState() const { return runState; }
  bool Connected() const { return connected; }
  std::uint32_t Barred() const { return barred; }
  // Servers waiting out a retry delay after a failed response.
  std::uint32_t Waiting() const { return waiting; }
  // Seconds before the next connection to a waiting server (0 none), and
  // its failed responses in a row.
  int RetryWait(std::uint32_t server) const;
  int FailedResponses(std::uint32_t server) const;
  std::uint32_t Deactivated() const { return deactivated; }
  bool PostsPending() const { return postsPending; }
  void SetPostsPending(bool on) { postsPending = on; }
  int SlotCount() const { return slotCount; }
  const CommSlot& Slot(int number) const { return sessionSlots[number - 1]; }
  NNTPSession* SessionOf(int number) const;
  int ServerSessions(std::uint32_t server) const;
  std::uint32_t HeaderSessionServer() const { return headerSessionServer; }
  // Nothing queued that a usable server could serve, and no slot in a task.
  bool Quiet() const;
  bool AnyQueued() const;
  const std::list<std::unique_ptr<HeaderBlock>>& HeaderQueue() const { return headerQueue; }
  const std::list<std::unique_ptr<ArticleBlock>>& ArticleQueue() const { return articleQueue; }
  const std::list<std::unique_ptr<PostBlock>>& PostQueue() const { return postQueue; }
  const std::list<std::unique_ptr<SearchBlock>>& SearchQueue() const { return searchQueue; }
  const GroupListRequest* GroupList() const { return groupList.get(); }
  // Frees every queue (the scheduled tasks are discarded).
  void FreeQueues();

protected:
  void OnMessage(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) override;

private:
  friend class NntpTasks;

  void CreateSlots();
  void CreateSessions();
  void DestroySessions();
  void AskToConnect(int kind);
  CommSlot* FindSlot(std::uint32_t servers);
  void ConnectSlot(CommSlot& slot);
  void ChooseWork(CommSlot& slot);
  void Requeue(CommSlot& slot, bool retry);
  bool SlotFailed(CommSlot& slot, bool closed);
  void AutoExit();
  void Notification(int code, std::uint32_t lparam);
  void Closed(CommSlot& slot, bool counted);
  void QueueGroupListBack(CommSlot& slot);
  void CountError(CommSlot& slot);
  // A response broke off (the connection went in the middle of it): the
  // server waits longer before its next connection, or is barred.
  void ResponseFailed(const CommSlot& slot);
  // A command's response came whole: the server's failures are forgotten.
  void ResponseDone(const CommSlot& slot);
  void RetryTick();
  void EndRetryWaits();
  void ReleaseServer(CommSlot& slot);
  void AssignServer(CommSlot& slot, std::uint32_t server);
  bool RecordAddress(CommSlot& slot);
  const SERVER* RecordOf(const CommSlot& slot) const;
  void ResetRow(const CommSlot& slot);

  // Session limits.
  int Limit(std::uint32_t server) const;
  bool HasRoom(std::uint32_t server);
  bool Usable(std::uint32_t server) const { return !((barred | deactivated) & server); }
  // Usable now: not barred, deactivated or waiting out a retry delay.
  std::uint32_t Connectable() const { return ~barred & ~deactivated & ~waiting; }

  // Queue helpers.
  void ReturnHeader(std::uint32_t server, std::int32_t group, std::uint32_t start);
  ArticleBlock::Entry* ArticleEntryOf(const CommSlot& slot, ArticleBlock** block = nullptr);
  void RemoveArticleEntry(ArticleBlock& block, ArticleBlock::Entry& entry);
  void ReleaseArticle(CommSlot& slot, bool retry);
  // The article sent ahead was never answered: back to the queue, for this server too.
  void ReleaseAhead(CommSlot& slot);
  // The first post the server should still take.
  PostBlock::Entry* NextPost(std::uint32_t server);
  // The slot's next article on its server: the first of the group it has
  // selected, else the first of any group (its group then).
  ArticleBlock::Entry* NextArticle(const CommSlot& slot, std::int32_t& group);
  PostBlock::Entry* PostEntryOf(const CommSlot& slot, PostBlock** block = nullptr);
  void ReleasePost(CommSlot& slot);
  void FinishPost(CommSlot& slot, bool report, int code, const std::string& line);
  SearchBlock* SearchOf(const CommSlot& slot);
  void RemoveSearch(SearchBlock* search);
  void PruneArticleBlocks();
  void PrunePostBlocks();
  bool TakeArticleWork(CommSlot& slot, std::uint32_t servers);
  bool TakePostWork(CommSlot& slot, std::uint32_t servers);
  bool OtherWorkWithRoom(std::uint32_t except);
  bool HeaderWorkWaitsFor(std::uint32_t server) const;

  int runState = kNever;
  bool connected = false;
  bool sessionsCreated = false;
  bool kicking = false;
  bool connectAsked = false;
  int connectAnswers[8] = {};
  bool postsPending = false;
  int slotCount = 0;
  int sessionCount[32] = {};
  int errorCount[32] = {};
  std::uint32_t headerSessionServer = 0;
  std::uint32_t waitingHeaderServers = 0;
  bool headerServerAtLimit = false;
  std::uint32_t barred = 0;
  std::uint32_t deactivated = 0;
  std::uint32_t waiting = 0;
  std::uint32_t pipelineRefused = 0;  // servers that refused a command sent ahead
  int failedResponses[32] = {};  // by server index
  int retryWait[32] = {};        // seconds left, by server index
  int retryTickId = 0;
  bool scanningPosts = false;
  std::vector<CommSlot> sessionSlots;

  std::unique_ptr<GroupListRequest> groupList;
  std::list<std::unique_ptr<HeaderBlock>> headerQueue;
  std::list<std::unique_ptr<ArticleBlock>> articleQueue;
  std::list<std::unique_ptr<PostBlock>> postQueue;
  std::list<std::unique_ptr<SearchBlock>> searchQueue;
  QueueMarker groupListMark, headerMark, articleMark, postMark, searchMark;

  std::vector<std::pair<int, std::uint32_t>> deferred;  // notifications held while scanning posts
  std::unique_ptr<NntpTasks> tasks;
};

// The manager of this process, or null.
CommMgr* TheCommMgr();
