/*
 * Shares a fixed set of numbered connection slots among queued work: group lists, headers,
 * articles, posts and searches. The Queue methods store a request and either hand it to a slot at
 * once or call AskToConnect, which kicks idle slots. Session events and kicks come back as
 * messages to Notification, which moves the slot's step on and lets the task object dispatch;
 * ChooseWork picks the next work for a slot. Slot 1 does group lists and headers, the others the
 * rest. When a connection fails, SlotFailed and Requeue put the work back, and bit masks of
 * servers record which are barred or waiting.
 */
#include "comm/CommManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "comm/CertificateTrust.h"
#include "comm/ConnectionControl.h"
#include "comm/NntpSession.h"
#include "comm/NntpStatus.h"
#include "comm/OutboxLink.h"
#include "comm/SmtpManager.h"
#include "foundation/Confirmations.h"
#include "foundation/Config.h"
#include "foundation/FileIO.h"
#include "foundation/FindFile.h"
#include "foundation/Panic.h"
#include "platform/Clock.h"
#include "servers/GroupTable.h"
#include "servers/ReserveServers.h"
#include "servers/ServerTable.h"

namespace {

constexpr const char* kModule = "Commgr";
CommMgr* manager = nullptr;
platform::MessageTarget* frameTarget = nullptr;

// Marker values of the operations on the queues.
constexpr int kMarkHeaders = 512;
constexpr int kMarkArticles = 1024;
constexpr int kMarkPosts = 2048;
constexpr int kMarkSearches = 4096;
constexpr int kMarkGroupList = 8192;

// The confirmations of AskToConnect, by request kind.
constexpr int kConnectQuestions[6] = {0x20008, 0x20009, 0x2000A, 0x2000B, 0x2000C, 0x2000D};
constexpr int kConfirmPostQueued = 0x2000F;
constexpr int kConfirmAbortTasks = 0x20002;
constexpr int kConfirmDiscardTasks = 0x20004;
constexpr int kConfirmExit = 0x250001;

void LogRow(int number, const std::string& text, const char* label = nullptr) {
  if (NNTPStatus* status = StatusKeeper()) status->Log(number, text, label);
}

// Null while there is no configuration object, so callers need a fallback.
CONFIG* Config() { return TheConfig() ? &TheConfig()->Record() : nullptr; }

bool DiskFull() { return StatusKeeper() && StatusKeeper()->DiskFull(); }

// Steps in which a command's response is on its way: a connection lost
// there broke a response off.
bool AwaitsResponse(int step) {
  // Connecting is left out: a greeting that broke off is counted by Notification itself, under its
  // own conditions.
  switch (step) {
    case CommSlot::kUserSent:
    case CommSlot::kPasswordSent:
    case CommSlot::kDateAsked:
    case CommSlot::kListAsked:
    case CommSlot::kGroupSelected:
    case CommSlot::kOverviewAsked:
    case CommSlot::kArticleGroup:
    case CommSlot::kArticleAsked:
    case CommSlot::kArticleAhead:
    case CommSlot::kPosting:
    case CommSlot::kSearchGroup:
    case CommSlot::kSearchCandidates:
    case CommSlot::kSearchArticle:
      return true;
    default:
      return false;
  }
}

// Walks the keys of a mask from bit 30 down.
template <typename F>
void ForEachKey(std::uint32_t mask, F f) {
  // Bit 31 is not visited, and the callback ends the walk by returning true. A mask of 5 gives key
  // 4 and then key 1. The mask is a copy, so a callback may change the member it came from, as
  // RetryTick does.
  for (std::uint32_t key = 0x40000000u; key; key >>= 1)
    if (mask & key)
      if (f(key)) return;
}

}  // namespace

CommMgr* TheCommMgr() { return manager; }

void SetFrameTarget(platform::MessageTarget* target) { frameTarget = target; }

void PostFrameCommand(unsigned command) {
  if (frameTarget) frameTarget->Post(kFrameCommandMessage, command, 0);
}

// ---- markers

void QueueMarker::Mark(int value) {
  // Waits for the queue by pumping messages, so other handlers run inside this call. Pointers into
  // a queue must be taken after it returns, as the callers here do. A wait of 30 seconds is
  // reported and the clock restarted; the wait itself goes on until the marker is 0.
  std::int64_t since = platform::MonotonicMs();
  while (marker != 0) {
    if (manager) manager->Post(kCommWaitMessage);
    platform::PumpMessages();
    if (platform::MonotonicMs() - since >= 30000) {
      Panic(kModule, __LINE__, PanicWarning, 20001, 2, marker, value);
      since = platform::MonotonicMs();
    }
  }
  marker = value;
  if (marker != value) Panic(kModule, __LINE__, PanicWarning, 20003, 2, marker, value);
}

void QueueMarker::Unmark(int value) {
  // A mismatch is reported and the marker is still forced to 0, since a remainder would keep the
  // next Mark waiting. With 1024 set, Unmark(512) leaves 512, reports it and clears it.
  if (marker != value) Panic(kModule, __LINE__, PanicWarning, 20004, 2, marker, value);
  marker -= value;
  if (marker != 0) Panic(kModule, __LINE__, PanicWarning, 20005, 1, marker);
  marker = 0;
}

// ---- life

CommMgr::CommMgr() {
  // The link for other modules is set last, when the tasks and slots it leads to exist.
  manager = this;
  tasks = std::make_unique<NntpTasks>(*this);
  CreateSlots();
  SetCommLink(this);
}

CommMgr::~CommMgr() {
  // This state comes first: Notification drops what arrives while the sessions are taken down, and
  // HasWork reports nothing to do.
  runState = kDestroying;
  DestroySessions();
  EndRetryWaits();
  if (CConfig* config = TheConfig(); config && config->IsChanged()) config->Save();
  FreeQueues();
  SetCommLink(nullptr);
  if (manager == this) manager = nullptr;
}

void CommMgr::CreateSlots() {
  int sessions = Config() ? Config()->MaxSessions : 1;
  // One slot more than the configured sessions, because slot 1 is kept for headers and group
  // lists: 4 sessions ask for 5 slots, as far as kMaxSlots allows. There are at least two, so that
  // work of the other kinds has a slot as well.
  slotCount = std::clamp(sessions + 1, 2, kMaxSlots);
  sessionSlots.clear();
  sessionSlots.resize(slotCount);
  for (int i = 0; i < slotCount; ++i) sessionSlots[i].number = i + 1;
  if (NNTPStatus* status = StatusKeeper()) status->CreateRows(slotCount);
  barred = 0;
  RefreshDeactivated(0);
}

void CommMgr::CreateSessions() {
  // Connect, Kick and FindSlot all call this, so it has to do nothing when the sessions exist.
  // DestroySessions clears the flag again.
  if (sessionsCreated) return;
  const CConfig* config = TheConfig();
  const std::uint16_t capMiB = config ? config->Record().WorkFileCapMiB : 0;
  for (CommSlot& slot : sessionSlots) {
    slot.session = std::make_unique<NNTPSession>(this, kCommNotifyMessage, false, slot.number);
    if (!slot.session) Panic(kModule, __LINE__, PanicWarning, 20007, 1, slot.number);
    // The shift turns MiB into bytes: 8 becomes 8388608. A setting of 0 leaves the session with
    // the cap it has.
    if (capMiB) slot.session->SetWorkFileCap(std::int64_t{capMiB} << 20);
  }
  sessionsCreated = true;
}

void CommMgr::DestroySessions() {
  for (CommSlot& slot : sessionSlots) {
    // Disconnected before the slot is overwritten, which destroys the session. The number is
    // carried over because messages and queue entries name a slot by it. The session counts can be
    // zeroed below since no slot holds a server any more.
    if (slot.session) slot.session->Disconnect();
    int number = slot.number;
    slot = CommSlot{};
    slot.number = number;
  }
  sessionsCreated = false;
  headerSessionServer = 0;
  headerServerAtLimit = false;
  waitingHeaderServers = 0;
  std::fill(std::begin(sessionCount), std::end(sessionCount), 0);
  std::fill(std::begin(errorCount), std::end(errorCount), 0);
}

NNTPSession* CommMgr::SessionOf(int number) const {
  // Slot numbers start at 1. The result is also null for a valid number while the sessions have
  // not been created.
  if (number < 1 || number > slotCount) return nullptr;
  return sessionSlots[number - 1].session.get();
}

void CommMgr::RefreshDeactivated(int clear) {
  deactivated = (!clear && TheServers()) ? TheServers()->DeactivatedMask() : 0;
}

// ---- session limits

int CommMgr::ServerSessions(std::uint32_t server) const {
  int index = KeySlot(server);
  return index < 0 ? 0 : sessionCount[index];
}

int CommMgr::Limit(std::uint32_t server) const {
  int limit = 1;
  if (IsReserveKey(server)) {
    limit = 1;
  } else if (CServers* servers = TheServers()) {
    if (servers->FindServer(server)) limit = servers->GetServerSessions(server);
  }
  // Slot 1 is not in sessionCount, so its connection is taken off the limit instead: a server
  // allowing 4 leaves 3 for the other slots, and one allowing 1 leaves none. headerSessionServer
  // is set only for servers that limit sessions.
  if (server == headerSessionServer) --limit;
  return limit;
}

bool CommMgr::HasRoom(std::uint32_t server) {
  if (ServerSessions(server) + 1 <= Limit(server)) return true;
  // Remembers that work was turned away because of the header connection. Places that merely look
  // compare ServerSessions with Limit directly and so leave this flag alone.
  if (server == headerSessionServer) headerServerAtLimit = true;
  return false;
}

void CommMgr::AssignServer(CommSlot& slot, std::uint32_t server) {
  // Counts the connection against its server. The exceptions here must match those in
  // ReleaseServer, or the count drifts.
  slot.server = server;
  if (slot.number == 1 || IsReserveKey(server)) return;
  int index = KeySlot(server);
  if (index >= 0) ++sessionCount[index];
}

void CommMgr::ReleaseServer(CommSlot& slot) {
  // The key is read before it is cleared, as the count still needs it. A second call finds server
  // 0 and changes nothing.
  std::uint32_t server = slot.server;
  slot.server = 0;
  slot.reserveRecord.reset();
  if (slot.number == 1 || !server || IsReserveKey(server)) return;
  int index = KeySlot(server);
  if (index >= 0 && sessionCount[index] > 0) --sessionCount[index];
}

const SERVER* CommMgr::RecordOf(const CommSlot& slot) const {
  // A reserve server's record belongs to the slot and goes with ReleaseServer; other records are
  // looked up afresh in the table. The result is null when the server has gone from there.
  if (IsReserveKey(slot.server)) return slot.reserveRecord.get();
  return TheServers() ? TheServers()->FindServer(slot.server) : nullptr;
}

// The transfer shown on the slot's row ends; its counts stay for the verdict.
void CommMgr::ResetRow(const CommSlot& slot) {
  if (NNTPStatus* status = StatusKeeper()) status->EndTransfer(slot.number);
}

// ---- requests

int CommMgr::QueueHeaders(std::uint32_t server, std::int32_t group, std::uint32_t startNumber) {
  // Returns 0 for an unknown or reserve server, 1 for one that is deleted or takes no header
  // requests, and 2 when the request is queued.
  CServers* servers = TheServers();
  SERVER* record = servers ? servers->FindServer(server) : nullptr;
  if (!record || IsReserveKey(server)) return 0;
  if (record->Flags & (kServerDeleted | kServerNoHeaders)) return 1;
  // The top bit marks a block whose server limits its sessions; ChooseWork then checks for room
  // before it gives the block to slot 1.
  const std::uint32_t limitFlag = (record->Flags & kServerLimitsSessions) ? 0x80000000u : 0;
  headerMark.Mark(kMarkHeaders);
  bool taken = false;
  for (auto& block : headerQueue) {
    if (block->server != server) continue;
    block->flags = limitFlag;
    for (int i = 0; i < block->added; ++i) {
      auto& e = block->entries[i];
      if (e.group == group) {
        // A repeated request widens the range and does not add an entry: queued from 500 and asked
        // again from 300 it starts at 300, while a request from 700 leaves it at 500.
        e.start = std::min(e.start, startNumber);
        taken = true;
        break;
      }
    }
    if (taken) break;
    if (block->added < HeaderBlock::kEntries) {
      block->entries[block->added++] = {group, startNumber};
      taken = true;
      break;
    }
  }
  if (!taken) {
    auto block = std::make_unique<HeaderBlock>();
    block->server = server;
    block->flags = limitFlag;
    block->entries[block->added++] = {group, startNumber};
    headerQueue.push_back(std::move(block));
  }
  headerMark.Unmark(kMarkHeaders);
  // The marker is given back before this call, which may put up a question or kick the slots.
  AskToConnect(2);
  return 2;
}

void CommMgr::QueueArticle(std::uint32_t servers, std::int32_t group, std::uint32_t articleId, bool add) {
  // Adds servers to an article already queued. If it is not there, `add` decides whether an entry
  // is made or the request is dropped.
  articleMark.Mark(kMarkArticles);
  ArticleBlock::Entry* found = nullptr;
  for (auto& block : articleQueue) {
    if (block->group != group) continue;
    for (auto& e : block->entries)
      if (e.articleId == articleId) found = &e;
    if (found) break;
  }
  if (found) {
    found->servers |= servers;
    articleMark.Unmark(kMarkArticles);
  } else if (add) {
    ArticleBlock* target = nullptr;
    for (auto& block : articleQueue)
      if (block->group == group && block->free > 0) {
        target = block.get();
        break;
      }
    if (!target) {
      articleQueue.push_back(std::make_unique<ArticleBlock>());
      target = articleQueue.back().get();
      target->group = group;
    }
    // An articleId of 0 marks an unused entry; the block's free count above 0 says that there is
    // one.
    for (auto& e : target->entries)
      if (e.articleId == 0) {
        e = {servers, articleId, 0};
        found = &e;
        break;
      }
    ++target->count;
    --target->free;
    articleMark.Unmark(kMarkArticles);
    if (CommSlot* slot = FindSlot(servers)) {
      slot->task = CommSlot::kArticle;
      slot->item = group;
      slot->position = static_cast<std::int32_t>(articleId);
      slot->currentGroup = group;
      found->slot = slot->number;
      // The bit of the server being tried is taken out. ReleaseArticle puts it back for a retry,
      // and an entry left without servers is removed.
      found->servers &= ~slot->server;
      // An open idle connection has no event coming that would start the work, so a message wakes
      // it. A slot that is just connecting is carried on by its greeting.
      if (slot->step == CommSlot::kKeptOpen) {
        slot->step = CommSlot::kReady;
        Post(kCommNotifyMessage, 3200, (static_cast<std::uint32_t>(slot->number) << 16) | kKickValue);
      }
    }
  } else {
    articleMark.Unmark(kMarkArticles);
  }
  AskToConnect(3);
}

void CommMgr::QueuePost(std::int32_t postNumber, std::int32_t outboxRef, std::uint32_t servers) {
  // Without a line the request itself is not stored; the flag only records that posts are waiting.
  if (!LineUp()) {
    postsPending = true;
    return;
  }
  std::uint32_t posting = TheServers() ? TheServers()->PostingMask() : 0;
  // Narrowed to servers that take posts, with all of those as the fallback. With a posting mask of
  // 5, a request for 6 becomes 4 and a request for 2 becomes 5.
  servers &= posting;
  if (!servers) servers = posting;
  postMark.Mark(kMarkPosts);
  PostBlock::Entry* found = nullptr;
  for (auto& block : postQueue)
    for (auto& e : block->entries)
      if (e.postNumber == postNumber) found = &e;
  if (found) {
    found->wanted |= servers;
    postMark.Unmark(kMarkPosts);
  } else {
    if (postQueue.empty() || postQueue.back()->free == 0) postQueue.push_back(std::make_unique<PostBlock>());
    PostBlock& block = *postQueue.back();
    // Entries are filled in order, from index 0 when free equals kEntries. Finished entries do not
    // raise free again, so an index is used once in a block's life.
    PostBlock::Entry& e = block.entries[PostBlock::kEntries - block.free];
    e = {servers, 0, postNumber, outboxRef, false};
    ++block.count;
    --block.free;
    postMark.Unmark(kMarkPosts);
    if (CommSlot* slot = FindSlot(servers & ~barred & ~deactivated)) {
      slot->task = CommSlot::kPost;
      slot->item = outboxRef;
      slot->postNumber = postNumber;
      slot->workFile = static_cast<std::uint32_t>(postNumber);
      // Set as soon as a slot takes the post for this server, so that no second slot does the
      // same. Requeue clears it to let the server be tried again.
      e.done |= slot->server;
      if (slot->step == CommSlot::kKeptOpen) {
        slot->step = CommSlot::kReady;
        Post(kCommNotifyMessage, 3200, (static_cast<std::uint32_t>(slot->number) << 16) | kKickValue);
      }
    }
  }
  AskToConnect(4);
}

void CommMgr::QueueSearch(std::int32_t group, std::int32_t id, int parts, const std::string& text,
                          const std::uint8_t missing[32]) {
  searchMark.Mark(kMarkSearches);
  SearchBlock* found = nullptr;
  for (auto& s : searchQueue)
    if (s->group == group && s->caller == id) found = s.get();
  // A search with the same group and caller stays as it is: the text, parts and missing map of the
  // new call are not taken over.
  if (!found) {
    auto search = std::make_unique<SearchBlock>();
    search->group = group;
    search->caller = id;
    if (GROUP* g = TheGroups() ? TheGroups()->FindGroup(group) : nullptr) search->groupName = g->Name;
    search->text = text;
    // Held to 0 through 255; 300 becomes 255.
    search->parts = std::clamp(parts, 0, 255);
    std::memcpy(search->missing, missing, sizeof search->missing);
    searchQueue.push_back(std::move(search));
  }
  searchMark.Unmark(kMarkSearches);
  AskToConnect(5);
}

void CommMgr::QueueGroupList(std::uint32_t server, std::uint32_t since) {
  CServers* servers = TheServers();
  SERVER* record = servers ? servers->FindServer(server) : nullptr;
  // A single request covers all servers: each adds its bit, and its own start time goes under its
  // key's index. A server without an index cannot be stored and is turned away.
  int index = KeySlot(server);
  if (!record || index < 0) return;
  groupListMark.Mark(kMarkGroupList);
  if (!groupList) groupList = std::make_unique<GroupListRequest>();
  groupList->servers |= server;
  if (record->Flags & kServerLimitsSessions) groupList->limited |= server;
  groupList->since[index] = since;
  groupListMark.Unmark(kMarkGroupList);
  AskToConnect(1);
}

// ---- connecting

void CommMgr::AskToConnect(int kind) {
  // ScanPostFiles raises this flag while it reads the directory or asks, and kicks the slots
  // through its own calls later.
  if (scanningPosts) return;
  if (connected) {
    Kick();
    return;
  }
  if (ConnectTimerStart() != 0 || connectAsked) return;
  // Set before the question, so a request made while it is on the screen does not bring up
  // another.
  connectAsked = true;
  CONFIG* config = Config();
  if (!(config && (config->CommFlags & kCommConnectOnDcd) && LineUp())) {
    // Answers are kept by request kind until Disconnect: 0 not asked, 1 yes, 2 no. The question is
    // skipped altogether when the option to connect on carrier is set and the line is up.
    if (connectAnswers[kind] == 0) {
      if (CConfirm::Ask(kConnectQuestions[kind]) == 1) {
        connectAnswers[kind] = 1;
      } else {
        connectAnswers[kind] = 2;
        connectAsked = false;
      }
    }
    if (connectAnswers[kind] == 2) {
      // A kind declined before asks nothing, and keeps no other kind from asking.
      connectAsked = false;
      return;
    }
  }
  // The frame gets a command and the connecting starts from there; connectAsked stays set until
  // Disconnect, so the command is not sent again meanwhile.
  PostFrameCommand(kCmdConnect);
}

void CommMgr::Connect(bool scheduled) {
  if (ConnectTimerStart() != 0) return;
  CreateSessions();
  // Set before headers are queued below: AskToConnect then kicks the slots and asks nothing.
  connected = true;
  if (scheduled && (runState == kNever || runState == kUserDisconnected)) {
    CGroups* groups = TheGroups();
    CServers* servers = TheServers();
    const std::int64_t now = platform::Now();
    for (int i = 1; groups && servers && i <= groups->GroupCount(); ++i) {
      GROUP* g = groups->GroupAt(i);
      if (!g || !(g->GroupFlags & kGroupGetHeaders)) continue;
      // Number and mask are copied because QueueHeaders can pump messages, in which the group
      // table may change. The group is looked up again for each server, and the walk ends when it
      // is gone.
      const std::int32_t number = g->Number;
      const std::uint32_t mask = g->GetHeadersMask;
      ForEachKey(mask, [&](std::uint32_t key) {
        SERVER* s = servers->FindServer(key);
        int index = KeySlot(key);
        if (!s || (s->Flags & kServerDeleted) || index < 0) return false;
        GROUP* cur = groups->FindGroup(number);
        if (!cur) return true;
        std::int64_t every = cur->Every[index];
        // The same number means days or minutes, depending on the server's bit in DaysMask: 2 is
        // 172800 seconds with the bit and 120 without it. A check is due only after more than that
        // time has passed.
        std::int64_t interval = (cur->DaysMask & key) ? every * 86400 : every * 60;
        if (now - static_cast<std::int64_t>(cur->LastChecked[index]) > interval)
          QueueHeaders(key, number, static_cast<std::uint32_t>(cur->HighestRead[index]));
        return false;
      });
    }
  }
  Kick();
}

void CommMgr::Disconnect() {
  // Mail is disconnected even when no news connection was ever made, hence before the state is
  // tested.
  if (SmtpMgr* smtp = TheSmtpMgr()) smtp->Disconnect(false);
  if (runState == kNever || runState == kUserDisconnected) return;
  // From here on Notification ignores what the closing sessions still send, so the work is not put
  // back a second time.
  runState = kUserDisconnected;
  barred = 0;
  pipelineRefused = 0;
  EndRetryWaits();
  // Must come before DestroySessions: Requeue asks the session for its highest overview number and
  // reads the slot's server and task. Searches are left out because their queue is cleared below.
  for (CommSlot& slot : sessionSlots)
    if (slot.task && slot.task != CommSlot::kSearch) Requeue(slot, true);
  // The slots are about to be reset, so entries may no longer point at them. Without this,
  // ChooseWork would pass over articles as taken.
  for (auto& block : articleQueue)
    for (auto& e : block->entries) e.slot = 0;
  for (auto& block : postQueue)
    for (auto& e : block->entries) e.done = 0;
  searchQueue.clear();
  DestroySessions();
  if (CConfig* config = TheConfig(); config && config->IsChanged()) config->Save();
  connected = false;
  connectAsked = false;
  std::fill(std::begin(connectAnswers), std::end(connectAnswers), 0);
}

void CommMgr::Kick() {
  // Wakes each slot that is off or holds an idle connection by posting it a message; the choice of
  // work happens when that message is handled. Without a connection the request goes to
  // AskToConnect instead.
  if (scanningPosts) return;
  if (!connected) {
    AskToConnect(0);
    return;
  }
  // CreateSessions and the posting below must not start a second round from inside this one.
  if (kicking) return;
  kicking = true;
  CreateSessions();
  if (runState == kNever || runState == kUserDisconnected) runState = kConnectRequested;
  if (sessionSlots.empty()) Panic(kModule, __LINE__, PanicWarning, 20008, 0);
  for (CommSlot& slot : sessionSlots) {
    if (!slot.session) continue;
    if (slot.step != CommSlot::kOff && slot.step != CommSlot::kKeptOpen) continue;
    if (slot.task == CommSlot::kGroupListDone) slot.task = CommSlot::kNone;
    // This task means a wake-up is already in the message queue. Notification clears it, and
    // repeated kicks add no further messages until then.
    if (slot.task == CommSlot::kKicked) continue;
    const int code = slot.step == CommSlot::kOff ? 3100 : 3200;
    slot.task = CommSlot::kKicked;
    // The code tells an unconnected slot (3100) from an open one (3200). The slot number goes in
    // the upper half of the parameter: slot 3 gives 0x30000 combined with kKickValue.
    Post(kCommNotifyMessage, code, (static_cast<std::uint32_t>(slot.number) << 16) | kKickValue);
  }
  kicking = false;
}

bool CommMgr::Tickle(int number, int event, bool disableServer, bool disableAll) {
  // Bars servers on request and then passes a socket event to the session. The result is false
  // only for a number that names no slot.
  if (number < 1 || number > slotCount) return false;
  CommSlot& slot = sessionSlots[number - 1];
  if (disableAll) barred = 0xFFFFFFFFu;
  if (disableServer) {
    if (slot.server && !IsReserveKey(slot.server)) barred |= slot.server;
    NNTPStatus* status = StatusKeeper();
    // A transfer with less than 10 percent of its lines is cut off; one further along may finish
    // although its server is barred. Event 0 is held back below when the server is being disabled.
    if (slot.session && status && status->LinesPercent(number) < 10) slot.session->Disconnect();
  }
  if (slot.session && event >= 0 && event <= 8 && !(disableServer && event == 0)) slot.session->PostSocketEvent(event);
  return true;
}

void CommMgr::StartIfQueued() {
  if (AnyQueued()) AskToConnect(0);
}

// Finds a slot for new work, slot 1 excepted. An idle connection to a wanted server comes first,
// then an unconnected slot for the first server with room, from the highest key down. If both fail
// but a server has room, an idle connection elsewhere is told to quit. The result is null then,
// and the queued work waits until ChooseWork reaches it.
CommSlot* CommMgr::FindSlot(std::uint32_t servers) {
  // Until the local name is known, work waits for the kick that follows it.
  if (!connected || runState == kConnectRequested || runState == kLookingUp) return nullptr;
  CreateSessions();
  CommSlot* idleOther = nullptr;
  CommSlot* off = nullptr;
  for (int i = 1; i < slotCount; ++i) {
    CommSlot& slot = sessionSlots[i];
    if (slot.task != CommSlot::kNone && slot.task != CommSlot::kKicked) continue;
    if (slot.step == CommSlot::kKeptOpen) {
      if (slot.server & servers & ~kReserveBit) {
        // Holds the slot for the caller: Notification posts messages for it again until the caller
        // has set the real task.
        slot.task = CommSlot::kAssigning;
        return &slot;
      }
      if (!idleOther) idleOther = &slot;
    } else if (slot.step == CommSlot::kOff && !off) {
      off = &slot;
    }
  }
  if (off) {
    CommSlot* taken = nullptr;
    ForEachKey(servers & Connectable(), [&](std::uint32_t key) {
      if (!HasRoom(key)) return false;
      ReleaseServer(*off);
      AssignServer(*off, key);
      off->task = CommSlot::kAssigning;
      ConnectSlot(*off);
      taken = off;
      return true;
    });
    if (taken) return taken;
  }
  if (idleOther) {
    bool quit = false;
    ForEachKey(servers & Connectable(), [&](std::uint32_t key) {
      quit = ServerSessions(key) < Limit(key);
      return quit;
    });
    // The slot cannot be used in this call; its connection has to end before it can go to another
    // server.
    if (quit) tasks->SendQuit(*idleOther);
  }
  return nullptr;
}

void CommMgr::ConnectSlot(CommSlot& slot) {
  // The key of a reserve server stands for a choice still to be made: the record is found here,
  // from the search that this slot carries out.
  if (IsReserveKey(slot.server)) {
    SearchBlock* search = SearchOf(slot);
    std::unique_ptr<SERVER> record;
    if (search) {
      // The mark of a 502 greeting is used up here: it is passed on to one FindReserve call and
      // cleared, so the next connect starts without it.
      const bool claim = search->refused;
      search->refused = false;
      record = search->reserve == kAnyReserveKey ? FindReserve(kAnyReserveKey, false, false)
                                                : FindReserve(search->reserve, false, claim);
      // A count of -1 for the search's group rules a reserve server out. The loop asks for the
      // next one from the last key until one is acceptable or none is left.
      auto skip = [&](const SERVER& r) {
        for (const auto& pair : r.GroupCounts)
          if (pair.Group == search->group && pair.Count == -1) return true;
        return false;
      };
      while (record && skip(*record)) record = FindReserve(record->Key, false, false);
    }
    if (!record) {
      // No reserve server remains. The slot is left without a server and its step does not change,
      // so no connection is under way afterwards.
      slot.server = 0;
      slot.reserveRecord.reset();
      return;
    }
    search->reserve = record->Key;
    slot.server = record->Key;
    slot.reserveRecord = std::move(record);
  }
  const SERVER* record = RecordOf(slot);
  if (!record) {
    Panic(kModule, __LINE__, PanicWarning, 20017, 2, slot.number, static_cast<std::int32_t>(slot.server));
    return;
  }
  const bool limits = (record->Flags & kServerLimitsSessions) != 0;
  // This is what makes Limit take one connection off for the other slots. Servers that do not
  // limit sessions are left out.
  if (slot.number == 1) headerSessionServer = limits ? slot.server : 0;
  slot.step = CommSlot::kConnecting;
  slot.bodyExpected = false;
  slot.flags = limits ? CommSlot::kLimitsSessions : 0;
  NNTPSession& session = *slot.session;
  // A stored 0 is passed as -1, while other values go through as they are: 30 stays 30.
  auto seconds = [](std::int32_t v) { return v == 0 ? -1 : v; };
  session.SetTimeouts(seconds(record->ConnectTimeout), -1, seconds(record->ReceiveTimeout),
                      seconds(record->SendTimeout), seconds(record->IdleTimeout), record->KeepAliveSeconds);
  session.SetKeepAliveOption((record->Flags & kServerKeepAlive) != 0);
  if (NNTPStatus* status = StatusKeeper()) status->StartRow(slot.number, static_cast<int>(slot.server), record->Name);
  session.SetProxyFromServer(*record);
  const SERVERSECURITY security = TheServers() ? TheServers()->SecurityOf(record->Key) : SERVERSECURITY{};
  session.SetTls(security.TlsMode, PinText(security));
  session.SetCompress((security.Flags & kSecurityCompress) != 0, (record->Flags & kServerLoginRequired) != 0);
  session.SetIhaveMode((record->Flags & kServerUseIhave) != 0);
  // A connect that fails at once is reported by message and not handled here, because callers such
  // as QueueArticle fill in the slot's task after this returns.
  if (session.Connect(record->Name, -1) != 0)
    Post(kCommNotifyMessage, kNoteSocketError, (static_cast<std::uint32_t>(slot.number) << 16) | 0xFFFF);
  if (NNTPStatus* status = StatusKeeper()) status->SetExpected(slot.number, 0, 0);
}

// Gives an idle slot its next work and connects it. Slot 1 takes group lists before headers. The
// others carry on a search they hold, then look for a new search, a post and an article, in that
// order. The entry is marked as taken before the connect, so that no other slot picks it up. With
// nothing to do the slot stays off and AutoExit has its turn.
void CommMgr::ChooseWork(CommSlot& slot) {
  if (slot.number == 1) {
    // The slot steps back for one round so that others can take the connection; Kick turns the
    // task set here back into none.
    if (slot.task == CommSlot::kGiveWay) {
      slot.task = CommSlot::kGroupListDone;
      Kick();
      return;
    }
    std::uint32_t chosen = 0;
    if (groupList) {
      ForEachKey(groupList->servers & Connectable(), [&](std::uint32_t key) {
        // Room is checked only for servers that limit their sessions, as only those count slot 1's
        // connection against the rest.
        if ((groupList->limited & key) && ServerSessions(key) >= Limit(key)) return false;
        chosen = key;
        return true;
      });
    }
    if (!chosen) {
      for (auto& block : headerQueue) {
        if (!(block->server & Connectable())) continue;
        if ((block->flags & 0x80000000u) && ServerSessions(block->server) >= Limit(block->server)) {
          // Noted for HeaderWorkWaitsFor, which reports that this server has headers waiting for a
          // connection.
          waitingHeaderServers |= block->server;
          continue;
        }
        chosen = block->server;
        break;
      }
    }
    if (!chosen) {
      slot.server = 0;
      AutoExit();
      return;
    }
    slot.server = chosen;
    slot.task = CommSlot::kNone;
    ConnectSlot(slot);
    return;
  }

  // A running search keeps its slot from one server to the next, and the task object decides how
  // it goes on.
  if (slot.task == CommSlot::kSearch) {
    tasks->Dispatch(slot);
    return;
  }
  if (slot.server && slot.task == CommSlot::kNone) ReleaseServer(slot);
  if (slot.task == CommSlot::kGiveWay) {
    slot.task = CommSlot::kNone;
    Kick();
    return;
  }
  if (slot.server) ReleaseServer(slot);
  // A full disk holds back searches and articles. Posts in between are still looked at.
  const bool diskFull = DiskFull();
  if (!diskFull) {
    for (auto& search : searchQueue) {
      if (!search->caller || search->slot) continue;
      search->slot = slot.number;
      slot.task = CommSlot::kSearch;
      slot.item = search->group;
      tasks->Dispatch(slot);
      return;
    }
  }
  const std::uint32_t usable = Connectable();
  for (auto& block : postQueue)
    for (auto& e : block->entries) {
      if (!e.postNumber) continue;
      std::uint32_t chosen = 0;
      // The first key that is wanted, usable, not tried and has room wins, highest bit first: of
      // keys 4 and 1, key 4 is taken, and 1 only if 4 has no room.
      ForEachKey(e.wanted & usable & ~e.done, [&](std::uint32_t key) {
        if (!HasRoom(key)) return false;
        chosen = key;
        return true;
      });
      if (!chosen) continue;
      e.done |= chosen;
      AssignServer(slot, chosen);
      slot.task = CommSlot::kPost;
      slot.item = e.outboxRef;
      slot.postNumber = e.postNumber;
      slot.workFile = static_cast<std::uint32_t>(e.postNumber);
      ConnectSlot(slot);
      return;
    }
  if (!diskFull) {
    for (auto& block : articleQueue)
      for (auto& e : block->entries) {
        if (!e.articleId || e.slot) continue;
        std::uint32_t chosen = 0;
        ForEachKey(e.servers & usable, [&](std::uint32_t key) {
          if (!HasRoom(key)) return false;
          chosen = key;
          return true;
        });
        if (!chosen) continue;
        e.slot = slot.number;
        e.servers &= ~chosen;
        AssignServer(slot, chosen);
        slot.task = CommSlot::kArticle;
        slot.item = block->group;
        slot.position = static_cast<std::int32_t>(e.articleId);
        // A fresh connection has no group selected, so the article's group must be selected first.
        slot.currentGroup = 0;
        ConnectSlot(slot);
        return;
      }
  }
  AutoExit();
}

void CommMgr::AutoExit() {
  // Asks the frame to exit when the option is set, no row has started and HasWork finds nothing.
  // The queues are emptied beforehand, and the new state keeps ConfirmStop from asking about
  // discarding tasks.
  CONFIG* config = Config();
  if (!config || !(config->CommFlags & kCommExitWhenDone)) return;
  if (StatusKeeper() && StatusKeeper()->AnyStarted()) return;
  if (HasWork(false)) return;
  FreeQueues();
  if (SmtpMgr* smtp = TheSmtpMgr()) smtp->DropAll();
  PostFrameCommand(kCmdExit);
  runState = kExitRequested;
}

// ---- putting work back

void CommMgr::ReturnHeader(std::uint32_t server, std::int32_t group, std::uint32_t start) {
  headerMark.Mark(kMarkHeaders);
  bool placed = false;
  for (auto& block : headerQueue) {
    if (block->server != server) continue;
    // Looks for a hole in the blocks of this server, where group 0 marks an unused entry.
    for (int i = 0; i < HeaderBlock::kEntries && !placed; ++i) {
      auto& e = block->entries[i];
      if (e.group != 0) continue;
      e = {group, start};
      // The loops over a block stop at `added`, so it has to reach past the entry just used. With
      // 3 added, a hole at index 1 leaves it at 3, and index 3 raises it to 4.
      if (i >= block->added) block->added = i + 1;
      placed = true;
    }
    if (placed) break;
  }
  if (!placed) {
    auto block = std::make_unique<HeaderBlock>();
    block->server = server;
    const SERVER* s = TheServers() ? TheServers()->FindServer(server) : nullptr;
    block->flags = (s && (s->Flags & kServerLimitsSessions)) ? 0x80000000u : 0;
    block->entries[block->added++] = {group, start};
    headerQueue.push_back(std::move(block));
  }
  headerMark.Unmark(kMarkHeaders);
}

void CommMgr::Requeue(CommSlot& slot, bool retry) {
  // Puts a slot's unfinished work back. With `retry` the same server may be tried again; without
  // it an article or post loses this server, and headers or a group list are not queued again.
  switch (slot.task) {
    case CommSlot::kGroupList:
      if (retry && !IsReserveKey(slot.server)) QueueGroupListBack(slot);
      break;
    case CommSlot::kHeaders: {
      std::uint32_t start = static_cast<std::uint32_t>(slot.position);
      if (slot.step == CommSlot::kOverviewAsked && slot.workFile) {
        // Read before Close, and the file is looked for after it, when the session has let go of
        // it. The overview lines that arrived are imported, so only the remainder has to be
        // fetched.
        const int highest = slot.session->HighestNumber();
        slot.session->Close();
        // Unless the session removed it (a body past the work-file cap).
        CConfig* config = TheConfig();
        const std::string work = MakeNumberedFileName(config ? config->FilesDirectory() : "FILES",
                                                      static_cast<long>(slot.workFile), "TMP", 'F');
        if (ArticleSink* sink = GetArticleSink(); sink && FileExists(work))
          sink->ImportOverview(slot.item, slot.server, slot.workFile, 1, slot.expected, slot.overviewFrom,
                               slot.overviewTo);
        slot.workFile = 0;
        // Starts again 20 numbers before the highest one seen, so the place where the transfer
        // broke is fetched twice: 5000 gives 4980. With 20 or less the old start stays.
        if (highest > 20) start = static_cast<std::uint32_t>(highest - 20);
      }
      if (retry) ReturnHeader(slot.server, slot.item, start);
      break;
    }
    case CommSlot::kArticle:
      // The article requested ahead goes back with its server whatever `retry` says about the
      // current one. It must come first, while slot.item still names the group.
      ReleaseAhead(slot);
      ReleaseArticle(slot, retry);
      break;
    case CommSlot::kPost:
      if (PostBlock::Entry* e = PostEntryOf(slot)) {
        e->done &= ~slot.server;
        if (!retry) e->wanted &= ~slot.server;
      }
      PrunePostBlocks();
      break;
    default:
      break;
  }
  // A search keeps its task, because SlotFailed tests for it afterwards and ChooseWork continues
  // it.
  if (slot.task != CommSlot::kSearch) slot.task = CommSlot::kNone;
}

void CommMgr::QueueGroupListBack(CommSlot& slot) {
  if (!groupList) groupList = std::make_unique<GroupListRequest>();
  groupList->servers |= slot.server;
  int index = KeySlot(slot.server);
  // For a group list the slot's position carries the start time of the request, so it can be
  // restored from there.
  if (index >= 0) groupList->since[index] = static_cast<std::uint32_t>(slot.position);
}

// Matches the slot number as well as group and article, so an entry that has gone to another slot
// is not touched. The pointer holds until the queue is pruned.
ArticleBlock::Entry* CommMgr::ArticleEntryOf(const CommSlot& slot, ArticleBlock** owner) {
  for (auto& block : articleQueue) {
    if (block->group != slot.item) continue;
    for (auto& e : block->entries)
      if (e.articleId && e.articleId == static_cast<std::uint32_t>(slot.position) && e.slot == slot.number) {
        if (owner) *owner = block.get();
        return &e;
      }
  }
  return nullptr;
}

void CommMgr::RemoveArticleEntry(ArticleBlock& block, ArticleBlock::Entry& entry) {
  // The counts are settled before pruning. When this was the block's last entry, both references
  // are dangling on return, so the caller must not use them again.
  entry = {0, 0, 0};
  --block.count;
  ++block.free;
  PruneArticleBlocks();
}

void CommMgr::PruneArticleBlocks() {
  articleQueue.remove_if([](const std::unique_ptr<ArticleBlock>& b) { return b->count <= 0; });
}

void CommMgr::ReleaseArticle(CommSlot& slot, bool retry) {
  ArticleBlock* block = nullptr;
  // Suppose servers 6 were queued and 4 was tried, which left 2. A retry makes it 6 again; without
  // one, 2 is still to be tried. If 4 had been the sole server, nothing would be left and the
  // entry would go.
  if (ArticleBlock::Entry* e = ArticleEntryOf(slot, &block)) {
    e->slot = 0;
    if (retry) e->servers |= slot.server;
    if (!e->servers) RemoveArticleEntry(*block, *e);
  }
}

void CommMgr::ReleaseAhead(CommSlot& slot) {
  if (!slot.ahead) return;
  for (auto& block : articleQueue) {
    if (block->group != slot.item) continue;
    for (auto& e : block->entries)
      if (e.articleId == slot.ahead && e.slot == slot.number) {
        e.slot = 0;
        e.servers |= slot.server;
      }
  }
  slot.ahead = 0;
}

PostBlock::Entry* CommMgr::NextPost(std::uint32_t server) {
  // Finds a post for a server that is already connected. The entry is not marked here, and the
  // pointer is valid until the post queue is pruned.
  const std::uint32_t usable = ~barred & ~deactivated;
  for (auto& block : postQueue)
    for (auto& e : block->entries)
      if (e.postNumber && (e.wanted & usable & ~e.done & server)) return &e;
  return nullptr;
}

ArticleBlock::Entry* CommMgr::NextArticle(const CommSlot& slot, std::int32_t& group) {
  if (DiskFull()) return nullptr;
  const std::uint32_t usable = ~barred & ~deactivated;
  ArticleBlock::Entry* chosen = nullptr;
  for (auto& block : articleQueue)
    for (auto& e : block->entries) {
      if (!e.articleId || e.slot || !(e.servers & usable & slot.server)) continue;
      // An article in the group already selected is returned at once, which saves a change of
      // group. Otherwise the first match in queue order is used. `group` has a meaning only when
      // the result is not null.
      if (block->group == slot.currentGroup) {
        group = block->group;
        return &e;
      }
      if (!chosen) {
        chosen = &e;
        group = block->group;
      }
    }
  return chosen;
}

PostBlock::Entry* CommMgr::PostEntryOf(const CommSlot& slot, PostBlock** owner) {
  // Matched by post number alone: several slots may send the same post to different servers, and
  // each changes only its own server's bits.
  for (auto& block : postQueue)
    for (auto& e : block->entries)
      if (e.postNumber && e.postNumber == slot.postNumber) {
        if (owner) *owner = block.get();
        return &e;
      }
  return nullptr;
}

// Drops posts that no server is wanted for. `free` is left alone so that QueuePost does not fill
// the hole, and the test on it spares a block in which nothing was ever placed.
void CommMgr::PrunePostBlocks() {
  for (auto& block : postQueue)
    for (auto& e : block->entries)
      if (e.postNumber && !e.wanted) {
        e.postNumber = 0;
        --block->count;
      }
  postQueue.remove_if([](const std::unique_ptr<PostBlock>& b) { return b->count <= 0 && b->free < PostBlock::kEntries; });
}

void CommMgr::FinishPost(CommSlot& slot, bool report, int code, const std::string& line) {
  // The outbox hears of the result only if the server gave one; a connection lost during posting
  // passes `report` as false.
  if (report) Outbox().RecordSendResult(slot.item, slot.server, code, line);
  if (PostBlock::Entry* e = PostEntryOf(slot)) {
    e->wanted &= ~slot.server;
    e->done &= ~slot.server;
    // One server without a 2xx answer is enough to keep the post file: 240 / 100 is 2 and passes,
    // 441 / 100 is 4 and sets the mark. The mark stays when other servers succeed later.
    if (!report || code / 100 != 2) e->unsent = true;
    // A post file of the scan has no outbox item to remember that it went
    // out: once every server took it, it is not offered again.
    if (!e->wanted && !e->outboxRef && !e->unsent) {
      CConfig* config = TheConfig();
      DeleteFileIfPresent(MakeNumberedFileName(config ? config->FilesDirectory() : "FILES", e->postNumber, "PST", 'F'));
    }
  }
  // May free the block that holds the entry, so `e` must not be used below this.
  PrunePostBlocks();
  slot.postNumber = 0;
  slot.workFile = 0;
}

SearchBlock* CommMgr::SearchOf(const CommSlot& slot) {
  for (auto& s : searchQueue)
    if (s->slot == slot.number) return s.get();
  return nullptr;
}

void CommMgr::RemoveSearch(SearchBlock* search) {
  searchQueue.remove_if([search](const std::unique_ptr<SearchBlock>& s) { return s.get() == search; });
}

void CommMgr::FreeQueues() {
  groupList.reset();
  headerQueue.clear();
  articleQueue.clear();
  postQueue.clear();
  searchQueue.clear();
  // The search blocks are gone, so a slot still set to search would find none. Other tasks stay,
  // and their lookups then return null.
  for (CommSlot& slot : sessionSlots) {
    if (slot.task == CommSlot::kSearch) slot.task = CommSlot::kNone;
  }
}

// ---- queries

bool CommMgr::HasWork(bool diskCheck) const {
  // Looks at group lists, headers and articles of usable servers. Posts and searches are not part
  // of the answer; Quiet checks them separately. With `diskCheck` a full disk counts as nothing to
  // do.
  if (runState == kDestroying) return false;
  if (diskCheck && DiskFull()) return false;
  const std::uint32_t usable = ~barred & ~deactivated & ~kReserveBit;
  if (groupList && (groupList->servers & usable)) return true;
  for (const auto& block : headerQueue) {
    if (!(block->server & usable)) continue;
    for (int i = 0; i < block->added; ++i)
      if (block->entries[i].group) return true;
  }
  for (const auto& block : articleQueue)
    for (const auto& e : block->entries)
      if (e.articleId && ((e.servers & usable) || e.slot)) return true;
  return false;
}

bool CommMgr::AnyQueued() const {
  // Counts what is stored, including work for servers that are barred or deactivated, unlike
  // HasWork.
  return groupList || !headerQueue.empty() || !articleQueue.empty() || !postQueue.empty() || !searchQueue.empty();
}

bool CommMgr::Quiet() const {
  // Stricter than HasWork: open posts and searches count too, and no slot may be in the middle of
  // something. Slots that are off, kept open, failed or quitting do not disturb the quiet.
  if (HasWork(false)) return false;
  const std::uint32_t usable = ~barred & ~deactivated;
  for (const auto& block : postQueue)
    for (const auto& e : block->entries)
      if (e.postNumber && (e.wanted & usable & ~e.done)) return false;
  for (const auto& s : searchQueue)
    if (s->caller) return false;
  for (const CommSlot& slot : sessionSlots) {
    switch (slot.task) {
      case CommSlot::kNone:
      case CommSlot::kKicked:
      case CommSlot::kGiveWay:
      case CommSlot::kGroupListDone:
        break;
      default:
        return false;
    }
    if (slot.step != CommSlot::kOff && slot.step != CommSlot::kKeptOpen && slot.step != CommSlot::kFailed &&
        slot.step != CommSlot::kQuitting)
      return false;
  }
  return true;
}

bool CommMgr::HeaderWorkWaitsFor(std::uint32_t server) const {
  // The servers noted by ChooseWork answer first. After that, a server that slot 1 already holds
  // is not waiting; otherwise a limiting server with a queued group is.
  if (waitingHeaderServers & server) return true;
  if (sessionSlots[0].server == server) return false;
  for (const auto& block : headerQueue)
    if (block->server == server)
      for (int i = 0; i < block->added; ++i)
        if (block->entries[i].group && (block->flags & 0x80000000u)) return true;
  return false;
}

bool CommMgr::OtherWorkWithRoom(std::uint32_t except) {
  if (DiskFull()) return false;
  const std::uint32_t usable = Connectable() & ~except;
  // Collects the servers of posts not yet tried there and of articles no slot has, then looks for
  // one with room. Limit is compared directly, so the question leaves no trace in
  // headerServerAtLimit.
  std::uint32_t wanted = 0;
  for (auto& block : postQueue)
    for (auto& e : block->entries)
      if (e.postNumber) wanted |= e.wanted & ~e.done;
  for (auto& block : articleQueue)
    for (auto& e : block->entries)
      if (e.articleId && !e.slot) wanted |= e.servers;
  bool room = false;
  ForEachKey(wanted & usable, [&](std::uint32_t key) {
    room = ServerSessions(key) < Limit(key);
    return room;
  });
  return room;
}

void CommMgr::SetIhaveMode(std::uint32_t server, bool on) {
  for (CommSlot& slot : sessionSlots)
    if (slot.server == server && slot.session) {
      slot.session->SetIhaveMode(on);
      break;
    }
  if (connected) Kick();
}

// ---- post files, stopping

void CommMgr::ScanPostFiles(int mode) {
  // Offers the post files found on disk and then the outbox's pending work. Mode -1 only notes
  // that something is there, mode 1 asks first, and other modes queue without a question. While
  // the flag is up, Notification puts messages aside.
  scanningPosts = true;
  bool yes = false;
  bool stop = false;
  CConfig* config = TheConfig();
  CFindFile find(config ? config->FilesDirectory() : std::string("FILES"), "*.pst");
  std::string path;
  while (!stop && find.Next(path) == 0) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    long number = 0;
    // Skips one F or f and reads up to seven digits, so "F0000012.pst" gives 12. The skipped
    // letter does not count in the result, hence the comparison with 1.
    if (std::sscanf(name.c_str(), "%*1[Ff]%7ld", &number) != 1 || number <= 0) continue;
    if (mode == -1) {
      postsPending = true;
      break;
    }
    if (mode == 1 && !yes) {
      if (CConfirm::Ask(kConfirmPostQueued) != 1) {
        postsPending = true;
        stop = true;
        break;
      }
      yes = true;
    }
    // Lowered around QueuePost, because AskToConnect and Kick return at once while the flag is up
    // and the post would start nothing.
    scanningPosts = false;
    QueuePost(static_cast<std::int32_t>(number), 0, 0);
    scanningPosts = true;
  }
  if (!stop && Outbox().PendingWork()) {
    if (mode == -1) {
      postsPending = true;
    } else {
      // A Yes given for the files covers the outbox too, so the user is asked once at most.
      if (mode == 1 && !yes && CConfirm::Ask(kConfirmPostQueued) != 1) {
        postsPending = true;
        stop = true;
      }
      if (!stop) {
        scanningPosts = false;
        Outbox().SendPending();
      }
    }
  }
  scanningPosts = false;
  // Notifications that came in while a question was up are handled now.
  std::vector<std::pair<int, std::uint32_t>> held;
  // Swapped out after the flag is down, then posted again in the order of arrival.
  held.swap(deferred);
  for (auto& [code, lparam] : held) Post(kCommNotifyMessage, static_cast<std::uintptr_t>(code), lparam);
}

bool CommMgr::ConfirmStop(bool forDisconnect) {
  // With work under way the user may refuse the stop. On a disconnect a second question offers to
  // discard the queues; a No there keeps them and the stop still goes ahead. Without work a plain
  // disconnect needs no question, while an exit does.
  if (HasWork(false)) {
    if (LineUp() && runState != kNever && runState != kUserDisconnected &&
        CConfirm::Ask(kConfirmAbortTasks) != 1)
      return false;
    if (forDisconnect && runState != kExitRequested && !CarrierDropped() &&
        CConfirm::Ask(kConfirmDiscardTasks) == 1) {
      FreeQueues();
      if (SmtpMgr* smtp = TheSmtpMgr()) smtp->DropAll();
    }
    return true;
  }
  if (forDisconnect && runState != kExitRequested) return true;
  return CConfirm::Ask(kConfirmExit) == 1;
}

// ---- notifications

void CommMgr::OnMessage(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  if (message == kCommNotifyMessage)
    Notification(static_cast<int>(wparam), static_cast<std::uint32_t>(lparam));
  else if (message == kTickMessage && retryTickId && static_cast<int>(wparam) == retryTickId)
    RetryTick();
}

bool CommMgr::RecordAddress(CommSlot& slot) {
  // A false result means that the server was removed from the table while the connection was being
  // made. A reserve server has no entry there, so nothing is recorded for it.
  if (IsReserveKey(slot.server)) return true;
  CServers* servers = TheServers();
  if (!servers || !servers->FindServer(slot.server)) return false;
  servers->RecordLookup(slot.server, static_cast<std::uint32_t>(slot.session->ResolvedAddress()));
  return true;
}

void CommMgr::CountError(CommSlot& slot) {
  // The count belongs to the slot and a good greeting resets it. The sixth failure in a row bars
  // the server the slot is then set to.
  if (++errorCount[slot.number] > 5 && slot.server && !IsReserveKey(slot.server)) barred |= slot.server;
}

int CommMgr::RetryWait(std::uint32_t server) const {
  const int index = KeySlot(server);
  // Seconds left over from an ended wait are hidden by testing the mask first.
  return index < 0 || !(waiting & server) ? 0 : retryWait[index];
}

int CommMgr::FailedResponses(std::uint32_t server) const {
  const int index = KeySlot(server);
  return index < 0 ? 0 : failedResponses[index];
}

void CommMgr::ResponseFailed(const CommSlot& slot) {
  const int index = KeySlot(slot.server);
  // Neither a reserve server nor one already barred is counted, so the message about barring
  // appears once.
  if (!slot.server || IsReserveKey(slot.server) || index < 0 || (barred & slot.server)) return;
  const int failed = ++failedResponses[index];
  const SERVER* record = RecordOf(slot);
  const std::string name = record ? FieldText(record->Name) : std::to_string(slot.server);
  char text[200];
  if (failed >= kFailedResponsesToBar) {
    barred |= slot.server;
    waiting &= ~slot.server;
    std::snprintf(text, sizeof text, "%s barred for this run: %d responses in a row broke off", name.c_str(), failed);
    LogRow(slot.number, text, "barred");
    return;
  }
  // The wait doubles with each failure in a row, from kFirstRetryWait to two and four times that,
  // until kLongestRetryWait caps it.
  const int wait = std::min(kFirstRetryWait << (failed - 1), kLongestRetryWait);
  retryWait[index] = wait;
  waiting |= slot.server;
  // One tick serves all waiting servers, so it is registered only if none is running.
  if (!retryTickId)
    if (NNTPStatus* status = StatusKeeper()) retryTickId = status->RegisterTick(this, 0);
  std::snprintf(text, sizeof text, "Response broke off (%d in a row): %s is tried again in %d s", failed,
                name.c_str(), wait);
  LogRow(slot.number, text, "retry");
}

void CommMgr::MakeAvailable(std::uint32_t key) {
  // Lifts the bar and the wait and forgets the failures, so the next broken response starts again
  // at the shortest wait. No slot is woken here.
  barred &= ~key;
  waiting &= ~key;
  if (const int index = KeySlot(key); index >= 0) failedResponses[index] = 0;
}

void CommMgr::ResponseDone(const CommSlot& slot) {
  const int index = KeySlot(slot.server);
  if (!slot.server || IsReserveKey(slot.server) || index < 0) return;
  // A single complete response ends the run of failures; barring needs them in a row.
  failedResponses[index] = 0;
  waiting &= ~slot.server;
}

void CommMgr::RetryTick() {
  bool ended = false;
  ForEachKey(waiting, [&](std::uint32_t key) {
    const int index = KeySlot(key);
    // Each tick takes one from every waiting server's count: a wait of 3 ends at the third tick.
    if (index < 0 || --retryWait[index] <= 0) {
      waiting &= ~key;
      ended = true;
    }
    return false;
  });
  if (!waiting && retryTickId) {
    if (NNTPStatus* status = StatusKeeper()) status->UnregisterTick(retryTickId);
    retryTickId = 0;
  }
  // One kick after the walk is enough for all servers whose wait ended in this tick.
  if (ended && connected) Kick();
}

void CommMgr::EndRetryWaits() {
  waiting = 0;
  std::fill(std::begin(failedResponses), std::end(failedResponses), 0);
  std::fill(std::begin(retryWait), std::end(retryWait), 0);
  // The tick is given back along with the waits, since nothing is left for it to count down.
  if (retryTickId)
    if (NNTPStatus* status = StatusKeeper()) status->UnregisterTick(retryTickId);
  retryTickId = 0;
}

void CommMgr::Notification(int code, std::uint32_t lparam) {
  if (runState == 5 || runState == kUserDisconnected || runState == kDestroying) {
    headerSessionServer = 0;
    return;
  }
  // The upper half names the slot, the lower half carries the value: 0x000300C8 is slot 3 with
  // value 200.
  const int number = static_cast<int>(lparam >> 16);
  const int value = static_cast<int>(lparam & 0xFFFF);
  if (number == 0) {
    Panic(kModule, __LINE__, PanicWarning, 20020, 2, code, value);
    return;
  }
  if (number > slotCount) {
    Panic(kModule, __LINE__, PanicWarning, 20021, 3, number, code, value);
    return;
  }
  CommSlot& slot = sessionSlots[number - 1];
  if (!slot.session) {
    Panic(kModule, __LINE__, PanicWarning, 20023, 2, number, code);
    return;
  }
  if (value == kKickValue) {
    // A kick can arrive after the slot has moved on; in a step past kQuitting it must not disturb
    // the work there.
    if (slot.step > CommSlot::kQuitting) return;
    if (slot.task == CommSlot::kKicked) slot.task = CommSlot::kNone;
  }
  if (runState == kLookingUp && slot.task == CommSlot::kLookupSelf) {
    if (slot.step == CommSlot::kLookupStarted) {
      LogRow(number, "gethostname is blocking");
      slot.step = CommSlot::kLookupBlocking;
    }
    if (slot.step == CommSlot::kLookupStarted || slot.step == CommSlot::kLookupBlocking) {
      // While the lookup of the local name is under way the message goes back into the queue and
      // is seen again later.
      Post(kCommNotifyMessage, static_cast<std::uintptr_t>(code), lparam);
      return;
    }
    if (code == 3100 || code == kNoteClosed) return;
    runState = kRunning;
    slot.task = CommSlot::kNone;
    slot.step = CommSlot::kOff;
    if (code == kNoteAddressReady) {
      if (CConfig* config = TheConfig())
        config->SetLocalHost(nullptr, static_cast<std::uint32_t>(slot.session->ResolvedAddress()));
    } else if (code != kNoteLookupFailed) {
      Panic(kModule, __LINE__, PanicWarning, 20030, 2, number, code);
    }
    slot.session->Disconnect();
    // FindSlot hands out no slots during the lookup, so work queued meanwhile is started by this
    // kick.
    Kick();
    return;
  }
  if (scanningPosts) {
    deferred.emplace_back(code, lparam);
    return;
  }
  slot.code = value;
  if (slot.task == CommSlot::kAssigning) {
    // The caller of FindSlot has not yet filled in the task, so the message goes round again and
    // is not lost.
    Post(kCommNotifyMessage, static_cast<std::uintptr_t>(code), lparam);
    return;
  }
  auto readyAgain = [&] {
    // Only these two steps become ready here. In other steps Dispatch has to see which command the
    // answer belongs to.
    if (slot.step == CommSlot::kLoggedIn || slot.step == CommSlot::kKeepAliveSent) slot.step = CommSlot::kReady;
    tasks->Dispatch(slot);
  };
  switch (code) {
    case kNoteAddressReady:
      if (slot.step == CommSlot::kConnecting) {
        RecordAddress(slot);
        slot.step = CommSlot::kAddressKnown;
      } else {
        Panic(kModule, __LINE__, PanicWarning, 20029, 2, number, slot.step);
      }
      break;
    case kNoteGreeting:
      ResetRow(slot);
      // A greeting means that the proxy has done its part, so Closed will no longer blame it.
      slot.flags &= ~CommSlot::kViaProxy;
      if (value >= 300) {
        // A refusing greeting counts as a failed connect, so a server that
        // keeps refusing is given up on like one that cannot be reached.
        CountError(slot);
        // Kept for the next ConnectSlot, which passes it on when it looks for a reserve server.
        if (value == 502 && slot.task == CommSlot::kSearch)
          if (SearchBlock* search = SearchOf(slot)) search->refused = true;
        Requeue(slot, true);
        // A server that limits sessions is not barred for one refusal; CountError still bars it
        // when they go on.
        if (!(slot.flags & CommSlot::kLimitsSessions) && !IsReserveKey(slot.server)) barred |= slot.server;
        // Set before the disconnect: the work is already back in its queue, and in this step
        // SlotFailed does not put it back again.
        slot.step = CommSlot::kFailed;
        slot.session->Disconnect();
        break;
      }
      errorCount[number] = 0;
      // Still connecting at the greeting means that no address notice came, so the address is
      // recorded now.
      if (slot.step == CommSlot::kConnecting && !RecordAddress(slot)) {
        Panic(kModule, __LINE__, PanicWarning, 20028, 2, number, static_cast<std::int32_t>(slot.server));
        Closed(slot, false);
        break;
      }
      if (const SERVER* record = RecordOf(slot); record && (record->Flags & kServerLoginRequired)) {
        std::string command = std::string("AUTHINFO USER ") + record->UserId;
        // The step is set before the command goes out, since it decides that the next response
        // goes to LoginAnswer.
        slot.step = CommSlot::kUserSent;
        if (slot.session->SendCommand(command.c_str(), 1) != 0) slot.session->Disconnect();
      } else {
        slot.step = CommSlot::kReady;
        tasks->Dispatch(slot);
      }
      break;
    case kNoteResponse:
      // From its first response the article counts as asked for: if the connection now fails,
      // SlotFailed gives up this server for it, whereas before a response it would have been
      // retried.
      if (slot.step == CommSlot::kArticleAhead) slot.step = CommSlot::kArticleAsked;
      if (slot.step == CommSlot::kUserSent || slot.step == CommSlot::kPasswordSent) {
        tasks->LoginAnswer(slot);
      } else if (slot.step == CommSlot::kQuitting) {
        slot.session->Disconnect();
      } else if (slot.bodyExpected && value < 400) {
        if (slot.session->State() == kSessionOff) {
          // The connection went right after the status line: the body broke off.
          ResponseFailed(slot);
          SlotFailed(slot, true);
          break;
        }
        if (!tasks->StartBody(slot)) tasks->Dispatch(slot);
      } else {
        ResetRow(slot);
        readyAgain();
      }
      break;
    case kNotePostDone:
    case kNoteBodyDone:
      ResponseDone(slot);
      ResetRow(slot);
      readyAgain();
      break;
    case kNoteIoError:
    case kNotePostWriteError:
    case kNoteBodyFileError:
      if (slot.session->State() == kSessionOff) {
        // The session ended the connection with the transfer (a body past
        // the work-file cap): the response broke off.
        if (AwaitsResponse(slot.step)) ResponseFailed(slot);
        SlotFailed(slot, true);
        break;
      }
      // The connection still stands and only the file went wrong, so the task object deals with
      // this article and the slot is not failed.
      if (code == kNoteBodyFileError && slot.step == CommSlot::kArticleAsked) {
        tasks->BodyFileFailed(slot, value == kBodyNameTaken);
        break;
      }
      // False means that the slot can go on with its connection, so it is given new work at once.
      if (!SlotFailed(slot, false)) tasks->Dispatch(slot);
      break;
    case kNoteClosed:
      // A session posts this once it is closed: one that is under way again
      // (a new session's notice, or a close the slot has acted on already)
      // says nothing about the connection begun since.
      if (slot.session->State() != kSessionOff) break;
      // Taken and dropped before the greeting ended: the greeting broke off.
      if (slot.step == CommSlot::kAddressKnown || slot.step == CommSlot::kConnecting) ResponseFailed(slot);
      Closed(slot, false);
      break;
    case kNoteTimedOut:
      slot.flags |= CommSlot::kTimedOut;
      [[fallthrough]];
    case kNoteSocketError:
      if (value == platform::kErrTlsCertificate) {
        // Asked about when the user acts next; the session has logged why.
        const SERVER* record = RecordOf(slot);
        RefusedCertificates().Report(slot.server, record ? FieldText(record->Name) : std::string(),
                                     slot.session->ErrorText(), slot.session->LastTlsPeer());
      }
      [[fallthrough]];
    case kNoteRefused:
    case kNoteLookupFailed:
    case kNoteConnectTimedOut:
      if (slot.step == CommSlot::kAddressKnown || slot.step == CommSlot::kConnecting) {
        // Counted here, and Closed is told so; otherwise one failed connect would count twice
        // towards barring.
        CountError(slot);
        // A greeting that never ended (the connection stands, the receive ran out).
        if (code == kNoteTimedOut) ResponseFailed(slot);
      }
      Closed(slot, true);
      break;
    case kNoteProxyFailed:
      if (slot.server && !IsReserveKey(slot.server)) barred |= slot.server;
      Closed(slot, false);
      break;
    case kNoteIdleKeepAlive:
      if (slot.step == CommSlot::kKeptOpen) {
        // Whatever the server answers, even an error, comes in as a response and makes the slot
        // ready again.
        slot.step = CommSlot::kKeepAliveSent;
        if (slot.session->SendCommand("TIME", 1) != 0) slot.session->Disconnect();
      }
      break;
    case kNoteIdle:
      if (slot.step == CommSlot::kKeptOpen) tasks->SendQuit(slot);
      else if (slot.step == CommSlot::kQuitting) slot.session->Disconnect();
      break;
    case 3100:
      if (slot.step == CommSlot::kQuitting) slot.step = CommSlot::kOff;
      tasks->Dispatch(slot);
      break;
    case 3200:
      tasks->Dispatch(slot);
      break;
    case kNoteProxyConnecting:
    case kNoteSocks5Greeting:
    case kNoteSocks5Login:
    case kNoteSocksRequest:
    case 4600:
    case kNoteProxyReady:
      // Stays set until the greeting. A connection that closes in between is taken as the proxy's
      // failure, and Closed bars the server.
      slot.flags |= CommSlot::kViaProxy;
      break;
    case kNoteProxyPreLookup:
    case kNoteProxyLookup:
      break;
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "Unknown Message: %u Code %u", static_cast<unsigned>(code),
                    static_cast<unsigned>(value));
      LogRow(number, text);
      break;
    }
  }
}

// counted: the failure that closed the session was already counted.
void CommMgr::Closed(CommSlot& slot, bool counted) {
  ResetRow(slot);
  if (NNTPStatus* status = StatusKeeper()) status->EndSession(slot.number);
  if ((slot.flags & CommSlot::kViaProxy) && slot.server && !IsReserveKey(slot.server)) barred |= slot.server;
  // Saved because SlotFailed changes the step, while the checks below need to know where the
  // connection was lost.
  const int wasStep = slot.step;
  if (!counted && (wasStep == CommSlot::kAddressKnown || wasStep == CommSlot::kConnecting)) CountError(slot);
  if (AwaitsResponse(wasStep)) ResponseFailed(slot);
  if (wasStep > CommSlot::kOff && slot.server) {
    // True leaves the slot in kFailed. A later notice that finds it there gets false from
    // SlotFailed and goes on to the cleanup and the next dispatch.
    if (SlotFailed(slot, true)) return;
  }
  // Removes what is left of a broken transfer. Posts are excluded, as their workFile is the post
  // number and names no TMP file.
  if (wasStep == CommSlot::kFailed && slot.workFile && slot.task != CommSlot::kPost) {
    CConfig* config = TheConfig();
    DeleteFileIfPresent(MakeNumberedFileName(config ? config->FilesDirectory() : "FILES",
                                             static_cast<long>(slot.workFile), "TMP", 'F'));
    slot.workFile = 0;
  }
  slot.step = CommSlot::kOff;
  if (slot.number == 1) headerSessionServer = 0;
  tasks->Dispatch(slot);
}

bool CommMgr::SlotFailed(CommSlot& slot, bool closed) {
  // Puts the work back according to the step in which it failed. True means that the slot is
  // finished for now; false means that the caller may carry on with it. With `closed` false the
  // connection still stands and can be used again.
  if (closed && !IsReserveKey(slot.server)) {
    if (const SERVER* record = RecordOf(slot); record && (record->Flags & kServerDeactivateOnError))
      barred |= slot.server;
  }
  if (runState == kLookingUp && slot.task == CommSlot::kLookupSelf) {
    Panic(kModule, __LINE__, PanicWarning, 20032, 1, slot.number);
    runState = kRunning;
  }
  ResetRow(slot);
  switch (slot.step) {
    case CommSlot::kOff:
    case CommSlot::kFailed:
    case CommSlot::kQuitting:
      // Nothing was under way in these steps, so there is no work to put back.
      slot.step = CommSlot::kOff;
      return false;
    case CommSlot::kAddressKnown:
    case CommSlot::kConnecting:
    case CommSlot::kUserSent:
    case CommSlot::kPasswordSent:
    case CommSlot::kDateAsked:
    case CommSlot::kListAsked:
    case CommSlot::kGroupSelected:
    case CommSlot::kOverviewAsked:
      Requeue(slot, true);
      break;
    case CommSlot::kArticleGroup:
    case CommSlot::kArticleAsked:
      // The article was asked for here, so this server is dropped for it and others get their
      // turn.
      Requeue(slot, false);
      break;
    case CommSlot::kArticleAhead:
      Requeue(slot, true);
      break;
    case CommSlot::kPosting:
      // The post is not sent to this server again. As no answer was reported, the entry is marked
      // unsent, which keeps its file from being deleted.
      FinishPost(slot, false, 0, std::string());
      slot.task = CommSlot::kNone;
      break;
    default:
      break;
  }
  slot.bodyExpected = false;
  // A search ends the connection even if it still stands, and it keeps its task so that the slot
  // goes on with it afterwards.
  if (slot.task == CommSlot::kSearch) {
    slot.step = CommSlot::kFailed;
    if (closed) slot.session->Disconnect();
    else tasks->SendQuit(slot);
    return true;
  }
  slot.task = CommSlot::kNone;
  if (!closed) {
    slot.step = CommSlot::kReady;
    return false;
  }
  slot.step = CommSlot::kFailed;
  slot.session->Disconnect();
  return true;
}
