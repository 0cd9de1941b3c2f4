/*
 * Runs the command that kills, deletes, fetches, marks or selects articles already in the store by
 * one rule made in a dialog. KillPostsCommand finds the first selected article, shows the dialog
 * in a loop and hands the rule to ApplyKillRule, which walks the index and acts on each match.
 * FinishKillPosts then reports the count, may add the rule to the kill file for new articles, and
 * tells whether the dialog should open again. The command is claimed before the dialog opens and
 * released after the loop.
 */
#include "articles/KillPosts.h"

#include <cstdio>

#include "articles/ArticleEnvironment.h"
#include "articles/Articles.h"
#include "articles/ArticleServices.h"
#include "articles/KillDialogs.h"
#include "articles/Subject.h"
#include "foundation/Confirmations.h"

namespace {

constexpr int kConfirmKillResult = 0x10043;
constexpr int kConfirmRuleAdded = 0x10044;
constexpr int kConfirmSaveUnfired = 0x2004E;
constexpr int kConfirmRetry = 0x2004F;

}  // namespace

// An action outside the five words leaves the verb empty rather than reading past the table.
std::string KillResultText(int count, int action) {
  static const char* const kDone[] = {"killed", "deleted", "fetched", "marked", "selected"};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d articles %s", count, action >= 0 && action < 5 ? kDone[action] : "");
  return buf;
}

// Returns how many articles matched, not how many changed: a fetch that has nothing to do still
// counts. Only ApplyShown and ApplySelected narrow the walk; other values cover every article that
// is not hidden.
int ApplyKillRule(Articles& store, const KillRule& rule, const ArticleNode* first, std::string_view firstStarred) {
  ArticleIndex& index = store.Index();
  ArticleListModel& list = store.List();
  const int action = static_cast<int>(rule.fields.action);
  const int reach = static_cast<int>(rule.fields.applyTo);
  const int criteria = static_cast<int>(rule.fields.criteria);
  const bool oldestFirst = action == KillFetch;
  std::string upper;
  int count = 0;
  // Fetching walks from the tail, so bodies are queued in the reverse of the list order.
  NodeRef r = oldestFirst ? index.Tail() : index.Head();
  while (r) {
    ArticleNode* node = index.Node(r);
    // The next node is taken before the action, so the walk does not depend on what the action
    // does to this one.
    r = oldestFirst ? node->prev : node->next;
    ARTICLE& a = node->art;
    if (a.flags & ART_HIDDEN) continue;
    if (reach == ApplyShown && !(a.flags & ART_SHOWN)) continue;
    if (reach == ApplySelected && !(a.flags & ART_SELECTED)) continue;
    bool match;
    // MatchRule gives -1 for this criterion and for CritParts, so both are decided here. CritParts
    // needs `first` and matches nothing without it.
    if (criteria == CritAllSelected) {
      match = true;
    } else if (criteria == CritParts) {
      match = first && SamePost(first->art, firstStarred, *node);
    } else {
      const std::string_view text = TextOf(*node);
      upper.assign(text);
      for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      match = MatchRule(rule, a, text, upper) >= 0;
    }
    if (!match) {
      // Selecting among the selected articles narrows the selection, so those that do not match
      // drop out.
      if (action == KillSelect && reach == ApplySelected) list.Deselect(node);
      continue;
    }
    ++count;
    const std::uint32_t before = a.flags;
    const std::uint32_t file = a.file;
    switch (action) {
      case KillKill:
        index.DeleteBody(node);
        index.MarkDeleted(node);
        index.MarkKilled(node);
        break;
      case KillDelete:
        index.MarkDeleted(node);
        index.DeleteBody(node);
        break;
      case KillFetch:
        // Nothing is queued when the body is already there or no server is left. With servers 0110
        // and expired 0010, 0100 remains; with expired 0110, none does. The break leaves only the
        // switch.
        if (a.file || !(a.servers & ~a.expired)) break;
        index.MarkUndeleted(node);
        // The old body state is cleared before the queued bit is set, so the two do not mix.
        a.flags &= ~ART_BODY_STATE;
        a.flags |= ART_FETCH_QUEUED;
        a.source = 0;
        Services().QueueArticle(a.servers & ~a.expired, store.Group(), a.id, 1);
        break;
      case KillMark:
        if (!list.ShowDeleted()) index.MarkUndeleted(node);
        a.flags |= ART_MARKED;
        break;
      case KillSelect:
        if (!list.ShowDeleted()) index.MarkUndeleted(node);
        list.Select(node);
        break;
      default:
        break;
    }
    // The record is written only when a flag outside ART_LIST_BITS or the file number changed, so
    // a mere selection costs no write.
    if (((before ^ a.flags) & ~ART_LIST_BITS) || file != a.file) store.WriteRecord(node);
  }
  store.SaveIfNeeded();
  list.BuildList(true);
  return count;
}

// Returns true only when nothing matched and the user chose to try again; the rule is then not
// stored.
bool FinishKillPosts(Articles& store, const KillRuleDialog& dialog, KillRule rule, int count,
                     bool allDeletedBefore) {
  const std::string text = KillResultText(count, dialog.action);
  if (count == 0) {
    CConfirm::SetTexts(text.c_str(), nullptr);
    if (CConfirm::Ask(kConfirmRetry) == 1) return true;
  } else {
    CConfirm::SetTexts(nullptr, text.c_str());
    CConfirm::Ask(kConfirmKillResult);
  }
  CKillFile* kill = store.KillFile();
  // A rule for a single use or for selecting is not kept. If the rule matched, it is added without
  // a choice; if not, the user decides.
  if (kill && dialog.retain != RetainSingle && dialog.action != KillSelect) {
    bool keep = true;
    if (count == 0)
      keep = CConfirm::Ask(kConfirmSaveUnfired) == 1;
    else
      CConfirm::Ask(kConfirmRuleAdded);
    if (keep) {
      rule.fields.applyTo = ApplyNew;
      // Its first run's hits are the articles it just acted upon.
      rule.fields.hits = static_cast<std::uint32_t>(count);
      // With the current run's stamp, later hits in this run add to the count instead of
      // restarting it: after 7 articles here, the next one makes 8.
      rule.fields.lastUsed = ArticleRunStamp();
      kill->AddRule(rule);
    }
  }
  ArticleIndex& index = store.Index();
  // The window is hidden only when this command deleted the last remaining articles, not when all
  // were deleted beforehand.
  if (!store.List().ShowDeleted() && !allDeletedBefore && index.total > 0 && index.deleted == index.total)
    store.HideArticlesWindow();
  return false;
}

void KillPostsCommand(Articles& store) {
  CKillFile* kill = store.KillFile();
  if (!kill || !store.ClaimCommand(Articles::kCmdKillPosts)) return;
  ArticleIndex& index = store.Index();
  ArticleListModel& list = store.List();
  const std::string groupName = ArticleGroupName(store.Group());
  const ArticleNode* first = nullptr;
  for (NodeRef r : list.Shown())
    if (index.Node(r)->art.flags & ART_SELECTED) {
      first = index.Node(r);
      break;
    }
  // Must be taken before any rule is applied, since FinishKillPosts compares the state afterwards
  // with it.
  const bool allDeletedBefore = index.total > 0 && index.deleted == index.total;
  KillRuleDialog dialog(KillRuleDialog::KillSelected, *kill, store.Group(), groupName);
  if (first) dialog.FillFromArticle(*first);
  // The dialog object lives outside the loop, so the same one is shown again after the rule list
  // was opened or a retry was chosen. Each way out is a break, which leads to ReleaseCommand.
  for (;;) {
    if (platform::Ui().Run(dialog) != platform::IdOk) break;
    if (dialog.Pressed() == KillRuleDialog::OpenKillFile) {
      KillListDialog rules(*kill, store.Group(), groupName);
      platform::Ui().Run(rules);
      continue;
    }
    KillRule rule = dialog.Rule();
    if (dialog.Pressed() == KillRuleDialog::AddToKillFile) {
      // This button only stores the rule; the articles already in the store are left as they are.
      kill->AddRule(rule);
      break;
    }
    const int count = ApplyKillRule(store, rule, first, dialog.starred);
    if (FinishKillPosts(store, dialog, rule, count, allDeletedBefore)) continue;
    break;
  }
  store.ReleaseCommand(Articles::kCmdKillPosts);
}
