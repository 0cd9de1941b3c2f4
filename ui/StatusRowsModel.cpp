/*
 * Keeps a filtered copy of the keeper's rows for Qt views: `shown` holds the keeper indices in use
 * and `cells` the split texts at the same positions, so the two must grow and shrink together. A
 * rowsReset signal rebuilds both, while rowChanged updates, inserts or removes a single row with
 * the matching Qt notification. Painting reads the cached cells, so the keeper makes its texts
 * when a row or the view changes, not at each repaint.
 */
#include "ui/StatusRowsModel.h"

#include <algorithm>

#include "comm/NntpStatus.h"

namespace ui {
namespace {

QStringList Split(const std::string& text) {
  // Empty fields are kept, so "5\t\tabc" gives three fields and the later columns stay in place.
  QStringList fields = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).split('\t');
  for (QString& f : fields) f = f.trimmed();
  return fields;
}

}  // namespace

StatusRowsModel::StatusRowsModel(NNTPStatus& k, QObject* parent) : QAbstractTableModel(parent), keeper(k) {
  // When the keeper is showing the log, the table starts as View 1.
  view = keeper.CurrentView() == NNTPStatus::View2 ? 2 : 1;
  header = Split(view == 2 ? NNTPStatus::View2Header() : NNTPStatus::View1Header());
  connect(&keeper, &NNTPStatus::rowsReset, this, &StatusRowsModel::Rebuild);
  connect(&keeper, &NNTPStatus::rowChanged, this, &StatusRowsModel::KeeperRowChanged);
  Rebuild();
}

void StatusRowsModel::SetView(int v) {
  if ((v != 1 && v != 2) || v == view) return;
  beginResetModel();
  view = v;
  header = Split(view == 2 ? NNTPStatus::View2Header() : NNTPStatus::View1Header());
  // A change of view keeps the same rows and remakes their texts. It is still a full reset,
  // because the new header may have another number of columns.
  for (std::size_t i = 0; i < shown.size(); ++i) cells[i] = Cells(shown[i]);
  endResetModel();
}

bool StatusRowsModel::InUse(int keeperIndex) const {
  const auto& rows = keeper.Rows();
  // A slot with number -1 is free and is not shown. The range is tested first, so an index past
  // the end counts as not in use instead of being read.
  return keeperIndex >= 0 && keeperIndex < static_cast<int>(rows.size()) && rows[keeperIndex].number != -1;
}

QStringList StatusRowsModel::Cells(int keeperIndex) const {
  // Drawing a row raises its maxima, as the keeper's own views do.
  return Split(view == 2 ? keeper.View2Text(keeperIndex) : keeper.View1Text(keeperIndex));
}

void StatusRowsModel::Rebuild() {
  beginResetModel();
  shown.clear();
  cells.clear();
  for (int i = 0; i < static_cast<int>(keeper.Rows().size()); ++i) {
    if (!InUse(i)) continue;
    shown.push_back(i);
    cells.push_back(Cells(i));
  }
  endResetModel();
}

int StatusRowsModel::KeeperIndex(int row) const {
  return row >= 0 && row < static_cast<int>(shown.size()) ? shown[row] : -1;
}

int StatusRowsModel::RowOf(int keeperIndex) const {
  // The binary search relies on `shown` being ascending: Rebuild fills it in index order and
  // KeeperRowChanged inserts at the sorted place.
  auto at = std::lower_bound(shown.begin(), shown.end(), keeperIndex);
  return at != shown.end() && *at == keeperIndex ? static_cast<int>(at - shown.begin()) : -1;
}

void StatusRowsModel::KeeperRowChanged(int keeperIndex) {
  const bool use = InUse(keeperIndex);
  // One search gives both the place and whether the row is there: with `shown` as 0, 2, 5, index 2
  // is found at row 1, while index 3 is missing and would go in at row 2.
  auto at = std::lower_bound(shown.begin(), shown.end(), keeperIndex);
  const int row = static_cast<int>(at - shown.begin());
  const bool listed = at != shown.end() && *at == keeperIndex;
  if (use && listed) {
    cells[row] = Cells(keeperIndex);
    Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
  } else if (use) {
    beginInsertRows(QModelIndex(), row, row);
    shown.insert(at, keeperIndex);
    cells.insert(cells.begin() + row, Cells(keeperIndex));
    endInsertRows();
  } else if (listed) {
    beginRemoveRows(QModelIndex(), row, row);
    shown.erase(at);
    cells.erase(cells.begin() + row);
    endRemoveRows();
  }
}

int StatusRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(shown.size());
}

int StatusRowsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(header.size());
}

QVariant StatusRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(cells.size())) return {};
  const QStringList& row = cells[index.row()];
  // A row text may have fewer fields than the header; the columns left over are blank.
  const QString text = index.column() < row.size() ? row[index.column()] : QString();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return text;
    case Qt::TextAlignmentRole: {
      // Figures line up on the right; the channel, state and names on the left.
      const bool words = index.column() == 0 || index.column() == columnCount() - 1 || (view == 1 && index.column() == 1);
      return QVariant::fromValue(Qt::Alignment((words ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter));
    }
    default: return {};
  }
}

QVariant StatusRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= header.size()) return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return header[section];
  return {};
}

}  // namespace ui
