// Before any Qt header: the server table has a member named like Qt's "slots" keyword.
#include "servers/ServerTable.h"
#include "core/Core.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "articles/ArticleEnvironment.h"
#include "articles/Articles.h"
#include "articles/KillPosts.h"
#include "articles/KillDialogs.h"
#include "articles/KillFile.h"
#include "cli/ArticlesCli.h"
#include "cli/Command.h"
#include "cli/CommandConnect.h"
#include "cli/Dump.h"
#include "foundation/Utils.h"

namespace cli {
namespace {

// The position found is stored directly as the dialog's value, so the order of each word list is
// part of its meaning: "fetch" as an action gives 2. Moving a word would silently change the rules
// that get made.
int WordIndex(const std::string& word, std::initializer_list<const char*> words) {
  int i = 0;
  for (const char* w : words) {
    if (word == w) return i;
    ++i;
  }
  return -1;
}

// The rule dialog's controls from the command line; false with a reason.
bool TakeRuleOptions(std::vector<std::string>& args, KillRuleDialog& d, CGroups& groups, std::string& reason) {
  std::string v;
  // Giving a text also ticks its box. The --check options further down tick a box without touching
  // the text, which keeps what the dialog already holds.
  if (TakeOption(args, "--subject", v)) {
    d.subjectChecked = true;
    d.subject = v;
  }
  if (TakeOption(args, "--from", v)) {
    d.fromChecked = true;
    d.from = v;
  }
  if (TakeFlag(args, "--check-subject")) d.subjectChecked = true;
  if (TakeFlag(args, "--check-from")) d.fromChecked = true;
  // The assignment runs only if the option is present, so an absent one leaves the caller's value
  // alone. An unknown word leaves -1 in the field, and the caller must then give up the dialog.
  if (TakeOption(args, "--action", v) &&
      (d.action = WordIndex(v, {"kill", "delete", "fetch", "mark", "select"})) < 0) {
    reason = "--action takes kill, delete, fetch, mark or select";
    return false;
  }
  if (TakeOption(args, "--criteria", v) &&
      (d.criteria = WordIndex(v, {"exact", "parts", "begins", "contains", "all-selected"})) < 0) {
    reason = "--criteria takes exact, parts, begins, contains or all-selected";
    return false;
  }
  if (TakeOption(args, "--retain", v) &&
      (d.retain = WordIndex(v, {"single", "3days", "week", "month", "forever"})) < 0) {
    reason = "--retain takes single, 3days, week, month or forever";
    return false;
  }
  if (TakeOption(args, "--apply-to", v) &&
      (d.applyTo = WordIndex(v, {"all", "shown", "selected", "new"})) < 0) {
    reason = "--apply-to takes all, shown, selected or new";
    return false;
  }
  if (TakeOption(args, "--group", v)) {
    std::int32_t number = FindGroupNumber(groups, v);
    if (!number) {
      reason = "no group " + v;
      return false;
    }
    d.group = number;
    d.withinGroup = true;
  }
  // Read after --group, so it wins when both are given.
  if (TakeFlag(args, "--all-groups")) d.withinGroup = false;
  if (TakeFlag(args, "--case")) d.caseSensitive = true;
  if (TakeFlag(args, "--inactivity")) d.inactivity = true;
  if (TakeFlag(args, "--disabled")) d.enabled = false;
  return true;
}

void PrintRules(CKillFile& kill) {
  KillListDialog list(kill);
  std::printf("%s\n", KillListDialog::Heading());
  for (const std::string& line : list.Lines()) std::printf("%s\n", line.c_str());
  std::printf("%s\n", list.CountText().c_str());
}

// Builds the rule in the dialog object, lets its Apply button accept or refuse it, and only then
// inserts it into the list.
int Add(std::vector<std::string>& args) {
  core::Core core;
  std::unique_ptr<CKillFile> kill;
  std::string reason, after;
  if (!OpenKillFile(core, kill, reason)) return Fail(reason);
  KillRuleDialog d(KillRuleDialog::AddNew, *kill, 0, "");
  // Without --group the new rule covers all groups, and only the options decide which fields are
  // ticked.
  d.withinGroup = false;
  d.subjectChecked = d.fromChecked = false;
  if (!TakeRuleOptions(args, d, core.Groups(), reason)) return Fail(reason);
  KillListDialog list(*kill);
  long index = -1;
  if (TakeOption(args, "--after", after) && (!ParseNumber(after, index) || index < 0)) return Fail("--after takes a rule number");
  if (!args.empty()) return Fail("unexpected " + args.front());
  if (!d.Press(KillRuleDialog::Apply)) return Fail("rule not added");
  // The selection tells Insert where to put the rule; -1 means that no --after was given. After
  // Insert it is read again as the number of the new rule and printed.
  list.selected = static_cast<int>(index);
  list.Insert(d.Rule());
  std::printf("%d\n", list.selected);
  return 0;
}

int Apply(std::vector<std::string>& args) {
  if (args.empty()) return Fail("usage: kill apply GROUP [rule options] [--select ID]...");
  const std::string group = args.front();
  args.erase(args.begin());
  StoreRun run;
  std::string reason;
  if (!run.Open(group, reason)) return Fail(reason);
  Articles& store = run.Store();
  ArticleListModel& list = store.List();
  // The list must be built before --select is handled, since an article's row is tested there and
  // a negative row means it is not listed.
  list.BuildList(false);
  const ArticleNode* first = nullptr;
  for (const std::string& text : TakeAll(args, "--select")) {
    long id = 0;
    ArticleNode* node = ParseNumber(text, id) && id > 0 ? store.FindNode(static_cast<std::uint32_t>(id)) : nullptr;
    if (!node || node->row < 0) return Fail("no listed article " + text);
    list.Select(node);
  }
  // Takes the first selected article in list order, not in the order of the --select options. It
  // fills the dialog and is handed to the rule as its starting article.
  for (NodeRef r : list.Shown())
    if (store.Index().Node(r)->art.flags & ART_SELECTED) {
      first = store.Index().Node(r);
      break;
    }
  KillRuleDialog d(KillRuleDialog::KillSelected, run.KillFile(), store.Group(), ArticleGroupName(store.Group()));
  if (first) d.FillFromArticle(*first);
  // What the dialog would show unless the options say otherwise: its fields
  // as last used (the subject when none), over all the articles, and a typed
  // text found anywhere in the field rather than matched whole.
  const bool subjectBefore = d.subjectChecked || !d.fromChecked, fromBefore = d.fromChecked;
  // These look at the raw arguments and so must come before TakeRuleOptions, which removes the
  // options it handles.
  const bool typed = std::find(args.begin(), args.end(), "--subject") != args.end() ||
                     std::find(args.begin(), args.end(), "--from") != args.end();
  const bool criteriaGiven = std::find(args.begin(), args.end(), "--criteria") != args.end();
  const bool applyToGiven = std::find(args.begin(), args.end(), "--apply-to") != args.end();
  // Cleared so that the test below can tell whether an option ticked anything. If both were ticked
  // before and only --from is given, the rule uses the sender alone; with no such option the
  // remembered ticks return.
  d.subjectChecked = d.fromChecked = false;
  if (!TakeRuleOptions(args, d, run.Groups(), reason)) return Fail(reason);
  if (!d.subjectChecked && !d.fromChecked) {
    d.subjectChecked = subjectBefore;
    d.fromChecked = fromBefore;
  }
  if (typed && !criteriaGiven) d.criteria = CritContains;
  // With a selection the rule is limited to the selected articles unless --apply-to says
  // otherwise.
  if (!applyToGiven) d.applyTo = first ? ApplySelected : ApplyAll;
  if (!args.empty()) return Fail("unexpected " + args.front());
  if (!d.Press(KillRuleDialog::Apply)) return Fail("rule not applied");
  // Has to be taken before the rule runs, because applying it can change the deleted count. An
  // empty store does not count as all deleted.
  const bool allDeletedBefore = store.Index().total > 0 && store.Index().deleted == store.Index().total;
  // From here to the release there must be no early return, or the command would stay claimed. The
  // store runs to idle only after the release.
  if (!store.ClaimCommand(Articles::kCmdKillPosts)) return Fail("the store is busy");
  const int count = ApplyKillRule(store, d.Rule(), first, d.starred);
  FinishKillPosts(store, d, d.Rule(), count, allDeletedBefore);
  store.ReleaseCommand(Articles::kCmdKillPosts);
  store.RunToIdle();
  std::printf("%s\n", KillResultText(count, d.action).c_str());
  return 0;
}

int Kill(Context& context) {
  auto& args = context.args;
  if (args.empty()) {
    core::Core core;
    std::unique_ptr<CKillFile> kill;
    std::string reason;
    if (!OpenKillFile(core, kill, reason)) return Fail(reason);
    PrintRules(*kill);
    return 0;
  }
  const std::string verb = args.front();
  args.erase(args.begin());
  if (verb == "add") return Add(args);
  if (verb == "apply") return Apply(args);
  if (verb == "delete") {
    long index = -1;
    if (args.size() != 1 || !ParseNumber(args[0], index) || index < 0) return Fail("usage: kill delete N");
    core::Core core;
    std::unique_ptr<CKillFile> kill;
    std::string reason;
    if (!OpenKillFile(core, kill, reason)) return Fail(reason);
    KillListDialog list(*kill);
    list.selected = static_cast<int>(index);
    // The number was checked only for being non-negative; one past the end of the list shows up
    // here as a failed deletion.
    return list.Delete() ? 0 : Fail("no rule " + args[0]);
  }
  return Fail("usage: kill [add|apply|delete] ...");
}

// KILLFILE.DAT as it is on disk.
int DumpKillFile(const DumpInput& in, std::FILE* out) {
  DumpNumber(out, "file-size", static_cast<long long>(in.bytes.size()));
  DumpHex(out, "signature", DumpU32(in, 0));
  DumpNumber(out, "version", DumpU32(in, 4));
  DumpHex(out, "flags", DumpU32(in, 8));
  static const char* const kHeader[] = {"lastAction", "lastApplyTo", "lastCriteria", "lastRetain", "ruleCount",
                                        "ruleBytes"};
  // Six 32-bit values in a row, at offsets 12, 16 and so on up to 32.
  for (int i = 0; i < 6; ++i) DumpNumber(out, kHeader[i], DumpU32(in, 12 + 4u * i));
  // Files of the old version are dumped no further than the header.
  if (DumpU32(in, 4) == kKillOldVersion) return 0;
  std::size_t at = 1024;
  // Rules start at offset 1024 and vary in length, so each one gives the place of the next. The
  // loop stops when a whole fixed part no longer fits in the file.
  for (int n = 0; at + kKillRuleStored <= in.bytes.size(); ++n) {
    // The end mark sits where a rule's group number would begin.
    if (DumpU16(in, at) == 0xFFFF) {
      DumpNumber(out, "terminator-offset", static_cast<long long>(at));
      break;
    }
    std::fprintf(out, "[record %d]\n", n);
    static const char* const kFields[] = {"group", "lastUsed", "expiryBase", "hits", "flags",
                                          "action", "applyTo", "criteria", "retain"};
    for (int i = 0; i < 9; ++i) {
      std::uint32_t v = DumpU32(in, at + 4u * i);
      if (i == 4 || i == 2)
        DumpHex(out, kFields[i], v);
      else
        DumpNumber(out, kFields[i], v);
    }
    std::size_t lengths[4], total = 0;
    // Four single-byte lengths at offsets 38 to 41 of the rule. The texts follow the fixed part
    // back to back, so their sum also gives the step to the next rule.
    for (int i = 0; i < 4; ++i) total += lengths[i] = DumpU8(in, at + 38 + i);
    static const char* const kTexts[] = {"subject", "from", "references", "xref"};
    std::size_t t = at + kKillRuleStored;
    for (int i = 0; i < 4; ++i) {
      DumpField(out, kTexts[i], DumpText(in, t, lengths[i]));
      t += lengths[i];
    }
    // The texts are padded to an even length: a total of 7 takes 8 bytes, and a total of 8 also
    // takes 8.
    at += kKillRuleStored + ((total + 1) & ~std::size_t{1});
  }
  return 0;
}

Registration killReg("kill",
                     "kill | kill add [--subject TEXT] [--from TEXT] [--group GROUP] [--action A] [--criteria C] "
                     "[--retain R] [--case] [--inactivity] [--disabled] [--after N] | kill apply GROUP [the same "
                     "options] [--apply-to all|shown|selected] [--select ID]... [--check-subject] [--check-from] | "
                     "kill delete N  (the Kill/Watch rules)",
                     Kill,
    "quorvel-cli kill apply misc.test --subject spam --action kill");
DumperRegistration dumper(kKillSignature, nullptr, DumpKillFile);

}  // namespace
}  // namespace cli
