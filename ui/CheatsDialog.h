#pragma once
#include <QDialog>

#include <vector>

class QLineEdit;
class QPushButton;
struct CheatsModel;

namespace ui {

// "Cheats": the file, server, group and article fields and the back-door
// buttons; what each does is the model's.
class CheatsDialog : public QDialog {
  Q_OBJECT
public:
  explicit CheatsDialog(CheatsModel& model, QWidget* parent = nullptr);

private:
  bool ReadFields();
  // Runs one of the file hand-overs with its buttons disabled, then closes.
  void HandOver(std::string (CheatsModel::*action)() const);
  void Report(const std::string& problem);

  CheatsModel& model;
  QLineEdit* file;
  QLineEdit* server;
  QLineEdit* group;
  QLineEdit* article;
  std::vector<QPushButton*> working;  // OK and the four hand-overs
};

// "Sizes": the record sizes, one line each.
class RecordSizesDialog : public QDialog {
  Q_OBJECT
public:
  explicit RecordSizesDialog(QWidget* parent = nullptr);
};

}  // namespace ui
