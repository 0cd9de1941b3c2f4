// Before any Qt header: the server table has a member named like Qt's "slots" keyword.
#include "servers/ServerTable.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <cstdio>

#include "cli/Command.h"
#include "cli/CommandConnect.h"
#include "comm/ServerTest.h"
#include "platform/Clock.h"
#include "platform/MessageTarget.h"
#include "servers/ReserveServers.h"

namespace cli {
namespace {

// The bits a test may set, or that record an earlier outcome, are cleared first.
constexpr std::uint32_t kKeptBeforeTest = 0x7FFF150B;

// Tests a local SERVER record taken from the server table or the reserve servers, printing the
// test's lines as they appear. The table is written only after a test that finished in time and
// did not fail.
int TestServer(Context& context) {
  int timeout = 0;
  if (!TakeTimeout(context.args, timeout)) return Fail("--timeout takes seconds");
  if (context.args.size() != 1) return Fail("usage: test-server KEY|NAME [--timeout SECONDS]");
  CommRun run(true, false);  // the test's own lines say it all, not the session log
  std::string reason;
  if (!run.Open(reason)) return Fail(reason);
  SERVER record{};
  std::uint32_t key = FindServerKey(run.Servers(), context.args[0]);
  // A key of 0 means the table has no match. Only then is the text read as a hexadecimal key, and
  // it counts only if it is a reserve key.
  if (key) {
    record = *run.Servers().FindServer(key);
  } else if (ParseKey(context.args[0], key) && IsReserveKey(key)) {
    std::unique_ptr<SERVER> reserve = FindReserve(key, true, false);
    if (!reserve) return Fail("no reserve server " + context.args[0]);
    record = *reserve;
  } else {
    return Fail("no server " + context.args[0]);
  }
  record.Flags &= kKeptBeforeTest;
  ServerTestModel model(record, false);
  std::printf("%s\n", model.Title().c_str());
  model.Start();
  std::size_t printed = 0;
  // Without a positive --timeout the test gets 600 seconds. The LL makes the product 64 bits wide,
  // so a large timeout does not overflow an int.
  const std::int64_t deadline = platform::MonotonicMs() + (timeout > 0 ? timeout : 600) * 1000LL;
  auto flush = [&] {
    const auto& lines = model.Lines();
    // The model's list may have become shorter than what was printed; going on from its new end
    // keeps lines added later from being skipped.
    if (printed > lines.size()) printed = lines.size();
    while (printed < lines.size()) std::printf("  %s\n", lines[printed++].c_str());
    std::fflush(stdout);
  };
  while (!model.Finished() && platform::MonotonicMs() < deadline) {
    platform::WaitForMessages(50);
    flush();
  }
  // Prints lines that came after the last pass, or all of them if the test had finished before the
  // loop began.
  flush();
  // Taken before Cancel, so a cancelled test is still reported as out of time.
  const bool finished = model.Finished();
  if (!finished) model.Cancel();
  std::printf("flags %08X %s\n", record.Flags, ServerFlagLetters(record.Flags).c_str());
  if (!finished) return Fail("the test did not finish in time");
  if (model.Failed()) return 1;
  // A reserve server's record is tested but not put into the server table.
  if (!IsReserveKey(record.Key)) {
    record.LastConnect = record.LastLookup = static_cast<std::uint32_t>(platform::Now());
    record.Flags &= ~kServerUntested;
    run.Servers().ReplaceServer(record);
  }
  return 0;
}

Registration reg("test-server",
                 "test-server KEY|NAME [--timeout SECONDS]  (the server test: its lines and the flags it found)",
                 TestServer,
    "quorvel-cli test-server news.example.org");

}  // namespace
}  // namespace cli
