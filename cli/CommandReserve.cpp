/*
 * Lists, imports and takes up reserve servers from the command line, and dumps their table file in
 * readable form. The command opens the core's tables first, then drives a ReserveDialogModel over
 * a CReserve, so that it works on the same rows and selection as the dialog. A question the model
 * may ask during an import is answered beforehand. The dump is separate: it works straight on the
 * file's bytes and needs no open tables.
 */
#include <cstdio>
#include <string>

#include "cli/Command.h"
#include "core/Core.h"
#include "cli/Dump.h"
#include "cli/ServersCli.h"
#include "servers/ReserveDialog.h"

namespace {

// Identifies the question about a doubtful server name during an import, so that Reserve can set
// its answer in advance.
constexpr int kConfirmAddCandidate = 0x20015;

void Show(const ReserveDialogModel& dialog) {
  std::printf("%s\n", dialog.Caption().c_str());
  for (const auto& line : dialog.Lines()) std::printf("%s\n", line.c_str());
}

int Reserve(cli::Context& context) {
  auto& args = context.args;
  const bool acceptDoubtful = cli::TakeFlag(args, "--accept-doubtful");
  core::Core core;
  std::string reason;
  if (!core.OpenTables(reason)) return cli::Fail(reason);
  CReserve reserve;
  ReserveDialogModel dialog(reserve);

  if (args.empty()) {
    Show(dialog);
    return 0;
  }
  const std::string verb = args.front();
  args.erase(args.begin());
  if (verb == "import") {
    if (args.size() != 1) return cli::Fail("usage: reserve import FILE [--accept-doubtful]");
    // Must precede ImportList, which is where the question comes up. Without --accept-doubtful the
    // answer is 0.
    cli::AnswerFor(kConfirmAddCandidate, acceptDoubtful ? 1 : 0);
    if (dialog.ImportList(cli::UserPath(args.front()))) return cli::Fail("cannot read " + args.front());
    Show(dialog);
    return 0;
  }
  if (verb == "use") {
    if (args.empty()) return cli::Fail("usage: reserve use KEY...");
    // Only the named servers, not the untested ones the list shows selected.
    dialog.ClearSelection();
    for (const auto& a : args) {
      std::uint32_t key = 0;
      // A text that is not a key gets row -1, the same as a key that is not in the list, so one
      // test covers both.
      int row = cli::ParseKey(a, key) ? dialog.RowOfKey(key) : -1;
      // A bad key returns before Use is reached, so the servers selected so far are not taken up.
      if (row < 0) return cli::Fail("no reserve server with key " + a);
      dialog.Select(row, true);
    }
    std::printf("%d\n", dialog.Use());
    return 0;
  }
  return cli::Fail("usage: reserve [import FILE [--accept-doubtful] | use KEY...]");
}

cli::Registration reg("reserve",
                      "reserve [import FILE [--accept-doubtful] | use KEY...]  (the reserve servers: caption and "
                      "lines; import harvests server names from any text file)",
                      Reserve,
    "quorvel-cli reserve import servers.html");

// RSRVSRVR.DAT as it is on disk.
int DumpReserve(const cli::DumpInput& in, std::FILE* out) {
  cli::DumpNumber(out, "file-size", static_cast<long long>(in.bytes.size()));
  cli::DumpHex(out, "signature", cli::DumpU32(in, 0));
  cli::DumpNumber(out, "version", cli::DumpU32(in, 4));
  cli::DumpNumber(out, "Count", cli::DumpU32(in, 8));
  cli::DumpHex(out, "NextReserveKey", cli::DumpU32(in, 12));
  cli::DumpHex(out, "HeaderFlags", cli::DumpU32(in, 16));
  // Records are 1024 bytes and follow a header of the same size: record 0 starts at 1024, record 1
  // at 2048. The header's Count is only printed; the loop ends at a record whose first word is
  // zero or at the end of the file.
  for (unsigned i = 0;; ++i) {
    const std::size_t at = 1024u * (i + 1);
    // At least the first word must be there to tell a record from the terminator.
    if (at + 4 > in.bytes.size()) {
      cli::DumpField(out, "end", "truncated");
      return 0;
    }
    if (cli::DumpU32(in, at) == 0) {
      cli::DumpField(out, "end", "terminator");
      return 0;
    }
    std::fprintf(out, "[record %u]\n", i);
    cli::DumpServerRecord(in, at, out);
  }
}

cli::DumperRegistration dumper(kReserveSignature, nullptr, DumpReserve);

}  // namespace
