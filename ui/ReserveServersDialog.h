#pragma once
#include <QDialog>

class ReserveDialogModel;

namespace platform {
class DialogModel;
}

namespace ui {

class LineList;

// "List of Reserve Servers": the reserve list with its counters in the
// caption and its commands.
class ReserveServersDialog : public QDialog {
public:
  explicit ReserveServersDialog(ReserveDialogModel& model, QWidget* parent = nullptr);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void Run(int (ReserveDialogModel::*command)());
  void Refresh();

  ReserveDialogModel& model;
  LineList* list;
};

int RunReserveServers(platform::DialogModel& model);

}  // namespace ui
