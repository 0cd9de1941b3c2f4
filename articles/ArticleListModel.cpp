/*
 * Turns the index's linked list into an array of rows with the oldest article first, and keeps a
 * page-sized window on it for the list control. BuildList makes the array from the whole index,
 * while RefreshList remakes only its later part unless threads are shown; both then update the
 * control and the status line. Row numbers and the shown, in-control and selected states are kept
 * in the nodes, so a change to either array has to be matched there.
 */
#include "articles/ArticleListModel.h"

#include <algorithm>

#include "articles/ThreadOrder.h"
#include "foundation/Panic.h"

namespace {
constexpr const char* kModule = "Articles";
}

ArticleNode* ArticleListModel::ControlRow(int row) const {
  if (row < 0 || row >= ControlCount()) return nullptr;
  return index.Node(control[static_cast<std::size_t>(row)]);
}

// The highest top still fills a page: 100 rows with a page of 16 give 84, and a list shorter than
// the page gives 0.
void ArticleListModel::ClampTop() {
  int limit = std::max(0, ShownCount() - page);
  top = std::clamp(top, 0, limit);
}

// The old rows drop their flag before the array is emptied, since it is what tells which nodes
// carry it. Top must not be negative here, so callers that move it clamp it first.
void ArticleListModel::FillControl() {
  for (NodeRef r : control) index.Node(r)->art.flags &= ~ART_IN_LISTBOX;
  control.clear();
  int end = std::min(ShownCount(), top + page);
  for (int i = top; i < end; ++i) {
    NodeRef r = shown[static_cast<std::size_t>(i)];
    index.Node(r)->art.flags |= ART_IN_LISTBOX;
    control.push_back(r);
  }
  Reset();
}

void ArticleListModel::SetPage(int rows) {
  page = rows > 0 ? rows : 16;
  ClampTop();
  FillControl();
}

// The selected flag is read before it is cleared, or the count would keep an article that has left
// the list.
void ArticleListModel::Unlist(ArticleNode* node) {
  ARTICLE& a = node->art;
  if (a.flags & ART_SELECTED) --selectedCount;
  a.flags &= ~(ART_IN_LISTBOX | ART_SHOWN | ART_SELECTED);
  node->row = -1;
}

void ArticleListModel::BuildList(bool keepSelection) {
  if (!index.loaded) {
    Panic(kModule, __LINE__, PanicWarning, 10070, 1, static_cast<std::int32_t>(index.Group()));
  } else {
    for (NodeRef r : control) index.Node(r)->art.flags &= ~ART_IN_LISTBOX;
    control.clear();
    for (NodeRef r : shown) index.Node(r)->row = -1;
    shown.clear();
    selectedCount = 0;
    if (!keepSelection) anchor = rangeEnd = 0;
    int size = showDeleted ? index.total : index.total - index.deleted;
    shown.reserve(static_cast<std::size_t>(std::max(size, 0)));
    top = std::clamp(top, 0, std::max(0, size - page));
    index.total = index.deleted = index.fetched = 0;
    for (NodeRef r = index.Tail(); r; r = index.Node(r)->prev) {
      ArticleNode* node = index.Node(r);
      ARTICLE& a = node->art;
      if (a.flags & ART_HIDDEN) {
        a.flags &= ~(ART_IN_LISTBOX | ART_SHOWN | ART_SELECTED);
        node->row = -1;
        continue;
      }
      ++index.total;
      if (a.flags & ART_DELETED) ++index.deleted;
      if (a.file) ++index.fetched;
      // Carries out a clearing that ClearFetchQueued put off while the window was hidden.
      if (clearFetchMarks) a.flags &= ~ART_FETCH_QUEUED;
      if (!Listable(a)) {
        a.flags &= ~(ART_IN_LISTBOX | ART_SHOWN | ART_SELECTED);
        node->row = -1;
        continue;
      }
      a.flags &= ~ART_IN_LISTBOX;
      a.flags |= ART_SHOWN;
      if (!keepSelection)
        a.flags &= ~ART_SELECTED;
      else if (a.flags & ART_SELECTED)
        ++selectedCount;
      int position = ShownCount();
      node->row = position;
      shown.push_back(r);
      if (position >= top && position < top + page) {
        a.flags |= ART_IN_LISTBOX;
        control.push_back(r);
      }
    }
    if (threaded) ApplyThreads();
    ClampTop();
    // The control is empty here when threading has emptied it or when top lay beyond the rows the
    // walk found.
    if (control.empty() && !shown.empty()) FillControl();
    Reset();
  }
  UpdateStatus();
  clearFetchMarks = false;
}

// Each node still has its row in flat order, so all are renumbered. The control was filled in flat
// order too; it is emptied for BuildList to fill again once top is clamped.
void ArticleListModel::ApplyThreads() {
  ThreadedRows t = ThreadOrder(index, shown);
  shown = std::move(t.rows);
  depth = std::move(t.depth);
  for (std::size_t i = 0; i < shown.size(); ++i) index.Node(shown[i])->row = static_cast<int>(i);
  for (NodeRef r : control) index.Node(r)->art.flags &= ~ART_IN_LISTBOX;
  control.clear();
}

// In flat order the rows before the start keep their numbers and the index's counters are not
// recounted, so these must be right before the call.
void ArticleListModel::RefreshList(ArticleNode* from) {
  if (!index.loaded) {
    Panic(kModule, __LINE__, PanicWarning, 10008, 1, static_cast<std::int32_t>(index.Group()));
    return;
  }
  if (threaded) {
    // A thread's place depends on all of it: the order is made again.
    const NodeRef topNode = top < ShownCount() ? shown[static_cast<std::size_t>(top)] : 0;
    BuildList(true);
    if (topNode && index.Node(topNode)->row >= 0) ScrollTo(index.Node(topNode)->row);
    return;
  }
  // Where the rebuild starts: `from` when listed, else the nearest older
  // listed article, else the oldest article.
  std::size_t position = 0;
  NodeRef start = index.Tail();
  if (from) {
    const ArticleNode* n = from;
    while (n && n->row < 0) n = n->next ? index.Node(n->next) : nullptr;
    if (n) {
      // With `from` at row 6 of 10, rows 0 to 5 stay and the walk goes on from row 6 towards newer
      // articles.
      position = static_cast<std::size_t>(n->row);
      start = shown[position];
    }
  }
  NodeRef topNode = top < ShownCount() ? shown[static_cast<std::size_t>(top)] : 0;
  for (std::size_t i = position; i < shown.size(); ++i) index.Node(shown[i])->row = -2;  // to be settled
  shown.resize(position);
  for (NodeRef r = start; r; r = index.Node(r)->prev) {
    ArticleNode* node = index.Node(r);
    ARTICLE& a = node->art;
    // Either the mark or the flag means that the article was listed and its selection already
    // counted. One that enters the list with the selected flag is counted below, and Unlist takes
    // one that leaves out of the count.
    bool wasListed = node->row == -2 || (a.flags & ART_SHOWN);
    if (!Listable(a)) {
      if (wasListed) Unlist(node);
      node->row = -1;
      continue;
    }
    if (!wasListed && (a.flags & ART_SELECTED)) ++selectedCount;
    a.flags |= ART_SHOWN;
    node->row = ShownCount();
    shown.push_back(r);
  }
  // The article at the top stays there though its number changes: if two rows before it go, top
  // falls from 50 to 48. If it has left the list, the old number is kept and clamped.
  if (topNode && index.Node(topNode)->row >= 0) top = index.Node(topNode)->row;
  if (shown.empty()) {
    for (NodeRef r : control) index.Node(r)->art.flags &= ~ART_IN_LISTBOX;
    control.clear();
    top = 0;
    Reset();
  } else {
    ClampTop();
    FillControl();
  }
  UpdateStatus();
}

void ArticleListModel::ScrollList(int code, int position) {
  const int t = top, p = page, c = ShownCount();
  int next;
  switch (code) {
    case LineUp: next = t - 1; break;
    case LineDown: next = t + 1; break;
    case PageUp: next = t - p; break;
    case PageDown: next = t + p; break;
    case Thumb:
    case ThumbTrack: {
      // On the scale of 100 the rounding term is the one of the 0 to 100 bar.
      const std::int64_t scale = ScrollBarRange();
      // With 216 rows, a page of 16 and the 0 to 100 bar, position 37 gives (37 * 200 + 1) / 100 =
      // 74. With one step per row the scale is 200 and 37 gives 37. The product is taken in 64
      // bits because it can pass the range of int.
      next = position >= scale ? c - p
                               : static_cast<int>((std::int64_t{position} * (c - p) + scale / 100) / scale);
      break;
    }
    case ToTop: next = 0; break;
    case ToBottom: next = c - p; break;
    default: next = t; break;
  }
  next = std::max(0, std::min(next, c - p));
  if (next == t) return;
  top = next;
  FillControl();
}

void ArticleListModel::ScrollTo(int row) {
  top = row;
  ClampTop();
  FillControl();
}

int ArticleListModel::ScrollBarRange() const { return thumbByRow ? std::max(1, ShownCount() - page) : 100; }

int ArticleListModel::ScrollBarPosition() const {
  const int c = ShownCount();
  if (c <= page) return 0;
  const int scale = ScrollBarRange();
  return static_cast<int>(std::clamp<std::int64_t>(std::int64_t{top} * scale / (c - page), 0, scale));
}

void ArticleListModel::Hide() {
  for (NodeRef r : control) index.Node(r)->art.flags &= ~ART_IN_LISTBOX;
  control.clear();
  for (NodeRef r : shown) {
    ArticleNode* node = index.Node(r);
    node->row = -1;
    node->art.flags &= ~ART_SHOWN;
  }
  shown.clear();
  shown.shrink_to_fit();
  // The selected flags stay on the nodes; a later BuildList that keeps the selection counts them
  // again.
  selectedCount = 0;
  anchor = rangeEnd = 0;
  visible = false;
  Reset();
}

void ArticleListModel::RedrawRow(const ArticleNode* node) {
  if (!node || !(node->art.flags & ART_IN_LISTBOX) || !visible) return;
  // Row 90 with top 84 is row 6 of the control. A flagged node outside the page means that flags
  // and rows are out of step, which is reported and not painted.
  int row = node->row - top;
  if (row < 0 || row >= page) {
    Panic(kModule, __LINE__, PanicWarning, 10021, 2, node->row, top);
    return;
  }
  if (onRowChanged) onRowChanged(row);
}

void ArticleListModel::ClearFetchQueued() {
  if (!visible) {
    clearFetchMarks = true;
    return;
  }
  for (NodeRef r : shown) index.Node(r)->art.flags &= ~ART_FETCH_QUEUED;
  Reset();
}

void ArticleListModel::Select(ArticleNode* node) {
  if (node->art.flags & ART_SELECTED) return;
  node->art.flags |= ART_SELECTED;
  ++selectedCount;
}

void ArticleListModel::Deselect(ArticleNode* node) {
  if (!(node->art.flags & ART_SELECTED)) return;
  node->art.flags &= ~ART_SELECTED;
  --selectedCount;
}

void ArticleListModel::ClearSelection() {
  if (showDeleted) {
    for (NodeRef r = index.Head(); r; r = index.Node(r)->next) index.Node(r)->art.flags &= ~ART_SELECTED;
  } else {
    for (NodeRef r : shown) index.Node(r)->art.flags &= ~ART_SELECTED;
  }
  selectedCount = 0;
}

void ArticleListModel::LeftButtonDown(int row, bool ctrl, bool shift) {
  ArticleNode* node = row < std::min(page, ShownCount() - top) ? ControlRow(row) : nullptr;
  dragExtends = false;
  if (!node) return;
  const int at = top + row;
  const int from = RowOf(anchor);
  dragExtends = !ctrl;
  // Shift without a listed anchor falls through to a plain press, which sets one. Otherwise an
  // anchor at 20 and a press on 17 select rows 17 to 20, and the anchor stays.
  if (shift && from >= 0) {
    if (!ctrl) ClearSelection();
    for (int i = std::min(from, at); i <= std::max(from, at); ++i) Select(index.Node(shown[static_cast<std::size_t>(i)]));
    rangeEnd = shown[static_cast<std::size_t>(at)];
    Reset();
    return;
  }
  anchor = rangeEnd = shown[static_cast<std::size_t>(at)];
  if (ctrl) {
    SetRowSelected(row, !(node->art.flags & ART_SELECTED));
  } else {
    ClearSelection();
    Select(node);
    Reset();
  }
}

// `row` must be a valid index of the shown array, and repainting is left to the caller. With the
// anchor at 10 and the end moving from 14 to 8, rows 11 to 14 are deselected, 8 and 9 are
// selected, and 10 is left alone.
void ArticleListModel::MoveRangeEnd(int row) {
  const int from = RowOf(anchor);
  if (from < 0) {
    Select(index.Node(shown[static_cast<std::size_t>(row)]));
    return;
  }
  int end = RowOf(rangeEnd);
  if (end < 0) end = from;
  // Only the rows that leave or enter the range change: a long drag over a
  // large group costs the rows it moves over.
  const int oldLow = std::min(from, end), oldHigh = std::max(from, end);
  const int newLow = std::min(from, row), newHigh = std::max(from, row);
  for (int i = oldLow; i <= oldHigh; ++i)
    if (i < newLow || i > newHigh) Deselect(index.Node(shown[static_cast<std::size_t>(i)]));
  for (int i = newLow; i <= newHigh; ++i)
    if (i < oldLow || i > oldHigh) Select(index.Node(shown[static_cast<std::size_t>(i)]));
  rangeEnd = shown[static_cast<std::size_t>(row)];
}

void ArticleListModel::DragTo(int row) {
  if (!dragExtends || row < 0 || row >= ControlCount()) return;
  MoveRangeEnd(top + row);
  Reset();
}

void ArticleListModel::ExtendSelection(int rows) {
  if (shown.empty()) return;
  const int from = RowOf(anchor);
  if (from < 0) {
    // Nothing to extend from: the range starts at the top row.
    ClearSelection();
    anchor = rangeEnd = shown[static_cast<std::size_t>(top)];
    Select(index.Node(anchor));
  } else {
    const int end = RowOf(rangeEnd) >= 0 ? RowOf(rangeEnd) : from;
    MoveRangeEnd(static_cast<int>(std::clamp<std::int64_t>(std::int64_t{end} + rows, 0, ShownCount() - 1)));
  }
  const int end = RowOf(rangeEnd);
  // The view moves just enough to show the end: with top 0 and a page of 16, an end at row 20
  // makes top 5.
  if (end < top)
    top = end;
  else if (end >= top + page)
    top = end - page + 1;
  ClampTop();
  FillControl();
}

void ArticleListModel::RightButtonDown(int row) {
  if (selectedCount > 0) return;
  if (ArticleNode* node = ControlRow(row)) {
    Select(node);
    anchor = rangeEnd = control[static_cast<std::size_t>(row)];
    if (onRowChanged) onRowChanged(row);
  }
}

void ArticleListModel::SelectionCancelled() {
  ClearSelection();
  Reset();
}

void ArticleListModel::SetRowSelected(int row, bool selected) {
  ArticleNode* node = ControlRow(row);
  if (!node) return;
  if (selected)
    Select(node);
  else
    Deselect(node);
  if (onRowChanged) onRowChanged(row);
}

// At either end of the list ScrollList changes nothing, but the edge row is still selected. The
// last Reset is needed because ScrollList repaints before the selection changes.
void ArticleListModel::DragScroll(int direction) {
  ScrollList(direction < 0 ? LineUp : LineDown);
  const int row = direction < 0 ? 0 : ControlCount() - 1;
  if (ArticleNode* node = ControlRow(row)) {
    // The new first or last row is selected; a drag that extends takes the rows between too.
    if (dragExtends)
      MoveRangeEnd(top + row);
    else
      Select(node);
  }
  Reset();
}

// The selection methods do not call this, so the text keeps the old selected count until a caller
// does.
bool ArticleListModel::UpdateStatus() {
  int now[5] = {index.total, index.deleted, index.fetched, ShownCount(), selectedCount};
  if (statusValid && std::equal(now, now + 5, cache)) return false;
  std::copy(now, now + 5, cache);
  statusValid = true;
  status = StatusLine(now[0], now[1], now[2], now[3], now[4]);
  if (onStatus) onStatus();
  return true;
}
