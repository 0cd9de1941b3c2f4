#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "servers/RowSelection.h"
#include "servers/GroupTable.h"

// "List of subscribed Newsgroups": the group list's lines and commands.
class GroupWindowModel : public RowSelection {
public:
  explicit GroupWindowModel(CGroups& groups) : groups(groups) {}

  std::vector<std::string> Lines() const;
  std::intptr_t ItemData(int row) const override;  // the group number
  // The most posts a live server reported for the group at its last check.
  std::int32_t Posts(int row) const;
  int RowOfGroup(std::int32_t number) const;

  int GetHeaders();  // the tasks queued
  int CatchUp();     // the tasks queued
  int Articles();    // 1 when the first selected group's window was opened
  int Add();         // 1 when a group was added (it becomes the only selection)
  int Delete();      // the number deleted
  int Edit();        // the number stored; with nothing selected, the defaults
  int Defaults();    // 1 when the default record was stored
  int AllGroups();   // the list of all groups
  int KillFile();    // the kill-file dialog for each selected group

private:
  int RowCount() const override { return groups.GroupCount(); }
  // Each server the group fetches from and the manager may use, highest key first.
  std::vector<std::uint32_t> FetchKeys(const GROUP& group) const;

  CGroups& groups;
};
