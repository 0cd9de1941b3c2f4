/*
 * Gathers the parts of the multipart post that the one selected article belongs to, and offers to
 * complete it. A first walk over the index selects one live copy of each part and notes which are
 * deleted, not fetched or posted twice. From that come the questions, in order: undelete, search
 * for what is still missing, fetch bodies. Posts flagged as over 255 parts are not tracked by part
 * number; their articles are either deleted or selected as a whole.
 */
#include "articles/PartsCommand.h"

#include <bitset>
#include <cstdio>

#include "articles/Articles.h"
#include "articles/ArticleServices.h"
#include "articles/Subject.h"
#include "foundation/Confirmations.h"

namespace {

constexpr int kConfirmOnlyOne = 0x410040;
constexpr int kConfirmNotMultipart = 0x1003B;
constexpr int kConfirmTooManyIndicators = 0x1004B;
constexpr int kConfirmDeleteOver256 = 0x20033;
constexpr int kConfirmPostedTwice = 0x10041;
constexpr int kConfirmUndelete = 0x20034;
constexpr int kConfirmSearch = 0x20035;
constexpr int kConfirmFetch = 0x20036;

// Arguments the format does not use are ignored, and text beyond 127 characters is cut.
std::string Printf(const char* format, int a, int b = 0, int c = 0) {
  char buf[128];
  std::snprintf(buf, sizeof buf, format, a, b, c);
  return buf;
}

bool Ask(int code, const std::string& title) {
  CConfirm::SetTexts(title.c_str(), nullptr);
  return CConfirm::Ask(code) == 1;
}

}  // namespace

void PartsCommand(Articles& store) {
  if (!store.ClaimCommand(Articles::kCmdParts)) return;
  ArticleIndex& index = store.Index();
  ArticleListModel& list = store.List();
  if (list.SelectedCount() != 1) {
    // Released before the message is shown, so the command is not held while it is open.
    store.ReleaseCommand(Articles::kCmdParts);
    CConfirm::Ask(kConfirmOnlyOne);
    return;
  }
  if (!store.CollectSelection("", Articles::kCmdParts)) return;
  ArticleNode* chosen = store.Selection().front();
  store.FreeSelection();
  const ARTICLE& art = chosen->art;
  // An article that is part 1 of 1 has nothing to gather: it is scrolled to without a message.
  if (!(art.flags & ART_MULTIPART) || (art.part == 1 && art.parts == 1)) {
    list.ScrollTo(chosen->row);
    store.ReleaseCommand(Articles::kCmdParts);
    if (!(art.flags & ART_MULTIPART))
      CConfirm::Ask((art.flags & ART_PART_AMBIGUOUS) ? kConfirmTooManyIndicators : kConfirmNotMultipart);
    return;
  }
  const bool over = (art.flags & ART_PARTS_OVER_255) != 0;
  const bool deleteMode = over && CConfirm::Ask(kConfirmDeleteOver256) == 1;

  list.ClearSelection();
  SubjectParse parse;
  ParseSubject(SubjectOfArticle(*chosen), parse);
  const std::string starred(parse.starred, parse.starredLength);
  const int n = static_cast<int>(parse.partCount);
  std::bitset<256> wanted;
  // Part 0 is wanted as well, so one copy of it gets selected, but the missing count below starts
  // at 1 and does not report its absence.
  if (!over)
    for (int p = 0; p <= n && p < 256; ++p) wanted.set(static_cast<std::size_t>(p));
  // A bit still set here means that no deleted copy of that part has been met; clearing it makes
  // further deleted copies of the part count for nothing.
  std::bitset<256> deletedCopies = wanted;

  int deletedCount = 0, notFetched = 0;
  bool fetchWorthwhile = false, duplicate = false;
  ArticleNode* lastSelected = nullptr;
  for (NodeRef r = index.Head(); r; r = index.Node(r)->next) {
    ArticleNode* node = index.Node(r);
    ARTICLE& a = node->art;
    if (!SamePost(art, starred, *node, over)) continue;
    const std::size_t bit = a.part;
    if (deleteMode) {
      if (a.flags & ART_PARTS_OVER_255) {
        index.MarkDeleted(node);
        index.DeleteBody(node);
        store.WriteRecord(node);
      }
    } else if (over) {
      if (a.flags & ART_DELETED) {
        ++deletedCount;
      } else {
        list.Select(node);
        lastSelected = node;
      }
    } else if (a.flags & ART_DELETED) {
      if (deletedCopies.test(bit)) {
        deletedCopies.reset(bit);
        if (!a.file) ++deletedCount;
      }
    } else if (wanted.test(bit)) {
      wanted.reset(bit);
      list.Select(node);
      lastSelected = node;
      if (!a.file) {
        ++notFetched;
        // Stays false when each unfetched part is already queued, and then no fetch is offered.
        if (!(a.flags & ART_FETCH_QUEUED)) fetchWorthwhile = true;
      }
    } else if (a.part != 0) {
      duplicate = true;
    }
  }
  store.SaveIfNeeded();
  list.BuildList(true);
  for (NodeRef r : list.Shown())
    if (index.Node(r)->art.flags & ART_SELECTED) {
      list.ScrollTo(index.Node(r)->row);
      break;
    }

  // With n = 5, live parts 1, 2 and 4 and a deleted part 3, `missing` is 2 and `missingWithCopy`
  // is 1. After undeleting, only part 5 is left to search for.
  int missing = 0, missingWithCopy = 0;
  if (!over)
    for (int p = 1; p <= n && p < 256; ++p)
      if (wanted.test(static_cast<std::size_t>(p))) {
        ++missing;
        if (!deletedCopies.test(static_cast<std::size_t>(p))) ++missingWithCopy;
      }

  auto undelete = [&] {
    int undeleted = 0;
    for (NodeRef r = index.Head(); r; r = index.Node(r)->next) {
      ArticleNode* node = index.Node(r);
      ARTICLE& a = node->art;
      if (!SamePost(art, starred, *node, over)) continue;
      if (!over) {
        if (!wanted.test(a.part)) continue;
        // Restores one copy per part, and clearing the bit also keeps the part out of the search
        // bitmap built later.
        wanted.reset(a.part);
      }
      if (!(a.flags & ART_DELETED)) continue;
      index.MarkUndeleted(node);
      a.source = 0;
      // Old fetch state is cleared before the record is written, so the stored article can be
      // fetched anew.
      a.flags &= ~(ART_MARKED | ART_FETCH_QUEUED | ART_UNAVAILABLE);
      list.Select(node);
      lastSelected = node;
      store.WriteRecord(node);
      ++undeleted;
      if (!a.file) {
        ++notFetched;
        fetchWorthwhile = true;
      }
    }
    store.SaveIfNeeded();
    list.BuildList(true);
    list.UpdateStatus();
    return undeleted;
  };

  if (!deleteMode && (missing || deletedCount || notFetched)) {
    // Runs once; the loop is there so that `break` can skip the remaining questions.
    do {
      if (duplicate) CConfirm::Ask(kConfirmPostedTwice);
      if (over && deletedCount) {
        if (!Ask(kConfirmUndelete, Printf("%d parts have been deleted.", deletedCount))) break;
        undelete();
      } else if (missingWithCopy) {
        if (Ask(kConfirmUndelete,
                Printf("%d parts of %d missing.  %d have been deleted.", missing, n, missingWithCopy))) {
          undelete();
          missing -= missingWithCopy;
        }
      }
      if (missing > 0 && Ask(kConfirmSearch, Printf("%d parts of %d missing.", missing, n))) {
        std::uint8_t bitmap[32] = {};
        // Part p is bit p % 8 of byte p / 8: part 10 sets the value 4 in byte 1.
        for (int p = 0; p < 256; ++p)
          if (wanted.test(static_cast<std::size_t>(p))) bitmap[p / 8] |= static_cast<std::uint8_t>(1u << (p % 8));
        Services().QueueSearch(store.Group(), lastSelected ? std::uint32_t{lastSelected->art.id} : std::uint32_t{art.id}, n, starred, bitmap);
      }
      if (notFetched > 0 && fetchWorthwhile &&
          Ask(kConfirmFetch, Printf("%d parts of %d not fetched.", notFetched, n))) {
        for (NodeRef r : list.Shown()) {
          ArticleNode* node = index.Node(r);
          ARTICLE& a = node->art;
          // Requires a bit in `servers` that is not in `expired`: 3 against 1 leaves 2 and is
          // requested, 3 against 3 leaves nothing and is skipped.
          if (!(a.flags & ART_SELECTED) || a.file || !(a.servers & ~a.expired)) continue;
          store.RequestBody(node);
          a.source = 0;
        }
      }
    } while (false);
  }
  store.ReleaseCommand(Articles::kCmdParts);
}
