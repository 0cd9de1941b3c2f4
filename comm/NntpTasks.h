#pragma once
#include <cstdint>
#include <string>

class CommMgr;
struct CommSlot;
struct SearchBlock;

// What the tasks hand to the article store of a group (through the group
// table). The article subsystem installs its implementation.
class ArticleSink {
public:
  virtual ~ArticleSink() = default;
  // Overview lines of one server in F<workFile>.TMP; expected = the count
  // the server reported for the group; from..to the numbers asked for
  // (lines outside them are dropped; to 0: any).
  virtual void ImportOverview(std::int32_t group, std::uint32_t server, std::uint32_t workFile, int xover,
                              std::uint32_t expected, std::uint32_t from, std::uint32_t to) = 0;
  // An article's body, complete in F<workFile>.TXT.
  virtual void BodyFetched(std::int32_t group, std::uint32_t articleId, std::uint32_t workFile,
                           std::uint32_t server, int verdict) = 0;
  virtual void BodyMissing(std::int32_t group, std::uint32_t articleId, std::uint32_t server) = 0;
  virtual void SetFlags(std::int32_t group, std::uint32_t articleId, std::uint32_t set, std::uint32_t clear) = 0;
  // A whole article fetched by number, in F<workFile>.TMP.
  virtual void ImportArticle(std::int32_t group, std::uint32_t workFile, std::uint32_t server) = 0;
  // The article's message-id (without brackets), byte and line counts;
  // false when the store does not hold it.
  virtual bool ArticleInfo(std::int32_t group, std::uint32_t articleId, std::string& messageId,
                           std::uint32_t& bytes, std::uint32_t& lines) = 0;
  // Work handed over and not yet finished (imports still running).
  virtual bool Busy() = 0;
};
void SetArticleSink(ArticleSink* sink);
ArticleSink* GetArticleSink();  // null when none is installed

// Where a received group list goes: the all-groups list, with the number of
// the F<n>.TXT file that holds the server's LIST or NEWGROUPS answer.
class GroupListSink {
public:
  virtual ~GroupListSink() = default;
  virtual void ImportServerList(std::uint32_t server, std::uint32_t fileNumber) = 0;
};
void SetGroupListSink(GroupListSink* sink);
GroupListSink* GetGroupListSink();

// The XOVER range of a header fetch: from 20 below the highest article
// already known (never below first) to last; false when nothing is new.
bool OverviewRange(std::uint32_t start, std::int32_t first, std::int32_t last, std::int32_t& from);
// A GROUP answer's numbers ("211 count first last group"), checked: false
// with the reason for an answer that does not parse or holds numbers no
// group can have (outside 1 to 2^31-1, the first above the last, a count
// above the range). An empty group may answer zeros.
struct GroupNumbers {
  std::int32_t count = 0, first = 0, last = 0;
};
bool ParseGroupAnswer(const char* line, GroupNumbers& out, std::string& reason);

// "NEWGROUPS YYMMDD HHMMSS" for a since-time, "LIST" without one.
std::string GroupListCommand(std::uint32_t since);

// The body-state flag and log text of a verdict (0 for a good body).
std::uint32_t VerdictFlag(int verdict);
const char* VerdictText(int verdict);

// The command sequences of every task: what a slot sends next when its
// session is ready, and what each response means.
class NntpTasks {
public:
  explicit NntpTasks(CommMgr& manager) : m(manager) {}

  void Dispatch(CommSlot& slot);
  // A response while logging in (steps 6 and 7).
  void LoginAnswer(CommSlot& slot);
  // Starts receiving the body the last command announced, with the next
  // article's command sent ahead when the slot's next work is that; false
  // when the work file could not be created (the slot's code is then 1).
  bool StartBody(CommSlot& slot);
  // An article's body could not be kept; nameTaken: only its number was
  // taken meanwhile, so it is fetched again under another.
  void BodyFileFailed(CommSlot& slot, bool nameTaken);
  void StartLookupSelf(CommSlot& slot);
  void SendQuit(CommSlot& slot);
  void StartPost(CommSlot& slot);
  void PostResult(CommSlot& slot);

private:
  void HeaderDispatch(CommSlot& slot);
  void HeaderReady(CommSlot& slot);
  void GroupAnswered(CommSlot& slot);
  void OverviewsReceived(CommSlot& slot);
  void DateAnswered(CommSlot& slot);
  void ListReceived(CommSlot& slot);

  void ArticleDispatch(CommSlot& slot);
  void ArticleReady(CommSlot& slot);
  std::string ClaimAhead(CommSlot& slot);
  void AwaitAhead(CommSlot& slot);
  void SendArticle(CommSlot& slot);
  void ArticleGroupAnswered(CommSlot& slot);
  void ArticleAnswered(CommSlot& slot);
  void CountFailure(CommSlot& slot);

  void SearchDispatch(CommSlot& slot);
  void SearchGroupAnswered(CommSlot& slot, SearchBlock& search);
  void ScanCandidates(CommSlot& slot, SearchBlock& search);
  void FetchNextHit(CommSlot& slot, SearchBlock& search);
  void CandidateAnswered(CommSlot& slot, SearchBlock& search);
  void EndSearch(CommSlot& slot, SearchBlock& search);

  bool Send(CommSlot& slot, const std::string& command, int step, bool log = true);
  void Ready(CommSlot& slot);

  CommMgr& m;
};
