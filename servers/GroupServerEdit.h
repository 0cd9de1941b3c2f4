#pragma once
#include <cstdint>
#include <string>

#include "platform/UiHost.h"
#include "servers/GroupTable.h"

// "Edit Group Servers": one group's interval, highest article read and
// header fetching on one server.
class GroupServerModel : public platform::DialogModel {
public:
  // serverIndex counts the live servers in table order.
  GroupServerModel(const GROUP& record, int serverIndex);
  std::string DialogName() const override { return "Edit Group Servers"; }
  bool Valid() const { return key != 0; }

  std::string groupName;   // shown only
  std::string serverName;  // shown only
  int carries = 2;         // three-state: 1 carried, 0 asked only, 2 unknown; shown only
  bool getHeaders = false;
  std::int32_t every = 0;
  bool days = false;  // "Days (Minutes)" checked: the interval is in days
  std::string lastChecked;  // "%d/%d/%d %d:%02d:%02d"
  std::int32_t highestRead = 0;
  std::int32_t totalPosts = 0;  // shown only

  // Writes the get-headers bit, the interval, the days bit and the highest
  // article read back into the record.
  void Ok(GROUP& record) const;

private:
  std::uint32_t key = 0;
  int slot = -1;
};

// Runs the dialog; 1 when it was closed with OK (the record is updated).
int EditGroupServer(int serverIndex, GROUP& record);
