#pragma once
#include <QDialog>

class ReserveDialogModel;

namespace ui {

class LineList;

// "List of Reserve Servers": the reserve list with its counters in the
// caption and its commands.
class ReserveServersDialog : public QDialog {
public:
  explicit ReserveServersDialog(ReserveDialogModel& model, QWidget* parent = nullptr);

private:
  void Run(int (ReserveDialogModel::*command)());
  void Refresh();

  ReserveDialogModel& model;
  LineList* list;
};

}  // namespace ui
