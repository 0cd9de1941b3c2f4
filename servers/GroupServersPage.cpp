/*
 * Shows a group's state on each live server and runs commands on the selected rows. The
 * constructor notes the servers' keys once, and a row finds its server again by key at each use,
 * so a server that has gone gives a null pointer. The record is the caller's own, held by
 * reference: edits show in it at once, and it must outlive the page.
 */
#include "servers/GroupServersPage.h"

#include <cstdio>

#include "foundation/Panic.h"
#include "foundation/Utils.h"
#include "servers/GroupServerEdit.h"
#include "servers/GroupTable.h"
#include "servers/TableLinks.h"

namespace {
constexpr std::int32_t kCatchUpStart = 0x0FFFFFFF;
}

GroupServersPage::GroupServersPage(GROUP& record) : record(record) {
  if (TheServers())
    for (const SERVER* s : TheServers()->LiveServers()) servers.push_back(std::uint32_t{s->Key});  // a copy: the packed field is unaligned
  if (!servers.empty()) selected.insert(0);
}

const SERVER* GroupServersPage::ServerOfRow(int row) const {
  if (row < 0 || row >= Rows() || !TheServers()) return nullptr;
  return TheServers()->FindServer(servers[static_cast<std::size_t>(row)]);
}

std::string GroupServersPage::Line(int row) const {
  const SERVER* s = ServerOfRow(row);
  if (!s) return std::string();
  const std::uint32_t key = s->Key;
  const int slot = KeySlot(key);
  if (slot < 0) return std::string();
  const char carries = (record.CarriedMask & key) ? 'Y' : (record.CheckedMask & key) ? 'N' : '?';
  const bool fetched = (record.GetHeadersMask & key) != 0;
  char every[32] = "";
  // The interval shows only while headers are fetched: 30 without the days bit gives " 30 min",
  // with it " 30 days".
  if (fetched)
    std::snprintf(every, sizeof every, "%3ld %s", static_cast<long>(record.Every[slot]),
                  (record.DaysMask & key) ? "days" : "min");
  char line[256];
  std::snprintf(line, sizeof line, "\t%c\t%6ld\t%6ld\t%c\t%s\t%s\t%s", carries,
                static_cast<long>(record.HighestRead[slot]), static_cast<long>(record.TotalPosts[slot]),
                fetched ? 'Y' : 'N', every, FormatDate(record.LastChecked[slot]), FieldText(s->Name).c_str());
  return line;
}

std::vector<std::string> GroupServersPage::Lines() const {
  std::vector<std::string> lines;
  for (int i = 0; i < Rows(); ++i) lines.push_back(Line(i));
  return lines;
}

// SelectedData is called for its check of the selection; the keys it collects are dropped, because
// the commands work by row number.
bool GroupServersPage::SelectedRowsFor(const char* verb, std::vector<int>& rows) {
  std::vector<std::intptr_t> data;
  if (!SelectedData("servers", verb, data)) return false;
  rows = SelectedRows();
  return true;
}

std::intptr_t GroupServersPage::ItemData(int row) const {
  return row >= 0 && row < Rows() ? static_cast<std::intptr_t>(servers[static_cast<std::size_t>(row)]) : 0;
}

int GroupServersPage::Edit() {
  std::vector<int> rows;
  if (!SelectedRowsFor("edit", rows)) return 0;
  int any = 0;
  for (int row : rows)
    if (EditGroupServer(row, record) == 1) any = 1;
  return any;
}

int GroupServersPage::GetHeaders() {
  std::vector<int> rows;
  if (!SelectedRowsFor("fetch", rows)) return 0;
  for (int row : rows) {
    const SERVER* s = ServerOfRow(row);
    if (!s) {
      // A missing server ends the whole command; tasks already queued for earlier rows are not
      // withdrawn here.
      Panic("Grpserve", __LINE__, PanicFatal, 40002, 1, row);
      return 0;
    }
    Comm().MakeAvailable(s->Key);
    Comm().QueueHeaders(record.Number, s->Key, record.HighestRead[KeySlot(s->Key)]);
  }
  return 1;
}

int GroupServersPage::CatchUp() {
  std::vector<int> rows;
  if (!SelectedRowsFor("catch up", rows)) return 0;
  for (int row : rows) {
    const SERVER* s = ServerOfRow(row);
    if (!s) {
      Panic("Grpserve", __LINE__, PanicFatal, 40003, 1, row);
      return 0;
    }
    // The start is the same for every server, whatever its HighestRead, unlike in GetHeaders.
    Comm().QueueCatchUp(record.Number, s->Key, kCatchUpStart);
  }
  return 1;
}
