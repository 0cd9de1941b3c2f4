/*
 * Carries out the articles window's commands on the records behind the list. Most take nodes from
 * the store's selection, change their ARTICLE fields, write each changed record, then save the
 * store and refresh the status. Bodies are requested through the store and deleted through its
 * index, while queue entries and posts go to Services(). ReadCommand, FetchCommand and
 * CancelPostCommand free the selection and release their bit before asking about an article, so
 * they first take out what they need afterwards.
 */
#include "articles/ArticleCommands.h"

#include "articles/ArticleEnvironment.h"
#include "articles/ArticleServices.h"
#include "articles/Articles.h"
#include "articles/CancelMessage.h"
#include "foundation/Config.h"
#include "foundation/Confirmations.h"
#include "foundation/FileIO.h"
#include "servers/ServerTable.h"

namespace {

constexpr int kConfirmDeleteSelected = 0x20030;
constexpr int kConfirmFetchForRead = 0x20031;
constexpr int kConfirmCancelPost = 0x20032;
constexpr int kConfirmFetchAgain = 0x20038;
constexpr int kConfirmNoneForDelete = 0x41003C;
constexpr int kConfirmFetchRequested = 0x1003D;
constexpr int kConfirmOnlyOneCancel = 0x41003E;
constexpr int kConfirmNotYourPost = 0x41003F;
constexpr int kConfirmNoneForRefetch = 0x41004D;
constexpr int kConfirmRefetch = 0x22004C;
constexpr int kConfirmFetchBodies = 0x30045;

// One bit per server: with servers 0x7 and expired 0x2 the result is 0x5. Zero means no server is
// left to ask for the body.
std::uint32_t FetchServers(const ARTICLE& a) { return a.servers & ~a.expired; }

// Ends a command that changed records: selection freed, store saved.
void Finish(Articles& store, std::uint32_t bit) {
  store.FreeSelection();
  store.SaveIfNeeded();
  store.ReleaseCommand(bit);
  store.List().UpdateStatus();
}

void Changed(Articles& store, ArticleNode* node) {
  store.WriteRecord(node);
  store.List().RedrawRow(node);
}

}  // namespace

// Returns a node only if its body file exists already. Saying yes to the question merely requests
// the body, so the result is still null and the user must read again later. The bit is claimed a
// second time for that request because it was released before the question.
ArticleNode* ReadCommand(Articles& store) {
  if (!store.ClaimCommand(kCmdRead)) return nullptr;
  if (!store.CollectSelection("read", kCmdRead)) return nullptr;
  ArticleNode* node = store.Selection().front();
  store.FreeSelection();
  store.ReleaseCommand(kCmdRead);
  if (node->art.file) return node;
  if (node->art.flags & ART_FETCH_QUEUED) {
    CConfirm::Ask(kConfirmFetchRequested);
    return nullptr;
  }
  if (CConfirm::Ask(kConfirmFetchForRead) == 1 && store.ClaimCommand(kCmdRead)) {
    store.RequestBody(node);
    store.SaveIfNeeded();
    store.ReleaseCommand(kCmdRead);
    store.List().UpdateStatus();
  }
  return nullptr;
}

void FetchCommand(Articles& store) {
  if (!store.ClaimCommand(kCmdFetch)) return;
  if (!store.CollectSelection("fetch", kCmdFetch)) return;
  ArticleNode* onlyFetched = nullptr;
  for (ArticleNode* node : store.Selection()) {
    ARTICLE& a = node->art;
    // Articles that have a body or no server left are passed over, their records untouched.
    if (a.file || !FetchServers(a)) continue;
    a.source = 0;
    store.RequestBody(node);
    store.WriteRecord(node);
  }
  // Must be read before Finish frees the selection. With two or more articles selected the offer
  // to fetch again is not made, even if all have bodies.
  if (store.Selection().size() == 1 && store.Selection().front()->art.file) onlyFetched = store.Selection().front();
  Finish(store, kCmdFetch);
  if (!onlyFetched || CConfirm::Ask(kConfirmFetchAgain) != 1) return;
  if (!store.ClaimCommand(kCmdFetchAgain)) return;
  ARTICLE& a = onlyFetched->art;
  // The old body goes first, and clearing the source drops the record of where it came from.
  store.Index().DeleteBody(onlyFetched);
  a.source = 0;
  store.WriteRecord(onlyFetched);
  store.RequestBody(onlyFetched);
  store.SaveIfNeeded();
  store.ReleaseCommand(kCmdFetchAgain);
  store.List().UpdateStatus();
}

void RefetchCommand(Articles& store) {
  // An empty selection gets its own note here, before the user is asked to confirm anything.
  if (store.List().SelectedCount() <= 0) {
    CConfirm::Ask(kConfirmNoneForRefetch);
    return;
  }
  if (CConfirm::Ask(kConfirmRefetch) != 1) return;
  if (!store.ClaimCommand(kCmdRefetch)) return;
  if (!store.CollectSelection("", kCmdRefetch)) return;
  for (ArticleNode* node : store.Selection()) {
    // Unlike FetchCommand, this neither skips articles that have a body nor checks that a server
    // is left.
    store.Index().DeleteBody(node);
    node->art.source = 0;
    store.RequestBody(node);
    store.WriteRecord(node);
  }
  Finish(store, kCmdRefetch);
}

void DeleteKeyCommand(Articles& store) {
  if (store.List().SelectedCount() <= 0) {
    CConfirm::Ask(kConfirmNoneForDelete);
    return;
  }
  if (CConfirm::Ask(kConfirmDeleteSelected) == 1) DeleteCommand(store);
}

void DeleteCommand(Articles& store) {
  if (!store.ClaimCommand(kCmdDelete)) return;
  if (!store.CollectSelection("delete", kCmdDelete)) return;
  ArticleIndex& index = store.Index();
  ArticleListModel& list = store.List();
  ArticleNode* firstGone = nullptr;
  for (ArticleNode* node : store.Selection()) {
    ARTICLE& a = node->art;
    bool changed = false;
    if (!(a.flags & ART_DELETED)) {
      index.MarkDeleted(node);
      a.flags &= ~ART_FETCH_QUEUED;
      changed = true;
      // With deleted articles listed, the row stays and is redrawn. Otherwise it has to leave the
      // list, and only the first such node is kept, for a single refresh after the loop.
      if (list.ShowDeleted())
        list.RedrawRow(node);
      else if (!firstGone)
        firstGone = node;
    }
    // Outside the test above, so deleting an article that is already marked deleted still removes
    // a body it has.
    if (a.file) {
      index.DeleteBody(node);
      changed = true;
    }
    if (changed) store.WriteRecord(node);
  }
  store.FreeSelection();
  // With deleted articles hidden and, say, 40 of 40 deleted, no row would remain, so the window is
  // hidden instead of the list refreshed. The save and the release come first because this path
  // returns early.
  if (!list.ShowDeleted() && index.total > 0 && index.deleted == index.total) {
    store.SaveIfNeeded();
    store.ReleaseCommand(kCmdDelete);
    store.HideArticlesWindow();
    return;
  }
  if (firstGone) list.RefreshList(firstGone);
  store.SaveIfNeeded();
  store.ReleaseCommand(kCmdDelete);
  list.UpdateStatus();
}

void UndeleteCommand(Articles& store) {
  if (!store.ClaimCommand(kCmdUndelete)) return;
  if (!store.CollectSelection("undelete", kCmdUndelete)) return;
  for (ArticleNode* node : store.Selection()) {
    ARTICLE& a = node->art;
    if (!(a.flags & ART_DELETED)) continue;
    store.Index().MarkUndeleted(node);
    a.source = 0;
    // A leftover queued bit would make ReadCommand answer only with a note and PrepareBodies pass
    // the article over.
    a.flags &= ~(ART_MARKED | ART_UNAVAILABLE | ART_FETCH_QUEUED);
    Changed(store, node);
  }
  Finish(store, kCmdUndelete);
}

void UnexpireCommand(Articles& store) {
  if (!store.ClaimCommand(kCmdUnexpire)) return;
  if (!store.CollectSelection("unexpire", kCmdUnexpire)) return;
  for (ArticleNode* node : store.Selection()) {
    ARTICLE& a = node->art;
    // Puts every offering server back in play: servers 0x3 with expired 0x3 gave FetchServers 0,
    // and now gives 0x3.
    a.expired = 0;
    a.flags &= ~ART_UNAVAILABLE;
    store.WriteRecord(node);
    // An article already waiting is queued again with the full server set, so the servers just
    // restored are included.
    if (a.flags & ART_FETCH_QUEUED) Services().QueueArticle(a.servers, store.Group(), a.id, 0);
    store.List().RedrawRow(node);
  }
  Finish(store, kCmdUnexpire);
}

void MarkCommand(Articles& store) {
  if (!store.ClaimCommand(kCmdMark)) return;
  if (!store.CollectSelection("mark", kCmdMark)) return;
  for (ArticleNode* node : store.Selection()) {
    ARTICLE& a = node->art;
    // The mark is for articles without a body; those with one, or already marked, cause no write.
    if (a.file || (a.flags & ART_MARKED)) continue;
    a.flags |= ART_MARKED;
    Changed(store, node);
  }
  Finish(store, kCmdMark);
}

// The node is used by the caller after the selection is freed and the bit released, so it must not
// be kept beyond the record's life.
ArticleNode* QueryCommand(Articles& store) {
  if (!store.ClaimCommand(kCmdQuery)) return nullptr;
  if (!store.CollectSelection("query", kCmdQuery)) return nullptr;
  ArticleNode* node = store.Selection().front();
  store.FreeSelection();
  store.ReleaseCommand(kCmdQuery);
  return node;
}

bool PostCommand(Articles& store) {
  // Only looks up the group's properties: no bit is claimed and no selection needed.
  CGroups* groups = TheGroups();
  return groups && groups->EffectiveProperties(store.Group(), true) != nullptr;
}

void ShowDeletedCommand(Articles& store) {
  if (!store.ClaimCommand(Articles::kCmdShowDeleted)) return;
  ArticleListModel& list = store.List();
  list.SetShowDeleted(!list.ShowDeleted());
  list.BuildList(true);
  store.ReleaseCommand(Articles::kCmdShowDeleted);
}

long CancelPostCommand(Articles& store) {
  if (!store.ClaimCommand(kCmdCancel)) return 0;
  if (store.List().SelectedCount() > 1) {
    store.ReleaseCommand(kCmdCancel);
    CConfirm::Ask(kConfirmOnlyOneCancel);
    return 0;
  }
  if (!store.CollectSelection("CANCEL", kCmdCancel)) return 0;
  const ArticleNode& a = *store.Selection().front();
  // Copied into strings of their own, since the selection and the bit are given up before the
  // questions below and the record is not consulted again.
  const std::string id(MessageIdOf(a));
  const std::string from(FromOf(a));
  const std::string subject(SubjectOfArticle(a));
  store.FreeSelection();
  store.ReleaseCommand(kCmdCancel);

  const GROUP properties = ArticleGroupProperties(store.Group());
  // Both tests must pass, the sender's mailbox and the form of the message-id; failing either
  // gives the same note.
  if (!SameMailbox(from, FieldText(properties.FromAddress)) || !CancelableMessageId(id)) {
    CConfirm::Ask(kConfirmNotYourPost);
    return 0;
  }
  CConfirm::SetTexts(nullptr, subject.c_str());
  if (CConfirm::Ask(kConfirmCancelPost) != 1) return 0;
  CConfig* config = TheConfig();
  if (!config) return 0;
  // Taken only after the user agrees, so a refusal uses up no file number.
  const long number = config->AllocateFileNumber();
  const std::string path = MakeNumberedFileName(config->FilesDirectory(), number, "PST", 'F');
  const CancelMessage message =
      CancelMessage::ForGroup(properties, ArticleGroupName(store.Group()), id, subject);
  // The post is queued by number alone, so its file must be complete first; if writing fails,
  // nothing is queued.
  if (!WriteCancelFile(path, message)) return 0;
  Services().QueuePost(static_cast<std::int32_t>(number));
  return number;
}

std::vector<ArticleNode*> PrepareBodies(Articles& store, const char* commandName) {
  std::vector<ArticleNode*> bodies;
  if (!store.CollectSelection(commandName, kCmdManualOrSave)) return bodies;
  bool asked = false, fetch = false;
  for (ArticleNode* node : store.Selection()) {
    if (node->art.file) {
      bodies.push_back(node);
      continue;
    }
    // The question comes at the first article without a body and its answer holds for the rest.
    // With five selected and three bodies present, the result is those three whether or not the
    // other two are requested.
    if (!asked) {
      asked = true;
      CConfirm::SetTexts(commandName, nullptr);
      const int answer = CConfirm::Ask(kConfirmFetchBodies);
      // A negative answer cancels the whole command, dropping bodies already gathered. No request
      // has been made by then, because requests follow the answer.
      if (answer < 0) {
        bodies.clear();
        break;
      }
      fetch = answer == 1;
    }
    if (fetch && !(node->art.flags & ART_FETCH_QUEUED) && FetchServers(node->art)) store.RequestBody(node);
  }
  store.FreeSelection();
  store.SaveIfNeeded();
  return bodies;
}
