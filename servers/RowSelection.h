#pragma once
#include <cstdint>
#include <set>
#include <vector>

#include "foundation/ListSelection.h"

// The selection of a multiple-selection list model, and the selected
// lines' item data as the commands take them.
class RowSelection : public SelectableList {
public:
  int SelectedCount() const override { return static_cast<int>(selected.size()); }
  std::vector<int> SelectedRows() const override { return {selected.begin(), selected.end()}; }
  // Rows outside the list are ignored.
  void Select(int row, bool on);
  void SelectOnly(int row);
  void ClearSelection() { selected.clear(); }

protected:
  virtual int RowCount() const = 0;
  // The item data of the selected lines; false (after the message of an
  // empty selection) when there are none.
  bool SelectedData(const char* noun, const char* verb, std::vector<std::intptr_t>& data);
  // The same, as the keys or numbers the item data hold.
  template <typename Id>
  bool SelectedIds(const char* noun, const char* verb, std::vector<Id>& ids) {
    std::vector<std::intptr_t> data;
    if (!SelectedData(noun, verb, data)) return false;
    for (auto d : data) ids.push_back(static_cast<Id>(d));
    return true;
  }

  std::set<int> selected;
};
