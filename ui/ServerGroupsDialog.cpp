/*
 * Shows the group lines of a ServerEditModel in a read-only table with an OK button. The lines are
 * fetched once, when the dialog is built, and the model is not kept afterwards.
 */
#include "servers/ServerEdit.h"

#include "ui/ServerGroupsDialog.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Controls.h"
#include "ui/LineTable.h"

namespace ui {

ServerGroupsDialog::ServerGroupsDialog(const ServerEditModel& model, QWidget* parent) : QDialog(parent) {
  setWindowTitle(Q(model.GroupsCaption()));
  setObjectName("Groups on server");
  // Both callbacks below capture this vector by value, so each has its own copy that outlives the
  // constructor. The rows stay as they were at opening.
  const std::vector<std::string> lines = model.GroupLines();
  auto* table = new LineTableModel({"", "Group Number", "Article Count", "Group Name"},
                                   [lines] { return static_cast<int>(lines.size()); },
                                   [lines](int row) { return lines[static_cast<std::size_t>(row)]; }, this);
  auto* list = new LineList("Groups", table, nullptr, this);
  list->SetTabStops(ServerEditModel::GroupsTabStops(), DialogUnitX(*this));
  list->setMinimumSize(static_cast<int>(DialogUnitX(*this) * 260), 200);
  auto* close = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  // Replaces the text that the platform's style or translation would give the standard button.
  close->button(QDialogButtonBox::Ok)->setText("OK");
  NameControl(close->button(QDialogButtonBox::Ok), "OK");
  connect(close, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list);
  layout->addWidget(close);
}

}  // namespace ui
