/*
 * Lets the user edit a connect timer's start and end times, while the model decides what is valid.
 * Data moves in two bulk copies: FromModel fills the widgets from the model, and ToModel writes
 * the typed text back. Nothing is copied while the user types, so a handler that needs the model
 * to be current calls ToModel before it calls the model. The model is held by reference and must
 * outlive the dialog.
 */
#include "ui/ConnectTimerDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "comm/ConnectionControl.h"
#include "platform/Clock.h"
#include "ui/NamedButton.h"

namespace ui {
namespace {

// The parent owns the field. The object name and the accessible name are set apart, since the
// visible labels repeat for the two rows.
QLineEdit* Field(const char* name, const QString& accessible, QWidget* parent) {
  auto* f = new QLineEdit(parent);
  f->setObjectName(name);
  f->setAccessibleName(accessible);
  f->setMaxLength(40);
  // Room for a whole time or date at any scale.
  f->setMinimumWidth(f->fontMetrics().horizontalAdvance("00:00:00 PM") + 2 * f->fontMetrics().averageCharWidth() + 8);
  return f;
}

}  // namespace

ConnectTimerDialog::ConnectTimerDialog(ConnectTimerModel& m, QWidget* parent)
    : QDialog(parent),
      model(m),
      status(new QLabel(this)),
      startTime(Field("startTime", "Connect time", this)),
      startDate(Field("startDate", "Connect date", this)),
      endBox(new QCheckBox("&Disconnect at", this)),
      endTime(Field("endTime", "Disconnect time", this)),
      endDate(Field("endDate", "Disconnect date", this)) {
  setObjectName("connectTimer");
  setWindowTitle(QString::fromStdString(model.DialogName()));
  status->setObjectName("timerStatus");
  status->setAccessibleName("Timer Status");
  endBox->setObjectName("disconnectAt");
  endBox->setAccessibleName("Disconnect at");

  auto* statusBox = new QGroupBox("Timer Status", this);
  auto* statusLayout = new QHBoxLayout(statusBox);
  statusLayout->addWidget(status);

  auto* times = new QGridLayout;
  // The buddy makes the label's Alt letter move the focus to its field, so the letters must differ
  // within the dialog.
  auto label = [this](const QString& text, QWidget* buddy) {
    auto* l = new QLabel(text, this);
    l->setBuddy(buddy);
    return l;
  };
  times->addWidget(new QLabel("Connect at", this), 0, 0);
  times->addWidget(label("&Time", startTime), 0, 1);
  times->addWidget(startTime, 0, 2);
  times->addWidget(label("D&ate", startDate), 0, 3);
  times->addWidget(startDate, 0, 4);
  times->addWidget(endBox, 1, 0);
  times->addWidget(label("T&ime", endTime), 1, 1);
  times->addWidget(endTime, 1, 2);
  times->addWidget(label("Dat&e", endDate), 1, 3);
  times->addWidget(endDate, 1, 4);

  auto* set = NamedButton("&Set Timer", "setTimer", this);
  auto* clear = NamedButton("C&lear Timer", "clearTimer", this);
  auto* cancel = NamedButton("Cancel", "cancel", this);
  set->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(set);
  buttons->addWidget(clear);
  buttons->addWidget(cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(statusBox);
  layout->addLayout(times);
  layout->addLayout(buttons);

  // ToModel comes first because FromModel rewrites every field; without it, text typed since the
  // last copy would be lost.
  connect(endBox, &QCheckBox::toggled, this, [this](bool on) {
    ToModel();
    model.ToggleEnd(on, platform::Now());
    FromModel();
  });
  // When SetPressed returns false the dialog stays open with the typed text untouched.
  connect(set, &QPushButton::clicked, this, [this] {
    ToModel();
    if (model.SetPressed(platform::Now())) accept();
  });
  connect(clear, &QPushButton::clicked, this, [this] {
    model.ClearPressed();
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  FromModel();
}

void ConnectTimerDialog::FromModel() {
  status->setText(QString::fromStdString(model.status));
  startTime->setText(QString::fromStdString(model.startTime));
  startDate->setText(QString::fromStdString(model.startDate));
  startTime->setEnabled(model.startEnabled);
  startDate->setEnabled(model.startEnabled);
  // Without the blocker, setChecked could emit toggled, and that handler's ToModel would copy the
  // old end time and date over the model's before the lines below show them.
  const QSignalBlocker quiet(endBox);
  endBox->setChecked(model.endChecked);
  endTime->setText(QString::fromStdString(model.endTime));
  endDate->setText(QString::fromStdString(model.endDate));
  endTime->setEnabled(model.endChecked);
  endDate->setEnabled(model.endChecked);
}

// Outer spaces are dropped, so " 10:30 " reaches the model as "10:30". The status and startEnabled
// go only from the model to the dialog.
void ConnectTimerDialog::ToModel() {
  model.startTime = startTime->text().trimmed().toStdString();
  model.startDate = startDate->text().trimmed().toStdString();
  model.endChecked = endBox->isChecked();
  model.endTime = endTime->text().trimmed().toStdString();
  model.endDate = endDate->text().trimmed().toStdString();
}

}  // namespace ui
