/*
 * Shows a question with up to three buttons and an optional check box, and keeps the chosen answer
 * for Reply(). The result starts as the escape answer and is replaced only by a button, so closing
 * the window in another way counts as escape. The window can also be dragged by its surface.
 */
#include "ui/ConfirmDialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

ConfirmDialog::ConfirmDialog(const platform::ConfirmRequest& r, QWidget* parent)
    : QDialog(parent), request(r), result(r.escapeResult) {
  setWindowTitle(QString::fromStdString(r.title.empty() ? platform::AppTitle() : r.title));
  auto* layout = new QVBoxLayout(this);
  for (const std::string* line : {&r.title, &r.question}) {
    auto* label = new QLabel(QString::fromStdString(*line), this);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setVisible(!line->empty());
    layout->addWidget(label);
  }
  auto* row = new QHBoxLayout;
  row->addStretch();
  // At most three buttons are made; further ones are dropped, so defaultIndex is checked against
  // the buttons that exist.
  for (std::size_t i = 0; i < r.buttons.size() && i < 3; ++i) {
    auto* button = new QPushButton(QString::fromStdString(r.buttons[i].label), this);
    const int answer = r.buttons[i].result;
    connect(button, &QPushButton::clicked, this, [this, answer] { Finish(answer); });
    row->addWidget(button);
    buttons.push_back(button);
  }
  row->addStretch();
  layout->addLayout(row);
  if (!r.checkText.empty()) {
    check = new QCheckBox(QString::fromStdString(r.checkText), this);
    layout->addWidget(check, 0, Qt::AlignCenter);
  }
  // Without this, the default would move to whichever button has the focus, and Enter would no
  // longer give the requested default answer.
  for (auto* b : buttons) b->setAutoDefault(false);
  if (r.defaultIndex >= 0 && r.defaultIndex < static_cast<int>(buttons.size())) {
    buttons[r.defaultIndex]->setDefault(true);
    buttons[r.defaultIndex]->setFocus();
  }
}

platform::ConfirmReply ConfirmDialog::Reply() const { return {result, check && check->isChecked()}; }

// Every button ends in accept(), also one that means "no"; callers must read Reply(), not the
// dialog code.
void ConfirmDialog::Finish(int answer) {
  result = answer;
  accept();
}

void ConfirmDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Delete:
      result = request.escapeResult;
      reject();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // The default button, wherever the focus is (also on the check box).
      for (auto* b : buttons)
        if (b->isDefault()) {
          b->click();
          return;
        }
      break;
  }
  QDialog::keyPressEvent(event);
}

void ConfirmDialog::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    dragging = true;
    // With the pointer at (500, 300) and the frame at (400, 250) the offset is (100, 50); moving
    // the pointer to (520, 310) puts the frame at (420, 260).
    dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
  }
  QDialog::mousePressEvent(event);
}

void ConfirmDialog::mouseMoveEvent(QMouseEvent* event) {
  if (dragging && (event->buttons() & Qt::LeftButton)) move(event->globalPosition().toPoint() - dragOffset);
  else dragging = false;
  QDialog::mouseMoveEvent(event);
}

}  // namespace ui
