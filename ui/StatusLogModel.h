#pragma once
#include <QAbstractListModel>

class NNTPStatus;

namespace ui {

// The session log as a list, one item per line, read from the keeper by
// reference: appending and trimming move only the lines concerned, so a log
// of thousands of lines stays fast.
class StatusLogModel : public QAbstractListModel {
  Q_OBJECT
public:
  explicit StatusLogModel(NNTPStatus& keeper, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

private:
  NNTPStatus& keeper;
};

}  // namespace ui
