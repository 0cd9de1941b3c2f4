/*
 * Walks each server connection through its work one answer at a time: a slot carries a step and a
 * task, Dispatch picks the handler for the step, and the handler sends the next command through
 * Send or takes new work through Ready. Slot 1 fetches group lists and overviews; the other slots
 * fetch articles, post, and search reserve servers for missing parts. The queues, server bits and
 * limits live in the manager `m`, and every claim made on a queue entry there has to be completed
 * or given back. Received bodies land in numbered work files that are handed to the sinks. A
 * handler that calls Send, Ready or SendQuit has passed control on and does nothing more to the
 * slot's task afterwards, except to set the status row's expected figures.
 */
#include "comm/NntpTasks.h"

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "articles/Article.h"
#include "articles/Subject.h"
#include "comm/CommManager.h"
#include "comm/ConnectionControl.h"
#include "comm/NntpSession.h"
#include "comm/NntpStatus.h"
#include "comm/OutboxLink.h"
#include "foundation/Config.h"
#include "foundation/FileIO.h"
#include "foundation/Panic.h"
#include "foundation/Utils.h"
#include "servers/GroupTable.h"
#include "servers/ServerTable.h"

namespace {

constexpr const char* kModule = "Nntptask";
// Both sinks are borrowed pointers that stay null until set, so each use tests them first.
ArticleSink* articleSink = nullptr;
GroupListSink* groupListSink = nullptr;

// Without a status keeper the line is dropped silently, so handlers may log at any time.
void LogRow(int number, const std::string& text, const char* label = nullptr) {
  if (NNTPStatus* status = StatusKeeper()) status->Log(number, text, label);
}

// Falls back to a relative "FILES" directory while no configuration exists.
std::string FilesDir() { return TheConfig() ? TheConfig()->FilesDirectory() : std::string("FILES"); }

// One number names a file through its whole life and the extension tells its state: TMP while it
// is received, TXT once it is complete, PST or OUT for a post.
std::string WorkFile(std::uint32_t number, const char* extension) {
  return MakeNumberedFileName(FilesDir(), static_cast<long>(number), extension, 'F');
}

// Null when there is no group table or the group is unknown; callers must test it before building
// a command. The pointer belongs to the group record.
const char* GroupName(std::int32_t group) {
  GROUP* g = TheGroups() ? TheGroups()->FindGroup(group) : nullptr;
  return g ? g->Name : nullptr;
}

// The bitmap runs from the highest bit down: part 10 is byte 1, mask 0x80 >> 2 = 0x20. Parts
// outside 0 to 255 count as not missing, which keeps a part number read from a subject inside the
// 32 bytes.
bool PartMissing(const SearchBlock& s, int part) {
  return part >= 0 && part < 256 && (s.missing[part / 8] & (0x80 >> (part % 8)));
}

}  // namespace

void SetArticleSink(ArticleSink* sink) { articleSink = sink; }
ArticleSink* GetArticleSink() { return articleSink; }
void SetGroupListSink(GroupListSink* sink) { groupListSink = sink; }
GroupListSink* GetGroupListSink() { return groupListSink; }

// Decides whether a group has anything to fetch beyond `start` and sets `from` only when it
// returns true. With start equal to or above last there is nothing new.
bool OverviewRange(std::uint32_t start, std::int32_t first, std::int32_t last, std::int32_t& from) {
  // first == last is a group of one article, which is fetched like any other.
  if (first > last || !(start < static_cast<std::uint32_t>(last)) || last < 0) return false;
  // Goes back 20 numbers to overlap what was seen before: start 100 with articles 1 to 150 gives
  // 80. A start of 20 or less would go below zero, so it becomes 0 and is then raised to the first
  // article.
  std::int64_t f = start <= 20 ? 0 : static_cast<std::int64_t>(start) - 20;
  if (f < first) f = first;
  from = static_cast<std::int32_t>(f);
  return true;
}

// Reads status, count, first and last from a GROUP answer such as "211 5 10 20 name". The status
// is parsed but not judged, so callers check for 211 themselves. `out` is written only on success
// and `reason` only on failure.
bool ParseGroupAnswer(const char* line, GroupNumbers& out, std::string& reason) {
  long long n[4];
  const char* p = line;
  for (long long& v : n) {
    while (*p == ' ') ++p;
    char* end = nullptr;
    errno = 0;
    v = std::strtoll(p, &end, 10);
    // Refuses a missing number, one too large for long long, and one with other characters stuck
    // to it, such as "12x".
    if (end == p || errno == ERANGE || (*end && *end != ' ' && *end != '\r' && *end != '\n')) {
      reason = "unreadable";
      return false;
    }
    p = end;
  }
  // The values are bounded to 31 bits while still 64 bits wide, so the subtraction below cannot
  // overflow and the narrowing to int32 loses nothing.
  const long long count = n[1], first = n[2], last = n[3], top = 0x7FFFFFFFLL;
  if (count < 0 || first < 0 || last < 0 || count > top || first > top || last > top) {
    reason = "article numbers outside 1 to 2147483647";
  } else if (count > 0 && (first < 1 || first > last)) {
    reason = "the first article above the last";
  } else if (count > 0 && count > last - first + 1) {
    reason = "more articles than the range holds";
  } else {
    out = {static_cast<std::int32_t>(count), static_cast<std::int32_t>(first), static_cast<std::int32_t>(last)};
    return true;
  }
  return false;
}

// A zero time asks for the full list, otherwise only for groups created since then. 2 March 2024,
// 05:06:07 becomes "NEWGROUPS 240302 050607"; the month in LocalTime counts from 0, hence the + 1.
std::string GroupListCommand(std::uint32_t since) {
  if (!since) return "LIST";
  LocalTime t = *LocalParts(since);
  char text[48];
  std::snprintf(text, sizeof text, "NEWGROUPS %02d%02d%02d %02d%02d%02d", t.year % 100, t.month + 1, t.day, t.hour,
                t.minute, t.second);
  return text;
}

// Turns the result of NNTPStatus::Verdict into the article flag to store; 0 means there is nothing
// to mark.
std::uint32_t VerdictFlag(int verdict) {
  switch (verdict) {
    case 1: return ART_LENGTH_WRONG;
    case 2: return ART_LENGTH_WRONG2;
    case -2: return ART_INCOMPLETE;
    case -1: return ART_NO_BODY;
    default: return 0;
  }
}

// Null for exactly those verdicts where VerdictFlag gives 0, so test the flag before making a
// string of the text.
const char* VerdictText(int verdict) {
  switch (verdict) {
    case 1:
    case 2: return "Article length is wrong";
    case -2: return "Saved Article is incomplete";
    case -1: return "Article has no body";
    default: return nullptr;
  }
}

// ---- common

bool NntpTasks::Send(CommSlot& slot, const std::string& command, int step, bool log) {
  // The step is in place before the command goes out, so anything that looks at the slot during
  // SendCommand or Disconnect already sees the new one. After false the connection has been ended
  // and the caller must not wait for an answer.
  slot.step = step;
  if (slot.session->SendCommand(command.c_str(), log ? 1 : 0) == 0) return true;
  slot.session->Disconnect();
  return false;
}

// Ends the current task and looks for the next. The old task is forgotten here, so results must be
// stored and queue entries released before the call.
void NntpTasks::Ready(CommSlot& slot) {
  slot.step = CommSlot::kReady;
  slot.task = CommSlot::kNone;
  slot.bodyExpected = false;
  // With a command already sent ahead, the next response belongs to that article; sending anything
  // new now would pair answers with the wrong commands.
  if (slot.ahead) return AwaitAhead(slot);
  Dispatch(slot);
}

void NntpTasks::SendQuit(CommSlot& slot) {
  // These two tasks outlive the connection. A search, for one, is picked up again by
  // ArticleDispatch once the slot is off, to go on with another server.
  if (slot.task != CommSlot::kGiveWay && slot.task != CommSlot::kSearch) slot.task = CommSlot::kNone;
  Send(slot, "QUIT", CommSlot::kQuitting);
}

// Prepares the file for a body that is about to arrive. On false no file was opened, any claim
// made ahead is undone, and the code of 1 makes the answer handlers treat it as no body.
bool NntpTasks::StartBody(CommSlot& slot) {
  CConfig* config = TheConfig();
  // The counter is saved when the run ends: a number is only taken when no
  // work file of it exists, so a counter lost in a crash reuses nothing.
  const long number = config ? config->AllocateFileNumberUnsaved() : 0;
  // An article's body takes the name the store keeps it under as soon as it
  // is complete, on the receiving thread: the store finds it there.
  const std::uint32_t file = static_cast<std::uint32_t>(number);
  const bool article = slot.step == CommSlot::kArticleAsked;
  // Stays empty for overviews, lists and search hits: their handlers look for the file under its
  // TMP name.
  const std::string complete = article ? WorkFile(file, "TXT") : std::string();
  // The next article is asked for while this body comes, so the connection
  // does not wait a turn of the event loop between the two.
  const std::string ahead = article && number > 0 ? ClaimAhead(slot) : std::string();
  if (number <= 0 || slot.session->ReceiveToFile(WorkFile(file, "TMP"), complete, ahead) != 0) {
    m.ReleaseAhead(slot);
    slot.code = 1;
    slot.bodyExpected = false;
    return false;
  }
  // If the session holds no command ahead, the claim goes back to the queue. Otherwise Ready would
  // wait for an answer to a command that was never sent.
  if (!slot.session->CommandAhead()) m.ReleaseAhead(slot);
  slot.workFile = static_cast<std::uint32_t>(number);
  slot.bodyExpected = false;
  if (NNTPStatus* status = StatusKeeper()) status->SetFile(slot.number, static_cast<int>(number));
  return true;
}

// The next article of the same group, claimed for the slot, and its
// command; none when the slot's next work would be anything else (a post,
// another group, a quit over the server's limit) or the server refused a
// command sent ahead.
std::string NntpTasks::ClaimAhead(CommSlot& slot) {
  const std::uint32_t server = slot.server;
  // Mirrors the choices ArticleReady would make after this body: over the limit it would quit, and
  // a waiting post would go first. In either case an article must not be claimed.
  if (slot.task != CommSlot::kArticle || slot.ahead || (m.pipelineRefused & server) ||
      m.ServerSessions(server) > m.Limit(server) || m.NextPost(server))
    return {};
  std::int32_t group = 0;
  ArticleBlock::Entry* next = m.NextArticle(slot, group);
  // The article must be in the group already selected, and in the slot's own, since AwaitAhead
  // leaves slot.item as it is.
  if (!next || group != slot.currentGroup || group != slot.item) return {};
  std::string id;
  std::uint32_t bytes = 0, lines = 0;
  if (!articleSink || !articleSink->ArticleInfo(group, next->articleId, id, bytes, lines)) return {};
  // Nothing is marked until all checks have passed, so an early return leaves the queue untouched.
  // The entry is claimed just as in ArticleReady: this server's bit goes out and the slot's number
  // goes in.
  next->servers &= ~server;
  next->slot = slot.number;
  slot.ahead = next->articleId;
  slot.aheadBytes = bytes;
  slot.aheadLines = lines;
  return "ARTICLE <" + id + ">";
}

// The article whose command went ahead is the slot's task now: its answer
// is the session's next response.
void NntpTasks::AwaitAhead(CommSlot& slot) {
  // Puts back the task and body expectation that Ready has just cleared. Zeroing `ahead` allows
  // the next claim, and `sentAhead` lets ArticleAnswered tell a refused early command from a
  // missing article.
  slot.task = CommSlot::kArticle;
  slot.position = static_cast<std::int32_t>(slot.ahead);
  slot.ahead = 0;
  slot.sentAhead = true;
  slot.step = CommSlot::kArticleAhead;
  slot.bodyExpected = true;
  slot.code = 0;
  if (NNTPStatus* status = StatusKeeper()) status->SetExpected(slot.number, slot.aheadBytes, slot.aheadLines);
}

// Gives the article back when its file could not be written. With the name already taken, the
// configuration also forgets its file numbers.
void NntpTasks::BodyFileFailed(CommSlot& slot, bool nameTaken) {
  m.ResetRow(slot);
  if (nameTaken)
    if (CConfig* config = TheConfig()) config->ForgetFileNumbers();
  // Must come before Ready, which can overwrite the slot's position with the article sent ahead.
  m.ReleaseArticle(slot, nameTaken);
  slot.workFile = 0;
  Ready(slot);
}

void NntpTasks::StartLookupSelf(CommSlot& slot) {
  if (NNTPStatus* status = StatusKeeper()) status->StartRow(slot.number, 0, "lookup self");
  // While this state lasts, Dispatch returns early for every slot, so no other connection starts
  // work.
  m.runState = CommMgr::kLookingUp;
  slot.task = CommSlot::kLookupSelf;
  slot.step = CommSlot::kLookupStarted;
  char name[80] = {};
  if (slot.session->LookupSelf(name, sizeof name, nullptr) == 1 && TheConfig()) TheConfig()->SetLocalHost(name, 0);
  slot.step = CommSlot::kLookupReturned;
}

// Handles the answers to the login commands: 381 asks for the password, 281 accepts the login, and
// anything else ends the connection.
void NntpTasks::LoginAnswer(CommSlot& slot) {
  const SERVER* record = m.RecordOf(slot);
  if (slot.step == CommSlot::kUserSent && slot.code == 381 && record) {
    std::string command = std::string("AUTHINFO PASS ") + record->Password;
    // Sent with logging off so that the password does not reach the session log; the local copy is
    // overwritten right after.
    Send(slot, command, CommSlot::kPasswordSent, false);
    std::fill(command.begin(), command.end(), '\0');
    return;
  }
  if (slot.code == 281) {
    slot.step = CommSlot::kLoggedIn;
    slot.step = CommSlot::kReady;
    Dispatch(slot);
    return;
  }
  // The slot's work goes back to the queue before the server is barred. Reserve servers are not
  // barred here, because their keys are not bits of the ordinary server set.
  m.Requeue(slot, true);
  if (slot.server && !IsReserveKey(slot.server)) m.barred |= slot.server;
  SendQuit(slot);
}

// ---- dispatching

void NntpTasks::Dispatch(CommSlot& slot) {
  if (!LineUp()) return;
  if (m.runState == CommMgr::kLookingUp) return;
  if (m.runState == CommMgr::kConnectRequested && slot.step == CommSlot::kOff && m.connected) {
    StartLookupSelf(slot);
    return;
  }
  // An idle connection kept open becomes ready again, so that it looks for new work instead of
  // ignoring the call.
  if (slot.step == CommSlot::kKeptOpen) {
    slot.step = CommSlot::kReady;
    if (slot.task == CommSlot::kKicked) slot.task = CommSlot::kNone;
  }
  if (slot.number == 1)
    HeaderDispatch(slot);
  else
    ArticleDispatch(slot);
}

// ---- headers and group lists (slot 1)

void NntpTasks::HeaderDispatch(CommSlot& slot) {
  switch (slot.step) {
    case CommSlot::kOff:
      if (m.connected) m.ChooseWork(slot);
      break;
    case CommSlot::kReady:
      HeaderReady(slot);
      break;
    case CommSlot::kDateAsked:
      DateAnswered(slot);
      break;
    case CommSlot::kListAsked:
      ListReceived(slot);
      break;
    case CommSlot::kGroupSelected:
      GroupAnswered(slot);
      break;
    case CommSlot::kOverviewAsked:
      OverviewsReceived(slot);
      break;
    default:
      break;
  }
}

// Chooses the next work in a fixed order: the group list first, then queued headers for this
// server, and only then whether to quit or stay connected.
void NntpTasks::HeaderReady(CommSlot& slot) {
  const std::uint32_t server = slot.server;
  bool freed = false;
  bool elsewhere = false;
  // On a full disk no new request is taken; control drops to the closing choices below.
  if (!(StatusKeeper() && StatusKeeper()->DiskFull())) {
    if (m.groupList && (m.groupList->servers & server)) {
      // Clearing the bit first means this server is asked once per request. The time of its last
      // list travels in slot.position until DateAnswered builds the list command.
      m.groupList->servers &= ~server;
      const int index = KeySlot(server);
      slot.task = CommSlot::kGroupList;
      slot.position = index >= 0 ? static_cast<std::int32_t>(m.groupList->since[index]) : 0;
      if (!m.groupList->servers) m.groupList.reset();
      Send(slot, "DATE", CommSlot::kDateAsked);
      return;
    }
    for (auto it = m.headerQueue.begin(); it != m.headerQueue.end();) {
      HeaderBlock& block = **it;
      if (block.server == server) {
        for (int i = 0; i < block.added; ++i) {
          auto& e = block.entries[i];
          if (!e.group) continue;
          // Copied out because erasing the block below destroys the entry `e` refers to. An entry
          // with group 0 has been taken.
          const std::int32_t group = e.group;
          const std::uint32_t start = e.start;
          e.group = 0;
          bool empty = std::none_of(block.entries, block.entries + block.added,
                                    [](const HeaderBlock::Entry& x) { return x.group != 0; });
          if (empty) m.headerQueue.erase(it);
          const char* name = GroupName(group);
          // The group no longer exists; its entry is already cleared, so calling again moves on to
          // the next one and comes to an end.
          if (!name) return HeaderReady(slot);
          slot.task = CommSlot::kHeaders;
          slot.item = group;
          slot.position = static_cast<std::int32_t>(start);
          Send(slot, std::string("GROUP ") + name, CommSlot::kGroupSelected);
          return;
        }
        // Reached when each entry of the block was already taken.
        it = m.headerQueue.erase(it);
        freed = true;
        continue;
      }
      if (m.waiting & block.server) {
        // Its retry delay runs; its end kicks the slots.
      } else if (m.Usable(block.server) &&
                 (!(block.flags & 0x80000000u) || m.ServerSessions(block.server) < m.Limit(block.server)))
        elsewhere = true;
      else
        m.waitingHeaderServers |= block.server;
      ++it;
    }
  }
  if (freed && !m.HasWork(false)) LogRow(1, "HEADERS LIST requests complete");
  const bool limits = (slot.flags & CommSlot::kLimitsSessions) != 0;
  // A server at its limit is needed for header work, so this connection gives way, whatever else
  // is waiting.
  if (m.headerServerAtLimit) {
    m.headerServerAtLimit = false;
    slot.task = CommSlot::kGiveWay;
    SendQuit(slot);
  } else if (elsewhere || (limits && m.ServerSessions(server) >= m.Limit(server))) {
    SendQuit(slot);
  } else {
    // Nothing to do for now: the connection stays open, and a later Dispatch turns this step back
    // into ready.
    slot.step = CommSlot::kKeptOpen;
    slot.task = CommSlot::kNone;
  }
}

// Sorts the answer to GROUP into four cases: a status GROUP cannot have, a refusal, an unreadable
// 211, and a usable range. Only a refusal or a range with nothing new records a check here;
// otherwise the overviews are fetched or the group is left alone.
void NntpTasks::GroupAnswered(CommSlot& slot) {
  const std::int32_t group = slot.item;
  const std::uint32_t server = slot.server;
  CGroups* groups = TheGroups();
  if (slot.code != 211 && (slot.code < 400 || slot.code > 599)) {
    // Not an answer GROUP can have: nothing is recorded for the group.
    LogRow(1, "Unable to decode group response (no GROUP answer has this status): " +
                  std::string(slot.session->Line()).substr(0, 120));
    return Ready(slot);
  }
  if (slot.code != 211) {
    m.ResponseDone(slot);
    // Zeros record that the server was asked and gave no articles for the group.
    if (groups) groups->RecordGroupCheck(group, server, 0, 0);
    return Ready(slot);
  }
  GroupNumbers numbers;
  std::string why;
  if (!ParseGroupAnswer(slot.session->Line(), numbers, why)) {
    // Nothing is asked or recorded for the group on this server.
    LogRow(1, "Unable to decode group response (" + why + "): " + std::string(slot.session->Line()).substr(0, 120));
    return Ready(slot);
  }
  const long count = numbers.count, last = numbers.last;
  std::int32_t from = 0;
  if (OverviewRange(static_cast<std::uint32_t>(slot.position), numbers.first, numbers.last, from)) {
    char command[48];
    std::snprintf(command, sizeof command, "XOVER %ld-%ld", static_cast<long>(from), last);
    // The count and the asked range are kept on the slot because OverviewsReceived passes them to
    // the import, after the answer line is gone.
    slot.expected = static_cast<std::uint32_t>(count);
    slot.overviewFrom = static_cast<std::uint32_t>(from);
    slot.overviewTo = static_cast<std::uint32_t>(last);
    slot.bodyExpected = true;
    if (Send(slot, command, CommSlot::kOverviewAsked))
      if (NNTPStatus* status = StatusKeeper())
        status->SetExpected(slot.number, 0, static_cast<std::uint32_t>(std::min<long>(count, last - from)));
    return;
  }
  m.ResponseDone(slot);
  // Nothing new to fetch, but the group's latest numbers are still recorded.
  if (groups) groups->RecordGroupCheck(group, server, static_cast<std::int32_t>(last), static_cast<std::int32_t>(count));
  Ready(slot);
}

void NntpTasks::OverviewsReceived(CommSlot& slot) {
  // Code 0 together with a work file means that a body arrived. The sink then has the file;
  // without a sink it is deleted here, as nobody else would.
  if (slot.code == 0 && slot.workFile) {
    if (articleSink) {
      articleSink->ImportOverview(slot.item, slot.server, slot.workFile, 1, slot.expected, slot.overviewFrom,
                                  slot.overviewTo);
    } else {
      DeleteFileIfPresent(WorkFile(slot.workFile, "TMP"));
    }
  }
  slot.workFile = 0;
  if (m.headerQueue.empty()) LogRow(1, "HEADERS LIST requests complete");
  Ready(slot);
}

void NntpTasks::DateAnswered(CommSlot& slot) {
  // Only a 1xx answer carries a date, such as 111. On any other answer the list is still asked for
  // and the server time stays as it was.
  if (slot.code / 100 == 1) slot.serverTime = static_cast<int>(ParseServerDate(slot.session->Line()));
  slot.bodyExpected = true;
  if (Send(slot, GroupListCommand(static_cast<std::uint32_t>(slot.position)), CommSlot::kListAsked))
    if (NNTPStatus* status = StatusKeeper()) status->SetExpected(slot.number, 0, 0);
}

void NntpTasks::ListReceived(CommSlot& slot) {
  if (slot.code == 0 && slot.workFile) {
    // The all-groups import reads the list under the TXT name.
    const std::string received = WorkFile(slot.workFile, "TMP");
    const std::string text = WorkFile(slot.workFile, "TXT");
    // A leftover file of the same number would block the move, which succeeds only onto a free
    // name.
    DeleteFileIfPresent(text);
    if (MoveFileIfFree(received, text) && groupListSink)
      groupListSink->ImportServerList(slot.server, slot.workFile);
  }
  slot.workFile = 0;
  slot.step = CommSlot::kReady;
  slot.task = CommSlot::kNone;
  if (!m.groupList) LogRow(1, "NEW GROUPS request complete");
  Dispatch(slot);
}

// ---- articles, posts and searches (slots 2 to n)

void NntpTasks::ArticleDispatch(CommSlot& slot) {
  switch (slot.step) {
    case CommSlot::kOff:
      // A search slot that has gone off moves to its next reserve server rather than to ordinary
      // work.
      if (slot.task == CommSlot::kSearch) return SearchDispatch(slot);
      if (m.connected) m.ChooseWork(slot);
      break;
    case CommSlot::kReady:
      ArticleReady(slot);
      break;
    case CommSlot::kArticleGroup:
      ArticleGroupAnswered(slot);
      break;
    case CommSlot::kArticleAsked:
      ArticleAnswered(slot);
      break;
    case CommSlot::kPosting:
      PostResult(slot);
      break;
    case CommSlot::kSearchGroup:
    case CommSlot::kSearchCandidates:
    case CommSlot::kSearchArticle:
      // The search can have been removed while its answer was under way; then the connection has
      // no purpose and quits.
      if (SearchBlock* search = m.SearchOf(slot)) {
        if (slot.step == CommSlot::kSearchGroup) SearchGroupAnswered(slot, *search);
        else if (slot.step == CommSlot::kSearchCandidates) {
          if (slot.code == 0 && slot.workFile) {
            // The result file now belongs to the search, so it is kept between batches of hits.
            // Clearing the slot's number leaves one owner.
            search->resultFile = slot.workFile;
            search->examined = 0;
            slot.workFile = 0;
            ScanCandidates(slot, *search);
          } else {
            if (slot.code == 502) search->refused = true;
            SendQuit(slot);
          }
        } else {
          CandidateAnswered(slot, *search);
        }
      } else {
        SendQuit(slot);
      }
      break;
    default:
      break;
  }
}

// Serves a task the slot already carries, then posts, then articles. With none of these it gives
// way to header work, quits for work on other servers, or stays open.
void NntpTasks::ArticleReady(CommSlot& slot) {
  const std::uint32_t server = slot.server;
  if (m.ServerSessions(server) > m.Limit(server)) {
    slot.task = CommSlot::kNone;
    return SendQuit(slot);
  }
  switch (slot.task) {
    case CommSlot::kArticle:
      return SendArticle(slot);
    case CommSlot::kPost:
      return StartPost(slot);
    case CommSlot::kSearch: {
      SearchBlock* search = m.SearchOf(slot);
      if (!search || search->groupName.empty()) return SendQuit(slot);
      slot.code = 0;
      Send(slot, "GROUP " + search->groupName, CommSlot::kSearchGroup);
      return;
    }
    default:
      break;
  }
  slot.task = CommSlot::kNone;
  if (PostBlock::Entry* e = m.NextPost(server)) {
    // Marked before sending, so the same post is not offered to this server a second time.
    e->done |= server;
    slot.task = CommSlot::kPost;
    slot.item = e->outboxRef;
    slot.postNumber = e->postNumber;
    slot.workFile = static_cast<std::uint32_t>(e->postNumber);
    return StartPost(slot);
  }
  std::int32_t chosenGroup = 0;
  if (ArticleBlock::Entry* chosen = m.NextArticle(slot, chosenGroup)) {
    // The claim: this server's bit goes out and the slot's number goes in. Other slots can then
    // see that the article is being fetched.
    chosen->servers &= ~server;
    chosen->slot = slot.number;
    slot.task = CommSlot::kArticle;
    slot.item = chosenGroup;
    slot.position = static_cast<std::int32_t>(chosen->articleId);
    if (chosenGroup == slot.currentGroup) return SendArticle(slot);
    // Set before the server has agreed; ArticleGroupAnswered puts it back to 0 on a refusal. While
    // the group stays the same, the GROUP command is left out.
    slot.currentGroup = chosenGroup;
    const char* name = GroupName(chosenGroup);
    Send(slot, std::string("GROUP ") + (name ? name : ""), CommSlot::kArticleGroup);
    return;
  }
  if (m.HeaderWorkWaitsFor(server)) {
    slot.task = CommSlot::kGiveWay;
    return SendQuit(slot);
  }
  if (m.OtherWorkWithRoom(server)) return SendQuit(slot);
  slot.step = CommSlot::kKeptOpen;
  slot.task = CommSlot::kNone;
}

void NntpTasks::SendArticle(CommSlot& slot) {
  std::string id;
  std::uint32_t bytes = 0, lines = 0;
  if (!articleSink ||
      !articleSink->ArticleInfo(slot.item, static_cast<std::uint32_t>(slot.position), id, bytes, lines)) {
    // The store does not know the article. Its queue entry must go, or Ready would choose the same
    // one again.
    Panic(kModule, __LINE__, PanicWarning, 20018, 3, slot.number, slot.item, slot.position);
    ArticleBlock* block = nullptr;
    if (ArticleBlock::Entry* e = m.ArticleEntryOf(slot, &block)) m.RemoveArticleEntry(*block, *e);
    return Ready(slot);
  }
  slot.bodyExpected = true;
  slot.code = 0;
  slot.sentAhead = false;
  if (Send(slot, "ARTICLE <" + id + ">", CommSlot::kArticleAsked))
    if (NNTPStatus* status = StatusKeeper()) status->SetExpected(slot.number, bytes, lines);
}

void NntpTasks::ArticleGroupAnswered(CommSlot& slot) {
  if (slot.code == 211) return SendArticle(slot);
  m.ResponseDone(slot);
  // The server does not carry the group: none of its articles come from it.
  const std::int32_t group = slot.item;
  const std::uint32_t server = slot.server;
  ArticleBlock* mine = nullptr;
  if (ArticleBlock::Entry* e = m.ArticleEntryOf(slot, &mine))
    if (articleSink) articleSink->BodyMissing(group, e->articleId, server);
  for (auto& block : m.articleQueue) {
    if (block->group != group) continue;
    for (auto& e : block->entries) {
      if (!e.articleId) continue;
      e.servers &= ~server;
      // Only this slot's claim is lifted. An entry another slot is fetching stays even with no
      // servers left, since that slot still needs it.
      if (e.slot == slot.number) e.slot = 0;
      if (!e.servers && !e.slot) {
        // Keep the block's used and free counts in step with its cleared entries.
        e = {0, 0, 0};
        --block->count;
        ++block->free;
      }
    }
  }
  // Done after the loop, because removing blocks would disturb the walk over the queue.
  m.PruneArticleBlocks();
  slot.currentGroup = 0;
  Ready(slot);
}

// Counts articles that went wrong; the sixth without a good one between them restarts the
// connection. An article with verdict 0 sets the count back to 0.
void NntpTasks::CountFailure(CommSlot& slot) {
  if (++slot.failures >= 6) {
    slot.failures = 0;
    LogRow(slot.number, "Server being restarted", "expire");
    slot.task = CommSlot::kNone;
    if (slot.ahead) {
      // The answer to the command sent ahead is still to come: no QUIT can
      // follow it in step, so the connection ends here.
      m.ReleaseAhead(slot);
      slot.step = CommSlot::kQuitting;
      slot.session->Disconnect();
      return;
    }
    SendQuit(slot);
    return;
  }
  Ready(slot);
}

// Settles one article: stored, given back for another try, or struck off for this server. The
// entry can be null when the queue no longer holds it, so each use is tested.
void NntpTasks::ArticleAnswered(CommSlot& slot) {
  ArticleBlock* block = nullptr;
  ArticleBlock::Entry* entry = m.ArticleEntryOf(slot, &block);
  const std::int32_t group = slot.item;
  const std::uint32_t id = static_cast<std::uint32_t>(slot.position);
  if (slot.code == 0 && slot.workFile) {
    // The body already has its TXT name, which StartBody asked for on completion; the check must
    // look there.
    const int verdict = StatusKeeper() ? StatusKeeper()->Verdict(slot.number, "TXT") : 0;
    if (const std::uint32_t flag = VerdictFlag(verdict)) {
      if (articleSink) articleSink->SetFlags(group, id, flag, 0);
      LogRow(slot.number, VerdictText(verdict));
    }
    if (articleSink) articleSink->BodyFetched(group, id, slot.workFile, slot.server, verdict);
    slot.workFile = 0;
    // Even a body of the wrong length leaves the queue. It is stored with its flag and counted as
    // a failure, not fetched again.
    if (entry) m.RemoveArticleEntry(*block, *entry);
    if (verdict == 0) {
      slot.failures = 0;
      return Ready(slot);
    }
    return CountFailure(slot);
  }
  const SERVER* record = m.RecordOf(slot);
  // A server known to limit connection time uses 503 to end the session, not to refuse the
  // article. The article goes back with this server still allowed, and no failure is counted.
  if (slot.code == 503 && record && (record->Flags & kServerLimitsTime)) {
    if (entry) {
      entry->slot = 0;
      entry->servers |= slot.server;
    }
    LogRow(slot.number, "Server quit - restarting", "restart");
    m.ReleaseAhead(slot);
    slot.task = CommSlot::kNone;
    slot.step = CommSlot::kQuitting;
    slot.session->Disconnect();
    return;
  }
  if (slot.sentAhead && slot.code / 100 == 5 && entry) {
    // A refusal of a command sent ahead says nothing of the article: it is
    // asked for again, and this server is asked one command at a time.
    m.pipelineRefused |= slot.server;
    LogRow(slot.number, "Command sent ahead refused: the server is asked one command at a time", "ahead");
    entry->slot = 0;
    entry->servers |= slot.server;
    return Ready(slot);
  }
  if (entry) {
    entry->servers &= ~slot.server;
    entry->slot = 0;
    // With no server left to ask, the entry is finished; otherwise it waits for a slot on another
    // server.
    if (!entry->servers) m.RemoveArticleEntry(*block, *entry);
  }
  // Not a refusal by the server, for example the 1 that StartBody sets when it cannot open a file.
  // So the article is not reported missing and no failure is counted.
  if (slot.code <= 200) return Ready(slot);
  m.ResponseDone(slot);
  if (articleSink) articleSink->BodyMissing(group, id, slot.server);
  CountFailure(slot);
}

// ---- posting

void NntpTasks::StartPost(CommSlot& slot) {
  // The PST file is preferred, and OUT is used when there is none.
  std::string path = WorkFile(static_cast<std::uint32_t>(slot.postNumber), "PST");
  if (!FileExists(path)) path = WorkFile(static_cast<std::uint32_t>(slot.postNumber), "OUT");
  if (slot.session->PostFile(path) != 0) {
    slot.code = 1;
    // A post that could not be started is finished with code 1, so it does not stay pending.
    m.FinishPost(slot, true, 1, std::string());
    return Ready(slot);
  }
  slot.step = CommSlot::kPosting;
  if (NNTPStatus* status = StatusKeeper()) {
    status->SetFile(slot.number, slot.postNumber);
    status->SetExpected(slot.number, 0, 0);
  }
}

void NntpTasks::PostResult(CommSlot& slot) {
  m.FinishPost(slot, true, slot.code, slot.session->Line());
  Ready(slot);
}

// ---- searching reserve servers for missing parts

void NntpTasks::SearchDispatch(CommSlot& slot) {
  SearchBlock* search = m.SearchOf(slot);
  if (!search) {
    slot.task = CommSlot::kNone;
    return m.ChooseWork(slot);
  }
  // The extra byte is needed when parts is a multiple of 8: with 8 parts, part 8 is the first bit
  // of byte 1, so (8 + 7) / 8 + 1 = 2 bytes are checked. The cap of 32 is the size of the bitmap.
  const int bytes = std::min((search->parts + 7) / 8 + 1, 32);
  const bool anyMissing = std::any_of(search->missing, search->missing + bytes, [](std::uint8_t b) { return b; });
  if (anyMissing) {
    // The server just searched is given up before another reserve server is requested. If
    // ConnectSlot leaves slot.server at 0, none was found and the search ends.
    m.ReleaseServer(slot);
    slot.server = kAnyReserveKey;
    m.ConnectSlot(slot);
    if (slot.server) return;
  }
  EndSearch(slot, *search);
}

void NntpTasks::EndSearch(CommSlot& slot, SearchBlock& search) {
  int missing = 0;
  for (int part = 1; part <= search.parts; ++part)
    if (PartMissing(search, part)) ++missing;
  if (missing) {
    char text[64];
    std::snprintf(text, sizeof text, "Search completed - %d parts not found", missing);
    LogRow(slot.number, text);
  } else {
    LogRow(slot.number, "Search completed - all parts found");
  }
  if (search.resultFile) DeleteFileIfPresent(WorkFile(search.resultFile, "TMP"));
  // `search` is gone after this call, so the count, the log line and the file deletion come first.
  m.RemoveSearch(&search);
  slot.task = CommSlot::kNone;
  slot.server = 0;
  slot.reserveRecord.reset();
  if (m.connected) m.ChooseWork(slot);
}

// Asks for the candidate lines of the whole group. Each failure quits with the search task kept,
// so SearchDispatch can try the next reserve server.
void NntpTasks::SearchGroupAnswered(CommSlot& slot, SearchBlock& search) {
  if (slot.code != 211) return SendQuit(slot);
  GroupNumbers numbers;
  std::string why;
  if (!ParseGroupAnswer(slot.session->Line(), numbers, why)) {
    LogRow(slot.number,
           "Unable to decode group response (" + why + "): " + std::string(slot.session->Line()).substr(0, 120));
    return SendQuit(slot);
  }
  if (numbers.count == 0) return SendQuit(slot);  // nothing there to search
  const long first = numbers.first, last = numbers.last;
  // Kept so that ScanCandidates can reject lines numbered outside what the server announced.
  search.first = numbers.first;
  search.last = numbers.last;
  search.outside = 0;
  const SERVER* record = m.RecordOf(slot);
  // XPAT lets the server filter by subject; without it the whole overview is fetched and filtered
  // here.
  search.useXpat = record && (record->Flags & kServerXpat);
  char command[600];
  if (search.useXpat)
    std::snprintf(command, sizeof command, "XPAT subject %ld-%ld %s", first, last, search.text.c_str());
  else
    std::snprintf(command, sizeof command, "XOVER %ld-%ld", first, last);
  slot.bodyExpected = true;
  if (Send(slot, command, CommSlot::kSearchCandidates))
    if (NNTPStatus* status = StatusKeeper())
      status->SetExpected(slot.number, 0, static_cast<std::uint32_t>(std::max(0L, last - first)));
}

// Reads the result file in batches: collects matches until the hit table is full, fetches them,
// and is called again by CandidateAnswered to go on. `examined` remembers how many lines are done,
// as the file is opened afresh each time.
void NntpTasks::ScanCandidates(CommSlot& slot, SearchBlock& search) {
  search.hitCount = search.hitNext = 0;
  CFileIO file;
  const std::string path = WorkFile(search.resultFile, "TMP");
  // Stays true when the file cannot be opened, so the search drops it and quits this server
  // instead of trying again.
  bool atEnd = true;
  if (file.Open(path, ReadShared) == 0) {
    char line[1025];
    int seen = 0;
    atEnd = false;
    for (;;) {
      if (!file.ReadLine(line, sizeof line, 1) || std::strcmp(line, ".") == 0) {
        atEnd = true;
        break;
      }
      if (seen++ < search.examined) continue;
      ++search.examined;
      const char* subject = nullptr;
      std::uint32_t bytes = 0, lines = 0;
      long article = std::strtol(line, nullptr, 10);
      // A line that does not start with a number gives 0 and is passed over here too, since the
      // first article of a group that is not empty is at least 1.
      if (article < search.first || article > search.last) {
        ++search.outside;
        continue;
      }
      std::string subjectText;
      if (search.useXpat) {
        // An XPAT line is the article number, blanks, then the subject. It has no sizes, so bytes
        // and lines stay 0.
        const char* p = line;
        while (*p && *p != ' ' && *p != '\t') ++p;
        while (*p == ' ' || *p == '\t') ++p;
        subjectText = p;
      } else {
        // Overview fields are split at tabs: 1 is the subject, 6 the bytes, 7 the lines. A short
        // line leaves the later ones empty, which read as 0.
        std::string fields[8];
        int n = 0;
        for (const char* p = line; n < 8; ++n) {
          const char* tab = std::strchr(p, '\t');
          fields[n].assign(p, tab ? static_cast<std::size_t>(tab - p) : std::strlen(p));
          if (!tab) break;
          p = tab + 1;
        }
        subjectText = fields[1];
        bytes = static_cast<std::uint32_t>(std::strtoul(fields[6].c_str(), nullptr, 10));
        lines = static_cast<std::uint32_t>(std::strtoul(fields[7].c_str(), nullptr, 10));
      }
      subject = subjectText.c_str();
      SubjectParse parse;
      ParseSubject(subject, parse);
      const int part = static_cast<int>(parse.partNo);
      // A hit needs a part number, the same total of parts, the same starred text, and a part
      // still missing. A similar post with another total is not mixed in.
      if ((parse.flags & PS_PART) && static_cast<int>(parse.partCount) == search.parts &&
          search.text == std::string(parse.starred, parse.starredLength) && PartMissing(search, part)) {
        search.hits[search.hitCount++] = {static_cast<std::int32_t>(article), bytes, lines, part};
        // The table is full. This line is already counted in `examined`, so the next scan starts
        // right after it.
        if (search.hitCount == SearchBlock::kHits) break;
      }
    }
    file.Close();
  }
  // Reported once, at the end of the file, so the count covers all batches.
  if (atEnd && search.outside) {
    char text[120];
    std::snprintf(text, sizeof text, "Search result: %d lines numbered outside %ld-%ld passed over", search.outside,
                  static_cast<long>(search.first), static_cast<long>(search.last));
    LogRow(slot.number, text);
    search.outside = 0;
  }
  // Hits are fetched even when the end was reached. The next scan then skips every line, finds
  // nothing and cleans up below.
  if (search.hitCount) return FetchNextHit(slot, search);
  if (atEnd) {
    DeleteFileIfPresent(path);
    search.resultFile = 0;
    search.examined = 0;
  }
  SendQuit(slot);
}

// Asks by article number, which holds only in the group selected on this connection; hits must
// therefore be fetched before it quits.
void NntpTasks::FetchNextHit(CommSlot& slot, SearchBlock& search) {
  const SearchBlock::Hit& hit = search.hits[search.hitNext];
  char command[32];
  std::snprintf(command, sizeof command, "ARTICLE %ld", static_cast<long>(hit.article));
  slot.bodyExpected = true;
  slot.code = 0;
  if (Send(slot, command, CommSlot::kSearchArticle))
    if (NNTPStatus* status = StatusKeeper()) status->SetExpected(slot.number, hit.bytes, hit.lines);
}

void NntpTasks::CandidateAnswered(CommSlot& slot, SearchBlock& search) {
  // The index moves on whatever the answer was, so a failed hit is not asked for again.
  const SearchBlock::Hit hit = search.hits[search.hitNext++];
  if (slot.code == 0 && slot.workFile) {
    // Two hits in one batch can offer the same part; the second finds it no longer missing and its
    // file is deleted.
    if (PartMissing(search, hit.part) && articleSink) {
      articleSink->ImportArticle(search.group, slot.workFile, slot.server);
      // Clears the part's bit: for part 10, byte 1 is masked with 0xDF. SearchDispatch and later
      // scans then no longer look for it.
      search.missing[hit.part / 8] &= static_cast<std::uint8_t>(~(0x80 >> (hit.part % 8)));
    } else {
      DeleteFileIfPresent(WorkFile(slot.workFile, "TMP"));
    }
    slot.workFile = 0;
  }
  if (search.hitNext < search.hitCount) return FetchNextHit(slot, search);
  ScanCandidates(slot, search);
}
