#pragma once
#include <QDialog>

#include <vector>

class QCheckBox;
class QRadioButton;
class QSpinBox;
struct SessionTickleModel;

namespace ui {

// "Tickle NNTP Comm Session": the session id, one signal or time-out to
// inject, and whether to bar the session's server or every server.
class TickleDialog : public QDialog {
  Q_OBJECT
public:
  explicit TickleDialog(SessionTickleModel& model, QWidget* parent = nullptr);
  void accept() override;

private:
  SessionTickleModel& model;
  QSpinBox* session;
  std::vector<QRadioButton*> events;
  QCheckBox* disableServer;
  QCheckBox* disableAll;
};

}  // namespace ui
