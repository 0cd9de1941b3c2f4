#pragma once
#include <QDialog>
#include <QPoint>

#include <vector>

#include "platform/UiHost.h"

class QCheckBox;
class QPushButton;

namespace ui {

// The confirmation dialog: the title and the question as two centred lines,
// up to three buttons, the "Don't ask me again" box. Esc and Delete give the
// request's escape answer; Enter the default button's. The dialog can be
// dragged by any point of its body.
class ConfirmDialog : public QDialog {
  Q_OBJECT
public:
  explicit ConfirmDialog(const platform::ConfirmRequest& request, QWidget* parent = nullptr);

  platform::ConfirmReply Reply() const;
  const std::vector<QPushButton*>& Buttons() const { return buttons; }
  QCheckBox* CheckBox() const { return check; }

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

private:
  void Finish(int result);

  platform::ConfirmRequest request;
  std::vector<QPushButton*> buttons;
  QCheckBox* check = nullptr;
  int result;
  QPoint dragOffset;
  bool dragging = false;
};

}  // namespace ui
