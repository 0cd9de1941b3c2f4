/*
 * Lets the user choose a session number, one event and two disable options for a tickle. The
 * constructor copies the model into the widgets and accept() copies them back, so cancelling
 * leaves the model as it was. The event number links the parts: it indexes the label and name
 * tables, is the radio button's id in the group and is its position in `events`.
 */
#include "ui/TickleDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "comm/SessionTickle.h"
#include "ui/NamedButton.h"

namespace ui {
namespace {

// The labels with their access keys, by event (signals, then time-outs).
const char* const kEventTexts[SessionTickleModel::kEvents] = {"&Read", "&Write", "&Connect", "C&lose", "R&ead",
                                                              "Wr&ite", "Co&nnect", "Cl&ose", "Look &Up"};
// Same order as the labels above. Read, Write, Connect and Close occur in both boxes, so the
// endings keep the object names apart.
const char* const kEventNames[SessionTickleModel::kEvents] = {
    "readSignal",  "writeSignal",  "connectSignal",  "closeSignal", "readTimeout",
    "writeTimeout", "connectTimeout", "closeTimeout", "lookupTimeout"};

}  // namespace

TickleDialog::TickleDialog(SessionTickleModel& m, QWidget* parent)
    : QDialog(parent),
      model(m),
      session(new QSpinBox(this)),
      disableServer(new QCheckBox("Disable &server", this)),
      disableAll(new QCheckBox("Disable &all servers", this)) {
  setObjectName("tickle");
  setWindowTitle(QString::fromStdString(model.DialogName()));
  session->setObjectName("session");
  // The range has to come before the value: a spin box starts with a maximum of 99 and would cut
  // session 1000 down to that. A model number of 0 is shown as 1, and OK then stores 1.
  session->setRange(1, 65535);
  session->setValue(model.number);
  session->setAccessibleName("Session Id");
  auto* sessionLabel = new QLabel("Session &Id", this);
  sessionLabel->setBuddy(session);

  // Qt makes radio buttons exclusive only among children of one parent. These are spread over two
  // boxes, so the group is what makes them a single choice.
  auto* group = new QButtonGroup(this);
  auto* signalBox = new QGroupBox("Signal", this);
  auto* timeoutBox = new QGroupBox("Time-out", this);
  auto* signalLayout = new QVBoxLayout(signalBox);
  auto* timeoutLayout = new QVBoxLayout(timeoutBox);
  for (int e = 0; e < SessionTickleModel::kEvents; ++e) {
    auto* radio = new QRadioButton(kEventTexts[e], SessionTickleModel::IsTimeout(e) ? timeoutBox : signalBox);
    radio->setObjectName(kEventNames[e]);
    radio->setAccessibleName(SessionTickleModel::EventLabel(e));
    radio->setChecked(e == model.event);
    group->addButton(radio, e);
    (SessionTickleModel::IsTimeout(e) ? timeoutLayout : signalLayout)->addWidget(radio);
    // Added in event order, so that accept() can take the position as the event number.
    events.push_back(radio);
  }
  signalLayout->addStretch(1);
  for (QCheckBox* box : {disableServer, disableAll}) box->setAccessibleName(PlainLabel(box->text()));
  disableServer->setObjectName("disableServer");
  disableAll->setObjectName("disableAll");
  disableServer->setChecked(model.disableServer);
  disableAll->setChecked(model.disableAll);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("ok");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("cancel");
  for (QAbstractButton* b : buttons->buttons()) b->setAccessibleName(PlainLabel(b->text()));
  // QDialog::accept is virtual, so OK reaches the accept() below and not just the base class.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* top = new QHBoxLayout;
  top->addWidget(sessionLabel);
  top->addWidget(session);
  top->addStretch(1);
  auto* boxes = new QHBoxLayout;
  boxes->addWidget(signalBox);
  boxes->addWidget(timeoutBox);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(boxes);
  layout->addWidget(disableServer);
  layout->addWidget(disableAll);
  layout->addWidget(buttons);
  session->setFocus();
}

// Fills the model before the dialog closes, so whoever ran it finds the new values when the result
// comes back.
void TickleDialog::accept() {
  model.number = session->value();
  // If no button is checked, because the model came with an unknown event, its event stays as it
  // was.
  for (int e = 0; e < SessionTickleModel::kEvents; ++e)
    if (events[e]->isChecked()) model.event = e;
  model.disableServer = disableServer->isChecked();
  model.disableAll = disableAll->isChecked();
  QDialog::accept();
}

}  // namespace ui
