/*
 * Drives one group's article store as a state machine: each posted step message runs one short
 * step of loading, importing or saving, then posts the next. The store is free only when mask is 0
 * and step is StepIdle. Submit starts a request at once on an idle store and queues it otherwise;
 * FinishRequest saves if the index wants it, and EndOperation frees the store and wakes the queue.
 * Window commands take turns with this work through ClaimCommand and ReleaseCommand.
 */
#include "articles/Articles.h"

#include <chrono>
#include <thread>

#include "articles/ArticleEnvironment.h"
#include "articles/ArticleServices.h"
#include "foundation/Confirmations.h"
#include "foundation/Panic.h"
#include "platform/Clock.h"

namespace {

constexpr const char* kModule = "Articles";
// Bounds the step messages under way; PostStep does nothing beyond it, as the messages already
// posted will run the steps.
constexpr int kMaxOutstanding = 4;
constexpr std::int64_t kStepBudgetMs = 4;
// The bits EndOperation clears. Command bits, kOpShowing and kOpClosing are not among them, so
// their holders keep them.
constexpr std::uint32_t kOpBits = Articles::kOpSteps | Articles::kOpRequest | Articles::kOpSaving |
                                  Articles::kOpOpening | Articles::kOpDeleting;
// This and the hook below are shared by all stores.
int claimWaitMs = 30000;
Articles::WindowHook windowHook;

constexpr int kConfirmUnavailable = 0x41004A;
constexpr int kConfirmNoSelection = 0x410047;
constexpr int kConfirmOutOfMemory = 0x410048;
constexpr int kConfirmSaveAtShutdown = 0x20049;

std::int64_t Deadline() { return platform::MonotonicMs() + kStepBudgetMs; }

}  // namespace

void Articles::SetClaimWaitMs(int ms) { claimWaitMs = ms; }
void Articles::SetWindowHook(WindowHook hook) { windowHook = std::move(hook); }
bool Articles::HasWindowHook() { return static_cast<bool>(windowHook); }

void Articles::ShowArticlesWindow() {
  if (list.Visible()) {
    if (windowHook) windowHook(*this, WindowEvent::Show);
    return;
  }
  if (!index.loaded && !IsLoading()) {
    Panic(kModule, __LINE__, PanicWarning, 10068, 1, group);
    return;
  }
  // The show is only noted here; EndOperation carries it out when the running work ends.
  if (IsLoading() || index.Saving() || step == StepSave) {
    showRequested = true;
    PostStep();
    return;
  }
  if (!ClaimCommand(kOpShowing)) return;
  list.ResetStatusCache();
  list.BuildList(false);
  list.SetVisible(true);
  // Released before the hook runs, so that a view can claim a command of its own in answer to the
  // event.
  ReleaseCommand(kOpShowing);
  if (windowHook) windowHook(*this, WindowEvent::Show);
}

void Articles::HideArticlesWindow() {
  const bool wasVisible = list.Visible();
  list.Hide();
  if (wasVisible && windowHook) windowHook(*this, WindowEvent::Hide);
}

Articles::Articles(std::int32_t groupNumber, CKillFile* kill) : killFile(kill) { Open(groupNumber); }

Articles::~Articles() {
  if (!(mask & kOpClosing)) Close();
}

void Articles::Open(std::int32_t groupNumber) {
  if (index.loaded && groupNumber != group)
    Panic(kModule, __LINE__, PanicWarning, 10025, 2, group, groupNumber);
  // Opening needs an empty mask. Since Close leaves kOpClosing set, a closed store cannot be
  // opened again.
  if (mask != 0) Panic(kModule, __LINE__, PanicFatal, 10050, 2, group, static_cast<std::int32_t>(mask));
  group = groupNumber;
  GROUP props = ArticleGroupProperties(groupNumber);
  autoDecode = (props.GroupFlags & kGroupAutoDecode) != 0;
  index.Configure(static_cast<std::uint32_t>(groupNumber), ArticleFilesDir(), ArticleRunStamp(),
                  MakeExpiryLimits(platform::Now(), props.ExpireDeletedDays, props.ExpireUnreadDays,
                                   props.ExpireReadDays));
  mask = kOpOpening | kOpSteps;
  step = StepReadHeader;
  PostStep();
}

void Articles::PostStep() {
  if (outstanding >= kMaxOutstanding) return;
  ++outstanding;
  Post(kStepMessage);
}

void Articles::OnMessage(unsigned message, std::uintptr_t, std::intptr_t) {
  if (message != kStepMessage) return;
  if (outstanding > 0) --outstanding;
  // A step message posted before Close can arrive after it; it is counted off but runs nothing.
  if (mask & kOpClosing) return;
  RunStep();
}

void Articles::RunStep() {
  switch (step) {
    case StepIdle:
      // A waiting command goes first: while one waits, no queued request is started. One request
      // is taken per message.
      if (mask == 0 && commandsWaiting == 0 && !queue.empty()) {
        Request r = queue.front();
        queue.pop_front();
        Start(r);
      }
      return;
    case StepReadHeader:
    case StepLoad: {
      ArticleIndex::Progress p = step == StepReadHeader ? index.LoadBegin() : index.LoadStep(Deadline());
      if (p == ArticleIndex::More) {
        step = StepLoad;
        PostStep();
      } else if (p == ArticleIndex::Failed) {
        step = StepLoadFailed;
        PostStep();
      } else if (index.SaveWanted()) {
        BeginSave();
      } else {
        EndOperation();
      }
      return;
    }
    case StepLoadFailed:
      // With a backup accepted, loading starts over from the header. Otherwise the operation ends
      // with the store not loaded, and Start then drops requests.
      if (index.OfferBackup()) {
        step = StepReadHeader;
        PostStep();
      } else {
        EndOperation();
      }
      return;
    case StepSave: {
      ArticleIndex::Progress p = index.SaveStep(Deadline());
      if (p == ArticleIndex::More) {
        PostStep();
      } else {
        if (p == ArticleIndex::Failed)
          ArticleLog("the articles of group " + std::to_string(group) + " could not be saved; the saved store stands");
        EndOperation();
      }
      return;
    }
    case StepOverviewLine:
      OverviewLines();
      return;
    case StepOverviewDone:
      OverviewDone();
      return;
    case StepSaveAfterImport:
      FinishRequest();
      return;
    default:
      EndOperation();
      return;
  }
}

void Articles::Submit(const Request& r) {
  if (mask & kOpClosing) Panic(kModule, __LINE__, PanicFatal, 10026, 2, group, r.step);
  // IsIdle also demands an empty queue, so a new request cannot overtake older ones. Start then
  // runs inside this call, before Submit returns.
  if (IsIdle()) {
    Start(r);
    return;
  }
  queue.push_back(r);
  // Needed only when the store is free but requests wait with no message under way; a busy store
  // posts when its work ends or its command bit is released.
  if (mask == 0 && step == StepIdle && outstanding == 0) PostStep();
}

void Articles::Start(const Request& r) {
  if (!index.loaded) return;  // a store whose file could not be read takes nothing
  mask |= kOpRequest;
  switch (r.step) {
    case StepHeadMode:
      platform::ShowMessage("HEAD mode not supported");
      EndOperation();
      return;
    case StepStartOverview:
      // The import goes on in later steps, so this case must not fall through to FinishRequest.
      StartOverview(r);
      return;
    case StepImportArticle:
      DoImportArticle(r.a, r.b);
      break;
    case StepBodyGood:
    case StepBodyLong:
    case StepBodyBad:
      DoBody(r.a, r.b, r.c, r.step == StepBodyGood ? 0 : r.step == StepBodyLong ? 1 : -1);
      break;
    case StepBodyMissing:
      // This request carries the server mask in b and has no file number, hence the changed order
      // and the 0.
      DoBody(r.a, 0, r.b, 0);
      break;
    case StepSetFlags:
      DoSetFlags(r.a, r.b, r.c);
      break;
    case StepDeleteArticle:
      DoDeleteArticle(r.a);
      break;
    // Nothing to do here: FinishRequest saves if a save is still wanted.
    case StepSave:
      break;
    default:
      break;
  }
  FinishRequest();
}

void Articles::FinishRequest() {
  index.CloseFile();
  if (index.SaveWanted())
    BeginSave();
  else
    EndOperation();
}

void Articles::BeginSave() {
  mask |= kOpSteps | kOpSaving;
  step = StepSave;
  PostStep();
}

void Articles::EndOperation() {
  // The store is freed before the show below, because ShowArticlesWindow claims the store itself
  // and would otherwise wait for this very operation.
  mask &= ~kOpBits;
  step = StepIdle;
  index.CloseFile();
  if (showRequested && commandsWaiting == 0) {
    showRequested = false;
    ShowArticlesWindow();
  }
  if (!queue.empty()) PostStep();
}

void Articles::RunToIdle() {
  while (!IsIdle() && !(mask & kOpClosing)) {
    // Without a message under way, pumping alone would not move the work on.
    if (outstanding == 0) PostStep();
    platform::PumpMessages();
  }
}

void Articles::Close() {
  if (mask & kOpClosing) return;
  // The read-ahead stops first, because its threads use the judge held in the same import. The
  // kill file's group filter is ended before the import that holds its state is destroyed.
  if (import) {
    import->readAhead.Stop();
    if (import->killing && KillFile()) KillFile()->EndGroupFilter(group, import->kill);
    import.reset();
    index.DeferWrites(false);
  }
  // Replaces all other bits and is not taken back. From here on steps are ignored, and Submit and
  // ClaimCommand panic.
  mask = kOpClosing;
  step = StepIdle;
  queue.clear();
  if (index.loaded && index.SaveWanted()) {
    index.SaveNow();
    // A second attempt is made only if the first left the save wanted and the answer is 1.
    if (index.SaveWanted() && CConfirm::Ask(kConfirmSaveAtShutdown) == 1) index.SaveNow();
  }
  // What the journal holds stands either way: a failed fold loses nothing.
  if (!index.SaveWanted() && index.FoldAtClose())
    ArticleLog("the articles of group " + std::to_string(group) + " could not be written into a new store file; the store and its journal stand");
  list.Hide();
  // The hook hears of the closing while the index still exists. The selection holds plain pointers
  // to nodes, so it is emptied before the index is released.
  if (windowHook) windowHook(*this, WindowEvent::Closed);
  FreeSelection();
  index.Release();
}

int Articles::DeleteArticleData() {
  if (import) {
    import->readAhead.Stop();
    if (import->killing && KillFile()) KillFile()->EndGroupFilter(group, import->kill);
    import.reset();
  }
  // Waiting requests are dropped, so none runs against the deleted store.
  queue.clear();
  mask |= kOpDeleting;
  list.Hide();
  int failed = index.DeleteAll();
  mask &= ~kOpBits;
  step = StepIdle;
  return failed;
}

ARTICLE* Articles::FindArticle(std::uint32_t id) {
  ArticleNode* node = index.Find(id);
  return node ? &node->art : nullptr;
}

// True means that the article was found; its file number is not tested.
bool Articles::BodyPath(std::uint32_t id, std::string& out) {
  ArticleNode* node = index.Find(id);
  if (!node) return false;
  out = index.BodyPath(node->art.file);
  return true;
}

bool Articles::SubjectOf(std::uint32_t id, std::string& out) {
  ArticleNode* node = index.Find(id);
  if (!node) return false;
  out = std::string(SubjectOfArticle(*node));
  return true;
}

// Waits until the store is free, then takes it for the caller. A caller that already holds a bit
// would wait for itself until the time runs out. Messages are pumped meanwhile, so other handlers
// may change the store before this returns.
bool Articles::ClaimCommand(std::uint32_t bit) {
  if (mask & kOpClosing) Panic(kModule, __LINE__, PanicFatal, 10030, 2, group, static_cast<std::int32_t>(bit));
  const std::int64_t start = platform::MonotonicMs();
  // Keeps queued requests from starting, so the command gets its turn as soon as the current
  // operation ends.
  ++commandsWaiting;
  while (mask != 0 || step != StepIdle) {
    if (platform::MonotonicMs() - start >= claimWaitMs) {
      --commandsWaiting;
      if (!(mask & kOpClosing)) CConfirm::Ask(kConfirmUnavailable);
      // The queue was held back for this command, so it is set going again.
      if (mask == 0 && !queue.empty()) PostStep();
      return false;
    }
    if (outstanding == 0 && step != StepIdle) PostStep();
    platform::PumpMessages();
    if (mask != 0 || step != StepIdle) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  --commandsWaiting;
  // No message is pumped between the last test and this line, so nothing can take the store in
  // between.
  mask |= bit;
  return true;
}

void Articles::ReleaseCommand(std::uint32_t bit) {
  mask &= ~bit;
  index.CloseFile();
  if (mask == 0 && !queue.empty()) PostStep();
}

bool Articles::CollectSelection(const char* commandName, std::uint32_t bit) {
  if (!selection.empty()) {
    Panic(kModule, __LINE__, PanicWarning, 10022, 1, group);
    FreeSelection();
  }
  int count = list.SelectedCount();
  if (count <= 0) {
    ReleaseCommand(bit);
    if (commandName && *commandName) CConfirm::SetTexts(commandName, nullptr);
    CConfirm::Ask(kConfirmNoSelection);
    return false;
  }
  try {
    // Both vectors get their room up front, so running out of memory shows here, before anything
    // is collected.
    selection.reserve(static_cast<std::size_t>(count));
    selectionRows.reserve(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    FreeSelection();
    ReleaseCommand(bit);
    CConfirm::Ask(kConfirmOutOfMemory);
    return false;
  }
  const auto& shown = list.Shown();
  for (std::size_t i = 0; i < shown.size(); ++i) {
    ArticleNode* node = index.Node(shown[i]);
    if (!(node->art.flags & ART_SELECTED)) continue;
    // The list's count is the upper bound: with a count of 3, a fourth selected row brings a
    // warning and is left out. Too few rows also bring a warning, and the command goes on with
    // those found.
    if (static_cast<int>(selection.size()) == count) {
      Panic(kModule, __LINE__, PanicWarning, 10023, 2, group, count);
      break;
    }
    selection.push_back(node);
    // Pushed together with the node, so selectionRows[k] is the row of selection[k].
    selectionRows.push_back(static_cast<int>(i));
  }
  if (static_cast<int>(selection.size()) < count)
    Panic(kModule, __LINE__, PanicWarning, 10024, 3, group, count, static_cast<std::int32_t>(selection.size()));
  return !selection.empty();
}

void Articles::FreeSelection() {
  selection.clear();
  selection.shrink_to_fit();
  selectionRows.clear();
  selectionRows.shrink_to_fit();
}

void Articles::WriteRecord(ArticleNode* node) {
  // Only a warning: the record is written even when no bit is held.
  if (mask == 0) Panic(kModule, __LINE__, PanicWarning, 10041, 2, group, static_cast<std::int32_t>(node->art.id));
  index.WriteRecord(node);
}

void Articles::SaveIfNeeded() {
  if (!index.SaveWanted() || step == StepSave) return;
  // One queued save is enough, as it covers whatever has changed by the time it runs.
  for (const Request& r : queue)
    if (r.step == StepSave) return;
  Submit({StepSave, 0, 0, 0});
}

void Articles::RequestBody(ArticleNode* node) {
  ARTICLE& a = node->art;
  if (a.flags & ART_FETCH_RESET) {
    // A record marked for reset is undeleted and written before the fetch is queued, so the caller
    // must hold a bit. The queued flag is set after that write and is not written here.
    index.MarkUndeleted(node);
    a.flags &= ~ART_FETCH_RESET;
    WriteRecord(node);
  }
  a.flags |= ART_FETCH_QUEUED;
  // Servers that lost the article are masked out: servers 0b0111 with expired 0b0010 asks 0b0101.
  Services().QueueArticle(a.servers & ~a.expired, group, a.id, 1);
  list.RedrawRow(node);
}

void Articles::RowChanged(ArticleNode* node) { list.RedrawRow(node); }
