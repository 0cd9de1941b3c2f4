#pragma once
#include <QDialog>

class GroupServerModel;

namespace ui {

// "Edit Group Servers": one group's settings on one server.
class GroupServerDialog : public QDialog {
public:
  explicit GroupServerDialog(GroupServerModel& model, QWidget* parent = nullptr);
};

}  // namespace ui
