#pragma once
#include <QDialog>

class ManualDecodeModel;
class QListWidget;

namespace ui {

// "Manually Decode Binary Attachments" over its model: the articles in
// stream order with Up, Down, Remove and Read, the encoding and the options.
class ManualDecodeDialog : public QDialog {
  Q_OBJECT
public:
  ManualDecodeDialog(ManualDecodeModel& model, QWidget* parent = nullptr);

private:
  void Fill(int current);
  void ReadCurrent();

  ManualDecodeModel& model;
  QListWidget* list;
};

}  // namespace ui
