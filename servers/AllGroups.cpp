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
  if (name.front() == '.' || name.back() == '.' || name.find("..") != std::string::npos) return std::string();
  return name;
}

CAllGroups::CAllGroups() { path = MakeDataPath(FilesDir(), "ALLGROUP.DAT"); }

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

int CAllGroups::SaveAllGroups() {
  if (!loaded || !IsChanged()) return 1;
  // Written whole under a temporary name, then put in place in one step.
  const std::string pending = path + ".TMP";
  CFileIO file;
  header.ListFlags &= ~0x80000000u;
  int failed = file.Open(pending, CreateWrite);
  if (!failed) failed = file.Write(&header, sizeof header);
  for (const AllGroup& g : entries) {
    if (failed) break;
    ALLGROUPENTRY e{static_cast<std::uint16_t>(g.name.size()), g.number, g.carried, g.checked, g.flags};
    failed = file.Write(&e, sizeof e) || file.Write(g.name.c_str(), g.name.size() + 1);
  }
  if (!failed) {
    const unsigned char end[sizeof(ALLGROUPENTRY) + 1] = {};
    failed = file.Write(end, sizeof end);
  }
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

int CAllGroups::ImportServerListFile(std::uint32_t key, const std::string& file) {
  if (!LoadAllGroups()) return 1;
  CFileIO in;
  if (in.Open(file, ReadShared)) {
    in.ShowError();
    return 1;
  }
  std::unordered_map<std::string, std::size_t> byName;
  for (std::size_t i = 0; i < entries.size(); ++i) {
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
  int failed = in.HasError();
  if (failed) in.ShowError();
  in.Close();
  MarkChanged();
  SaveAllGroups();
  return failed;
}

// ---- The dialog ------------------------------------------------------------

namespace {

std::string EntryLine(const AllGroup& g) {
  char number[32];
  std::snprintf(number, sizeof number, "%6ld\t", static_cast<long>(g.number));
  return number + ServerColumn(g.carried, g.checked) + "\t" + ((g.flags & kEntrySubscribed) ? 'X' : ' ') +
         "\t" + g.name;
}

// The fields of a displayed line: number, servers, mark, name.
struct LineParts {
  std::string servers;
  char mark = ' ';
  std::string name;
};

LineParts SplitLine(const std::string& line) {
  LineParts parts;
  std::size_t a = line.find('\t');
  std::size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
  std::size_t c = b == std::string::npos ? b : line.find('\t', b + 1);
  if (c == std::string::npos) return parts;
  parts.servers = line.substr(a + 1, b - a - 1);
  parts.mark = c > b + 1 ? line[b + 1] : ' ';
  parts.name = line.substr(c + 1);
  return parts;
}

}  // namespace

AllGroupsDialogModel::AllGroupsDialogModel(CAllGroups& list) : list(list) {
  list.LoadAllGroups();
  for (const AllGroup& g : list.Entries()) {
    lines.push_back(EntryLine(g));
    numbers.push_back(g.number);
  }
}

AllGroupsDialogModel::~AllGroupsDialogModel() { list.FreeAllGroups(); }

std::intptr_t AllGroupsDialogModel::ItemData(int row) const {
  return row >= 0 && row < static_cast<int>(numbers.size()) ? numbers[static_cast<std::size_t>(row)] : 0;
}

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
      bool anyBlank = false;
      for (int row : batch) anyBlank |= SplitLine(lines[static_cast<std::size_t>(row)]).mark == ' ';
      mark = anyBlank ? 'X' : ' ';
      first = false;
    }
    for (int row : batch) {
      selected.erase(row);
      std::string& line = lines[static_cast<std::size_t>(row)];
      LineParts parts = SplitLine(line);
      if (groups)
        added += groups->SubscribeFromList(numbers[static_cast<std::size_t>(row)], parts.name, parts.servers,
                                           mark == 'X');
      if (parts.mark != mark) {
        std::size_t at = line.find('\t', line.find('\t') + 1) + 1;
        if (at < line.size()) line[at] = mark;
      }
      caret = row;
    }
  }
  list.SaveAllGroups();
  return added;
}
