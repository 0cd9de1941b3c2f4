/*
 * Keeps a file of the news groups that servers list, merges newly fetched lists into it, and backs
 * the dialog that filters and subscribes to them. CAllGroups holds the entries in memory from
 * LoadAllGroups to FreeAllGroups; an import loads them, merges one server's list and saves. In
 * each entry the checked mask gathers the keys of servers whose lists were compared with it, and
 * the carried mask those that had it. AllGroupsDialogModel loads the list when made and frees it
 * when destroyed, and reaches entries through the rows its filter leaves.
 */
#include "servers/AllGroups.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>

#include "foundation/Confirmations.h"
#include "foundation/Config.h"
#include "foundation/FileIO.h"
#include "servers/GroupTable.h"

namespace {

constexpr int kConfirmMemoryFull = 0x4100B2;
constexpr int kConfirmNoneSelected = 0x10021;
constexpr int kBatch = 25;
constexpr std::size_t kLongestGroupName = 127;
constexpr int kListLineSize = 1024;

std::string FilesDir() { return TheConfig() ? TheConfig()->FilesDirectory() : std::string(); }

void Warn(const char* what) {
  platform::ShowMessage(std::string("ALLGROUPS file ") + what + " invalid", platform::AppTitle(),
                        platform::Buttons::Ok, platform::Icon::Warning);
}

bool IsGroupChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '+' || c == '-' || c == '_';
}

}  // namespace

// Takes the line up to the first blank: "alt.test 120 1 y" gives "alt.test". An empty result means
// the line names no group.
std::string ListedGroupName(const char* line) {
  std::size_t n = 0;
  bool digitsOnly = true;
  while (line[n] && line[n] != ' ' && line[n] != '\t') {
    unsigned char c = static_cast<unsigned char>(line[n]);
    if (!IsGroupChar(c)) return std::string();
    if (c < '0' || c > '9') digitsOnly = false;
    ++n;
  }
  std::string name(line, n);
  // A status line ("215 ..."), the end mark and anything that cannot be a
  // group name are not groups.
  if (name.empty() || digitsOnly || name.size() > kLongestGroupName) return std::string();
  // This also drops the list's end mark, a lone ".".
  if (name.front() == '.' || name.back() == '.' || name.find("..") != std::string::npos) return std::string();
  return name;
}

CAllGroups::CAllGroups() { path = MakeDataPath(FilesDir(), "ALLGROUP.DAT"); }

// Returns 1 on success and 0 on failure, with the entries emptied. A wrong signature or version
// only warns, and reading goes on.
int CAllGroups::ReadEntries() {
  CFileIO file;
  if (file.Open(path, ReadWrite)) {
    file.ShowError();
    return 0;
  }
  bool failed = file.Read(&header, sizeof header) != 0;
  if (!failed) {
    if (header.signature != kAllGroupsSignature) Warn("signature");
    if (header.version != kTableVersion) Warn("version");
    header.ListFlags &= ~0x80000000u;
  }
  // Each record is read with the first byte of its name, so the end mark, a zeroed record of the
  // same size, can be read like any other.
  unsigned char head[sizeof(ALLGROUPENTRY) + 1];
  std::string rest;
  try {
    while (!failed) {
      if (file.Read(head, sizeof head)) {
        failed = true;
        break;
      }
      ALLGROUPENTRY e;
      std::memcpy(&e, head, sizeof e);
      if (e.NameLength == 0) break;
      // NameLength leaves out the NUL, and one name byte is already in `head`, so the rest plus
      // the NUL is again NameLength bytes. For "alt" it is 3: 'a' came with the head, and "lt" and
      // the NUL are read here.
      rest.resize(e.NameLength);
      if (file.Read(rest.data(), rest.size())) {
        failed = true;
        break;
      }
      AllGroup g;
      g.number = e.Number;
      g.carried = e.CarriedMask;
      g.checked = e.CheckedMask;
      g.flags = e.EntryFlags;
      // The first name byte came with the fixed part, the NUL ends the rest.
      g.name.assign(1, static_cast<char>(head[sizeof e]));
      g.name.append(rest, 0, rest.size() - 1);
      g.name.resize(strnlen(g.name.c_str(), g.name.size()));
      // A name that a NUL ends at once names no group, and saved it would
      // read as the end of the list and lose every entry after it.
      if (g.name.empty()) continue;
      entries.push_back(std::move(g));
    }
  } catch (const std::bad_alloc&) {
    file.Close();
    entries.clear();
    entries.shrink_to_fit();
    CConfirm::Ask(kConfirmMemoryFull);
    return 0;
  }
  failed |= file.Close() != 0;
  if (failed) {
    file.ShowError();
    entries.clear();
    return 0;
  }
  return 1;
}

// A missing file is no failure: an empty list is created and written at once. Returns 0 only when
// a file is there but cannot be read, and `loaded` then stays false, so SaveAllGroups will not
// write over it.
int CAllGroups::LoadAllGroups() {
  if (loaded) return 1;
  std::memset(&header, 0, sizeof header);
  entries.clear();
  if (!FileExists(path)) {
    header.signature = kAllGroupsSignature;
    header.version = kTableVersion;
    loaded = true;
    MarkChanged();
    SaveAllGroups();
    return 1;
  }
  if (!ReadEntries()) {
    std::memset(&header, 0, sizeof header);
    return 0;
  }
  loaded = true;
  return 1;
}

// Returns 1 even when writing fails: the user is told, the old file stays in place, and the list
// is marked changed so that a later save tries again.
int CAllGroups::SaveAllGroups() {
  if (!loaded || !IsChanged()) return 1;
  // Written whole under a temporary name, then put in place in one step.
  const std::string pending = path + ".TMP";
  CFileIO file;
  header.ListFlags &= ~0x80000000u;
  // A list read with a wrong signature or version (after its warning) is
  // written as this file's, so the warning does not come back at every start.
  header.signature = kAllGroupsSignature;
  header.version = kTableVersion;
  int failed = file.Open(pending, CreateWrite);
  if (!failed) failed = file.Write(&header, sizeof header);
  for (const AllGroup& g : entries) {
    if (failed) break;
    ALLGROUPENTRY e{static_cast<std::uint16_t>(g.name.size()), g.number, g.carried, g.checked, g.flags};
    failed = file.Write(&e, sizeof e) || file.Write(g.name.c_str(), g.name.size() + 1);
  }
  if (!failed) {
    // The zeroed end record, whose NameLength of 0 stops ReadEntries.
    const unsigned char end[sizeof(ALLGROUPENTRY) + 1] = {};
    failed = file.Write(end, sizeof end);
  }
  // The data is forced out before the rename, so the final name does not come to stand for a file
  // whose contents were never stored.
  if (!failed) failed = file.Sync();
  failed |= file.Close();
  if (!failed && std::rename(LocalPath(pending).c_str(), LocalPath(path).c_str()) != 0) failed = 1;
  if (failed) {
    DeleteFileIfPresent(pending);
    MarkChanged();
    file.ShowError();
  }
  return 1;
}

void CAllGroups::FreeAllGroups() {
  entries.clear();
  entries.shrink_to_fit();
  std::memset(&header, 0, sizeof header);
  loaded = false;
}

// Looks past both the listed groups and the group table, so a new number collides with neither. If
// the listed groups end at 5000 and the table's NextGroupNumber is 5021, the answer is 5021,
// provided no number in use is higher.
std::int32_t CAllGroups::NextListNumber() const {
  std::int32_t highest = kFirstListedGroupNumber - 1;
  for (const AllGroup& g : entries) highest = std::max(highest, g.number);
  if (CGroups* groups = TheGroups()) {
    highest = std::max(highest, groups->Header().NextGroupNumber - 1);
    for (int i = 1; i <= groups->GroupCount(); ++i) highest = std::max(highest, groups->GroupAt(i)->Number);
  }
  return highest + 1;
}

void CAllGroups::ImportServerList(std::uint32_t key, long fileNumber) {
  ImportServerListFile(key, MakeNumberedFileName(FilesDir(), fileNumber, "TXT", 'F'));
}

// Sets an unreadable list aside, ALLGROUP.DAT becoming ALLGROUP.BAD in place of any earlier one,
// and then loads, which creates an empty list. If the file cannot be moved it is left alone and 0
// is returned.
int CAllGroups::StartAfresh() {
  const std::string rejected = path.substr(0, path.size() - 4) + ".BAD";
  DeleteFileIfPresent(rejected);
  if (FileExists(path) && !MoveFileIfFree(path, rejected)) return 0;
  return LoadAllGroups();
}

// Returns 0 on success and nonzero on failure, the reverse of LoadAllGroups.
int CAllGroups::ImportServerListFile(std::uint32_t key, const std::string& file) {
  if (!LoadAllGroups() && !StartAfresh()) return 1;
  CFileIO in;
  if (in.Open(file, ReadShared)) {
    in.ShowError();
    return 1;
  }
  std::unordered_map<std::string, std::size_t> byName;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Existing entries count as checked against this server whether or not its list names them.
    entries[i].checked |= key;
    byName.emplace(entries[i].name, i);
  }
  std::unordered_map<std::string, std::int32_t> subscribed;
  if (CGroups* groups = TheGroups())
    for (int i = 1; i <= groups->GroupCount(); ++i) {
      const GROUP* g = groups->GroupAt(i);
      subscribed.emplace(FieldText(g->Name), g->Number);
    }
  std::int32_t next = NextListNumber();
  char line[kListLineSize];
  while (in.ReadLine(line, sizeof line, 1)) {
    std::string name = ListedGroupName(line);
    if (name.empty()) continue;
    auto found = byName.find(name);
    if (found != byName.end()) {
      // A name repeated within the list also ends here, since new entries join byName as they are
      // added.
      entries[found->second].carried |= key;
      continue;
    }
    AllGroup g;
    // A group already in the group table keeps its number there.
    auto same = subscribed.find(name);
    g.number = same != subscribed.end() ? same->second : next++;
    g.carried = g.checked = key;
    g.name = name;
    byName.emplace(name, entries.size());
    entries.push_back(std::move(g));
  }
  // After a read error the groups merged so far are still kept and saved; only the return value
  // tells of it.
  int failed = in.HasError();
  if (failed) in.ShowError();
  in.Close();
  MarkChanged();
  SaveAllGroups();
  return failed;
}

// ---- The dialog ------------------------------------------------------------

namespace {

char EntryMark(const AllGroup& g) { return (g.flags & kEntrySubscribed) ? 'X' : ' '; }

// ASCII case folding by table: the filter runs over every name per keystroke.
struct LowerTable {
  unsigned char to[256];
  LowerTable() {
    for (int c = 0; c < 256; ++c) to[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
};
const LowerTable kLower;

// The needle must be lowercase already; only the text is folded. The length check keeps `last`
// from wrapping below zero. For "alt.Test" and "test", `last` is 8 - 4 = 4, and the match is found
// at 4.
bool ContainsIgnoringCase(const std::string& text, const std::string& lowerNeedle) {
  const std::size_t n = lowerNeedle.size();
  if (n == 0) return true;
  if (text.size() < n) return false;
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  const auto* k = reinterpret_cast<const unsigned char*>(lowerNeedle.data());
  const std::size_t last = text.size() - n;
  for (std::size_t i = 0; i <= last; ++i) {
    if (kLower.to[t[i]] != k[0]) continue;
    std::size_t j = 1;
    while (j < n && kLower.to[t[i + j]] == k[j]) ++j;
    if (j == n) return true;
  }
  return false;
}

}  // namespace

// The marks run parallel to the entries, not to the rows, so filtering does not disturb them.
AllGroupsDialogModel::AllGroupsDialogModel(CAllGroups& list) : list(list) {
  list.LoadAllGroups();
  marks.reserve(list.Entries().size());
  for (const AllGroup& g : list.Entries()) marks.push_back(EntryMark(g));
}

// Empties the shared list as well, so anyone using it after the dialog must load it again.
AllGroupsDialogModel::~AllGroupsDialogModel() { list.FreeAllGroups(); }

std::string AllGroupsDialogModel::Line(int row) const {
  if (row < 0 || row >= Rows()) return std::string();
  const std::size_t e = EntryOf(row);
  const AllGroup& g = list.Entries()[e];
  char number[32];
  // Columns are parted by tabs: number 42 is padded to six places, followed by the servers, the
  // mark and the name.
  std::snprintf(number, sizeof number, "%6ld\t", static_cast<long>(g.number));
  return number + ServerColumn(g.carried, g.checked) + "\t" + marks[e] + "\t" + g.name;
}

std::vector<std::string> AllGroupsDialogModel::Lines() const {
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(Rows()));
  for (int row = 0; row < Rows(); ++row) lines.push_back(Line(row));
  return lines;
}

std::intptr_t AllGroupsDialogModel::ItemData(int row) const {
  return row >= 0 && row < Rows() ? list.Entries()[EntryOf(row)].number : 0;
}

// `shown` holds entry indexes in ascending order. Going from "al" to "alt" only thins it out,
// since a name with "alt" also has "al"; going from "al" to "a" searches all entries again.
void AllGroupsDialogModel::SetFilter(const std::string& text) {
  std::string needle = text;
  for (char& c : needle) c = static_cast<char>(kLower.to[static_cast<unsigned char>(c)]);
  // Typing on narrows what is shown already; anything else starts afresh.
  const bool narrowing = filtered && needle.compare(0, lowerFilter.size(), lowerFilter) == 0;
  filter = text;
  lowerFilter = needle;
  // Rows stand for other entries under a new filter, so a selection by row cannot be carried over.
  selected.clear();
  caret = 0;
  if (needle.empty()) {
    filtered = false;
    shown.clear();
    return;
  }
  const auto& entries = list.Entries();
  if (narrowing) {
    std::erase_if(shown, [&](int e) { return !ContainsIgnoringCase(entries[static_cast<std::size_t>(e)].name, needle); });
    return;
  }
  filtered = true;
  shown.clear();
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (ContainsIgnoringCase(entries[i].name, needle)) shown.push_back(static_cast<int>(i));
}

// Works through the selection in batches of 25, so 60 rows go as 25, 25 and 10. Returns the sum of
// what SubscribeFromList reports.
int AllGroupsDialogModel::Subscribe() {
  if (selected.empty()) {
    CConfirm::Ask(kConfirmNoneSelected);
    return 0;
  }
  CGroups* groups = TheGroups();
  bool first = true;
  char mark = 'X';
  int added = 0;
  while (!selected.empty()) {
    std::vector<int> batch;
    for (int row : selected) {
      if (static_cast<int>(batch.size()) == kBatch) break;
      batch.push_back(row);
    }
    if (first) {
      // The first batch decides for the whole selection: one unmarked row in it subscribes
      // everything selected, while a batch with all rows marked unsubscribes everything.
      bool anyBlank = false;
      for (int row : batch) anyBlank |= marks[EntryOf(row)] == ' ';
      mark = anyBlank ? 'X' : ' ';
      first = false;
    }
    for (int row : batch) {
      // Erasing is possible here because the loop runs over the batch, a copy, and it is what
      // brings the outer loop to its end.
      selected.erase(row);
      const std::size_t e = EntryOf(row);
      const AllGroup& g = list.Entries()[e];
      if (groups) added += groups->SubscribeFromList(g.number, g.name, ServerColumn(g.carried, g.checked), mark == 'X');
      marks[e] = mark;
      caret = row;
    }
  }
  list.SaveAllGroups();
  return added;
}
