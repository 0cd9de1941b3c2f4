/*
 * Measures and draws text with tabs, both for list rows and for the heading above them. LayOut
 * walks the text piece by piece and gives each piece its x; measuring passes it an empty draw
 * function and painting a real one, so widths and drawn columns come from the same sums. The
 * delegate lets the style paint the row without its text and then draws the text itself. The
 * heading has its own stops, which must equal the delegate's for the columns to line up.
 */
#include "ui/TabStopDelegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

namespace ui {
namespace {

constexpr int kMargin = 2;  // pixels before the first column

// The x of the next stop after `x`.
int NextStop(int x, const std::vector<int>& stops, int defaultTab) {
  // The stops must ascend, as the first one beyond x is taken. With stops 40 and 90, x = 40 moves
  // on to 90, so a tab always advances.
  for (int stop : stops)
    if (stop > x) return stop;
  // Avoids a division by zero when the font reports no average width, and still moves on by a
  // pixel.
  if (defaultTab <= 0) return x + 1;
  // With a default tab of 48, x = 100 gives (100 / 48 + 1) * 48 = 144.
  return (x / defaultTab + 1) * defaultTab;
}

template <typename Draw>
int LayOut(const QFontMetrics& metrics, const QString& text, const std::vector<int>& stops, Draw draw) {
  const int defaultTab = 8 * metrics.averageCharWidth();
  int x = 0;
  qsizetype from = 0;
  for (;;) {
    const qsizetype tab = text.indexOf('\t', from);
    const QString piece = text.mid(from, tab < 0 ? -1 : tab - from);
    draw(x, piece);
    x += metrics.horizontalAdvance(piece);
    // The last piece has no tab after it, so the width ends with its text. A text that ends in a
    // tab gets one more, empty piece, and its width reaches the stop.
    if (tab < 0) return x;
    x = NextStop(x, stops, defaultTab);
    from = tab + 1;
  }
}

}  // namespace

std::vector<int> TabStopsInDigits(const QFont& font, const std::vector<int>& multiples) {
  const int w = QFontMetrics(font).horizontalAdvance('0');
  std::vector<int> stops;
  for (int m : multiples) stops.push_back(m * w);
  return stops;
}

std::vector<int> TabStopsInDialogUnits(const QFont& font, const std::vector<int>& units) {
  const int average = QFontMetrics(font).averageCharWidth();
  std::vector<int> stops;
  // Multiplying first keeps the precision: 10 units at an average of 7 give 70 / 4 = 17, while 7 /
  // 4 taken first would give 10.
  for (int u : units) stops.push_back(u * average / 4);
  return stops;
}

int TabbedTextWidth(const QFontMetrics& metrics, const QString& text, const std::vector<int>& stops) {
  return LayOut(metrics, text, stops, [](int, const QString&) {});
}

int DrawTabbedText(QPainter& painter, const QRect& rect, const QString& text, const std::vector<int>& stops) {
  const QFontMetrics metrics = painter.fontMetrics();
  return LayOut(metrics, text, stops, [&](int x, const QString& piece) {
    if (piece.isEmpty()) return;
    painter.drawText(QRect(rect.left() + x, rect.top(), rect.width() - x, rect.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, piece);
  });
}

void TabStopDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const QString text = opt.text;
  // Without this the style would draw the text too, beneath the tabbed one.
  opt.text.clear();
  const QWidget* widget = opt.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
  const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
  painter->save();
  painter->setFont(opt.font);
  // Disabled is tested first, so a disabled item in an active window still gets the disabled
  // colour.
  const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                     : (opt.state & QStyle::State_Active)  ? QPalette::Active
                                                                           : QPalette::Inactive;
  painter->setPen(opt.palette.color(group, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText
                                                                                 : QPalette::Text));
  DrawTabbedText(*painter, textRect.adjusted(kMargin, 0, 0, 0), text, stops);
  painter->restore();
}

QSize TabStopDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const int width = TabbedTextWidth(QFontMetrics(opt.font), opt.text, stops) + 2 * kMargin + 8;
  size.setWidth(std::max(size.width(), width));
  return size;
}

TabStopHeading::TabStopHeading(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TabStopHeading::SetText(const QString& t) {
  text = t;
  // Tabs and repeated spaces shrink to one space, so "Id\t\tName" is announced as "Id Name".
  setAccessibleName(QString(t).replace('\t', ' ').simplified());
  updateGeometry();
  update();
}

void TabStopHeading::SetTabStops(std::vector<int> pixels) {
  stops = std::move(pixels);
  update();
}

void TabStopHeading::SetOffset(int pixels) {
  offset = pixels;
  update();
}

QSize TabStopHeading::sizeHint() const {
  const QFontMetrics metrics = fontMetrics();
  const int lines = static_cast<int>(text.count('\n')) + 1;
  return QSize(TabbedTextWidth(metrics, text, stops), lines * metrics.height() + 2);
}

void TabStopHeading::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  const QFontMetrics metrics = fontMetrics();
  int y = 1;
  for (const QString& line : text.split('\n')) {
    // An offset of 30 starts the line at 2 - 30 = -28 and makes it 30 wider, so the columns slide
    // left while the right end still reaches the widget's edge.
    DrawTabbedText(painter, QRect(kMargin - offset, y, width() + offset, metrics.height()), line, stops);
    y += metrics.height();
  }
}

}  // namespace ui
