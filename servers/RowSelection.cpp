/*
 * Keeps a list's selected row numbers in an ordered set, ignoring rows outside the list;
 * SelectOnly with such a row leaves nothing selected.
 */
#include "servers/RowSelection.h"

void RowSelection::Select(int row, bool on) {
  if (row < 0 || row >= RowCount()) return;
  if (on)
    selected.insert(row);
  else
    selected.erase(row);
}

void RowSelection::SelectOnly(int row) {
  selected.clear();
  Select(row, true);
}

bool RowSelection::SelectedData(const char* noun, const char* verb, std::vector<std::intptr_t>& data) {
  int count = 0;
  data.clear();
  return GetListSelection(this, &count, nullptr, &data, noun, verb) && !data.empty();
}
