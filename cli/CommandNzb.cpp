// Before any Qt header: the server table has a member named like Qt's "slots" keyword.
#include "servers/ServerTable.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "articles/ArticleEnvironment.h"
#include "articles/ArticleRow.h"
#include "articles/ArticleServices.h"
#include "articles/Nzb.h"
#include "cli/ArticlesCli.h"
#include "cli/Command.h"
#include "cli/CommandConnect.h"
#include "cli/DecodeReport.h"
#include "comm/CommManager.h"
#include "decoder/DecodeSelected.h"
#include "decoder/ManualDecode.h"

namespace cli {
namespace {

// nzb export GROUP ID... --file NAME
int Export(std::vector<std::string>& args) {
  std::string file;
  if (!TakeOption(args, "--file", file)) return Fail("--file NAME is required");
  // With --file taken out, args holds the group and the ids, so fewer than two entries means no id
  // was given.
  if (args.size() < 2) return Fail("usage: nzb export GROUP ID... --file NAME");
  StoreRun run;
  std::string reason;
  if (!run.Open(args[0], reason)) return Fail(reason);
  std::vector<ArticleNode*> nodes;
  for (std::size_t i = 1; i < args.size(); ++i) {
    long id = 0;
    // The test for a positive id comes before the cast to 32 bits: -1 would otherwise become
    // 4294967295 and be looked up as an article.
    ArticleNode* node = ParseNumber(args[i], id) && id > 0 ? run.Store().FindNode(static_cast<std::uint32_t>(id)) : nullptr;
    if (!node) return Fail("no article " + args[i]);
    nodes.push_back(node);
  }
  // The document is complete before the output file is opened, so a bad id found above leaves an
  // existing file of that name as it was.
  const std::string document = NzbExport(run.Store(), nodes, ArticleGroupName(run.Store().Group()));
  std::ofstream out(UserPath(file), std::ios::binary | std::ios::trunc);
  out << document;
  // A failed open or write raises no exception here; it stays in the stream's state, and flush
  // pushes out the buffered bytes before that state is tested.
  if (!out.flush()) return Fail("cannot write " + file);
  return 0;
}

// The servers to fetch a group's articles from: those that carry it, or
// every live server when none is known yet.
std::uint32_t GroupServers(CGroups& groups, std::int32_t group) {
  std::uint32_t live = 0;
  for (const ServerSlot& s : LiveServerSlots()) live |= s.key;
  const GROUP* g = groups.FindGroup(group);
  // Carried servers that are not live are masked out. With live 7, a CarriedMask of 0xA gives 2; a
  // CarriedMask of 8 gives 0, and then all of 7 is used.
  const std::uint32_t carried = g ? g->CarriedMask & live : 0;
  return carried ? carried : live;
}

// nzb import FILE --group GROUP [--timeout SECONDS]: the parts fetched by
// their Message-IDs into the store, then each file decoded.
int Import(std::vector<std::string>& args) {
  int timeout = 0;
  if (!TakeTimeout(args, timeout)) return Fail("--timeout takes seconds");
  std::string groupText;
  if (!TakeOption(args, "--group", groupText)) return Fail("--group GROUP is required");
  if (args.size() != 1) return Fail("usage: nzb import FILE --group GROUP [--timeout SECONDS]");
  std::ifstream in(UserPath(args[0]), std::ios::binary);
  if (!in) return Fail("cannot read " + args[0]);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<NzbFile> files;
  std::string reason;
  if (!NzbParse(text.str(), files, reason)) return Fail(reason);
  CommRun run;
  if (!run.Open(reason)) return Fail(reason);
  const std::int32_t group = FindGroupNumber(run.Groups(), groupText);
  if (!group) return Fail("no group " + groupText);
  // Exclusion comes after the fallback in GroupServers, so the mask can still end up zero even
  // when live servers exist.
  const std::uint32_t servers = GroupServers(run.Groups(), group) & ~Services().ExcludedServers();
  if (!servers) return Fail("no server for group " + groupText);
  // One list of ids for each file in the NZB. Ids are kept, not nodes, because the store that
  // yields the nodes is closed before decoding begins.
  std::vector<std::vector<std::uint32_t>> streams;
  {
    // The braces end this store's life before the connection runs; the bodies that arrive are
    // looked up through a second LoadedStore.
    LoadedStore store(run.Groups(), group);
    if (!store.Ok()) return Fail("cannot load the articles of group " + groupText);
    for (const NzbFile& f : files) {
      std::vector<std::uint32_t> ids;
      for (ArticleNode* n : NzbImport(*store, f, servers)) {
        ids.push_back(std::uint32_t{n->art.id});
        // Parts that already have a body or are already queued are not requested again, so
        // importing the same NZB twice fetches just what is lacking.
        if (!n->art.file && !(n->art.flags & ART_FETCH_QUEUED)) store->RequestBody(n);
      }
      streams.push_back(std::move(ids));
    }
    // Saved and drained before the scope closes, because the store loaded after the run must find
    // these same ids.
    store->SaveIfNeeded();
    store->RunToIdle();
  }
  run.Comm().Connect(false);
  const int rc = run.Run(timeout);
  int errors = 0, missing = 0;
  LoadedStore store(run.Groups(), group);
  if (!store.Ok()) return Fail("cannot load the articles of group " + groupText);
  // Attached before the first job is queued, so that errors counts failures from the first file
  // on.
  ReportDecoding(TheDecoder(), errors);
  for (const auto& ids : streams) {
    DecodeJob job;
    job.group = group;
    for (std::uint32_t id : ids) {
      const ARTICLE* a = store->FindArticle(id);
      if (a && a->file) job.articles.push_back(id);
      else ++missing;
    }
    // A file is queued for decoding only when all its parts have bodies: with 10 ids and 9 bodies,
    // missing grows by one and no job is queued.
    if (job.articles.size() == ids.size()) QueueManualDecode(*store, job);
  }
  TheDecoder().RunToIdle();
  store->RunToIdle();
  std::fflush(stdout);
  if (missing) std::fprintf(stderr, "%d parts could not be fetched\n", missing);
  // A nonzero code from the run wins over the 1 that stands for decode errors or missing parts.
  return rc ? rc : (errors || missing ? 1 : 0);
}

int Nzb(Context& context) {
  auto& args = context.args;
  if (!args.empty()) {
    // A copy, because the erase below shifts the next argument into args[0].
    const std::string verb = args[0];
    args.erase(args.begin());
    if (verb == "export") return Export(args);
    if (verb == "import") return Import(args);
  }
  return Fail("usage: nzb export GROUP ID... --file NAME | nzb import FILE --group GROUP [--timeout SECONDS]");
}

Registration nzbReg("nzb",
                    "nzb export GROUP ID... --file NAME  (an NZB file of the posts of the articles)\n"
                    "  nzb import FILE --group GROUP [--timeout SECONDS]  (fetches the parts it names, decodes)",
                    Nzb);

}  // namespace
}  // namespace cli
