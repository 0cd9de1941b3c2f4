/*
 * Edits one group's settings on one server. The editable controls write each change directly into
 * the model, which must outlive the dialog; OK and Cancel only set the dialog's result. The other
 * values are copied in once, when the dialog is built.
 */
#include "servers/GroupServerEdit.h"

#include "ui/GroupServerDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/Controls.h"

namespace ui {

GroupServerDialog::GroupServerDialog(GroupServerModel& model, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Edit Group Servers");
  setObjectName("Edit Group Servers");
  auto* form = new QFormLayout;
  AddRow(form, "Group Name", ShownField("Group Name", Q(model.groupName), this));
  AddRow(form, "Server Name", ShownField("Server Name", Q(model.serverName), this));

  auto* carries = new QCheckBox("Server Carries Group", this);
  NameControl(carries, "Server Carries Group");
  carries->setTristate(true);
  // 1 means yes and 0 means no; any other value shows the half-checked state.
  carries->setCheckState(model.carries == 1 ? Qt::Checked : model.carries == 0 ? Qt::Unchecked : Qt::PartiallyChecked);
  // Shown only: the box takes no clicks or keys.
  carries->setAttribute(Qt::WA_TransparentForMouseEvents);
  carries->setFocusPolicy(Qt::NoFocus);
  form->addRow(carries);

  // The space at the end of the label stays in the control's name, so a lookup by name must
  // include it.
  form->addRow(CheckBox("&Get headers ", model.getHeaders, this, [&model](bool on) { model.getHeaders = on; }));
  auto* every = new QHBoxLayout;
  every->addWidget(NumberField("Every", model.every, this));
  every->addWidget(CheckBox("&Days (Minutes)", model.days, this, [&model](bool on) { model.days = on; }));
  // The number field is item 0 because it was added first; keep that order, or the label's Alt
  // letter would go to another control.
  auto* everyField = every->itemAt(0)->widget();
  auto* everyLabel = new QLabel("&Every", this);
  everyLabel->setBuddy(everyField);
  form->addRow(everyLabel, every);
  AddRow(form, "Last Checked", ShownField("Last Checked", Q(model.lastChecked), this));
  AddRow(form, "&Highest Article Read", NumberField("Highest Article Read", model.highestRead, this));
  AddRow(form, "Total posts", ShownField("Total posts", QString::number(model.totalPosts), this));

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(OkCancel(this, [this] { accept(); }, [this] { reject(); }));
}

}  // namespace ui
