// Before any Qt header: the server table has a member named like Qt's "slots" keyword.
#include "servers/ServerTable.h"

#include <cstdio>
#include <cstring>

#include "articles/Articles.h"
#include "articles/Subject.h"
#include "cli/ArticlesCli.h"
#include "cli/Command.h"
#include "cli/CommandConnect.h"
#include "comm/CommManager.h"
#include "servers/GroupTable.h"

namespace cli {
namespace {

// Requests go into the store first, then the run carries them out, and the store is loaded a
// second time to see what arrived. The result of the run wins as exit code. When the run returns
// 0, the exit code is 1 if at least one article is still without a body.
int Fetch(Context& context) {
  int timeout = 0;
  // Options come out of the arguments before they are counted, so the check below sees only GROUP
  // and the ids. Without --timeout the value stays 0.
  if (!TakeTimeout(context.args, timeout)) return Fail("--timeout takes seconds");
  if (context.args.size() < 2) return Fail("usage: fetch GROUP ID... [--timeout SECONDS]");
  CommRun run;
  std::string reason;
  if (!run.Open(reason)) return Fail(reason);
  const std::int32_t group = FindGroupNumber(run.Groups(), context.args[0]);
  if (!group) return Fail("no group " + context.args[0]);
  std::vector<std::uint32_t> ids;
  for (std::size_t i = 1; i < context.args.size(); ++i) {
    long id = 0;
    if (!ParseNumber(context.args[i], id) || id <= 0) return Fail("not an article id: " + context.args[i]);
    ids.push_back(static_cast<std::uint32_t>(id));
  }
  run.Comm().Connect(false);
  {
    // This store lives only inside the block, so it is gone before Run starts. The one loaded
    // after the run therefore shows what the run left behind, not this earlier state.
    LoadedStore store(run.Groups(), group);
    if (!store.Ok()) return Fail("cannot load the articles of group " + context.args[0]);
    for (std::uint32_t id : ids) {
      ArticleNode* node = store->FindNode(id);
      if (!node) return Fail("no article " + std::to_string(id));
      store->RequestBody(node);
    }
  }
  int rc = run.Run(timeout);
  LoadedStore store(run.Groups(), group);
  int missing = 0;
  for (std::uint32_t id : ids) {
    std::string path;
    const ARTICLE* a = store.Ok() ? store->FindArticle(id) : nullptr;
    // An article counts as fetched only when its record is found, has a file and yields a body
    // path. A store that failed to load makes a null, so its ids are reported as not fetched.
    if (a && a->file && store->BodyPath(id, path)) {
      std::printf("article %u %s\n", id, path.c_str());
    } else {
      std::printf("article %u not fetched\n", id);
      ++missing;
    }
  }
  return rc ? rc : (missing ? 1 : 0);
}

// The "Parts" search: the parts of the article's post that the store lacks
// are looked for on the reserve servers.
int SearchParts(Context& context) {
  int timeout = 0;
  if (!TakeTimeout(context.args, timeout)) return Fail("--timeout takes seconds");
  long id = 0;
  if (context.args.size() != 2 || !ParseNumber(context.args[1], id) || id <= 0)
    return Fail("usage: search-parts GROUP ID [--timeout SECONDS]");
  CommRun run;
  std::string reason;
  if (!run.Open(reason)) return Fail(reason);
  const std::int32_t group = FindGroupNumber(run.Groups(), context.args[0]);
  if (!group) return Fail("no group " + context.args[0]);
  // One bit per part number, highest bit first, room for 0 to 255. A set bit means the part is
  // still wanted.
  std::uint8_t missing[32] = {};
  int parts = 0;
  std::string starred;
  {
    LoadedStore store(run.Groups(), group);
    if (!store.Ok()) return Fail("cannot load the articles of group " + context.args[0]);
    const ArticleNode* node = store->FindNode(static_cast<std::uint32_t>(id));
    if (!node) return Fail("no article " + context.args[1]);
    const ARTICLE* a = &node->art;
    if (!(a->flags & ART_MULTIPART) || a->parts <= 1) return Fail("Article is not multi-part");
    SubjectParse parse;
    ParseSubject(SubjectOfArticle(*node), parse);
    parts = a->parts;
    starred.assign(parse.starred, parse.starredLength);
    // Marks parts 0 to the total as missing, part 0 included. With 10 parts, byte 0 becomes 0xFF
    // and byte 1 becomes 0xE0; part 10 is bit 0x80 >> 2 = 0x20 of byte 1.
    for (int p = 0; p <= parts; ++p) missing[p / 8] |= static_cast<std::uint8_t>(0x80 >> (p % 8));
    ArticleIndex& index = store->Index();
    for (NodeRef ref = index.Head(); ref; ref = index.Node(ref)->next) {
      const ARTICLE& b = index.Node(ref)->art;
      // Clears the bit of a part the store already has. Deleted articles do not count as present,
      // and the bound on the part number keeps the index within the range marked above.
      if (!IsDeleted(b) && SamePost(*node, *index.Node(ref)) && b.part <= parts)
        missing[b.part / 8] &= static_cast<std::uint8_t>(~(0x80 >> (b.part % 8)));
    }
  }
  run.Comm().Connect(false);
  run.Comm().QueueSearch(group, static_cast<std::int32_t>(id), parts, starred, missing);
  return run.Run(timeout);
}

// Fetch is local to this file, so this object, which carries its pointer, is how the rest of the
// program reaches it.
Registration fetchReg("fetch", "fetch GROUP ID... [--timeout SECONDS]  (the bodies of the articles)", Fetch,
    "quorvel-cli fetch misc.test 12 13 14");
Registration searchReg("search-parts",
                       "search-parts GROUP ID [--timeout SECONDS]  (the missing parts of the article's post, on "
                       "the reserve servers)",
                       SearchParts,
    "quorvel-cli search-parts alt.binaries.test 12");

}  // namespace
}  // namespace cli
