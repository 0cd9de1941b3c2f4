#pragma once
#include <QStyledItemDelegate>
#include <QWidget>

#include <vector>

class QFont;

namespace ui {

// Tab stops in pixels from the units the lists are specified in.
// Multiples of the width of the digit "0" of `font`.
std::vector<int> TabStopsInDigits(const QFont& font, const std::vector<int>& multiples);
// Dialog units: a quarter of the font's average character width each.
std::vector<int> TabStopsInDialogUnits(const QFont& font, const std::vector<int>& units);

// Draws `text` in `rect` with each tab moving to the next stop (past the
// last stop, to the next multiple of eight average characters). Returns the
// width the text needed.
int DrawTabbedText(QPainter& painter, const QRect& rect, const QString& text, const std::vector<int>& stops);
int TabbedTextWidth(const QFontMetrics& metrics, const QString& text, const std::vector<int>& stops);

// Draws a list's rows (their display text) in tab-stop columns, with the
// style's selection and focus and the palette's colours.
class TabStopDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  explicit TabStopDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
  void SetTabStops(std::vector<int> pixels) { stops = std::move(pixels); }
  const std::vector<int>& TabStops() const { return stops; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
  std::vector<int> stops;
};

// A column heading drawn with the same stops above such a list, shifted
// left by the list's horizontal scroll (SetOffset).
class TabStopHeading : public QWidget {
  Q_OBJECT
public:
  explicit TabStopHeading(QWidget* parent = nullptr);
  void SetText(const QString& text);
  const QString& Text() const { return text; }
  void SetTabStops(std::vector<int> pixels);
  void SetOffset(int pixels);
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QString text;
  std::vector<int> stops;
  int offset = 0;
};

}  // namespace ui
