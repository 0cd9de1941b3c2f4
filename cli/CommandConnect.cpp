// Before any Qt header: the server table has a member named like Qt's "slots" keyword.
#include "servers/ServerTable.h"

#include "cli/CommandConnect.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <cstdio>
#include <cstring>

#include "articles/Articles.h"
#include "articles/KillFile.h"
#include "articles/WindowlessStores.h"
#include "cli/Command.h"
#include "cli/WorkFiles.h"
#include "comm/CommManager.h"
#include "comm/ConnectionControl.h"
#include "core/StoreLinks.h"
#include "comm/NntpStatus.h"
#include "comm/OutboxLink.h"
#include "comm/SmtpManager.h"
#include "compose/OutboxStore.h"
#include "foundation/Utils.h"
#include "platform/Clock.h"
#include "platform/MessageTarget.h"
#include "servers/GroupTable.h"

namespace cli {
namespace {

// Prints every destination's result and hands it on to the outbox (when
// the run keeps one).
class PrintingOutbox : public OutboxLink {
public:
  void RecordSendResult(std::int32_t ref, std::uint32_t destination, int code, const std::string& line) override {
    // Printed once stored: a result seen is a result kept.
    if (forward) forward->RecordSendResult(ref, destination, code, line);
    std::printf("result %d %08X %d %s\n", ref, destination, code, line.c_str());
    // Flushed at each result, so a reader on a pipe sees it at once and not when the buffer fills.
    std::fflush(stdout);
    results.emplace_back(destination, code);
  }
  void SendPending() override {
    if (forward) forward->SendPending();
  }
  bool PendingWork() const override { return forward && forward->PendingWork(); }
  void SetPendingWork(bool on) override {
    if (forward) forward->SetPendingWork(on);
  }
  std::vector<std::pair<std::uint32_t, int>> results;
  // Not owned. CommRun::Open sets it when the run keeps the outbox; while it is null, results are
  // only printed and collected, and PendingWork answers false.
  OutboxLink* forward = nullptr;
};

}  // namespace

// The core receives bare pointers to the outbox and the factory, so both must exist before it and
// outlive it. The order of the members in the class ensures this, not the order written here:
// moving core above them would break it.
CommRun::CommRun(bool keepOutbox, bool printLog)
    : keepOutbox(keepOutbox),
      printLog(printLog),
      outbox(std::make_unique<PrintingOutbox>()),
      factory(std::make_unique<WindowlessStores>()),
      core(core::CoreParts{nullptr, outbox.get(), factory.get()}) {}

// Defined here because the header only forward-declares the types held by the unique_ptr members,
// and deleting them needs the complete types.
CommRun::~CommRun() = default;

// Must succeed before Run is called. The steps follow the core's start because each of them uses
// the started core: the work file lock, the outbox to forward to, the status keeper and connection
// control.
bool CommRun::Open(std::string& reason) {
  if (!core.Start(reason)) return false;
  HoldWorkFiles(core, workFiles);
  if (keepOutbox) static_cast<PrintingOutbox*>(outbox.get())->forward = &core.Outbox();
  NNTPStatus& status = core.Status();
  if (printLog) {
    // The lambda holds only a reference to the signal's own sender, and Qt drops the connection
    // when that sender is destroyed.
    QObject::connect(&status, &NNTPStatus::logAppended, [&status](int index) {
      const auto& lines = status.LogLines();
      if (index >= 0 && static_cast<std::size_t>(index) < lines.size()) {
        std::printf("%s\n", lines[static_cast<std::size_t>(index)].c_str());
        std::fflush(stdout);
      }
    });
  }
  core.Control().WatchCarrier(false);  // the line is up from the start, not after the first tick
  return true;
}

const std::vector<std::pair<std::uint32_t, int>>& CommRun::Results() const {
  return static_cast<PrintingOutbox*>(outbox.get())->results;
}

// Pumps messages until the managers, the mail queue and the store links are all quiet, or the
// deadline passes. It then counts what is left, disconnects and lets the links finish. The
// deadline is checked once per pass, so a long handler can overrun it.
int CommRun::Run(int timeoutSeconds) {
  const std::int64_t deadline = timeoutSeconds > 0 ? platform::MonotonicMs() + timeoutSeconds * 1000LL : 0;
  int quietChecks = 0;
  int rc = 0;
  for (;;) {
    // Once quiet, what the work left posted is handled at once and looked at
    // again: the run ends when its work does, not some waits later.
    if (quietChecks == 0)
      platform::WaitForMessages(10);
    else
      QCoreApplication::processEvents();
    // Mail still queued does not hold the run open once the mail manager has stopped, as nothing
    // would send it.
    const bool mailDone = !core.Smtp().Busy() && (!core.Smtp().HasQueued() || core.Smtp().Stopped());
    const bool quiet = core.Comm().Quiet() && mailDone && !core.Links().Busy();
    // Three quiet checks in a row are needed, and one busy check sets the count back to 0. After
    // the first quiet check the next two only process posted events, without the wait, so work
    // started by such an event is still noticed.
    quietChecks = quiet ? quietChecks + 1 : 0;
    if (quietChecks >= 3) break;
    // Tested after the quiet check, so a run that finishes just as its time expires still counts
    // as done.
    if (deadline && platform::MonotonicMs() > deadline) {
      std::printf("time limit reached\n");
      rc = 1;
      break;
    }
  }
  // Work left for servers that were given up on in this run.
  int headers = 0, bodies = 0, posts = 0;
  // The queues and the barred mask are read before Disconnect, so the report shows them as the
  // loop left them. Header entries whose group is 0 are not counted.
  for (const auto& block : core.Comm().HeaderQueue())
    for (int i = 0; i < block->added; ++i) headers += block->entries[i].group != 0;
  for (const auto& block : core.Comm().ArticleQueue()) bodies += block->count;
  for (const auto& block : core.Comm().PostQueue()) posts += block->count;
  const std::uint32_t barred = core.Comm().Barred();
  core.Comm().Disconnect();
  core.Smtp().Disconnect(false);
  if (headers || bodies || posts) {
    std::printf("unfinished: %d header tasks, %d bodies, %d posts (servers given up on: %08X)\n", headers, bodies,
                posts, barred);
    // The time limit's result 1 takes precedence; 2 is given only when the loop ended by itself
    // with work left.
    if (!rc) rc = 2;
  }
  // Partial results handed back by the disconnect are imported before the end.
  for (int i = 0; i < 2000 && core.Links().Busy(); ++i) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  QCoreApplication::processEvents();
  return rc;
}

bool TakeTimeout(std::vector<std::string>& args, int& seconds) {
  seconds = 0;
  std::string value;
  if (!TakeOption(args, "--timeout", value)) return true;
  long n = 0;
  // Seven days, 604800 seconds, is the longest limit accepted. An explicit 0 passes and means no
  // limit, the same as leaving the option out.
  if (!ParseNumber(value, n) || n < 0 || n > 86400 * 7) return false;
  seconds = static_cast<int>(n);
  return true;
}

std::int32_t FindGroupNumber(CGroups& groups, const std::string& text) {
  long n = 0;
  // A number is tried before the names, so a group whose name is all digits is found by name only
  // when no group has that number. Names must match exactly, including case.
  if (ParseNumber(text, n) && groups.FindGroup(static_cast<std::int32_t>(n)) && n > 0)
    return static_cast<std::int32_t>(n);
  for (int i = 1; i <= groups.GroupCount(); ++i)
    if (GROUP* g = groups.GroupAt(i); g && text == g->Name) return g->Number;
  return 0;
}

std::uint32_t FindServerKey(CServers& servers, const std::string& text) {
  std::uint32_t key = 0;
  // As with groups, the key form wins over a name that reads like a key. 0 can serve as "unknown"
  // because a server's key is a single set bit.
  if (ParseKey(text, key) && servers.FindServer(key)) return key;
  for (int i = 0; i < servers.CountServers(false); ++i)
    if (SERVER* s = servers.ServerAt(i, false); s && text == s->Name) return s->Key;
  return 0;
}

namespace {

int Connect(Context& context) {
  int timeout = 0;
  // Taking the option removes it and its value from args, so anything left over is a usage error.
  if (!TakeTimeout(context.args, timeout)) return Fail("--timeout takes seconds");
  if (!context.args.empty()) return Fail("usage: connect [--timeout SECONDS]");
  CommRun run;
  std::string reason;
  if (!run.Open(reason)) return Fail(reason);
  run.Control().ConnectCommand();
  return run.Run(timeout);
}

// The group window's "Get Headers" and "Catch Up" on the named groups (all
// subscribed groups when none is named).
int QueueGroups(Context& context, bool catchUp) {
  int timeout = 0;
  if (!TakeTimeout(context.args, timeout)) return Fail("--timeout takes seconds");
  CommRun run;
  std::string reason;
  if (!run.Open(reason)) return Fail(reason);
  std::vector<std::int32_t> numbers;
  CGroups& groups = run.Groups();
  if (context.args.empty())
    for (int i = 1; i <= groups.GroupCount(); ++i) numbers.push_back(groups.GroupAt(i)->Number);
  // All names are resolved before the first Connect, so one unknown group ends the command with
  // nothing queued.
  for (const auto& name : context.args) {
    std::int32_t number = FindGroupNumber(groups, name);
    if (!number) return Fail("no group " + name);
    numbers.push_back(number);
  }
  CommMgr& comm = run.Comm();
  std::uint32_t live = 0;
  for (const SERVER* s : run.Servers().LiveServers()) live |= s->Key;
  int asked = 0;
  for (std::int32_t number : numbers) {
    const GROUP* g = groups.FindGroup(number);
    // One bit per server: those the group takes headers from, without the ones that are not live,
    // given up on or deactivated. A group left with no server is reported and passed over, and the
    // others go on.
    const std::uint32_t mask = g->GetHeadersMask & live & ~comm.Barred() & ~comm.Deactivated();
    if (!mask) {
      std::fprintf(stderr, "no server to ask for %s\n", g->Name);
      continue;
    }
    // Connects once, at the first group that has a server to ask, so a run with nothing to ask
    // never connects.
    if (!asked++) comm.Connect(false);
    // Walks the bits from 0x40000000 down to 1; the next shift gives 0 and ends the loop. A mask
    // of 0x50000000 queues for 0x40000000 and then for 0x10000000.
    for (std::uint32_t key = 0x40000000u; key; key >>= 1) {
      if (!(mask & key)) continue;
      const int slot = KeySlot(key);
      // Article numbers are assigned by each server separately, so the starting point comes from
      // this server's own slot.
      const std::uint32_t start = catchUp ? kCatchUpStart : static_cast<std::uint32_t>(g->HighestRead[slot]);
      comm.QueueHeaders(key, number, start);
    }
  }
  if (!asked) return Fail(numbers.empty() ? "no subscribed groups" : "no group had a server to ask");
  return run.Run(timeout);
}

int GetHeaders(Context& context) { return QueueGroups(context, false); }
int CatchUp(Context& context) {
  // Names are required here because QueueGroups takes an empty list to mean all subscribed groups,
  // which would catch up every one of them.
  if (context.args.empty()) return Fail("usage: catch-up GROUP... [--timeout SECONDS]");
  return QueueGroups(context, true);
}

int GetGroupList(Context& context) {
  int timeout = 0;
  if (!TakeTimeout(context.args, timeout)) return Fail("--timeout takes seconds");
  if (context.args.size() != 1) return Fail("usage: get-group-list KEY|NAME [--timeout SECONDS]");
  CommRun run;
  std::string reason;
  if (!run.Open(reason)) return Fail(reason);
  const std::uint32_t key = FindServerKey(run.Servers(), context.args[0]);
  if (!key) return Fail("no server " + context.args[0]);
  run.Comm().Connect(false);
  run.Comm().QueueGroupList(key, 0);
  return run.Run(timeout);
}

Registration connectReg("connect",
                        "connect [--timeout SECONDS]  (one connection run: the queued work, then the session log)",
                        Connect,
    "quorvel-cli connect --timeout 600");
Registration headersReg("get-headers",
                        "get-headers [GROUP...] [--timeout SECONDS]  (the new overview lines of the groups from "
                        "every server)",
                        GetHeaders,
    "quorvel-cli get-headers misc.test --timeout 300");
Registration catchUpReg("catch-up", "catch-up GROUP... [--timeout SECONDS]  (the groups' counts, no overviews)",
                        CatchUp,
    "quorvel-cli catch-up misc.test");
Registration groupListReg("get-group-list",
                          "get-group-list KEY|NAME [--timeout SECONDS]  (a server's groups into the list of all "
                          "groups)",
                          GetGroupList,
    "quorvel-cli get-group-list news.example.org");

}  // namespace
}  // namespace cli
