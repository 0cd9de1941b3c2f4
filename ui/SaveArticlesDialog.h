#pragma once
#include <QDialog>

class SaveArticlesModel;

namespace ui {

// "Save Articles": the file name, the header choice, ROT-13 and the
// separator, bound to the model; OK keeps the dialog when the model says so.
class SaveArticlesDialog : public QDialog {
  Q_OBJECT
public:
  SaveArticlesDialog(SaveArticlesModel& model, QWidget* parent = nullptr);

private:
  SaveArticlesModel& model;
};

}  // namespace ui
