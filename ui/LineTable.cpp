/*
 * Shows tab-separated lines as table columns without storing them: the model calls back for the
 * row count and for the line behind each cell, and the list view mirrors its selection with an
 * optional RowSelection kept elsewhere. When the lines change, the list's Refresh() must be
 * called, since Qt is told the old row count until then. Selection flows both ways, and a flag
 * stops updates made by the program from being written back.
 */
#include "ui/LineTable.h"

#include <QFontMetricsF>
#include <algorithm>
#include <QHeaderView>
#include <QItemSelection>
#include <QKeyEvent>

#include "servers/RowSelection.h"

namespace ui {

LineTableModel::LineTableModel(QStringList titles, std::function<int()> rows, std::function<std::string(int)> line,
                               QObject* parent)
    : QAbstractTableModel(parent), titles(std::move(titles)), rows(std::move(rows)), line(std::move(line)) {
  // The parameter of the same name has been moved from, so the member must be called through this.
  shownRows = this->rows();
}

// The count the view was given: it changes only with Refresh().
int LineTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shownRows; }
int LineTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : titles.size(); }

QVariant LineTableModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role != Qt::ToolTipRole) return {};
  // Checked against the live count, not shownRows, because the lines may have shrunk since the
  // last Refresh().
  if (!index.isValid() || index.row() >= rows()) return {};
  const std::string text = line(index.row());
  // The column-th tab-separated field; the last column takes the rest.
  std::size_t from = 0;
  // With the text a, tab, b, tab, c in three columns, column 1 starts at offset 2 and ends before
  // the tab at 3, giving b. A line with too few tabs gives empty text for the missing columns.
  for (int c = 0; c < index.column(); ++c) {
    from = text.find('\t', from);
    if (from == std::string::npos) return QString();
    ++from;
  }
  std::size_t to = index.column() + 1 == columnCount() ? std::string::npos : text.find('\t', from);
  QString field = QString::fromStdString(text.substr(from, to == std::string::npos ? std::string::npos : to - from));
  // Returning no value keeps a blank tooltip from popping up.
  if (role == Qt::ToolTipRole && field.trimmed().isEmpty()) return {};
  return role == Qt::DisplayRole ? field : field.trimmed();
}

QVariant LineTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < titles.size())
    return titles[section];
  return {};
}

void LineTableModel::Refresh() {
  // The same number of lines: shown again in place, the view keeps its
  // scroll position and current line.
  const int now = rows();
  // An empty table has no last cell to name in dataChanged, so it takes the reset below.
  if (now == shownRows && now > 0) {
    Q_EMIT dataChanged(index(0, 0), index(now - 1, columnCount() - 1));
    return;
  }
  beginResetModel();
  shownRows = now;
  endResetModel();
}

LineList::LineList(const QString& name, LineTableModel* model, RowSelection* selection, QWidget* parent)
    : QTreeView(parent), lines(model), selection(selection) {
  setObjectName(name);
  setAccessibleName(name);
  setModel(model);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(selection ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTextElideMode(Qt::ElideRight);
  header()->setStretchLastSection(true);
  header()->setSectionsMovable(false);
  // setModel() installs a new selection model, so this connection has to come after it.
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { TakeSelection(); });
  // Lines that start with a tab leave their first column empty: not shown.
  if (model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString().isEmpty()) setColumnHidden(0, true);
}

void LineList::SetTabStops(const std::vector<int>& stops, double unit) {
  int previous = 0;
  const QFontMetrics heading(header()->font());
  // Stops are absolute positions, so widths are differences: stops 20 and 50 with a unit of 2 give
  // 40 and 60 pixels. The last column is left out because it stretches.
  for (std::size_t i = 0; i < stops.size() && static_cast<int>(i) + 1 < lines->columnCount(); ++i) {
    const int column = static_cast<int>(i);
    const int fromStops = static_cast<int>((stops[i] - previous) * unit + 0.5);
    // A column is never narrower than its heading.
    const QString title = lines->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    const int fromTitle = title.isEmpty() ? 0 : heading.horizontalAdvance(title) + 2 * heading.averageCharWidth();
    setColumnWidth(column, std::max(fromStops, fromTitle));
    previous = stops[i];
  }
}

void LineList::TakeSelection() {
  // While showing is set, the change comes from the program and not the user, so the stored
  // selection must not be rewritten from it.
  if (showing || !selection) return;
  selection->ClearSelection();
  for (const QModelIndex& index : selectionModel()->selectedRows()) selection->Select(index.row(), true);
}

void LineList::ShowSelection() {
  if (!selection) return;
  showing = true;
  QItemSelection rows;
  const int last = lines->columnCount() - 1;
  // Runs of consecutive rows make one range each.
  const std::vector<int> chosen = selection->SelectedRows();
  // Rows 2, 3, 4 and 7 become the ranges 2 to 4 and 7 to 7.
  for (std::size_t i = 0; i < chosen.size();) {
    std::size_t j = i;
    while (j + 1 < chosen.size() && chosen[j + 1] == chosen[j] + 1) ++j;
    rows.select(lines->index(chosen[i], 0), lines->index(chosen[j], last));
    i = j + 1;
  }
  selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
  // NoUpdate moves the current line without disturbing the selection just made.
  if (!chosen.empty())
    selectionModel()->setCurrentIndex(lines->index(chosen.back(), 0), QItemSelectionModel::NoUpdate);
  showing = false;
}

void LineList::Refresh() {
  // A reset can drop the view's selection; the flag keeps that from clearing the stored one, which
  // ShowSelection() then puts back.
  showing = true;
  lines->Refresh();
  showing = false;
  ShowSelection();
}

void LineList::SetKeyCommands(std::function<void()> onEnter, std::function<void()> onDelete) {
  enter = std::move(onEnter);
  remove = std::move(onDelete);
  // Each call adds a connection, so calling this twice would make one double-click run enter
  // twice.
  connect(this, &QAbstractItemView::doubleClicked, this, [this] {
    if (enter) enter();
  });
}

void LineList::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // A handled key stops here, so Enter does not also reach a dialog's default button. Without a
  // command the tree view gets the key.
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && enter) return enter();
  if (key == Qt::Key_Delete && remove) return remove();
  QTreeView::keyPressEvent(event);
}

double DialogUnitX(const QWidget& widget) {
  // If the 52 letters measure 364 pixels, a letter averages 7 and the unit is a quarter of that,
  // 1.75.
  const QFontMetricsF m(widget.font());
  // Windows measures the average width of the 52 letters.
  return m.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0 / 4.0;
}

double DigitWidth(const QWidget& widget) { return QFontMetricsF(widget.font()).horizontalAdvance(QLatin1Char('0')); }

}  // namespace ui
