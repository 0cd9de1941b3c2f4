#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "articles/Article.h"
#include "foundation/TableFile.h"

// Kill/Watch rules: KILLFILE.DAT holds the rules of every group; each new
// header of an overview import passes the cross-post, post-size and spew
// filters and then the rules, which may drop it, store it deleted, fetch its
// body or mark it.

#pragma pack(push, 1)

struct KILLHDR {
  std::uint32_t signature;  // kKillSignature
  std::uint32_t version;    // kKillVersion
  std::uint32_t flags;      // bit 31 must be saved (memory only); bits 11..14 last check boxes
  std::uint32_t lastAction;
  std::uint32_t lastApplyTo;
  std::uint32_t lastCriteria;
  std::uint32_t lastRetain;
  std::uint32_t ruleCount;
  std::uint32_t ruleBytes;
};

struct KILLRULE {
  std::uint16_t links[4];  // memory only
  std::uint32_t group;     // 0 = all groups
  std::uint32_t lastUsed;  // run stamp of the run in which it last fired
  std::uint32_t expiryBase;
  std::uint32_t hits;
  std::uint32_t flags;  // KILL_* bits
  std::uint32_t action;
  std::uint32_t applyTo;
  std::uint32_t criteria;
  std::uint32_t retain;
  std::uint16_t reserved;
  std::uint8_t lengths[4];  // subject, From, references, Xref
};

#pragma pack(pop)

static_assert(sizeof(KILLHDR) == 36);
static_assert(offsetof(KILLHDR, flags) == 8);
static_assert(offsetof(KILLHDR, lastAction) == 12);
static_assert(offsetof(KILLHDR, lastApplyTo) == 16);
static_assert(offsetof(KILLHDR, lastCriteria) == 20);
static_assert(offsetof(KILLHDR, lastRetain) == 24);
static_assert(offsetof(KILLHDR, ruleCount) == 28);
static_assert(offsetof(KILLHDR, ruleBytes) == 32);
static_assert(sizeof(KILLRULE) == 50);
static_assert(offsetof(KILLRULE, group) == 8);
static_assert(offsetof(KILLRULE, lastUsed) == 12);
static_assert(offsetof(KILLRULE, expiryBase) == 16);
static_assert(offsetof(KILLRULE, hits) == 20);
static_assert(offsetof(KILLRULE, flags) == 24);
static_assert(offsetof(KILLRULE, action) == 28);
static_assert(offsetof(KILLRULE, applyTo) == 32);
static_assert(offsetof(KILLRULE, criteria) == 36);
static_assert(offsetof(KILLRULE, retain) == 40);
static_assert(offsetof(KILLRULE, reserved) == 44);
static_assert(offsetof(KILLRULE, lengths) == 46);

constexpr std::uint32_t kKillSignature = 0xFADEC0DA;
constexpr std::uint32_t kKillVersion = 257;
constexpr std::uint32_t kKillOldVersion = 256;
constexpr int kKillRuleStored = 42;  // bytes 8..49 of KILLRULE
constexpr std::uint32_t kKillHeaderDirty = 0x80000000u;

// KILLRULE.flags
constexpr std::uint32_t KILL_INACTIVITY = 0x00000800;
constexpr std::uint32_t KILL_CASE = 0x00001000;
constexpr std::uint32_t KILL_SUBJECT = 0x00002000;
constexpr std::uint32_t KILL_FROM = 0x00004000;
constexpr std::uint32_t KILL_ENABLED = 0x08000000;
constexpr std::uint32_t KILL_DELETED = 0x40000000;
constexpr std::uint32_t KILL_CHANGED = 0x80000000;
constexpr std::uint32_t KILL_CHOICE_BITS = 0x00007800;  // bits 11..14, remembered in KILLHDR

enum KillAction { KillKill = 0, KillDelete = 1, KillFetch = 2, KillMark = 3, KillSelect = 4 };
enum KillApplyTo { ApplyAll = 0, ApplyShown = 1, ApplySelected = 2, ApplyNew = 3 };
enum KillCriteria { CritExact = 0, CritParts = 1, CritBegins = 2, CritContains = 3, CritAllSelected = 4 };
enum KillRetain { RetainSingle = 0, Retain3Days = 1, RetainWeek = 2, RetainMonth = 3, RetainForever = 4 };

// The moment before which a rule's expiryBase makes it expire.
std::uint32_t RetainLimit(int retain, std::int64_t now);
const char* RetainWord(int retain);  // "single", "3 days", "week", "month", "forever"
const char* ActionWord(int action);  // "kill", "delete", "fetch", "mark", "select"

struct KillRule {
  KILLRULE fields{};
  std::string subject, from, references, xref;
  std::string upperSubject, upperFrom;  // for rules that ignore case

  void SetTexts(std::string subjectText, std::string fromText);
  std::size_t TextBytes() const {
    return subject.size() + from.size() + references.size() + xref.size();
  }
};

// Matches one rule against a header (its subject and From taken from the
// text by the lengths); upperText is the text in upper case, for rules that
// ignore case. Returns the rule's action, or -1.
int MatchRule(const KillRule& rule, const ARTICLE& header, std::string_view text,
              std::string_view upperText);
int MatchRule(const KillRule& rule, const ARTICLE& header, std::string_view text);

// The built-in filters of one group's judging.
struct KillFilterSettings {
  int crosspostLimitA = 0;
  bool killA = false;
  int crosspostLimitB = 0;
  bool killB = false;
  int maxLines = 0;
  bool killMax = false;
  int minLines = 0;
  bool killMin = false;
  int spewParts[3] = {};
  int spewLines[3] = {};
  bool spewKill[3] = {};
};
// The settings of the configuration and of the group's effective properties.
KillFilterSettings ReadFilterSettings(std::int32_t group);

struct KillFilterState {
  bool open = false;
  std::int32_t group = 0;
  std::uint32_t runStamp = 0;
  KillFilterSettings settings;
  std::string upper;  // scratch: the header's text in upper case
};

// What judging a header found: the action (-1: none) and the rule that gave
// it (its place in the kill file's list; -1: a built-in filter, or none).
struct KillVerdict {
  int action = -1;
  int rule = -1;
};

// One group's judging on a thread of its own: a copy of the filter
// settings and of the rules that apply to the group, in the order they are
// tried, as they stood when it was made. It counts no hits: the kill file
// does that for the verdicts it is handed (TakeVerdict).
class KillJudge {
public:
  // `upper` is the caller's scratch (one per thread).
  KillVerdict Judge(const ARTICLE& header, std::string_view text, int crossposts, std::string& upper) const;

private:
  friend class CKillFile;
  struct Entry {
    KillRule rule;
    int index;
  };
  KillFilterSettings settings;
  std::vector<Entry> rules;
  std::uint64_t generation = 0;
};

class CKillFile : private TableFileOwner {
public:
  // Loads KILLFILE.DAT from the files directory (null: the configuration's);
  // the first one made is the kill file of the process until destroyed.
  explicit CKillFile(const std::string* filesDir = nullptr);
  ~CKillFile() override;
  CKillFile(const CKillFile&) = delete;
  CKillFile& operator=(const CKillFile&) = delete;

  int Load();
  // Writes the file when changed (deferred while a group's judging is open).
  int Save();
  void MarkChanged() { header.flags |= kKillHeaderDirty; }
  bool IsChanged() const { return (header.flags & kKillHeaderDirty) != 0; }
  const std::string& DataPath() const { return table.DataPath(); }

  KILLHDR& Header() { return header; }
  const std::vector<KillRule>& Rules() const { return rules; }
  std::size_t FirstGroupRule() const { return firstGroupRule; }

  // Judging one group's new headers.
  void BeginGroupFilter(std::int32_t group, KillFilterState& state);
  void BeginGroupFilter(std::int32_t group, const KillFilterSettings& settings, KillFilterState& state);
  // 0 kill, 1 delete, 2 fetch, 3 mark, or -1 for none.
  int JudgeHeader(KillFilterState& state, const ARTICLE& header, std::string_view text, int crossposts);
  void EndGroupFilter(std::int32_t group, KillFilterState& state);
  // A judge of the open group's headers with the rules as they stand now.
  KillJudge MakeJudge(const KillFilterState& state) const;
  // The action of a verdict `judge` gave, its rule's hit counted as
  // JudgeHeader counts it; when the rules changed since the judge was made,
  // the header is judged again with the rules as they stand.
  int TakeVerdict(KillFilterState& state, const KillJudge& judge, const KillVerdict& verdict,
                  const ARTICLE& header, std::string_view text, int crossposts);

  // The list order: a new all-groups rule first; a group's new rule first
  // among its group's rules, or last when the group has none. Saves.
  // Returns the rule's index.
  std::size_t AddRule(KillRule rule);
  // Places a rule after `after` when both belong to the same group, else as
  // AddRule does. Saves.
  std::size_t InsertRuleAfter(KillRule rule, std::size_t after);
  // Replaces a rule in place, or moves it to the front of its new group's
  // rules when its group changed or its text grew. Saves. Returns its index.
  std::size_t ReplaceRule(std::size_t index, KillRule rule);
  void DeleteRule(std::size_t index);
  // Swaps with the neighbour when both belong to the same group; false otherwise.
  bool MoveRule(std::size_t index, int direction);

  // Told with a rule's index when judging changed it.
  void SetRuleChangedHandler(std::function<void(std::size_t)> handler) { ruleChanged = std::move(handler); }

private:
  // TableFileOwner.
  void ClearTable() override;
  void InitNewHeader() override;
  void* HeaderBytes() override { return &header; }
  std::uint32_t& DirtyWord() override { return header.flags; }
  int TakeHeader(const TableLayout& layout) override;
  int ReadRecords(CFileIO& file, const TableLayout& layout) override;
  int WriteRecords(CFileIO& file, const TableFileKind& kind) override;

  void Recount();
  void FindFirstGroupRule();
  std::size_t Place(KillRule rule);
  bool Fired(KillRule& rule, std::uint32_t stamp);
  void Count(std::size_t index, std::uint32_t stamp);
  void RulesChanged() { ++generation; }

  KILLHDR header{};
  std::vector<KillRule> rules;
  std::size_t firstGroupRule = 0;  // rules before it are the all-groups rules
  bool skipRules = false;          // a version-256 file: its rules are not read
  int judging = 0;                 // groups whose judging is open
  std::uint64_t generation = 0;    // changes of the list or of a rule, for the judges made before
  TableFile table;
  std::function<void(std::size_t)> ruleChanged;
};

// The kill file of the process (created at start-up), or null.
CKillFile* TheKillFile();
void SetTheKillFile(CKillFile* killFile);
