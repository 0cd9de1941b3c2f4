// Before any Qt header: the server table has a member named like Qt's "slots" keyword.
#include "servers/ServerTable.h"

#include <cstdio>

#include "cli/Command.h"
#include "cli/CommandConnect.h"
#include "comm/CommManager.h"
#include "comm/SmtpManager.h"
#include "foundation/Config.h"
#include "foundation/FileIO.h"

namespace cli {
namespace {

// Copies the user's file into a new numbered post file F<n>.PST.
long MakePostFile(const std::string& source, std::string& reason) {
  // Returns the new file's number, or 0 with reason set. The comma in the returns below assigns
  // reason and yields the 0.
  CConfig* config = TheConfig();
  if (!config) return reason = "no configuration", 0;
  CFileIO in;
  if (in.Open(UserPath(source), ReadShared)) return reason = "cannot read " + source, 0;
  // Taken after the source has opened, so an unreadable source uses up no number.
  const long number = config->AllocateFileNumber();
  const std::string path = MakeNumberedFileName(config->FilesDirectory(), number, "PST", 'F');
  CFileIO out;
  if (out.Open(path, CreateWrite)) return reason = "cannot create " + path, 0;
  char block[8192];
  // Copies in blocks of at most 8192 bytes: a file of 20000 goes as 8192, 8192 and 3616. An empty
  // source skips the loop and gives an empty post file.
  for (std::int64_t left = in.GetSize(); left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, sizeof block));
    if (in.Read(block, n) || out.Write(block, n)) return reason = "cannot copy " + source, 0;
    left -= static_cast<std::int64_t>(n);
  }
  // Close is checked too, as a write error may show only then.
  if (out.Close()) return reason = "cannot write " + path, 0;
  return number;
}

void RemovePostFile(long number) {
  if (CConfig* config = TheConfig())
    DeleteFileIfPresent(MakeNumberedFileName(config->FilesDirectory(), number, "PST", 'F'));
}

// Returns an exit code, 0 for success. The number of results must match as well as the number of
// 2xx codes: with 2 expected, a lone 240 gives 1, and so does 240 with 441.
int Failures(const CommRun& run, std::size_t expected) {
  std::size_t good = 0;
  for (const auto& [destination, code] : run.Results())
    if (code / 100 == 2) ++good;
  return good == expected && run.Results().size() == expected ? 0 : 1;
}

int PostCommand(Context& context) {
  int timeout = 0;
  if (!TakeTimeout(context.args, timeout)) return Fail("--timeout takes seconds");
  std::vector<std::string> named = TakeAll(context.args, "--server");
  if (context.args.size() != 1) return Fail("usage: post FILE [--server KEY|NAME]... [--timeout SECONDS]");
  CommRun run(false);
  std::string reason;
  if (!run.Open(reason)) return Fail(reason);
  std::uint32_t servers = 0;
  for (const auto& name : named) {
    // An unknown name ends the command before the post file is made, so there is nothing to clean
    // up.
    std::uint32_t key = FindServerKey(run.Servers(), name);
    if (!key) return Fail("no server " + name);
    servers |= key;
  }
  const std::uint32_t posting = run.Servers().PostingMask();
  // The servers that should answer: the named ones that accept posts, or all posting servers when
  // none of the named does. With posting 6, naming 3 gives 2 and naming 1 gives 6. QueuePost gets
  // the mask as named; this one serves to count the expected results.
  const std::uint32_t wanted = (servers & posting) ? servers & posting : posting;
  if (!wanted) return Fail("no server has \"Post Here\"");
  const long number = MakePostFile(context.args[0], reason);
  if (!number) return Fail(reason);
  run.Comm().Connect(false);
  run.Comm().QueuePost(static_cast<std::int32_t>(number), static_cast<std::int32_t>(number), servers);
  int rc = run.Run(timeout);
  // The numbered file is a working copy, removed whether or not the run succeeded, but only once
  // Run has returned and no longer needs it.
  RemovePostFile(number);
  std::size_t count = 0;
  // Clearing the lowest set bit counts the servers: 1011 becomes 1010, 1000 and 0, three rounds.
  for (std::uint32_t key = wanted; key; key &= key - 1) ++count;
  return rc ? rc : Failures(run, count);
}

int MailCommand(Context& context) {
  int timeout = 0;
  if (!TakeTimeout(context.args, timeout)) return Fail("--timeout takes seconds");
  if (context.args.size() != 1) return Fail("usage: mail FILE [--timeout SECONDS]");
  CommRun run(false);
  std::string reason;
  if (!run.Open(reason)) return Fail(reason);
  // Checked before the copy is made, so a missing setting leaves no file behind.
  if (!TheConfig()->Record().SmtpServer[0]) return Fail("no SMTP server configured (config set SmtpServer HOST:PORT)");
  const long number = MakePostFile(context.args[0], reason);
  if (!number) return Fail(reason);
  run.Comm().Connect(false);
  run.Smtp().QueueMail(static_cast<std::int32_t>(number), static_cast<std::int32_t>(number));
  int rc = run.Run(timeout);
  RemovePostFile(number);
  // Mail has a single destination, so exactly one result is expected, and it must be a 2xx code.
  return rc ? rc : Failures(run, 1);
}

Registration postReg("post",
                     "post FILE [--server KEY|NAME]... [--timeout SECONDS]  (a post file, first line its IHAVE "
                     "line, to the posting servers)",
                     PostCommand,
    "quorvel-cli post F0000123.PST --server news.example.org");
Registration mailReg("mail", "mail FILE [--timeout SECONDS]  (a mail file, first line skipped, over SMTP)",
                     MailCommand,
    "quorvel-cli mail F0000124.PST");

}  // namespace
}  // namespace cli
