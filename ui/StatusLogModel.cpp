/*
 * Presents the keeper's log lines to Qt views without copying them. A change in the log arrives as
 * one signal before and one after it, which become the begin and end calls Qt needs around a
 * change of rows. The keeper must therefore alter its lines between the two signals, or the views'
 * row counts go wrong.
 */
#include "ui/StatusLogModel.h"

#include "comm/NntpStatus.h"

namespace ui {

StatusLogModel::StatusLogModel(NNTPStatus& k, QObject* parent) : QAbstractListModel(parent), keeper(k) {
  connect(&keeper, &NNTPStatus::logAboutToAppend, this, [this](int i) { beginInsertRows(QModelIndex(), i, i); });
  connect(&keeper, &NNTPStatus::logAppended, this, [this](int) { endInsertRows(); });
  // The oldest lines are at the top, so dropping 3 removes rows 0 to 2. The count must be at least
  // 1, since 0 would give the range 0 to -1.
  connect(&keeper, &NNTPStatus::logAboutToDropOldest, this,
          [this](int count) { beginRemoveRows(QModelIndex(), 0, count - 1); });
  connect(&keeper, &NNTPStatus::logDroppedOldest, this, [this](int) { endRemoveRows(); });
  // The keeper has emptied the log already; nothing reads it in between.
  connect(&keeper, &NNTPStatus::logReset, this, [this] {
    beginResetModel();
    endResetModel();
  });
}

int StatusLogModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(keeper.LogLines().size());
}

QVariant StatusLogModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
  const std::string& line = keeper.LogLines()[static_cast<std::size_t>(index.row())];
  return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
}

}  // namespace ui
