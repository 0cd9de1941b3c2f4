/*
 * Binds the options for saving articles to a SaveArticlesModel: file name, header choice, ROT-13
 * and separator. Each control starts with the model's value, and the radio buttons and check boxes
 * write their changes back at once, so OK has nothing left to collect. Title and object name come
 * from the model too. The handlers use the model reference, which must stay valid as long as the
 * dialog.
 */
#include "ui/SaveArticlesDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "articles/SaveArticles.h"
#include "ui/Controls.h"

namespace ui {

SaveArticlesDialog::SaveArticlesDialog(SaveArticlesModel& m, QWidget* parent) : QDialog(parent), model(m) {
  setWindowTitle(Q(model.Title()));
  setObjectName(Q(model.DialogName()));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  QLineEdit* name = TextField("File Name", model.fileName, 255, this);
  name->setMinimumWidth(320);
  AddRow(form, "File &Name", name);
  layout->addLayout(form);
  auto* headers = new QGroupBox("Headers", this);
  headers->setAccessibleName("Headers");
  auto* hl = new QVBoxLayout(headers);
  auto* group = new QButtonGroup(this);
  // The order of these texts is the meaning of options.headers: the index is both compared with it
  // and used as the button id. With headers at 1, "&To: From: Subject:" is checked. Moving an
  // entry changes what a stored value selects.
  const char* kChoices[] = {"Save &All Headers", "&To: From: Subject:", "Save N&o Headers"};
  for (int i = 0; i < 3; ++i) {
    auto* r = new QRadioButton(kChoices[i], headers);
    NameControl(r, kChoices[i]);
    r->setChecked(model.options.headers == i);
    group->addButton(r, i);
    hl->addWidget(r);
  }
  // Toggled, not clicked: a screen reader checks a radio button without a click.
  connect(group, &QButtonGroup::idToggled, this, [this](int id, bool on) {
    if (on) model.options.headers = id;
  });
  layout->addWidget(headers);
  layout->addWidget(CheckBox("Apply &ROT-13", model.options.rot13, this, [this](bool on) { model.options.rot13 = on; }));
  layout->addWidget(CheckBox("Add &Separator Between Articles", model.options.separator, this,
                             [this](bool on) { model.options.separator = on; }));
  auto* sepForm = new QFormLayout();
  AddRow(sepForm, "Separator", TextField("Separator", model.options.separatorText, 31, this));
  layout->addLayout(sepForm);
  layout->addWidget(OkCancel(this, [this] { accept(); }, [this] { reject(); }));
  // The dialog opens with the cursor in the file name.
  name->setFocus();
}

}  // namespace ui
