#pragma once
#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

#include "foundation/RadioColumnList.h"

namespace ui {

// The list's places are pixels of the classic 8-point dialog font; they
// grow with the font in use and leave room for the style's radio image.
class RadioColumnGeometry {
public:
  RadioColumnGeometry(const QWidget* widget, const RadioColumnList& list);
  double Scale() const { return scale; }
  int ImageWidth() const { return imageWidth; }
  int ImageHeight() const { return imageHeight; }
  int Pixels(int units) const { return static_cast<int>(units * scale + 0.5); }
  int Units(int pixels) const { return static_cast<int>(pixels / scale); }
  std::vector<int> TabStopPixels() const;

private:
  const RadioColumnList& list;
  double scale = 1.0;
  int imageWidth = 13;
  int imageHeight = 13;
};

// The rows of a RadioColumnList for a view: the text (tabs included) and,
// for screen readers, the text with the chosen column.
class RadioColumnItemModel : public QAbstractListModel {
  Q_OBJECT
public:
  RadioColumnItemModel(RadioColumnList& list, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  void RowChanged(int row);
  void Reset();

private:
  RadioColumnList& list;
};

// Draws a row: the style's radio indicator for each column the row has
// (chosen, enabled or not), then the text at the tab stops.
class RadioColumnDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  RadioColumnDelegate(const RadioColumnList& list, QObject* parent = nullptr);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
  const RadioColumnList& list;
};

// The list box: clicks on a radio choose its column, Space steps through
// the style's cycle, Left and Right move to the neighbouring column.
class RadioColumnListView : public QListView {
  Q_OBJECT
public:
  explicit RadioColumnListView(QWidget* parent = nullptr);
  RadioColumnList& List() { return list; }
  // After the owner changed the rows.
  void Reload();
  // The radio's rectangle of a row's column, in viewport coordinates.
  QRect ColumnRect(int row, int column) const;

Q_SIGNALS:
  void ColumnChanged(int row, int column);

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  // The press as the list rules it: true when the view's own press follows.
  bool Press(QMouseEvent* event, bool onlyOnColumn);

  RadioColumnList list;
  RadioColumnItemModel* items;
};

}  // namespace ui
