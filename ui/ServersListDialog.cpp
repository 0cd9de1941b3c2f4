/*
 * Lists the news servers from a ServersDialogModel and runs the model's commands on them. The
 * table fetches its rows through callbacks, so Refresh is enough to bring it up to date. Refresh
 * is called after each command, after the show-deleted switch and from a listener on the server
 * table, which catches changes made elsewhere. The first showing also calls the model's Open, once
 * control is back in the event loop.
 */
#include "servers/ServersDialog.h"

#include "ui/ServersListDialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/Controls.h"
#include "ui/LineTable.h"

namespace ui {

ServersListDialog::ServersListDialog(ServersDialogModel& m, QWidget* parent) : QDialog(parent), model(m) {
  setWindowTitle("List of UseNet News Servers");
  setObjectName("List of UseNet News Servers");
  auto* lines = new LineTableModel({"Key", "IP Address", "Flags", "Server Name"},
                                   [this] { return static_cast<int>(model.Lines().size()); },
                                   [this](int row) { return model.Lines()[static_cast<std::size_t>(row)]; }, this);
  list = new LineList("Servers", lines, &model, this);
  const double du = DialogUnitX(*this);
  list->SetTabStops({44, 110, 150}, du);
  // Width and height both scale with the horizontal dialog unit: at 2 pixels a unit the list is at
  // least 600 by 240.
  list->setMinimumSize(static_cast<int>(300 * du), static_cast<int>(120 * du));
  list->SetKeyCommands([this] { Run(&ServersDialogModel::Edit); }, [this] { Run(&ServersDialogModel::Delete); });

  auto* buttons = new QGridLayout;
  const struct {
    const char* label;
    int (ServersDialogModel::*command)();
  } commands[] = {{"&Add", &ServersDialogModel::Add},
                  {"&Edit", &ServersDialogModel::Edit},
                  {"&Delete", &ServersDialogModel::Delete},
                  {"&Test", &ServersDialogModel::Test},
                  {"Reset &Groups", &ServersDialogModel::ResetGroups},
                  {"Get Group &List", &ServersDialogModel::GetGroupList},
                  {"&Reserve", &ServersDialogModel::Reserve}};
  int at = 0;
  for (const auto& c : commands) {
    // A copy for the handler to capture, since c ends with each pass of the loop.
    auto command = c.command;
    buttons->addWidget(Button(c.label, this, [this, command] { Run(command); }), at / 4, at % 4);
    ++at;
  }
  showDeleted = Button(model.ShowDeletedText(), this, [this] {
    model.ToggleShowDeleted();
    // The button's text depends on the state just switched, so its text and then its control name
    // are renewed.
    showDeleted->setText(model.ShowDeletedText());
    NameControl(showDeleted, showDeleted->text());
    Refresh();
  });
  // The seven commands leave at at 7, so this button takes row 1, column 3, and Close starts row
  // 2.
  buttons->addWidget(showDeleted, at / 4, at % 4);
  ++at;
  QPushButton* close = Button("Close", this, [this] { accept(); });
  buttons->addWidget(close, at / 4, at % 4);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list, 1);
  layout->addLayout(buttons);

  // Without a server table listener stays 0, and the destructor then has nothing to remove.
  if (CServers* servers = TheServers()) listener = servers->AddChangeListener([this] { Refresh(); });
}

ServersListDialog::~ServersListDialog() {
  // The table is asked for again and not remembered, so a table that is gone by now is not
  // touched.
  if (CServers* servers = TheServers(); servers && listener) servers->RemoveChangeListener(listener);
  // The list asks its lines of this dialog: it goes while the dialog is whole.
  delete list;
}

void ServersListDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A dialog can be shown more than once, for example after being hidden; focus and Open() belong
  // to the first time only.
  if (opened) return;
  opened = true;
  list->setFocus();
  // An empty table runs "Add" once the list is on screen.
  QTimer::singleShot(0, this, [this] {
    // Open() may change the table, so the rows are read again after it.
    model.Open();
    Refresh();
  });
}

void ServersListDialog::Run(int (ServersDialogModel::*command)()) {
  (model.*command)();
  Refresh();
}

void ServersListDialog::Refresh() { list->Refresh(); }

}  // namespace ui
