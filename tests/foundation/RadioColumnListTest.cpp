/*
 * Tests the model behind a list whose rows each offer a choice among columns, without any window:
 * positions and keys go in as plain numbers. A row has a mask of the columns it offers and one
 * selected column, and heading rows are added with an empty mask and selection -1. The tests
 * press, step and cycle through rows, then read the selection back, along with the change callback
 * and the text for accessibility.
 */
#include <gtest/gtest.h>

#include <vector>

#include "foundation/RadioColumnList.h"

namespace {

// Image width used for hit tests. A column whose image starts at 7 is hit from 7 up to 7 + 13 + 1
// = 21, and 22 misses.
constexpr int kImage = 13;

// The Confirmations page's layout.
RadioColumnList PageList() {
  RadioColumnList list;
  // Four columns take five positions; the last, 140, is where the row's text starts. Hit tests go
  // by the second list.
  list.SetColumns(4, {2, 30, 60, 85, 140}, {7, 35, 62, 99, 140});
  list.SetColumnNames({"Ask", "Yes", "No", "Cancel"});
  list.SetStyle(RadioColumnList::kRadio);
  return list;
}

TEST(RadioColumnList, HitTestFindsOnlyTheImagesOfTheRowsColumns) {
  RadioColumnList list = PageList();
  // The mask is read from its top bit down: 0xD is 1101, so column 2 is absent.
  const int row = list.AddRow("Action", 0xD0000000u, 0);  // columns 0, 1 and 3
  const int heading = list.AddRow("\tAsk\tYes\tNo\tCancel\tAction", 0, -1);
  struct Case {
    int row, x, column;
  };
  const Case cases[] = {
      {row, 6, -1},    // left of the first image
      {row, 7, 0},     {row, 7 + kImage + 1, 0},
      {row, 7 + kImage + 2, -1},  // between two images
      {row, 35, 1},    {row, 62, -1},  // the row has no column 2
      {row, 99, 3},    {row, 150, -1},
      {heading, 7, -1},
  };
  for (const Case& k : cases) EXPECT_EQ(list.HitColumn(k.row, k.x, kImage), k.column) << k.x;
}

TEST(RadioColumnList, PressChoosesTheColumnAndTellsTheOwner) {
  RadioColumnList list = PageList();
  std::vector<int> told;
  list.changed = [&](int row) { told.push_back(row); };
  const int row = list.AddRow("Action", 0xD0000000u, 0);
  const int heading = list.AddRow("\tAsk", 0, -1);
  // 100 lies in the image of column 3, which starts at 99.
  EXPECT_EQ(list.PressAt(row, 100, kImage, true), RadioColumnList::Press::Chosen);
  EXPECT_EQ(list.GetSelected(row), 3);
  EXPECT_EQ(told, std::vector<int>{row});
  EXPECT_EQ(list.PressAt(row, 100, kImage, true), RadioColumnList::Press::Normal);  // no change, no note
  // One past the image of column 1, which ends at 35 + 13 + 1 = 49.
  EXPECT_EQ(list.PressAt(row, 50, kImage, true), RadioColumnList::Press::Normal);
  EXPECT_EQ(list.PressAt(heading, 7, kImage, true), RadioColumnList::Press::Ignored);
  EXPECT_EQ(list.PressAt(row, 7, kImage, false), RadioColumnList::Press::Ignored);  // the list is disabled
  list.SetRowEnabled(row, false);
  EXPECT_EQ(list.PressAt(row, 7, kImage, true), RadioColumnList::Press::Ignored);
  list.SetRowEnabled(row, true);
  list.SetStyle(RadioColumnList::kReadOnly);
  // A read-only list still answers Normal, unlike a disabled list or row, but the selection stays
  // and the owner is not told.
  EXPECT_EQ(list.PressAt(row, 7, kImage, true), RadioColumnList::Press::Normal);
  EXPECT_EQ(list.GetSelected(row), 3);
  EXPECT_EQ(told.size(), 1u);
}

TEST(RadioColumnList, SpaceCyclesByStyleAndArrowsReachEveryColumn) {
  struct Case {
    int style;
    int from;
    int to;
  };
  // In radio style Space goes from 0 to 1 and from other columns back to 0; three-state style puts
  // column 2 between 1 and 0.
  const Case cases[] = {
      {RadioColumnList::kRadio, 0, 1},      {RadioColumnList::kRadio, 1, 0},
      {RadioColumnList::kRadio, 3, 0},      {RadioColumnList::kRadio, 2, 0},
      {RadioColumnList::kThreeState, 1, 2}, {RadioColumnList::kThreeState, 2, 0},
      {RadioColumnList::kReadOnly, 0, 0},   {RadioColumnList::kReadOnlyToo, 1, 1},
  };
  for (const Case& k : cases) {
    RadioColumnList list = PageList();
    list.SetStyle(k.style);
    const int row = list.AddRow("Action", 0xF0000000u, k.from);
    list.SpaceOn(row, true);
    EXPECT_EQ(list.GetSelected(row), k.to) << "style " << k.style << " from " << k.from;
  }

  RadioColumnList list = PageList();
  const int row = list.AddRow("Action", 0xD0000000u, 0);  // Ask, Yes, Cancel
  EXPECT_TRUE(list.StepColumn(row, +1, true));
  EXPECT_TRUE(list.StepColumn(row, +1, true));
  EXPECT_EQ(list.GetSelected(row), 3);  // column 2 passed over
  // Stepping stops at the last column instead of wrapping round.
  EXPECT_FALSE(list.StepColumn(row, +1, true));
  EXPECT_TRUE(list.StepColumn(row, -1, true));
  EXPECT_EQ(list.GetSelected(row), 1);
}

TEST(RadioColumnList, RowsColumnsAndAccessibleText) {
  RadioColumnList list;
  std::vector<int> many(41, 5);
  list.SetColumns(40, many, many);
  // The count is capped at 32, one column for each bit of a row's mask.
  EXPECT_EQ(list.ColumnCount(), 32);

  list = PageList();
  const int row = list.AddRow("Exit Quorvel", 0xC0000000u, 1);
  EXPECT_EQ(list.AccessibleText(row), "Exit Quorvel: Yes");
  list.SetRow(row, 0, 4);  // outside the columns: unchanged
  EXPECT_EQ(list.GetSelected(row), 1);
  EXPECT_EQ(list.RowAt(row).mask, 0xC0000000u);
  list.SetRow(row, 0, 0);  // a zero mask keeps the row's
  EXPECT_EQ(list.RowAt(row).mask, 0xC0000000u);
  EXPECT_EQ(list.GetSelected(row), 0);
  // Row 7 does not exist: it has no selection, yet counts as enabled.
  EXPECT_EQ(list.GetSelected(7), -1);
  EXPECT_TRUE(list.IsRowEnabled(7));
  const int heading = list.AddRow("\tAsk\tYes\tNo\tCancel\tAction", 0, -1);
  EXPECT_EQ(list.AccessibleText(heading), "Ask Yes No Cancel Action");
  EXPECT_EQ(list.TextStart(), 140);
}

}  // namespace
