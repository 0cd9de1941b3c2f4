/*
 * Lists the groups known from all servers, merges a server's list file into them and subscribes to
 * groups picked by number. The handler opens the core's tables first, then works on one list,
 * directly for an import and through the dialog's model for listing and subscribing. Separately, a
 * dumper registered under the list file's signature prints the raw file record by record, without
 * the tables or the model.
 */
#include <cstdio>
#include <string>

#include "cli/Command.h"
#include "core/Core.h"
#include "cli/Dump.h"
#include "cli/ServersCli.h"
#include "servers/AllGroups.h"

namespace {

int AllGroups(cli::Context& context) {
  auto& args = context.args;
  core::Core core;
  std::string reason;
  if (!core.OpenTables(reason)) return cli::Fail(reason);
  CAllGroups list;

  if (args.empty()) {
    AllGroupsDialogModel dialog(list);
    for (const auto& line : dialog.Lines()) std::printf("%s\n", line.c_str());
    return 0;
  }
  // The verb is copied because the erase below removes the element it came from; afterwards `args`
  // holds only the verb's own arguments.
  const std::string verb = args.front();
  args.erase(args.begin());
  if (verb == "import") {
    std::uint32_t key = 0;
    if (args.size() != 2 || !cli::ParseKey(args[0], key)) return cli::Fail("usage: allgroups import KEY FILE");
    // The key must belong to a server in the table; reserve keys are refused even before the slot
    // lookup.
    if (IsReserveKey(key) || core.Servers().SlotOfKey(key) < 0) return cli::Fail("no server with key " + args[0]);
    if (!list.LoadAllGroups()) return cli::Fail("cannot read " + list.Path());
    // Unlike `LoadAllGroups`, which returns true on success, a nonzero result here means failure.
    if (list.ImportServerListFile(key, cli::UserPath(args[1]))) return cli::Fail("cannot read " + args[1]);
    std::printf("%zu\n", list.Entries().size());
    return 0;
  }
  if (verb == "subscribe") {
    if (args.empty()) return cli::Fail("usage: allgroups subscribe NUMBER...");
    // Rows are only selected in this loop, and `Subscribe` runs once after it. A bad or unknown
    // number returns early, so with "5 x" nothing is subscribed, not even 5.
    AllGroupsDialogModel dialog(list);
    for (const auto& a : args) {
      long number = 0;
      if (!cli::ParseNumber(a, number)) return cli::Fail("not a group number: " + a);
      bool found = false;
      for (int row = 0; row < dialog.Rows(); ++row)
        if (dialog.ItemData(row) == number) {
          dialog.Select(row, true);
          found = true;
        }
      if (!found) return cli::Fail("no group " + a + " in the list of all groups");
    }
    std::printf("%d\n", dialog.Subscribe());
    return 0;
  }
  return cli::Fail("usage: allgroups [import KEY FILE | subscribe NUMBER...]");
}

cli::Registration reg("allgroups",
                      "allgroups [import KEY FILE | subscribe NUMBER...]  (the list of all groups; FILE is a "
                      "server's answer to LIST or NEWGROUPS)",
                      AllGroups,
    "quorvel-cli allgroups subscribe 1000004");

// ALLGROUP.DAT as it is on disk.
int DumpAllGroups(const cli::DumpInput& in, std::FILE* out) {
  const std::size_t size = in.bytes.size();
  cli::DumpNumber(out, "file-size", static_cast<long long>(size));
  cli::DumpHex(out, "signature", cli::DumpU32(in, 0));
  cli::DumpNumber(out, "version", cli::DumpU32(in, 4));
  cli::DumpHex(out, "ListFlags", cli::DumpU32(in, 8));
  std::size_t at = sizeof(ALLGROUPHDR);
  for (unsigned n = 0;; ++n) {
    // Needs room for a whole entry and one name byte before reading, so the terminator too is only
    // recognised when that much is left.
    if (at + sizeof(ALLGROUPENTRY) + 1 > size) {
      cli::DumpField(out, "end", "truncated");
      return 0;
    }
    const std::uint16_t length = cli::DumpU16(in, at);
    if (length == 0) {
      cli::DumpField(out, "end", "terminator");
      return 0;
    }
    std::fprintf(out, "[record %u]\n", n);
    cli::DumpNumber(out, "NameLength", length);
    cli::DumpNumber(out, "Number", cli::DumpI32(in, at + 2));
    cli::DumpHex(out, "CarriedMask", cli::DumpU32(in, at + 6));
    cli::DumpHex(out, "CheckedMask", cli::DumpU32(in, at + 10));
    cli::DumpHex(out, "EntryFlags", cli::DumpU32(in, at + 14));
    cli::DumpField(out, "Name", cli::DumpText(in, at + sizeof(ALLGROUPENTRY), length + 1u));
    // One byte follows the name beyond NameLength: a length of 9 moves on by the entry size plus
    // 10. A length that runs past the end of the file is reported as truncated on the next round.
    at += sizeof(ALLGROUPENTRY) + length + 1u;
  }
}

cli::DumperRegistration dumper(kAllGroupsSignature, nullptr, DumpAllGroups);

}  // namespace
