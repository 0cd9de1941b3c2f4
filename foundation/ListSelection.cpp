/*
 * Collects the selected rows of a list for a command, or tells the user that nothing is selected.
 * The count is stored first and set back to 0 on the later failures, so it agrees with the result.
 */
#include "foundation/ListSelection.h"

#include <new>
#include <string>

#include "foundation/Panic.h"
#include "platform/UiHost.h"

int GetListSelection(const SelectableList* list, int* count, std::vector<int>* indexes,
                     std::vector<std::intptr_t>* itemData, const char* noun, const char* verb) {
  if (!list) {
    Panic("Misc", __LINE__, PanicWarning, 90001, 0);
    return 0;
  }
  if (!count) {
    Panic("Misc", __LINE__, PanicWarning, 90002, 0);
    return 0;
  }
  *count = list->SelectedCount();
  if (*count <= 0) {
    *count = 0;
    if (indexes) indexes->clear();
    if (itemData) itemData->clear();
    if (!noun || !verb) return 1;
    std::string text = *noun ? std::string("No ") + noun + " selected" : std::string("Nothing selected");
    if (*verb) text += std::string(" for ") + verb;
    platform::ShowMessage(text);
    return 0;
  }
  try {
    std::vector<int> rows = list->SelectedRows();
    // The count and the rows come from separate calls, so they are compared before either is
    // relied on.
    if (static_cast<int>(rows.size()) != *count) {
      Panic("Misc", __LINE__, PanicWarning, 90003, 2, *count, static_cast<std::int32_t>(rows.size()));
      *count = 0;
      return 0;
    }
    // Item data must be fetched before the rows are moved into indexes, since rows cannot be
    // relied on after the move.
    if (itemData) {
      itemData->clear();
      itemData->reserve(rows.size());
      for (int row : rows) itemData->push_back(list->ItemData(row));
    }
    if (indexes) *indexes = std::move(rows);
  } catch (const std::bad_alloc&) {
    platform::ShowMessage("Out of memory");
    *count = 0;
    return 0;
  }
  return 1;
}
