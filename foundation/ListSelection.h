#pragma once
#include <cstdint>
#include <vector>

// What a multiple-selection list offers the commands that act on its
// selected lines; list models in the core implement it and views bind to it.
class SelectableList {
public:
  virtual ~SelectableList() = default;
  virtual int SelectedCount() const = 0;
  // The selected rows in ascending order.
  virtual std::vector<int> SelectedRows() const = 0;
  // The value the list keeps with a row (an id, an index into a store).
  virtual std::intptr_t ItemData(int row) const = 0;
};

// The selected lines of `list`: 1 with the count and, when asked for, the
// rows and their item data. With nothing selected it shows "No " + noun +
// " selected" (+ " for " + verb; "Nothing selected" for an empty noun) and
// returns 0, except that with no noun or no verb given it returns 1 with a
// count of 0 and shows nothing. A missing list or count is a Warning panic.
int GetListSelection(const SelectableList* list, int* count, std::vector<int>* indexes,
                     std::vector<std::intptr_t>* itemData, const char* noun, const char* verb);
