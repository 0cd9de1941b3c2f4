#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A list whose rows carry radio buttons in fixed columns left of their
// text, one per column the row has, exactly one of them chosen. The
// columns, their places and which columns each row has are the owner's.
// Places are in the list's own units (the view scales them to its font).
class RadioColumnList {
public:
  static constexpr int kMostColumns = 32;
  // 9: clicks and Space choose; 4 and 5: read-only; 6: as 9, Space cycles
  // through three columns.
  enum Style { kReadOnly = 4, kReadOnlyToo = 5, kThreeState = 6, kRadio = 9 };

  struct Row {
    std::string text;       // tabs lay it out at the tab stops
    std::uint32_t mask = 0; // bit 31 column 0, bit 30 column 1, ...; 0 a heading
    int selected = -1;      // 0 to count - 1, or -1
    bool enabled = true;
    std::uint32_t userData = 0;
  };

  // count is cut to 32; the first count values and the one at [count] of
  // each array are taken (offsets[count]: where the text of a row with
  // columns begins).
  void SetColumns(int count, const std::vector<int>& tabStops, const std::vector<int>& offsets);
  void SetColumnNames(std::vector<std::string> names) { columnNames = std::move(names); }
  void SetStyle(int s) { style = s; }

  int ColumnCount() const { return count; }
  int ColumnOffset(int column) const { return offsets[static_cast<std::size_t>(column)]; }
  int TextStart() const { return offsets[static_cast<std::size_t>(count)]; }
  const std::vector<int>& TabStops() const { return tabStops; }
  int Style() const { return style; }
  bool ReadOnly() const { return style == kReadOnly || style == kReadOnlyToo; }
  std::string ColumnName(int column) const;

  // Appends a row; its index.
  int AddRow(const std::string& text, std::uint32_t mask, int selected);
  // A non-zero mask replaces the row's; a selected column outside -1 to
  // count - 1 leaves the row unchanged.
  void SetRow(int index, std::uint32_t mask, int selected);
  void SetRowEnabled(int index, bool enabled);
  void Clear() { rows.clear(); }

  int RowCount() const { return static_cast<int>(rows.size()); }
  const Row& RowAt(int index) const { return rows[static_cast<std::size_t>(index)]; }
  int GetSelected(int index) const;  // -1 for an invalid index
  bool IsRowEnabled(int index) const;
  bool HasColumn(int index, int column) const;
  // The row's text for a screen reader: the text and the chosen column.
  std::string AccessibleText(int index) const;

  // The column under x (from the row's left edge), for images imageWidth
  // wide; -1 left of a column's image or between two.
  int HitColumn(int index, int x, int imageWidth) const;

  enum class Press {
    Ignored,  // nothing happens: the row is not even made current
    Normal,   // the row becomes current
    Chosen,   // the row becomes current and its column changed
  };
  // A left press (or a double click on a column) at x on the row.
  Press PressAt(int index, int x, int imageWidth, bool listEnabled);
  // Space on the row: the next column of the style's cycle. true when the
  // column changed (read-only lists and disabled rows leave it).
  bool SpaceOn(int index, bool listEnabled);
  // Left and Right: the previous or next column the row has, so that every
  // column can be reached from the keyboard. true when it changed.
  bool StepColumn(int index, int direction, bool listEnabled);

  // Told when the user changed a row's column.
  std::function<void(int index)> changed;

private:
  bool Choose(int index, int column);
  bool Interactive(int index, bool listEnabled) const;

  int count = 0;
  std::vector<int> tabStops{0};
  std::vector<int> offsets{0};
  std::vector<std::string> columnNames;
  int style = kRadio;
  std::vector<Row> rows;
};
