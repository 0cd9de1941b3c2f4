/*
 * Holds the state and rules behind the kill rule dialog and the rule list. KillRuleDialog starts
 * from the choices kept in the kill file header, may be filled from an article or a rule, and on
 * Press validates the choices and builds a KillRule. It does not add that rule to the file; the
 * caller fetches it with Rule(). KillListDialog changes the rules themselves, and its selected
 * member is an index into killFile.Rules() that each command has to keep in step.
 */
#include "articles/KillDialogs.h"

#include <cstdio>

#include "articles/EncodedWords.h"
#include "articles/Subject.h"
#include "foundation/Confirmations.h"
#include "foundation/Utils.h"
#include "platform/Clock.h"

namespace {

constexpr int kConfirmMustSelect = 0x410090;
constexpr int kConfirmNewPostsOnlySave = 0x410091;
constexpr int kConfirmSelectInvalid = 0x410092;
constexpr int kConfirmAllSelectedInvalid = 0x410093;
constexpr int kConfirmNoSelection = 0x410047;

}  // namespace

KillRuleDialog::KillRuleDialog(Form f, CKillFile& file, std::int32_t g, std::string name)
    : form(f), group(g), groupName(std::move(name)), killFile(file) {
  const KILLHDR& h = file.Header();
  caseSensitive = (h.flags & KILL_CASE) != 0;
  inactivity = (h.flags & KILL_INACTIVITY) != 0;
  subjectChecked = (h.flags & KILL_SUBJECT) != 0;
  fromChecked = (h.flags & KILL_FROM) != 0;
  action = static_cast<int>(h.lastAction);
  applyTo = static_cast<int>(h.lastApplyTo);
  criteria = static_cast<int>(h.lastCriteria);
  retain = static_cast<int>(h.lastRetain);
  // The header is shared by the forms, so it may hold choices made in the KillSelected form that
  // the other two do not offer. They are replaced here by ones that Actions() and Criteria() do
  // list.
  if (form != KillSelected) {
    applyTo = ApplyNew;
    if (action == KillSelect) action = KillKill;
    if (criteria == CritAllSelected) criteria = CritExact;
  }
  withinGroup = group != 0;
  // This must come last: it is the state that Restart goes back to. The two Fill methods take it
  // anew for the same reason.
  opened = Current();
}

std::string KillRuleDialog::DialogName() const {
  switch (form) {
    case KillSelected: return "Kill selected Posts";
    case AddNew: return "Add new Kill/Watch Rule";
    default: return "Edit Kill/Watch Rule";
  }
}

KillRuleDialog::Values KillRuleDialog::Current() const {
  // The values are matched by position, so this order must follow the member order of Values. A
  // new choice has to be added there, here and in Take, or Restart will not restore it.
  return {subjectChecked, fromChecked, subject,  from,    caseSensitive, inactivity,
          enabled,        withinGroup, action,   applyTo, criteria,      retain};
}

void KillRuleDialog::Take(const Values& v) {
  subjectChecked = v.subjectChecked;
  fromChecked = v.fromChecked;
  subject = v.subject;
  from = v.from;
  caseSensitive = v.caseSensitive;
  inactivity = v.inactivity;
  enabled = v.enabled;
  withinGroup = v.withinGroup;
  action = v.action;
  applyTo = v.applyTo;
  criteria = v.criteria;
  retain = v.retain;
}

void KillRuleDialog::FillFromArticle(const ArticleNode& a) {
  // Offered as the list shows them; the rule matches them either way.
  subject = DecodeHeaderText(SubjectOfArticle(a));
  from = DecodeHeaderText(FromOf(a));
  SubjectParse parse;
  // The subject is parsed as stored, not in the decoded form shown to the user. The parsed text is
  // copied into starred because parse is local to this call. starred and parts are not in Values,
  // so Restart leaves them alone.
  ParseSubject(SubjectOfArticle(a), parse);
  starred.assign(parse.starred, parse.starredLength);
  parts = a.art.parts;
  opened = Current();
}

void KillRuleDialog::FillFromRule(const KillRule& r) {
  // The whole rule is kept so that Press can start from it, and fields the form cannot change,
  // such as lastUsed, survive an edit.
  edited = r;
  const std::uint32_t f = r.fields.flags;
  subjectChecked = (f & KILL_SUBJECT) != 0;
  fromChecked = (f & KILL_FROM) != 0;
  subject = r.subject;
  from = r.from;
  caseSensitive = (f & KILL_CASE) != 0;
  inactivity = (f & KILL_INACTIVITY) != 0;
  enabled = (f & KILL_ENABLED) != 0;
  withinGroup = r.fields.group != 0;
  // A rule for all groups leaves the dialog's own group in place, so that ticking withinGroup can
  // still narrow the rule to it.
  if (r.fields.group) group = static_cast<std::int32_t>(r.fields.group);
  action = static_cast<int>(r.fields.action);
  applyTo = ApplyNew;
  criteria = static_cast<int>(r.fields.criteria);
  retain = static_cast<int>(r.fields.retain);
  opened = Current();
}

std::vector<int> KillRuleDialog::Actions() const {
  if (form == KillSelected) return {KillKill, KillDelete, KillFetch, KillMark, KillSelect};
  return {KillKill, KillDelete, KillFetch, KillMark};
}

std::vector<int> KillRuleDialog::Criteria() const {
  if (form == KillSelected) return {CritExact, CritParts, CritBegins, CritContains, CritAllSelected};
  return {CritExact, CritParts, CritBegins, CritContains};
}

std::string KillRuleDialog::ExpiryText() const {
  // This value is what Press stores for RetainSingle. The text comes from the rule as it was
  // opened and does not follow later changes in the form.
  if (edited.fields.expiryBase == 0xFFFFFFFFu) return "Expiry  never";
  return std::string("Expiry  ") + FormatDateTime(edited.fields.expiryBase);
}

std::string KillRuleDialog::LastFiredText() const {
  return std::string("Last fired  ") + FormatDateTime(edited.fields.lastUsed);
}

bool KillRuleDialog::Refuse(int code) const {
  // The constant result lets Press show the message and stay open in one statement.
  CConfirm::Ask(code);
  return false;
}

bool KillRuleDialog::Press(Button button) {
  // Restart returns before pressed is set, so Pressed() keeps its earlier value.
  if (button == Restart) {
    Take(opened);
    return false;
  }
  pressed = button;
  // Opening the kill file closes the dialog without any check, and neither the header nor rule is
  // touched.
  if (button == OpenKillFile) return true;
  // A ticked box with an empty text does not count; at least one of the two must be ticked and
  // filled.
  const bool subjectOk = subjectChecked && !subject.empty();
  const bool fromOk = fromChecked && !from.empty();
  if (!subjectOk && !fromOk) return Refuse(kConfirmMustSelect);
  // The add and edit forms end in a stored rule with any button that gets this far; KillSelected
  // does so only with AddToKillFile.
  const bool saving = form != KillSelected || button == AddToKillFile;
  if (button == Apply && form == KillSelected && applyTo == ApplyNew) return Refuse(kConfirmNewPostsOnlySave);
  // KillSelect and CritAllSelected are offered for the current selection only, so a rule to be
  // kept cannot carry them.
  if (saving && action == KillSelect) return Refuse(kConfirmSelectInvalid);
  if (saving && criteria == CritAllSelected) return Refuse(kConfirmAllSelectedInvalid);

  // The choices are remembered only after the checks have passed, so a refused press leaves the
  // header alone. An edit is left out because its values belong to one old rule and should not
  // become the defaults for the next new one.
  if (form != EditRule) {
    KILLHDR& h = killFile.Header();
    // The old choice bits are cleared first, or a box unticked this time would stay remembered as
    // ticked. Other header flags are kept.
    h.flags &= ~KILL_CHOICE_BITS;
    if (inactivity) h.flags |= KILL_INACTIVITY;
    if (caseSensitive) h.flags |= KILL_CASE;
    if (subjectChecked) h.flags |= KILL_SUBJECT;
    if (fromChecked) h.flags |= KILL_FROM;
    h.lastAction = static_cast<std::uint32_t>(action);
    h.lastApplyTo = static_cast<std::uint32_t>(applyTo);
    h.lastCriteria = static_cast<std::uint32_t>(criteria);
    h.lastRetain = static_cast<std::uint32_t>(retain);
    killFile.MarkChanged();
    killFile.Save();
  }

  rule = form == EditRule ? edited : KillRule();
  KILLRULE& f = rule.fields;
  // Only the bits that the form controls are cleared; an edited rule keeps its other flags.
  f.flags &= ~(KILL_FROM | KILL_SUBJECT | KILL_CASE | KILL_INACTIVITY | KILL_ENABLED);
  if (fromChecked) f.flags |= KILL_FROM;
  if (subjectChecked) f.flags |= KILL_SUBJECT;
  if (caseSensitive) f.flags |= KILL_CASE;
  if (inactivity) f.flags |= KILL_INACTIVITY;
  if (enabled) f.flags |= KILL_ENABLED;
  f.action = static_cast<std::uint32_t>(action);
  // Rules kept in the file always apply to new posts.
  f.applyTo = static_cast<std::uint32_t>(saving ? ApplyNew : applyTo);
  f.criteria = static_cast<std::uint32_t>(criteria);
  f.retain = static_cast<std::uint32_t>(retain);
  // RetainSingle gets the "never" mark and is forced to KILL_INACTIVITY. The header was stored
  // before this, so it remembers the box as the user left it.
  if (retain == RetainSingle) {
    f.expiryBase = 0xFFFFFFFFu;
    f.flags |= KILL_INACTIVITY;
  } else if (form != EditRule) {
    f.expiryBase = static_cast<std::uint32_t>(platform::Now());
  }
  // Group 0 means the rule holds in all groups, which RuleLine shows as "all".
  f.group = withinGroup ? static_cast<std::uint32_t>(group) : 0;
  // The text of an unticked box is stored as empty, though the dialog still holds it.
  rule.SetTexts(subjectChecked ? subject : std::string(), fromChecked ? from : std::string());
  return true;
}

KillListDialog::KillListDialog(CKillFile& file, std::int32_t g, std::string name)
    : killFile(file), group(g), groupName(std::move(name)) {}

std::string KillListDialog::Title() const {
  return groupName.empty() ? "Kill/Watch File" : "Kill/Watch file - " + groupName;
}

std::string KillListDialog::RuleLine(const KillRule& r) {
  char buf[128];
  std::string line;
  // Both forms are six characters wide in the usual case: group 7 is padded to three places after
  // two blanks. Numbers above 999 widen the column.
  if (r.fields.group)
    std::snprintf(buf, sizeof buf, "  %3ld", static_cast<long>(r.fields.group));
  else
    std::snprintf(buf, sizeof buf, "   all");
  line = buf;
  std::snprintf(buf, sizeof buf, "\t    %s\t%s\t%5ld\t%s\t%s\t", (r.fields.flags & KILL_ENABLED) ? "Y" : "N",
                FormatDate(r.fields.lastUsed), static_cast<long>(r.fields.hits),
                RetainWord(static_cast<int>(r.fields.retain)), ActionWord(static_cast<int>(r.fields.action)));
  line += buf;
  // The two arrays run in parallel. The texts are appended as strings and not through buf, so
  // their length is not bound by its 128 bytes.
  const char* labels[4] = {"Subject: ", "From: ", "Refs: ", "Xref: "};
  const std::string* texts[4] = {&r.subject, &r.from, &r.references, &r.xref};
  for (int i = 0; i < 4; ++i)
    if (!texts[i]->empty()) line += labels[i] + *texts[i] + "  ";
  return line;
}

std::vector<std::string> KillListDialog::Lines() const {
  std::vector<std::string> lines;
  // The lines keep the order of the rules, so a line's position can serve as selected. Rules of
  // other groups are listed too; group does not filter.
  for (const KillRule& r : killFile.Rules()) lines.push_back(RuleLine(r));
  return lines;
}

std::string KillListDialog::CountText() const { return std::to_string(killFile.Rules().size()) + " Rules"; }

bool KillListDialog::RequireSelection(const char* command) const {
  // The sign is tested before the cast, since -1 as an unsigned index would be huge. The upper
  // bound catches an index left over from a longer list.
  if (selected >= 0 && static_cast<std::size_t>(selected) < killFile.Rules().size()) return true;
  CConfirm::SetTexts(command, nullptr);
  CConfirm::Ask(kConfirmNoSelection);
  return false;
}

bool KillListDialog::Delete() {
  if (!RequireSelection("delete")) return false;
  killFile.DeleteRule(static_cast<std::size_t>(selected));
  // The index stays, so the rule that followed is now selected. Deleting index 2 of three rules
  // leaves size 2 and selects 1; deleting the only rule gives 0 - 1 = -1, no selection.
  if (static_cast<std::size_t>(selected) >= killFile.Rules().size())
    selected = static_cast<int>(killFile.Rules().size()) - 1;
  return true;
}

bool KillListDialog::Insert(KillRule rule) {
  // No selection is needed here, unlike in the other commands; the rule then goes in through
  // AddRule. The returned index selects the new rule in both cases.
  std::size_t at = selected >= 0 ? killFile.InsertRuleAfter(std::move(rule), static_cast<std::size_t>(selected))
                                 : killFile.AddRule(std::move(rule));
  selected = static_cast<int>(at);
  return true;
}

bool KillListDialog::Edit(KillRule rule) {
  if (!RequireSelection("edit")) return false;
  // The position reported by ReplaceRule is taken over, so the selection stays on the edited rule.
  selected = static_cast<int>(killFile.ReplaceRule(static_cast<std::size_t>(selected), std::move(rule)));
  return true;
}

bool KillListDialog::MoveUp() {
  if (!RequireSelection("move up")) return false;
  // The selection moves only after MoveRule has succeeded, so it stays on the same rule either
  // way. MoveDown mirrors this.
  if (!killFile.MoveRule(static_cast<std::size_t>(selected), -1)) return false;
  --selected;
  return true;
}

bool KillListDialog::MoveDown() {
  if (!RequireSelection("move down")) return false;
  if (!killFile.MoveRule(static_cast<std::size_t>(selected), 1)) return false;
  ++selected;
  return true;
}
