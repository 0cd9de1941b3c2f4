#pragma once
#include <QDialog>

class FileNameModel;

namespace ui {

// "Input File Name": one file name, typed or found with "Browse...".
class FileNameDialog : public QDialog {
public:
  explicit FileNameDialog(FileNameModel& model, QWidget* parent = nullptr);
};

}  // namespace ui
