/*
 * Sorts articles into those whose bodies are already stored and those still to be fetched, and
 * queues decode jobs for the first kind. A command enters through DecodeCommand, which holds an
 * operation bit, and the automatic decode through AutoDecodeArticle with mask 0; both end in
 * DecodeSelected. There a Selection carries the answer to the fetch question and the marks set so
 * far, so an article is not queued twice. The decoder later comes back through
 * StoreDecodeArticles, which acquires a group's store for one call and releases it before
 * returning.
 */
#include "decoder/DecodeSelected.h"

#include <map>
#include <memory>
#include <set>

#include "articles/Subject.h"
#include "foundation/Confirmations.h"
#include "foundation/Config.h"
#include "foundation/FileIO.h"

namespace {

constexpr int kConfirmFetchBodies = 0x30045;  // "Do you want to fetch article bodies?"

// An article flagged multi-part as part 1 of 1 counts as single, so it goes into the shared
// per-article job and needs no search for other parts.
bool SinglePart(const ARTICLE& a) { return !(a.flags & ART_MULTIPART) || (a.part == 1 && a.parts == 1); }

// An article's part number and the post's part count: a post of 256 parts
// or more keeps them only in its subject.
struct PartNumbers {
  std::size_t part, parts;
};
PartNumbers PartsOf(const ArticleNode& node) {
  const ARTICLE& a = node.art;
  if (!(a.flags & ART_PARTS_OVER_255)) return {a.part, a.parts};
  SubjectParse parse;
  ParseSubject(SubjectOfArticle(node), parse);
  return {parse.partNo, parse.partCount};
}

// One command's state: the fetch question is asked once.
struct Selection {
  Selection(Articles& store, std::uint32_t commandMask) : store(store), commandMask(commandMask) {}
  Articles& store;
  std::uint32_t commandMask;
  bool asked = false;
  int answer = 0;  // 1 fetch, 0 do not, -1 cancel
  bool stop = false;
  std::set<std::uint32_t> decoding;  // marked ART_DECODING by this command

  // 1 available, 0 not, -1 the command is cancelled.
  int Available(ArticleNode* node) {
    const ARTICLE& a = node->art;
    if (a.file != 0) return 1;
    if (a.flags & ART_FETCH_QUEUED) return 0;
    if (commandMask == 0) {
      stop = true;  // the automatic decode waits for the last body
      return 0;
    }
    // The command bit is given up while the question is open and claimed again afterwards. On
    // cancel it stays released, which is why DecodeCommand releases it only for results of 0 or
    // more. The answer also serves the later articles of the same command.
    if (!asked) {
      asked = true;
      store.ReleaseCommand(commandMask);
      answer = CConfirm::Ask(kConfirmFetchBodies);
      if (answer < 0) return -1;  // cancelled: the bit stays released
      store.ClaimCommand(commandMask);
    }
    if (answer < 0) return -1;
    // A requested body is still missing at this moment, so the article counts as not available and
    // stays out of this run.
    if (answer > 0) store.RequestBody(node);
    return 0;
  }
  // Looks at the stored flag and at this command's own marks, so an article selected twice is
  // caught on its second turn.
  bool BeingDecoded(const ArticleNode* node) const {
    return (node->art.flags & ART_DECODING) || decoding.count(std::uint32_t{node->art.id});
  }
  void Mark(ArticleNode* node) {
    decoding.insert(std::uint32_t{node->art.id});
    store.SetFlags(node->art.id, ART_DECODING, 0);
  }
  void Unmark(ArticleNode* node) {
    decoding.erase(std::uint32_t{node->art.id});
    store.SetFlags(node->art.id, 0, ART_DECODING);
  }
};

struct Candidate {
  ArticleNode* node;
  int available;
};

}  // namespace

Articles* StoreDecodeArticles::Store(int group) {
  CGroups* groups = TheGroups();
  return groups ? dynamic_cast<Articles*>(groups->AcquireStore(group, true, false)) : nullptr;
}

void StoreDecodeArticles::Done(int group) {
  if (CGroups* groups = TheGroups()) groups->ReleaseStore(group);
}

bool StoreDecodeArticles::FindArticle(int group, std::uint32_t id, Article& out) {
  Articles* store = Store(group);
  if (!store) return false;
  bool found = false;
  // The pointer belongs to the store, so what the decoder needs is copied to `out` before Done
  // lets go of it.
  if (ARTICLE* a = store->IsLoaded() ? store->FindArticle(id) : nullptr) {
    if (a->file != 0 && store->BodyPath(id, out.bodyPath)) {
      store->SubjectOf(id, out.subject);
      // Part 0 may hold no encoded data; the decoder uses this to leave out its error for an
      // article without any.
      out.partZero = (a->flags & ART_MULTIPART) && a->part == 0;
      found = true;
    }
  }
  Done(group);
  return found;
}

void StoreDecodeArticles::SetFlags(int group, std::uint32_t id, std::uint32_t set, std::uint32_t clear) {
  if (Articles* store = Store(group)) {
    store->SetFlags(id, set, clear);
    Done(group);
  }
}

int StoreDecodeArticles::DeleteArticle(int group, std::uint32_t id) {
  Articles* store = Store(group);
  if (!store) return 1;
  store->DeleteArticle(id);
  Done(group);
  return 0;
}

std::string StoreDecodeArticles::GroupName(int group) {
  CGroups* groups = TheGroups();
  GROUP* g = groups ? groups->FindGroup(group) : nullptr;
  return g ? std::string(g->Name) : std::string();
}

DecodeSettings StoreDecodeArticles::GroupSettings(int group) {
  DecodeSettings s;
  CGroups* groups = TheGroups();
  std::unique_ptr<GROUP> g = groups ? groups->EffectiveProperties(group, false) : nullptr;
  if (g) {
    s.dirMode = g->DecodeDirMode;
    s.longNameMode = g->LongNameMode;
    s.collisionMode = g->CollisionMode;
    s.afterDecodeMode = g->AfterDecodeMode;
    s.errorMode = g->DecodeErrorMode;
  }
  return s;
}

std::string StoreDecodeArticles::DecodeBaseDirectory() {
  CConfig* config = TheConfig();
  std::string dir = config ? std::string(config->Record().BinaryDecodeDir) : std::string();
  return dir.empty() ? std::string("FILES/BINARIES") : dir;
}

std::string StoreDecodeArticles::NewSavedTextPath() {
  CConfig* config = TheConfig();
  if (!config) return std::string();
  return MakeNumberedFileName(config->FilesDirectory(), config->AllocateFileNumber(), "LOG", 'F');
}

Decoder& TheDecoder() {
  // Order matters: the decoder keeps a reference to `articles`, which is built first and so
  // destroyed last.
  static StoreDecodeArticles articles;
  static Decoder decoder(articles);
  return decoder;
}

void QueueDecodeJob(DecodeJob job) { TheDecoder().QueueDecodeJob(std::move(job)); }

int DecodeSelected(Articles& store, const std::vector<ArticleNode*>& articles, std::uint32_t commandMask,
                   std::uint32_t options, Decoder* decoder) {
  Decoder& queue = decoder ? *decoder : TheDecoder();
  Selection sel(store, commandMask);
  const bool showDeleted = store.List().ShowDeleted();
  const int group = store.Group();
  int jobs = 0;

  // 1. Single-part articles go to one job; multi-part ones to the post list.
  std::vector<ArticleNode*> singles;
  std::vector<Candidate> posts;
  for (ArticleNode* node : articles) {
    int available = sel.Available(node);
    if (available < 0) return -1;
    if (sel.stop) break;
    if (sel.BeingDecoded(node)) continue;
    if (SinglePart(node->art)) {
      if (available) {
        sel.Mark(node);
        singles.push_back(node);
      }
    } else {
      posts.push_back({node, available});
    }
  }
  if (!singles.empty()) {
    DecodeJob job;
    job.group = group;
    // The singles are independent of each other, so the decoder resets its state and applies the
    // outcome article by article.
    job.options = kJobAutomatic | kJobPerArticle | options;
    for (ArticleNode* n : singles) job.articles.push_back(std::uint32_t{n->art.id});
    queue.QueueDecodeJob(job);
    ++jobs;
  }
  if (sel.stop) return jobs;

  // 3. One post at a time, completed from the store.
  while (!posts.empty()) {
    // Copied because the erase would leave a reference dangling.
    Candidate first = posts.front();
    posts.erase(posts.begin());
    const ARTICLE& a = first.node->art;
    std::string starred;
    {
      SubjectParse parse;
      ParseSubject(SubjectOfArticle(*first.node), parse);
      starred.assign(parse.starred, parse.starredLength);
    }
    const bool over = (a.flags & ART_PARTS_OVER_255) != 0;
    const std::size_t parts = PartsOf(*first.node).parts;
    // Keyed by part, so that walking the map later gives the job its part order.
    std::map<std::size_t, ArticleNode*> slots;  // by part number, 0 to parts
    bool incomplete = !first.available;
    std::vector<ArticleNode*> taken;
    auto vacant = [&](std::size_t part) { return part <= parts && !slots.count(part); };
    // The first article found for a part number wins; another copy of that part, or a number above
    // `parts`, is neither marked nor queued.
    auto take = [&](ArticleNode* node) {
      const std::size_t part = PartsOf(*node).part;
      if (vacant(part)) {
        slots[part] = node;
        sel.Mark(node);
        taken.push_back(node);
      }
    };
    // Every part from 1 to `parts` is there (part 0 is optional).
    auto whole = [&] { return slots.size() - slots.count(0) == parts; };
    if (first.available) take(first.node);
    std::vector<Candidate> others;
    // Candidates of the same post leave the list here even when their slot is already filled, so
    // they do not start a search of their own.
    for (const Candidate& c : posts) {
      bool same = SamePost(a, starred, *c.node, over) && (showDeleted || !IsDeleted(c.node->art));
      if (!same) {
        others.push_back(c);
        continue;
      }
      if (!c.available) incomplete = true;
      else take(c.node);
    }
    posts.swap(others);

    // The selection may lack some parts; these are looked up in the whole store. With parts = 3,
    // slots 0, 1 and 2 give 3 - 1 = 2 and the search runs, while slots 0 to 3 give 4 - 1 = 3.
    // Counting is enough because no key can exceed `parts`.
    if (!whole()) {
      ArticleIndex& index = store.Index();
      for (ArticleNode* node = index.Node(index.Head()); node; node = index.Node(node->next)) {
        if (node == first.node || sel.BeingDecoded(node)) continue;
        if (!SamePost(a, starred, *node, over) || (!showDeleted && IsDeleted(node->art))) continue;
        // Tested before Available, so that a spare copy of a part already held raises no question
        // and no fetch.
        if (!vacant(PartsOf(*node).part)) continue;
        int available = sel.Available(node);
        if (available < 0) return -1;
        if (sel.stop) break;
        if (available) take(node);
        else incomplete = true;
      }
    }
    if (whole() && !incomplete && !sel.stop) {
      DecodeJob job;
      job.group = group;
      job.options = kJobAutomatic | options;
      for (const auto& [part, node] : slots) job.articles.push_back(std::uint32_t{node->art.id});
      queue.QueueDecodeJob(job);
      ++jobs;
    } else {
      // Taking the marks back lets these articles be picked again once the missing parts have
      // arrived; left marked, BeingDecoded would skip them.
      for (ArticleNode* node : taken) sel.Unmark(node);
    }
    if (commandMask == 0 || sel.stop) break;
  }
  return jobs;
}

int DecodeCommand(Articles& store) {
  if (!store.ClaimCommand(kCmdDecode)) return 0;
  if (!store.CollectSelection("DECODE", kCmdDecode)) return 0;
  int result = DecodeSelected(store, store.Selection(), kCmdDecode, 0);
  store.FreeSelection();
  if (result >= 0) store.ReleaseCommand(kCmdDecode);
  return result;
}

int AutoDecodeArticle(Articles& store, std::uint32_t id) {
  ArticleNode* node = store.FindNode(id);
  if (!node) return 0;
  // Mask 0 keeps DecodeSelected from asking or requesting bodies. Of a post with 5 parts, the
  // calls for the first 4 fetched queue nothing, and the job is queued when the fifth body is in.
  return DecodeSelected(store, {node}, 0, kJobQuiet);
}
