// Before any Qt header: the server table has a member named like Qt's "slots" keyword.
#include "servers/ServerTable.h"

#include <cstdio>

#include "articles/ArticleCommands.h"
#include "articles/ArticleRow.h"
#include "cli/ArticlesCli.h"
#include "cli/Command.h"
#include "cli/CommandConnect.h"
#include "comm/CommManager.h"
#include "foundation/Config.h"
#include "foundation/FileIO.h"
#include "platform/CliUiHost.h"

namespace cli {
namespace {

// The question `CancelCmd` answers in advance with 1, so that the cancel command does not wait for
// a user.
constexpr int kConfirmCancelPost = 0x20032;

// Selects the articles named by ids, every article listed (deleted ones
// too), as a click in the window would; false with a reason.
bool SelectArticles(Articles& store, const std::vector<std::string>& ids, std::string& reason) {
  ArticleListModel& list = store.List();
  list.SetShowDeleted(true);
  list.BuildList(false);
  for (const std::string& text : ids) {
    long id = 0;
    // Text that is no number, zero and negative ids all give a null node, so they end in the same
    // "no article" reason as an unknown id.
    ArticleNode* node = ParseNumber(text, id) && id > 0 ? store.FindNode(static_cast<std::uint32_t>(id)) : nullptr;
    // A node can exist in the store without being shown in the list. It could not be clicked in
    // the window, so it counts as missing here.
    if (!node || !(node->art.flags & ART_SHOWN)) {
      reason = "no article " + text;
      return false;
    }
    list.Select(node);
  }
  return true;
}

// Expects ids that `SelectArticles` has already accepted, since the result of `ParseNumber` is not
// looked at again. An id whose node is gone after the command is left out without an error.
void PrintRows(Articles& store, const std::vector<std::string>& ids) {
  const std::vector<ServerSlot> servers = LiveServerSlots();
  std::string row;
  for (const std::string& text : ids) {
    long id = 0;
    ParseNumber(text, id);
    if (const ArticleNode* node = store.FindNode(static_cast<std::uint32_t>(id))) {
      FormatRow(*node, servers, row);
      std::printf("%u\t%s\n", node->art.id, row.c_str());
    }
  }
}

// article-cmd GROUP delete|undelete|mark|unexpire|refetch ID... [--timeout S]
int ArticleCmd(Context& context) {
  int timeout = 0;
  if (!TakeTimeout(context.args, timeout)) return Fail("--timeout takes seconds");
  auto& args = context.args;
  if (args.size() < 3) return Fail("usage: article-cmd GROUP delete|undelete|mark|unexpire|refetch ID... [--timeout SECONDS]");
  const std::string verb = args[1];
  // The verb is resolved to a function before any table is opened, so a mistyped verb fails
  // without touching the data.
  void (*command)(Articles&) = nullptr;
  if (verb == "delete") command = DeleteCommand;
  else if (verb == "undelete") command = UndeleteCommand;
  else if (verb == "mark") command = MarkCommand;
  else if (verb == "unexpire") command = UnexpireCommand;
  else if (verb == "refetch") command = RefetchCommand;
  else return Fail("article-cmd takes delete, undelete, mark, unexpire or refetch");
  const std::vector<std::string> ids(args.begin() + 2, args.end());
  CommRun run;
  std::string reason;
  if (!run.Open(reason)) return Fail(reason);
  const std::int32_t group = FindGroupNumber(run.Groups(), args[0]);
  if (!group) return Fail("no group " + args[0]);
  if (verb == "refetch") {
    // The command itself is the user's answer.
    if (auto* host = dynamic_cast<platform::CliUiHost*>(&platform::Ui())) host->SetAnswerFor(0x22004C, 1);
    // Only refetch needs the servers. The connection is started before the command runs, and the
    // transfer itself is waited for in `run.Run` further down.
    run.Comm().Connect(false);
  }
  {
    // The inner scope releases the store before the communication run starts. The early returns
    // release it too, through the destructor.
    LoadedStore store(run.Groups(), group);
    if (!store.Ok()) return Fail("cannot load the articles of group " + args[0]);
    if (!SelectArticles(*store, ids, reason)) return Fail(reason);
    command(*store);
    store->RunToIdle();
  }
  // The other verbs work on the store alone, so they have nothing to wait for and report success.
  int rc = verb == "refetch" ? run.Run(timeout) : 0;
  // The store is acquired again so that the rows show the state after the run. If it cannot be
  // loaded now, the rows are left out and the exit status stays that of the run.
  LoadedStore store(run.Groups(), group);
  if (store.Ok()) PrintRows(*store, ids);
  return rc;
}

// cancel GROUP ID [--write-only] [--timeout S]: a cancel message for one's own post.
int CancelCmd(Context& context) {
  int timeout = 0;
  if (!TakeTimeout(context.args, timeout)) return Fail("--timeout takes seconds");
  const bool writeOnly = TakeFlag(context.args, "--write-only");
  if (context.args.size() != 2) return Fail("usage: cancel GROUP ID [--write-only] [--timeout SECONDS]");
  CommRun run;
  std::string reason;
  if (!run.Open(reason)) return Fail(reason);
  const std::int32_t group = FindGroupNumber(run.Groups(), context.args[0]);
  if (!group) return Fail("no group " + context.args[0]);
  if (auto* host = dynamic_cast<platform::CliUiHost*>(&platform::Ui())) host->SetAnswerFor(kConfirmCancelPost, 1);
  long number = 0;
  {
    LoadedStore store(run.Groups(), group);
    if (!store.Ok()) return Fail("cannot load the articles of group " + context.args[0]);
    if (!SelectArticles(*store, {context.args[1]}, reason)) return Fail(reason);
    // The number outlives the store's scope because the file name is built from it below; zero
    // means that no message was written.
    number = CancelPostCommand(*store);
  }
  if (!number) return Fail("no cancel message written");
  const std::string path = MakeNumberedFileName(TheConfig()->FilesDirectory(), number, "PST", 'F');
  std::printf("cancel %s\n", path.c_str());
  // With --write-only the message file stays on disk and its path has been printed; the queues are
  // emptied instead of being sent.
  if (writeOnly) {
    run.Comm().FreeQueues();
    return 0;
  }
  // An empty mask means no server accepts posts, so there is no point in connecting.
  if (!run.Servers().PostingMask()) return Fail("no server has \"Post Here\"");
  run.Comm().Connect(false);
  const int rc = run.Run(timeout);
  int good = 0;
  for (const auto& [destination, code] : run.Results()) {
    std::printf("server %08X %d\n", destination, code);
    // Integer division keeps the first digit of a three-digit reply: 240 gives 2 and counts as
    // accepted, 441 gives 4 and does not.
    if (code / 100 == 2) ++good;
  }
  DeleteFileIfPresent(path);
  // A failed run keeps its own status. Otherwise every server that answered must have accepted the
  // message. The test for `good > 0` matters when there are no results at all, where 0 == 0 would
  // pass as success.
  return rc ? rc : (good > 0 && good == static_cast<int>(run.Results().size()) ? 0 : 1);
}

Registration articleCmdReg("article-cmd",
                           "article-cmd GROUP delete|undelete|mark|unexpire|refetch ID... [--timeout SECONDS]  "
                           "(the articles window's commands; prints the rows afterwards)",
                           ArticleCmd);
Registration cancelReg("cancel",
                       "cancel GROUP ID [--write-only] [--timeout SECONDS]  (a cancel message for your own post, "
                       "sent to the posting servers)",
                       CancelCmd);

}  // namespace
}  // namespace cli
