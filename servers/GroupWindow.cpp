/*
 * Carries out the commands of the subscribed group list on the CGroups table. Rows count from 0
 * while table slots count from 1, because slot 0 holds the default record. Commands on several
 * groups first turn the selected rows into group numbers and then look each number up again, so a
 * group that is gone is passed over. Downloads are not done here: one task is queued for each pair
 * of group and server key.
 */
#include "servers/GroupWindow.h"

#include "servers/AllGroups.h"
#include "servers/GroupSheet.h"
#include "servers/TableLinks.h"

namespace {
constexpr std::int32_t kCatchUpStart = 0x0FFFFFFF;
}

std::vector<std::string> GroupWindowModel::Lines() const {
  std::vector<std::string> lines;
  for (int i = 1; i <= groups.GroupCount(); ++i) lines.push_back(groups.ListLine(*groups.GroupAt(i)));
  return lines;
}

std::intptr_t GroupWindowModel::ItemData(int row) const {
  // Row 0 is slot 1. The range check keeps row -1 from reaching slot 0, the default record.
  const GROUP* g = row >= 0 && row < groups.GroupCount() ? groups.GroupAt(row + 1) : nullptr;
  return g ? g->Number : 0;
}

std::int32_t GroupWindowModel::Posts(int row) const {
  const GROUP* g = row >= 0 && row < groups.GroupCount() ? groups.GroupAt(row + 1) : nullptr;
  if (!g) return 0;
  const std::uint32_t live = TheServers() ? TheServers()->LiveMask() : 0;
  std::int32_t most = 0;
  // Slot n belongs to the key kFirstKey >> n. The result is the largest count, not a sum: live
  // servers with 120 and 95 posts give 120.
  for (int slot = 0; slot < 31; ++slot)
    if ((live & (kFirstKey >> slot)) && g->TotalPosts[slot] > most) most = g->TotalPosts[slot];
  return most;
}

int GroupWindowModel::RowOfGroup(std::int32_t number) const {
  int slot = groups.SlotOfGroup(number);
  // Slot 1 gives row 0; slot 0 and negative results have no row.
  return slot > 0 ? slot - 1 : -1;
}

std::vector<std::uint32_t> GroupWindowModel::FetchKeys(const GROUP& g) const {
  std::uint32_t mask = g.GetHeadersMask & ~(Comm().UnavailableMask() | Comm().ExcludedMask());
  if (TheServers()) mask &= TheServers()->LiveMask();
  std::vector<std::uint32_t> keys;
  // Each pass takes the highest bit left and clears it, so the loop ends when the mask is 0.
  while (std::uint32_t key = CServers::HighestKeyBit(mask)) {
    keys.push_back(key);
    mask &= ~key;
  }
  return keys;
}

int GroupWindowModel::GetHeaders() {
  std::vector<std::int32_t> numbers;
  if (!SelectedIds("groups", "headers", numbers)) return 0;
  int queued = 0;
  for (std::int32_t n : numbers) {
    const GROUP* g = groups.FindGroup(n);
    if (!g) continue;
    for (std::uint32_t key : FetchKeys(*g)) {
      // Article numbers are local to a news server, so the read mark comes from that server's own
      // slot.
      Comm().QueueHeaders(n, key, g->HighestRead[KeySlot(key)]);
      ++queued;
    }
  }
  return queued;
}

int GroupWindowModel::CatchUp() {
  std::vector<std::int32_t> numbers;
  if (!SelectedIds("groups", "catch up", numbers)) return 0;
  int queued = 0;
  for (std::int32_t n : numbers) {
    const GROUP* g = groups.FindGroup(n);
    if (!g) continue;
    for (std::uint32_t key : FetchKeys(*g)) {
      Comm().QueueCatchUp(n, key, kCatchUpStart);
      ++queued;
    }
  }
  return queued;
}

int GroupWindowModel::Articles() {
  if (selected.empty()) return 0;
  std::int32_t n = static_cast<std::int32_t>(ItemData(*selected.begin()));
  ArticleStore* store = groups.AcquireStore(n, true, true);
  if (!store) return 0;
  store->OpenWindow();
  groups.ReleaseStore(n);
  return 1;
}

int GroupWindowModel::Add() {
  if (!groups.AddGroup()) return 0;
  // The new group is taken to be in the last slot: with 5 groups after the add, row 4 is selected.
  SelectOnly(groups.GroupCount() - 1);
  return 1;
}

int GroupWindowModel::Delete() {
  std::vector<std::int32_t> numbers;
  if (!SelectedIds("groups", "delete", numbers)) return 0;
  int deleted = 0;
  for (std::int32_t n : numbers) deleted += groups.DeleteGroup(n);
  // The remaining rows have moved up, so the old row numbers would now mean other groups.
  selected.clear();
  return deleted;
}

int GroupWindowModel::Edit() {
  if (selected.empty()) return Defaults();
  std::vector<std::int32_t> numbers;
  if (!SelectedIds("groups", "edit", numbers)) return 0;
  int stored = 0;
  for (std::int32_t n : numbers) {
    auto record = groups.EffectiveProperties(n, false);
    // A cancelled sheet skips this group only; the next one is still offered.
    if (!record || !EditGroupSheet(*record, kSheetExisting)) continue;
    if (groups.StoreGroup(*record) == 0) ++stored;
  }
  return stored;
}

int GroupWindowModel::Defaults() {
  // The sheet works on a copy, so cancelling leaves the default record as it was.
  GROUP record = *groups.GroupAt(0);
  if (!EditGroupSheet(record, kSheetDefault)) return 0;
  return groups.StoreGroup(record) == 0;
}

int GroupWindowModel::AllGroups() {
  CAllGroups list;
  AllGroupsDialogModel model(list);
  return platform::Ui().Run(model);
}

int GroupWindowModel::KillFile() {
  std::vector<std::int32_t> numbers;
  if (!SelectedIds("groups", "kill file", numbers)) return 0;
  KillFileEditor* editor = GetKillFileEditor();
  if (!editor) return 0;
  for (std::int32_t n : numbers) editor->EditForGroup(n);
  return static_cast<int>(numbers.size());
}
