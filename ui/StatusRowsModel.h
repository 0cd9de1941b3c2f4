#pragma once
#include <QAbstractTableModel>
#include <QStringList>

#include <vector>

class NNTPStatus;

namespace ui {

// The status rows in use as a table: View 1 or View 2, one column per
// tab-separated field of the row texts, live as the keeper repaints rows.
class StatusRowsModel : public QAbstractTableModel {
  Q_OBJECT
public:
  explicit StatusRowsModel(NNTPStatus& keeper, QObject* parent = nullptr);

  // 1 or 2; other values are ignored.
  void SetView(int view);
  int View() const { return view; }
  // The keeper's row index of a table row, or -1.
  int KeeperIndex(int row) const;
  // The table row of a keeper row index, or -1 when it is not shown.
  int RowOf(int keeperIndex) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
  void Rebuild();
  void KeeperRowChanged(int keeperIndex);
  QStringList Cells(int keeperIndex) const;
  bool InUse(int keeperIndex) const;

  NNTPStatus& keeper;
  int view = 1;
  QStringList header;
  std::vector<int> shown;          // keeper indices of the rows in use, in order
  std::vector<QStringList> cells;  // their texts, by column
};

}  // namespace ui
