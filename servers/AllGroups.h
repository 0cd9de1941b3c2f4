#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "servers/RowSelection.h"
#include "platform/UiHost.h"

// The list of all newsgroups the servers have named, in ALLGROUP.DAT: per
// group a number, the name, which servers carry it and which have listed
// their groups since. Subscribing takes groups into the group table.

#pragma pack(push, 1)
struct ALLGROUPHDR {
  std::uint32_t signature;  // 0xFADEC0D4
  std::uint32_t version;    // 256
  std::uint32_t ListFlags;  // bit 31 changed (memory only)
};
// Each entry: these 18 bytes, then NameLength bytes of name and a NUL; the
// list ends with 19 zero bytes.
struct ALLGROUPENTRY {
  std::uint16_t NameLength;
  std::int32_t Number;
  std::uint32_t CarriedMask;
  std::uint32_t CheckedMask;
  std::uint32_t EntryFlags;  // bit 31 marked as subscribed
};
#pragma pack(pop)
static_assert(sizeof(ALLGROUPHDR) == 12);
static_assert(offsetof(ALLGROUPHDR, ListFlags) == 8);
static_assert(sizeof(ALLGROUPENTRY) == 18);
static_assert(offsetof(ALLGROUPENTRY, Number) == 2);
static_assert(offsetof(ALLGROUPENTRY, CarriedMask) == 6);
static_assert(offsetof(ALLGROUPENTRY, CheckedMask) == 10);
static_assert(offsetof(ALLGROUPENTRY, EntryFlags) == 14);

constexpr std::uint32_t kAllGroupsSignature = 0xFADEC0D4;
constexpr std::uint32_t kEntrySubscribed = 0x80000000u;
// Groups first named by a server's list are numbered from here, above the
// numbers the group table hands out for groups added by hand.
constexpr std::int32_t kFirstListedGroupNumber = 1000000;

struct AllGroup {
  std::int32_t number = 0;
  std::uint32_t carried = 0;
  std::uint32_t checked = 0;
  std::uint32_t flags = 0;
  std::string name;
};

class CAllGroups {
public:
  CAllGroups();
  // 1 when the list is (or already was) loaded, 0 when it could not be built.
  int LoadAllGroups();
  int SaveAllGroups();  // writes when changed; 1
  void FreeAllGroups();
  bool IsLoaded() const { return loaded; }
  void MarkChanged() { header.ListFlags |= 0x80000000u; }
  bool IsChanged() const { return (header.ListFlags & 0x80000000u) != 0; }

  const std::vector<AllGroup>& Entries() const { return entries; }
  const std::string& Path() const { return path; }

  // Takes a server's answer to LIST (or NEWGROUPS), saved as the work file
  // F<fileNumber>.TXT, into the list.
  void ImportServerList(std::uint32_t key, long fileNumber);
  // The same from a named file; 0 on success. A list file that cannot be
  // read is set aside as ALLGROUP.BAD and the list starts afresh, so a
  // damaged file does not refuse every later import.
  int ImportServerListFile(std::uint32_t key, const std::string& file);

private:
  int ReadEntries();
  int StartAfresh();
  std::int32_t NextListNumber() const;

  ALLGROUPHDR header{};
  std::vector<AllGroup> entries;
  bool loaded = false;
  std::string path;
};

// The newsgroup name a LIST or NEWGROUPS line begins with; empty when the
// line does not begin with one (status lines, the end mark, junk).
std::string ListedGroupName(const char* line);

// "List of All UseNet Groups": rows over the loaded list (nothing copied),
// narrowed by a name filter.
class AllGroupsDialogModel : public platform::DialogModel, public RowSelection {
public:
  explicit AllGroupsDialogModel(CAllGroups& list);  // loads and fills
  ~AllGroupsDialogModel() override;                 // the list is freed
  std::string DialogName() const override { return "List of All UseNet Groups"; }

  static const char* Heading() { return "           Id             Servers          Subscribed      Name"; }
  static std::vector<int> TabStops() { return {44, 110, 144}; }

  int Rows() const { return filtered ? static_cast<int>(shown.size()) : static_cast<int>(marks.size()); }
  // "%6ld\t%s\t%c\t%s": number, server column, the subscribed mark, name.
  std::string Line(int row) const;
  std::vector<std::string> Lines() const;
  std::intptr_t ItemData(int row) const override;
  int Caret() const { return caret; }

  // Shows only the groups whose name holds the text (ignoring case); an
  // empty text shows all. The selection is cleared.
  void SetFilter(const std::string& text);
  const std::string& Filter() const { return filter; }

  // "Subscribe": the selected lines in batches of 25; the number added.
  int Subscribe();

private:
  int RowCount() const override { return Rows(); }
  // The list entry a row shows.
  std::size_t EntryOf(int row) const {
    return filtered ? static_cast<std::size_t>(shown[static_cast<std::size_t>(row)]) : static_cast<std::size_t>(row);
  }

  CAllGroups& list;
  std::vector<char> marks;  // per entry: 'X' or ' ' as displayed
  std::vector<int> shown;   // entries that pass the filter
  bool filtered = false;
  std::string filter;
  std::string lowerFilter;
  int caret = 0;
};
