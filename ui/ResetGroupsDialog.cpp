/*
 * Edits a ResetGroupsModel in place: one of three values for getHeaders and a flag for
 * resetHighest, with the server's name only shown. The controls start from the model and write
 * back on each toggle, so the model is already up to date when OK or Cancel is pressed. The two
 * buttons differ only in the dialog's result, which the caller has to check.
 */
#include "servers/ServersDialog.h"

#include "ui/ResetGroupsDialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/Controls.h"

namespace ui {

ResetGroupsDialog::ResetGroupsDialog(ResetGroupsModel& model, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Reset Group Properties for Server");
  setObjectName("Reset Group Properties for Server");
  auto* form = new QFormLayout;
  AddRow(form, "Server", ShownField("Server", Q(model.server), this));

  auto* choice = new QGroupBox("Set \"Get Headers\" on all groups");
  choice->setAccessibleName(choice->title());
  auto* c = new QVBoxLayout(choice);
  auto* group = new QButtonGroup(this);
  const struct {
    const char* label;
    int value;
  } options[] = {{"&Don't change", ResetGroupsModel::kDontChange},
                 {"&No", ResetGroupsModel::kNo},
                 {"&Yes", ResetGroupsModel::kYes}};
  for (const auto& o : options) {
    auto* radio = new QRadioButton(o.label, choice);
    NameControl(radio, o.label);
    radio->setChecked(model.getHeaders == o.value);
    // The model's value doubles as the button id, so the toggle handler can store the id without a
    // lookup.
    group->addButton(radio, o.value);
    c->addWidget(radio);
  }
  // Connected after the loop, so setting the first check mark does not write to the model. A new
  // choice toggles two buttons, the old one off and the new one on, and only the latter carries
  // the value to keep.
  connect(group, &QButtonGroup::idToggled, this, [&model](int id, bool on) {
    if (on) model.getHeaders = id;
  });
  QCheckBox* reset = CheckBox("&Reset \"Highest Read\"", model.resetHighest, this,
                              [&model](bool on) { model.resetHighest = on; });

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(choice);
  layout->addWidget(reset);
  layout->addWidget(OkCancel(this, [this] { accept(); }, [this] { reject(); }));
}

}  // namespace ui
