#pragma once
#include <QDialog>

class AllGroupsDialogModel;

namespace ui {

class LineList;

// "List of All UseNet Groups": every group the servers named, narrowed by a
// name filter, and "Subscribe".
class AllGroupsDialog : public QDialog {
public:
  explicit AllGroupsDialog(AllGroupsDialogModel& model, QWidget* parent = nullptr);

private:
  void Subscribe();

  AllGroupsDialogModel& model;
  LineList* list;
};

}  // namespace ui
