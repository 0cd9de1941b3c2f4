#pragma once
#include <QAbstractTableModel>
#include <QStringList>
#include <QTreeView>

#include <functional>
#include <string>
#include <vector>

class RowSelection;

namespace ui {

// The lines of a list model shown as columns split at their tabs. Nothing is
// copied: each shown cell asks the model for its line.
class LineTableModel : public QAbstractTableModel {
public:
  LineTableModel(QStringList titles, std::function<int()> rows, std::function<std::string(int)> line,
                 QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // The lines changed: shows them again.
  void Refresh();

private:
  QStringList titles;
  int shownRows = 0;  // the count the view was last given
  std::function<int()> rows;
  std::function<std::string(int)> line;
};

// A list of such lines, named for screen readers. With a RowSelection it
// selects many lines and keeps its selection there; without, it only shows.
class LineList : public QTreeView {
public:
  LineList(const QString& name, LineTableModel* lines, RowSelection* selection, QWidget* parent = nullptr);
  LineTableModel* Lines() const { return lines; }
  // Column widths from the tab stops, in units of `unit` pixels.
  void SetTabStops(const std::vector<int>& stops, double unit);
  // The lines changed: shows them and the model's selection again.
  void Refresh();
  // Puts the model's selection (and the current line) into the view.
  void ShowSelection();
  // What Enter (and a double-click) and Delete do on the list.
  void SetKeyCommands(std::function<void()> enter, std::function<void()> remove);

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  void TakeSelection();

  LineTableModel* lines;
  RowSelection* selection;
  bool showing = false;
  std::function<void()> enter;
  std::function<void()> remove;
};

// The width of a dialog unit across and of the digit 0 in the widget's font.
double DialogUnitX(const QWidget& widget);
double DigitWidth(const QWidget& widget);

}  // namespace ui
