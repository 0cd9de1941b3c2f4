#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "servers/RowSelection.h"
#include "servers/ServerTable.h"

struct GROUP;

// The "S)ervers" page of the group property sheet: the group's state on
// every live server, one line each, and the commands on the chosen servers.
class GroupServersPage : public RowSelection {
public:
  explicit GroupServersPage(GROUP& record);
  GroupServersPage(const GroupServersPage&) = delete;
  GroupServersPage& operator=(const GroupServersPage&) = delete;

  static const char* Heading1() { return "Server  Highest     Total    Get                  Last "; }
  static const char* Heading2() { return "Carries   Read       Posts   Hdrs   Every     Checked     Server Name"; }
  static std::vector<int> TabStops() { return {8, 24, 58, 92, 104, 139, 179}; }

  int Rows() const { return static_cast<int>(servers.size()); }
  std::string Line(int row) const;
  std::vector<std::string> Lines() const;
  const SERVER* ServerOfRow(int row) const;

  std::intptr_t ItemData(int row) const override;

  // "Edit Group Servers" on each selected server; 1 when any was closed with OK.
  int Edit();
  // A header task (after HighestRead) or a catch-up task on each selected
  // server; 1 when done, 0 with nothing selected.
  int GetHeaders();
  int CatchUp();

private:
  int RowCount() const override { return Rows(); }
  // The selected rows after the message of an empty selection.
  bool SelectedRowsFor(const char* verb, std::vector<int>& rows);

  GROUP& record;
  std::vector<std::uint32_t> servers;  // keys of the live servers, in table order
};
