#pragma once
#include <QDialog>

class QListWidget;
class QPushButton;
class ServerTestModel;

namespace ui {

// "Test Server - NAME": the steps of a running server test, line by line,
// with OK (once the test passed), Cancel and, in a series, Abort All.
class ServerTestDialog : public QDialog {
  Q_OBJECT
public:
  // The result exec() gives for Abort All.
  static constexpr int kAbortAll = 3;

  explicit ServerTestDialog(ServerTestModel& model, QWidget* parent = nullptr);
  ~ServerTestDialog() override;

  // exec() as the test's caller counts: IdOk, IdCancel or kAbortAll.
  int Run();
  QListWidget* Steps() const { return steps; }

  void reject() override;

private:
  void Sync();

  ServerTestModel& model;
  QListWidget* steps;
  QPushButton* ok;
  QPushButton* cancel;
  QPushButton* abortAll;
  int listener = 0;
  bool closing = false;
};

}  // namespace ui
