// The group table first: its records use a name that Qt's headers define as a macro.
#include "servers/GroupTable.h"

#include "ui/ManualDecodeDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "decoder/ManualDecode.h"
#include "ui/Controls.h"
#include "ui/ManualDecodeReader.h"

namespace ui {

// Lets the user order, read and drop the articles to be decoded together and choose the decoding
// options, all on a ManualDecodeModel owned by the caller. The dialog keeps no data of its own:
// the list is refilled from the model through Fill() after each change, and the option handlers
// shown here write to the model at once. Cancelling therefore does not undo those choices, and the
// model must outlive the dialog. Decode merely accepts the dialog; the decoding itself is not
// started here.
ManualDecodeDialog::ManualDecodeDialog(ManualDecodeModel& m, QWidget* parent)
    : QDialog(parent), model(m), list(new QListWidget(this)) {
  setObjectName(Q(model.DialogName()));
  auto* layout = new QVBoxLayout(this);
  NameControl(list, "Articles");
  list->setMinimumSize(520, 160);
  auto* top = new QHBoxLayout();
  top->addWidget(list, 1);
  auto* side = new QVBoxLayout();
  side->addWidget(Button("&Up", this, [this] { Fill(static_cast<int>(model.Up(static_cast<std::size_t>(list->currentRow())))); }));
  side->addWidget(Button("&Down", this, [this] { Fill(static_cast<int>(model.Down(static_cast<std::size_t>(list->currentRow())))); }));
  side->addWidget(Button("Re&move", this, [this] {
    const int row = list->currentRow();
    if (row < 0) return;
    // A true result from Remove closes the dialog as cancelled. Otherwise the selection stays on
    // the same row, or moves to the new last one: removing row 3 of four leaves three entries, and
    // min(3, 2) selects row 2.
    if (model.Remove(static_cast<std::size_t>(row))) return reject();
    Fill(std::min(row, static_cast<int>(model.Entries().size()) - 1));
  }));
  side->addWidget(Button("&Read", this, [this] { ReadCurrent(); }));
  side->addStretch(1);
  top->addLayout(side);
  layout->addLayout(top);
  connect(list, &QListWidget::itemDoubleClicked, this, [this] { ReadCurrent(); });

  auto* encoding = new QGroupBox("Encoding", this);
  encoding->setAccessibleName("Encoding");
  auto* el = new QGridLayout(encoding);
  auto* group = new QButtonGroup(this);
  const auto& names = ManualDecodeModel::EncodingNames();
  for (int i = 0; i < static_cast<int>(names.size()); ++i) {
    auto* r = new QRadioButton(Q(names[static_cast<std::size_t>(i)]), encoding);
    NameControl(r, Q(names[static_cast<std::size_t>(i)]));
    // Set before the toggled signal is connected, so showing the model's present encoding does not
    // write back to it. The index in the name list serves as button id and as the model's value,
    // and it fixes the place in a grid of four columns: index 5 goes to row 1, column 1.
    r->setChecked(model.encoding == i);
    group->addButton(r, i);
    el->addWidget(r, i / 4, i % 4);
  }
  // Toggled, not clicked: a screen reader checks a radio button without a click.
  connect(group, &QButtonGroup::idToggled, this, [this](int id, bool on) {
    // A change toggles two buttons, the old one off and the new one on; only the second carries
    // the new choice.
    if (on) model.encoding = id;
  });
  layout->addWidget(encoding);

  auto* form = new QFormLayout();
  AddRow(form, "File &Name", TextField("File Name", model.fileName, 255, this));
  AddRow(form, "Strip &Quote", TextField("Strip Quote", model.stripQuote, 80, this));
  auto* skip = new QSpinBox(this);
  skip->setRange(0, 255);
  skip->setValue(model.skip);
  NameControl(skip, "Skip");
  // The spin box contains a line edit of its own, which is given the same accessible name.
  if (auto* edit = skip->findChild<QLineEdit*>()) edit->setAccessibleName("Skip");
  connect(skip, &QSpinBox::valueChanged, this, [this](int v) { model.skip = v; });
  AddRow(form, "S&kip", skip);
  AddRow(form, "Si&gnature", TextField("Signature", model.signature, 80, this));
  layout->addLayout(form);

  auto* checks = new QGridLayout();
  checks->addWidget(CheckBox("Ignore &Headers", model.ignoreHeaders, this, [this](bool on) { model.ignoreHeaders = on; }), 0, 0);
  checks->addWidget(CheckBox("Ignore \"&BEGIN\"/\"END\"", model.ignoreBeginEnd, this,
                             [this](bool on) { model.ignoreBeginEnd = on; }), 0, 1);
  checks->addWidget(CheckBox("Ignore \"&TABLE\"", model.ignoreTable, this, [this](bool on) { model.ignoreTable = on; }), 1, 0);
  checks->addWidget(CheckBox("UU &FileMode Omitted", model.fileModeOmitted, this,
                             [this](bool on) { model.fileModeOmitted = on; }), 1, 1);
  // The handlers are empty because each box has to update the other, and both must exist first;
  // the real ones are connected below.
  QCheckBox* incName = CheckBox("Increment name to &unique", model.incrementName, this, [](bool) {});
  QCheckBox* incExt = CheckBox("Increment e&xtension to unique", model.incrementExtension, this, [](bool) {});
  connect(incName, &QCheckBox::toggled, this, [this, incExt](bool on) {
    model.SetIncrementName(on);
    // The model may change the second flag when the first is set, so the other box is read back
    // from it. Blocking its signals keeps setChecked from calling the model again through that
    // box's own handler.
    const QSignalBlocker b(incExt);
    incExt->setChecked(model.incrementExtension);
  });
  connect(incExt, &QCheckBox::toggled, this, [this, incName](bool on) {
    model.SetIncrementExtension(on);
    const QSignalBlocker b(incName);
    incName->setChecked(model.incrementName);
  });
  checks->addWidget(incName, 2, 0);
  checks->addWidget(incExt, 2, 1);
  layout->addLayout(checks);
  auto* box = OkCancel(this, [this] { accept(); }, [this] { reject(); });
  box->button(QDialogButtonBox::Ok)->setText("Decode");
  NameControl(box->button(QDialogButtonBox::Ok), "Decode");
  layout->addWidget(box);
  Fill(0);
  list->setFocus();
}

// Rebuilds the title and all rows from the model, then selects the given row. An index out of
// range, such as -1 or 0 for an empty list, selects nothing.
void ManualDecodeDialog::Fill(int current) {
  setWindowTitle(Q(model.Title()));
  list->clear();
  for (std::size_t i = 0; i < model.Entries().size(); ++i) list->addItem(Q(model.RowText(i)).replace('\t', "  "));
  if (current >= 0 && current < list->count()) list->setCurrentRow(current);
}

void ManualDecodeDialog::ReadCurrent() {
  const int row = list->currentRow();
  // The current row is -1 when nothing is selected.
  if (row < 0) return;
  // When the reader returns true, the article is taken off the list just as the Remove button
  // would do it; on false the list stays as it is.
  if (ReadForManualDecode(model.group, model.Entries()[static_cast<std::size_t>(row)].id, this)) {
    if (model.Remove(static_cast<std::size_t>(row))) return reject();
    Fill(std::min(row, static_cast<int>(model.Entries().size()) - 1));
  }
}

}  // namespace ui
