#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "articles/ArticleIndex.h"
#include "articles/ArticleRow.h"

// The list bookkeeping of the articles window, without the window: the
// shown array (oldest article first), the rows the list control holds (one
// page from `top`), the selection kept in the articles' own flags, scrolling
// and the status line. A view binds to it and is told what to repaint.
class ArticleListModel {
public:
  // Scroll codes of the vertical scroll bar (and of the keys that post them).
  enum ScrollCode {
    LineUp = 0, LineDown = 1, PageUp = 2, PageDown = 3, Thumb = 4, ThumbTrack = 5, ToTop = 6, ToBottom = 7
  };

  explicit ArticleListModel(ArticleIndex& index) : index(index) {}

  bool Visible() const { return visible; }
  void SetVisible(bool on) { visible = on; }
  // The second way of showing the list: by threads (see ThreadOrder).
  bool Threaded() const { return threaded; }
  void SetThreaded(bool on) { threaded = on; }
  // How deep a shown row sits in its thread (0 in the flat order).
  int Depth(int shownRow) const {
    return threaded && shownRow >= 0 && static_cast<std::size_t>(shownRow) < depth.size() ? depth[static_cast<std::size_t>(shownRow)] : 0;
  }
  bool ShowDeleted() const { return showDeleted; }
  void SetShowDeleted(bool on) { showDeleted = on; }
  const char* ShowDeletedButtonText() const { return showDeleted ? "Hide Deleted" : "Show Deleted"; }

  // Rows that fit the list area (16 until the view says).
  int Page() const { return page; }
  void SetPage(int rows);
  int Top() const { return top; }
  const std::vector<NodeRef>& Shown() const { return shown; }
  int ShownCount() const { return static_cast<int>(shown.size()); }
  // The rows in the list control: Shown()[Top() .. Top() + ControlCount()).
  int ControlCount() const { return static_cast<int>(control.size()); }
  ArticleNode* ControlRow(int row) const;
  int SelectedCount() const { return selectedCount; }
  // The article at the selection's moving end (the row last clicked or
  // reached with Shift), while it is listed.
  const ArticleNode* CurrentArticle() const { return RowOf(rangeEnd) >= 0 ? index.Node(rangeEnd) : nullptr; }

  void BuildList(bool keepSelection);
  void RefreshList(ArticleNode* from);
  // The thumb's codes take a position of 0 to ScrollBarRange().
  void ScrollList(int code, int position = 0);
  // Makes a row of the shown array the top row (as far as the page allows).
  void ScrollTo(int row);
  // The window is hidden: the shown array is freed, the control emptied.
  void Hide();
  // Repaints an article's row when it is in the control.
  void RedrawRow(const ArticleNode* node);
  void ClearFetchQueued();

  // Mouse and control notifications, by row of the control. With shift the
  // selection runs from the anchor (the row last pressed without shift) to
  // the row, added to what is selected when ctrl is held too.
  void LeftButtonDown(int row, bool ctrl, bool shift = false);
  void RightButtonDown(int row);
  void SelectionCancelled();
  void SetRowSelected(int row, bool selected);
  // The pointer moved over a row with the button held since a press without
  // ctrl: the selection runs from the anchor to that row.
  void DragTo(int row);
  // One tick of dragging with the pointer above (-1) or below (+1) the rows.
  void DragScroll(int direction);
  // Shift with a movement key: the moving end of the selection goes `rows`
  // rows down (up when negative) and the view follows it.
  void ExtendSelection(int rows);

  // Rewrites the status line when a counter changed; true when it did.
  bool UpdateStatus();
  void ResetStatusCache() { statusValid = false; }
  const std::string& StatusText() const { return status; }
  bool ScrollBarShown() const { return ShownCount() > page; }
  // The scroll bar runs from 0 to 100, or with thumbByRow one step per top
  // row, so that the thumb reaches every row however large the group.
  void SetThumbByRow(bool on) { thumbByRow = on; }
  int ScrollBarRange() const;
  int ScrollBarPosition() const;

  // Clears every article's selection (the listed ones, or all while deleted
  // articles are shown).
  void ClearSelection();
  void Select(ArticleNode* node);
  void Deselect(ArticleNode* node);

  // What a view is told: the whole control changed, or one row of it.
  std::function<void()> onReset;
  std::function<void(int row)> onRowChanged;
  std::function<void()> onStatus;

private:
  bool Listable(const ARTICLE& a) const {
    return !(a.flags & ART_HIDDEN) && (showDeleted || !(a.flags & ART_DELETED));
  }
  void Unlist(ArticleNode* node);
  // A node's position in the shown array, -1 when it is not listed.
  int RowOf(NodeRef ref) const { return ref ? index.Node(ref)->row : -1; }
  void MoveRangeEnd(int row);
  void FillControl();
  void ClampTop();
  void ApplyThreads();
  void Reset() { if (onReset) onReset(); }

  ArticleIndex& index;
  bool visible = false;
  bool showDeleted = false;
  bool threaded = false;
  std::vector<std::uint8_t> depth;
  bool clearFetchMarks = false;
  std::vector<NodeRef> shown;
  int top = 0;
  int page = 16;
  std::vector<NodeRef> control;
  int selectedCount = 0;
  bool thumbByRow = false;
  // The selection's fixed end (the row pressed without shift) and its moving end.
  NodeRef anchor = 0;
  NodeRef rangeEnd = 0;
  bool dragExtends = false;
  bool statusValid = false;
  int cache[5] = {};
  std::string status;
};
