/*
 * Shows the model's group lines in a list under a filter field and a running count. Typing passes
 * the text to the model, then the list and the count are read again from it, so the model alone
 * decides which rows exist. Subscribing also goes through the model, after which the list is
 * redrawn around the model's caret. The dialog keeps only a reference, so the model must outlive
 * it.
 */
#include "servers/AllGroups.h"

#include "ui/AllGroupsDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Controls.h"
#include "ui/LineTable.h"

namespace ui {

AllGroupsDialog::AllGroupsDialog(AllGroupsDialogModel& m, QWidget* parent) : QDialog(parent), model(m) {
  setWindowTitle("List of All UseNet Groups");
  setObjectName("List of All UseNet Groups");

  auto* filter = new QLineEdit(this);
  NameControl(filter, "Find");
  filter->setPlaceholderText("Part of a group name");
  filter->setClearButtonEnabled(true);
  auto* filterLabel = new QLabel("&Find", this);
  filterLabel->setBuddy(filter);

  // The table holds no lines of its own: both callbacks ask the model when needed, so a change
  // there shows only after Refresh.
  auto* lines = new LineTableModel({"Id", "Servers", "Subscribed", "Name"}, [this] { return model.Rows(); },
                                   [this](int row) { return model.Line(row); }, this);
  list = new LineList("Groups", lines, &model, this);
  // Sizes are in dialog units. At 1.5 pixels a unit the list is at least 450 by 270 pixels.
  const double du = DialogUnitX(*this);
  list->SetTabStops(AllGroupsDialogModel::TabStops(), du);
  list->setMinimumSize(static_cast<int>(300 * du), static_cast<int>(180 * du));
  connect(filter, &QLineEdit::textChanged, this, [this](const QString& text) {
    model.SetFilter(S(text));
    list->Refresh();
    // The old position may lie beyond the narrowed list, so the first match becomes current; with
    // no match there is no index to set.
    if (model.Rows() > 0) list->setCurrentIndex(list->model()->index(0, 0));
  });
  // Enter or a double-click on the lines subscribes them.
  list->SetKeyCommands([this] { Subscribe(); }, nullptr);
  // Enter in the filter goes into the list.
  connect(filter, &QLineEdit::returnPressed, this, [this] { list->setFocus(); });

  auto* count = new QLabel(this);
  count->setObjectName("Count");
  auto showCount = [this, count] { count->setText(QString("%1 groups").arg(model.Rows())); };
  showCount();
  // Connected after the handler that sets the filter. Qt runs slots in the order of connection, so
  // the count is read from the narrowed list.
  connect(filter, &QLineEdit::textChanged, count, showCount);

  auto* row = new QHBoxLayout;
  row->addWidget(filterLabel);
  row->addWidget(filter, 1);
  row->addWidget(count);

  QDialogButtonBox* buttons = OkCancel(this, [this] { accept(); }, [this] { reject(); });
  buttons->button(QDialogButtonBox::Ok)->setDefault(false);
  buttons->addButton(Button("&Subscribe", this, [this] { Subscribe(); }), QDialogButtonBox::ActionRole);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(list, 1);
  layout->addWidget(buttons);
  filter->setFocus();
}

// Used by the button as well as by the list's Enter and double-click.
void AllGroupsDialog::Subscribe() {
  model.Subscribe();
  list->Refresh();
  if (model.Rows() > 0) list->scrollTo(list->model()->index(model.Caret(), 0));
}

}  // namespace ui
