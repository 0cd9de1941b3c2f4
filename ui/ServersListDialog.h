#pragma once
#include <QDialog>

class ServersDialogModel;
class QPushButton;

namespace ui {

class LineList;

// "List of UseNet News Servers": the server table's lines and commands; the
// list follows every change of the table.
class ServersListDialog : public QDialog {
public:
  explicit ServersListDialog(ServersDialogModel& model, QWidget* parent = nullptr);
  ~ServersListDialog() override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void Run(int (ServersDialogModel::*command)());
  void Refresh();

  ServersDialogModel& model;
  LineList* list;
  QPushButton* showDeleted;
  int listener = 0;
  bool opened = false;
};

}  // namespace ui
