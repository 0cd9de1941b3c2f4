#pragma once
#include <QFont>
#include <QWidget>

#include <vector>

#include "articles/ArticleRow.h"

struct ArticleNode;
class Articles;
class ArticleListModel;
class QScrollBar;
class QTimer;

namespace ui {

// The articles window's list: the header strip "Servers Date Lines Subject
// From", one page of rows painted from the list model (only the rows the
// model holds are ever formatted, so a million articles cost one page), the
// model's own vertical scroll bar (a step per row) and a horizontal one.
class ArticleListView : public QWidget {
  Q_OBJECT
public:
  explicit ArticleListView(Articles& store, QWidget* parent = nullptr);
  ~ArticleListView() override;

  void SetListFont(const QFont& font);
  // The live servers changed: new tab stops.
  void SetTabStops();
  // The model changed as a whole (rows, scroll bar, page).
  void Refresh();
  void RefreshRow(int row);
  int RowHeight() const { return rowHeight; }
  QWidget* ListArea() const;
  QScrollBar* VerticalBar() const { return vertical; }

  // The rows on the page, for screen readers (ui/ArticleListAccessible).
  int PageRowCount() const;
  QString PageRowText(int row) const;
  QRect PageRowRect(int row) const;
  bool PageRowSelected(int row) const;
  bool PageRowCurrent(int row) const;

Q_SIGNALS:
  void readRequested();
  void deleteRequested();
  void escapeRequested();
  void contextMenuRequested(const QPoint& globalPos);
  void selectionChanged();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  class Area;
  class Header;
  friend class Area;
  friend class Header;

  void PaintRows(QPainter& p);
  void PaintHeading(QPainter& p);
  void DrawColumns(QPainter& p, const QString& text, int y, int height, int subjectIndent = 0) const;
  void Layout();
  int RowAt(int y) const;
  // A row's text as spoken: its columns apart by two spaces.
  QString SpokenRow(const ArticleNode* node) const;
  void Scroll(int code, int position = 0);
  bool Key(QKeyEvent* event);
  void Mouse(QMouseEvent* event);
  void DragTick();

  Articles& store;
  ArticleListModel& model;
  Area* area;
  Header* header;
  QScrollBar* vertical;
  QScrollBar* horizontal;
  QTimer* drag;
  int dragDirection = 0;
  QFont font;
  int rowHeight = 16;
  int charWidth = 8;
  std::vector<int> stops;
  std::vector<ServerSlot> servers;
  int extent = 1000;
  const ArticleNode* announced = nullptr;  // the current row a screen reader was last told of
};

}  // namespace ui
