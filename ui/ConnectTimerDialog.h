#pragma once
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
struct ConnectTimerModel;

namespace ui {

// "Set Connect Timer": when to go online and, when ticked, when to wind
// down; the rules are the model's.
class ConnectTimerDialog : public QDialog {
  Q_OBJECT
public:
  explicit ConnectTimerDialog(ConnectTimerModel& model, QWidget* parent = nullptr);

private:
  void FromModel();
  void ToModel();

  ConnectTimerModel& model;
  QLabel* status;
  QLineEdit* startTime;
  QLineEdit* startDate;
  QCheckBox* endBox;
  QLineEdit* endTime;
  QLineEdit* endDate;
};

}  // namespace ui
