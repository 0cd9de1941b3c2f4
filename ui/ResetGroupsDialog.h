#pragma once
#include <QDialog>

class ResetGroupsModel;

namespace ui {

// "Reset Group Properties for Server".
class ResetGroupsDialog : public QDialog {
public:
  explicit ResetGroupsDialog(ResetGroupsModel& model, QWidget* parent = nullptr);
};

}  // namespace ui
