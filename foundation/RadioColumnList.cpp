/*
 * Keeps the rows of a radio column list and turns presses and keys into column choices. The owner
 * sets the columns first, because a row's selected column is checked against the column count.
 * PressAt, SpaceOn and StepColumn each test that the row is interactive, find a column the row
 * has, and pass it to Choose, which stores it and calls the changed callback. SetRow stores a
 * choice without that callback.
 */
#include "foundation/RadioColumnList.h"

#include <algorithm>

namespace {

// Column 0 gives 0x80000000 and column 31 gives 1; the column must be 0 to 31, so callers check
// the range before shifting.
std::uint32_t ColumnBit(int column) { return 0x80000000u >> column; }

// The first `count` values and the one at [count]; missing ones are 0.
std::vector<int> TakeColumns(const std::vector<int>& values, int count) {
  std::vector<int> taken(static_cast<std::size_t>(count) + 1, 0);
  for (int i = 0; i <= count && i < static_cast<int>(values.size()); ++i) taken[static_cast<std::size_t>(i)] = values[static_cast<std::size_t>(i)];
  return taken;
}

}  // namespace

void RadioColumnList::SetColumns(int n, const std::vector<int>& stops, const std::vector<int>& places) {
  // The clamped count must be set before the arrays are taken: both become count + 1 long, which
  // keeps TextStart's read of offsets[count] in range.
  count = std::clamp(n, 0, kMostColumns);
  tabStops = TakeColumns(stops, count);
  offsets = TakeColumns(places, count);
}

std::string RadioColumnList::ColumnName(int column) const {
  if (column >= 0 && column < static_cast<int>(columnNames.size())) return columnNames[static_cast<std::size_t>(column)];
  return column >= 0 ? "column " + std::to_string(column + 1) : std::string();
}

int RadioColumnList::AddRow(const std::string& text, std::uint32_t mask, int selected) {
  rows.push_back(Row{text, 0, -1, true, 0});
  const int index = RowCount() - 1;
  // The row starts as a heading with no choice. If selected is out of range, SetRow returns before
  // storing the mask too, so the row stays a heading.
  SetRow(index, mask, selected);
  return index;
}

void RadioColumnList::SetRow(int index, std::uint32_t mask, int selected) {
  if (index < 0 || index >= RowCount()) return;
  if (selected < -1 || selected >= count) return;
  Row& r = rows[static_cast<std::size_t>(index)];
  if (mask) r.mask = mask;
  r.selected = selected;
}

void RadioColumnList::SetRowEnabled(int index, bool enabled) {
  if (index >= 0 && index < RowCount()) rows[static_cast<std::size_t>(index)].enabled = enabled;
}

int RadioColumnList::GetSelected(int index) const {
  return index >= 0 && index < RowCount() ? RowAt(index).selected : -1;
}

bool RadioColumnList::IsRowEnabled(int index) const {
  // An index outside the list counts as enabled here, while Interactive refuses it.
  return index < 0 || index >= RowCount() || RowAt(index).enabled;
}

bool RadioColumnList::HasColumn(int index, int column) const {
  return index >= 0 && index < RowCount() && column >= 0 && column < count && (RowAt(index).mask & ColumnBit(column));
}

std::string RadioColumnList::AccessibleText(int index) const {
  if (index < 0 || index >= RowCount()) return std::string();
  // Tabs only lay out the columns: words with single blanks between.
  std::string text;
  for (char c : RowAt(index).text) {
    if (c == '\t') c = ' ';
    // Leading and repeated blanks are dropped, so "\tA\t\tB" becomes "A B"; with unnamed column 1
    // chosen the result is "A B: column 2".
    if (c == ' ' && (text.empty() || text.back() == ' ')) continue;
    text += c;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  const int selected = RowAt(index).selected;
  if (RowAt(index).mask && selected >= 0) text += ": " + ColumnName(selected);
  return text;
}

int RadioColumnList::HitColumn(int index, int x, int imageWidth) const {
  if (index < 0 || index >= RowCount() || !RowAt(index).mask) return -1;
  for (int column = 0; column < count; ++column) {
    if (!HasColumn(index, column)) continue;
    const int left = ColumnOffset(column);
    // Relies on offsets rising from left to right. With offsets 4 and 24 and images 12 wide, x 4
    // to 17 hits column 0, 18 to 23 nothing, and 24 to 37 column 1.
    if (x < left) return -1;
    if (x < left + imageWidth + 2) return column;
  }
  return -1;
}

bool RadioColumnList::Interactive(int index, bool listEnabled) const {
  return listEnabled && index >= 0 && index < RowCount() && RowAt(index).enabled && RowAt(index).mask;
}

bool RadioColumnList::Choose(int index, int column) {
  // Does not check the index; callers have passed Interactive first. The callback runs after the
  // new column is stored and only on a real change.
  Row& r = rows[static_cast<std::size_t>(index)];
  if (r.selected == column) return false;
  r.selected = column;
  if (changed) changed(index);
  return true;
}

RadioColumnList::Press RadioColumnList::PressAt(int index, int x, int imageWidth, bool listEnabled) {
  if (!Interactive(index, listEnabled)) return Press::Ignored;
  const int column = HitColumn(index, x, imageWidth);
  if (ReadOnly() || column < 0) return Press::Normal;
  return Choose(index, column) ? Press::Chosen : Press::Normal;
}

bool RadioColumnList::SpaceOn(int index, bool listEnabled) {
  if (ReadOnly() || !Interactive(index, listEnabled)) return false;
  const int m = style == kThreeState ? 3 : 2;
  const int c = RowAt(index).selected;
  // With m = 2 the choice goes -1, 0, 1, 0; with m = 3 it goes -1, 0, 1, 2, 0.
  const int next = ((c != m ? 1 : 0) + c) % m;
  // A row without that column keeps its choice.
  return HasColumn(index, next) && Choose(index, next);
}

bool RadioColumnList::StepColumn(int index, int direction, bool listEnabled) {
  if (ReadOnly() || !Interactive(index, listEnabled) || direction == 0) return false;
  const int step = direction > 0 ? 1 : -1;
  // Skips columns the row lacks: with columns 0 and 2, a step right from 0 lands on 2. From no
  // choice (-1), right starts at column 0 and left finds nothing. There is no wrapping.
  for (int column = RowAt(index).selected + step; column >= 0 && column < count; column += step)
    if (HasColumn(index, column)) return Choose(index, column);
  return false;
}
