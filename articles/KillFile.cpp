/*
 * Keeps the list of kill rules, reads and writes it as a table file, and decides what happens to
 * each new header. The list holds all-groups rules first and group rules after them, with
 * firstGroupRule as the border that each insertion or removal must refresh. Judging runs between
 * BeginGroupFilter and EndGroupFilter: built-in filters come first, then the group's rules, then
 * the all-groups rules, and the first match wins. While a judging is open, Save writes nothing,
 * and the last EndGroupFilter writes what has gathered. A KillJudge works on copies, and
 * TakeVerdict brings its results back as long as the generation number still agrees.
 */
#include "articles/KillFile.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "articles/ArticleEnvironment.h"
#include "articles/EncodedWords.h"
#include "foundation/Config.h"
#include "foundation/Panic.h"
#include "platform/Clock.h"

namespace {

constexpr const char* kModule = "Killfile";

const TableFileKind kKillKind = {
    "KILLFILE", kKillSignature, kKillOldVersion, kKillVersion, static_cast<int>(sizeof(KILLHDR)), 1024,
    0, 1024, 0, 0};

CKillFile* theKillFile = nullptr;

// Changes ASCII letters only and keeps the length, so offsets computed for the original text also
// hold in the result.
std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return u;
}

// The text in upper case from `from` on (the rules read only the subject
// and From, which follow the message-id and references).
constexpr std::array<char, 256> MakeUpper() {
  std::array<char, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return t;
}
constexpr auto kUpper = MakeUpper();

// Keeps the bytes before `from` as they are and the length unchanged, so the header's field
// lengths cut the same parts out of either text. A `from` beyond the end only copies.
void UpperInto(std::string& out, std::string_view s, std::size_t from) {
  out.assign(s);
  std::size_t i = from < out.size() ? from : out.size();
  // Eight bytes at a time: each byte from 'a' to 'z' loses its 0x20 bit;
  // bytes of 0x80 and above are left alone, as the table leaves them.
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  for (; i + 8 <= out.size(); i += 8) {
    std::uint64_t x;
    std::memcpy(&x, out.data() + i, 8);
    const std::uint64_t low7 = x & ~kHigh;
    // Adding 31 to the low seven bits sets the high bit from 97 ('a') on, and adding 5 sets it
    // from 123 on. The largest sum is 127 + 31 = 158, so no byte carries into its neighbour.
    const std::uint64_t fromA = low7 + (0x80 - 'a') * kOnes;     // high bit: at least 'a'
    const std::uint64_t pastZ = low7 + (0x80 - 'z' - 1) * kOnes;  // high bit: beyond 'z'
    const std::uint64_t lower = fromA & ~pastZ & ~x & kHigh;
    // The 0x80 marker shifted right by two is 0x20, so 'a' (0x61) becomes 'A' (0x41) and unmarked
    // bytes stay.
    x ^= lower >> 2;
    std::memcpy(out.data() + i, &x, 8);
  }
  // The last bytes, fewer than eight, go through the table: 23 bytes are two words and then seven
  // single steps.
  for (; i < out.size(); ++i) out[i] = kUpper[static_cast<unsigned char>(out[i])];
}

// An empty rule text begins and is contained in any field, while the exact test accepts it only
// for an empty field. Criteria without a text comparison never match here.
bool FieldMatches(int criteria, std::string_view field, std::string_view rule) {
  switch (criteria) {
    case CritExact: return field == rule;
    case CritBegins: return field.size() >= rule.size() && field.compare(0, rule.size(), rule) == 0;
    case CritContains: return field.find(rule) != std::string_view::npos;
    default: return false;
  }
}

// The text holds message-id, references, subject and From with one separator byte between them,
// hence the 2 here and the 3 in FromPart. With a message-id of 20 bytes and references of 30, a
// subject of 10 starts at 52 and From at 63. A start beyond the text gives an empty part, since
// substr would throw.
std::string_view SubjectPart(const ARTICLE& a, std::string_view text) {
  std::size_t at = static_cast<std::size_t>(a.msgIdLen) + a.refsLen + 2;
  return at <= text.size() ? text.substr(at, a.subjectLen) : std::string_view();
}

std::string_view FromPart(const ARTICLE& a, std::string_view text) {
  std::size_t at = static_cast<std::size_t>(a.msgIdLen) + a.refsLen + a.subjectLen + 3;
  return at <= text.size() ? text.substr(at, a.fromLen) : std::string_view();
}

}  // namespace

// A rule expires when its expiryBase is below the limit. With now at 1000000, a week gives 395200:
// a base of 395199 expires and 395200 stays. Other values give 0, which no unsigned base can be
// below, so such rules last.
std::uint32_t RetainLimit(int retain, std::int64_t now) {
  std::int64_t limit;
  switch (retain) {
    case RetainSingle: limit = now; break;
    case Retain3Days: limit = now - 259200; break;
    case RetainWeek: limit = now - 604800; break;
    case RetainMonth: limit = now - 2678400; break;
    default: return 0;
  }
  // A negative limit would wrap to a huge unsigned number and expire nearly everything, so it
  // becomes 0.
  return limit > 0 ? static_cast<std::uint32_t>(limit) : 0;
}

const char* RetainWord(int retain) {
  static const char* const kWords[] = {"single", "3 days", "week", "month", "forever"};
  return retain >= 0 && retain < 5 ? kWords[retain] : "";
}

const char* ActionWord(int action) {
  static const char* const kWords[] = {"kill", "delete", "fetch", "mark", "select"};
  return action >= 0 && action < 5 ? kWords[action] : "";
}

// Sets the texts together with their upper-case copies and stored lengths. Changing subject or
// from directly would leave those behind, and matching without case and the file format both
// depend on them.
void KillRule::SetTexts(std::string subjectText, std::string fromText) {
  // Each length is stored in one byte, so 255 is the longest text a record can describe. The cut
  // comes before the upper-case copies are made, so both forms agree.
  if (subjectText.size() > 255) subjectText.resize(255);
  if (fromText.size() > 255) fromText.resize(255);
  subject = std::move(subjectText);
  from = std::move(fromText);
  upperSubject = Upper(subject);
  upperFrom = Upper(from);
  fields.lengths[0] = static_cast<std::uint8_t>(subject.size());
  fields.lengths[1] = static_cast<std::uint8_t>(from.size());
  fields.lengths[2] = static_cast<std::uint8_t>(references.size());
  fields.lengths[3] = static_cast<std::uint8_t>(xref.size());
}

// Subject and From must both match when both flags are set. A rule with neither flag, or with
// criteria that compare no text, gives -1. KILL_ENABLED and the group are not looked at here, so
// callers test them.
int MatchRule(const KillRule& rule, const ARTICLE& header, std::string_view text, std::string_view upperText) {
  const std::uint32_t f = rule.fields.flags;
  const int criteria = static_cast<int>(rule.fields.criteria);
  if (criteria != CritExact && criteria != CritBegins && criteria != CritContains) return -1;
  if (!(f & (KILL_SUBJECT | KILL_FROM))) return -1;
  const bool exactCase = (f & KILL_CASE) != 0;
  std::string_view source = exactCase ? text : upperText;
  // A rule matches the field as sent or as the user reads it: an encoded
  // subject or name is also tried decoded.
  auto matches = [&](std::string_view (*part)(const ARTICLE&, std::string_view), const std::string& ruleText) {
    if (FieldMatches(criteria, part(header, source), ruleText)) return true;
    const std::string_view raw = part(header, text);
    // Decoding is tried only after the raw field failed and only when it contains the "=?" that
    // starts an encoded word, which spares ordinary headers the work.
    if (raw.find("=?") == std::string_view::npos) return false;
    const std::string decoded = DecodeHeaderText(raw);
    // The temporary from Upper lives until the full return expression ends, so the view into it
    // stays valid during the comparison.
    return FieldMatches(criteria, exactCase ? std::string_view(decoded) : std::string_view(Upper(decoded)), ruleText);
  };
  if ((f & KILL_SUBJECT) && !matches(SubjectPart, exactCase ? rule.subject : rule.upperSubject)) return -1;
  if ((f & KILL_FROM) && !matches(FromPart, exactCase ? rule.from : rule.upperFrom)) return -1;
  return static_cast<int>(rule.fields.action);
}

int MatchRule(const KillRule& rule, const ARTICLE& header, std::string_view text) {
  return MatchRule(rule, header, text, Upper(text));
}

// Without a configuration the cross-post limits keep their default of 0, which FilterVerdict takes
// as switched off.
KillFilterSettings ReadFilterSettings(std::int32_t group) {
  KillFilterSettings s;
  if (CConfig* config = TheConfig()) {
    const CONFIG& c = config->Record();
    s.crosspostLimitA = c.CrosspostLimit1;
    s.killA = (c.CommFlags & kCommKillCrosspost1) != 0;
    s.crosspostLimitB = c.CrosspostLimit2;
    s.killB = (c.CommFlags & kCommKillCrosspost2) != 0;
  }
  GROUP g = ArticleGroupProperties(group);
  s.maxLines = g.MaxLines;
  s.killMax = (g.GroupFlags & kGroupKillMaxLines) != 0;
  s.minLines = g.MinLines;
  s.killMin = (g.GroupFlags & kGroupKillMinLines) != 0;
  s.spewParts[0] = g.SpewParts1;
  s.spewParts[1] = g.SpewParts2;
  s.spewParts[2] = g.SpewParts3;
  s.spewLines[0] = g.SpewLines1;
  s.spewLines[1] = g.SpewLines2;
  s.spewLines[2] = g.SpewLines3;
  s.spewKill[0] = (g.GroupFlags & kGroupKillSpew1) != 0;
  s.spewKill[1] = (g.GroupFlags & kGroupKillSpew2) != 0;
  s.spewKill[2] = (g.GroupFlags & kGroupKillSpew3) != 0;
  return s;
}

// Load runs here through the overrides of this class, so the paths must be set first. A second
// instance does not displace the one already registered.
CKillFile::CKillFile(const std::string* filesDir) : table(kKillKind, *this) {
  std::string dir = filesDir ? *filesDir : ArticleFilesDir();
  table.SetPaths(MakeDataPath(dir, "KILLFILE.DAT"), MakeDataPath(dir, "KILLFILE.BAK"));
  if (!theKillFile) theKillFile = this;
  Load();
}

CKillFile::~CKillFile() {
  if (theKillFile == this) theKillFile = nullptr;
}

// Reading can itself change the table, by dropping expired rules or taking over an old version,
// and that is written back at once. After a failed load nothing is saved, so a partly read list
// does not replace the file.
int CKillFile::Load() {
  int failed = table.Load();
  if (!failed && IsChanged()) Save();
  return failed;
}

// Returns 0 also when the write is put off; the changed bit then stays set and EndGroupFilter
// tries again.
int CKillFile::Save() {
  if (judging > 0 || !IsChanged()) return 0;
  Recount();
  return table.Save();
}

void CKillFile::ClearTable() {
  // Judges made earlier hold indexes into the list about to be emptied, so the generation moves
  // on.
  RulesChanged();
  header = {};
  rules.clear();
  firstGroupRule = 0;
  skipRules = false;
}

void CKillFile::InitNewHeader() {
  header = {};
  header.signature = kKillSignature;
  header.version = kKillVersion;
}

int CKillFile::TakeHeader(const TableLayout&) {
  // The changed bit only has meaning in memory, so one that came in with the file is cleared
  // before anything can set it anew.
  header.flags &= ~kKillHeaderDirty;
  skipRules = header.version == kKillOldVersion;
  if (skipRules) {
    header.version = kKillVersion;
    // Makes Load write the file again in the current version, with an empty rule list.
    MarkChanged();
  }
  return HeaderAccepted;
}

int CKillFile::ReadRecords(CFileIO& file, const TableLayout&) {
  if (skipRules) return 0;
  const std::int64_t now = platform::Now();
  for (;;) {
    unsigned char fixed[kKillRuleStored];
    if (file.Read(fixed, sizeof fixed)) return 1;
    // The list ends at this marker, not at the header's ruleCount. The two bytes lie where a rule
    // record has the start of its group number.
    if (fixed[0] == 0xFF && fixed[1] == 0xFF) break;
    KillRule rule;
    // The first eight bytes of KILLRULE are the links, which are not stored; the 42 stored bytes
    // fill the rest of the 50.
    std::memcpy(reinterpret_cast<unsigned char*>(&rule.fields) + 8, fixed, sizeof fixed);
    std::size_t lengths[4];
    std::size_t total = 0;
    for (int i = 0; i < 4; ++i) total += lengths[i] = rule.fields.lengths[i];
    // Texts are padded to an even size: 9 bytes of text take 10 in the file, and 10 take 10.
    // WriteRecords must pad the same way or the next record is read from the wrong place.
    std::string text((total + 1) & ~std::size_t{1}, '\0');
    if (!text.empty() && file.Read(text.data(), text.size())) return 1;
    std::size_t at = 0;
    std::string* parts[4] = {&rule.subject, &rule.from, &rule.references, &rule.xref};
    for (int i = 0; i < 4; ++i) {
      parts[i]->assign(text, at, lengths[i]);
      at += lengths[i];
    }
    // Tested only after the texts were read, so that skipping the rule leaves the file at the
    // start of the next record.
    if (rule.fields.expiryBase < RetainLimit(static_cast<int>(rule.fields.retain), now)) {
      MarkChanged();  // the expired rule leaves the file at the next save
      continue;
    }
    rule.fields.flags &= ~(KILL_CHANGED | KILL_DELETED);
    std::memset(rule.fields.links, 0, sizeof rule.fields.links);
    rule.upperSubject = Upper(rule.subject);
    rule.upperFrom = Upper(rule.from);
    rules.push_back(std::move(rule));
  }
  // All-groups rules lead; each group's rules keep their file order.
  std::stable_partition(rules.begin(), rules.end(), [](const KillRule& r) { return r.fields.group == 0; });
  FindFirstGroupRule();
  Recount();
  return 0;
}

// The lengths go out as they stand in fields.lengths, so they must agree with the four strings, or
// reading will split the texts wrongly. The flags are cleaned in a copy and the rule in memory
// keeps its own.
int CKillFile::WriteRecords(CFileIO& file, const TableFileKind&) {
  for (const KillRule& rule : rules) {
    KILLRULE f = rule.fields;
    f.flags &= ~(KILL_CHANGED | KILL_DELETED);
    if (file.Write(reinterpret_cast<const unsigned char*>(&f) + 8, kKillRuleStored)) return 1;
    std::string text = rule.subject + rule.from + rule.references + rule.xref;
    if (text.size() & 1) text.push_back('\0');
    if (!text.empty() && file.Write(text.data(), text.size())) return 1;
  }
  unsigned char end[kKillRuleStored] = {0xFF, 0xFF};
  return file.Write(end, sizeof end);
}

void CKillFile::Recount() {
  header.ruleCount = static_cast<std::uint32_t>(rules.size());
  std::size_t bytes = 0;
  for (const KillRule& r : rules) bytes += (sizeof(KILLRULE) + 2 * r.TextBytes() + 2) & ~std::size_t{1};
  header.ruleBytes = static_cast<std::uint32_t>(bytes);
}

void CKillFile::FindFirstGroupRule() {
  firstGroupRule = 0;
  while (firstGroupRule < rules.size() && rules[firstGroupRule].fields.group == 0) ++firstGroupRule;
}

// With groups 0, 0, 5, 7 in the list, a rule for group 7 goes to index 3, one for group 9 to the
// end at 4, and an all-groups rule to 0, which moves firstGroupRule from 2 to 3.
std::size_t CKillFile::Place(KillRule rule) {
  std::size_t at;
  if (rule.fields.group == 0) {
    at = 0;
  } else {
    at = rules.size();
    for (std::size_t i = firstGroupRule; i < rules.size(); ++i)
      if (rules[i].fields.group == rule.fields.group) {
        at = i;
        break;
      }
  }
  rules.insert(rules.begin() + static_cast<std::ptrdiff_t>(at), std::move(rule));
  FindFirstGroupRule();
  RulesChanged();
  return at;
}

std::size_t CKillFile::AddRule(KillRule rule) {
  rule.fields.flags &= ~KILL_DELETED;
  std::size_t at = Place(std::move(rule));
  MarkChanged();
  Save();
  return at;
}

std::size_t CKillFile::InsertRuleAfter(KillRule rule, std::size_t after) {
  if (after < rules.size() && rules[after].fields.group == rule.fields.group) {
    rules.insert(rules.begin() + static_cast<std::ptrdiff_t>(after + 1), std::move(rule));
    FindFirstGroupRule();
    RulesChanged();
    MarkChanged();
    Save();
    return after + 1;
  }
  return AddRule(std::move(rule));
}

// An index beyond the list adds the rule instead. Whether to move is settled before the assignment
// or the erase, because `old` refers into the list.
std::size_t CKillFile::ReplaceRule(std::size_t index, KillRule rule) {
  if (index >= rules.size()) return AddRule(std::move(rule));
  const KillRule& old = rules[index];
  bool move = old.fields.group != rule.fields.group || rule.TextBytes() > old.TextBytes();
  if (!move) {
    rules[index] = std::move(rule);
    RulesChanged();
    MarkChanged();
    Save();
    return index;
  }
  rules.erase(rules.begin() + static_cast<std::ptrdiff_t>(index));
  // Place searches from firstGroupRule, so it must be right again after the erase and before
  // AddRule.
  FindFirstGroupRule();
  return AddRule(std::move(rule));
}

void CKillFile::DeleteRule(std::size_t index) {
  if (index >= rules.size()) return;
  rules.erase(rules.begin() + static_cast<std::ptrdiff_t>(index));
  FindFirstGroupRule();
  RulesChanged();
  MarkChanged();
  Save();
}

bool CKillFile::MoveRule(std::size_t index, int direction) {
  if (index >= rules.size()) return false;
  std::size_t other = direction < 0 ? index - 1 : index + 1;
  // For index 0 moving up, index - 1 wraps around, so that case is refused before any access.
  if ((direction < 0 && index == 0) || other >= rules.size()) return false;
  if (rules[index].fields.group != rules[other].fields.group) return false;
  std::swap(rules[index], rules[other]);
  RulesChanged();
  MarkChanged();
  Save();
  return true;
}

void CKillFile::BeginGroupFilter(std::int32_t group, KillFilterState& state) {
  BeginGroupFilter(group, ReadFilterSettings(group), state);
}

void CKillFile::BeginGroupFilter(std::int32_t group, const KillFilterSettings& settings,
                                 KillFilterState& state) {
  // An open state is closed first, so that its judging count is given back; otherwise the count
  // would stay above zero and Save would never write again.
  if (state.open) {
    Panic(kModule, __LINE__, PanicWarning, 180003, 2, state.group, group);
    EndGroupFilter(state.group, state);
  }
  state.open = true;
  state.group = group;
  state.settings = settings;
  state.runStamp = ArticleRunStamp();
  ++judging;
}

void CKillFile::EndGroupFilter(std::int32_t group, KillFilterState& state) {
  if (!state.open) {
    Panic(kModule, __LINE__, PanicWarning, 180007, 1, group);
    return;
  }
  // A wrong group number is only reported. The state is closed all the same, so the count stays
  // balanced.
  if (state.group != group) Panic(kModule, __LINE__, PanicWarning, 180004, 2, state.group, group);
  state.open = false;
  // Must come before Save, which does nothing while the count is above zero.
  if (judging > 0) --judging;
  Save();
}

// The first hit in a run restarts the count, so hits tells how often the rule fired in the latest
// run that used it. With KILL_INACTIVITY the retention time also starts again from that run.
bool CKillFile::Fired(KillRule& rule, std::uint32_t stamp) {
  KILLRULE& f = rule.fields;
  if (f.lastUsed != stamp) {
    f.lastUsed = stamp;
    f.hits = 0;
    if (f.flags & KILL_INACTIVITY) f.expiryBase = stamp;
  }
  ++f.hits;
  f.flags |= KILL_CHANGED;
  MarkChanged();
  return true;
}

namespace {

// The built-in filters: cross-posts, lines, spew.
int FilterVerdict(const KillFilterSettings& s, const ARTICLE& header, int crossposts) {
  if (crossposts > 1) {
    if (s.crosspostLimitA > 0 && crossposts > s.crosspostLimitA) return s.killA ? KillKill : KillDelete;
    if (s.crosspostLimitB > 0 && crossposts > s.crosspostLimitB) return s.killB ? KillKill : KillDelete;
  }
  const auto lines = static_cast<std::int64_t>(header.lines);
  if (s.maxLines > 0 && lines > s.maxLines) return s.killMax ? KillKill : KillDelete;
  if (s.minLines > 0 && lines < s.minLines) return s.killMin ? KillKill : KillDelete;
  if (header.flags & ART_MULTIPART) {
    // A post flagged as having more than 255 parts exceeds any row's part limit, whatever
    // header.parts holds.
    const bool over = (header.flags & ART_PARTS_OVER_255) != 0;
    for (int row = 0; row < 3; ++row) {
      const int parts = s.spewParts[row];
      const int maxLinesOfPart = s.spewLines[row];
      if (parts <= 0) continue;
      if (!(over || header.parts > parts)) continue;
      if (maxLinesOfPart > 0 && lines >= maxLinesOfPart) continue;
      if (s.spewKill[row]) return KillKill;
      // Deleting spares part 1, which goes on to the next row, while killing takes it too. With
      // limits of 50 parts and 20 lines, a 60-part post of 10 lines each loses part 2 but keeps
      // part 1.
      if (header.part > 1) return KillDelete;
    }
  }
  return -1;
}

// The offset must stay the one SubjectPart uses; starting later would leave part of the subject in
// its original case.
void UpperRulesPart(std::string& upper, const ARTICLE& header, std::string_view text) {
  UpperInto(upper, text, static_cast<std::size_t>(header.msgIdLen) + header.refsLen + 2);
}

}  // namespace

// Changes the rule's counters but not the generation, so counting hits does not make existing
// judges outdated.
void CKillFile::Count(std::size_t index, std::uint32_t stamp) {
  Fired(rules[index], stamp);
  if (ruleChanged) ruleChanged(index);
}

int CKillFile::JudgeHeader(KillFilterState& state, const ARTICLE& header, std::string_view text,
                           int crossposts) {
  // KillKill is 0, so a verdict is recognised by being at least 0, not by being nonzero.
  if (int filtered = FilterVerdict(state.settings, header, crossposts); filtered >= 0) return filtered;
  if (rules.empty()) return -1;
  UpperRulesPart(state.upper, header, text);
  auto tryRule = [&](std::size_t i) -> int {
    KillRule& rule = rules[i];
    if (!(rule.fields.flags & KILL_ENABLED)) return -1;
    if (rule.fields.group != 0 && rule.fields.group != static_cast<std::uint32_t>(state.group)) return -1;
    int action = MatchRule(rule, header, text, state.upper);
    if (action < 0) return -1;
    Count(i, state.runStamp);
    return action;
  };
  // A group's own rules are tried before the all-groups rules, although the list stores them the
  // other way round.
  for (std::size_t i = firstGroupRule; i < rules.size(); ++i)
    if (int a = tryRule(i); a >= 0) return a;
  for (std::size_t i = 0; i < firstGroupRule; ++i)
    if (int a = tryRule(i); a >= 0) return a;
  return -1;
}

// Selection and order must follow JudgeHeader, or a judge on a thread would decide differently.
// Each entry keeps its index in the full list, which is valid only while the generation is
// unchanged.
KillJudge CKillFile::MakeJudge(const KillFilterState& state) const {
  KillJudge judge;
  judge.settings = state.settings;
  judge.generation = generation;
  auto take = [&](std::size_t i) {
    const KillRule& rule = rules[i];
    if (!(rule.fields.flags & KILL_ENABLED)) return;
    if (rule.fields.group != 0 && rule.fields.group != static_cast<std::uint32_t>(state.group)) return;
    judge.rules.push_back({rule, static_cast<int>(i)});
  };
  for (std::size_t i = firstGroupRule; i < rules.size(); ++i) take(i);
  for (std::size_t i = 0; i < firstGroupRule; ++i) take(i);
  return judge;
}

// Reads only the judge's own copies and writes only the caller's `upper`, without touching the
// kill file.
KillVerdict KillJudge::Judge(const ARTICLE& header, std::string_view text, int crossposts,
                             std::string& upper) const {
  KillVerdict v;
  v.action = FilterVerdict(settings, header, crossposts);
  if (v.action >= 0 || rules.empty()) return v;
  UpperRulesPart(upper, header, text);
  for (const Entry& e : rules) {
    v.action = MatchRule(e.rule, header, text, upper);
    if (v.action >= 0) {
      v.rule = e.index;
      return v;
    }
  }
  return v;
}

int CKillFile::TakeVerdict(KillFilterState& state, const KillJudge& judge, const KillVerdict& verdict,
                           const ARTICLE& header, std::string_view text, int crossposts) {
  // After a change the verdict's index may point to another rule or past the end, so the verdict
  // is dropped and nothing is counted for it.
  if (judge.generation != generation) return JudgeHeader(state, header, text, crossposts);
  if (verdict.rule >= 0) Count(static_cast<std::size_t>(verdict.rule), state.runStamp);
  return verdict.action;
}

CKillFile* TheKillFile() { return theKillFile; }
void SetTheKillFile(CKillFile* killFile) { theKillFile = killFile; }
