/*
 * Lists, adds, edits and deletes newsgroup records from the command line, and prints the raw
 * groups file field by field. Each command opens the tables through its own core object and works
 * on the group table that object holds. Edits go through a copy of the record: every assignment is
 * checked and applied to the copy, and only then is it stored. Deleting needs an article store
 * factory in place, so one is lent for the duration. The dump works without the tables and reads
 * the bytes it is given.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "core/ArticleStoreFactory.h"
#include "core/Core.h"
#include "cli/Command.h"
#include "cli/ListFormat.h"
#include "cli/Dump.h"
#include "cli/ServersCli.h"
#include "servers/GroupWindow.h"
#include "servers/RecordFields.h"

namespace {

// "FIELD=VALUE" or "FIELD[i]=VALUE" applied to a copy of a group record.
bool ApplySet(GROUP& record, const std::string& assignment, bool defaults, std::string& reason) {
  // The first '=' splits, so a value may itself contain '='. The failing returns use the comma
  // operator: they set the reason and yield false.
  std::size_t eq = assignment.find('=');
  if (eq == std::string::npos) return reason = "--set takes FIELD=VALUE", false;
  std::string name = assignment.substr(0, eq);
  const std::string value = assignment.substr(eq + 1);
  // Stays -1 when the assignment names no slot.
  int index = -1;
  std::size_t bracket = name.find('[');
  if (bracket != std::string::npos) {
    long i = -1;
    // For "HighestRead[2]=500" the bracket is at 11 and the name is 14 long, so one character from
    // position 12 is parsed, giving 2. The name is then cut back to "HighestRead" for the lookup.
    if (name.back() != ']' || !cli::ParseNumber(name.substr(bracket + 1, name.size() - bracket - 2), i))
      return reason = "bad index in " + name, false;
    index = static_cast<int>(i);
    name.resize(bracket);
  }
  const RecordField* f = FindRecordField(GroupFields(), name);
  if (!f) return reason = "no group field " + name, false;
  // Fields are recognised by their offset in the record, so these checks do not depend on the
  // spelling in the field table.
  if (f->offset == offsetof(GROUP, Number)) return reason = "Number cannot be changed", false;
  if (f->offset == offsetof(GROUP, Name)) {
    if (defaults) return reason = "the default record has no name", false;
    if (value.empty()) return reason = "a group needs a name", false;
    // The name is read-only once some server is known to carry the group.
    if (record.CarriedMask) return reason = "the name of a group a server carries cannot be changed", false;
  }
  return ParseRecordField(&record, *f, index, value, reason);
}

// The record comes by value, so when a later assignment fails the earlier ones are dropped with
// the copy and the table stays as it was.
int ApplySets(CGroups& groups, GROUP record, std::vector<std::string>& args, bool defaults) {
  auto sets = cli::TakeAll(args, "--set");
  if (sets.empty() || !args.empty()) return cli::Fail("usage: group edit NUMBER --set FIELD=VALUE...");
  std::string reason;
  for (const auto& s : sets)
    if (!ApplySet(record, s, defaults, reason)) return cli::Fail(reason);
  if (groups.StoreGroup(record)) return cli::Fail("cannot store the group");
  return 0;
}

int Groups(cli::Context& context) {
  cli::ListFormat format;
  std::string reason;
  if (!cli::TakeListFormat(context.args, format, reason)) return cli::Fail(reason);
  if (!context.args.empty()) return cli::Fail("usage: groups [--format table|tsv]");
  core::Core core;
  if (!core.OpenTables(reason)) return cli::Fail(reason);
  GroupWindowModel window(core.Groups());
  cli::PrintList({"Number", "Servers", "Flags", "Group"}, window.Lines(), format);
  return 0;
}

int Group(cli::Context& context) {
  auto& args = context.args;
  if (args.empty()) return cli::Fail("usage: group add|edit|defaults|delete ...");
  const std::string verb = args.front();
  args.erase(args.begin());
  core::Core core;
  std::string reason;
  if (!core.OpenTables(reason)) return cli::Fail(reason);
  CGroups& groups = core.Groups();

  if (verb == "add") {
    if (args.size() != 1) return cli::Fail("usage: group add NAME");
    // Checked before the copy below, so an overlong name is refused instead of being shortened.
    if (args.front().size() > 127) return cli::Fail("a group name holds at most 127 characters");
    auto record = groups.NewGroupRecord();
    if (!record) return cli::Fail("group not added");
    CopyField(record->Name, args.front());
    int slot = groups.AppendNewGroup(*record);
    if (slot < 0) return cli::Fail("group not added");
    // The number is read back from the table slot, because that is the stored record.
    std::printf("%ld\n", static_cast<long>(groups.GroupAt(slot)->Number));
    return 0;
  }
  // Slot 0 holds the default record. It has no name to edit, which is what the last argument tells
  // ApplySet.
  if (verb == "defaults") return ApplySets(groups, *groups.GroupAt(0), args, true);

  long number = 0;
  if (args.empty() || !cli::ParseNumber(args.front(), number) || number <= 0)
    return cli::Fail("usage: group " + verb + " NUMBER ...");
  args.erase(args.begin());
  const GROUP* g = groups.FindGroup(static_cast<std::int32_t>(number));
  if (!g) return cli::Fail("no group " + std::to_string(number));
  if (verb == "edit") return ApplySets(groups, *g, args, false);
  if (verb == "delete") {
    if (!args.empty()) return cli::Fail("usage: group delete NUMBER");
    // The group's article store deletes its article data.
    ArticleStoreFactory* previous = GetArticleStoreFactory();
    // A factory that is already set is kept. The stores must be closed before the previous one is
    // put back, and the result is tested only after that, so a refused deletion restores it too.
    if (!previous) SetArticleStoreFactory(&ArticlesFactory());
    const int deleted = groups.DeleteGroup(static_cast<std::int32_t>(number));
    groups.CloseAllStores();
    SetArticleStoreFactory(previous);
    if (!deleted) return cli::Fail("group not deleted (the answer was No; --yes deletes)");
    return 0;
  }
  return cli::Fail("usage: group add|edit|defaults|delete ...");
}

cli::Registration groupsReg("groups", "groups [--format table|tsv]  (the group window's lines)", Groups,
    "quorvel-cli groups");
cli::Registration groupReg("group",
                           "group add NAME | group edit NUMBER --set FIELD=VALUE... | group defaults --set "
                           "FIELD=VALUE... | group delete NUMBER  (the subscribed groups; FIELD as in the GROUPS.DAT dump; "
                           "per-server fields as HighestRead[SLOT])",
                           Group,
    "quorvel-cli group add comp.lang.c");

// GROUPS.DAT as it is on disk.
int DumpGroups(const cli::DumpInput& in, std::FILE* out) {
  cli::DumpNumber(out, "file-size", static_cast<long long>(in.bytes.size()));
  cli::DumpHex(out, "signature", cli::DumpU32(in, 0));
  cli::DumpNumber(out, "version", cli::DumpU32(in, 4));
  const std::uint32_t count = cli::DumpU32(in, 8);
  const std::uint32_t flags = cli::DumpU32(in, 16);
  cli::DumpNumber(out, "Count", count);
  cli::DumpNumber(out, "NextGroupNumber", cli::DumpI32(in, 12));
  cli::DumpHex(out, "HeaderFlags", flags);
  // The header fills the first block and record i starts at block * (i + 1): with 1024-byte
  // blocks, record 0 is at 1024 and record 1 at 2048.
  const std::size_t block = (flags & kGroupsHdrLargeBlocks) ? 2048 : 1024;
  cli::DumpNumber(out, "block-size", static_cast<long long>(block));
  // The header's count leaves out the default record, so the flag adds one.
  const std::uint32_t records = count + ((flags & kGroupsHdrDefaultRecord) ? 1 : 0);
  for (std::uint32_t i = 0; i < records && block * (i + 1) < in.bytes.size(); ++i) {
    const std::size_t at = block * (i + 1);
    std::fprintf(out, "[record %u]\n", i);
    GROUP record;
    // A record cut short by the block size or the end of the file leaves the remaining fields zero
    // instead of undefined.
    std::memset(&record, 0, sizeof record);
    std::memcpy(&record, in.bytes.data() + at, std::min({sizeof record, block, in.bytes.size() - at}));
    for (const auto& f : GroupFields()) {
      // Text that lies within the block is taken from the file's own bytes; other fields go
      // through the record copy.
      std::string value = f.kind == FieldKind::Text && f.offset + f.width <= block
                              ? cli::DumpText(in, at + f.offset, f.width)
                              : FormatRecordField(&record, f);
      cli::DumpField(out, f.name, value);
    }
  }
  return 0;
}

cli::DumperRegistration dumper(kGroupsSignature, "GROUPS.*", DumpGroups);

}  // namespace
