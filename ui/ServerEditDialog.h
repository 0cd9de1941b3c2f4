#pragma once
#include <QDialog>

class ServerEditModel;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace ui {

// The server edit dialog over its model: the record's texts, time-outs,
// flag boxes and proxy block. OK that the model refuses keeps it open.
class ServerEditDialog : public QDialog {
public:
  explicit ServerEditDialog(ServerEditModel& model, QWidget* parent = nullptr);

private:
  void ShowProxy();

  ServerEditModel& model;
  QCheckBox* proxyOwn = nullptr;
  QComboBox* protocol = nullptr;
  QLineEdit* proxyHost = nullptr;
  QLineEdit* proxyPort = nullptr;
  QLineEdit* proxyUser = nullptr;
  QLineEdit* proxyPassword = nullptr;
  bool showing = false;
};

}  // namespace ui
