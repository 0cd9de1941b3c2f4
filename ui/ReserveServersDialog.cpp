/*
 * Shows the reserve servers as a table over a ReserveDialogModel, with a grid of command buttons
 * below it. The table asks the model for its row count and lines through two callbacks, so the
 * dialog keeps no copy of them. Buttons and the list's key commands go through Run, which calls
 * the model and then Refresh, so caption and rows follow each command. The model is held by
 * reference and must outlive the dialog.
 */
#include "servers/ReserveDialog.h"

#include "ui/ReserveServersDialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Controls.h"
#include "ui/LineTable.h"

namespace ui {

ReserveServersDialog::ReserveServersDialog(ReserveDialogModel& m, QWidget* parent) : QDialog(parent), model(m) {
  setObjectName("List of Reserve Servers");
  auto* lines = new LineTableModel({"Key", "Seen", "Tried", "Flags", "Name"},
                                   [this] { return model.Rows(); }, [this](int row) { return model.Line(row); },
                                   this);
  list = new LineList("Reserve Servers", lines, &model, this);
  const double du = DialogUnitX(*this);
  list->SetTabStops(ReserveDialogModel::TabStops(), du);
  list->setMinimumSize(static_cast<int>(320 * du), static_cast<int>(140 * du));
  list->SetKeyCommands([this] { Run(&ReserveDialogModel::Edit); }, [this] { Run(&ReserveDialogModel::Delete); });

  auto* buttons = new QGridLayout;
  const struct {
    const char* label;
    int (ReserveDialogModel::*command)();
  } commands[] = {{"&Use Server", &ReserveDialogModel::Use},       {"&Delete", &ReserveDialogModel::Delete},
                  {"&Test", &ReserveDialogModel::Test},            {"&Edit", &ReserveDialogModel::Edit},
                  {"&Add", &ReserveDialogModel::Add},              {"Test &New List", &ReserveDialogModel::TestNewList},
                  {"&Save List", &ReserveDialogModel::SaveList}};
  int at = 0;
  for (const auto& c : commands) {
    auto command = c.command;
    // Four buttons fill a row: the fifth command, "&Add", has at = 4 and lands in row 1, column 0.
    buttons->addWidget(Button(c.label, this, [this, command] { Run(command); }), at / 4, at % 4);
    ++at;
  }
  // After seven commands at is 7, so OK takes row 1, column 3.
  buttons->addWidget(Button("OK", this, [this] { accept(); }), at / 4, at % 4);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list, 1);
  layout->addLayout(buttons);
  Refresh();
}

void ReserveServersDialog::Run(int (ReserveDialogModel::*command)()) {
  (model.*command)();
  // The command's int result is dropped, so the view is refreshed even when the command changed
  // nothing.
  Refresh();
}

void ReserveServersDialog::Refresh() {
  setWindowTitle(Q(model.Caption()));
  list->Refresh();
}

}  // namespace ui
