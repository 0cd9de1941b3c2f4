/*
 * Paints one page of the article list and turns keys, mouse, wheel and scroll bars into calls on
 * the list model. The model owns position, selection and current row; after changing it, the code
 * here calls Refresh, which copies its state to the vertical bar and repaints. Layout works out
 * how many rows fit, tells the model, places the child widgets and ends in Refresh. Area and
 * Header only paint, while input to the area arrives through eventFilter. Text is formatted with
 * the same server slots that the tab stops were computed from, so SetTabStops has to run when
 * those change.
 */
#include "ui/ArticleListView.h"

#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include "articles/Articles.h"
#include "ui/ArticleListAccessible.h"

namespace ui {

class ArticleListView::Area : public QWidget {
public:
  explicit Area(ArticleListView& view) : QWidget(&view), view(view) {
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not clear the area before painting, so PaintRows must fill all of it first or old
    // pixels would remain.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    view.PaintRows(p);
  }

private:
  ArticleListView& view;
};

// Drawn by the same DrawColumns as the rows, with the same tab stops and horizontal offset, so
// each heading stays above its column.
class ArticleListView::Header : public QWidget {
public:
  explicit Header(ArticleListView& view) : QWidget(&view), view(view) {}

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    view.PaintHeading(p);
  }

private:
  ArticleListView& view;
};

// The model belongs to the store and is held by reference, so the store must outlive this view.
// The widgets and the timer are children of the view and go with it.
ArticleListView::ArticleListView(Articles& s, QWidget* parent)
    : QWidget(parent), store(s), model(s.List()), area(new Area(*this)), header(new Header(*this)),
      vertical(new QScrollBar(Qt::Vertical, this)), horizontal(new QScrollBar(Qt::Horizontal, this)),
      drag(new QTimer(this)) {
  // A function-local static installs the factory once, however many views are made.
  static const bool installed = (QAccessible::installFactory(ArticleListAccessibleFactory), true);
  (void)installed;
  area->setAccessibleName("Articles");
  area->setObjectName("Articles");
  area->installEventFilter(this);
  header->setAccessibleName("Servers Date Lines Subject From");
  vertical->setAccessibleName("Vertical scroll bar");
  horizontal->setAccessibleName("Horizontal scroll bar");
  // One scroll bar step per row: a thumb drag reaches every row of a large group.
  model.SetThumbByRow(true);
  // Qt emits actionTriggered before it passes the new position on as the value. Scroll moves the
  // model and Refresh writes the model's position to the bar, so Qt's own update then finds
  // nothing left to change and the step is not made twice.
  connect(vertical, &QScrollBar::actionTriggered, this, [this](int action) {
    switch (action) {
      case QAbstractSlider::SliderSingleStepSub: Scroll(ArticleListModel::LineUp); break;
      case QAbstractSlider::SliderSingleStepAdd: Scroll(ArticleListModel::LineDown); break;
      case QAbstractSlider::SliderPageStepSub: Scroll(ArticleListModel::PageUp); break;
      case QAbstractSlider::SliderPageStepAdd: Scroll(ArticleListModel::PageDown); break;
      case QAbstractSlider::SliderToMinimum: Scroll(ArticleListModel::ToTop); break;
      case QAbstractSlider::SliderToMaximum: Scroll(ArticleListModel::ToBottom); break;
      // During this signal value() is still the old one; sliderPosition() already holds where the
      // thumb was dragged.
      case QAbstractSlider::SliderMove: Scroll(ArticleListModel::ThumbTrack, vertical->sliderPosition()); break;
      default: break;
    }
  });
  // A value set from outside (a screen reader, a GUI robot) moves the list as a thumb drag would.
  connect(vertical, &QScrollBar::valueChanged, this, [this](int value) {
    // Equal positions mean the model has already moved there, so only a real difference scrolls.
    if (value != model.ScrollBarPosition()) Scroll(ArticleListModel::ThumbTrack, value);
  });
  connect(horizontal, &QScrollBar::valueChanged, this, [this] {
    area->update();
    header->update();
  });
  drag->setInterval(60);
  connect(drag, &QTimer::timeout, this, [this] { DragTick(); });
  // Focus given to the view goes on to the area, whose key events the filter handles.
  setFocusProxy(area);
  // Comes last, since it lays out and refreshes the widgets made above.
  SetListFont(QApplication::font());
}

ArticleListView::~ArticleListView() = default;

QWidget* ArticleListView::ListArea() const { return area; }

void ArticleListView::SetListFont(const QFont& f) {
  font = f;
  area->setFont(f);
  header->setFont(f);
  const QFontMetrics m(f);
  // The widest of three sample characters serves as the column unit, because the font may be
  // proportional.
  charWidth = std::max({m.horizontalAdvance('0'), m.horizontalAdvance('?'), m.horizontalAdvance('X')});
  // Never below 1, as the row height is a divisor in Layout, RowAt and Mouse.
  rowHeight = std::max(1, m.height());
  SetTabStops();
}

// Takes a fresh copy of the live server slots and recomputes the stops from their number.
// PaintRows and SpokenRow format with this copy, so text and stops agree on the columns even if
// the live set changes before the next call.
void ArticleListView::SetTabStops() {
  servers = LiveServerSlots();
  stops = ArticleTabStops(static_cast<int>(servers.size()), charWidth);
  Layout();
}

void ArticleListView::resizeEvent(QResizeEvent*) { Layout(); }

void ArticleListView::Layout() {
  const int headerHeight = rowHeight + rowHeight / 4;
  const int barWidth = vertical->sizeHint().width();
  const int barHeight = horizontal->sizeHint().height();
  const int listHeight = std::max(0, height() - headerHeight);
  // Only whole rows count, and at least one. With 16-pixel rows the header takes 16 + 4 = 20; a
  // view 400 high with a 16-pixel bar leaves 364, which is 22 rows. The horizontal bar's height is
  // always taken off.
  const int page = std::max(1, (listHeight - barHeight) / rowHeight);
  // The page is set before the model is asked about its scroll bar, so that the answer fits the
  // new height.
  model.SetPage(page);
  const bool bar = model.ScrollBarShown();
  const int listWidth = std::max(0, width() - (bar ? barWidth : 0));
  header->setGeometry(0, 0, listWidth, headerHeight);
  area->setGeometry(0, headerHeight, listWidth, std::max(0, listHeight - barHeight));
  horizontal->setGeometry(0, height() - barHeight, listWidth, barHeight);
  vertical->setGeometry(listWidth, headerHeight, barWidth, std::max(0, listHeight - barHeight));
  vertical->setVisible(bar);
  // The range is the part that does not fit: an extent of 1000 in a list 700 wide scrolls by up to
  // 300.
  horizontal->setRange(0, std::max(0, extent - listWidth));
  horizontal->setPageStep(std::max(1, listWidth));
  Refresh();
}

void ArticleListView::Refresh() {
  const bool bar = model.ScrollBarShown();
  // Layout ends by calling Refresh, so it is put off to the event loop instead of being called
  // from inside here.
  if (bar != vertical->isVisible()) {
    // A scroll bar in the wrong state lays the list out again.
    QTimer::singleShot(0, this, [this] { Layout(); });
  }
  // Setting the range can clamp the value. With signals blocked, that cannot come back through
  // valueChanged as a thumb move and scroll the model.
  const QSignalBlocker block(vertical);
  vertical->setRange(0, model.ScrollBarRange());
  vertical->setPageStep(std::max(1, model.Page()));
  vertical->setValue(model.ScrollBarPosition());
  // A screen reader reads the current row from the list's description too.
  const QString description = SpokenRow(model.CurrentArticle());
  // Set only when the text differs, so repeated refreshes of the same row stay quiet.
  if (area->accessibleDescription() != description) area->setAccessibleDescription(description);
  // A screen reader follows the current row as it moves.
  const ArticleNode* now = model.CurrentArticle();
  // The event carries the row's place on the page, the same index ListAccessible::child takes. If
  // the current article is not among the page's rows, no event is sent.
  if (now != announced && QAccessible::isActive() && area->hasFocus())
    for (int r = 0; r < PageRowCount(); ++r)
      if (model.ControlRow(r) == now) {
        QAccessibleEvent event(area, QAccessible::Focus);
        event.setChild(r);
        QAccessible::updateAccessibility(&event);
      }
  announced = now;
  area->update();
}

// The model's row count may differ from the page, for instance when the list is short, so the
// smaller one holds.
int ArticleListView::PageRowCount() const { return std::min(model.Page(), model.ControlCount()); }

QString ArticleListView::SpokenRow(const ArticleNode* node) const {
  if (!node) return {};
  std::string text;
  FormatRow(*node, servers, text);
  // simplified() shrinks each run of whitespace to a single space, so the columns end up one space
  // apart and an empty column leaves no gap.
  return QString::fromStdString(text).replace('\t', "  ").simplified();
}

QString ArticleListView::PageRowText(int row) const { return SpokenRow(model.ControlRow(row)); }

QRect ArticleListView::PageRowRect(int row) const { return QRect(0, row * rowHeight, area->width(), rowHeight); }

bool ArticleListView::PageRowSelected(int row) const {
  const ArticleNode* node = model.ControlRow(row);
  // Selection is a flag on the article node itself, the same one PaintRows reads, so what is
  // spoken matches what is highlighted.
  return node && (node->art.flags & ART_SELECTED);
}

bool ArticleListView::PageRowCurrent(int row) const {
  const ArticleNode* node = model.ControlRow(row);
  return node && node == model.CurrentArticle();
}

void ArticleListView::RefreshRow(int row) { area->update(0, row * rowHeight, area->width(), rowHeight); }

// Column 0 starts at 2 and column i at stops[i - 1]; past the last stop, each further column
// starts 8 character widths on. A column is clipped where the next begins, and the last one runs
// on. With stops 30 and 100 and an offset of 20, column 1 is drawn at 10 and is 70 wide.
void ArticleListView::DrawColumns(QPainter& p, const QString& text, int y, int height, int subjectIndent) const {
  const int offset = horizontal->value();
  const QStringList columns = text.split('\t');
  int x = 2;
  for (int i = 0; i < columns.size(); ++i) {
    if (i > 0) x = i - 1 < static_cast<int>(stops.size()) ? stops[static_cast<std::size_t>(i - 1)] : x + 8 * charWidth;
    const int next = i < static_cast<int>(stops.size()) && i + 1 < columns.size()
                         ? stops[static_cast<std::size_t>(i)]
                         : 100000;
    // The subject column (the fifth) moves right by the row's depth in its thread.
    const int indent = i == 4 ? subjectIndent : 0;
    p.drawText(QRect(x - offset + indent, y, next - x - indent, height),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, columns[i]);
  }
}

void ArticleListView::PaintRows(QPainter& p) {
  const QPalette& pal = palette();
  p.fillRect(area->rect(), pal.base());
  p.setFont(font);
  const int rows = model.ControlCount();
  std::string text;
  int widest = extent;
  for (int r = 0; r < rows; ++r) {
    const ArticleNode* node = model.ControlRow(r);
    if (!node) continue;
    const QRect rect(0, r * rowHeight, area->width(), rowHeight);
    const bool selected = (node->art.flags & ART_SELECTED) != 0;
    if (selected) p.fillRect(rect, pal.highlight());
    p.setPen(selected ? pal.highlightedText().color() : pal.text().color());
    FormatRow(*node, servers, text);
    const QString row = QString::fromStdString(text);
    // Depth takes a position in the whole list, hence Top() + r. Each level indents by two
    // character widths, up to 20 levels: at 8 pixels, depth 3 moves the subject by 48 and depth 20
    // or more by 320.
    DrawColumns(p, row, rect.y(), rowHeight, std::min(model.Depth(model.Top() + r), 20) * 2 * charWidth);
    const int last = row.lastIndexOf('\t');
    // Estimates the row's full width from a late tab stop, the text of the last column and 40
    // spare character widths. With a stop at 500, text 200 wide and 8-pixel characters that is
    // 1020, which would raise the initial extent of 1000.
    if (last >= 0 && !stops.empty())
      widest = std::max(widest, stops[std::min<std::size_t>(4, stops.size() - 1)] +
                                    p.fontMetrics().horizontalAdvance(row.mid(last + 1)) + 40 * charWidth);
  }
  // The extent only grows, so the horizontal range does not jump back when wide rows scroll away.
  // The new range is set after painting, as it may itself ask for a repaint.
  if (widest > extent) {
    // The drawn text is wider than the list: its extent grows.
    extent = widest;
    QTimer::singleShot(0, this, [this] { horizontal->setRange(0, std::max(0, extent - area->width())); });
  }
}

void ArticleListView::PaintHeading(QPainter& p) {
  p.fillRect(header->rect(), palette().button());
  p.setPen(palette().buttonText().color());
  p.setFont(font);
  DrawColumns(p, QString::fromLatin1(kArticleListHeading), 0, header->height());
  p.setPen(palette().mid().color());
  p.drawLine(0, header->height() - 1, header->width(), header->height() - 1);
}

// Integer division rounds towards zero, so without the test a y of -5 would count as row 0 instead
// of being above the list.
int ArticleListView::RowAt(int y) const { return y < 0 ? -1 : y / rowHeight; }

void ArticleListView::Scroll(int code, int position) {
  model.ScrollList(code, position);
  Refresh();
}

bool ArticleListView::eventFilter(QObject* watched, QEvent* event) {
  // Only the area's events are handled here; true means the event is used up and the area never
  // sees it.
  if (watched != area) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::KeyPress:
      return Key(static_cast<QKeyEvent*>(event));
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
      Mouse(static_cast<QMouseEvent*>(event));
      return true;
    case QEvent::Wheel: {
      // A usual wheel notch is 120, which gives 3 lines. The model takes the steps one by one and
      // a single Refresh follows.
      const int steps = static_cast<QWheelEvent*>(event)->angleDelta().y() / 40;
      for (int i = 0; i < std::abs(steps); ++i) model.ScrollList(steps > 0 ? ArticleListModel::LineUp : ArticleListModel::LineDown);
      Refresh();
      return true;
    }
    default:
      return QWidget::eventFilter(watched, event);
  }
}

// Returns false for a key it does not use, so that Qt can offer it to the area and then to its
// parents.
bool ArticleListView::Key(QKeyEvent* e) {
  if (e->modifiers() & Qt::ShiftModifier) {
    // Shift with a movement key extends the selection, as in any list.
    const int page = model.Page(), all = model.ShownCount();
    int rows = 0;
    switch (e->key()) {
      case Qt::Key_Up: rows = -1; break;
      case Qt::Key_Down: rows = 1; break;
      case Qt::Key_PageUp: rows = -page; break;
      case Qt::Key_PageDown: rows = page; break;
      // Home and End ask for as many rows as the whole list has, which reaches either end from any
      // row.
      case Qt::Key_Home: rows = -all; break;
      case Qt::Key_End: rows = all; break;
      default: break;
    }
    // Zero means Shift was held with some other key, or the list is empty; the key is then treated
    // as if Shift were not down, so Shift+Enter still reads.
    if (rows) {
      model.ExtendSelection(rows);
      Refresh();
      model.UpdateStatus();
      Q_EMIT selectionChanged();
      return true;
    }
  }
  switch (e->key()) {
    case Qt::Key_PageUp: Scroll(ArticleListModel::PageUp); return true;
    case Qt::Key_PageDown: Scroll(ArticleListModel::PageDown); return true;
    case Qt::Key_Home: Scroll(ArticleListModel::ToTop); return true;
    case Qt::Key_End: Scroll(ArticleListModel::ToBottom); return true;
    case Qt::Key_Up: Scroll(ArticleListModel::LineUp); return true;
    case Qt::Key_Down: Scroll(ArticleListModel::LineDown); return true;
    case Qt::Key_Delete: Q_EMIT deleteRequested(); return true;
    case Qt::Key_Escape: Q_EMIT escapeRequested(); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: Q_EMIT readRequested(); return true;
    case Qt::Key_Menu:
      // There is no pointer position for the Menu key, so the menu opens one row height in from
      // the area's corner.
      Q_EMIT contextMenuRequested(area->mapToGlobal(QPoint(rowHeight, rowHeight)));
      return true;
    default: return false;
  }
}

// A left press selects, moving with the button held drags the selection, and the release ends it.
// The status line is updated and the final selection announced only at the release, not at each
// move.
void ArticleListView::Mouse(QMouseEvent* e) {
  const int row = RowAt(static_cast<int>(e->position().y()));
  const int rows = std::min(model.Page(), model.ControlCount());
  switch (e->type()) {
    case QEvent::MouseButtonPress:
      area->setFocus();
      if (e->button() == Qt::LeftButton) {
        if (row < 0 || row >= rows) return;  // below the last row: nothing changes
        model.LeftButtonDown(row, (e->modifiers() & Qt::ControlModifier) != 0,
                             (e->modifiers() & Qt::ShiftModifier) != 0);
        Refresh();
        Q_EMIT selectionChanged();
      } else if (e->button() == Qt::RightButton) {
        // The row under the pointer, counted from a third of a row above it: (y + h/3) / h.
        const int y = static_cast<int>(e->position().y());
        // With 18-pixel rows, y = 12 gives (12 + 6) / 18 = 1, where RowAt would give 0.
        model.RightButtonDown((y + rowHeight / 3) / rowHeight);
        Refresh();
        Q_EMIT selectionChanged();
        Q_EMIT contextMenuRequested(e->globalPosition().toPoint());
      }
      return;
    case QEvent::MouseButtonDblClick:
      // The press that came before has already selected the row, so only the request to read is
      // left.
      if (e->button() == Qt::LeftButton && row >= 0 && row < rows) Q_EMIT readRequested();
      return;
    case QEvent::MouseMove:
      if (!(e->buttons() & Qt::LeftButton)) return;
      // Outside the rows the timer takes over, because a pointer held still sends no more moves.
      // With 22 rows of 16 pixels, a y of 352 or more scrolls down and a negative one up.
      dragDirection = e->position().y() < 0 ? -1 : (e->position().y() >= rows * rowHeight ? 1 : 0);
      if (dragDirection && !drag->isActive()) drag->start();
      // Back inside the rows, row is within the page and can go straight to the model.
      if (!dragDirection) {
        drag->stop();
        model.DragTo(row);
        Refresh();
      }
      return;
    case QEvent::MouseButtonRelease:
      drag->stop();
      dragDirection = 0;
      model.UpdateStatus();
      Q_EMIT selectionChanged();
      return;
    default:
      return;
  }
}

// Runs every 60 ms while the pointer is held outside the rows, and stops the timer itself if the
// direction has gone back to 0.
void ArticleListView::DragTick() {
  if (!dragDirection) return drag->stop();
  model.DragScroll(dragDirection);
  Refresh();
}

}  // namespace ui
