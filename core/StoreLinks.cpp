// The hand-overs of the tasks, bound to the group table's article stores and
// the all-groups list, and the article store's requests bound back to the
// communications manager.
#include "core/StoreLinks.h"

#include "articles/Articles.h"
#include "decoder/DecodeSelected.h"
#include "comm/CommManager.h"
#include "servers/AllGroups.h"
#include "servers/GroupTable.h"

namespace {

// The group's store for one request; released again by the holder.
class Held {
public:
  // Used as the condition of an if, it keeps the store acquired until that statement ends. It
  // tests false without a group table or when the store is not an Articles, and the caller then
  // does nothing.
  explicit Held(std::int32_t group) : group(group) {
    CGroups* groups = TheGroups();
    store = groups ? dynamic_cast<Articles*>(groups->AcquireStore(group, true, false)) : nullptr;
  }
  ~Held() {
    if (CGroups* groups = TheGroups()) groups->ReleaseStore(group);
  }
  Articles* operator->() const { return store; }
  Articles& operator*() const { return *store; }
  explicit operator bool() const { return store != nullptr; }

private:
  std::int32_t group;
  Articles* store = nullptr;
};

}  // namespace

// Services() is read before the installs below; afterwards it would give this object and the
// earlier services would be lost.
StoreLinks::StoreLinks() : previous(&Services()) {
  SetArticleSink(this);
  SetGroupListSink(this);
  SetArticleServices(this);
}

// Takes back only the links that still point here, so a later installer is not undone. The
// services go back to the earlier ones, the two sinks to null.
StoreLinks::~StoreLinks() {
  if (GetArticleSink() == this) SetArticleSink(nullptr);
  if (GetGroupListSink() == this) SetGroupListSink(nullptr);
  if (&Services() == this) SetArticleServices(previous == this ? nullptr : previous);
}

void StoreLinks::ImportOverview(std::int32_t group, std::uint32_t server, std::uint32_t workFile, int xover,
                                std::uint32_t expected, std::uint32_t from, std::uint32_t to) {
  // Without a store the hand-over is dropped silently, as in the four like it below.
  if (Held store{group}) store->ImportOverview(server, workFile, xover, static_cast<std::int32_t>(expected), from, to);
}

void StoreLinks::BodyFetched(std::int32_t group, std::uint32_t articleId, std::uint32_t workFile,
                             std::uint32_t server, int verdict) {
  if (Held store{group}) store->BodyFetched(articleId, workFile, server, verdict);
}

void StoreLinks::BodyMissing(std::int32_t group, std::uint32_t articleId, std::uint32_t server) {
  if (Held store{group}) store->BodyMissing(articleId, server);
}

void StoreLinks::SetFlags(std::int32_t group, std::uint32_t articleId, std::uint32_t set, std::uint32_t clear) {
  if (Held store{group}) store->SetFlags(articleId, set, clear);
}

void StoreLinks::ImportArticle(std::int32_t group, std::uint32_t workFile, std::uint32_t server) {
  if (Held store{group}) store->ImportArticle(workFile, server);
}

bool StoreLinks::ArticleInfo(std::int32_t group, std::uint32_t articleId, std::string& messageId,
                             std::uint32_t& bytes, std::uint32_t& lines) {
  Held store{group};
  if (!store) return false;
  // A store not yet loaded is run to idle once; if it is still not loaded, the caller gets false
  // and its three outputs stay as they were.
  if (!store->IsLoaded()) store->RunToIdle();
  if (!store->IsLoaded()) return false;
  const ArticleNode* node = store->FindNode(articleId);
  if (!node) return false;
  // Copied while the store is held, as node comes from it.
  messageId.assign(MessageIdOf(*node));
  bytes = node->art.bytes;
  lines = node->art.lines;
  return true;
}

bool StoreLinks::Busy() {
  CGroups* groups = TheGroups();
  if (!groups) return false;
  // Group positions run from 1 to GroupCount() inclusive.
  for (int i = 1; i <= groups->GroupCount(); ++i) {
    const GROUP* g = groups->GroupAt(i);
    if (!g) continue;
    auto* store = dynamic_cast<Articles*>(groups->AcquireStore(g->Number, false, false));
    // Read before the release, after which store must not be used.
    const bool busy = store && !store->IsIdle();
    if (store) groups->ReleaseStore(g->Number);
    if (busy) return true;
  }
  return false;
}

// Works on a list of its own for one import, saving it before it is freed.
void StoreLinks::ImportServerList(std::uint32_t server, std::uint32_t fileNumber) {
  CAllGroups list;
  list.ImportServerList(server, static_cast<long>(fileNumber));
  list.SaveAllGroups();
  list.FreeAllGroups();
}

void StoreLinks::QueueArticle(std::uint32_t servers, std::int32_t group, std::uint32_t articleId, int add) {
  if (CommMgr* comm = TheCommMgr()) comm->QueueArticle(servers, group, articleId, add != 0);
}

// The union of two bit masks: 1 and 4 give 5. Without a manager the 0 excludes no server.
std::uint32_t StoreLinks::ExcludedServers() {
  CommMgr* comm = TheCommMgr();
  return comm ? comm->Barred() | comm->Deactivated() : 0;
}

// missing is a reference to exactly 32 bytes; an array of another size does not compile.
void StoreLinks::QueueSearch(std::int32_t group, std::uint32_t articleId, int parts, const std::string& starred,
                             const std::uint8_t (&missing)[32]) {
  if (CommMgr* comm = TheCommMgr()) comm->QueueSearch(group, static_cast<std::int32_t>(articleId), parts, starred, missing);
}

void StoreLinks::QueuePost(std::int32_t postNumber) {
  if (CommMgr* comm = TheCommMgr()) comm->QueuePost(postNumber, 0, 0);
}

// The store stays acquired while AutoDecodeArticle works with it.
void StoreLinks::DecodeArticle(std::int32_t group, std::uint32_t articleId) {
  if (Held store{group}) AutoDecodeArticle(*store, articleId);
}
