#pragma once
#include <QDialog>

class ResetGroupsModel;

namespace platform {
class DialogModel;
}

namespace ui {

// "Reset Group Properties for Server".
class ResetGroupsDialog : public QDialog {
public:
  explicit ResetGroupsDialog(ResetGroupsModel& model, QWidget* parent = nullptr);
};

int RunResetGroups(platform::DialogModel& model);

}  // namespace ui
