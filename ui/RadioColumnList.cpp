/*
 * Shows a RadioColumnList as a Qt list box with radio images in columns and tabbed text. The view
 * owns the list, while the model, the delegate and the geometry only refer to it; mouse presses
 * and keys are handed to the list, which decides what they change. Its changed callback then
 * refreshes the row and emits ColumnChanged. The list's places are units, which
 * RadioColumnGeometry turns into pixels for drawing and back into units for hit tests. The
 * callback reports one row at a time, so Reload has to follow when rows are added or removed.
 */
#include "ui/RadioColumnList.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

#include <algorithm>

#include "ui/TabStopDelegate.h"

namespace ui {
namespace {

constexpr double kClassicAverageWidth = 6.0;  // the 8-point dialog font the places are given in
constexpr int kNarrowestColumn = 25;          // units between the closest columns, less a margin

// Style options can come without a widget; the application's style then stands in.
QStyle* StyleOf(const QWidget* widget) { return widget ? widget->style() : QApplication::style(); }

}  // namespace

// ---------------------------------------------------------------- geometry

RadioColumnGeometry::RadioColumnGeometry(const QWidget* widget, const RadioColumnList& list) : list(list) {
  QStyle* style = StyleOf(widget);
  imageWidth = style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, widget);
  imageHeight = style->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, widget);
  const QFontMetrics metrics = widget ? widget->fontMetrics() : QFontMetrics(QApplication::font());
  // The largest of three demands wins: no shrinking, the growth of the font, and room for the
  // radio image in the narrowest column. An average width of 9 and an image of 16 pixels give 9 /
  // 6 = 1.5 and 20 / 25 = 0.8, so the scale is 1.5 and 40 units become 60 pixels.
  scale = std::max({1.0, metrics.averageCharWidth() / kClassicAverageWidth,
                    (imageWidth + 4.0) / kNarrowestColumn});
}

std::vector<int> RadioColumnGeometry::TabStopPixels() const {
  std::vector<int> stops;
  for (int stop : list.TabStops()) stops.push_back(Pixels(stop));
  return stops;
}

// ---------------------------------------------------------------- items

RadioColumnItemModel::RadioColumnItemModel(RadioColumnList& list, QObject* parent)
    : QAbstractListModel(parent), list(list) {}

int RadioColumnItemModel::rowCount(const QModelIndex& parent) const {
  // Qt asks for the children of rows too; a flat list has to answer 0 for them.
  return parent.isValid() ? 0 : list.RowCount();
}

QVariant RadioColumnItemModel::data(const QModelIndex& index, int role) const {
  // The list can shrink before Reset runs, so an index may still point past its end.
  if (!index.isValid() || index.row() >= list.RowCount()) return {};
  switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(list.RowAt(index.row()).text);
    case Qt::AccessibleTextRole: return QString::fromStdString(list.AccessibleText(index.row()));
    case Qt::ToolTipRole: {
      // The tooltip names the chosen column; a negative column means none is chosen, and no
      // tooltip appears.
      const int column = list.GetSelected(index.row());
      return column >= 0 ? QString::fromStdString(list.ColumnName(column)) : QVariant();
    }
  }
  return {};
}

Qt::ItemFlags RadioColumnItemModel::flags(const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= list.RowCount()) return Qt::NoItemFlags;
  const RadioColumnList::Row& r = list.RowAt(index.row());
  if (!r.mask) return Qt::ItemIsEnabled;  // a heading is never selected
  // Qt needs both flags before it selects an item, so a disabled row cannot be selected although
  // it keeps the selectable flag.
  return r.enabled ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsSelectable;
}

void RadioColumnItemModel::RowChanged(int row) {
  const QModelIndex i = index(row);
  Q_EMIT dataChanged(i, i);
}

void RadioColumnItemModel::Reset() {
  // Nothing stands between the two calls because the list has already changed by now. The views
  // drop their current index and selection, which is why Reload sets a current row again.
  beginResetModel();
  endResetModel();
}

// ---------------------------------------------------------------- delegate

RadioColumnDelegate::RadioColumnDelegate(const RadioColumnList& list, QObject* parent)
    : QStyledItemDelegate(parent), list(list) {}

QSize RadioColumnDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const RadioColumnGeometry g(option.widget, list);
  const int text = option.fontMetrics.height() + 2;
  const QString shown = index.data(Qt::DisplayRole).toString();
  const int start = index.row() < list.RowCount() && list.RowAt(index.row()).mask ? g.Pixels(list.TextStart()) : 0;
  const int width = start + TabbedTextWidth(option.fontMetrics, shown, g.TabStopPixels()) + 8;
  // The taller of text and image decides: a font height of 15 gives 17, an image of 13 gives 16,
  // so the row is 17 high.
  return QSize(width, std::max(text, g.ImageHeight() + 3));
}

// Paints in layers: the selection panel, the radios, the text and last the focus frame around the
// whole row. A row looks enabled only when both the view and the row itself are.
void RadioColumnDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (index.row() >= list.RowCount()) return;
  const RadioColumnList::Row& row = list.RowAt(index.row());
  const QWidget* widget = option.widget;
  QStyle* style = StyleOf(widget);
  const RadioColumnGeometry g(widget, list);
  const bool enabled = (option.state & QStyle::State_Enabled) && row.enabled;
  // A row without a mask is a heading: it has no radios, and its text starts at the left edge.
  const int textStart = row.mask ? g.Pixels(list.TextStart()) : 0;

  // The text part takes the style's selection; the radio area stays plain.
  QStyleOptionViewItem panel = option;
  panel.rect.setLeft(option.rect.left() + textStart);
  // The focus frame is drawn separately at the end, so the style must not mark the focus on the
  // text part alone.
  panel.state &= ~QStyle::State_HasFocus;
  if (!enabled) panel.state &= ~QStyle::State_Enabled;
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);

  for (int column = 0; row.mask && column < list.ColumnCount(); ++column) {
    if (!list.HasColumn(index.row(), column)) continue;
    QStyleOptionButton radio;
    radio.initFrom(widget);
    // The same formula as in ColumnRect, and the two have to agree. In a row 20 high, an image 13
    // high starts (20 - 13) / 2 = 3 pixels down; in a row lower than the image it starts at the
    // top.
    radio.rect = QRect(option.rect.left() + 1 + g.Pixels(list.ColumnOffset(column)),
                       option.rect.top() + std::max(0, (option.rect.height() - g.ImageHeight()) / 2), g.ImageWidth(),
                       g.ImageHeight());
    // Assigned, not added, so that focus or hover flags that initFrom took from the list box do
    // not show on each radio.
    radio.state = (column == row.selected ? QStyle::State_On : QStyle::State_Off);
    if (enabled) radio.state |= QStyle::State_Enabled;
    else radio.palette.setCurrentColorGroup(QPalette::Disabled);
    style->drawPrimitive(QStyle::PE_IndicatorRadioButton, &radio, painter, widget);
  }

  painter->save();
  const QPalette::ColorGroup group = !enabled ? QPalette::Disabled
                                     : (option.state & QStyle::State_Active) ? QPalette::Active
                                                                             : QPalette::Inactive;
  const bool selected = enabled && row.mask && (option.state & QStyle::State_Selected);
  painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
  painter->setFont(option.font);
  const QRect textRect(option.rect.left() + textStart + 2, option.rect.top(), option.rect.width() - textStart - 2,
                       option.rect.height());
  DrawTabbedText(*painter, textRect, QString::fromStdString(row.text), g.TabStopPixels());
  painter->restore();

  if (row.mask && (option.state & QStyle::State_HasFocus)) {
    QStyleOptionFocusRect focus;
    focus.initFrom(widget);
    focus.rect = option.rect;
    focus.backgroundColor = option.palette.color(QPalette::Base);
    style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
  }
}

// ---------------------------------------------------------------- view

RadioColumnListView::RadioColumnListView(QWidget* parent) : QListView(parent) {
  items = new RadioColumnItemModel(list, this);
  setModel(items);
  setItemDelegate(new RadioColumnDelegate(list, this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  // The height in sizeHint comes from the font and the style, not from the row, so one measured
  // height fits the whole list.
  setUniformItemSizes(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The model hears of the change before the signal goes out, and the signal carries the column as
  // it stands after the change.
  list.changed = [this](int row) {
    items->RowChanged(row);
    Q_EMIT ColumnChanged(row, list.GetSelected(row));
  };
}

void RadioColumnListView::Reload() {
  items->Reset();
  if (list.RowCount() > 0) {
    // The keys act on the current row, so the first row with radios is made current. With headings
    // alone there is none, and keyPressEvent passes -1 to the list.
    for (int row = 0; row < list.RowCount(); ++row) {
      if (list.RowAt(row).mask) {
        setCurrentIndex(items->index(row));
        break;
      }
    }
  }
}

QRect RadioColumnListView::ColumnRect(int row, int column) const {
  const RadioColumnGeometry g(this, list);
  const QRect r = visualRect(items->index(row));
  return QRect(r.left() + 1 + g.Pixels(list.ColumnOffset(column)),
               r.top() + std::max(0, (r.height() - g.ImageHeight()) / 2), g.ImageWidth(), g.ImageHeight());
}

// Translates the position into the list's units, rounding down: 61 pixels at a scale of 1.5 are 40
// units. False below the last row or when the list ignores the press. With onlyOnColumn, a press
// beside the radios returns true without reaching PressAt, so it changes no choice.
bool RadioColumnListView::Press(QMouseEvent* event, bool onlyOnColumn) {
  const QModelIndex index = indexAt(event->position().toPoint());
  if (!index.isValid()) return false;
  const RadioColumnGeometry g(this, list);
  const int x = g.Units(event->position().toPoint().x() - visualRect(index).left());
  const int imageUnits = g.Units(g.ImageWidth());
  if (onlyOnColumn && list.HitColumn(index.row(), x, imageUnits) < 0) return true;
  return list.PressAt(index.row(), x, imageUnits, isEnabled()) != RadioColumnList::Press::Ignored;
}

void RadioColumnListView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QListView::mousePressEvent(event);
  // Taken before the press is judged, so that even an ignored click brings the focus here.
  setFocus(Qt::MouseFocusReason);
  if (Press(event, false)) QListView::mousePressEvent(event);
}

// Qt delivers the second press of a quick pair as a double click; without this, quick clicks on
// radios would lose every other press.
void RadioColumnListView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && Press(event, true)) QListView::mouseDoubleClickEvent(event);
}

void RadioColumnListView::keyPressEvent(QKeyEvent* event) {
  const int row = currentIndex().isValid() ? currentIndex().row() : -1;
  // On a read-only list, or with a modifier held, these keys keep their usual QListView meaning.
  if (!list.ReadOnly() && event->modifiers() == Qt::NoModifier) {
    switch (event->key()) {
      case Qt::Key_Space:
        list.SpaceOn(row, isEnabled());
        return;
      case Qt::Key_Left:
      case Qt::Key_Right:
        list.StepColumn(row, event->key() == Qt::Key_Right ? 1 : -1, isEnabled());
        return;
    }
  }
  QListView::keyPressEvent(event);
}

void RadioColumnListView::changeEvent(QEvent* event) {
  // Row heights and column places follow the font and the style.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) scheduleDelayedItemsLayout();
  QListView::changeEvent(event);
}

}  // namespace ui
