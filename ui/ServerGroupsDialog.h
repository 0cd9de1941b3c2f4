#pragma once
#include <QDialog>

class ServerEditModel;

namespace ui {

// "Groups on server": the article counts the last test found per group.
class ServerGroupsDialog : public QDialog {
public:
  ServerGroupsDialog(const ServerEditModel& model, QWidget* parent = nullptr);
};

}  // namespace ui
